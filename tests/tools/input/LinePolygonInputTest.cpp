// Line and polygon input driven through the handlers with map coordinates.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisCoordinateSystem.h"
#include "shared/brevantLib.h"
#include "tools/input/LinePolygonInput.h"
#include "tools/input/NewElementFrm.h"

#include <QCheckBox>

namespace {

namespace m = brevant_mode;

struct LineInputFixture : InputToolFixture {
    TGIS_LayerVector* target = nullptr;
    void start(TLinePolygonInput& tool, TGIS_ShapeType type, TGIS_DimensionType dim = TGIS_DimensionType::XY)
    {
        target = addLayer("input", type, dim);
        brevant_setting.APG_CURRENTLAYER = "INPUT"; // names are found without case
        // The mode follows from the tool's address: the line tool gets the line mode and whatever
        // else is passed gets the polygon mode.
        brevant_setting.CURRENT_mode = &tool == &LineInput() ? QString(m::CREATE_NEWELEMENT_LINE)
                                                             : QString(m::CREATE_NEWELEMENT_POLYGON);
        gis->SetMode(TGIS_ViewerMode::Edit);
        tool.Start(*gis);
    }
    // Sends the move before the press, as a real mouse does. Right-angle input depends on this
    // order, because the press takes the point that the last move corrected.
    void click(TLinePolygonInput& tool, double x, double y)
    {
        ToolEvent ev = at(x, y);
        tool.MouseMove(ev);
        tool.MouseDown(ev);
    }
    void right(TLinePolygonInput& tool)
    {
        // The position is arbitrary: the right click ends the input and (0, 0) does not become a
        // vertex.
        ToolEvent ev = at(0, 0, Qt::RightButton);
        tool.RightClick(ev);
    }
    // Reads part 0 only, which is enough because each input makes a single-part shape.
    std::vector<TGIS_Point> points(const TGIS_Shape& s)
    {
        std::vector<TGIS_Point> out;
        for (int i = 0; i < s.GetPartSize(0); ++i)
            out.push_back(s.GetPoint(0, i));
        return out;
    }
};

TEST_F(LineInputFixture, ThreeClicksAndARightClickWriteOneLineWithTheTemplateValue)
{
    start(LineInput(), TGIS_ShapeType::Arc);
    // Field name and value are set after Start and still reach the shape, so the tool reads them
    // later than its start.
    brevant_setting.APG_REFERENCE1 = "CODE";
    brevant_setting.APG_REFERENCE2 = "7";
    click(LineInput(), 10, 10);
    // The prompt names the vertex to come, not the last one: one click asks for the 2nd, three
    // clicks ask for the 4th.
    EXPECT_EQ(link.last(), QStringLiteral("ラインを入力 > 2点目を指定するか､右クリックで完了してください"));
    click(LineInput(), 50, 10);
    click(LineInput(), 50, 80);
    EXPECT_EQ(link.last(), QStringLiteral("ラインを入力 > 4点目を指定するか､右クリックで完了してください"));
    TGIS_LayerVector* work = nullptr;
    // Fills the pointer by reference; it stays usable after the right click because the layer is
    // emptied, not removed.
    FindVectorLayer(work, *gis, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    ASSERT_NE(work, nullptr);
    // Three vertices have two segments between them, (10,10)-(50,10) and (50,10)-(50,80).
    EXPECT_EQ(work->ShapeCount(), 2) << "one work segment per fixed segment";
    right(LineInput());
    ASSERT_EQ(target->ShapeCount(), 1);
    const TGIS_Shape& s = *target->ShapeAt(0);
    EXPECT_EQ(s.ShapeType(), TGIS_ShapeType::Arc);
    EXPECT_EQ(points(s), (std::vector<TGIS_Point>{{10, 10}, {50, 10}, {50, 80}}));
    EXPECT_EQ(s.GetFieldAsText("CODE"), "7");
    // The layer had no such field; the write made it with this width.
    EXPECT_EQ(target->FieldInfo(target->FindField("CODE")).Width, 255);
    EXPECT_EQ(link.last(), QStringLiteral("ライン入力 > 処理完了 > 頂点数: 3 点"));
    EXPECT_EQ(work->ShapeCount(), 0) << "the work layer is emptied after the write";
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_NEWELEMENT_LINE) << "the mode repeats";
    EXPECT_FALSE(LineInput().Collecting());
}

TEST_F(LineInputFixture, TooFewVerticesWriteNothingAndKeepCollecting)
{
    start(LineInput(), TGIS_ShapeType::Arc);
    // Nothing has been clicked yet, so there is no vertex to write and the click must be harmless.
    right(LineInput());
    EXPECT_EQ(target->ShapeCount(), 0) << "a right click before the first vertex";
    click(LineInput(), 10, 10);
    click(LineInput(), 10, 10); // on the last vertex: adds nothing
    right(LineInput());
    EXPECT_EQ(target->ShapeCount(), 0);
    EXPECT_TRUE(LineInput().Collecting());
    // The refusal is said before the prompt.
    EXPECT_EQ(link.last(),
              QStringLiteral("ラインを入力 > ラインには異なる2点が必要です > 2点目を指定するか､右クリックで完了してください"));
    // The refused right click kept (10, 10), so one more distinct vertex is enough for a two-point
    // line.
    click(LineInput(), 20, 10);
    right(LineInput());
    EXPECT_EQ(target->ShapeCount(), 1);
    EXPECT_EQ(target->ShapeAt(0)->GetPartSize(0), 2);

    // A field without a value is not made.
    brevant_setting.APG_REFERENCE1 = "CODE";
    // The tool accepts a new line straight after a write, without a second Start. APG_REFERENCE2
    // is still empty here, and FindField gives a negative index for a field that does not exist.
    click(LineInput(), 0, 0);
    click(LineInput(), 5, 5);
    right(LineInput());
    EXPECT_LT(target->FindField("CODE"), 0);
}

TEST_F(LineInputFixture, PolygonNeedsThreePointsOffOneLineAndIsClosed)
{
    start(PolygonInput(), TGIS_ShapeType::Polygon);
    // All three lie on y = x, so the area is 0: 10 * 20 - 10 * 20. Three vertices alone are
    // therefore not a sufficient test for a polygon.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 10.0}, {20.0, 20.0}})
        click(PolygonInput(), x, y);
    right(PolygonInput());
    EXPECT_EQ(target->ShapeCount(), 0) << "three points on one line make no polygon";
    EXPECT_EQ(link.last(), QStringLiteral("ポリゴンを入力 > ポリゴンには一直線上にない3点が必要です > "
                                          "4点目を指定するか､右クリックで完了してください"));
    // The earlier three vertices are kept and this one leaves their line, so the ring gets four
    // corners plus the repeated first point, five in all. The status text counts only the four
    // clicked ones.
    click(PolygonInput(), 20, 0);
    right(PolygonInput());
    ASSERT_EQ(target->ShapeCount(), 1);
    const std::vector<TGIS_Point> ring = points(*target->ShapeAt(0));
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.front(), ring.back());
    EXPECT_EQ(link.last(), QStringLiteral("ポリゴン入力 > 処理完了 > 頂点数: 4 点"));
}

