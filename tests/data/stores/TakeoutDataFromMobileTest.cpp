// Files written out of a mobile-edition database: pages, the condition, reruns,
// names with a folder part, and conditions that try to change the database.
#include "data/stores/TakeoutDataFromMobile.h"
#include "data/stores/TakeoutDataFromMobileFrm.h"

#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/sqlite/Sqlite.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::readFile;

namespace {

// A JPEG-shaped byte run with an Exif APP1 segment holding GPS tags: the files
// are copied byte for byte, so the tags come out as they went in.
QByteArray jpegWithGps(int n)
{
    // The length is passed because the literal contains zero bytes; without it QByteArray would
    // stop at the first one.
    QByteArray exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x88\x25\0\x04\0\0\0\x01\0\0\0\x1a\0\0\0\0", 32);
    exif += QByteArray("\0\x02\0\x01\0\x02\0\0\0\x02N\0\0\0\0\x02\0\x05\0\0\0\x03\0\0\0\x38\0\0\0\0", 30);
    // The padded number makes the content differ per n, so a file written under the wrong name
    // would be noticed: n = 7 gives "00000042".
    exif += QByteArray::number(35 + n).rightJustified(8, '0') + QByteArray(16, '\x01');
    QByteArray bytes("\xff\xd8\xff\xe1", 4);
    // The segment length is stored high byte first and counts its own two bytes: 32 + 30 + 8 + 16
    // = 86 bytes of data give 88, that is 0 and 88.
    bytes += char((exif.size() + 2) >> 8);
    bytes += char((exif.size() + 2) & 0xff);
    bytes += exif;
    bytes += QByteArray("\xff\xd9", 2);
    return bytes;
}

// Each test gets a fresh database with three file tables of different sizes, one table without
// file columns, a view, and an empty output folder. The setup connection is local to SetUp, so
// tests open their own.
class Mobile : public testing::Test {
protected:
    QTemporaryDir dir;
    QString dbPath;
    QString out;

    void SetUp() override
    {
        dbPath = dir.filePath(QStringLiteral("mobile.sqlite"));
        out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(dbPath, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        // One transaction holds all the inserts; without it SQLite would commit each of the 450
        // rows separately.
        platform::SqliteTransaction batch(db);
        for (const auto& [table, rows] : {std::pair{"p250", 250}, std::pair{"p200", 200}, std::pair{"p0", 0}}) {
            ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE %1 (ID INTEGER, \"ファイル名\" TEXT, FILEBIN BLOB, KIND TEXT)")
                                    .arg(QLatin1String(table))));
            for (int i = rows; i >= 1; --i) { // stored out of ID order
                auto st = db.prepare(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?)").arg(QLatin1String(table)));
                st.bindInt64(1, i);
                // The first arg call fills both %1 places, the second fills %2, giving
                // "p250\sub/p250_7.jpg". Both kinds of separator occur, and only the part after
                // the last one may become the file name.
                st.bindText(2, QStringLiteral("%1\\sub/%1_%2.jpg").arg(QLatin1String(table)).arg(i));
                st.bindBlob(3, jpegWithGps(i));
                // Each fifth row is marked "five", which makes 40 of the 200 rows in p200.
                st.bindText(4, i % 5 ? QStringLiteral("x") : QStringLiteral("five"));
                ASSERT_TRUE(st.exec());
            }
        }
        // A quote inside a quoted SQL name is doubled, so the table is really called odd "name.
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE \"odd \"\"name\" (ID, other); CREATE VIEW v AS SELECT * FROM p0;")));
        ASSERT_TRUE(batch.commit());
    }
};

