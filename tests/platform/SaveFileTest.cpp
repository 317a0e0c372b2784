#include "platform/SaveFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// A folder every user may write to (sticky, as /tmp), and the user's own
// folder with a file of the user's work in it.
struct SharedFolders {
    QTemporaryDir dir;
    QString shared = dir.filePath(QStringLiteral("shared"));
    QString work = dir.filePath(QStringLiteral("home/work"));
    SharedFolders()
    {
        QDir().mkpath(shared);
        QDir().mkpath(work);
        ::chmod(QFile::encodeName(shared).constData(), 01777);
        testsupport::writeFile(work + QStringLiteral("/out.csv"), "the user's own work");
    }
    // A link in the shared folder to the user's folder, with the owner given.
    bool plant(const QString& name, uid_t owner) const
    {
        const QString link = shared + u'/' + name;
        return QFile::link(work, link) && ::lchown(QFile::encodeName(link).constData(), owner, owner) == 0;
    }
};

} // namespace

// Another user (played by a link given to another owner) planted a link to a
// folder in the shared folder: a save whose path passes it is refused, says
// why, and leaves the user's own file as it was; the user's own link there is
// followed as before.
TEST(SaveFile, AFolderLinkAnotherUserPlantedInASharedFolderIsRefused)
{
    ASSERT_EQ(::geteuid(), 0u) << "the other user is played by a link given to another owner";
    SharedFolders f;
    ASSERT_TRUE(f.plant(QStringLiteral("theirs"), 65534));
    ASSERT_TRUE(QDir().mkpath(f.work + QStringLiteral("/sub")));
    ASSERT_TRUE(testsupport::writeFile(f.work + QStringLiteral("/sub/out.csv"), "the user's own work"));
    for (const QString& path : {f.shared + QStringLiteral("/theirs/out.csv"), f.shared + QStringLiteral("/theirs/sub/out.csv")}) {
        SCOPED_TRACE(path.toStdString());
        platform::SaveFile out(path);
        EXPECT_FALSE(out.open(QIODevice::WriteOnly));
        EXPECT_TRUE(out.folderRefused());
        EXPECT_TRUE(out.errorString().contains(QStringLiteral("他のユーザーが共有フォルダに置いたフォルダへのリンク")))
            << out.errorString().toStdString();
        EXPECT_TRUE(out.errorString().contains(f.shared + QStringLiteral("/theirs"))) << out.errorString().toStdString();
        QString why;
        EXPECT_FALSE(platform::saveFileBytes(path, "exported rows", &why));
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_EQ(testsupport::readFile(f.work + QStringLiteral("/out.csv")), QByteArray("the user's own work"));
    EXPECT_EQ(testsupport::readFile(f.work + QStringLiteral("/sub/out.csv")), QByteArray("the user's own work"));
    EXPECT_EQ(QDir(f.work).entryList(QDir::Files | QDir::Hidden).size(), 1) << "nothing was made there";

    ASSERT_TRUE(f.plant(QStringLiteral("mine"), ::geteuid()));
    ASSERT_TRUE(platform::saveFileBytes(f.shared + QStringLiteral("/mine/out.csv"), "exported rows"));
    EXPECT_EQ(testsupport::readFile(f.work + QStringLiteral("/out.csv")), QByteArray("exported rows"));
}

// The folder is opened once: a link swapped in for it between the open and
// the commit does not send the file anywhere else.
TEST(SaveFile, ALinkSwappedInAfterTheOpenDoesNotRedirectTheCommit)
{
    SharedFolders f;
    const QString proj = f.shared + QStringLiteral("/proj");
    ASSERT_TRUE(QDir().mkpath(proj));
    platform::SaveFile out(proj + QStringLiteral("/out.csv"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write("exported rows"), 13);
    ASSERT_EQ(std::rename(QFile::encodeName(proj).constData(),
                          QFile::encodeName(f.shared + QStringLiteral("/moved")).constData()),
              0);
    ASSERT_TRUE(f.plant(QStringLiteral("proj"), 65534));
    ASSERT_TRUE(out.commit()) << out.errorString().toStdString();
    EXPECT_EQ(testsupport::readFile(f.work + QStringLiteral("/out.csv")), QByteArray("the user's own work"));
    EXPECT_EQ(testsupport::readFile(f.shared + QStringLiteral("/moved/out.csv")), QByteArray("exported rows"));
}

// What a killed save left beside its name (its new file, unlocked) goes at
// the next save into the folder; a save still under way, another user's file
// and a link of the same pattern stay.
TEST(SaveFile, TheNextSaveIntoAFolderRemovesTheNewFilesOfKilledSaves)
{
    QTemporaryDir dir;
    const QString dead = dir.filePath(QStringLiteral(".rows.csv.saving-AbCdEf"));
    const QString foreign = dir.filePath(QStringLiteral(".notes.txt.saving-QwErTy"));
    const QString link = dir.filePath(QStringLiteral(".list.txt.saving-LnKlnK"));
    const QString plain = dir.filePath(QStringLiteral(".rows.csv.backup"));
    ASSERT_TRUE(testsupport::writeFile(dead, "half of the rows"));
    ASSERT_TRUE(testsupport::writeFile(foreign, "not ours"));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::link(plain, link));
    ASSERT_TRUE(testsupport::writeFile(plain, "the user's"));
    platform::SaveFile writing(dir.filePath(QStringLiteral("writing.txt")));
    ASSERT_TRUE(writing.open(QIODevice::WriteOnly));
    const QStringList live = QDir(dir.path()).entryList({QStringLiteral(".writing.txt.saving-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(live.size(), 1);

    ASSERT_TRUE(platform::saveFileBytes(dir.filePath(QStringLiteral("other.txt")), "other"));
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testsupport::readFile(plain), QByteArray("the user's"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(live.front())));
}
