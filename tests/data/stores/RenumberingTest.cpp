// Mobile codes renumbered into a new series: order, start checks, duplicate
// codes, photographs, layer copies, and runs that stop half-way.
#include "data/stores/Renumbering.h"
#include "data/stores/RenumberingFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/access/AccessDb.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/progressFrm.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Creates an attribute database, a viewer with layers and a folder of photographs, has their codes
// replaced by a new series and checks the copies written to an output folder. The first test tries
// the building blocks alone: sorting, the table from old to new codes, photograph names and the
// start checks. The RenumberRun tests then start from one prepared request and vary what happens
// around the run. They rest on two rules: the originals stay as they are, and the output folder
// gets either everything or nothing.
QString makeDb(const QString& path, const QStringList& codes)
{
    platform::SqliteDatabase db;
    EXPECT_TRUE(db.open(path, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
    EXPECT_TRUE(db.exec(QStringLiteral("CREATE TABLE T_main (_ID INTEGER PRIMARY KEY, _CODE TEXT, NAME TEXT)")));
    for (const QString& c : codes) {
        auto st = db.prepare(QStringLiteral("INSERT INTO T_main (_CODE, NAME) VALUES (?, ?)"));
        st.bindText(1, c);
        st.bindText(2, QStringLiteral("name of ") + c);
        EXPECT_TRUE(st.exec());
    }
    return path;
}

QStringList rows(const QString& file, const QString& sql)
{
    // Read-only, and only the first column of each row as text; queries that need two columns join
    // them into one.
    platform::SqliteDatabase db;
    EXPECT_TRUE(db.open(file, platform::SqliteDatabase::OpenMode::ReadOnly));
    auto st = db.prepare(sql);
    QStringList out;
    while (st.next())
        out << st.text(0);
    return out;
}

std::unique_ptr<TGIS_LayerVector> codeLayer(const QString& name, const QStringList& codes)
{
    // The layer exists only in memory and has no path. It is returned by unique_ptr because the
    // viewer takes ownership of it.
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(name);
    l->SetDefaultShapeType(TGIS_ShapeType::Point);
    l->AddField(QStringLiteral("_CODE"), TGIS_FieldType::String, 20);
    for (int i = 0; i < codes.size(); ++i) {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(i, i));
        s->SetField(QStringLiteral("_CODE"), codes[i]);
    }
    return l;
}

QStringList codesOf(const TGIS_LayerVector& l)
{
    // Codes in shape order; a shape without a code gives an empty string, so positions still match
    // the shapes.
    QStringList out;
    for (TGIS_Shape* s : l.Loop())
        out << s->GetField(QStringLiteral("_CODE")).toString();
    return out;
}

TEST(RenumberingCodes, OrderStartChecksDuplicatesAndPhotoNames)
{
    QStringList codes{"B2", "A10", "A9", "B1"};
    SortCodes(codes);
    // The number in a code is compared as a number: plain text order would put "A10" before "A9".
    EXPECT_EQ(codes, QStringList({"A9", "A10", "B1", "B2"}));

    QTemporaryDir dir;
    const QString db = makeDb(dir.filePath("a.sqlite"), {"B2", "A10", "A9", "B1", "A9"});
    platform::SqliteDatabase conn;
    ASSERT_TRUE(conn.open(db, platform::SqliteDatabase::OpenMode::ReadOnly));
    // New codes are the letter followed by a number counting up from 101, handed out in sorted
    // order; NAME is the column kept as the attribute of each code.
    const auto table = BuildCodeTable(conn, 101, QStringLiteral("K"), QStringLiteral("NAME"));
    ASSERT_TRUE(table);
    QStringList pairs;
    for (const TRenumberEntry& e : *table)
        pairs << QStringLiteral("%1:%2>%3").arg(e.No).arg(e.OldCode, e.NewCode);
    // The duplicate A9 gets an entry and a number of its own, so five rows use up 101 to 105.
    EXPECT_EQ(pairs, QStringList({"1:A9>K101", "2:A9>K102", "3:A10>K103", "4:B1>K104", "5:B2>K105"}));
    // With two entries for A9 the first one wins, which leaves K102 in the table but never the
    // answer for A9.
    EXPECT_EQ(LookupNewCode(*table, QStringLiteral("A9")), QStringLiteral("K101"));
    EXPECT_EQ(LookupCodeAttribute(*table, QStringLiteral("B1")), QStringLiteral("name of B1"));
    // An unknown attribute column gives no table at all instead of one with blank attributes.
    EXPECT_FALSE(BuildCodeTable(conn, 1, QStringLiteral("K"), QStringLiteral("NOSUCH")));

    TRenumberTable photos{{1, "A12", "K5", ""}};
    // The code is the part before the first underscore or the dot. What follows the picture number
    // is dropped and the extension becomes lower case, as in "A12_2_x.JPG" to "K5_2.jpg"; a name
    // whose code is not in the table stays unchanged.
    for (const auto& [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
             {"A12_1.jpg", "K5_1.jpg"}, {"A12.jpg", "K5.jpg"}, {"A12_2_x.JPG", "K5_2.jpg"}, {"Z1_1.jpg", "Z1_1.jpg"}})
        EXPECT_EQ(RenumberedPictureName(photos, QString::fromLatin1(from)), QString::fromLatin1(to)) << from;

    TRenumberRequest r;
    // The database and the folder really exist, so the answers below depend on the device code and
    // the start number alone.
    r.database = db;
    r.outputFolder = dir.path() + QStringLiteral("/out");
    QDir().mkpath(r.outputFolder);
    const QString badStart = QStringLiteral("正しい開始番号を指定してください");
    const QString badDevice = QStringLiteral("デバイスコードは英字1文字で指定してください");
    // Zero is a valid start, while a negative, partly numeric or empty one is not. The device code
    // must be exactly one letter.
    for (const auto& [device, start, expected] : std::initializer_list<std::tuple<const char*, const char*, QString>>{
             {"K", "0", QString()}, {"K", "-1", badStart}, {"K", "1a", badStart}, {"K", "", badStart},
             {"", "1", badDevice}, {"KK", "1", badDevice}, {"1", "1", badDevice}}) {
        r.deviceCode = QString::fromLatin1(device);
        r.startNumber = QString::fromLatin1(start);
        EXPECT_EQ(CheckRenumberStart(r), expected) << device << "/" << start;
    }
    // The loop ended with "1" as the device code, so a valid letter is put back; the start number
    // it left, "1", is already good.
    r.deviceCode = QStringLiteral("K");
    r.database = dir.filePath("x.mdb");
    // The content does not matter, but the file is there, so the refusal comes from its kind and
    // not from its absence.
    writeFile(r.database, "x");
    EXPECT_EQ(CheckRenumberStart(r), platform::accessWriteRefusal());
}

// Holds the inputs of a full run and the viewer that owns the layers. The output folder starts
// empty and lies beside the photograph folder, so originals and copies cannot be confused.
class RenumberRun : public testing::Test {
protected:
    QTemporaryDir dir;
    TRenumberRequest request;
    TGIS_ViewerWnd viewer;
    QString out;

    void SetUp() override
    {
        out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        const QString photos = dir.filePath(QStringLiteral("photos"));
        QDir().mkpath(photos);
        // Each file contains its own name, so a renamed copy still tells which photograph it came
        // from. Z9 is not in the database and "notes.txt" is not a photograph.
        for (const char* n : {"A12_1.jpg", "A12.jpg", "B1_2.JPG", "Z9_1.jpg", "notes.txt"})
            writeFile(photos + QLatin1Char('/') + QLatin1String(n), QByteArray(n));
        // Sorted and numbered from 4 this gives A3 K4, A12 K5, B1 K6 and the second B1 K7.
        request.database = makeDb(dir.filePath(QStringLiteral("attr.sqlite")), {"B1", "A12", "A3", "B1"});
        request.outputFolder = out;
        request.deviceCode = QStringLiteral("K");
        request.startNumber = QStringLiteral("4");
        request.dbField = QStringLiteral("NAME");
        request.shapeField = QStringLiteral("NAME2");
        request.photoFolder = photos;
        // Q7 has no row in the database and becomes the one unmatched shape.
        viewer.Add(codeLayer(QStringLiteral("pts"), {"A12", "B1", "Q7", "A3"}));
        // Has no _CODE field, so there is nothing in it to renumber.
        auto base = std::make_unique<TGIS_LayerVector>();
        base->SetName(QStringLiteral("base"));
        base->AddField(QStringLiteral("KIND"), TGIS_FieldType::String, 4);
        viewer.Add(std::move(base));
    }
    QList<const TGIS_LayerVector*> layers() const
    {
        // The pointers do not own the layers and are good only while the viewer holds them. The
        // cast relies on SetUp adding vector layers only.
        QList<const TGIS_LayerVector*> l;
        for (int i = 0; i < viewer.LayerCount(); ++i)
            l << static_cast<const TGIS_LayerVector*>(viewer.Layer(i));
        return l;
    }
    QStringList outFiles() const { return QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
};

TEST_F(RenumberRun, DatabaseLayersAndPhotosInTheOutputFolderOnly)
{
    const QByteArray dbBefore = readFile(request.database);
    const TRenumberResult r = RunRenumbering(request, layers());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Only the shape with Q7 counts; the photograph with the unknown code Z9 does not.
    EXPECT_EQ(r.unmatched, 1);
    // A layer without the code field is reported by name and does not make the run fail.
    EXPECT_EQ(r.skippedLayers, QStringList{"base"});
    EXPECT_EQ(RenumberCompletionMessage(r).section('\r', 0, 0), QStringLiteral("1件がアンマッチで新コードを取得できませんでした"));

    const QString copy = out + QStringLiteral("/attr.sqlite");
    // A3 K4, A12 K5, B1 K6 (both rows: the first's new code), B1 K7 in the list.
    EXPECT_EQ(rows(copy, QStringLiteral("SELECT _CODE FROM T_main ORDER BY _ID")), QStringList({"K6", "K5", "K4", "K6"}));
    // rowid gives the order of insertion, which is the sorted order of the codes. K7 appears here
    // although no row of T_main carries it.
    EXPECT_EQ(rows(copy, QStringLiteral("SELECT OLD_CODE || '>' || NEW_CODE FROM \"T_付番対応リスト\" ORDER BY rowid")),
              QStringList({"A3>K4", "A12>K5", "B1>K6", "B1>K7"}));
    EXPECT_EQ(readFile(request.database), dbBefore);

    // The viewer's layer is as it was; its copies carry the new codes.
    auto* live = static_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("pts")));
    EXPECT_EQ(codesOf(*live), QStringList({"A12", "B1", "Q7", "A3"}));
    // An empty path shows that the layer in the viewer was not tied to one of the written files.
    EXPECT_TRUE(live->Path().isEmpty());
    for (const char* f : {"pts.shp", "pts.sqlite"}) {
        auto l = GisCreateLayer(QString(), out + QLatin1Char('/') + QLatin1String(f));
        ASSERT_TRUE(l && l->Open()) << f;
        // Unmatched Q7 comes out as an empty code, not as its old one, so it cannot be mistaken
        // for a code of the new series.
        EXPECT_EQ(codesOf(*l), QStringList({"K5", "K6", "", "K4"})) << f;
        // The attribute is found by the old code: shape 0 was A12, so NAME2 receives NAME of that
        // row.
        EXPECT_EQ(l->ShapeAt(0)->GetField(QStringLiteral("NAME2")).toString(), QStringLiteral("name of A12")) << f;
    }
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/pts.ttkls")));
    EXPECT_EQ(readFile(out + QStringLiteral("/K5_1.jpg")), QByteArray("A12_1.jpg"));
    EXPECT_EQ(readFile(out + QStringLiteral("/K5.jpg")), QByteArray("A12.jpg"));
    EXPECT_EQ(readFile(out + QStringLiteral("/K6_2.jpg")), QByteArray("B1_2.JPG"));
    // Copied under its old name, since Z9 has no new code.
    EXPECT_EQ(readFile(out + QStringLiteral("/Z9_1.jpg")), QByteArray("Z9_1.jpg"));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(outFiles().filter(QStringLiteral(".~")).isEmpty());
}

