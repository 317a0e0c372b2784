/*
 * Checks the SQLite wrapper against real database files in temporary folders. Most of the cases
 * start from a TempDb, prepare statements on its connection, bind and step them, and read the rows
 * back. Failures are expected as false, an invalid object or an Error step, with the reason in
 * lastError. The later cases cover quoted names, transactions and a statement that outlives its
 * connection.
 */
#include "platform/sqlite/Sqlite.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;
using Mode = SqliteDatabase::OpenMode;
using Type = SqliteStatement::ColumnType;

namespace {

// The member order matters: path is built from dir, and destruction runs backwards, so the
// connection goes before its folder is removed. The constructor uses EXPECT because ASSERT
// contains a return statement, which a constructor does not allow.
struct TempDb {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("test.sqlite"));
    SqliteDatabase db;
    TempDb()
    {
        EXPECT_TRUE(db.open(path, Mode::ReadWriteCreate)) << db.lastError().toStdString();
        EXPECT_TRUE(db.exec(QStringLiteral("CREATE TABLE T_main (id INTEGER PRIMARY KEY, \"Name\" VARCHAR(20), "
                                           "v REAL, b BLOB)")));
    }
};

} // namespace

TEST(Sqlite, OpenModes)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.sqlite"));
    SqliteDatabase db;
    // Neither ReadOnly nor ReadWrite may create a missing file. The same object is then opened
    // successfully, so a failed open must leave it usable.
    EXPECT_FALSE(db.open(missing, Mode::ReadOnly));
    EXPECT_FALSE(db.lastError().isEmpty());
    EXPECT_FALSE(db.open(missing, Mode::ReadWrite));
    EXPECT_FALSE(QFileInfo::exists(missing));

    ASSERT_TRUE(db.open(missing, Mode::ReadWriteCreate));
    EXPECT_TRUE(QFileInfo::exists(missing));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t (x)")));
    db.close();
    EXPECT_FALSE(db.isOpen());

    ASSERT_TRUE(db.open(missing, Mode::ReadOnly));
    EXPECT_TRUE(db.tableExists(QStringLiteral("t")));
    EXPECT_FALSE(db.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    EXPECT_TRUE(db.lastError().contains(QStringLiteral("readonly")));

    // A connection that was never opened must answer with failures and an error text, without
    // needing a database handle.
    SqliteDatabase closed;
    EXPECT_FALSE(closed.exec(QStringLiteral("SELECT 1")));
    EXPECT_FALSE(closed.prepare(QStringLiteral("SELECT 1")).isValid());
    EXPECT_FALSE(closed.lastError().isEmpty());
}

