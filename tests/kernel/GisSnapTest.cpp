// Snap search over a small layer: a square ring and a line crossing it, with
// the kinds each snap type gives and nothing found outside the tolerance; the
// grid rounding; the editor's undo history.
#include "kernel/GisEditUndo.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisSnap.h"

#include <gtest/gtest.h>

namespace {

TGIS_Shape* addShape(TGIS_LayerVector& l, TGIS_ShapeType type, std::initializer_list<TGIS_Point> pts)
{
    TGIS_Shape* s = l.CreateShape(type);
    s->AddPart();
    for (const TGIS_Point& p : pts)
        s->AddPoint(p);
    return s;
}

// The fixture is built anew for each test, so a test may hide or delete shapes without disturbing
// the others.
struct SnapLayer : ::testing::Test {
    TGIS_LayerVector layer;
    TGIS_Shape* square = nullptr;
    TGIS_Shape* line = nullptr;
    void SetUp() override
    {
        // The ring is left open: its closing edge must be searched all the same.
        square = addShape(layer, TGIS_ShapeType::Polygon, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        // The line crosses the square at (150, 100) and (150, 200), which are also the midpoints
        // of those two edges; its own ends lie 50 outside the square.
        line = addShape(layer, TGIS_ShapeType::Arc, {{150, 50}, {150, 250}});
    }
    // The tolerance of 10 limits the whole search, while the corner tolerance of 4 decides when a
    // vertex or crossing wins over a nearer point on an edge. The default skip of -1 matches no
    // shape here.
    GisSnapResult find(TGIS_EditorSnapType type, TGIS_Point at, TGIS_Uid skip = -1)
    {
        GisSnapQuery q;
        q.Type = type;
        q.At = at;
        q.Tolerance = 10;
        q.CornerTolerance = 4;
        q.SkipUid = skip;
        return GisFindSnapPoint(layer, q);
    }
};

TEST_F(SnapLayer, KindsPerSnapTypeAndNothingOutsideTheTolerance)
{
    using T = TGIS_EditorSnapType;
    using K = TGIS_EditorSnapResultType;
    // For the crossing at (150, 100): from (152, 101) it is about 2.2 away, within 4, so it wins.
    // From (157, 103) it is about 7.6 away, within 10 but beyond 4, so the foot on the edge at
    // (157, 100) is given instead.
    struct Case {
        const char* name;
        T type;
        TGIS_Point at;
        bool found;
        TGIS_Point want;
        K kind;
    } cases[] = {
        {"vertex", T::Point, {103, 98}, true, {100, 100}, K::Vertex},
        {"vertex out of reach", T::Point, {150, 108}, false, {}, K::Vertex},
        {"point type ignores edges", T::Point, {130, 101}, false, {}, K::Vertex},
        {"edge", T::Line, {130, 105}, true, {130, 100}, K::Edge},
        {"closing edge of open ring", T::Line, {97, 130}, true, {100, 130}, K::Edge},
        {"vertex near on a line", T::Line, {101, 102}, true, {100, 100}, K::Vertex},
        {"crossing", T::Line, {152, 101}, true, {150, 100}, K::Intersection},
        {"crossing beyond corner reach is an edge point", T::Line, {157, 103}, true, {157, 100}, K::Edge},
        {"edge out of reach", T::Line, {130, 111}, false, {}, K::Edge},
        {"midpoint", T::Midpoint, {146, 104}, true, {150, 100}, K::Midpoint},
        {"midpoint of the closing edge", T::Midpoint, {95, 150}, true, {100, 150}, K::Midpoint},
        {"midpoint out of reach", T::Midpoint, {130, 100}, false, {}, K::Midpoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GisSnapResult r = find(c.type, c.at);
        ASSERT_EQ(r.Found, c.found);
        // Where nothing is to be found, the wanted point and kind in the table are mere fillers
        // and are not compared.
        if (!c.found)
            continue;
        EXPECT_DOUBLE_EQ(r.Point.X, c.want.X);
        EXPECT_DOUBLE_EQ(r.Point.Y, c.want.Y);
        EXPECT_EQ(r.Kind, c.kind);
    }
}

TEST_F(SnapLayer, SkippedHiddenAndDeletedShapesAreNotCandidates)
{
    EXPECT_FALSE(find(TGIS_EditorSnapType::Point, {103, 98}, square->Uid()).Found);
    // Skipping applies to the given Uid alone: the line's end at (150, 50), 3 away, is still
    // found.
    EXPECT_TRUE(find(TGIS_EditorSnapType::Point, {150, 53}, square->Uid()).Found);
    line->SetHidden(true);
    // The same query as above now fails, as the square's nearest corners are over 60 away and
    // cannot stand in for the hidden line.
    EXPECT_FALSE(find(TGIS_EditorSnapType::Point, {150, 53}).Found);
    layer.DeleteShape(square->Uid());
    EXPECT_FALSE(find(TGIS_EditorSnapType::Line, {130, 105}).Found);
}

TEST_F(SnapLayer, PointShapesAnswerLineSnapWithTheirVertexAndBadInputFindsNothing)
{
    addShape(layer, TGIS_ShapeType::Point, {{300, 300}});
    const GisSnapResult r = find(TGIS_EditorSnapType::Line, {304, 303});
    ASSERT_TRUE(r.Found);
    EXPECT_EQ(r.Kind, TGIS_EditorSnapResultType::Vertex);
    EXPECT_EQ(r.Point, TGIS_Point(300, 300));
    // The offsets of 4 and 3 from the point give a distance of exactly 5.
    EXPECT_DOUBLE_EQ(r.Distance, 5.0);

    GisSnapQuery q;
    q.At = {100, 100};
    // The query sits exactly on a corner of the square, so a zero tolerance must turn off the
    // search rather than allow an exact hit.
    q.Tolerance = 0;
    EXPECT_FALSE(GisFindSnapPoint(layer, q).Found);
    q.Tolerance = 10;
    q.At = {std::nan(""), 100};
    EXPECT_FALSE(GisFindSnapPoint(layer, q).Found);
}

TEST(GisSnapToGrid, RoundsToTheNearestMultipleOrLeavesThePoint)
{
    // In steps of 5, 103.4 is 20.68, rounded to 21, and -7.6 is -1.52, rounded to -2.
    EXPECT_EQ(GisSnapToGrid({103.4, -7.6}, 5), TGIS_Point(105, -10));
    // A half step goes up here: 2.5 is 0.5 steps and gives 5.
    EXPECT_EQ(GisSnapToGrid({102.4, 2.5}, 5), TGIS_Point(100, 5));
    EXPECT_EQ(GisSnapToGrid({103.4, -7.6}, 0), TGIS_Point(103.4, -7.6));
    EXPECT_EQ(GisSnapToGrid({103.4, -7.6}, -1), TGIS_Point(103.4, -7.6));
}

TEST(GisEditUndoStack, UndoAndRedoWalkTheCommandsAndANewCommandDropsTheRedoneOnes)
{
    const GisEditGeometry a{{{0, 0}, {1, 1}}}, b{{{0, 0}, {2, 2}}}, c{{{0, 0}, {3, 3}}}, d{{{9, 9}}};
    GisEditUndoStack s;
    // A command that changes nothing is refused, so it leaves no empty undo step.
    EXPECT_FALSE(s.Push(a, a));
    EXPECT_FALSE(s.CanUndo());
    EXPECT_EQ(s.Undo(), nullptr);
    ASSERT_TRUE(s.Push(a, b));
    ASSERT_TRUE(s.Push(b, c));
    // Undo hands back the geometry from before the command and Redo the one after it; the caller
    // has to apply it to the shape.
    EXPECT_EQ(*s.Undo(), b);
    EXPECT_EQ(*s.Undo(), a);
    EXPECT_EQ(s.Undo(), nullptr);
    EXPECT_EQ(*s.Redo(), b);
    EXPECT_TRUE(s.CanRedo());
    // With a to b redone, this push replaces b to c. The two undos below therefore give b, then a,
    // and c can no longer be reached.
    s.Push(b, d);
    EXPECT_FALSE(s.CanRedo());
    EXPECT_EQ(*s.Undo(), b);
    EXPECT_EQ(*s.Undo(), a);
}

TEST(GisEditUndoStack, TheOldestCommandsGoPastTheLimit)
{
    GisEditUndoStack s(2);
    const GisEditGeometry g0{{{0, 0}}}, g1{{{1, 1}}}, g2{{{2, 2}}}, g3{{{3, 3}}};
    s.Push(g0, g1);
    s.Push(g1, g2);
    s.Push(g2, g3);
    EXPECT_EQ(s.Count(), 2);
    // The third push drops g0 to g1, so undoing ends at g1 and g0 is lost.
    EXPECT_EQ(*s.Undo(), g2);
    EXPECT_EQ(*s.Undo(), g1);
    EXPECT_FALSE(s.CanUndo());
}

TEST(GisEditGeometry, ReplacingAShapesGeometryKeepsEveryCoordinateAndTheUid)
{
    TGIS_LayerVector layer;
    layer.SetDefaultDimension(TGIS_DimensionType::XYZ);
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Arc);
    s->AddPart();
    s->AddPoint3D({0.1, 0.2, 0.3});
    // Thirds have no exact binary form, so the equality checks below would show any rounding on
    // the way out and back.
    s->AddPoint3D({1.0 / 3.0, 2.0 / 3.0, 7.0});
    const TGIS_Uid uid = s->Uid();
    const GisEditGeometry before = GisGeometryOf(*s);
    // Two parts of three and two points replace one part of two, so parts and points must both
    // grow, then shrink again on restoring.
    const GisEditGeometry other{{{5, 5, 1}, {6, 6, 2}, {7, 7, 3}}, {{8, 8, 4}, {9, 9, 5}}};
    GisSetGeometry(*s, other);
    EXPECT_EQ(GisGeometryOf(*s), other);
    GisSetGeometry(*s, before);
    EXPECT_EQ(GisGeometryOf(*s), before);
    EXPECT_EQ(s->Uid(), uid);
    // The shape object itself stays in the layer, so pointers and Uids held elsewhere remain valid
    // after the change.
    EXPECT_EQ(layer.GetShape(uid), s);

    TGIS_Shape* pt = layer.CreateShape(TGIS_ShapeType::Point);
    // No AddPart comes first here, yet the geometry must come back as one part with one point.
    pt->AddPoint3D({1, 2, 3});
    GisSetGeometry(*pt, {{{4, 5, 6}}});
    EXPECT_EQ(GisGeometryOf(*pt), (GisEditGeometry{{{4, 5, 6}}}));
}

} // namespace
