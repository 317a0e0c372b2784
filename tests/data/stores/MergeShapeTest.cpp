// Layer files merged into one shapefile or SQLite layer: field layouts, the
// query, UID, SQLite inputs among others, and runs that stop half-way.
#include "data/stores/MergeShape.h"
#include "data/stores/MergeShapeFrm.h"

#include "data/DropFileList.h"
#include "data/exchange/LayerExportCommon.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using testsupport::readFile;

namespace {

// Writes small point layers as shapefile, GML or SQLite store, merges them into one layer and
// opens the result again to count shapes and look up fields. The same fill gives all inputs their
// fields and values, so the field count and the KIND value decide what a merge accepts and what a
// query keeps. Failed runs are judged by the folder: its list of names must equal the one taken
// before the run. The window test then takes the same route through dropped files, an output name
// and the choice of output kind.
class MergeShapeFixture : public testing::Test {
protected:
    QTemporaryDir dir;

    // Points with fields KIND, F2..F<fields> (and UID when asked); KIND is "a"
    // for even shapes.
    static void fill(TGIS_LayerVector& l, int fields, int shapes, bool uid)
    {
        // UID is added on top of the requested number: fields = 5 with UID gives six fields, KIND,
        // F2 to F5 and UID. Only KIND gets values.
        l.SetDefaultShapeType(TGIS_ShapeType::Point);
        l.AddField(QStringLiteral("KIND"), TGIS_FieldType::String, 10);
        for (int f = 2; f <= fields; ++f)
            l.AddField(QStringLiteral("F%1").arg(f), TGIS_FieldType::Number, 8);
        if (uid)
            l.AddField(QStringLiteral("UID"), TGIS_FieldType::Number, 8);
        for (int i = 0; i < shapes; ++i) {
            TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
            // A part has to be opened before a point can be added to the shape.
            s->AddPart();
            s->AddPoint(TGIS_Point(i, i * 2));
            s->SetField(QStringLiteral("KIND"), i % 2 ? QStringLiteral("b") : QStringLiteral("a"));
        }
    }
    QString layerFile(const QString& file, int fields, int shapes, bool uid = false)
    {
        TGIS_LayerVector l;
        // The layer is named after the file without its last extension.
        l.SetName(QFileInfo(file).completeBaseName());
        fill(l, fields, shapes, uid);
        TGIS_IssueList issues;
        const QString path = dir.filePath(file);
        // The format follows from the extension of the path, so one helper writes both ".shp" and
        // ".gml".
        EXPECT_TRUE(GisWriteLayer(l, path, issues)) << GisIssueErrorText(issues).toStdString();
        return path;
    }
    QString sqliteLayer(const QString& name, int fields, int shapes)
    {
        TGIS_LayerVector l;
        l.SetName(name);
        fill(l, fields, shapes, false);
        // The definition comes first because the store is built from it; only then can the shapes
        // be imported. Two files result, "s.ttkls" and "s.sqlite" for the name "s", and a merge
        // may be given either.
        const QString definition = dir.filePath(name + QStringLiteral(".ttkls"));
        QString error;
        EXPECT_TRUE(layerexport::WriteSQLiteDefinition(definition, name, name + QStringLiteral(".sqlite"), &error));
        TGIS_LayerSqlSqlite store;
        store.SetPath(definition);
        store.SetName(name);
        EXPECT_TRUE(store.Build(definition, l.Extent(), TGIS_ShapeType::Point, TGIS_DimensionType::XY));
        EXPECT_TRUE(store.ImportLayer(l));
        return dir.filePath(name + QStringLiteral(".sqlite"));
    }
    static std::unique_ptr<TGIS_LayerVector> open(const QString& path)
    {
        // The caller owns the layer. In calls such as count(*open(path)) the temporary pointer
        // keeps it alive until the whole expression is done.
        auto l = GisCreateLayer(QString(), path);
        EXPECT_TRUE(l && l->Open()) << path.toStdString();
        return l;
    }
    static qint64 count(TGIS_LayerVector& l)
    {
        qint64 n = 0;
        for (TGIS_Shape* s : l.Loop())
            n += s != nullptr;
        return n;
    }
    // Names only, in sorted order and with hidden ones, so two lists can be compared directly.
    // Changed contents do not show here and need a check of their own.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
};

TEST_F(MergeShapeFixture, ShapefileOutputFromEveryKindWithTheQueryAndNoUid)
{
    const QString a = layerFile(QStringLiteral("a.shp"), 5, 4, true);
    const QString b = layerFile(QStringLiteral("b.shp"), 5, 3, true);
    const QString g = layerFile(QStringLiteral("g.gml"), 5, 3, true);
    const QString out = dir.filePath(QStringLiteral("out.shp"));
    // The same file may be given twice and then counts twice: 4 + 3 + 4 = 11 shapes.
    TMergeShapeResult r = MergeLayersToShapefile({a, b, a}, out, QString());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    auto merged = open(out);
    EXPECT_EQ(count(*merged), 11);
    // A negative index means the field is absent. Both inputs have UID, so its absence shows that
    // the merge leaves it out, while F5 must survive.
    EXPECT_LT(merged->FindField(QStringLiteral("UID")), 0);
    EXPECT_GE(merged->FindField(QStringLiteral("F5")), 0);

    const QString out2 = dir.filePath(QStringLiteral("out2.shp"));
    r = MergeLayersToShapefile({a, b}, out2, QStringLiteral("KIND = 'a'"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Even shapes have KIND "a": 0 and 2 of the four in a, 0 and 2 of the three in b.
    EXPECT_EQ(count(*open(out2)), 4);

    // GML read through the factory too (its own layout: compared with itself).
    const QString out3 = dir.filePath(QStringLiteral("out3.shp"));
    r = MergeLayersToShapefile({g, g}, out3, QString());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(count(*open(out3)), 6);
    EXPECT_TRUE(entries().filter(QStringLiteral(".~")).isEmpty());
}

TEST_F(MergeShapeFixture, RefusedAndFailedRunsLeaveNoOutputAndInputsUnchanged)
{
    const QString a = layerFile(QStringLiteral("a.shp"), 5, 4);
    const QString b = layerFile(QStringLiteral("b.shp"), 5, 4);
    const QString c = layerFile(QStringLiteral("c.shp"), 6, 4);
    const QString s = sqliteLayer(QStringLiteral("s"), 5, 2);
    const QString broken = dir.filePath(QStringLiteral("broken.sqlite"));
    // 300 bytes hold the 100-byte SQLite header but not even one page of the smallest size, 512,
    // so the file is recognisable yet has no complete page.
    testsupport::writeFile(broken, readFile(s).left(300));
    const QByteArray aBefore = readFile(a), sBefore = readFile(s);
    // Must be taken after all inputs are written, or they would look like leftovers of a run.
    const QStringList before = entries();
    const QString shp = dir.filePath(QStringLiteral("out.shp")), db = dir.filePath(QStringLiteral("out.sqlite"));

    struct Case {
        const char* name;
        bool toShapefile;
        QStringList inputs;
        QString query;
        // The callback returns false when its first argument equals this; -1 is for runs that must
        // fail without being stopped.
        int abortAt;
        // Whether the failure must be reported as differing field counts, which callers can tell
        // from other errors.
        bool fieldCount;
    };
    // Only the first case mixes layouts, 5, 5 and 6 fields. The SQLite abort has just two inputs
    // and still stops at 2, so it relies on the callback being reached with that number. The last
    // case shows that a SQLite merge with no SQLite input is a failure, not an empty output.
    const Case cases[] = {
        {"5, 5, 6 fields", true, {a, b, c}, QString(), -1, true},
        {"abort half-way", true, {a, b, a}, QString(), 2, false},
        {"a bad query", true, {a, b}, QStringLiteral("NOSUCH = 1"), -1, false},
        {"sqlite abort half-way", false, {s, s}, QString(), 2, false},
        {"a truncated store", false, {s, broken}, QString(), -1, false},
        {"no sqlite input", false, {a, b}, QString(), -1, false},
    };
    for (const Case& k : cases) {
        // Both merge functions share one signature, so the case can choose the function and the
        // output name separately.
        const TMergeShapeResult r = (k.toShapefile ? MergeLayersToShapefile : MergeLayersToSQLite)(
            k.inputs, k.toShapefile ? shp : db, k.query, [&](int i, int) { return i != k.abortAt; });
        EXPECT_FALSE(r.ok) << k.name;
        EXPECT_EQ(r.fieldCountDiffers, k.fieldCount) << k.name;
        // Covers the output, files that would accompany it and temporary ones at once.
        EXPECT_EQ(entries(), before) << k.name;
    }
    EXPECT_EQ(readFile(a), aBefore);
    EXPECT_EQ(readFile(s), sBefore);
}

TEST_F(MergeShapeFixture, SQLiteOutputTakesOnlyTheSQLiteInputs)
{
    // Three fields against five in the SQLite stores: had the shapefile taken part in the
    // comparison, the merge would have been refused.
    const QString shp = layerFile(QStringLiteral("first.shp"), 3, 5);
    const QString gml = layerFile(QStringLiteral("g.gml"), 3, 5);
    const QString s1 = sqliteLayer(QStringLiteral("s1"), 5, 3);
    const QString s2 = sqliteLayer(QStringLiteral("s2"), 5, 2);
    const QString out = dir.filePath(QStringLiteral("a-b.sqlite"));
    // The shapefile first: the SQLite inputs compare with each other, not with it.
    const TMergeShapeResult r =
        MergeLayersToSQLite({shp, s1, gml, dir.filePath(QStringLiteral("s2.ttkls"))}, out, QString());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Four inputs are given, s1 by its store and s2 by its definition; the shapefile and the GML
    // are passed over without an error.
    EXPECT_EQ(r.inputs, 2);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("a-b.ttkls"))));
    // 3 shapes of s1 and 2 of s2. The other inputs have five shapes each, so this count says
    // little without the number of inputs above.
    EXPECT_EQ(count(*open(out)), 5);
    platform::SqliteDatabase db;
    ASSERT_TRUE(db.open(out, platform::SqliteDatabase::OpenMode::ReadOnly));
    // The table is named after the output, with the hyphen of "a-b" turned into an underscore.
    EXPECT_TRUE(db.tableExists(QStringLiteral("a_b_FEA")));
    EXPECT_TRUE(db.columnExists(QStringLiteral("a_b_FEA"), QStringLiteral("F5")));
}