TEST(Sqlite, BindsAndReadsEveryKindOfValue)
{
    TempDb t;
    // Outside text with quotes and SQL in it stays a value.
    const QString hostile = QStringLiteral("道路'); DROP TABLE T_main; --\"");
    // The length is given because the first byte is zero; without it the literal would be taken as
    // empty.
    const QByteArray bytes("\x00\x01\xFF", 3);

    // Uses SQLite's four parameter styles in one statement. ?1 takes index 1 and the named ones
    // follow as 2, 3 and 4, hence the count of 4.
    SqliteStatement ins = t.db.prepare(QStringLiteral("INSERT INTO T_main (id, Name, v, b) VALUES (?1, :name, @v, $b)"));
    ASSERT_TRUE(ins.isValid()) << t.db.lastError().toStdString();
    EXPECT_EQ(ins.parameterCount(), 4);
    EXPECT_TRUE(ins.bindInt64(1, 41));
    EXPECT_TRUE(ins.bindText(QStringLiteral("name"), hostile));   // bare name looked up as ":name"
    EXPECT_TRUE(ins.bindDouble(QStringLiteral("@v"), 2.5));
    EXPECT_TRUE(ins.bindBlob(QStringLiteral("$b"), bytes));
    ASSERT_TRUE(ins.exec()) << ins.lastError().toStdString();
    EXPECT_EQ(t.db.lastInsertRowId(), 41);

    // SQLite rejects new bindings while a statement is in the middle of a run, so reset comes
    // first. Reset keeps the old values, so they are cleared separately.
    ASSERT_TRUE(ins.reset());
    ins.clearBindings();
    // 1 << 40 is 1099511627776, which does not fit in 32 bits, so a narrowed integer would show
    // when it is read back.
    EXPECT_TRUE(ins.bind(1, QVariant(qlonglong(1) << 40)));
    EXPECT_TRUE(ins.bind(QStringLiteral(":name"), QVariant()));
    EXPECT_TRUE(ins.bind(QStringLiteral("@v"), QVariant(true)));
    EXPECT_TRUE(ins.bind(QStringLiteral("$b"), QVariant(QByteArray(""))));  // empty, not NULL
    ASSERT_TRUE(ins.exec());
    EXPECT_EQ(t.db.changes(), 1);

    EXPECT_FALSE(ins.bindInt64(9, 1));
    EXPECT_FALSE(ins.lastError().isEmpty());
    EXPECT_FALSE(ins.bindNull(QStringLiteral(":nothing")));
    EXPECT_TRUE(ins.lastError().contains(QStringLiteral(":nothing")));

    SqliteStatement sel = t.db.prepare(QStringLiteral("SELECT id, Name, v, b FROM T_main ORDER BY id"));
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.columnCount(), 4);
    // The column was selected as Name, so finding it as NAME shows that the lookup ignores case.
    // An unknown name gives -1.
    EXPECT_EQ(sel.columnIndex(QStringLiteral("NAME")), 1);
    EXPECT_EQ(sel.columnIndex(QStringLiteral("nope")), -1);
    EXPECT_EQ(sel.declaredType(1), QStringLiteral("VARCHAR(20)"));
    EXPECT_EQ(sel.int64(0), 41);
    EXPECT_EQ(sel.text(1), hostile);
    EXPECT_EQ(sel.value(QStringLiteral("name")), QVariant(hostile));
    EXPECT_EQ(sel.real(2), 2.5);
    EXPECT_EQ(sel.blob(3), bytes);
    EXPECT_EQ(sel.columnType(3), Type::Blob);
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.value(0), QVariant(qlonglong(1) << 40));
    EXPECT_TRUE(sel.isNull(1));
    EXPECT_TRUE(sel.value(1).isNull());
    EXPECT_EQ(sel.columnType(2), Type::Float);   // the REAL column makes the bound bool 1.0
    EXPECT_EQ(sel.real(2), 1.0);
    // The empty byte array has to come back as a zero-length blob. Had it been stored as NULL, the
    // column type would differ although blob() would look just as empty.
    EXPECT_EQ(sel.columnType(3), Type::Blob);
    EXPECT_TRUE(sel.blob(3).isEmpty());
    // A column that does not exist gives an invalid QVariant.
    EXPECT_FALSE(sel.value(QStringLiteral("missing")).isValid());
    EXPECT_FALSE(sel.next());
    EXPECT_TRUE(t.db.tableExists(QStringLiteral("T_main")));
}

TEST(Sqlite, PrepareAndStepReportErrors)
{
    TempDb t;
    SqliteStatement bad = t.db.prepare(QStringLiteral("SELEC nothing"));
    EXPECT_FALSE(bad.isValid());
    EXPECT_TRUE(bad.lastError().contains(QStringLiteral("syntax")));
    // Stepping a statement that failed to prepare reports Error, so a caller who missed the
    // isValid check still learns of the failure.
    EXPECT_EQ(bad.step(), SqliteStatement::StepResult::Error);

    // A second statement would run unnoticed by exec-style callers: refused.
    EXPECT_FALSE(t.db.prepare(QStringLiteral("SELECT 1; DROP TABLE T_main")).isValid());
    // Only blank space follows the semicolon, so this counts as a single statement and is
    // accepted.
    EXPECT_TRUE(t.db.prepare(QStringLiteral("SELECT 1;  ")).isValid());

    // A quoted name that is no column is an error, not the string "nope".
    SqliteStatement typo = t.db.prepare(QStringLiteral("SELECT max(%1) FROM T_main").arg(quoteIdentifier("nope")));
    EXPECT_FALSE(typo.isValid());
    EXPECT_TRUE(t.db.lastError().contains(QStringLiteral("nope")));

    ASSERT_TRUE(t.db.exec(QStringLiteral("INSERT INTO T_main (id) VALUES (1)")));
    // The duplicate key is no syntax error: the statement prepares, and the constraint fails only
    // when it is stepped.
    SqliteStatement dup = t.db.prepare(QStringLiteral("INSERT INTO T_main (id) VALUES (1)"));
    EXPECT_EQ(dup.step(), SqliteStatement::StepResult::Error);
    EXPECT_TRUE(dup.lastError().contains(QStringLiteral("UNIQUE")));
}

