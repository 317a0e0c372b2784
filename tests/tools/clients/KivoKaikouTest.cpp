// Railway opening diagrams: the formation query on a generated copy of the five
// tables, the drawing and door-width steps on GDAL-written DXF drawings, the
// union and the automatic run; the Access copy on the shared .mdb fixtures.

#include "tools/clients/DxfFields.h"
#include "tools/clients/KivoFormationDb.h"
#include "tools/clients/KivoKaikou.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/access/AccessDb.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Exercises the opening steps on small inputs whose results can be worked out by hand. The plain
// tests call the free functions and the database alone; the fixture tests give one logic object a
// viewer and a temporary drawing folder. Reading a formation row adds the hidden source, its moved
// copy, a formation line and a label, then the door step turns the source's door lines into bands,
// which the union merges. Steps meet in the viewer by layer name, so a train must be read before
// its doors are made, and bands must exist before they are merged.
const QString kDoor = QStringLiteral("ドア");

// X values are drawing coordinates before any offset. x0 may be larger than x1, as in {"ドア", 5300,
// 4100}, to draw a line from right to left.
struct DrawingLine {
    const char* cadLayer;
    double x0, x1;
};

// A train drawing as GDAL's DXF driver writes it: lines on CAD layers, one point.
void writeDrawing(const QString& path, std::initializer_list<DrawingLine> lines)
{
    TGIS_LayerVector src;
    src.SetName(QStringLiteral("train"));
    src.AddField(QStringLiteral("Layer"), TGIS_FieldType::String);
    for (const DrawingLine& l : lines) {
        TGIS_Shape* s = src.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
        s->AddPart();
        s->AddPoint({l.x0, 10});
        // The raised middle vertex makes each line three points long, so 100 to 900 becomes X 100,
        // 500, 900. A copy that kept just the two ends would fail the part size check of 3.
        s->AddPoint({(l.x0 + l.x1) / 2, 20});
        s->AddPoint({l.x1, 10});
        s->SetField(QStringLiteral("Layer"), QString::fromUtf8(l.cadLayer));
    }
    // Each drawing holds this point besides its lines, which separates the step that copies lines
    // alone from the one that copies every shape. Shape counts in the tests depend on it.
    TGIS_Shape* p = src.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XY);
    p->AddPoint({50, 50});
    p->SetField(QStringLiteral("Layer"), QStringLiteral("点"));
    TGIS_IssueList issues;
    // A failed ASSERT leaves this helper but not the calling test, and it compiles only because
    // the helper returns void. The caller then goes on and fails where it reads the drawing.
    ASSERT_TRUE(GisWriteLayer(src, path, issues)) << GisIssueErrorText(issues).toStdString();
}

// The five tables: three formations at two stop targets of one platform, listed
// out of order so that the query's ORDER BY shows.
void loadFormationTables(TKivoFormationDb& db)
{
    // Target 10 comes first on the platform and carries formations 1 and 2 in that order; target
    // 20 comes second and carries formation 3. The expected order is therefore E233, E231, E235,
    // although the rows are listed the other way round. Tests that index rows by number rely on
    // this.
    QString e;
    ASSERT_TRUE(db.LoadTable(QStringLiteral("T_停止目標セット"),
                             {QStringLiteral("ホームID"), QStringLiteral("ホーム内順序"), QStringLiteral("停止目標ID")},
                             {{1, 2, 20}, {1, 1, 10}}, &e)) << e.toStdString();
    ASSERT_TRUE(db.LoadTable(QStringLiteral("T_停止目標"),
                             {QStringLiteral("停止目標ID"), QStringLiteral("駅名"), QStringLiteral("ホーム"),
                              QStringLiteral("停止目標名"), QStringLiteral("表示名"), QStringLiteral("停止目標Xオフセット")},
                             {{10, "東京", "1番線", "10両", "10両停目", 2}, {20, "東京", "1番線", "8両", "8両停目", 9}}, &e));
    ASSERT_TRUE(db.LoadTable(QStringLiteral("T_編成セット"),
                             {QStringLiteral("停止目標ID"), QStringLiteral("編成ID"), QStringLiteral("停止目標内順序")},
                             {{20, 3, 1}, {10, 2, 2}, {10, 1, 1}}, &e));
    ASSERT_TRUE(db.LoadTable(QStringLiteral("T_編成"),
                             {QStringLiteral("編成ID"), QStringLiteral("表示名"), QStringLiteral("編成コード"), QStringLiteral("型式")},
                             {{1, "E233", "A1", "E233系"}, {2, "E231", "B1", "E231系"}, {3, "E235", "C1", "E235系"}}, &e));
    ASSERT_TRUE(db.LoadTable(QStringLiteral("T_筐体"), {QStringLiteral("名称"), QStringLiteral("幅"), QStringLiteral("奥行")},
                             {{"A", 1000, 500}, {"B", 1200, 800}, {"C", 600, 600}}, &e));
}

