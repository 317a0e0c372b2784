/*
 * Checks the Access and SQLite connection helpers, and the Access lookups and selects, against a
 * fixture database and temporary files. Connecting returns a code, 0 for success and below zero
 * for failure, and fills the database object that a query then reaches through its connection
 * pointer. A select leaves the record set before its first row, so next() must run before a field
 * is read.
 */
#include "shared/fdbcreate.h"

#include "platform/dialogs/MessageFake.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::AccessCondition;
using platform::AccessDatabase;

namespace {

QString nwind()
{
    return testsupport::fixturePath(QStringLiteral("access/nwind.mdb"));
}

} // namespace

TEST(fdbcreate, ConnectAccessDbCodes)
{
    QTemporaryDir dir;
    AccessDatabase db;
    ASSERT_EQ(ConnectAccessDb(nwind(), {}, {}, db), 0);
    // A missing file leaves an open connection alone.
    EXPECT_EQ(ConnectAccessDb(dir.filePath(QStringLiteral("missing.mdb")), {}, {}, db), -1);
    EXPECT_TRUE(db.isOpen());

    const QString corrupt = dir.filePath(QStringLiteral("corrupt.mdb"));
    // The file exists but holds no database, so the code is -2 instead of -1, and this failure
    // does close the connection opened above.
    ASSERT_TRUE(testsupport::writeFile(corrupt, QByteArray(8192, '\x01')));
    EXPECT_EQ(ConnectAccessDb2(corrupt, {}, {}, db), -2);
    EXPECT_FALSE(db.isOpen());
}

TEST(fdbcreate, TablesAndSelects)
{
    AccessDatabase db;
    ASSERT_EQ(ConnectAccessDb(nwind(), {}, {}, db), 0);
    EXPECT_TRUE(AdoTableExists(db, QStringLiteral("Shippers")));
    EXPECT_FALSE(AdoTableExists(db, QStringLiteral("shippers")));   // case counts here
    // Access keeps this system table in its files, yet the lookup must not report it.
    EXPECT_FALSE(AdoTableExists(db, QStringLiteral("MSysObjects")));

    AdoQuery set;
    set.connection = &db;
    // The true flag sorts descending, which puts United Package first.
    ASSERT_TRUE(AdoSelectAll(set, QStringLiteral("Shippers"), {}, {{QStringLiteral("CompanyName"), true}}));
    ASSERT_TRUE(set.recordset.next());
    EXPECT_EQ(set.recordset.text(QStringLiteral("CompanyName")), QStringLiteral("United Package"));

    // Filter and order apply before the limit of 2.
    ASSERT_TRUE(AdoSelectTop(set, QStringLiteral("Customers"),
                             {{QStringLiteral("Country"), AccessCondition::Op::Equal, QStringLiteral("Germany")}},
                             {{QStringLiteral("CustomerID")}}, 2));
    QStringList ids;
    while (set.recordset.next())
        ids << set.recordset.text(QStringLiteral("CustomerID"));
    EXPECT_EQ(ids, QStringList({QStringLiteral("ALFKI"), QStringLiteral("BLAUS")}));

    EXPECT_FALSE(AdoSelectAll(set, QStringLiteral("Nope")));
    EXPECT_TRUE(set.lastError.contains(QStringLiteral("Nope")));
    EXPECT_FALSE(set.recordset.next());
    AdoQuery unconnected;
    EXPECT_FALSE(AdoSelectAll(unconnected, QStringLiteral("Shippers")));
}

TEST(fdbcreate, CreatingAccessFilesIsRefusedAndSQLiteConnects)
{
    QTemporaryDir dir;
    platform::ScopedMessageFake fake;
    const QString mdb = dir.filePath(QStringLiteral("new.mdb"));
    EXPECT_FALSE(CreateAccessDb(mdb));
    EXPECT_FALSE(QFileInfo::exists(mdb));
    ASSERT_EQ(fake.texts(), QStringList({platform::accessWriteRefusal()}));

    platform::SqliteDatabase db;
    EXPECT_EQ(ConnectSQLite(db, dir.filePath(QStringLiteral("user.sqlite"))), 0);
    // SQLite can create a file but not its folders. Unlike the missing Access file, this failure
    // closes the earlier connection.
    EXPECT_EQ(ConnectSQLite(db, dir.filePath(QStringLiteral("no/folder/user.sqlite"))), -1);
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(fake.messages().size(), 1);   // no message of its own
}
