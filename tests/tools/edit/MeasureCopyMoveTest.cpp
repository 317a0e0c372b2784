// Measuring, copy and paste, and moving driven through the handlers with map
// coordinates.
#include "tools/edit/EditToolsSupport.h"

#include "tools/edit/CopyPasteElement.h"
#include "tools/edit/Measure.h"
#include "tools/edit/MoveElement.h"

#include "kernel/GisCoordinateSystem.h"

#include <QCoreApplication>

namespace {

namespace m = brevant_mode;

// Drives the measuring, copying and moving tools by calling their mouse handlers with events made
// from map coordinates. The mode in the state record says which tool is at work and changes as a
// tool goes on, so the fixtures set it before the first click. Measuring collects vertices until a
// right click, copying goes from a pick to any number of pastes, and moving takes one release to
// pick and a second one to drop. The results are read from the layers, the status link and the
// state record.
struct MeasureFixture : EditToolFixture {
    void start(bool polygon)
    {
        addLayer("roads", TGIS_ShapeType::Arc);
        brevant_setting.CURRENT_mode = polygon ? QString(m::MEASURE_DISTANCE_WITH_POLYGON)
                                               : QString(m::MEASURE_DISTANCE_WITH_LINE);
        // The click count lives in the shared state record; zero makes the next press the first
        // vertex.
        brevant_setting.MEASURE_DISTANCE_CLICK = 0;
        gis->SetMode(TGIS_ViewerMode::Edit);
    }
    // Sends the move before the press, as a real pointer does, and for the right button also the
    // click that finishes the measurement.
    void press(double x, double y, Qt::MouseButton b = Qt::LeftButton)
    {
        ToolEvent ev = at(x, y, b);
        MeasureMouseMove(ev);
        MeasureMouseDown(ev);
        if (b == Qt::RightButton)
            MeasureRightClick(ev);
    }
    // Gives the layer the measurement is drawn in, or null while the viewer has none.
    TGIS_LayerVector* work()
    {
        TGIS_LayerVector* l = nullptr;
        FindVectorLayer(l, *gis, brevant_setting.SYSTEM_GENERAL_BUFFERS);
        return l;
    }
};

TEST_F(MeasureFixture, ThreeClicksMeasureTheTwoSegments)
{
    start(false);
    press(0, 0);
    EXPECT_EQ(link.last(), QStringLiteral("線で計測 > 2点目を指定するか､右クリックで完了してください"));
    press(30, 0);
    press(30, 0); // on the last vertex: adds nothing, and says why
    // The refused vertex is not counted: two are fixed, so the third is still the one asked for.
    EXPECT_EQ(link.last(), QStringLiteral("線で計測 > 直前の頂点と同じ点なので追加しません > "
                                          "3点目を指定するか､右クリックで完了してください"));
    press(30, 40, Qt::MiddleButton); // every button but the right one adds its vertex
    EXPECT_EQ(link.last(), QStringLiteral("線で計測 > 4点目を指定するか､右クリックで完了してください"));
    ASSERT_NE(work(), nullptr);
    EXPECT_EQ(live(*work()).size(), 2u) << "one segment per fixed vertex pair";
    // Far off the line on purpose: had this point been added, the total would be more than 30 + 40
    // = 70.
    press(99, 99, Qt::RightButton); // the right press adds nothing
    EXPECT_EQ(link.last(), QStringLiteral("線で計測 > 完了 > 距離: 70.000 m (右クリック＝線クリア)"));
    // On completion the two separate segments give way to one line through all three vertices.
    ASSERT_EQ(live(*work()).size(), 1u);
    EXPECT_EQ(xy(*live(*work())[0]), (std::vector<TGIS_Point>{{0, 0}, {30, 0}, {30, 40}}));
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::MEASURE_DISTANCE_WITH_LINE) << "the mode stays";
    // Back at zero with the mode unchanged, so the next left press begins a new measurement.
    EXPECT_EQ(brevant_setting.MEASURE_DISTANCE_CLICK, 0);

    // A right click while waiting clears the result and shows 0.
    press(5, 5, Qt::RightButton);
    EXPECT_EQ(link.last(), QStringLiteral("線で計測 > 完了 > 距離: 0.000 m (右クリック＝線クリア)"));
    EXPECT_TRUE(live(*work()).empty());
}