QList<TGIS_Shape*> shapesOf(const TGIS_ViewerWnd& viewer, const QString& name)
{
    // A missing layer and a layer that is not a vector layer both give an empty list, so callers
    // check the size before indexing. The pointers belong to the layer: fetch them again after a
    // step that replaces it.
    QList<TGIS_Shape*> out;
    if (auto* l = dynamic_cast<TGIS_LayerVector*>(viewer.Get(name)))
        for (TGIS_Shape* s : l->Loop())
            out << s;
    return out;
}

// Counts over all items because a lookup by name returns a single layer and would hide a duplicate
// left behind by a rerun.
int layersNamed(const TGIS_ViewerWnd& viewer, const QString& name)
{
    int n = 0;
    for (TGIS_Layer* l : viewer.Items())
        n += l->Name() == name;
    return n;
}

// Member order matters: members are destroyed in reverse, so the logic goes before the viewer it
// works on, and the temporary folder goes last, after the layers that may read files in it.
struct KivoFixture : ::testing::Test {
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    std::unique_ptr<TKivoOpeningLogic> logic;
    void SetUp() override
    {
        GisRegisterStorage();
        // The subfolder must exist before a drawing can be written to it. Keeping it one level
        // below the temporary folder also leaves room for files that lie outside the drawing
        // folder.
        QDir().mkpath(dir.filePath(QStringLiteral("dwg")));
        logic = std::make_unique<TKivoOpeningLogic>(viewer);
        logic->Params.DwgFolder = dir.filePath(QStringLiteral("dwg"));
    }
    // Builds the path only; no file is created, so it also serves for the names of drawings that
    // are expected to be missing.
    QString drawing(const QString& name) { return dir.filePath(QStringLiteral("dwg/") + name); }
};

} // namespace

