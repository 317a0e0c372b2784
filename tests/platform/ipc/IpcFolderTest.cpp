#include "platform/ipc/IpcEndpoint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform::ipc;

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(native(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

// Without a runtime folder the socket folder's name in the shared temporary
// folder is used only when it is free or already ours and private; whatever
// else another user may have put there sends us to a folder under our home.
TEST(IpcFolder, SharedTemporaryNameIsUsedOnlyWhenFreeOrOurOwnPrivateFolder)
{
    struct Case {
        const char* what;
        std::function<bool(const QString& name, const QString& elsewhere)> plant; // false: case not possible here
        bool shared;
    };
    const Case cases[] = {
        {"nothing there", [](const QString&, const QString&) { return true; }, true},
        {"our private folder",
         [](const QString& name, const QString&) { return ::mkdir(native(name).constData(), 0700) == 0; }, true},
        {"our folder open to others",
         [](const QString& name, const QString&) {
             return ::mkdir(native(name).constData(), 0700) == 0 && ::chmod(native(name).constData(), 0755) == 0;
         },
         false},
        {"a link to a private folder",
         [](const QString& name, const QString& elsewhere) {
             return ::mkdir(native(elsewhere).constData(), 0700) == 0 &&
                    ::symlink(native(elsewhere).constData(), native(name).constData()) == 0;
         },
         false},
        {"a plain file",
         [](const QString& name, const QString&) {
             QFile f(name);
             return f.open(QIODevice::WriteOnly);
         },
         false},
        {"a private folder of another user",
         [](const QString& name, const QString&) {
             // Only the superuser can hand a folder to someone else.
             return ::geteuid() == 0 && ::mkdir(native(name).constData(), 0700) == 0 &&
                    ::chown(native(name).constData(), 65534, 65534) == 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir temp;
        QTemporaryDir home;
        const QString name = sharedTempIpcFolder(temp.path());
        EXPECT_EQ(name, temp.path() + QStringLiteral("/brevant-ipc-%1").arg(::geteuid()));
        if (!c.plant(name, temp.filePath(QStringLiteral("elsewhere"))))
            continue;
        const QString chosen = chooseIpcFolder(QString(), temp.path(), home.path());
        EXPECT_EQ(chosen, c.shared ? name : home.filePath(QStringLiteral(".brevant-ipc")));

        QString error;
        ASSERT_TRUE(ensureIpcFolder(chosen, &error)) << error.toStdString();
        EXPECT_EQ(modeOf(chosen), 0700u);
        EXPECT_TRUE(ipcFolderIsTrusted(chosen));
        // What the other user planted is left as it was.
        if (!c.shared)
            EXPECT_NE(modeOf(name), 0u);
    }
}

TEST(IpcFolder, RuntimeFolderWinsAndABadFolderThereIsAnError)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    QTemporaryDir home;
    const QString chosen = chooseIpcFolder(runtime.path(), temp.path(), home.path());
    EXPECT_EQ(chosen, runtime.filePath(QStringLiteral("brevant-ipc")));
    // A relative or missing runtime folder does not count.
    EXPECT_EQ(chooseIpcFolder(QStringLiteral("relative"), temp.path(), home.path()), sharedTempIpcFolder(temp.path()));
    EXPECT_EQ(chooseIpcFolder(runtime.filePath(QStringLiteral("gone")), temp.path(), home.path()),
              sharedTempIpcFolder(temp.path()));

    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString error;
    EXPECT_FALSE(ensureIpcFolder(chosen, &error));
    EXPECT_EQ(error, QStringLiteral("通信用フォルダが他のユーザーのものか、フォルダではありません: ") + chosen);
}
