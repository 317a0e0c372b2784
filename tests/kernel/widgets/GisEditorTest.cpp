// The shape editor driven through the viewer test driver, one pixel per map
// unit (map (x, y) is pixel (x, 400 - y)): moving, inserting and deleting
// vertices by mouse, undo and redo, snapping while dragging, refusals.
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisEditor.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

namespace {

using Part = std::vector<TGIS_Point3D>;

// Adds a shape with a single part to the layer, points in the order given. A ring is not closed
// here: a caller who wants a closed polygon repeats the first point at the end, as the fixture
// does for square.
TGIS_Shape* addShape(TGIS_LayerVector& l, TGIS_ShapeType type, std::initializer_list<TGIS_Point> pts)
{
    TGIS_Shape* s = l.CreateShape(type);
    s->AddPart();
    for (const TGIS_Point& p : pts)
        s->AddPoint(p);
    return s;
}

// Two layers sit in one viewer: "edit" holds the shapes under edit, "snap" the targets for
// snapping. The raw pointers to layers and shapes stay usable after the layers are moved into the
// viewer, because only the unique_ptr changes hands, not the object. Each test starts in Edit mode
// with no shape in edit, so it has to call EditShape itself.
struct EditorFixture : ::testing::Test {
    TGIS_ViewerWnd viewer;
    ViewerTestDriver drive{viewer};
    platform::ScopedMessageFake messages;
    TGIS_Editor* editor = nullptr;
    TGIS_LayerVector* layer = nullptr;
    TGIS_LayerVector* snaps = nullptr;
    TGIS_Shape* square = nullptr; // closed ring, as files store it
    TGIS_Shape* line = nullptr;
    // Presses the viewer reports through MouseDown. The count stays put when the editor takes a
    // press for itself, so it tells who handled the mouse.
    int downs = 0;

    void SetUp() override
    {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(QStringLiteral("edit"));
        // Coordinates off the pixel grid: undo must give them back exactly.
        square = addShape(*l, TGIS_ShapeType::Polygon,
                          {{100.25, 100.25}, {200.25, 100.25}, {200.25, 200.25}, {100.25, 200.25}, {100.25, 100.25}});
        line = addShape(*l, TGIS_ShapeType::Arc, {{50, 300}, {150, 300}, {250, 300}});
        layer = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(l)));
        auto s = std::make_unique<TGIS_LayerVector>();
        s->SetName(QStringLiteral("snap"));
        addShape(*s, TGIS_ShapeType::Point, {{300, 330}});
        addShape(*s, TGIS_ShapeType::Arc, {{300, 50}, {300, 150}});
        snaps = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(s)));
        editor = &TGIS_Editor::Install(viewer);
        drive.SetOnePixelPerUnit();
        viewer.SetMode(TGIS_ViewerMode::Edit);
        QObject::connect(&viewer, &TGIS_ViewerWnd::MouseDown, [this] { ++downs; });
    }
    // The part being edited, as the editor holds it at this moment. It is the working copy, not
    // the layer's shape.
    const Part& edited() const { return editor->Geometry()[size_t(editor->Part())]; }
    // Builds the expected part from plain 2D points. The remaining coordinates keep their
    // constructor defaults, so the comparison with edited() covers the whole point and not just X
    // and Y.
    static Part xy(std::initializer_list<TGIS_Point> pts)
    {
        Part p;
        for (const TGIS_Point& q : pts)
            p.emplace_back(q.X, q.Y);
        return p;
    }
};

TEST_F(EditorFixture, DraggingAVertexMovesItAndEndEditWritesTheShapeInPlace)
{
    ASSERT_TRUE(editor->EditShape(line, 0));
    // Building the fixture may have marked the layer as changed; with the flag cleared, MustSave()
    // at the end can only come from the edit.
    layer->SetMustSave(false);
    drive.Drag({150, 300}, {160, 340});
    EXPECT_EQ(edited(), xy({{50, 300}, {160, 340}, {250, 300}}));
    EXPECT_EQ(downs, 0); // the editor kept the press
    // The layer's shape waits for the end of the edit.
    EXPECT_EQ(line->GetPoint(0, 1), TGIS_Point(150, 300));
    // The shape is fetched again by its uid after EndEdit, so the checks read what the layer holds
    // then and prove that the uid survived the edit.
    const TGIS_Uid uid = line->Uid();
    editor->EndEdit();
    EXPECT_FALSE(editor->InEdit());
    TGIS_Shape* after = layer->GetShape(uid);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetPoint(0, 1), TGIS_Point(160, 340));
    EXPECT_EQ(after->GetPartSize(0), 3);
    EXPECT_TRUE(layer->MustSave());
}

