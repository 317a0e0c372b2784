// The three-point rotation and the split driven through the handlers with map
// coordinates; the split window's run button clicked as the user does.
#include "tools/edit/EditToolsSupport.h"

#include "kernel/GisCoordinateSystem.h"
#include "tools/edit/RotateLine.h"
#include "tools/edit/SplitShape.h"

#include <QPushButton>
#include <QTest>

namespace {

namespace m = brevant_mode;

// Both layers and the select mode are set up alike for each test. The shapes have UID 1 in their
// layers, which the tests rely on.
struct RotateLineFixture : EditToolFixture {
    TGIS_LayerVector* areas = nullptr;
    TGIS_LayerVector* roads = nullptr;
    void SetUp() override
    {
        EditToolFixture::SetUp();
        areas = addLayer("areas", TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
        areas->AddField("NAME", TGIS_FieldType::String, 20);
        roads = addLayer("roads", TGIS_ShapeType::Arc);
        // The heights 5 to 8 differ from corner to corner, so the test can tell which vertex went
        // where after a turn.
        add(*areas, TGIS_ShapeType::Polygon, {{100, 100, 5}, {100, 150, 6}, {150, 150, 7}, {150, 100, 8}, {100, 100, 5}})
            ->SetField("NAME", "sq");
        add(*roads, TGIS_ShapeType::Arc, {{0, 0}, {50, 0}, {100, 0}});
        gis->SetMode(TGIS_ViewerMode::Select);
    }
    void TearDown() override
    {
        // The tool keeps its click count between calls, so a half-finished run is ended here,
        // while the viewer still exists, and can't reach the next test.
        RotateLineTool().End(*gis);
        EditToolFixture::TearDown();
    }
    // Goes straight to the mouse-down handler with map coordinates. The base and direction 1 snap
    // to a vertex nearby, so these clicks may be slightly off.
    void click(double x, double y)
    {
        ToolEvent ev = at(x, y);
        RotateLineMouseDown(ev);
    }
};

TEST_F(RotateLineFixture, SquareTurnsAQuarterAboutItsCorner)
{
    setCurrent(*areas->GetShape(1));
    ASSERT_TRUE(StartRotateLineWith2Points(*gis));
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::ROTATE_LINE_ELEMENT_WITH2POINTS);
    EXPECT_EQ(link.last(), QStringLiteral("角度を２点指示で変更 > 基準点を指定してください"));
    click(151, 101); // base: the corner (150, 100)
    EXPECT_EQ(link.last(), QStringLiteral("角度を２点指示で変更 > 方向点１を指定してください"));
    click(101, 99); // direction 1: (100, 100), to the west of the base
    // This point is taken as clicked and not snapped. Direction 1 points west, at 180 degrees, and
    // this one south, at 270, so the turn is 90.
    click(150, 30); // direction 2: south of the base: +90 degrees counter-clockwise
    EXPECT_EQ(link.last(), QStringLiteral("角度を２点指示で変更 > 処理完了."));
    EXPECT_EQ(areas->GetShape(1), nullptr) << "the old UID is gone";
    const TGIS_Shape* turned = areas->GetShape(areas->GetLastUid());
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->GetFieldAsText("NAME"), "sq");
    const std::vector<TGIS_Point> pts = xy(*turned);
    ASSERT_EQ(pts.size(), 5u);
    // The ring now starts at the base, which stays in place. The old corner (100, 100) lies 50
    // west of it and lands 50 south, at (150, 50).
    const std::vector<TGIS_Point> want{{150, 100}, {150, 50}, {100, 50}, {100, 100}, {150, 100}};
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_NEAR(pts[i].X, want[i].X, 1e-6) << i;
        EXPECT_NEAR(pts[i].Y, want[i].Y, 1e-6) << i;
    }
    // Height 5 belonged to the corner (100, 100), now second in the ring, and 8 to the base, now
    // first.
    EXPECT_EQ(turned->GetPoint3D(0, 1).Z, 5) << "heights travel with their vertices";
    EXPECT_EQ(turned->GetPoint3D(0, 0).Z, 8);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
}

