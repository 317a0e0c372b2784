#include "app/MainStartup.h"

#include "shared/env.h"

#include "platform/ipc/IpcEndpoint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <unistd.h>

bool ShowsSplash(const QStringList& args)
{
    if (args.isEmpty())
        return true;
    const QString first = args.first().toUpper();
    if (first == QLatin1String("NOSPLASH"))
        return false;
    for (const char* ext : {".TTKGP", ".TTKLS", ".TTKPROJECT"}) {
        if (first.endsWith(QLatin1String(ext)))
            return false;
    }
    return true;
}

TSingleInstanceLock::TSingleInstanceLock(const QString& mutexName)
{
    // The lock lives in the command socket's private folder: in a folder that
    // others can write to, another user could make it first and keep this
    // program from starting.
    QString error;
    if (!platform::ipc::ensureIpcFolder(&error)) {
        qWarning("brevant: no private folder for the single-instance lock: %s", qPrintable(error));
        return;
    }
    // The name may hold anything (blanks, slashes, Japanese): the file is named by its hash.
    const QByteArray hash = QCryptographicHash::hash(mutexName.toUtf8(), QCryptographicHash::Sha1).toHex();
    m_path = platform::ipc::ipcFolderPath() + QStringLiteral("/brevant-instance-") + QString::fromLatin1(hash.left(16)) +
             QStringLiteral(".lock");
}

TSingleInstanceLock::~TSingleInstanceLock() = default;

bool TSingleInstanceLock::tryAcquire()
{
    if (m_lock && m_lock->isLocked())
        return true;
    // Without a private folder there is no lock another user could not fake:
    // the program starts.
    if (m_path.isEmpty())
        return true;
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a dead holder makes the lock stale: a copy running for days keeps it.
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}

int DeleteTempFiles()
{
    const QDir folder(PerUserFolder());
    if (!folder.exists())
        return 0;
    int deleted = 0;
    const QStringList names = folder.entryList({QStringLiteral("_tmp_*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (QFile::remove(folder.filePath(name)))
            ++deleted;
    }
    return deleted;
}

QString UpdaterPath()
{
    return CurrentEnvLocation().programFolder + QStringLiteral("/_Renewer");
}

bool IsRemoteSession()
{
    if (!qEnvironmentVariableIsEmpty("SSH_CONNECTION") || !qEnvironmentVariableIsEmpty("SSH_CLIENT") ||
        !qEnvironmentVariableIsEmpty("XRDP_SESSION"))
        return true;
    // host:display.screen; a local display has no host part (or "unix"). A
    // forwarded one ("localhost:10.0") travels over the network too.
    const QString display = qEnvironmentVariable("DISPLAY");
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        const QString host = display.left(colon);
        if (host != QLatin1String("unix") && !host.startsWith(QLatin1Char('/')))
            return true;
    }
    return false;
}

UpdaterStart DecideUpdaterStart(const QString& panel0Text, bool updaterExists, bool remoteSession)
{
    if (panel0Text != QStringLiteral("[新]"))
        return UpdaterStart::Nothing;
    if (!updaterExists)
        return UpdaterStart::Missing;
    if (remoteSession)
        return UpdaterStart::Remote;
    return UpdaterStart::Start;
}
