#include "app/MainStartup.h"
#include "platform/ipc/IpcEndpoint.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable (or removes it) for one scope.
class EnvScope {
public:
    EnvScope(const char* name, const QByteArray* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvScope()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Without a runtime folder, another user makes the names this program would
// use in the shared temporary folder first: the runtime folder Qt would pick
// and the lock of the instance, held by a live process. The program still
// starts, its lock in the command socket's private folder.
TEST(SingleInstanceLock, AnotherUsersLockInTheSharedTemporaryFolderDoesNotStopTheStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making files of another user needs root";
    QTemporaryDir root;
    const QString sharedTemp = root.filePath(QStringLiteral("tmp"));
    QDir().mkpath(sharedTemp);
    ASSERT_EQ(::chmod(QFile::encodeName(sharedTemp).constData(), 01777), 0);
    const QString name = QStringLiteral("GIS Brevant planted %1").arg(QCoreApplication::applicationPid());
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex();

    const QString runtime = sharedTemp + QStringLiteral("/runtime-root");
    const QString planted = sharedTemp + QStringLiteral("/brevant-%1").arg(::geteuid());
    QDir().mkpath(runtime);
    QDir().mkpath(planted);
    // A live holder: this process, as far as the lock file tells.
    QLockFile attackers(planted + QStringLiteral("/brevant-instance-") + QString::fromLatin1(hash.left(16)) +
                        QStringLiteral(".lock"));
    ASSERT_TRUE(attackers.tryLock(0));
    for (const QString& f : {runtime, planted, attackers.fileName()})
        ASSERT_EQ(::chown(QFile::encodeName(f).constData(), 65534, 65534), 0);

    const QByteArray tmp = QFile::encodeName(sharedTemp);
    EnvScope noRuntime("XDG_RUNTIME_DIR", nullptr);
    EnvScope temp("TMPDIR", &tmp);
    TSingleInstanceLock lock(name);
    EXPECT_TRUE(lock.tryAcquire());
    EXPECT_EQ(QFileInfo(lock.lockFilePath()).absolutePath(), platform::ipc::ipcFolderPath());
    EXPECT_TRUE(platform::ipc::ipcFolderIsTrusted(QFileInfo(lock.lockFilePath()).absolutePath()));
    // And it still keeps a second copy of this user out.
    TSingleInstanceLock second(name);
    EXPECT_FALSE(second.tryAcquire());
}

} // namespace
