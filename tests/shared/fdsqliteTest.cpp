/*
 * Runs the SQLite helpers on temporary databases: connecting, selecting with bound values, looking
 * up tables and columns, finding the next id and executing single statements. A query needs its
 * connection pointer set before a select; a successful select stands on the first row already, and
 * a failed one leaves the query closed with an error text. WHERE clauses carry their values
 * separately, so text with quotes never becomes part of the SQL.
 */
#include "shared/fdsqlite.h"

#include "platform/dialogs/MessageFake.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::SqliteDatabase;

namespace {

// Members are built in order of declaration: path needs dir, so dir comes first. Destruction runs
// backwards, so query goes before the database it points to.
struct SqliteFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("data.sqlite"));
    SqliteDatabase db;
    SqliteQuery query;

    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // a half-built database.
        ASSERT_EQ(ConnectSQLiteFD(path, db), 0);
        // The ids are out of order, with the largest first, so neither sorting nor the next id can
        // pass by insertion order. The doubled quote stores the name c'd.png.
        ASSERT_TRUE(db.exec(QStringLiteral(
            "CREATE TABLE t_userfile (id INTEGER, FILENAME TEXT, FILEBIN BLOB);"
            "INSERT INTO t_userfile VALUES (41, 'a.jpg', x'00FF'), (7, 'B.JPG', NULL), (12, 'c''d.png', NULL);")));
        query.connection = &db;
    }
};

} // namespace

TEST_F(SqliteFixture, SelectsWithBoundClausesAndLimits)
{
    // The name reaches SQL only as a bound value, quotes and all.
    ASSERT_TRUE(SelectAllFD(query, QStringLiteral("t_userfile"),
                            {QStringLiteral("WHERE upper(FILENAME) = upper(?)"), {QStringLiteral("c'd.png")}}));
    EXPECT_EQ(query.recordCount(), 1);
    EXPECT_EQ(query.value(QStringLiteral("id")).toLongLong(), 12);

    // Of 41, 7 and 12 the bound 10 drops 7, and descending order gives 41, 12.
    ASSERT_TRUE(SelectAllFD(query, QStringLiteral("t_userfile"), {QStringLiteral("WHERE id > ?"), {10}},
                            {QStringLiteral("ORDER BY id DESC")}));
    QList<qlonglong> ids;
    for (query.first(); !query.eof(); query.next())
        ids << query.value(0).toLongLong();
    EXPECT_EQ(ids, QList<qlonglong>({41, 12}));
    EXPECT_FALSE(query.value(0).isValid());   // past the end

    ASSERT_TRUE(SelectLimitFD(query, QStringLiteral("t_userfile"), {}, {}, 10));
    // Empty WHERE and ORDER BY parts still leave their separating spaces, hence three before
    // LIMIT.
    EXPECT_EQ(query.sql(), QStringLiteral("SELECT * FROM \"t_userfile\"   LIMIT 10"));
    EXPECT_EQ(query.recordCount(), 3);
    // The bound 40 leaves 7 and 12; sorting comes before the limit, so the one row is id 7, B.JPG.
    ASSERT_TRUE(SelectLimitFD(query, QStringLiteral("t_userfile"), {QStringLiteral("WHERE id < ?"), {40}},
                              {QStringLiteral("ORDER BY id")}, 1));
    EXPECT_EQ(query.recordCount(), 1);
    EXPECT_EQ(query.value(QStringLiteral("FILENAME")).toString(), QStringLiteral("B.JPG"));
    // The column was created as FILEBIN: case is ignored.
    EXPECT_TRUE(FieldExistsFD(query, QStringLiteral("filebin")));
    EXPECT_FALSE(FieldExistsFD(query, QStringLiteral("memo")));

    // A table name from outside stays a name.
    EXPECT_FALSE(SelectAllFD(query, QStringLiteral("t_userfile; DROP TABLE t_userfile")));
    EXPECT_FALSE(query.lastError().isEmpty());
    EXPECT_FALSE(query.isOpen());
    // The table has survived the DROP text above. Its name matches without regard to case but only
    // as a whole, so the prefix t_user is not found.
    EXPECT_TRUE(SQLiteTableExists(db, QStringLiteral("T_USERFILE")));
    EXPECT_FALSE(SQLiteTableExists(db, QStringLiteral("t_user")));

    SqliteQuery unconnected;
    EXPECT_FALSE(SelectAllFD(unconnected, QStringLiteral("t_userfile")));
}