TEST_F(MeasureFixture, PolygonAreaAndTooFewVertices)
{
    start(true);
    press(0, 0);
    press(10, 0);
    // Two vertices enclose nothing, so the measurement ends normally with an area of 0 and no
    // refusal.
    press(10, 0, Qt::RightButton);
    EXPECT_EQ(link.last(), QStringLiteral("面で計測 > 完了 > 面積: 0.000 ㎡ (右クリック＝面クリア)"));
    press(0, 0);
    press(20, 0);
    press(20, 10);
    press(0, 10);
    // The ring is closed from (0, 10) back to the start without a click for it: 20 * 10 = 200.
    press(0, 0, Qt::RightButton);
    EXPECT_EQ(link.last(), QStringLiteral("面で計測 > 完了 > 面積: 200.000 ㎡ (右クリック＝面クリア)"));
}

TEST_F(MeasureFixture, GeographicViewerMeasuresInMetres)
{
    start(false);
    gis->SetCS(TGIS_CSFactory::ByEPSG(4326));
    // X is the longitude and Y the latitude, so the line runs straight north for one degree.
    press(139.0, 35.0);
    press(139.0, 36.0);
    press(0, 0, Qt::RightButton);
    // One degree of latitude at 35.5 degrees north is about 110.95 km.
    EXPECT_NEAR(MeasureTool().LastValue(), 110950, 200);
}

// ---------------------------------------------------------------- copy and paste

struct CopyFixture : EditToolFixture {
    TGIS_LayerVector* pts = nullptr;
    TGIS_LayerVector* areas = nullptr;
    void SetUp() override
    {
        EditToolFixture::SetUp();
        pts = addLayer("pts", TGIS_ShapeType::Point);
        pts->AddField("NAME", TGIS_FieldType::String, 20);
        add(*pts, TGIS_ShapeType::Point, {{10, 10}})->SetField("NAME", "p1");
        areas = addLayer("areas", TGIS_ShapeType::Polygon);
        areas->AddField("CODE", TGIS_FieldType::Number, 5);
        // 20 wide and 10 high with its centroid at (110, 105); the expected places of the pastes
        // follow from these sizes.
        add(*areas, TGIS_ShapeType::Polygon, {{100, 100}, {120, 100}, {120, 110}, {100, 110}, {100, 100}})
            ->SetField("CODE", 7);
        // The pick mode goes with a viewer in select mode; a successful pick changes both.
        brevant_setting.CURRENT_mode = QString(m::GET_COPY_ELEMENT);
        gis->SetMode(TGIS_ViewerMode::Select);
    }
};

TEST_F(CopyFixture, PickThenThreePastesKeepTheValues)
{
    ToolEvent pick = at(110, 105);
    GetCopyElementMouseDown(pick);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::PASTE_ELEMENT);
    EXPECT_EQ(gis->Mode(), TGIS_ViewerMode::Edit);
    // The same press must not go on to act as the first paste after the mode has changed.
    EXPECT_EQ(live(*areas).size(), 1u) << "the pick click pastes nothing";
    for (const TGIS_Point p : {TGIS_Point(200, 200), TGIS_Point(300, 50), TGIS_Point(0, 0)}) {
        ToolEvent ev = at(p.X, p.Y);
        PasteElementMouseDown(ev);
    }
    const auto shapes = live(*areas);
    ASSERT_EQ(shapes.size(), 4u);
    // Index 0 is the original; the pastes follow in the order of the clicks.
    for (size_t i = 1; i < shapes.size(); ++i)
        EXPECT_EQ(shapes[i]->GetFieldAsText("CODE"), "7");
    EXPECT_NEAR(shapes[1]->Centroid().X, 200, 1e-9);
    EXPECT_NEAR(shapes[1]->Centroid().Y, 200, 1e-9);
    // The centroid lands on X 300 and the ring is 20 wide, so its left edge is at 300 - 10 = 290.
    EXPECT_NEAR(shapes[2]->Extent().XMin, 290, 1e-9);
    ToolEvent right = at(0, 0, Qt::RightButton);
    PasteElementRightClick(right);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(gis->Mode(), TGIS_ViewerMode::Select);
    EXPECT_EQ(link.last(), QStringLiteral("ペースト処理完了"));
}

