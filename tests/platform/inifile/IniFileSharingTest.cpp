// Settings and project files that a group shares or that stand in a shared
// folder: a save keeps the file's mode and group, goes through the same check
// of the folder's path as the data saves (a link another user planted is
// refused), and a pipe put at the name is neither waited on nor written.
#include "platform/inifile/IniFile.h"

#include "support/TestChild.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;

namespace {

struct stat statOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The child: reads the file and saves it (argument: the path); 0 when both
// said what the name is, without waiting.
int readAndSavePipe(const QStringList& arguments)
{
    if (arguments.size() != 1)
        return 2;
    IniFile ini(arguments[0]);
    if (!ini.loadError().contains(arguments[0]))
        return 3;
    IniFile fresh(arguments[0], QByteArray());
    fresh.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    return fresh.save() ? 4 : 0;
}
const bool registered = testsupport::registerChild("ini-pipe", &readAndSavePipe);

} // namespace

TEST(IniFileSharing, ASaveKeepsTheFilesModeAndGroup)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("team.ttkgp"));
    ASSERT_TRUE(testsupport::writeFile(path, "[TTKProject]\r\nVersion=1\r\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    const gid_t team = ::getegid() == 0 ? 100 : ::getegid();
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(-1), team), 0);

    IniFile ini(path);
    ini.WriteString(QStringLiteral("TTKProject"), QStringLiteral("Layers"), QStringLiteral("0"));
    ASSERT_TRUE(ini.save()) << ini.errorString().toStdString();
    EXPECT_EQ(statOf(path).st_mode & 07777, 0664u);
    EXPECT_EQ(statOf(path).st_gid, team);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("[TTKProject]\r\nVersion=1\r\nLayers=0\r\n"));
}

TEST(IniFileSharing, AFolderLinkAnotherUserPlantedInASharedFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the link to another user";
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString own = dir.filePath(QStringLiteral("own"));
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(own));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString victim = own + QStringLiteral("/brevant.ini");
    ASSERT_TRUE(testsupport::writeFile(victim, "[Private]\r\nKey=mine\r\n"));
    // The settings folder in the shared folder, swapped for a link to the user's own folder.
    const QString settings = shared + QStringLiteral("/settings");
    ASSERT_TRUE(QFile::link(own, settings));
    ASSERT_EQ(::lchown(QFile::encodeName(settings).constData(), 4321, 4321), 0);

    IniFile ini(settings + QStringLiteral("/brevant.ini"));
    ini.WriteString(QStringLiteral("Private"), QStringLiteral("Key"), QStringLiteral("overwritten"));
    EXPECT_FALSE(ini.save());
    EXPECT_TRUE(ini.errorString().contains(QStringLiteral("リンク"))) << ini.errorString().toStdString();
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("[Private]\r\nKey=mine\r\n"));
    EXPECT_EQ(QDir(own).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("brevant.ini")});
}

TEST(IniFileSharing, APipeAtTheNameIsNeitherWaitedOnNorWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("brevant.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    const testsupport::ChildStatus status = testsupport::runChild("ini-pipe", {path});
    EXPECT_FALSE(status.timedOut) << "waited on the pipe";
    EXPECT_TRUE(status.exited && status.exitCode == 0) << status.exitCode;
    EXPECT_TRUE(S_ISFIFO(statOf(path).st_mode));
}
