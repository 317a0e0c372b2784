#pragma once
// The four settings of the updater, kept in "_Renewer.ini" in the updater's
// folder, section "作業環境". The generation count stays text: it is turned into
// a number only when the backups are pruned.

#include <QString>

namespace updater {

struct RenewerSettings {
    bool backup = false;               // "バックアップ機能を有効にする"
    bool generations = true;           // "世代管理機能を有効にする"
    QString backupFolderName = QStringLiteral("brevant_bkup"); // "バックアップ先フォルダ名"
    QString generationCount = QStringLiteral("3");             // "世代管理機能カウント数"
};

inline constexpr const char* kRenewerIniName = "_Renewer.ini";

// A missing file or key gives the default.
RenewerSettings LoadRenewerSettings(const QString& iniPath);
// false when the file could not be written; *error says why.
bool SaveRenewerSettings(const QString& iniPath, const RenewerSettings& settings, QString* error = nullptr);

// The count used for pruning: the integer value of the text, 3 when it is none.
int generationCountValue(const QString& text);

// The backup folder: the program folder plus the folder-name setting, or plus
// "brevant_bkup" when the setting is empty. Empty when the setting would lead
// out of the program folder (absolute, a drive, a ".." step).
QString backupFolderPath(const QString& programFolder, const QString& folderName);

} // namespace updater
