#include "updater/UpdateSequence.h"

#include "platform/Process.h"
#include "shared/core/vrlib.h"
#include "updater/Backups.h"
#include "updater/FileOps.h"
#include "updater/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace updater {

namespace {

constexpr int kInternalNameIndex = 4;
constexpr int kFileDescriptionIndex = 2;

QString withoutNul(QString text)
{
    text.remove(QChar(0));
    return text;
}

} // namespace

QString checkMainExecutable(const QString& argument, const QString& updaterFolder, const QString& ownExecutable,
                            QString* error)
{
    const QFileInfo info(argument);
    const QString canonical = info.canonicalFilePath();
    const QString folder = QFileInfo(updaterFolder).canonicalFilePath();
    const QString self = QFileInfo(ownExecutable).canonicalFilePath();
    if (canonical.isEmpty() || !info.isFile() || !info.isExecutable() || folder.isEmpty()
        || QFileInfo(canonical).path() != folder || canonical == self) {
        if (error)
            *error = QStringLiteral("引数で指定されたプログラムは更新できません：%1").arg(argument);
        return QString();
    }
    return canonical;
}

QString readPackageLocation(const QString& executable, QString* error)
{
    try {
        return packageLocationFromVersionValue(GetFileVersionValue(executable, kInternalNameIndex));
    } catch (const VrlibError& e) {
        if (error)
            *error = e.message();
        return QString();
    }
}

QString readFileDescription(const QString& executable)
{
    try {
        return withoutNul(GetFileVersionValue(executable, kFileDescriptionIndex));
    } catch (const VrlibError&) {
        return QString();
    }
}

UpdateSequence::UpdateSequence(QNetworkAccessManager& network, UpdateUi& ui) : m_network(network), m_ui(ui) {}

UpdateResult UpdateSequence::run(const UpdateParams& p)
{
    const QString programFolder = QFileInfo(p.mainExecutable).absolutePath();
    const QString package = joinPath(programFolder, QLatin1String(kPackageFileName));
    const QString staging = joinPath(programFolder, QLatin1String(kStagingFolderName));
    const QString rollback = joinPath(programFolder, QLatin1String(kRollbackFolderName));
    auto cleanUp = [&] {
        removeTree(staging);
        removeTree(rollback);
        removeTree(package);
    };
    auto failed = [&](UpdateOutcome outcome, const QString& message) {
        cleanUp();
        return UpdateResult{outcome, message};
    };

    // 0. A previous run that died during the swap left the old files aside:
    // put them back before anything else, so they are never deleted.
    {
        QString recoverError;
        if (!recoverInterruptedInstall(rollback, programFolder, &recoverError))
            return UpdateResult{UpdateOutcome::Failed, recoverError};
    }

    // 1. Download. Nothing of the program changes on a failure here.
    m_ui.setStatus(QStringLiteral("最新版をダウンロード中..."));
    m_ui.setProgress(0, 0);
    PackageDownloader downloader(m_network);
    HeadInfo head;
    QString error;
    if (!downloader.head(p.location, &head, &error))
        return failed(UpdateOutcome::NotDownloaded, error);
    const auto progress = [this](qint64 received, qint64 total) {
        m_ui.setProgress(received, total);
        m_ui.setStatus(QStringLiteral("残り\u3000%1 バイト").arg(remainingBytes(received, total)));
    };
    if (!downloader.get(head.finalUrl, package, progress, &error))
        return failed(UpdateOutcome::NotDownloaded, error);
    m_ui.setStatus(QStringLiteral("ダウンロード終了"));

    // 2. Unpack beside the program and verify every entry before anything is ended.
    m_ui.setStatus(QStringLiteral("最新モジュールを解凍しています..."));
    if (!removeTree(staging) || !removeTree(rollback) || !QDir().mkpath(staging))
        return failed(UpdateOutcome::Failed, QStringLiteral("フォルダを作成できませんでした：%1").arg(staging));
    if (!extractZipToFolder(package, staging, nullptr, &error))
        return failed(UpdateOutcome::Failed, error);

    // 3. Backup of the running version.
    const QString backupFolder = backupFolderPath(programFolder, p.settings.backupFolderName);
    if (p.settings.backup) {
        m_ui.setStatus(QStringLiteral("現バージョンのバックアップを作成しています..."));
        if (backupFolder.isEmpty())
            return failed(UpdateOutcome::Failed,
                          QStringLiteral("バックアップ先フォルダ名が正しくありません：%1").arg(p.settings.backupFolderName));
        if (!BackupCurrentVersion(p.mainExecutable, backupFolder, p.today, nullptr, &error))
            return failed(UpdateOutcome::Failed, error);
    }

    // 4. End the running application: it is asked to close (and saves its work)
    //    before it is ended by force. The file is not deleted: on Linux that
    //    succeeds while the program still runs.
    m_ui.setStatus(QStringLiteral("アプリの終了を待っています..."));
    m_ui.showEndingMessage(readFileDescription(p.mainExecutable));
    ProcessEndOptions endOptions = p.endOptions;
    if (!endOptions.pump)
        endOptions.pump = [this] { m_ui.pump(); };
    const bool ended = endProcessesByPath(p.mainExecutable, endOptions);
    m_ui.hideEndingMessage();
    if (!ended)
        return failed(UpdateOutcome::Failed, QStringLiteral("アプリを終了できませんでした：%1").arg(p.mainExecutable));

    // 5. Swap the new files in; on failure the previous files are put back.
    m_ui.setStatus(QStringLiteral("最新モジュールを解凍しています..."));
    // The program is made runnable before it moves in: a kill after the
    // install's last rename leaves it runnable too.
    const QString stagedProgram = joinPath(staging, QFileInfo(p.mainExecutable).fileName());
    if (pathExists(stagedProgram) && !isSymLink(stagedProgram))
        ::chmod(QFile::encodeName(stagedProgram).constData(), installedFileMode(true));
    if (!installStagedFiles(staging, programFolder, rollback, nullptr, &error, p.installHooks))
        return failed(UpdateOutcome::Failed,
                      QStringLiteral("モジュールを更新できませんでした。元のファイルに戻しました。\n%1").arg(error));
    // Whatever the package said, the program must run after the restart.
    ::chmod(QFile::encodeName(p.mainExecutable).constData(), installedFileMode(true));
    cleanUp();

    // 6. Restart, without arguments.
    const auto start = p.startProgram ? p.startProgram : platform::startDetached;
    if (!start(p.mainExecutable, {}))
        return UpdateResult{UpdateOutcome::Failed, QStringLiteral("起動できませんでした")};

    // 7. Generations.
    if (p.settings.backup && p.settings.generations) {
        m_ui.setStatus(QStringLiteral("世代管理をしています..."));
        DeleteOldBackups(backupFolder, generationCountValue(p.settings.generationCount));
        RenumberBackups(backupFolder);
    }
    m_ui.setStatus(QStringLiteral("処理完了!!.....アプリを再起動します....."));
    return UpdateResult{UpdateOutcome::Finished, QString()};
}

} // namespace updater