TEST_F(CopyFixture, APickNeverTakesAShapeOfASystemLayer)
{
    // A finished measurement lies over the point, nearer to the click.
    TGIS_LayerVector* work = nullptr;
    EnsureSystemLayer(work, *gis, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    // This line runs right through the click at (10, 12) while the point is 2 away, so a plain
    // search for the nearest shape would take the line.
    add(*work, TGIS_ShapeType::Arc, {{0, 12}, {20, 12}});
    ToolEvent pick = at(10, 12);
    GetCopyElementMouseDown(pick);
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, "pts");
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::PASTE_ELEMENT);
}

TEST_F(CopyFixture, PointsArePastedOnTheClickAndRefusalsChangeNothing)
{
    setCurrent(*pts->GetShape(1));
    // Copies the current shape directly, with no pick click before it.
    ASSERT_TRUE(StartCopyElement(*gis));
    ToolEvent ev = at(33, 44);
    PasteElementMouseDown(ev);
    ASSERT_EQ(live(*pts).size(), 2u);
    EXPECT_EQ(live(*pts)[1]->GetPoint(0, 0), TGIS_Point(33, 44));
    EXPECT_EQ(live(*pts)[1]->GetFieldAsText("NAME"), "p1");

    // A click away from every shape picks nothing.
    brevant_setting = Tbrevant_setting{};
    // The reset above wiped the whole state record, the mode included, so the pick mode has to be
    // set again.
    brevant_setting.CURRENT_mode = QString(m::GET_COPY_ELEMENT);
    ToolEvent miss = at(60, 60);
    GetCopyElementMouseDown(miss);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::GET_COPY_ELEMENT);

    loginWithShapeRight("areas");
    messages.clear();
    ToolEvent pick = at(10, 10);
    GetCopyElementMouseDown(pick);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーの図形をコピーする権限がありません")});
    // After a refusal the tool still waits for a pick, so the user can click another shape.
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::GET_COPY_ELEMENT);

    pts->SetReadOnly(true);
    // Ends the session so that the missing right cannot be the reason; only the read-only mark is
    // left to refuse.
    ResetLoginSession();
    messages.clear();
    EXPECT_FALSE(StartCopyElement(*gis));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーは読み込み専用です。")});
}

// ---------------------------------------------------------------- moving

struct MoveFixture : EditToolFixture {
    TGIS_LayerVector* pts = nullptr;
    TGIS_LayerVector* areas = nullptr;
    void SetUp() override
    {
        EditToolFixture::SetUp();
        // The tool object is shared between tests, so a move left open would make the first
        // release here a drop and not a pick.
        MoveElementTool().Cancel();
        pts = addLayer("pts", TGIS_ShapeType::Point);
        add(*pts, TGIS_ShapeType::Point, {{10, 10}});
        areas = addLayer("areas", TGIS_ShapeType::Polygon);
        add(*areas, TGIS_ShapeType::Polygon, {{100, 100}, {140, 100}, {140, 120}, {100, 120}, {100, 100}});
        brevant_setting.CURRENT_mode = QString(m::MOVE_ELEMENT);
        gis->SetMode(TGIS_ViewerMode::Select);
    }
    void TearDown() override
    {
        // Comes before the base teardown, so that an open move is given up while the fixture is
        // still in place.
        MoveElementTool().Cancel();
        EditToolFixture::TearDown();
    }
    // Plays both roles: the pick when no move is open, and the drop when one is.
    void release(double x, double y)
    {
        ToolEvent ev = at(x, y);
        MoveElementMouseUp(ev);
    }
    // No button is held, so the shape follows the bare pointer; the modifiers choose between
    // shifting and turning.
    void move(double x, double y, Qt::KeyboardModifiers mods = {})
    {
        ToolEvent ev = at(x, y, Qt::NoButton);
        ev.shift = mods;
        MoveElementMouseMove(ev);
    }
    // Searches the viewer's own list, so null means that the preview layer has really left it.
    TGIS_LayerVector* preview() const
    {
        TGIS_LayerVector* l = nullptr;
        for (TGIS_Layer* x : gis->Items())
            if (x->Name() == brevant_setting.SYSTEM_GENERAL_MOVEROTATE)
                l = static_cast<TGIS_LayerVector*>(x);
        return l;
    }
};