TEST_F(RotateLineFixture, LineBaseMustBeAnEndAndARestartBeginsAgain)
{
    setCurrent(*roads->GetShape(1));
    ASSERT_TRUE(StartRotateLineWith2Points(*gis));
    // The click snaps to (50, 0), which is no end of the line. All three clicks are sent, and the
    // line must still be unchanged after them.
    click(50, 1); // the middle vertex
    click(0, 1);
    click(50, 50);
    EXPECT_EQ(link.last(), QStringLiteral("始点か終点以外の指定はできません"));
    EXPECT_EQ(xy(*roads->GetShape(1)), (std::vector<TGIS_Point>{{0, 0}, {50, 0}, {100, 0}}));

    // A half run, then a new start: the counter begins at the base again.
    setCurrent(*roads->GetShape(1));
    ASSERT_TRUE(StartRotateLineWith2Points(*gis));
    click(100, 1);
    // The counter holds the clicks taken so far: 1 once the base is set, and 0 again after the
    // restart below.
    EXPECT_EQ(RotateLineTool().Click(), 1);
    setCurrent(*roads->GetShape(1));
    ASSERT_TRUE(StartRotateLineWith2Points(*gis));
    EXPECT_EQ(RotateLineTool().Click(), 0);
    click(100, 1); // base: the last vertex
    click(50, 1);  // direction 1 to the west
    // From west, 180 degrees, to north, 90, the turn is -90. The start (0, 0) lies 100 west of the
    // base and lands 100 north of it, at (100, 100).
    click(100, 60); // north: -90 degrees
    const TGIS_Shape* turned = roads->GetShape(roads->GetLastUid());
    const std::vector<TGIS_Point> pts = xy(*turned);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_NEAR(pts[0].X, 100, 1e-6);
    EXPECT_NEAR(pts[0].Y, 100, 1e-6);
    // The base was the last vertex and stays the last. Unlike the polygon ring, a line is not made
    // to begin at the base.
    EXPECT_NEAR(pts[2].X, 100, 1e-6) << "the order is kept";
    EXPECT_NEAR(pts[2].Y, 0, 1e-6);
}

TEST_F(RotateLineFixture, RefusedStarts)
{
    EXPECT_FALSE(StartRotateLineWith2Points(*gis));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("ラインまたはポリゴン図形を選択してから実行してください")});
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    // A second part is added to this ring, because the tool only takes shapes of a single part.
    TGIS_Shape* holed = add(*areas, TGIS_ShapeType::Polygon, {{0, 0}, {9, 0}, {0, 9}, {0, 0}});
    holed->AddPart();
    holed->AddPoint({1, 1});
    holed->AddPoint({2, 1});
    holed->AddPoint({1, 2});
    setCurrent(*holed);
    messages.clear();
    EXPECT_FALSE(StartRotateLineWith2Points(*gis));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("ホールや複合図形にはまだ対応していません！")});
    // The login may edit roads only. Shape 1 of areas is a plain square that could be rotated, so
    // the missing right is the one reason left to refuse.
    loginWithShapeRight("roads");
    setCurrent(*areas->GetShape(1));
    messages.clear();
    EXPECT_FALSE(StartRotateLineWith2Points(*gis));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーを編集する権限がありません")});
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
}

// ---------------------------------------------------------------- split

struct SplitFixture : EditToolFixture {
    TGIS_LayerVector* areas = nullptr;
    void SetUp() override
    {
        EditToolFixture::SetUp();
        areas = addLayer("areas", TGIS_ShapeType::Polygon);
        areas->AddField("NAME", TGIS_FieldType::String, 20);
        add(*areas, TGIS_ShapeType::Polygon, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}})->SetField("NAME", "sq");
        // The start of a split line looks for its layer in the legend selection and refuses
        // without one, so both this and the current shape are set.
        link.legendLayer = "areas";
        setCurrent(*areas->GetShape(1));
    }
    // Sends a move before the press, as a real mouse would, and for the right button also the
    // right-click handler, which finishes the line.
    void press(double x, double y, Qt::MouseButton b = Qt::LeftButton)
    {
        ToolEvent ev = at(x, y, b);
        SplitShapeMouseMove(ev);
        SplitShapeMouseDown(ev);
        if (b == Qt::RightButton)
            SplitShapeRightClick(ev);
    }
    // Begins a new line each time, so a test can call it again after a refusal. A failed ASSERT
    // leaves only this helper and not the test that called it.
    void drawLine(std::initializer_list<TGIS_Point> pts)
    {
        ASSERT_TRUE(StartSplitLine(*gis));
        for (const TGIS_Point& p : pts)
            press(p.X, p.Y);
        // The position of the right press does not count: if (0, 0) became a vertex, the line
        // would be longer than the 120 m reported.
        press(0, 0, Qt::RightButton);
    }
};

