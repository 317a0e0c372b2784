#pragma once
// The decisions of the program's start and end that need no window: whether the
// splash shows, the single-instance lock, the scratch files, and the start of the
// updater from the status bar. UI thread only.

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

// The splash shows unless the first argument, upper-cased, is "NOSPLASH" or ends in
// ".TTKGP", ".TTKLS" or ".TTKPROJECT". `args` are the program's arguments without
// the program itself.
bool ShowsSplash(const QStringList& args);

// The single-instance lock named from the mutex name: a lock file in the
// private folder of the command socket (platform::ipc::ipcFolderPath(), made
// 0700 first); when that folder cannot be made there is no lock and every start
// is allowed. A lock left by a copy that died is taken over; one held by a
// running copy is never treated as stale, however old it is.
class TSingleInstanceLock {
public:
    explicit TSingleInstanceLock(const QString& mutexName);
    ~TSingleInstanceLock();
    TSingleInstanceLock(const TSingleInstanceLock&) = delete;
    TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

    // False when another running copy holds it.
    bool tryAcquire();
    QString lockFilePath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// The message of a refused second start.
inline const QString kDoubleStartMessage =
    QStringLiteral("２重起動が禁止されています!\r（禁止を解除するには設定の「動作」ページで設定できます）");
inline const QString kDoubleStartTitle = QStringLiteral("お知らせ");

// Deletes the plain files "_tmp_*" of the per-user folder; a file that cannot be
// deleted is left in place silently. Returns how many were deleted.
int DeleteTempFiles();

// The updater beside the program (the Linux name of "_Renewer.exe").
QString UpdaterPath();
// A remote session (SSH, XRDP, or a display on another host).
bool IsRemoteSession();

enum class UpdaterStart { Nothing, Missing, Remote, Start };
// What a double click on the status bar does: nothing unless panel 0 reads exactly
// "[新]"; then the updater must exist and the session must be local.
UpdaterStart DecideUpdaterStart(const QString& panel0Text, bool updaterExists, bool remoteSession);
inline const QString kUpdaterMissingMessage =
    QStringLiteral("自動バージョンアップモジュールがありません\r当社サイトよりダウンロードしてお使いください");
inline const QString kUpdaterRemoteMessage =
    QStringLiteral("リモート接続で実行しているPCでは自動アップデートできません\r（直接ダウンロードして上書き解凍当は可能です）");
// The caption of the updater's own window: a running updater is found by it and
// brought to the front instead of a second one being started over the same
// program folder.
inline const QString kUpdaterWindowTitle = QStringLiteral("自動バージョンアップ");