TEST_F(MoveFixture, APointFollowsThePointerAndDropsOnTheSecondRelease)
{
    // Picks the point 1 to the right of its place; this offset is kept to the end of the move.
    release(11, 10);
    EXPECT_EQ(link.last(), QStringLiteral("移動 > 移動先を指定"));
    ASSERT_TRUE(MoveElementTool().Moving());
    ASSERT_NE(preview(), nullptr);
    move(30, 20);
    move(51, 40);
    EXPECT_EQ(pts->GetShape(1)->GetPoint(0, 0), TGIS_Point(10, 10)) << "only the copy moves";
    release(51, 40);
    // The pointer went from (11, 10) to (51, 40), a shift of (40, 30), so the point goes from (10,
    // 10) to (50, 40) and not to the pointer.
    EXPECT_EQ(pts->GetShape(1)->GetPoint(0, 0), TGIS_Point(50, 40));
    EXPECT_EQ(link.last(), QStringLiteral("移動 > 処理完了"));
    EXPECT_EQ(preview(), nullptr) << "the preview layer leaves the viewer";
    EXPECT_FALSE(MoveElementTool().Moving());
    EXPECT_EQ(live(*pts).size(), 1u) << "moved in place, same UID";
}

TEST_F(MoveFixture, ShiftTurnsAboutTheCentroidAndARightClickKeepsTheMove)
{
    release(101, 101);
    EXPECT_EQ(link.last(), QStringLiteral("移動 > 左ドラッグで変形(+Shiftキーで回転します)"));
    move(101, 101);
    move(191, 101, Qt::ShiftModifier); // 90 pixels to the right: a quarter turn
    ToolEvent right = at(191, 101, Qt::RightButton);
    MoveElementRightClick(right);
    EXPECT_FALSE(preview()->Active()) << "the preview is hidden";
    EXPECT_TRUE(MoveElementTool().Moving());
    // The drop applies the turn although the preview is hidden; the right click did not discard
    // it.
    release(191, 101);
    const TGIS_Extent e = areas->GetShape(1)->Extent();
    // The quarter turn about the centroid (120, 110) makes the 40 by 20 ring 20 by 40: X from 110
    // to 130 and Y from 90 to 130.
    EXPECT_NEAR(e.XMin, 110, 1e-6);
    EXPECT_NEAR(e.XMax, 130, 1e-6);
    EXPECT_NEAR(e.YMin, 90, 1e-6);
    EXPECT_NEAR(e.YMax, 130, 1e-6);
    // Counter-clockwise: the first corner (100, 100) goes to (130, 90).
    EXPECT_NEAR(areas->GetShape(1)->GetPoint(0, 0).X, 130, 1e-6);
    EXPECT_NEAR(areas->GetShape(1)->GetPoint(0, 0).Y, 90, 1e-6);
}

TEST_F(MoveFixture, AShapeSelectedBeforeTheCommandIsPickedAndMoved)
{
    TGIS_Shape* point = pts->GetShape(1);
    point->SetSelected(true);
    setCurrent(*point);
    ASSERT_TRUE(ToolHost().currentShape());
    // The shape is already selected and current, and this release must still count as the pick.
    release(11, 10);
    ASSERT_TRUE(MoveElementTool().Moving());
    move(31, 20);
    release(31, 20);
    EXPECT_EQ(pts->GetShape(1)->GetPoint(0, 0), TGIS_Point(30, 20));
    // Current but elsewhere: the shape under the pointer is the one that moves.
    setCurrent(*pts->GetShape(1));
    // The state record still names the point at (30, 20), far from this release inside the ring.
    release(101, 101);
    ASSERT_TRUE(MoveElementTool().Moving());
    move(111, 101);
    release(111, 101);
    // Dragged 10 to the right, so the left edge goes from 100 to 110, while the current point
    // stays where it was.
    EXPECT_NEAR(areas->GetShape(1)->Extent().XMin, 110, 1e-6);
    EXPECT_EQ(pts->GetShape(1)->GetPoint(0, 0), TGIS_Point(30, 20));
}

TEST_F(MoveFixture, WithoutTheRightNothingMoves)
{
    loginWithShapeRight("pts");
    release(101, 101);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーを編集する権限がありません")});
    EXPECT_FALSE(MoveElementTool().Moving());
    // The refused pick left no move open, so this release is again a first one and picks the
    // point.
    release(11, 10);
    EXPECT_TRUE(MoveElementTool().Moving()) << "the granted layer moves";
}

} // namespace
