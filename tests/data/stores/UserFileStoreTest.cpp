// The user file store on temporary files: ids, names, the keyword filter, export
// confinement and times; then the window driven offscreen.
#include "data/stores/UserFileStore.h"
#include "data/stores/UserFileStoreFrm.h"

#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/fdsqlite.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Stores whole files as rows of an SQLite table, lists them by keyword and writes them out again,
// first through the functions and then through the window. The fixture creates a store, opens it
// as db and ties the listing query to that connection. ListUserFiles fills the listing, which
// ids() and ExportStoredFiles then walk, so tests list again after changing rows or the keyword.
// The window test keeps a store of its own and replaces the file choosers with callbacks, so no
// dialog opens.
QByteArray pngBytes(QColor colour)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The order of the members matters: they are destroyed in reverse, so the listing goes before the
// connection it points to, and the temporary folder goes last, after the store in it is closed.
class UserStore : public testing::Test {
protected:
    QTemporaryDir dir;
    QString store;
    platform::SqliteDatabase db;
    SqliteQuery listing;

    void SetUp() override
    {
        store = dir.filePath(QStringLiteral("store.sqlite"));
        ASSERT_EQ(CreateUserFileStore(store), 0);
        ASSERT_TRUE(db.open(store, platform::SqliteDatabase::OpenMode::ReadWrite));
        listing.connection = &db;
    }
    // Writes an input file into the "in" subfolder, apart from the store and the export folder,
    // and returns its path. A second call with the same name overwrites the first file.
    QString file(const QString& name, const QByteArray& bytes)
    {
        QDir(dir.path()).mkpath(QStringLiteral("in"));
        const QString p = dir.filePath(QStringLiteral("in/") + name);
        writeFile(p, bytes);
        return p;
    }
    // Gives each row as "id:name" in listing order. It leaves the listing at its end, so a caller
    // must call first() before reading a value.
    QStringList ids()
    {
        QStringList out;
        for (listing.first(); !listing.eof(); listing.next())
            out << listing.value(QStringLiteral("id")).toString() + QLatin1Char(':') +
                       listing.value(QStringLiteral("FILENAME")).toString();
        return out;
    }
    // Inserts directly instead of through AddFileToStore, so that a test can choose the id, the
    // time and names with folder parts. The ASSERT here leaves only this helper; the calling test
    // goes on.
    void putRow(qint64 id, const QString& name, const QByteArray& bytes, const QString& stamp = QStringLiteral("2020/1/2 03:04:06"))
    {
        auto st = db.prepare(QStringLiteral("INSERT INTO t_userfile (id, FILENAME, FILEBIN, TIMESTAMP) VALUES (?,?,?,?)"));
        st.bindInt64(1, id);
        st.bindText(2, name);
        st.bindBlob(3, bytes);
        st.bindText(4, stamp);
        ASSERT_TRUE(st.exec());
    }
};