TEST_F(Mobile, PagesConditionAndRerun)
{
    platform::SqliteDatabase db;
    ASSERT_TRUE(ConnectMobileDatabase(db, dbPath));
    // The expected order is that of creation, not of the alphabet, and the view is listed along
    // with the tables.
    EXPECT_EQ(ListMobileTables(db), QStringList({"p250", "p200", "p0", "odd \"name", "v"}));

    // A page holds 100 rows and a run ends at the first page that is not full. So 250 rows give
    // 100, 100, 50; exactly 200 rows need a further empty page to find the end; an empty table
    // gives a single page of 0.
    const std::tuple<const char*, const char*, QList<int>, int> cases[] = {
        {"p250", "", {100, 100, 50}, 250},
        {"p200", "", {100, 100, 0}, 200},
        {"p0", "", {0}, 0},
        {"p200", "KIND = 'five'", {40}, 40},
    };
    for (const auto& [table, condition, pages, rows] : cases) {
        QStringList statuses;
        const TMobileExtractResult r = ExtractTableFiles(db, QString::fromLatin1(table), QString::fromLatin1(condition), out,
                                                         [&](const QString& s, int, int) { statuses << s; });
        EXPECT_TRUE(r.error.isEmpty()) << table << r.error.toStdString();
        EXPECT_EQ(r.pages, pages) << table << condition;
        EXPECT_EQ(r.rows, rows) << table;
        EXPECT_EQ(statuses.last(), QStringLiteral("処理完了(合計 %1 個)のデータを処理しました").arg(rows));
    }
    // Written under the name part, byte for byte.
    EXPECT_EQ(readFile(out + QStringLiteral("/p250_7.jpg")), jpegWithGps(7));
    // 250 + 200 files. The run with the condition adds none, because its 40 files were already
    // written by the full p200 run.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 450);

    // A rerun writes nothing and names every file once.
    const TMobileExtractResult again = ExtractTableFiles(db, QStringLiteral("p250"), QString(), out);
    EXPECT_EQ(again.written, 0);
    EXPECT_EQ(again.existing.size(), 250);

    const TMobileExtractResult odd = ExtractTableFiles(db, QStringLiteral("odd \"name"), QString(), out);
    EXPECT_TRUE(odd.notFileTable);
}

TEST_F(Mobile, ATableWithoutFileColumnsIsToldOncePerPage)
{
    {
        platform::SqliteDatabase w;
        ASSERT_TRUE(w.open(dbPath, platform::SqliteDatabase::OpenMode::ReadWrite));
        // The copy keeps the 250 rows but only two columns, neither of them a file name or file
        // content. It is made through a separate writable connection, since one from
        // ConnectMobileDatabase refuses changes.
        ASSERT_TRUE(w.exec(QStringLiteral("CREATE TABLE plain AS SELECT ID, KIND FROM p250")));
    }
    platform::SqliteDatabase db;
    ASSERT_TRUE(ConnectMobileDatabase(db, dbPath));
    int told = 0;
    QStringList statuses;
    const TMobileExtractResult r = ExtractTableFiles(
        db, QStringLiteral("plain"), QString(), out, [&](const QString& s, int, int) { statuses << s; }, [&] { ++told; });
    EXPECT_TRUE(r.error.isEmpty());
    // Pages of 100, 100 and 50 rows each call the second callback once; the run goes on to the end
    // instead of stopping at the first.
    EXPECT_EQ(told, 3);
    EXPECT_EQ(r.notFilePages, 3);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(statuses.count(QStringLiteral("再度テーブル設定を確認してから実行してください")), 3);
    EXPECT_EQ(statuses.last(), QStringLiteral("処理完了(合計 250 個)のデータを処理しました"));
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    db.close();

    // The window: one warning a page, then the run ends as any other.
    platform::ScopedMessageFake messages;
    TfrmTakeoutDataFromMobile w;
    w.editDatabase->setText(dbPath);
    w.editFolder->setText(out);
    // The name is typed in, as the table list has not been filled.
    w.comboTables->setEditText(QStringLiteral("plain"));
    // The run counts as successful even though no file was written.
    ASSERT_TRUE(w.run());
    const QString notFiles = QStringLiteral("このテーブルはデータ保存用の設計になっていません");
    EXPECT_EQ(messages.texts(), QStringList({notFiles, notFiles, notFiles, QStringLiteral("処理完了")}));
}