// The database held open in WAL mode by another program, which has committed
// a row that only its "-wal" holds yet: that row is renumbered into the copy
// with the others.
TEST_F(RenumberRun, ARowAnotherProgramCommittedIntoTheWalIsRenumberedToo)
{
    platform::SqliteDatabase other;
    ASSERT_TRUE(other.open(request.database, platform::SqliteDatabase::OpenMode::ReadWrite));
    // Without automatic checkpoints the new row stays in the "-wal", where a plain copy of the
    // main file would miss it.
    ASSERT_TRUE(other.exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                          "INSERT INTO T_main (_CODE, NAME) VALUES ('C5', 'name of C5')")));
    ASSERT_GT(QFileInfo(request.database + QStringLiteral("-wal")).size(), 0);
    const TRenumberResult r = RunRenumbering(request, layers());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Closed only after the run, because closing the last connection would move the row into the
    // main file and remove the "-wal".
    other.close();
    const QString copy = out + QStringLiteral("/attr.sqlite");
    // C5 sorts after both B1 entries, which took K6 and K7, and so gets K8.
    EXPECT_EQ(rows(copy, QStringLiteral("SELECT _CODE FROM T_main ORDER BY _ID")), QStringList({"K6", "K5", "K4", "K6", "K8"}));
    EXPECT_EQ(rows(copy, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
}

TEST_F(RenumberRun, AbortsAndClashesLeaveTheFolderAsItWas)
{
    // A file already in the folder has to survive every aborted run.
    writeFile(out + QStringLiteral("/keep.txt"), "mine");
    const QStringList before = outFiles();
    // One stop in each stage: the database, a layer, the second of four photographs and the final
    // placing. Step names are compared as text, so a renamed step would let the run finish and
    // fail the test.
    for (const char* at : {"database", "layer pts", "photo 2/4", "place"}) {
        const TRenumberResult r = RunRenumbering(request, layers(), [&](const QString& s, int, int) { return s != QLatin1String(at); });
        EXPECT_FALSE(r.ok) << at;
        EXPECT_EQ(outFiles(), before) << at;
    }
    // A photo name already in the folder: nothing is placed, nothing replaced.
    writeFile(out + QStringLiteral("/K5_1.jpg"), "older");
    const TRenumberResult r = RunRenumbering(request, layers());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readFile(out + QStringLiteral("/K5_1.jpg")), QByteArray("older"));
    // The clash concerns one photograph only, yet the database must be missing too: the results
    // are placed together or not at all.
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/attr.sqlite")));
    // A database renumbered before holds the list table: refused, nothing placed.
    QDir().remove(out + QStringLiteral("/K5_1.jpg"));
    platform::SqliteDatabase db;
    ASSERT_TRUE(db.open(request.database, platform::SqliteDatabase::OpenMode::ReadWrite));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE \"T_付番対応リスト\" (OLD_CODE, NEW_CODE)")));
    // Closed before the run, so the table is in the file and no second connection is involved.
    db.close();
    EXPECT_FALSE(RunRenumbering(request, layers()).ok);
    // The clashing file was removed above, so the list taken at the start is valid again.
    EXPECT_EQ(outFiles(), before);
}