TEST_F(SqliteFixture, NextIdIsTheLargestPlusOne)
{
    EXPECT_EQ(GetNextIdFD(db, QStringLiteral("t_userfile"), QStringLiteral("id")), std::optional<qint64>(42));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE empty (id INTEGER); CREATE TABLE texts (id TEXT);"
                                       "INSERT INTO texts VALUES ('abc')")));
    // No rows means no largest id, and numbering starts at 1.
    EXPECT_EQ(GetNextIdFD(db, QStringLiteral("empty"), QStringLiteral("id")), std::optional<qint64>(1));
    // The text abc counts as 0, so the result is again 1.
    EXPECT_EQ(GetNextIdFD(db, QStringLiteral("texts"), QStringLiteral("id")), std::optional<qint64>(1));
    // A failing query is reported, not taken for an empty table.
    EXPECT_FALSE(GetNextIdFD(db, QStringLiteral("missing"), QStringLiteral("id")).has_value());
    // SQLite may read an unknown name in double quotes as a string, which would look like a text
    // id and give 1. The result must be empty instead.
    EXPECT_FALSE(GetNextIdFD(db, QStringLiteral("t_userfile"), QStringLiteral("nope")).has_value());
}

TEST(fdsqlite, ConnectionsAndStatements)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.sqlite"));
    SqliteDatabase db;
    // Opening, unlike connecting below, must not create the file.
    EXPECT_EQ(OpenSQLiteFD(db, missing), -1);
    EXPECT_FALSE(QFileInfo::exists(missing));

    platform::ScopedMessageFake fake;
    EXPECT_EQ(ConnectSQLiteFD(missing, db), 0);   // the driver creates a missing file
    EXPECT_TRUE(QFileInfo::exists(missing));
    EXPECT_TRUE(fake.messages().isEmpty());
    EXPECT_EQ(OpenSQLiteFD(db, missing), 0);

    EXPECT_EQ(ConnectSQLiteFD(dir.filePath(QStringLiteral("no/such/folder.sqlite")), db), -1);
    // The connect helper reports its failure in one message; the successful call before it added
    // none.
    EXPECT_EQ(fake.texts(), QStringList({QStringLiteral("SQLITE接続失敗")}));

    const QString garbage = dir.filePath(QStringLiteral("garbage.sqlite"));
    {
        // The inner scope closes the file, so its bytes are on disk before SQLite reads it.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // Opening succeeds lazily in SQLite; the first statement finds the damage.
    EXPECT_EQ(ExecSQLiteStatement(garbage, QStringLiteral("CREATE TABLE t (x)")), -1);

    const QString fresh = dir.filePath(QStringLiteral("store.sqlite"));
    QString error;
    EXPECT_EQ(ExecSQLiteStatement(fresh, QStringLiteral("CREATE TABLE t (x TEXT)"), {}, &error), 0) << error.toStdString();
    // The bound text would end the statement if pasted into the SQL; the last check reads it back
    // unchanged.
    EXPECT_EQ(ExecSQLiteStatement(fresh, QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("x'); --")}), 0);
    EXPECT_EQ(ExecSQLiteStatement(fresh, QStringLiteral("INSERT INTO nowhere VALUES (1)"), {}, &error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("nowhere")));
    // Two statements in one text would run only the first: refused.
    EXPECT_EQ(ExecSQLiteStatement(fresh, QStringLiteral("DELETE FROM t; DROP TABLE t")), -1);

    ASSERT_EQ(OpenSQLiteFD(db, fresh), 0);
    SqliteQuery q;
    q.connection = &db;
    ASSERT_TRUE(SelectAllFD(q, QStringLiteral("t")));
    // Finding the row also proves that the refused text did not run even its DELETE.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("x'); --"));
}