TEST_F(SplitFixture, SquareCutIntoTwoPiecesWithTheSplitFields)
{
    drawLine({{50, -10}, {50, 110}});
    EXPECT_EQ(link.last(), QStringLiteral("図形を分割 > 完了 > 距離: 120.000 m (右クリック＝線クリア)"));
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SPLIT_SHAPE_WITH_LINE) << "the mode stays";
    // The return value is the number of pieces made, and 0 stands for a refusal. The source shape
    // is not among them, so the layer holds 3 shapes afterwards.
    ASSERT_EQ(SplitCurrentShape(*gis, {}), 2);
    const auto shapes = live(*areas);
    ASSERT_EQ(shapes.size(), 3u) << "the split shape stays";
    // _CUT is 1 on the shape that was split and 2 on its pieces. The pieces also carry the UID and
    // the layer name of their source.
    EXPECT_EQ(shapes[0]->GetFieldAsText("_CUT"), "1");
    double area = 0;
    for (size_t i = 1; i < shapes.size(); ++i) {
        EXPECT_EQ(shapes[i]->GetFieldAsText("NAME"), "sq");
        EXPECT_EQ(shapes[i]->GetFieldAsText("_CUT"), "2");
        EXPECT_EQ(shapes[i]->GetFieldAsText("_LAYERUID"), "1");
        EXPECT_EQ(shapes[i]->GetFieldAsText("_LAYERNAME"), "areas");
        EXPECT_TRUE(shapes[i]->HasParams()) << "own fill colour";
        EXPECT_NEAR(shapes[i]->Area(), 5000, 1e-6);
        area += shapes[i]->Area();
    }
    EXPECT_NEAR(area, 10000, 1e-6);
    EXPECT_EQ(areas->FieldInfo(areas->FindField("_LAYERUID")).Width, 10);
    EXPECT_TRUE(brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty()) << "the current shape is cleared";
}

TEST_F(SplitFixture, TheWindowsRunSaysItSplitAndASecondRunAsksForAShape)
{
    TfrmSplitPolygon& window = EnsureSplitPolygonWindow(nullptr);
    window.show();
    drawLine({{50, -10}, {50, 110}});
    // Cleared after the drawing, so that the list shows only what the run button brings up.
    messages.clear();
    QTest::mouseClick(window.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(live(*areas).size(), 3u);
    EXPECT_TRUE(messages.texts().isEmpty()) << "a split needs no box to be answered";
    EXPECT_EQ(link.last(), QStringLiteral("図形を分割 > 処理完了. 2 個の図形に分割しました"));
    // The split shape is no longer the current one: the next run says so.
    QTest::mouseClick(window.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(live(*areas).size(), 3u);
    // The first run cleared the current shape. Without that, a second click would cut the kept
    // source again and double the pieces.
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("対象の図形を取得できませんでした\r（正しく図形を選択してください）")});
    ShowSplitPolygonForm(0);
}

