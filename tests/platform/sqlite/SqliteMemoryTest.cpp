// In-memory databases: private to their connection and gone when it closes.

#include "platform/sqlite/Sqlite.h"

#include <QDir>

#include <gtest/gtest.h>

using platform::SqliteDatabase;

TEST(SqliteMemory, EachConnectionHasItsOwnDatabaseAndNoFileIsMade)
{
    // Compared with a second listing at the end: had ":memory:" been opened as an ordinary file
    // name, a new file would show up in the current folder.
    const QStringList before = QDir::current().entryList(QDir::Files);
    SqliteDatabase a;
    SqliteDatabase b;
    ASSERT_TRUE(a.openInMemory()) << a.lastError().toStdString();
    ASSERT_TRUE(b.openInMemory());
    ASSERT_TRUE(a.exec(QStringLiteral("CREATE TABLE t (x TEXT)")));
    platform::SqliteStatement ins = a.prepare(QStringLiteral("INSERT INTO t VALUES (?)"));
    ASSERT_TRUE(ins.bindText(1, QStringLiteral("値")) && ins.exec());
    EXPECT_TRUE(a.tableExists(QStringLiteral("t")));
    EXPECT_FALSE(b.tableExists(QStringLiteral("t")));
    a.close();
    // The same object is opened again after close and must start empty: the table t made above is
    // gone, although nothing dropped it.
    ASSERT_TRUE(a.openInMemory());
    EXPECT_FALSE(a.tableExists(QStringLiteral("t")));
    EXPECT_EQ(a.path(), QStringLiteral(":memory:"));
    EXPECT_EQ(QDir::current().entryList(QDir::Files), before);
}
