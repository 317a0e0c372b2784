// Sewer basic databases: CSV headers become the columns of empty SQLite tables.

#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "support/TestSupport.h"
#include "tools/createGesuiDXFrm.h"
#include "shared/FormRegistry.h"
#include "tools/ToolForms.h"
#include "platform/dialogs/FileDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::writeFile;

namespace {

// One entry per column in each list, in table order, so an index means the same column in all
// three. pk is 0 for a column outside the primary key.
struct TableInfo {
    QStringList names;
    QStringList types;
    QList<int> pk;
};

TableInfo tableInfo(const QString& dbPath, const QString& table)
{
    // Stays empty when the database does not open, so the caller's comparison of names fails
    // instead.
    TableInfo info;
    platform::SqliteDatabase db;
    if (!db.open(dbPath, platform::SqliteDatabase::OpenMode::ReadOnly))
        return info;
    // The table name is part of the SQL text, so it is quoted to stay one identifier. A row of
    // table_info holds cid, name, type, notnull, default and pk, which makes 1, 2 and 5 the places
    // read below.
    platform::SqliteStatement st = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(platform::quoteIdentifier(table)));
    while (st.next()) {
        info.names << st.text(1);
        info.types << st.text(2);
        info.pk << int(st.int64(5));
    }
    return info;
}

// Gives every table rather than looking for one, so a comparison also finds a table too many.
QStringList allTables(const QString& dbPath)
{
    platform::SqliteDatabase db;
    if (!db.open(dbPath, platform::SqliteDatabase::OpenMode::ReadOnly))
        return {};
    return db.tableNames();
}

} // namespace