TEST(KivoKaikou, DoorRectangleSpansTheBandWhateverTheDirection)
{
    TKivoParams p;
    // With the default parameters the band reaches 1000 beyond both ends of the shifted door: 100
    // + 2000 - 1000 = 1100 and 900 + 2000 + 1000 = 3900. Swapped ends must give the same band, and
    // a door of zero width at -500 still gets one from -1500 to 500. The Y range does not depend
    // on the door.
    const struct {
        double first, last, shift;
        TGIS_Extent want;
    } cases[] = {
        {100, 900, 2000, {1100, -50000, 3900, 4000}},
        {900, 100, 2000, {1100, -50000, 3900, 4000}},
        {-500, -500, 0, {-1500, -50000, 500, 4000}},
    };
    for (const auto& c : cases) {
        const TGIS_Extent r = KivoDoorRectangle(c.first, c.last, c.shift, p);
        EXPECT_DOUBLE_EQ(r.XMin, c.want.XMin);
        EXPECT_DOUBLE_EQ(r.XMax, c.want.XMax);
        EXPECT_DOUBLE_EQ(r.YMin, c.want.YMin);
        EXPECT_DOUBLE_EQ(r.YMax, c.want.YMax);
    }
    QString e;
    EXPECT_FALSE(ReadKivoNumber(QStringLiteral("12a"), &e));
    EXPECT_EQ(e, QStringLiteral("'12a' は有効な浮動小数点数値ではありません"));
    // Blanks around a number are accepted, while trailing letters as in "12a" are refused with a
    // message that quotes the input.
    EXPECT_EQ(ReadKivoNumber(QStringLiteral(" -5000 ")).value_or(0), -5000);
    // A drawing name is joined to a folder path, so separators of either kind, the parent folder
    // and an empty name are refused. Hyphens, digits and Japanese text must still pass.
    for (const char* bad : {"../E233", "a/b", "a\\b", "", ".."})
        EXPECT_FALSE(IsSafeDrawingName(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(IsSafeDrawingName(QStringLiteral("E233-0番台")));
}

TEST(KivoKaikou, FormationQueryRunsVerbatimOnTheCopiedTables)
{
    TKivoFormationDb db;
    loadFormationTables(db);
    QString e;
    const TKivoTable t = db.Formations(&e);
    ASSERT_TRUE(e.isEmpty()) << e.toStdString();
    // Two tables have a column 表示名, and the result keeps both by putting the table name before
    // each. Columns that occur under one name stay plain, as 停止目標Xオフセット does.
    ASSERT_EQ(t.Headers.size(), 12);
    EXPECT_EQ(t.Headers[0], QStringLiteral("ホームID"));
    EXPECT_EQ(t.Headers[6], QStringLiteral("T_停止目標.表示名"));
    EXPECT_EQ(t.Headers[8], QStringLiteral("T_編成.表示名"));
    EXPECT_EQ(t.Headers[10], QStringLiteral("停止目標Xオフセット"));
    ASSERT_EQ(t.Rows.size(), 3);
    const QStringList trains{TKivoFormationDb::FormationOf(t, 0).TrainName, TKivoFormationDb::FormationOf(t, 1).TrainName,
                             TKivoFormationDb::FormationOf(t, 2).TrainName};
    EXPECT_EQ(trains, QStringList({QStringLiteral("E233"), QStringLiteral("E231"), QStringLiteral("E235")}));
    const TFormationRow last = TKivoFormationDb::FormationOf(t, 2);
    EXPECT_EQ(last.StopName, QStringLiteral("8両停目"));
    EXPECT_EQ(last.StopXOffset.toInt(), 9);

    EXPECT_EQ(db.HousingTypes(), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    const auto b = db.LookupHousingSize(QStringLiteral("B"));
    EXPECT_EQ(b.Row, 1);
    EXPECT_EQ(b.Width, 1200);
    EXPECT_EQ(b.Depth, 800);
    // Names are matched with regard to case, so "b" does not find "B". A miss is not an error: it
    // gives row -1 with the fallback size 1880 by 600, so callers tell it from a hit by the row,
    // which counts from 0.
    const auto none = db.LookupHousingSize(QStringLiteral("b"));
    EXPECT_EQ(none.Row, -1);
    EXPECT_EQ(none.Width, 1880);
    EXPECT_EQ(none.Depth, 600);
    EXPECT_EQ(db.SelectAll(QStringLiteral("T_編成")).Rows.size(), 3);
}

TEST(KivoKaikou, AccessTablesAreCopiedWithEveryRow)
{
    const QString mdb = testsupport::fixturePath(QStringLiteral("access/nwind.mdb"));
    platform::AccessDatabase access;
    ASSERT_TRUE(access.open(mdb)) << access.lastError().toStdString();
    platform::SqliteDatabase copy;
    ASSERT_TRUE(copy.openInMemory());
    QStringList missing;
    QString e;
    // Table names are matched without regard to case, so "shippers" finds Shippers. A table the
    // database lacks does not fail the copy; it is reported in the list of missing names, and the
    // others are still copied.
    ASSERT_TRUE(CopyAccessTablesToSqlite(access, copy, {QStringLiteral("shippers"), QStringLiteral("Categories"),
                                                        QStringLiteral("T_編成")},
                                         &missing, &e))
        << e.toStdString();
    EXPECT_EQ(missing, QStringList{QStringLiteral("T_編成")});
    for (const char* table : {"Shippers", "Categories"}) {
        int rows = 0;
        platform::AccessRecordset rs = access.select(QLatin1String(table));
        while (rs.next())
            ++rows;
        // SQLite compares table names without regard to case even when they are quoted, so the
        // lowered name finds the copy however it was spelled. The later check that rows is above 0
        // keeps two empty tables from passing as equal.
        platform::SqliteStatement st = copy.prepare(
            QStringLiteral("SELECT count(*) FROM %1").arg(platform::quoteIdentifier(QString::fromLatin1(table).toLower())));
        ASSERT_TRUE(st.next()) << table;
        EXPECT_EQ(st.int64(0), rows) << table;
        EXPECT_GT(rows, 0);
    }
    platform::SqliteStatement names = copy.prepare(QStringLiteral("SELECT ShipperID, CompanyName FROM shippers ORDER BY 1"));
    ASSERT_TRUE(names.next());
    EXPECT_EQ(names.int64(0), 1);
    EXPECT_FALSE(names.text(1).isEmpty());

    // Not a formation database: the connection fails and keeps nothing.
    TKivoFormationDb db;
    EXPECT_FALSE(db.ConnectAccess(mdb, &e));
    EXPECT_FALSE(db.IsConnected());
    EXPECT_TRUE(e.contains(QStringLiteral("T_停止目標セット"))) << e.toStdString();
    EXPECT_FALSE(db.ConnectAccess(testsupport::fixturePath(QStringLiteral("access/none.mdb")), &e));
}

TEST_F(KivoFixture, TrainIsPlacedAndItsDoorsSpanTheBand)
{
    // The stop offset 2 becomes X 2000 and CurrentY moves Y, so the first vertex (100, 10) lands
    // at (2100, -4990). The last door runs from right to left to show that its band is still
    // ordered.
    writeDrawing(drawing("E233.dxf"), {{"ドア", 100, 900}, {"壁", 0, 20000}, {"ドア", 5300, 4100}});
    logic->Params.CurrentY = -5000;
    QString e;
    TGIS_LayerVector* train = logic->ReadTrainDrawing({QStringLiteral("E233"), QStringLiteral("10両停目"), 2}, &e);
    ASSERT_TRUE(train) << e.toStdString();
    EXPECT_EQ(train->Name(), QStringLiteral("E233"));
    EXPECT_FALSE(train->Active()) << "the source is hidden";

    const QList<TGIS_Shape*> moved = shapesOf(viewer, QStringLiteral("E233_移動後車両"));
    ASSERT_EQ(moved.size(), 3) << "the point is not copied";
    EXPECT_EQ(moved[0]->Dimension(), TGIS_DimensionType::XY);
    EXPECT_DOUBLE_EQ(moved[0]->GetPoint(0, 0).X, 2100);
    EXPECT_DOUBLE_EQ(moved[0]->GetPoint(0, 0).Y, -4990);
    EXPECT_EQ(moved[0]->GetPartSize(0), 3);
    EXPECT_EQ(moved[1]->GetField(QStringLiteral("DWG_LAYER")).toString(), QStringLiteral("壁"));

    const QList<TGIS_Shape*> line = shapesOf(viewer, QStringLiteral("E233_編成ライン"));
    ASSERT_EQ(line.size(), 1);
    EXPECT_DOUBLE_EQ(line[0]->GetPoint(0, 0).X, 2000);
    EXPECT_DOUBLE_EQ(line[0]->GetPoint(0, 0).Y, 0);
    EXPECT_DOUBLE_EQ(line[0]->GetPoint(0, 1).Y, -5000);
    const QList<TGIS_Shape*> label = shapesOf(viewer, QStringLiteral("E233_編成ラインラベル"));
    ASSERT_EQ(label.size(), 1);
    EXPECT_EQ(label[0]->GetField(QStringLiteral("_TEXT")).toString(), QStringLiteral("10両停目"));

    // The door step starts from the unmoved source, so the X shift of the placement has to be
    // passed in again. The second door gives 4100 + 2000 - 1000 = 5100 and 5300 + 2000 + 1000 =
    // 8300. The bands ignore CurrentY, which is -5000 here, and the wall line gets none.
    ASSERT_TRUE(logic->CreateDoorWidthPolygons(*train, 2000, &e)) << e.toStdString();
    auto* doorLayer = dynamic_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("E233_開口部ポリゴン")));
    ASSERT_TRUE(doorLayer);
    EXPECT_EQ(doorLayer->Transparency(), 30);
    EXPECT_EQ(doorLayer->FieldNames(), DxfFieldNames());
    const QList<TGIS_Shape*> doors = shapesOf(viewer, QStringLiteral("E233_開口部ポリゴン"));
    ASSERT_EQ(doors.size(), 2);
    const TGIS_Extent first = doors[0]->Extent();
    EXPECT_DOUBLE_EQ(first.XMin, 1100);
    EXPECT_DOUBLE_EQ(first.XMax, 3900);
    EXPECT_DOUBLE_EQ(first.YMin, -50000);
    EXPECT_DOUBLE_EQ(first.YMax, 4000);
    EXPECT_EQ(doors[0]->GetPartSize(0), 5);
    EXPECT_EQ(doors[1]->Extent().XMin, 5100);
    EXPECT_EQ(doors[1]->Extent().XMax, 8300);
    EXPECT_EQ(doors[0]->GetField(QStringLiteral("DXF_LAYER")).toString(), kDoor);
    EXPECT_EQ(doors[0]->GetField(QStringLiteral("DXF_WEIGHT")).toInt(), 1);

    // Running the steps again replaces their own layers and reads the drawing once.
    ASSERT_TRUE(logic->ReadTrainDrawing({QStringLiteral("E233"), QStringLiteral("10両停目"), 2}, &e));
    // Using the earlier train pointer here relies on the second read keeping the source layer
    // instead of loading a new one.
    ASSERT_TRUE(logic->CreateDoorWidthPolygons(*train, 2000, &e));
    for (const char* n : {"E233", "E233_移動後車両", "E233_編成ライン", "E233_編成ラインラベル", "E233_開口部ポリゴン"})
        EXPECT_EQ(layersNamed(viewer, QString::fromUtf8(n)), 1) << n;
    EXPECT_EQ(shapesOf(viewer, QStringLiteral("E233_開口部ポリゴン")).size(), 2);
}

TEST_F(KivoFixture, StoredLayerOfTheNameIsNeverReplaced)
{
    writeDrawing(drawing("E233.dxf"), {{"ドア", 100, 900}});
    const QString storedPath = dir.filePath(QStringLiteral("kept.shp"));
    {
        TGIS_LayerVector l;
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
        s->AddPart();
        s->AddPoint({0, 0});
        s->AddPoint({1, 1});
        TGIS_IssueList issues;
        ASSERT_TRUE(GisWriteLayer(l, storedPath, issues));
    }
    QString e;
    // This layer carries an output's name but is backed by a shapefile, unlike the layers a run
    // makes for itself. The read has to stop with a message and leave it in place, with the same
    // pointer and its one shape.
    auto stored = GisCreateLayer(QStringLiteral("E233_編成ライン"), storedPath, &e);
    ASSERT_TRUE(stored && stored->Open());
    TGIS_Layer* kept = viewer.Add(std::move(stored));
    EXPECT_FALSE(logic->ReadTrainDrawing({QStringLiteral("E233"), QStringLiteral("x"), 1}, &e));
    EXPECT_EQ(e, QStringLiteral("出力レイヤーは既に存在しています"));
    EXPECT_EQ(viewer.Get(QStringLiteral("E233_編成ライン")), kept);
    EXPECT_EQ(shapesOf(viewer, QStringLiteral("E233_編成ライン")).size(), 1);
}

TEST_F(KivoFixture, MissingInputsAndUnsafeNamesAreToldPerRow)
{
    QString e;
    EXPECT_FALSE(logic->ReadTrainDrawing({QStringLiteral("none"), QStringLiteral("x"), 1}, &e));
    EXPECT_EQ(e, QStringLiteral("%1の読み込み時にエラーが発生").arg(drawing(QStringLiteral("none.dwg"))));
    // The file really exists one level above the drawing folder, so the failure shows that the
    // name is refused and not merely that nothing was found.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("outside.dxf")), "0\nEOF\n"));
    EXPECT_FALSE(logic->ReadTrainDrawing({QStringLiteral("../outside"), QStringLiteral("x"), 1}, &e));
    EXPECT_TRUE(e.contains(QStringLiteral("../outside")));
    // No E233 drawing exists in this test, yet the message is about the number: the offset is
    // checked before the drawing is looked for.
    EXPECT_FALSE(logic->ReadTrainDrawing({QStringLiteral("E233"), QStringLiteral("x"), QStringLiteral("二")}, &e));
    EXPECT_EQ(e, QStringLiteral("'二' は有効な浮動小数点数値ではありません"));
    logic->Params.DwgFolder = dir.filePath(QStringLiteral("nofolder"));
    EXPECT_FALSE(logic->ReadTrainDrawing({QStringLiteral("E233"), QStringLiteral("x"), 1}, &e));
    EXPECT_EQ(e, QStringLiteral("%1の読み込み時にエラーが発生").arg(dir.filePath(QStringLiteral("nofolder"))));
    EXPECT_EQ(viewer.LayerCount(), 0);

    // A drawing of a release GDAL cannot read, with its DXF beside: the DXF is read.
    logic->Params.DwgFolder = dir.filePath(QStringLiteral("dwg"));
    ASSERT_TRUE(testsupport::writeFile(drawing("E231.dwg"), QByteArray("AC1024") + QByteArray(100, '\0')));
    writeDrawing(drawing("E231.dxf"), {{"ドア", 0, 1000}});
    ASSERT_TRUE(logic->ReadTrainDrawing({QStringLiteral("E231"), QStringLiteral("x"), 0}, &e)) << e.toStdString();
    EXPECT_EQ(shapesOf(viewer, QStringLiteral("E231_移動後車両")).size(), 1);
}

TEST_F(KivoFixture, AutomaticRunStepsTheTrainsDownAndUnionsTheirDoors)
{
    TKivoFormationDb db;
    loadFormationTables(db);
    const TKivoTable rows = db.Formations();
    // E233 at X 2000 and E231 at X 2000 overlap; E235 at X 9000 stands apart. E231's drawing is missing.
    writeDrawing(drawing("E233.dxf"), {{"ドア", 100, 900}});
    writeDrawing(drawing("E235.dxf"), {{"ドア", 0, 500}, {"ドア", 3000, 3500}});
    logic->Params.CurrentY = 0;
    logic->Params.Shift = 5000;
    QList<int> progress;
    // The callback runs for every row, including the one whose drawing is missing, while the
    // viewer's updates are off. A failed row adds one problem text and the run goes on. Afterwards
    // updates are on again and CurrentY has its starting value.
    const QStringList problems = logic->RunAll(rows, [&](int i) {
        progress << i;
        EXPECT_FALSE(viewer.updatesEnabled());
    });
    EXPECT_EQ(progress, QList<int>({0, 1, 2}));
    ASSERT_EQ(problems.size(), 1) << problems.join(u'|').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("E231.dwg"))) << problems[0].toStdString();
    EXPECT_TRUE(viewer.updatesEnabled());
    EXPECT_FALSE(viewer.IsLocked());
    EXPECT_EQ(logic->Params.CurrentY, 0);

    // Formation lines end at the Y of their step: 0, (E231 skipped at -5000), -10000.
    const QList<TGIS_Shape*> l1 = shapesOf(viewer, QStringLiteral("E233_編成ライン"));
    const QList<TGIS_Shape*> l3 = shapesOf(viewer, QStringLiteral("E235_編成ライン"));
    ASSERT_EQ(l1.size(), 1);
    ASSERT_EQ(l3.size(), 1);
    EXPECT_DOUBLE_EQ(l1[0]->GetPoint(0, 1).Y, 0);
    // A skipped row still uses up its step: E235 is the third row, so it lies at 0 - 2 * 5000 =
    // -10000, not at -5000.
    EXPECT_DOUBLE_EQ(l3[0]->GetPoint(0, 1).Y, -10000);
    EXPECT_DOUBLE_EQ(l3[0]->GetPoint(0, 0).X, 9000);

    EXPECT_EQ(viewer.Get(QStringLiteral("_tmp_polygon")), nullptr);
    const QList<TGIS_Shape*> merged = shapesOf(viewer, QStringLiteral("開口部ポリゴン（統合）"));
    // Bands 1100..3900, 8000..10500 and 11000..13500: three separate polygons.
    ASSERT_EQ(merged.size(), 3);
    for (TGIS_Shape* s : merged)
        EXPECT_EQ(s->GetField(QStringLiteral("DXF_LAYER")).toString(), QStringLiteral("開口部ポリゴン（統合）"));

    // Widening the doors makes the last two bands overlap: they merge, and the rerun replaces the union.
    logic->Params.XDoor = 1500;
    ASSERT_TRUE(logic->CreateDoorWidthPolygons(*static_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("E235"))), 9000));
    QString e;
    // Collecting comes first because the merge works on what it gathered; the && stops the merge
    // if collecting fails.
    ASSERT_TRUE(logic->CollectOpeningPolygons(&e) && logic->MergeOpeningPolygons(&e)) << e.toStdString();
    EXPECT_EQ(layersNamed(viewer, QStringLiteral("開口部ポリゴン（統合）")), 1);
    const QList<TGIS_Shape*> again = shapesOf(viewer, QStringLiteral("開口部ポリゴン（統合）"));
    ASSERT_EQ(again.size(), 2);
    EXPECT_DOUBLE_EQ(again[0]->Area() + again[1]->Area(), (2800.0 + 6500.0) * 54000.0);
}