TEST_F(EditorFixture, TheFirstVertexOfAClosedRingTakesTheClosingOneAlong)
{
    ASSERT_TRUE(editor->EditShape(square, 0));
    // The press is a quarter of a unit off the vertex at 100.25. The vertex lands on the pointer
    // itself, (90, 80), and not on (90.25, 80.25), as it would if the offset of the grab were
    // kept.
    drive.Drag({100, 100}, {90, 80});
    EXPECT_EQ(edited(), xy({{90, 80}, {200.25, 100.25}, {200.25, 200.25}, {100.25, 200.25}, {90, 80}}));
}

TEST_F(EditorFixture, APressOnAnEdgeInsertsAVertexThereAndDraggingOnPlacesIt)
{
    ASSERT_TRUE(editor->EditShape(line, 0));
    // The press is 2 units off the edge. The new vertex goes to the nearest place on the edge,
    // (100, 300), so a click without a drag leaves the line's course as it was.
    drive.Click({100, 302});
    EXPECT_EQ(edited(), xy({{50, 300}, {100, 300}, {150, 300}, {250, 300}}));
    EXPECT_EQ(editor->SelectedVertex(), 1);
    // One gesture both inserts and moves: the press near (200, 300) adds a vertex between the last
    // two, and the same drag carries it to (200, 250).
    drive.Drag({200, 299}, {200, 250});
    EXPECT_EQ(edited(), xy({{50, 300}, {100, 300}, {150, 300}, {200, 250}, {250, 300}}));
    // A press on nothing is left to the viewer.
    drive.Click({20, 20});
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(edited().size(), 5u);
}