TEST(CreateGesuiDX, HeaderFieldsBecomeTextColumnsAfterUidAndLayerName)
{
    // The name serves as CSV file, database, table and trace text. It must differ between cases,
    // because all go into one folder in one run and a second file of the same name would fail.
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList columns;  // after _UID and _LAYERNAME
    };
    const QString kanji = QStringLiteral("管渠番号");
    // Only the first line counts, and its fields are kept as they are: blanks stay, and an empty
    // field becomes a column with an empty name. The two kanji cases hold the same text in
    // different encodings and must give the same columns. The UTF-16 text is 5 units taken as 10
    // bytes of memory, which fits its FF FE mark on a little-endian machine. The injection case
    // drops a table of its own name, so a statement that got through would show up as a missing
    // table.
    const Case cases[] = {
        {"abc", "A,B,C\r\n1,2,3\r\n", {"A", "B", "C"}},
        {"empty_field", "A,,C\n", {"A", "", "C"}},
        {"blanks", " x y ,z\n", {" x y ", "z"}},
        {"utf8_bom", "\xEF\xBB\xBF" + (kanji + QStringLiteral(",延長\r\n")).toUtf8(), {kanji, QStringLiteral("延長")}},
        {"cp932", platform::encodeCp932(kanji + QStringLiteral(",延長\r\n")), {kanji, QStringLiteral("延長")}},
        {"one_line_no_end", "only", {"only"}},
        // Lines that end in a carriage return alone, as older Mac spreadsheets save them.
        {"cr_lines", "A,B\r1,2\r", {"A", "B"}},
        {"utf16_cr", QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"P,Q\rR"), 10), {"P", "Q"}},
        {"blank_first_line", "\r\nA\r\n", {""}},
        // A header that tries to end the column list and add a statement stays one column name.
        {"injection", "x\" TEXT); DROP TABLE \"injection\"; --,y\n", {"x\" TEXT); DROP TABLE \"injection\"; --", "y"}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (const Case& c : cases) {
        const QString p = dir.filePath(QStringLiteral("in/%1.csv").arg(QLatin1String(c.name)));
        // The inputs lie in a folder of their own, apart from the databases written to the folder
        // above.
        QDir().mkpath(QFileInfo(p).path());
        ASSERT_TRUE(writeFile(p, c.bytes));
        paths << p;
    }
    const TSewerDatabaseResult r = CreateSewerBasicDatabase(paths, dir.path());
    ASSERT_TRUE(r.ok()) << r.FailedFile.toStdString() << ": " << r.Error.toStdString();
    EXPECT_EQ(r.Done, int(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString db = dir.filePath(QStringLiteral("%1.sqlite").arg(QLatin1String(c.name)));
        // Exactly one table, named after the file.
        EXPECT_EQ(allTables(db), QStringList{QLatin1String(c.name)});
        const TableInfo info = tableInfo(db, QLatin1String(c.name));
        EXPECT_EQ(info.names, QStringList({QStringLiteral("_UID"), QStringLiteral("_LAYERNAME")}) + c.columns);
        // Guards the fixed indexes below; types and pk grow together, so one check covers both.
        ASSERT_GE(info.types.size(), 2);
        EXPECT_EQ(info.types[0], QStringLiteral("INTEGER"));
        EXPECT_EQ(info.pk[0], 1);
        // Starts at 1 to take in _LAYERNAME as well as the columns from the header.
        for (int i = 1; i < info.types.size(); ++i)
            EXPECT_EQ(info.types[i], QStringLiteral("TEXT"));
    }
}

// The two files lie in different folders but lead to the same マンホール.sqlite in `out`, so the second
// meets the database made by the first.
TEST(CreateGesuiDX, SecondFileOfTheSameNameFailsAndEndsTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("a")));
    QDir().mkpath(dir.filePath(QStringLiteral("b")));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("a/マンホール.csv")), "A,B\n"));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("b/マンホール.csv")), "C\n"));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("b/later.csv")), "D\n"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QStringList status;
    const TSewerDatabaseResult r = CreateSewerBasicDatabase(
        {dir.filePath(QStringLiteral("a/マンホール.csv")), dir.filePath(QStringLiteral("b/マンホール.csv")),
         dir.filePath(QStringLiteral("b/later.csv"))},
        out, [&](const QString& s) { status << s; });
    // The status text comes before the work on a file, so the file that fails has its line too:
    // two lines, but only one file done. The third file gets no line, as the run ended before it.
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.Done, 1);
    EXPECT_EQ(r.FailedFile, dir.filePath(QStringLiteral("b/マンホール.csv")));
    EXPECT_TRUE(r.Error.contains(QStringLiteral("already exists"))) << r.Error.toStdString();
    EXPECT_EQ(status, QStringList({QStringLiteral("マンホール.csv ... "), QStringLiteral("マンホール.csv ... ")}));
    // The first database stays as made; the run stopped before the third file.
    EXPECT_EQ(tableInfo(QDir(out).filePath(QStringLiteral("マンホール.sqlite")), QStringLiteral("マンホール")).names,
              QStringList({QStringLiteral("_UID"), QStringLiteral("_LAYERNAME"), QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("later.sqlite"))));
}

TEST(CreateGesuiDX, DialogChecksTheFolderAndReportsFailuresWithTheFileName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("pipe.csv")), "A,A\n"));  // duplicate column
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("ok.csv")), "A\n"));
    // Must stand before the first click, so that the messages are recorded rather than shown.
    platform::ScopedMessageFake fake;
    TfrmCreateGesuiDX form;
    form.listFname->addItem(dir.filePath(QStringLiteral("ok.csv")));
    // The first run stops at the folder check: one message, and no database made.
    form.editOutDir->setText(dir.filePath(QStringLiteral("missing")));
    form.bbtnStart->click();
    EXPECT_EQ(fake.texts(), QStringList{QStringLiteral("出力フォルダ指定してください")});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("ok.sqlite"))));

    // The list still holds ok.csv, so changing the folder alone is enough for this run to succeed.
    fake.clear();
    form.editOutDir->setText(dir.path());
    form.bbtnStart->click();
    EXPECT_EQ(fake.texts(), QStringList{QStringLiteral("処理完了.")});
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("ok.sqlite"))));

    // The list is emptied because ok.csv would now fail on the ok.sqlite just made. Of the two
    // files that cannot succeed, only the first is reported, since the run ends there.
    fake.clear();
    form.bbtnClearFileList->click();
    EXPECT_EQ(form.listFname->count(), 0);
    form.listFname->addItem(dir.filePath(QStringLiteral("pipe.csv")));
    form.listFname->addItem(dir.filePath(QStringLiteral("nothere.csv")));
    form.bbtnStart->click();
    ASSERT_EQ(fake.texts().size(), 1);
    EXPECT_TRUE(fake.texts()[0].startsWith(dir.filePath(QStringLiteral("pipe.csv")) + QLatin1Char('\n')));
    EXPECT_TRUE(fake.texts()[0].contains(QStringLiteral("duplicate column"))) << fake.texts()[0].toStdString();
}