TEST(Sqlite, QuotedIdentifiersCarryAnyName)
{
    // A quote inside a name is doubled and the whole name is wrapped in quotes, so a"b becomes
    // "a""b". The empty name still gets its pair of quotes.
    const struct {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"T_main", "\"T_main\""},
        {"a\"b", "\"a\"\"b\""},
        {"", "\"\""},
        {"x\"; DROP TABLE T_main; --", "\"x\"\"; DROP TABLE T_main; --\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoteIdentifier(QString::fromUtf8(c.name)), QString::fromUtf8(c.quoted)) << c.name;

    TempDb t;
    const QString table = QStringLiteral("x\"; DROP TABLE T_main; --");
    const QString column = QStringLiteral("列 [1]");
    // Both names go into one arg call, which fills the places in a single pass, so a % sequence
    // inside the first name could not be taken for a place.
    ASSERT_TRUE(t.db.exec(QStringLiteral("CREATE TABLE %1 (%2 TEXT, id INTEGER)")
                              .arg(quoteIdentifier(table), quoteIdentifier(column))));
    EXPECT_TRUE(t.db.tableExists(QStringLiteral("T_main")));
    EXPECT_TRUE(t.db.tableExists(table));
    EXPECT_TRUE(t.db.tableExists(QStringLiteral("t_MAIN")));   // as SQLite compares names
    EXPECT_FALSE(t.db.tableExists(QStringLiteral("T_mai")));
    EXPECT_EQ(t.db.tableNames(), QStringList({QStringLiteral("T_main"), table}));
    EXPECT_EQ(t.db.columnNames(table), QStringList({column, QStringLiteral("id")}));
    EXPECT_TRUE(t.db.columnExists(table, QStringLiteral("ID")));
    EXPECT_TRUE(t.db.columnExists(table, column));
    EXPECT_FALSE(t.db.columnExists(table, QStringLiteral("name")));
    // A missing table counts as having no columns: the answers are false and an empty list.
    EXPECT_FALSE(t.db.columnExists(QStringLiteral("missing"), QStringLiteral("id")));
    EXPECT_TRUE(t.db.columnNames(QStringLiteral("missing")).isEmpty());
}

TEST(Sqlite, TransactionsCommitOrRollBack)
{
    TempDb t;
    {
        // Leaves the scope without a commit, so the destructor has to undo the insert of id 1.
        SqliteTransaction tx(t.db);
        ASSERT_TRUE(tx.isActive());
        ASSERT_TRUE(t.db.exec(QStringLiteral("INSERT INTO T_main (id) VALUES (1)")));
    }   // rolled back
    {
        SqliteTransaction tx(t.db);
        ASSERT_TRUE(t.db.exec(QStringLiteral("INSERT INTO T_main (id) VALUES (2)")));
        EXPECT_TRUE(tx.commit());
        // Once committed, the object is inactive, and its destructor must not undo the insert.
        EXPECT_FALSE(tx.isActive());
    }
    ASSERT_TRUE(t.db.beginTransaction());
    ASSERT_TRUE(t.db.exec(QStringLiteral("INSERT INTO T_main (id) VALUES (3)")));
    ASSERT_TRUE(t.db.rollback());
    EXPECT_FALSE(t.db.commit());   // nothing to commit

    SqliteStatement ids = t.db.prepare(QStringLiteral("SELECT group_concat(id) FROM T_main"));
    ASSERT_TRUE(ids.next());
    // One string checks all three transactions: 1 was undone by the destructor, 3 by the explicit
    // rollback, and only 2 was committed.
    EXPECT_EQ(ids.text(0), QStringLiteral("2"));
}

TEST(Sqlite, AStatementMayOutliveItsConnection)
{
    SqliteStatement st;
    {
        TempDb t;
        ASSERT_TRUE(t.db.exec(QStringLiteral("INSERT INTO T_main (id, Name) VALUES (7, 'seven')")));
        st = t.db.prepare(QStringLiteral("SELECT Name FROM T_main"));
    }
    // The first step happens after the connection object and its temporary folder are gone, so the
    // row cannot have been read in advance. The statement itself must keep alive what it needs.
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), QStringLiteral("seven"));
}