TEST_F(RenumberRun, WindowRunsAndReportsTheUnmatched)
{
    platform::ScopedMessageFake messages;
    TfrmRenumbering w;
    // Titled groups, a fixed border.
    QStringList titles;
    for (const QGroupBox* g : w.findChildren<QGroupBox*>())
        titles << g->title();
    EXPECT_EQ(titles, QStringList({"属性として使っているデータベース", "出力保存先フォルダ", "_CODEの設定",
                                   "シェープ属性に入れるフィールド名", "写真の保存されているフォルダ"}));
    EXPECT_EQ(w.editStart->parentWidget()->property("title").toString(), QStringLiteral("_CODEの設定"));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    // The window asks this function for the viewer, so the fixture's layers stand in for those of
    // a main window.
    w.viewer = [&] { return &viewer; };
    w.editDatabase->setText(request.database);
    w.editOutput->setText(out);
    w.editDevice->setText(QStringLiteral("K"));
    w.editPhotos->setText(request.photoFolder);
    w.editStart->setText(QStringLiteral("1a"));
    EXPECT_FALSE(w.run());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("正しい開始番号を指定してください"));
    w.editStart->setText(QStringLiteral("4"));
    messages.clear();
    // The database steps move the bar; the photographs go under the progress window.
    int databaseSteps = 0;
    QStringList photoSteps;
    // Called during run(), which makes it possible to look at the bar and the progress window
    // while they are in use.
    w.stepShown = [&](const QString& step, int position, int count) {
        if (step == QLatin1String("database")) {
            ++databaseSteps;
            EXPECT_EQ(w.progress->value(), position);
            EXPECT_EQ(w.progress->maximum(), count);
        } else if (step.startsWith(QLatin1String("photo "))) {
            // ASSERT_TRUE leaves only this function when it fails; it keeps the lines below from
            // using a null window, while the run itself goes on.
            ASSERT_TRUE(frmProgress);
            photoSteps << QStringLiteral("%1 %2 %3/%4")
                              .arg(frmProgress->labelTitle->text(), frmProgress->labelMessage->text())
                              .arg(frmProgress->ProgressBar1->value())
                              .arg(frmProgress->ProgressBar1->maximum());
        }
    };
    ASSERT_TRUE(w.run());
    EXPECT_EQ(databaseSteps, 5); // 0 of 4, then each of the 4 rows
    EXPECT_EQ(photoSteps, QStringList({"しばらくお待ちください 写真を保存中... 1/4", "しばらくお待ちください 写真を保存中... 2/4",
                                       "しばらくお待ちください 写真を保存中... 3/4", "しばらくお待ちください 写真を保存中... 4/4"}));
    // The progress window is gone once the run is over, and the bar is back at 0.
    EXPECT_FALSE(frmProgress);
    EXPECT_EQ(w.progress->value(), 0);
    // Exactly one message: the unmatched shape is reported in the completion text, not in a box of
    // its own.
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("1件がアンマッチで新コードを取得できませんでした")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/attr.sqlite")));
    messages.clear();
    // The first run left "attr.sqlite" in the output folder, so the same request is now refused
    // with a message and nothing is replaced.
    EXPECT_FALSE(w.run());
    EXPECT_EQ(messages.texts().last(),
              QStringLiteral("指定先に既に同じ名前のDBがあるようです\r先に削除するか別の場所に移動してから実行してください"));
}

} // namespace
