#include "platform/SaveFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Another user planted a link at the name the user writes to: the link is
// replaced by the new file, what it points to stays as it was.
TEST(SaveFile, ALinkAtTheNameIsReplacedNeverWrittenThrough)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("home/.bashrc"));
    QDir().mkpath(dir.filePath(QStringLiteral("home")));
    ASSERT_TRUE(testsupport::writeFile(victim, "victim's shell set-up"));
    const QString name = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_TRUE(QFile::link(victim, name));

    platform::SaveFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(f.fileName(), name);
    EXPECT_EQ(f.write("exported rows"), 13);
    ASSERT_TRUE(f.commit()) << f.errorString().toStdString();

    EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_EQ(testsupport::readFile(name), QByteArray("exported rows"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

TEST(SaveFile, KeepsPermissionsAndLeavesTheOldFileOnFailure)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("shared.txt"));
    ASSERT_TRUE(testsupport::writeFile(name, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0664), 0);
    {
        platform::SaveFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write("new");
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(modeOf(name), mode_t(0664));
    EXPECT_EQ(testsupport::readFile(name), QByteArray("new"));
    {
        // Cancelled, or dropped without a commit: the old file stays, nothing beside it.
        platform::SaveFile cancelled(name);
        ASSERT_TRUE(cancelled.open(QIODevice::WriteOnly));
        cancelled.write("lost");
        cancelled.cancelWriting();
        EXPECT_FALSE(cancelled.commit());
        platform::SaveFile dropped(name);
        ASSERT_TRUE(dropped.open(QIODevice::WriteOnly));
        dropped.write("lost too");
    }
    EXPECT_EQ(testsupport::readFile(name), QByteArray("new"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A folder at the name is not replaced.
    QDir().mkpath(dir.filePath(QStringLiteral("folder/inside")));
    platform::SaveFile folder(dir.filePath(QStringLiteral("folder")));
    EXPECT_FALSE(folder.open(QIODevice::WriteOnly));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder/inside"))).isDir());
    EXPECT_FALSE(platform::saveFileBytes(dir.filePath(QStringLiteral("no/such/x")), "x"));
}

} // namespace