TEST(CreateGesuiDX, UnreadableCsvIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TSewerDatabaseResult r = CreateSewerBasicDatabase({dir.filePath(QStringLiteral("none.csv"))}, dir.path());
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("none.sqlite"))));

    // A file without any line has no header: no table with a nameless column.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE", 2)}) {
        // An empty file and a byte order mark alone both count as having no line, unlike the
        // blank_first_line case above, where the line exists and is empty. The same name is used
        // each round, so a database left behind would change the error of the next round to the
        // one for an existing file.
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("empty.csv")), bytes));
        const TSewerDatabaseResult e = CreateSewerBasicDatabase({dir.filePath(QStringLiteral("empty.csv"))}, dir.path());
        // The bytes are shown in hex, as a bare mark would print as nothing readable.
        EXPECT_FALSE(e.ok()) << bytes.toHex().toStdString();
        EXPECT_EQ(e.Error, QStringLiteral("CSVファイルに見出し行がありません"));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("empty.sqlite"))));
    }
}

TEST(CreateGesuiDX, MenuBuildsTheDialogByFormName)
{
    // Registration comes first, as the form is then looked up by its name.
    RegisterToolForms();
    QWidget owner;
    // Declared after the owner and so destroyed before it; a Qt child deleted first leaves its
    // parent's list and is not deleted twice.
    std::unique_ptr<QWidget> w(CreateRegisteredForm("frmCreateGesuiDX", &owner));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("日本下水道協会用　基本データベース作成"));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w->isVisible());
}

TEST(CreateGesuiDX, ChosenFilesAreAppendedAndTheFolderFilled)
{
    QList<TFileDialogRequest> asked;
    QStringList answer{QStringLiteral("/data/a.csv"), QStringLiteral("/data/b.csv")};
    // The chooser stands in for the file dialogs and reads `answer` at each call, so the test sets
    // the next reply by changing that variable. It refers to locals of this test, which is why the
    // previous chooser is put back at the end.
    const TFileDialogChooser previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        asked << r;
        return answer;
    });
    TfrmCreateGesuiDX form;
    // Both clicks get the same two files, so a count of 4 shows that files are appended and
    // repeats are kept.
    form.BitBtn2->click();
    form.BitBtn2->click();
    EXPECT_EQ(form.FileNames().size(), 4);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].kind, TFileDialogRequest::Kind::OpenMany);
    EXPECT_EQ(asked[0].filter, QStringLiteral("CSVファイル(*.csv)|*.csv|全てのファイル(*.*)|*.*"));
    answer = {QStringLiteral("/out")};
    form.bbtnOutDir->click();
    EXPECT_EQ(asked.last().kind, TFileDialogRequest::Kind::Folder);
    EXPECT_EQ(asked.last().title, QStringLiteral("フォルダを指定してください"));
    EXPECT_EQ(form.editOutDir->text(), QStringLiteral("/out"));
    answer.clear();  // cancelled: the box keeps its folder
    form.bbtnOutDir->click();
    EXPECT_EQ(form.editOutDir->text(), QStringLiteral("/out"));
    // The dialog was asked to start in the folder already in the box.
    EXPECT_EQ(asked.last().startFolder, QStringLiteral("/out"));
    SetFileDialogChooser(previous);
}
