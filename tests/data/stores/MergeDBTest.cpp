// Attribute databases merged into a new one: row counts, the condition, tables of
// their own columns, and runs that fail or are aborted half-way leaving no output.
#include "data/stores/MergeDB.h"
#include "data/stores/MergeDBFrm.h"

#include "data/DropFileList.h"
#include "platform/access/AccessDb.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using testsupport::readFile;

namespace {

// Builds small SQLite databases in a temporary folder, runs MergeSQLiteDatabases over them and
// reads the result back with plain SQL. The fixture's folder holds both the inputs and the output
// of a test, so each database made there needs a name of its own. The step callback of the merge
// serves to record progress, to stop a run by returning false, and to disturb the folder while the
// merge is running. The start checks are tried on names alone, and the window is driven from a
// drop of files through to its closing message.
class MergeDBFixture : public testing::Test {
protected:
    QTemporaryDir dir;

    // T_main(_ID, _CODE, NAME, ID) with `rows` rows named a0, b1, a2, ...; and
    // T_photo(_ID, FILE) with one row, of other columns.
    QString makeDb(const QString& name, int rows, bool withPhoto = true)
    {
        const QString path = dir.filePath(name);
        platform::SqliteDatabase db;
        EXPECT_TRUE(db.open(path, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        // Besides T_main there is an empty table that is not one of the T_ tables, which lets a
        // test see what becomes of it in the output.
        EXPECT_TRUE(db.exec(QStringLiteral("CREATE TABLE T_main (_ID INTEGER PRIMARY KEY, _CODE TEXT, NAME TEXT, ID INTEGER);"
                                           "CREATE TABLE other (x);")));
        if (withPhoto)
            EXPECT_TRUE(db.exec(QStringLiteral("CREATE TABLE T_photo (_ID INTEGER PRIMARY KEY, FILE TEXT, SIZE INTEGER);"
                                               "INSERT INTO T_photo (FILE, SIZE) VALUES ('p.jpg', 3);")));
        // One transaction around all inserts spares SQLite a commit for each row, which counts for
        // the 400-row database.
        platform::SqliteTransaction batch(db);
        for (int i = 0; i < rows; ++i) {
            auto st = db.prepare(QStringLiteral("INSERT INTO T_main (_CODE, NAME, ID) VALUES (?, ?, ?)"));
            // The first letter of the file name goes into _CODE, so a merged row shows its source:
            // for i = 3 in "d.sqlite" the row is d3, b3, 1003.
            st.bindText(1, QStringLiteral("%1%2").arg(name.left(1)).arg(i));
            st.bindText(2, QStringLiteral("%1%2").arg(i % 2 ? 'b' : 'a').arg(i));
            // ID is filled in every source row, so nulls in the output's ID can come only from the
            // merge.
            st.bindInt64(3, 1000 + i);
            EXPECT_TRUE(st.exec());
        }
        EXPECT_TRUE(batch.commit());
        return path;
    }
    static QStringList column(const QString& file, const QString& sql)
    {
        // Opened read-only so that looking at a database cannot change it. Only the first column
        // of each row is kept, as text, which is why counts are compared with strings such as
        // "15".
        platform::SqliteDatabase db;
        EXPECT_TRUE(db.open(file, platform::SqliteDatabase::OpenMode::ReadOnly));
        auto st = db.prepare(sql);
        QStringList out;
        while (st.next())
            out << st.text(0);
        return out;
    }
    QStringList leftovers() const
    {
        // Hidden entries are listed too, because a name that begins with a dot would otherwise be
        // missed on Unix.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".~"));
    }
};

TEST_F(MergeDBFixture, RowsOfEveryDatabaseAndTableWithTheCondition)
{
    // The middle source has no T_main rows but still one T_photo row, so an empty table must
    // neither stop the merge nor hide the rest of its database.
    const QStringList sources{makeDb(QStringLiteral("a.sqlite"), 10), makeDb(QStringLiteral("b.sqlite"), 0),
                              makeDb(QStringLiteral("c.sqlite"), 5)};
    const QString out = dir.filePath(QStringLiteral("out.sqlite"));
    QList<int> steps;
    // The callback gets a zero-based index and the number of sources; returning true lets the
    // merge go on.
    TMergeDBResult r = MergeSQLiteDatabases(sources, out, QString(), [&](int i, int n) { steps << i; EXPECT_EQ(n, 3); return true; });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(steps, QList<int>({0, 1, 2}));
    EXPECT_EQ(column(out, QStringLiteral("SELECT count(*) FROM T_main")), QStringList{"15"});
    // Row numbers are the output's own; "ID" (the last column) is one too.
    EXPECT_EQ(column(out, QStringLiteral("SELECT min(_ID) || '-' || max(_ID) FROM T_main")), QStringList{"1-15"});
    // count(ID) skips nulls, so 0 over 15 rows means that none of the values 1000 and up was
    // carried over.
    EXPECT_EQ(column(out, QStringLiteral("SELECT count(ID) FROM T_main")), QStringList{"0"});
    // One photograph row from each of the three sources, the one with an empty T_main included.
    EXPECT_EQ(column(out, QStringLiteral("SELECT FILE FROM T_photo")), QStringList({"p.jpg", "p.jpg", "p.jpg"}));
    EXPECT_TRUE(HasSQLiteTable(out, QStringLiteral("T_main")));
    // The lookup goes by exact case, although SQLite itself treats table names that differ only in
    // case as the same.
    EXPECT_FALSE(HasSQLiteTable(out, QStringLiteral("t_main")));

    // The condition applies to every database, the first included; a database
    // given twice is merged twice.
    const QString out2 = dir.filePath(QStringLiteral("out2.sqlite"));
    // Made without T_photo, since the condition below uses NAME, a column that table does not
    // have.
    const QString d = makeDb(QStringLiteral("d.sqlite"), 10, false), e = makeDb(QStringLiteral("e.sqlite"), 5, false);
    r = MergeSQLiteDatabases({d, e, e}, out2, QStringLiteral("NAME LIKE 'a%'"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Even rows have names starting with "a": 0, 2, 4, 6, 8 of ten in d and 0, 2, 4 of five in e.
    // The order by _ID also shows that sources are appended in the order given.
    EXPECT_EQ(column(out2, QStringLiteral("SELECT _CODE FROM T_main ORDER BY _ID")),
              QStringList({"d0", "d2", "d4", "d6", "d8", "e0", "e2", "e4", "e0", "e2", "e4"}));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(MergeDBFixture, FailuresAndAbortsLeaveNoOutputAndSourcesUntouched)
{
    const QString a = makeDb(QStringLiteral("a.sqlite"), 10);
    const QString c = makeDb(QStringLiteral("c.sqlite"), 5);
    const QString noPhoto = makeDb(QStringLiteral("n.sqlite"), 3, false);
    const QString truncated = dir.filePath(QStringLiteral("t.sqlite"));
    {
        // The first half of the file keeps the SQLite header, so it still looks like a database
        // while the content past the cut is gone.
        const QByteArray whole = readFile(makeDb(QStringLiteral("full.sqlite"), 400));
        testsupport::writeFile(truncated, whole.left(whole.size() / 2));
    }
    const QString out = dir.filePath(QStringLiteral("out.sqlite"));
    // Taken before any run, so the comparison at the end covers all cases together.
    const QByteArray aBefore = readFile(a), cBefore = readFile(c), tBefore = readFile(truncated);

    struct Case {
        const char* name;
        QStringList sources;
        QString condition;
        // Index of the step at which the callback returns false. Steps count from 0, so -1 matches
        // none and the run must fail for its own reason.
        int abortAt;
    };
    // The output name is the same in every case, so each run has to leave it free for the next
    // one.
    const Case cases[] = {
        {"abort half-way", {a, c, c}, QString(), 1},
        {"a second statement", {a, c}, QStringLiteral("1=1; DELETE FROM T_main"), -1},
        {"a bad condition", {a, c}, QStringLiteral("NOSUCH = 1"), -1},
        {"a source without a table", {a, noPhoto}, QString(), -1},
        {"a truncated source", {a, truncated}, QString(), -1},
    };
    for (const Case& k : cases) {
        const TMergeDBResult r =
            MergeSQLiteDatabases(k.sources, out, k.condition, [&](int i, int) { return i != k.abortAt; });
        EXPECT_FALSE(r.ok) << k.name;
        EXPECT_FALSE(r.error.isEmpty()) << k.name;
        EXPECT_FALSE(QFileInfo::exists(out)) << k.name;
        EXPECT_TRUE(leftovers().isEmpty()) << k.name;
    }
    // Byte equality, not row counts: the DELETE in the second case must not have reached a source,
    // and opening the files must not have altered them either.
    EXPECT_EQ(readFile(a), aBefore);
    EXPECT_EQ(readFile(c), cBefore);
    EXPECT_EQ(readFile(truncated), tBefore);
}

// The first database, whose tables the output takes, in WAL mode and held
// open by another program: what that program committed and only the "-wal"
// holds yet (a row of a table the merge does not fill) is in the output too.
TEST_F(MergeDBFixture, WhatAnotherProgramCommittedIntoTheFirstDatabasesWalIsKept)
{
    const QString a = makeDb(QStringLiteral("a.sqlite"), 4);
    const QString b = makeDb(QStringLiteral("b.sqlite"), 3);
    platform::SqliteDatabase other;
    ASSERT_TRUE(other.open(a, platform::SqliteDatabase::OpenMode::ReadWrite));
    // With automatic checkpoints off, the two inserted rows stay in the "-wal" and are not moved
    // into the main file.
    ASSERT_TRUE(other.exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                          "INSERT INTO other (x) VALUES ('in the wal');"
                                          "INSERT INTO T_main (_CODE, NAME, ID) VALUES ('w', 'a-wal', 1)")));
    // Guards the premise: with an empty "-wal" the test would pass without proving anything.
    ASSERT_GT(QFileInfo(a + QStringLiteral("-wal")).size(), 0);
    const QString out = dir.filePath(QStringLiteral("out.sqlite"));
    const TMergeDBResult r = MergeSQLiteDatabases({a, b}, out, QString());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The connection stays open until the merge is over, because SQLite checkpoints and removes
    // the "-wal" when the last connection closes.
    other.close();
    EXPECT_EQ(column(out, QStringLiteral("SELECT x FROM other")), QStringList{"in the wal"});
    // 4 rows of a, the one row from its "-wal" and 3 rows of b make 8.
    EXPECT_EQ(column(out, QStringLiteral("SELECT count(*) FROM T_main")), QStringList{"8"});
    EXPECT_EQ(column(out, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    EXPECT_TRUE(leftovers().isEmpty());
}

// A file another program put at the output's name while the merge ran is
// kept as it is, and the merge says the name is taken.
TEST_F(MergeDBFixture, AnOutputMadeMeanwhileIsKept)
{
    const QString a = makeDb(QStringLiteral("a.sqlite"), 4);
    const QString c = makeDb(QStringLiteral("c.sqlite"), 2);
    const QString out = dir.filePath(QStringLiteral("out.sqlite"));
    // An empty answer means the start check passes, so the name is free at this point and the
    // refusal below must come from the merge itself.
    ASSERT_TRUE(CheckMergeDBStart(out, {a, c}).isEmpty());
    // The file appears at the second step, when the start check is long past. The merge therefore
    // has to notice the taken name when it puts its result in place.
    const TMergeDBResult r = MergeSQLiteDatabases({a, c}, out, QString(), [&](int i, int) {
        if (i == 1)
            testsupport::writeFile(out, "theirs");
        return true;
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("既に存在しているようです。削除または別の場所に移動してから実行してください"));
    EXPECT_EQ(readFile(out), "theirs");
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST(MergeDBStart, ChecksInTheirOrder)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("there.sqlite"));
    testsupport::writeFile(existing, "x");
    // None of these sources exists on disk, so the checks look only at their names. The mixed case
    // of ".SQLite" must be accepted.
    const QString s1 = QStringLiteral("/d/a.sqlite"), s2 = QStringLiteral("/d/b.SQLite"), m = QStringLiteral("/d/c.mdb");
    const QString out = dir.filePath(QStringLiteral("new.sqlite"));
    const QString ext = QStringLiteral("拡張子(.sqlite)または(.mdb)を正しく指定してください");
    // An empty output name has no valid extension either, so the first case also fixes that the
    // missing name is reported before the extension. The last case expects an empty string, which
    // means the merge may start.
    const std::pair<std::pair<QString, QStringList>, QString> cases[] = {
        {{QString(), {s1, s2}}, QStringLiteral("保存名を指定してください")},
        {{existing, {s1, s2}}, QStringLiteral("既に存在しているようです。削除または別の場所に移動してから実行してください")},
        {{dir.filePath("x.db"), {s1, s2}}, ext},
        {{out, {s1}}, QStringLiteral("統合機能を利用する場合は２つ以上のデータベースを指定してください")},
        {{dir.filePath("x.mdb"), {m, m}}, platform::accessWriteRefusal()},
        {{out, {s1, m}}, ext},
        {{out, {s1, s2}}, QString()},
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(CheckMergeDBStart(in.first, in.second), expected) << in.first.toStdString();
}

TEST_F(MergeDBFixture, WindowTakesDroppedDatabasesAndMerges)
{
    // Collects the messages the window would show, so that run() does not wait for a user.
    platform::ScopedMessageFake messages;
    const QString a = makeDb(QStringLiteral("a.sqlite"), 2), b = makeDb(QStringLiteral("b.sqlite"), 3);
    TfrmMergeDB w;
    EXPECT_EQ(w.minimumSize(), w.maximumSize()); // a fixed border
    w.show();
    QMimeData mime;
    // "x.shp" must be left out of the list, while the second b is kept, since a database may be
    // merged twice.
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.filePath("x.shp")), QUrl::fromLocalFile(b),
                  QUrl::fromLocalFile(b)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.listFiles->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.listFiles->viewport(), &drop);
    EXPECT_EQ(w.listFiles->files(), QStringList({a, b, b}));

    w.chooseOutputByDialog(); // cancelled
    EXPECT_EQ(messages.texts().value(0), QStringLiteral("指定されませんでした"));
    const QString out = dir.filePath(QStringLiteral("merged.sqlite"));
    // Replaces the file dialog, so the next choice returns this path.
    w.chooseOutput = [&](const QString&) { return out; };
    w.chooseOutputByDialog();
    messages.clear();
    ASSERT_TRUE(w.run());
    EXPECT_EQ(messages.texts(), QStringList{MergeDBCompletionMessage()});
    // The list holds a, b, b: 2 + 3 + 3 rows.
    EXPECT_EQ(column(out, QStringLiteral("SELECT count(*) FROM T_main")), QStringList{"8"});
    messages.clear();
    EXPECT_FALSE(w.run()); // the output exists now
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("既に存在しているようです。削除または別の場所に移動してから実行してください")});
}

} // namespace
