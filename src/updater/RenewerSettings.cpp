/*
 * Reads and writes the updater's settings in an ini file and turns two of them into usable values.
 * Loading and saving share the section and key names below. The count and folder name are stored
 * as typed; the last two functions interpret them on use.
 */
#include "updater/RenewerSettings.h"

#include "platform/inifile/IniFile.h"
#include "updater/FileOps.h"
#include "updater/ZipArchive.h"

namespace updater {

namespace {

// These strings are the file format: after a change to one, values saved under the old name are no
// longer read.
const QString kSection = QStringLiteral("作業環境");
const QString kBackupKey = QStringLiteral("バックアップ機能を有効にする");
const QString kGenerationsKey = QStringLiteral("世代管理機能を有効にする");
const QString kFolderKey = QStringLiteral("バックアップ先フォルダ名");
const QString kCountKey = QStringLiteral("世代管理機能カウント数");

} // namespace

RenewerSettings LoadRenewerSettings(const QString& iniPath)
{
    const platform::IniFile ini(iniPath);
    RenewerSettings s;
    // Each read passes the member's initial value as fallback, so the defaults stand only in the
    // struct.
    s.backup = ini.ReadBool(kSection, kBackupKey, s.backup);
    s.generations = ini.ReadBool(kSection, kGenerationsKey, s.generations);
    s.backupFolderName = ini.ReadString(kSection, kFolderKey, s.backupFolderName);
    s.generationCount = ini.ReadString(kSection, kCountKey, s.generationCount);
    return s;
}

bool SaveRenewerSettings(const QString& iniPath, const RenewerSettings& settings, QString* error)
{
    platform::IniFile ini(iniPath);
    ini.WriteBool(kSection, kBackupKey, settings.backup);
    ini.WriteBool(kSection, kGenerationsKey, settings.generations);
    ini.WriteString(kSection, kFolderKey, settings.backupFolderName);
    ini.WriteString(kSection, kCountKey, settings.generationCount);
    if (ini.save())
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

int generationCountValue(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // " 5 " gives 5; "", "2.5" and numbers too big for int give 3. Zero and negative values pass
    // unchanged.
    return ok ? value : 3;
}

QString backupFolderPath(const QString& programFolder, const QString& folderName)
{
    if (folderName.trimmed().isEmpty())
        return joinPath(programFolder, QStringLiteral("brevant_bkup"));
    // The pruning deletes every "*.zip" in this folder, so it must stay below the
    // program folder.
    bool isDir = false;
    const std::optional<QString> relative = safeEntryPath(folderName, &isDir);
    // An empty relative path would mean the program folder itself, so it is refused too.
    if (!relative || relative->isEmpty())
        return QString();
    return joinPath(programFolder, *relative);
}

} // namespace updater