TEST_F(MergeShapeFixture, WindowTakesDropsAndRuns)
{
    platform::ScopedMessageFake messages;
    const QString a = layerFile(QStringLiteral("a.shp"), 5, 4);
    const QString c = layerFile(QStringLiteral("c.shp"), 6, 1);
    TfrmMergeShape w;
    EXPECT_EQ(w.minimumSize(), w.maximumSize()); // a fixed border
    w.show();
    QMimeData mime;
    // "x.dxf" must not enter the list, and the repeated file stays in twice.
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.filePath("x.dxf")), QUrl::fromLocalFile(a)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.listFiles->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.listFiles->viewport(), &drop);
    ASSERT_EQ(w.listFiles->files(), QStringList({a, a}));

    w.editOutput->setText(dir.filePath(QStringLiteral("m.shp")));
    // The ".shp" name does not fit the selected kind, so the run is refused before anything is
    // merged.
    EXPECT_FALSE(w.run()); // SQLite is the kind at start
    EXPECT_EQ(messages.texts().last(), QStringLiteral("拡張子(.sqlite)を正しく指定してください"));
    w.radioShapefile->setChecked(true);
    messages.clear();
    ASSERT_TRUE(w.run());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("処理完了")});
    EXPECT_EQ(w.status->text(), QStringLiteral("処理完了."));
    // The file is in the list twice, 4 shapes each time.
    EXPECT_EQ(count(*open(dir.filePath(QStringLiteral("m.shp")))), 8);

    // The list still holds the two five-field entries after the run, so adding the six-field layer
    // makes the counts differ.
    w.listFiles->addFiles({c});
    w.editOutput->setText(dir.filePath(QStringLiteral("n.shp")));
    messages.clear();
    EXPECT_FALSE(w.run());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("フィールド数の異なるものが指定されています!\r正しく統合できません")});
    EXPECT_EQ(w.status->text(), QStringLiteral("処理中断."));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("n.shp"))));
}

} // namespace