TEST_F(LineInputFixture, RightAngleInputCorrectsMovesAndClicks)
{
    // The right-angle box belongs to the new element window, so the window has to exist before the
    // input starts.
    EnsureNewElementWindow(nullptr).ckChoku->setChecked(true);
    start(PolygonInput(), TGIS_ShapeType::Polygon);
    click(PolygonInput(), 0, 0);
    click(PolygonInput(), 10, 0);
    // The previous segment runs east to (10, 0) and the pointer is 3 across and 4 up from it, a
    // distance of 5, so the vertex becomes (15, 0).
    click(PolygonInput(), 13, 4); // straight on, at the pointer's distance
    ToolEvent again = at(13, 4);
    PolygonInput().MouseDown(again); // no move since: the same corrected point, nothing added
    // Measured from the corrected vertex (15, 0), not from the raw click: 3 back and 4 up is
    // distance 5 to the left rear, so the line turns left to (15, 5).
    click(PolygonInput(), 12, 4);   // turns left
    right(PolygonInput());
    // Deleted before the assertions, since a failing ASSERT leaves the test at once and the
    // checked box would carry over to later tests.
    delete NewElementWindow();
    ASSERT_EQ(target->ShapeCount(), 1);
    const std::vector<TGIS_Point> ring = points(*target->ShapeAt(0));
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_NEAR(ring[2].X, 15, 1e-9);
    EXPECT_NEAR(ring[2].Y, 0, 1e-9);
    EXPECT_NEAR(ring[3].X, 15, 1e-9);
    EXPECT_NEAR(ring[3].Y, 5, 1e-9);
}

TEST_F(LineInputFixture, FifteenHundredVerticesAreAllWritten)
{
    start(LineInput(), TGIS_ShapeType::Arc);
    for (int i = 0; i < 1500; ++i) {
        // Consecutive vertices alternate between y = 0 and y = 3, so none repeats the one before
        // it and gets dropped. The presses come without moves, which plain line input does not
        // need.
        ToolEvent ev = at(i * 0.2, (i % 2) * 3.0);
        LineInput().MouseDown(ev);
    }
    right(LineInput());
    ASSERT_EQ(target->ShapeCount(), 1);
    EXPECT_EQ(target->ShapeAt(0)->GetPartSize(0), 1500);
}