TEST_F(UserStore, IdsNamesAndTheKeywordFilter)
{
    // A missing file is refused and leaves no row behind, so the first real file still gets id 1.
    EXPECT_EQ(AddFileToStore(db, dir.filePath(QStringLiteral("missing.jpg"))), -1);
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(AddFileToStore(db, file(QStringLiteral("p%1.png").arg(i), pngBytes(Qt::red))), 0);
    ASSERT_TRUE(ListUserFiles(listing, QString()));
    EXPECT_EQ(ids(), QStringList({"1:p1.png", "2:p2.png", "3:p3.png", "4:p4.png", "5:p5.png"}));
    // The last id deleted is given again; a name already stored is stored twice.
    ASSERT_TRUE(DeleteStoredFile(db, 5));
    ASSERT_EQ(AddFileToStore(db, file(QStringLiteral("p1.png"), pngBytes(Qt::blue))), 0);
    ASSERT_TRUE(ListUserFiles(listing, QStringLiteral("p1")));
    EXPECT_EQ(ids(), QStringList({"1:p1.png", "5:p1.png"}));
    // The stored bytes are the file's; the date columns are in the store's form.
    listing.first();
    // The file p1.png on disk is blue by now, yet row 1 still gives the red bytes: the store keeps
    // its own copy.
    EXPECT_EQ(listing.value(QStringLiteral("FILEBIN")).toByteArray(), pngBytes(Qt::red));
    EXPECT_TRUE(ParseStoreDateTime(listing.value(QStringLiteral("DATERECORD")).toString()).isValid());
    EXPECT_TRUE(ParseStoreDateTime(listing.value(QStringLiteral("TIMESTAMP")).toString()).isValid());

    // The sixth row, with a quote in its name for the keyword checks below.
    putRow(9, QStringLiteral("it's.jpg"), "x");
    // Keywords are matched as plain text: the quote finds only "it's.jpg", the SQL-like text finds
    // nothing, "png" finds the five pictures and an empty keyword lists all six rows.
    for (const auto& [keyword, expected] : std::initializer_list<std::pair<QString, int>>{
             {QStringLiteral("'"), 1}, {QStringLiteral("' OR 1=1 --"), 0}, {QStringLiteral("png"), 5}, {QString(), 6}}) {
        ASSERT_TRUE(ListUserFiles(listing, keyword)) << keyword.toStdString();
        EXPECT_EQ(listing.recordCount(), expected) << keyword.toStdString();
    }
    EXPECT_EQ(db.columnNames(QStringLiteral("t_userfile")),
              QStringList({"id", "FILENAME", "FILEBIN", "DATERECORD", "TIMESTAMP", "MEMO"}));
    QString error;
    // Creating a store where one already exists fails and fills in the error text.
    EXPECT_EQ(CreateUserFileStore(store, &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(UserStore, ExportWritesBaseNamesInsideTheFolderWithTheStoredTime)
{
    EXPECT_EQ(StoredFileBaseName(QStringLiteral("a\\b/c.jpg")), QStringLiteral("c.jpg"));
    // When nothing usable follows the last separator the result is empty, which the export takes
    // as a reason to skip the row.
    for (const char* bad : {"", ".", "..", "dir/", "x/.."})
        EXPECT_TRUE(StoredFileBaseName(QString::fromLatin1(bad)).isEmpty()) << bad;

    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    // Joined as it stands to the export folder, this name would land one level higher, at dir/x;
    // the check further down makes sure nothing appears there.
    putRow(1, QStringLiteral("../x"), "escape-1");
    putRow(2, QStringLiteral("/etc/x2"), "escape-2");
    putRow(3, QStringLiteral("keep.jpg"), "keep", QStringLiteral("2019/12/31 23:59:58"));
    putRow(4, QStringLiteral(".."), "dots");
    putRow(5, QStringLiteral("other.bin"), "other");

    // Only "../x" and "/etc/x2" contain an x, so the export must write two files and leave the
    // other rows alone: it follows the listing, not the table.
    ASSERT_TRUE(ListUserFiles(listing, QStringLiteral("x")));
    TStoredFilesExport done = ExportStoredFiles(listing, out);
    EXPECT_EQ(done.written, 2);
    EXPECT_EQ(readFile(out + QStringLiteral("/x")), QByteArray("escape-1"));
    EXPECT_EQ(readFile(out + QStringLiteral("/x2")), QByteArray("escape-2"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/keep.jpg"))); // filtered out

    // The whole listing: ".." is skipped and reported; a second run replaces.
    writeFile(out + QStringLiteral("/keep.jpg"), "old contents, longer than the new");
    ASSERT_TRUE(ListUserFiles(listing, QString()));
    int calls = 0;
    // The callback gets a position counted from 1 and the total. It is called for the skipped row
    // as well, hence five calls for four files.
    done = ExportStoredFiles(listing, out, [&](int n, int count) { ++calls; EXPECT_EQ(count, 5); EXPECT_EQ(n, calls); });
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(done.written, 4);
    ASSERT_EQ(done.skipped.size(), 1);
    EXPECT_TRUE(done.skipped[0].startsWith(QStringLiteral("..")));
    // The old file was longer than the stored bytes, so leftovers at its end would show here.
    EXPECT_EQ(readFile(out + QStringLiteral("/keep.jpg")), QByteArray("keep"));
    const QDateTime written = QFileInfo(out + QStringLiteral("/keep.jpg")).lastModified();
    // Two seconds of tolerance, since some file systems keep times only coarsely.
    EXPECT_LE(std::abs(written.secsTo(QDateTime(QDate(2019, 12, 31), QTime(23, 59, 58)))), 2);
    // A folder that does not exist gives no skipped entries, although the listing still holds five
    // rows.
    EXPECT_TRUE(ExportStoredFiles(listing, dir.filePath(QStringLiteral("nowhere"))).skipped.isEmpty());
}

TEST_F(UserStore, AnExportCarriesTheAddedFilesCreationTime)
{
    const QString p = file(QStringLiteral("photo.jpg"), "bytes");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Moves the modification time three days back, so that it differs from the present. The
    // creation time is read only afterwards, from the file in the state in which it is added.
    f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    f.close();
    const QDateTime created = FileCreationTime(p);
    ASSERT_EQ(AddFileToStore(db, p), 0);
    ASSERT_TRUE(ListUserFiles(listing, QString()));
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    ASSERT_EQ(ExportStoredFiles(listing, out).written, 1);
    // The creation time of the added file comes back as the modification time of the exported one.
    EXPECT_LE(std::abs(QFileInfo(out + QStringLiteral("/photo.jpg")).lastModified().secsTo(created)), 2);
}

TEST(UserFileStoreWindow, AddFilterPreviewDeleteAndCompact)
{
    platform::ScopedMessageFake messages;
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("w.sqlite"));
    TfrmUserFileStore w;
    // Stands in for the save dialog and gives a fixed path.
    w.chooseNewStore = [&](const QString&) { return store; };
    w.show();

    // No store is open yet, so the window must answer with a message before it adds anything.
    w.addFiles();
    EXPECT_TRUE(messages.texts().value(0).startsWith(QStringLiteral("対象のデータベースを先に開いてください")));
    w.newStore();
    EXPECT_EQ(messages.texts().last(), QStringLiteral("作成しました"));
    // Opening a path without a file fails; the message names the path after a carriage return.
    EXPECT_FALSE(w.openStore(dir.filePath(QStringLiteral("none.sqlite"))));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("データベースの接続に失敗しました\r") + dir.filePath("none.sqlite"));
    ASSERT_TRUE(w.openStore(store));
    EXPECT_EQ(w.statusFile->text(), QStringLiteral("編集ファイル:") + store);

    const QString red = dir.filePath(QStringLiteral("red.png"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    writeFile(red, pngBytes(Qt::red));
    writeFile(text, "not a picture");
    // Three paths are chosen but gone.png does not exist, so two rows are added and the closing
    // message is still the only one.
    w.chooseFiles = [&](const QString&) { return QStringList{red, text, dir.filePath(QStringLiteral("gone.png"))}; };
    messages.clear();
    QTest::mouseClick(w.buttonAddFiles, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("追加完了")});
    EXPECT_EQ(w.statusCount->text(), QStringLiteral("2 件のレコードがみつかりました"));
    EXPECT_EQ(w.grid->model()->rowCount(), 2);

    // The first row is a PNG: it shows; the text file clears the picture.
    w.setCurrentRow(0);
    ASSERT_FALSE(w.imagePreview->pixmap().isNull());
    // The centre pixel is sampled because the preview may have another size than the 16 x 12
    // picture.
    EXPECT_EQ(w.imagePreview->pixmap().toImage().pixelColor(w.imagePreview->pixmap().width() / 2,
                                                            w.imagePreview->pixmap().height() / 2),
              QColor(Qt::red));
    QTest::mouseClick(w.navNext, Qt::LeftButton);
    EXPECT_EQ(w.currentRow(), 1);
    EXPECT_TRUE(w.imagePreview->pixmap().isNull());

    // The keys arrive one by one and the count follows the text without a button being pressed.
    QTest::keyClicks(w.editKeyword, QStringLiteral("notes"));
    EXPECT_EQ(w.statusCount->text(), QStringLiteral("1 件のレコードがみつかりました"));
    // The answer is set before the click, because deleting asks for confirmation while the click
    // is being handled.
    messages.answer(platform::MsgButton::Yes);
    QTest::mouseClick(w.buttonDelete, Qt::LeftButton);
    // The keyword still applies, so the count drops to 0; clearing it shows the remaining red.png.
    EXPECT_EQ(w.statusCount->text(), QStringLiteral("0 件のレコードがみつかりました"));
    w.editKeyword->clear();
    EXPECT_EQ(w.rowCount(), 1);

    // A folder: every file in it, sub-folders left out.
    const QString folder = dir.filePath(QStringLiteral("batch"));
    QDir().mkpath(folder + QStringLiteral("/sub"));
    writeFile(folder + QStringLiteral("/a.jpg"), "a");
    writeFile(folder + QStringLiteral("/sub/b.jpg"), "b");
    w.chooseFolder = [&](const QString&) { return folder; };
    QTest::mouseClick(w.buttonAddFolder, Qt::LeftButton);
    // red.png plus a.jpg; the file in the subfolder is not added.
    EXPECT_EQ(w.rowCount(), 2);

    messages.clear();
    w.compact();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("最適化しました")});
    w.close();
}

} // namespace