TEST_F(Mobile, AConditionCannotChangeTheDatabase)
{
    const QByteArray before = readFile(dbPath);
    platform::SqliteDatabase db;
    ASSERT_TRUE(ConnectMobileDatabase(db, dbPath));
    // Two conditions append a second statement after a semicolon, the third names a column that
    // does not exist. Each must end in an error with no file written.
    for (const char* condition : {"1=1; DELETE FROM p250", "1=1; DROP TABLE p250;", "NOSUCH = 2"}) {
        const TMobileExtractResult r = ExtractTableFiles(db, QStringLiteral("p250"), QString::fromLatin1(condition), out);
        EXPECT_FALSE(r.error.isEmpty()) << condition;
        EXPECT_EQ(r.written, 0);
    }
    // The connection itself refuses changes, also when the statement does not come through a
    // condition.
    EXPECT_FALSE(db.exec(QStringLiteral("DELETE FROM p250")));
    db.close();
    EXPECT_EQ(readFile(dbPath), before);
}

TEST_F(Mobile, WindowChecksRunsAndSummarisesExistingFiles)
{
    platform::ScopedMessageFake messages;
    const QString ini = dir.filePath(QStringLiteral("brevant.ini"));
    {
        platform::IniFile f(ini);
        f.WriteString(QStringLiteral("モバイルブレバント連携"), QStringLiteral("対象データベース"), dbPath);
        f.WriteString(QStringLiteral("モバイルブレバント連携"), QStringLiteral("オンライン説明書"), QStringLiteral("http://x"));
        // Saved before the window is built, because the window takes its first values from this
        // file.
        f.save();
    }
    TfrmTakeoutDataFromMobile w(nullptr, ini);
    w.show();
    EXPECT_EQ(w.editDatabase->text(), dbPath);
    EXPECT_FALSE(w.actionManual->isEnabled()); // not https

    // The checks come in a fixed order: the table is asked for first, and the output folder only
    // once a table is named.
    EXPECT_FALSE(w.run());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("テーブルを選択してください"));
    w.refreshTables();
    EXPECT_EQ(w.comboTables->count(), 5);
    w.comboTables->setEditText(QStringLiteral("p200"));
    EXPECT_FALSE(w.run());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("出力先を正しく指定してください"));
    w.editFolder->setText(out);
    // The condition picks rows 1 to 3, hence three files below.
    w.editCondition->setText(QStringLiteral("ID <= 3"));
    messages.clear();
    ASSERT_TRUE(w.run());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("処理完了")});
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 3);
    messages.clear();
    // On the second run all three files exist already. That is not a failure: one message lists
    // them and the usual closing message follows.
    ASSERT_TRUE(w.run());
    ASSERT_EQ(messages.texts().size(), 2);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("なぜか次の 3 個のファイルは既に存在しているのでパスします")));
    w.close();
    // Closing the window stores the condition; a new IniFile reads it back from disk.
    EXPECT_EQ(platform::IniFile(ini).ReadString(QStringLiteral("モバイルブレバント連携"), QStringLiteral("クエリ式"), {}),
              QStringLiteral("ID <= 3"));
}

TEST_F(Mobile, AFileThatIsNoDatabaseIsToldAsAFailedConnection)
{
    platform::ScopedMessageFake messages;
    const QString notDb = dir.filePath(QStringLiteral("photo.sqlite"));
    QFile f(notDb);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 40 copies of 94 bytes make 3760 bytes, more than SQLite's 100-byte header. SQLite looks at
    // the content only on the first read, so merely opening the file would not show that it is no
    // database.
    f.write(jpegWithGps(1).repeated(40));
    f.close();
    platform::SqliteDatabase db;
    EXPECT_FALSE(ConnectMobileDatabase(db, notDb));
    EXPECT_FALSE(db.isOpen());

    TfrmTakeoutDataFromMobile w(nullptr, QString());
    w.show();
    w.editDatabase->setText(notDb);
    w.refreshTables();
    // Exactly one message: a failed connection must not be followed by a second complaint about
    // the table list.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("データベースの接続に失敗しました")});
    EXPECT_EQ(w.comboTables->count(), 0);
    // The real database still connects in the same window.
    messages.clear();
    w.editDatabase->setText(dbPath);
    w.refreshTables();
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(w.comboTables->count(), 5);
}

} // namespace