TEST_F(SplitFixture, TouchingLineAndRefusalsChangeNothing)
{
    // The line runs along the lower edge of the square. It touches the shape but does not pass
    // through its inside, so there is nothing to cut.
    drawLine({{-10, 0}, {110, 0}});
    messages.clear();
    EXPECT_EQ(SplitCurrentShape(*gis, {}), 0);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("有効な分割線がありません")});
    EXPECT_EQ(live(*areas).size(), 1u);
    EXPECT_EQ(areas->FindField("_CUT"), -1) << "nothing is written on a refusal";

    // A line that would cut is drawn first, so that only the missing edit right can cause the
    // refusal.
    drawLine({{50, -10}, {50, 110}});
    loginWithShapeRight("other");
    messages.clear();
    EXPECT_EQ(SplitCurrentShape(*gis, {}), 0);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーを編集する権限がありません")});
    EXPECT_EQ(live(*areas).size(), 1u);

    const int current = brevant_setting.CURRENT_ELEMENT_UID;
    // The login still lacks the right, yet the message is about the shape, so the shape is looked
    // up before the right is checked.
    brevant_setting.CURRENT_ELEMENT_UID = 0;
    messages.clear();
    EXPECT_EQ(SplitCurrentShape(*gis, {}), 0);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("対象の図形を取得できませんでした\r（正しく図形を選択してください）")});
    brevant_setting.CURRENT_ELEMENT_UID = current;

    // Ends the restricted login, so that the start can only be refused for the empty legend
    // selection.
    ResetLoginSession();
    link.legendLayer.clear();
    messages.clear();
    EXPECT_FALSE(StartSplitLine(*gis));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("レジェンドパネルから対象のレイヤーを選択してください")});
}

TEST_F(SplitFixture, RightPressAddsNoVertexInAnyMode)
{
    ASSERT_TRUE(StartSplitLine(*gis));
    press(50, -10);
    press(50, 110);
    // The right click must finish the line in the viewer's drag mode too, without a press handler
    // running before it.
    gis->SetMode(TGIS_ViewerMode::Drag);
    ToolEvent right = at(0, 0, Qt::RightButton);
    SplitShapeRightClick(right);
    EXPECT_EQ(link.last(), QStringLiteral("図形を分割 > 完了 > 距離: 120.000 m (右クリック＝線クリア)"));
    // With no vertex at all: an empty line, length 0, no index below zero.
    SplitShapeRightClick(right);
    EXPECT_EQ(link.last(), QStringLiteral("図形を分割 > 完了 > 距離: 0.000 m (右クリック＝線クリア)"));
}

TEST_F(SplitFixture, LineDrawnInTheViewerSystemCutsALayerInAnother)
{
    // The viewer shows Web Mercator; the layer is stored in degrees.
    gis->SetCS(TGIS_CSFactory::ByEPSG(3857));
    TGIS_LayerVector* geo = addLayer("geo", TGIS_ShapeType::Polygon);
    geo->SetCS(TGIS_CSFactory::ByEPSG(4326));
    add(*geo, TGIS_ShapeType::Polygon, {{139, 35}, {140, 35}, {140, 36}, {139, 36}, {139, 35}});
    setCurrent(*geo->GetShape(1));
    link.legendLayer = "geo";
    // 139.5 E in metres of Web Mercator; the line runs well past both edges.
    const double x = 139.5 * 20037508.342789244 / 180.0;
    ASSERT_TRUE(StartSplitLine(*gis));
    // Latitudes 35 and 36 are at about 4163900 and 4300600 m, so both ends lie outside the square.
    ToolEvent a = at(x, 4000000), b = at(x, 4500000);
    SplitShapeMouseDown(a);
    SplitShapeMouseDown(b);
    ToolEvent r = at(0, 0, Qt::RightButton);
    SplitShapeRightClick(r);
    ASSERT_EQ(SplitCurrentShape(*gis, {false, false}), 2);
    const auto shapes = live(*geo);
    ASSERT_EQ(shapes.size(), 3u);
    // The layer is in degrees, so the area is too: 1 x 1 degree, and the pieces must add up to it.
    EXPECT_NEAR(shapes[1]->Area() + shapes[2]->Area(), 1.0, 1e-9);
    // The smaller right edge belongs to the western piece, whichever of the two comes first, and
    // it must lie on the cut.
    EXPECT_NEAR(std::min(shapes[1]->Extent().XMax, shapes[2]->Extent().XMax), 139.5, 1e-6);
    EXPECT_EQ(geo->FindField("_CUT"), -1) << "no split fields asked for";
}

} // namespace