TEST_F(KivoFixture, AutomaticRunKeepsEveryPlacementOfARepeatedFormation)
{
    // E233 stops at two targets of the platform, X offsets 2 and 9: two rows of one drawing.
    TKivoFormationDb db;
    QString e;
    ASSERT_TRUE(db.LoadTable(QStringLiteral("T_停止目標セット"),
                             {QStringLiteral("ホームID"), QStringLiteral("ホーム内順序"), QStringLiteral("停止目標ID")},
                             {{1, 1, 10}, {1, 2, 20}}, &e)) << e.toStdString();
    ASSERT_TRUE(db.LoadTable(QStringLiteral("T_停止目標"),
                             {QStringLiteral("停止目標ID"), QStringLiteral("駅名"), QStringLiteral("ホーム"),
                              QStringLiteral("停止目標名"), QStringLiteral("表示名"), QStringLiteral("停止目標Xオフセット")},
                             {{10, "東京", "1番線", "10両", "10両停目", 2}, {20, "東京", "1番線", "8両", "8両停目", 9}}, &e));
    ASSERT_TRUE(db.LoadTable(QStringLiteral("T_編成セット"),
                             {QStringLiteral("停止目標ID"), QStringLiteral("編成ID"), QStringLiteral("停止目標内順序")},
                             {{10, 1, 1}, {20, 1, 1}}, &e));
    ASSERT_TRUE(db.LoadTable(QStringLiteral("T_編成"),
                             {QStringLiteral("編成ID"), QStringLiteral("表示名"), QStringLiteral("編成コード"), QStringLiteral("型式")},
                             {{1, "E233", "A1", "E233系"}}, &e));
    const TKivoTable rows = db.Formations();
    ASSERT_EQ(rows.Rows.size(), 2);
    writeDrawing(drawing("E233.dxf"), {{"ドア", 100, 900}});
    logic->Params.CurrentY = 0;
    // Within one run a second row of the same drawing adds to that drawing's layers, whereas
    // calling the single steps again replaces them. The second placement lies one default step of
    // 5000 lower.
    const QStringList problems = logic->RunAll(rows);
    ASSERT_TRUE(problems.isEmpty()) << problems.join(u'|').toStdString();

    // Both placements stay: the trains, their lines and labels, their door bands.
    EXPECT_EQ(layersNamed(viewer, QStringLiteral("E233_開口部ポリゴン")), 1);
    EXPECT_EQ(shapesOf(viewer, QStringLiteral("E233_移動後車両")).size(), 2);
    const QList<TGIS_Shape*> lines = shapesOf(viewer, QStringLiteral("E233_編成ライン"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_DOUBLE_EQ(lines[0]->GetPoint(0, 0).X, 2000);
    EXPECT_DOUBLE_EQ(lines[1]->GetPoint(0, 0).X, 9000);
    EXPECT_DOUBLE_EQ(lines[1]->GetPoint(0, 1).Y, -5000);
    const QList<TGIS_Shape*> labels = shapesOf(viewer, QStringLiteral("E233_編成ラインラベル"));
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[1]->GetField(QStringLiteral("_TEXT")).toString(), QStringLiteral("8両停目"));

    const QList<TGIS_Shape*> merged = shapesOf(viewer, QStringLiteral("開口部ポリゴン（統合）"));
    ASSERT_EQ(merged.size(), 2) << "one band per row";
    QList<std::pair<double, double>> bands;
    for (const TGIS_Shape* m : merged)
        bands << std::pair{m->Extent().XMin, m->Extent().XMax};
    // Sorting by left edge frees the checks from the order in which the union returns its
    // polygons. The second band is 100 + 9000 - 1000 = 8100 to 900 + 9000 + 1000 = 10900.
    std::sort(bands.begin(), bands.end());
    EXPECT_DOUBLE_EQ(bands[0].first, 1100);
    EXPECT_DOUBLE_EQ(bands[0].second, 3900);
    EXPECT_DOUBLE_EQ(bands[1].first, 8100);
    EXPECT_DOUBLE_EQ(bands[1].second, 10900);

    // A second run starts afresh: the same two bands, not four placements.
    ASSERT_TRUE(logic->RunAll(rows).isEmpty());
    EXPECT_EQ(shapesOf(viewer, QStringLiteral("E233_開口部ポリゴン")).size(), 2);
    EXPECT_EQ(shapesOf(viewer, QStringLiteral("開口部ポリゴン（統合）")).size(), 2);
}

TEST_F(KivoFixture, LoadedLayersGetDoorsOneStepBelowEachOther)
{
    writeDrawing(drawing("A.dxf"), {{"ドア", 100, 900}});
    writeDrawing(drawing("B.dxf"), {{"ドア", 100, 900}});
    QString e;
    for (const char* n : {"A", "B"})
        ASSERT_TRUE(logic->ReadTrainDrawing({QString::fromLatin1(n), QString(), 0}, &e)) << e.toStdString();
    logic->Params.CurrentY = 1000;
    // Each listed layer is first moved down by its position in the list, starting at one step: A
    // by 5000 and B by 10000 from CurrentY 1000. X moves by a fixed 11700, not by a stop offset,
    // and the moved copies made while reading are replaced. CurrentY itself is left as it was.
    ASSERT_TRUE(logic->CreateDoorWidthPolygonsForLayers({QStringLiteral("A"), QStringLiteral("B")}, &e)) << e.toStdString();
    EXPECT_EQ(logic->Params.CurrentY, 1000);
    const QList<TGIS_Shape*> a = shapesOf(viewer, QStringLiteral("A_移動後車両"));
    const QList<TGIS_Shape*> b = shapesOf(viewer, QStringLiteral("B_移動後車両"));
    ASSERT_EQ(a.size(), 2) << "every shape, the point too";
    EXPECT_DOUBLE_EQ(a[0]->GetPoint(0, 0).Y, 10 + 1000 - 5000);
    EXPECT_DOUBLE_EQ(b[0]->GetPoint(0, 0).Y, 10 + 1000 - 10000);
    EXPECT_DOUBLE_EQ(a[0]->GetPoint(0, 0).X, 100 + 11700);
    EXPECT_EQ(shapesOf(viewer, QStringLiteral("A_開口部ポリゴン")).size(), 1);
    ASSERT_TRUE(logic->MergeLoadedOpeningPolygons(&e)) << e.toStdString();
    EXPECT_EQ(shapesOf(viewer, QStringLiteral("開口部ポリゴン（統合）")).size(), 1) << "the two bands coincide";
    ASSERT_TRUE(logic->MergeLoadedOpeningPolygons(&e));
    EXPECT_EQ(shapesOf(viewer, QStringLiteral("開口部ポリゴン（統合）")).size(), 1) << "the union is not collected again";
}
