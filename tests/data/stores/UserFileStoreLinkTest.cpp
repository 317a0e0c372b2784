// Exporting stored files into a folder where another user turned a name into a
// link: the link is replaced by the stored file, its target is never written.
#include "data/stores/UserFileStore.h"

#include "platform/sqlite/Sqlite.h"
#include "shared/fdsqlite.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(UserFileStoreLink, AnExportReplacesALinkAtTheNameAndKeepsItsTarget)
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store.sqlite"));
    ASSERT_EQ(CreateUserFileStore(store), 0);
    platform::SqliteDatabase db;
    ASSERT_TRUE(db.open(store, platform::SqliteDatabase::OpenMode::ReadWrite));
    auto st = db.prepare(QStringLiteral("INSERT INTO t_userfile (id, FILENAME, FILEBIN, TIMESTAMP) VALUES (?,?,?,?)"));
    st.bindInt64(1, 1);
    st.bindText(2, QStringLiteral("photo.jpg"));
    st.bindBlob(3, QByteArray("stored bytes"));
    st.bindText(4, QStringLiteral("2020/1/2 03:04:06"));
    ASSERT_TRUE(st.exec());

    QDir(dir.path()).mkpath(QStringLiteral("home"));
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    const QString victim = dir.filePath(QStringLiteral("home/.bashrc"));
    ASSERT_TRUE(testsupport::writeFile(victim, "victim's shell set-up"));
    const QString name = dir.filePath(QStringLiteral("out/photo.jpg"));
    ASSERT_TRUE(QFile::link(victim, name));

    SqliteQuery listing;
    listing.connection = &db;
    ASSERT_TRUE(ListUserFiles(listing, QString()));
    const TStoredFilesExport done = ExportStoredFiles(listing, dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(done.written, 1);
    EXPECT_TRUE(done.skipped.isEmpty());
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_EQ(testsupport::readFile(name), QByteArray("stored bytes"));
    // The stored time lands on the new file, not on the link's target.
    EXPECT_EQ(QFileInfo(name).lastModified().date(), QDate(2020, 1, 2));
    EXPECT_NE(QFileInfo(victim).lastModified().date(), QDate(2020, 1, 2));
}