TEST_F(LineInputFixture, ThreeDimensionalLayerGetsZZeroAndAMissingLayerIsReported)
{
    start(LineInput(), TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
    click(LineInput(), 1, 2);
    click(LineInput(), 3, 4);
    right(LineInput());
    ASSERT_EQ(target->ShapeCount(), 1);
    EXPECT_EQ(target->ShapeAt(0)->Dimension(), TGIS_DimensionType::XYZ);
    // The arguments are part and vertex, so this is the second vertex; the clicks carry no height
    // and Z is filled with 0.
    EXPECT_EQ(target->ShapeAt(0)->GetPoint3D(0, 1), TGIS_Point3D(3, 4, 0));

    // The layer name is changed between two lines, and the write then looks for the new name. The
    // vertices are collected normally and the failure shows only at the right click.
    brevant_setting.APG_CURRENTLAYER = "nothere";
    click(LineInput(), 1, 2);
    click(LineInput(), 3, 4);
    // Cleared so that the list holds only what the failed write reports.
    messages.clear();
    right(LineInput());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("次のレイヤの取得または書き込みに失敗しました\rnothere")});
    EXPECT_EQ(link.last(), QStringLiteral("処理を中断しました"));
    EXPECT_FALSE(LineInput().Collecting());
}

TEST_F(LineInputFixture, RightClickInAPanModeOnlyReturnsToEdit)
{
    start(LineInput(), TGIS_ShapeType::Arc);
    click(LineInput(), 1, 2);
    click(LineInput(), 3, 4);
    // In each of these view modes the right click is used up by the return to Edit. The two
    // vertices must survive all three rounds, which the final right click proves by writing them.
    for (TGIS_ViewerMode mode : {TGIS_ViewerMode::Drag, TGIS_ViewerMode::Zoom, TGIS_ViewerMode::ZoomEx}) {
        gis->SetMode(mode);
        right(LineInput());
        EXPECT_EQ(gis->Mode(), TGIS_ViewerMode::Edit);
        EXPECT_EQ(target->ShapeCount(), 0);
    }
    right(LineInput());
    EXPECT_EQ(target->ShapeCount(), 1);
}

TEST_F(LineInputFixture, VerticesAreWrittenInTheLayersCoordinateSystem)
{
    start(LineInput(), TGIS_ShapeType::Arc);
    gis->SetCS(TGIS_CSFactory::ByEPSG(3857));
    target->SetCS(TGIS_CSFactory::ByEPSG(4326));
    // The vertices are in the viewer's system, in metres. 111319.49 m is one degree along the
    // equator on a sphere of radius 6378137 m, so the stored X must be 1.0.
    std::vector<TGIS_Point3D> v{{0, 0}, {111319.49079327357, 0}};
    ASSERT_TRUE(WriteNewLine(*gis, "input", {}, {}, v));
    const TGIS_Point end = target->ShapeAt(0)->GetPoint(0, 1);
    EXPECT_NEAR(end.X, 1.0, 1e-6) << "one degree of longitude";
    EXPECT_NEAR(end.Y, 0.0, 1e-6);
}

// The result keeps the pointer's distance from b but moves the point onto a direction that differs
// from segment a-b by a multiple of 90 degrees. Each row has a 3-4-5 offset, so the distance is 5
// throughout.
TEST(RightAngleCorrection, TurnsByQuarterTurnsChosenByQuadrant)
{
    struct Row {
        TGIS_Point a, b, pointer, expected;
    } rows[] = {
        // Segment pointing east, pointer north-east: straight on.
        {{0, 0}, {10, 0}, {13, 4}, {15, 0}},
        // Pointer north-west (quadrant 2): turn left.
        {{0, 0}, {10, 0}, {7, 4}, {10, 5}},
        // Pointer south-east (quadrant 4): turn right.
        {{0, 0}, {10, 0}, {13, -4}, {10, -5}},
        // Segment straight down (270), pointer in the first quadrant: direction 0, not 360.
        {{0, 10}, {0, 0}, {3, 4}, {5, 0}},
    };
    for (const Row& r : rows) {
        const TGIS_Point got = RightAngleCorrected(r.a, r.b, r.pointer);
        EXPECT_NEAR(got.X, r.expected.X, 1e-9) << r.pointer.X << "," << r.pointer.Y;
        EXPECT_NEAR(got.Y, r.expected.Y, 1e-9) << r.pointer.X << "," << r.pointer.Y;
    }
}

} // namespace