TEST_F(EditorFixture, CtrlClickOrDeleteKeyRemovesAVertexDownToTheSmallestShape)
{
    ASSERT_TRUE(editor->EditShape(square, 0));
    // Five stored points become four, since the closing point repeats the first. That leaves a
    // triangle, the least a ring may have, so the next Ctrl+click has to be refused.
    drive.Click({200, 200}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(edited(), xy({{100.25, 100.25}, {200.25, 100.25}, {100.25, 200.25}, {100.25, 100.25}}));
    // Three distinct vertices left: a ring keeps them.
    drive.Click({200, 100}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(edited().size(), 4u);

    // Another shape can be taken into edit without calling EndEdit first.
    ASSERT_TRUE(editor->EditShape(line, 0));
    drive.Click({50, 300}); // selects
    // The key works on the selected vertex, so the click before it is needed. The line goes from
    // three points to two, and the second attempt below changes nothing, because an arc keeps at
    // least two.
    drive.Key(Qt::Key_Delete);
    EXPECT_EQ(edited(), xy({{150, 300}, {250, 300}}));
    drive.Click({150, 300});
    drive.Key(Qt::Key_Delete);
    EXPECT_EQ(edited().size(), 2u);
}

TEST_F(EditorFixture, DeletingTheFirstVertexOfAClosedRingClosesItOnTheNextOne)
{
    ASSERT_TRUE(editor->EditShape(square, 0));
    // The first vertex is stored twice, at the start and at the end. Both copies go, and the ring
    // is closed again on (200.25, 100.25); removing just one would leave the old corner in the
    // ring.
    drive.Click({100, 100}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(edited(), xy({{200.25, 100.25}, {200.25, 200.25}, {100.25, 200.25}, {200.25, 100.25}}));
}

TEST_F(EditorFixture, APointShapeIsDraggedWholeAndKeepsItsPoint)
{
    TGIS_Shape* pt = addShape(*layer, TGIS_ShapeType::Point, {{350, 350}});
    ASSERT_TRUE(editor->EditShape(pt, 0));
    drive.Drag({350, 350}, {360, 370});
    // Ctrl+click would delete a vertex, but a point shape has no other, so the geometry still
    // holds the one point.
    drive.Click({360, 370}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(editor->Geometry(), (GisEditGeometry{xy({{360, 370}})}));
    editor->EndEdit();
    EXPECT_EQ(pt->GetPoint(0, 0), TGIS_Point(360, 370));
}

TEST_F(EditorFixture, UndoAndRedoWalkEveryGestureAndGiveBackTheExactGeometry)
{
    ASSERT_TRUE(editor->EditShape(square, 0));
    // states[0] is the geometry before the first gesture and states[i] the one after gesture i.
    // Three gestures give four states and so three undo steps.
    std::vector<GisEditGeometry> states{editor->Geometry()};
    drive.Drag({200, 200}, {230, 240});
    states.push_back(editor->Geometry());
    drive.Click({150, 100}); // insert
    states.push_back(editor->Geometry());
    drive.Click({100, 200}, Qt::LeftButton, Qt::ControlModifier);
    states.push_back(editor->Geometry());
    // Were this press recorded as a step, the first Undo below would give back states[3] instead
    // of states[2].
    drive.Click({230, 240}); // a press without a move changes nothing and is no step
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(editor->CanUndo());
        editor->Undo();
        EXPECT_EQ(editor->Geometry(), states[i - 1]) << "undo to state " << i - 1;
    }
    EXPECT_FALSE(editor->CanUndo());
    for (size_t i = 1; i < states.size(); ++i) {
        editor->Redo();
        EXPECT_EQ(editor->Geometry(), states[i]) << "redo to state " << i;
    }
    EXPECT_FALSE(editor->CanRedo());
    // Three undos match the three gestures. EndEdit then writes the starting geometry, and the
    // comparison with states[0] is exact, down to the quarter units.
    editor->Undo();
    editor->Undo();
    editor->Undo();
    editor->EndEdit();
    EXPECT_EQ(GisGeometryOf(*square), states[0]);
}

TEST_F(EditorFixture, ADraggedVertexLandsOnTheSnapPointElseOnTheGrid)
{
    ASSERT_TRUE(editor->EditShape(line, 0));
    editor->SetSnapLayer(snaps);
    // A pixel is 15 twips here, so 150 / 15 = 10 pixels.
    editor->SetSnapMargin(150); // 10 pixels
    editor->SetSnapGridSpacing(25);
    // The pointer ends about 7.2 pixels from the vertex, 6 from the edge and 8.1 from the
    // midpoint, each inside the 10 pixel margin. In the last case the vertex is 25 pixels away, so
    // the grid decides: 280 / 25 = 11.2 goes to 11, giving 275, and 345 / 25 = 13.8 goes to 14,
    // giving 350.
    struct Case {
        const char* name;
        TGIS_EditorSnapType type;
        TGIS_Point to;
        TGIS_Point want;
    } cases[] = {
        {"vertex", TGIS_EditorSnapType::Point, {296, 324}, {300, 330}},
        {"edge", TGIS_EditorSnapType::Line, {306, 70}, {300, 70}},
        {"midpoint", TGIS_EditorSnapType::Midpoint, {293, 104}, {300, 100}},
        {"outside the margin: grid", TGIS_EditorSnapType::Point, {280, 345}, {275, 350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->SetSnapType(c.type);
        // The cases share one edit and each leaves the last vertex somewhere else, so the start of
        // the next drag is read from the current geometry.
        const TGIS_Point from = editor->Geometry()[0][2].toPoint();
        drive.Drag(from, c.to);
        EXPECT_EQ(editor->Geometry()[0][2].toPoint(), c.want);
    }
}

TEST_F(EditorFixture, FindSnapPointMeasuresTheMarginInTwipsAndSkipsTheShapeInEdit)
{
    editor->SetSnapLayer(layer);
    editor->SetSnapMargin(150); // 10 pixels
    editor->SetSnapType(TGIS_EditorSnapType::Line);
    // 6 units above the line are 6 pixels at this zoom, inside the margin. No shape is in edit
    // yet, so the line is still a candidate.
    GisSnapResult r = editor->FindSnapPoint(viewer.MapToScreen({120, 306}));
    ASSERT_TRUE(r.Found);
    EXPECT_EQ(r.Kind, TGIS_EditorSnapResultType::Edge);
    EXPECT_EQ(r.Point, TGIS_Point(120, 300));
    // At two pixels per unit the same 6 units are 12 pixels: outside.
    viewer.SetZoom(2.0);
    EXPECT_FALSE(editor->FindSnapPoint(viewer.MapToScreen({120, 306})).Found);
    // 4 units are 8 pixels at zoom 2, back inside the margin.
    EXPECT_TRUE(editor->FindSnapPoint(viewer.MapToScreen({120, 304})).Found);
    ASSERT_TRUE(editor->EditShape(line, 0));
    // The same place found the line a moment ago. Now the line itself is in edit, and the square
    // is too far away to stand in for it.
    EXPECT_FALSE(editor->FindSnapPoint(viewer.MapToScreen({120, 304})).Found);
    // A snap layer that left the viewer is not read.
    viewer.Delete(layer);
    // The shape in edit belonged to the deleted layer, so the edit ends with it.
    EXPECT_FALSE(editor->InEdit());
    EXPECT_FALSE(editor->FindSnapPoint(viewer.MapToScreen({120, 304})).Found);
}

// The settings' default margin, 225, is 15 pixels around the pointer: a vertex
// 80 pixels away is not caught, one 12 pixels away is.
TEST_F(EditorFixture, TheDefaultMarginReachesFifteenPixels)
{
    editor->SetSnapLayer(layer);
    editor->SetSnapMargin(225);
    editor->SetSnapType(TGIS_EditorSnapType::Line);
    EXPECT_DOUBLE_EQ(editor->SnapMarginPixels(), 15.0);
    EXPECT_FALSE(editor->FindSnapPoint(viewer.MapToScreen({120, 380})).Found);
    // 16 pixels from the line, one more than the margin reaches.
    EXPECT_FALSE(editor->FindSnapPoint(viewer.MapToScreen({120, 316})).Found);
    const GisSnapResult r = editor->FindSnapPoint(viewer.MapToScreen({120, 312}));
    ASSERT_TRUE(r.Found);
    EXPECT_EQ(r.Point, TGIS_Point(120, 300));
}

TEST_F(EditorFixture, EditsAreRefusedOnAReadOnlyLayerAndBadParts)
{
    layer->SetReadOnly(true);
    EXPECT_FALSE(editor->EditShape(line, 0));
    EXPECT_FALSE(editor->InEdit());
    // With the edit refused, a drag straight across the line's middle vertex must leave it alone.
    drive.Drag({150, 300}, {160, 340});
    EXPECT_EQ(downs, 1); // Edit mode without a shape in edit leaves every press to the viewer
    EXPECT_EQ(line->GetPoint(0, 1), TGIS_Point(150, 300));
    layer->SetReadOnly(false);
    // The line has part 0 only, so part 1 is out of range.
    EXPECT_FALSE(editor->EditShape(line, 1));
    EXPECT_FALSE(editor->EditShape(nullptr, 0));
    // This shape was built on its own and belongs to no layer, so there is nowhere for an edit to
    // be written back.
    TGIS_Shape freeShape(TGIS_ShapeType::Arc);
    freeShape.AddPoint({0, 0});
    freeShape.AddPoint({1, 1});
    EXPECT_FALSE(editor->EditShape(&freeShape, 0));
}

TEST_F(EditorFixture, HandlesAreDrawnInTheEditingPointsStyle)
{
    ASSERT_TRUE(editor->EditShape(line, 0));
    // The style is held by reference, so the colours set below count from the next paint without a
    // setter call. They are written as 0xAARRGGBB.
    TGIS_EditorPointsStyle& st = editor->EditingPointsStyle();
    st.ActivePoints.Brush.Color = 0xFF0000FF;
    st.SelectedPoints.Pen.Color = 0xFFFF0000;
    st.SelectedPoints.Brush.Color = 0xFFFF0000;
    // The click selects the last vertex; the first stays an ordinary handle, so one image shows
    // both styles.
    drive.Click({250, 300});
    const QImage img = drive.Grab();
    const QColor active = img.pixelColor(viewer.MapToScreen({50, 300}));
    const QColor selected = img.pixelColor(viewer.MapToScreen({250, 300}));
    EXPECT_GT(active.blue(), 200);
    EXPECT_LT(active.red(), 60);
    EXPECT_GT(selected.red(), 200);
    EXPECT_LT(selected.blue(), 60);
}

// The tracking marker where the pointer rests follows the snap layer: a point
// moved away or deleted since the pointer stopped is not offered at the next paint.
TEST_F(EditorFixture, TheTrackingMarkerLeavesAMovedOrDeletedSnapPoint)
{
    ASSERT_TRUE(editor->EditShape(line, 0));
    editor->SetSnapLayer(snaps);
    editor->SetShowTracking(true);
    TGIS_EditorPointsStyle& st = editor->EditingPointsStyle();
    st.SnappingPoints.Pen.Color = 0xFF00C000;
    st.SnappingPoints.Brush.Color = 0xFF00C000;
    // Each call grabs the viewer and so paints it anew. That is what lets the checks below see a
    // change in the snap layer while the pointer rests. The limits leave room around the marker's
    // green, whose channel is 192.
    auto markerAt = [&](const TGIS_Point& p) {
        const QColor c = drive.Grab().pixelColor(viewer.MapToScreen(p));
        return c.green() > 150 && c.red() < 80 && c.blue() < 80;
    };
    drive.Move({303, 327});
    EXPECT_TRUE(markerAt({300, 330})) << "the point near the pointer";
    // Uid 1 is the first shape the fixture put in the snap layer, the point at (300, 330).
    TGIS_Shape* point = snaps->GetShape(1);
    ASSERT_NE(point, nullptr);
    point->Move(0, 40);
    snaps->RecalcExtent();
    EXPECT_FALSE(markerAt({300, 330})) << "moved away";
    // The pointer has to come near the new place, about 2.8 pixels off, before the point is
    // offered again.
    drive.Move({302, 368});
    EXPECT_TRUE(markerAt({300, 370})) << "found at its new place";
    ASSERT_TRUE(snaps->DeleteShape(1));
    EXPECT_FALSE(markerAt({300, 370})) << "deleted";
}

} // namespace
