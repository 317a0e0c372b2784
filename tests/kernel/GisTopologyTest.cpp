/*
 * Checks geometry operations on shapes against results worked out by hand: conversion to GEOS and
 * back, DE-9IM relations, overlay, buffers, hulls, splitting and validity. Small builders turn
 * coordinate lists into shapes, and most tests then walk a table of such shapes with the expected
 * answer beside each. One topology object usually serves a whole table, so the error text read
 * after a call must belong to that call and not to an earlier row. That is why an empty result
 * with an empty error (nothing to return) is kept apart from an empty result with an error (a
 * refusal). Relations are run both plainly and through a prepared shape, and the two have to
 * agree.
 */
#include "kernel/GisGeos_p.h"
#include "kernel/GisShape.h"
#include "kernel/GisSpatial.h"
#include "kernel/GisTopology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Part = std::vector<TGIS_Point3D>;

// Opens one part for each inner list, so an empty inner list still adds a part, one without
// points. Points go in with their Z whatever the dimension is, which lets a test store Z in a
// shape declared flat.
TGIS_Shape shapeOf(TGIS_ShapeType type, const std::vector<Part>& parts,
                   TGIS_DimensionType dim = TGIS_DimensionType::XY)
{
    TGIS_Shape s(type, dim);
    for (const Part& part : parts) {
        s.AddPart();
        for (const TGIS_Point3D& p : part)
            s.AddPoint3D(p);
    }
    return s;
}

// Closed ring, counter-clockwise unless asked otherwise.
Part box(double x0, double y0, double x1, double y1, bool clockwise = false)
{
    // Both orders start and end at (x0, y0). The clockwise one goes up the left side first, the
    // other along the bottom, so only the direction differs and the ring is closed either way.
    if (clockwise)
        return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

TGIS_Shape square(double x0, double y0, double x1, double y1)
{
    return shapeOf(TGIS_ShapeType::Polygon, {box(x0, y0, x1, y1)});
}

// Puts all points into a single part; lines of several parts are built with shapeOf directly.
TGIS_Shape line(const Part& points, TGIS_DimensionType dim = TGIS_DimensionType::XY)
{
    return shapeOf(TGIS_ShapeType::Arc, {points}, dim);
}

TGIS_Shape point(double x, double y)
{
    return shapeOf(TGIS_ShapeType::Point, {{{x, y}}});
}

// The shape is a function-local static, so the returned reference stays valid for the whole run.
// It has the polygon type but no parts at all.
const TGIS_Shape& emptyPolygon()
{
    static const TGIS_Shape s(TGIS_ShapeType::Polygon);
    return s;
}

} // namespace

// ---------------------------------------------------------------- shape <-> GEOS

struct ConversionCase {
    const char* name;
    std::vector<Part> parts;
    // Net area: holes are subtracted and an island inside a hole is added again.
    double area;
    int polygons; // components; 0 for an empty geometry
    int holes;    // over all components
};

TEST(GisGeosBridge, PolygonRingsBecomeShellsAndHolesByNestingWhateverTheirDirection)
{
    // The island row shows the nesting rule: the outer ring gives 100, the ring inside it removes
    // 36 and the innermost one adds 4 back, so the area is 68, in two components with one hole
    // between them. The rows with mixed directions and with the hole stored first have to come out
    // by nesting alone. The open ring must be closed on the way, and the part of two distinct
    // points must vanish without spoiling the square beside it.
    const ConversionCase cases[] = {
        {"one ring", {box(0, 0, 2, 2)}, 4, 1, 0},
        {"hole in the same direction as its shell", {box(0, 0, 4, 4, true), box(1, 1, 3, 3, true)}, 12, 1, 1},
        {"hole stored before its shell", {box(1, 1, 3, 3), box(0, 0, 4, 4)}, 12, 1, 1},
        {"island inside a hole", {box(0, 0, 10, 10), box(2, 2, 8, 8), box(4, 4, 6, 6)}, 68, 2, 1},
        {"two apart", {box(0, 0, 1, 1), box(5, 5, 7, 7, true)}, 5, 2, 0},
        {"ring stored open", {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}}, 9, 1, 0},
        {"part of two points left out", {box(0, 0, 2, 2), {{5, 5}, {6, 6}, {5, 5}}}, 4, 1, 0},
        {"no parts", {}, 0, 0, 0},
    };
    // Declared before the geometries, so it is destroyed after them; each of them was made with
    // this context's handle.
    GisGeosContext ctx;
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TGIS_Shape s = shapeOf(TGIS_ShapeType::Polygon, c.parts);
        GisGeosGeom g = GisGeosFromShape(ctx, s);
        ASSERT_TRUE(g) << ctx.lastError().toStdString();
        // Starts at a value no area can have, so the row that expects 0 passes only if GEOS really
        // wrote a result.
        double area = -1;
        ASSERT_TRUE(GEOSArea_r(ctx.handle(), g.get(), &area));
        EXPECT_DOUBLE_EQ(area, c.area);
        EXPECT_EQ(GEOSisValid_r(ctx.handle(), g.get()), 1);
        // GEOS counts a simple geometry as one even when it is empty, so emptiness is asked first
        // and mapped to zero components.
        const bool empty = GEOSisEmpty_r(ctx.handle(), g.get()) == 1;
        EXPECT_EQ(empty ? 0 : GEOSGetNumGeometries_r(ctx.handle(), g.get()), c.polygons);
        int holes = 0;
        for (int i = 0; i < (empty ? 0 : c.polygons); ++i)
            holes += GEOSGetNumInteriorRings_r(ctx.handle(), GEOSGetGeometryN_r(ctx.handle(), g.get(), i));
        EXPECT_EQ(holes, c.holes);

        // Back to a shape: the same area under the kernel's own measure.
        auto back = GisGeosToShape(ctx, g.get(), 2, false);
        // An empty geometry comes back as no shape at all rather than as a shape without points.
        if (c.polygons == 0) {
            EXPECT_FALSE(back);
        } else {
            ASSERT_TRUE(back);
            EXPECT_EQ(back->ShapeType(), TGIS_ShapeType::Polygon);
            EXPECT_DOUBLE_EQ(back->Area(), c.area);
        }
    }
}

TEST(GisGeosBridge, ZIsKeptForShapesThatHaveIt)
{
    GisGeosContext ctx;
    const TGIS_Shape deep = line({{0, 0, 5}, {10, 0, 7}}, TGIS_DimensionType::XYZ);
    // The Z values 5 and 7 differ at the two ends, so swapping the ends or filling in one constant
    // would show in the comparison of the second point.
    GisGeosGeom g = GisGeosFromShape(ctx, deep);
    ASSERT_TRUE(g);
    EXPECT_EQ(GEOSHasZ_r(ctx.handle(), g.get()), 1);
    auto back = GisGeosToShape(ctx, g.get(), -1, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ShapeType(), TGIS_ShapeType::Arc);
    EXPECT_EQ(back->Dimension(), TGIS_DimensionType::XYZ);
    EXPECT_EQ(back->GetPoint3D(0, 1), TGIS_Point3D(10, 0, 7));

    // A flat shape stays flat even when Z was stored in its points.
    const TGIS_Shape flat = line({{0, 0, 5}, {10, 0, 7}});
    GisGeosGeom f = GisGeosFromShape(ctx, flat);
    ASSERT_TRUE(f);
    EXPECT_NE(GEOSHasZ_r(ctx.handle(), f.get()), 1);
    // The arguments are the same as for the line with Z above, so the flat result follows from the
    // geometry having no Z and not from a different request.
    auto flatBack = GisGeosToShape(ctx, f.get(), -1, true);
    ASSERT_TRUE(flatBack);
    EXPECT_EQ(flatBack->Dimension(), TGIS_DimensionType::XY);
}

TEST(GisGeosBridge, PointShapesWithSeveralPointsBecomeMultipoints)
{
    GisGeosContext ctx;
    // Two points in the first part and one in the second become three members: the multipoint
    // counts points, not parts.
    const TGIS_Shape several = shapeOf(TGIS_ShapeType::Point, {{{0, 0}, {1, 1}}, {{2, 2}}});
    GisGeosGeom g = GisGeosFromShape(ctx, several);
    ASSERT_TRUE(g);
    EXPECT_EQ(GEOSGeomTypeId_r(ctx.handle(), g.get()), GEOS_MULTIPOINT);
    EXPECT_EQ(GEOSGetNumGeometries_r(ctx.handle(), g.get()), 3);
    // The shape type is asked for explicitly here, and the result must be a Point shape holding
    // all three points.
    auto back = GisGeosToShape(ctx, g.get(), 0, false, TGIS_ShapeType::Point);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ShapeType(), TGIS_ShapeType::Point);
    EXPECT_EQ(back->GetNumPoints(), 3);

    GisGeosGeom one = GisGeosFromShape(ctx, point(3, 4));
    ASSERT_TRUE(one);
    EXPECT_EQ(GEOSGeomTypeId_r(ctx.handle(), one.get()), GEOS_POINT);
}

// ---------------------------------------------------------------- relations

struct RelateCase {
    const char* name;
    TGIS_Shape a;
    TGIS_Shape b;
    // Cells run row by row: interior, boundary and exterior of a, each against interior, boundary
    // and exterior of b. A pattern shorter than nine cells leaves the remaining ones unchecked, so
    // "T" asks only whether the interiors meet.
    const char* pattern;
    bool expected;
};

// Supplies one table of shape pairs to the tests that compare different ways of evaluating a
// pattern, so the ways are judged on the same input. The table is built anew on every call, and
// each row holds its own shapes.
class GisTopologyRelate : public ::testing::Test {
protected:
    static std::vector<RelateCase> cases()
    {
        // Most rows relate something to this square. A point at (5, 5) has the matrix 0FFFFF212 to
        // it: the first cell is set, so "T" matches. At (10, 5) the matrix is F0FFFF212, so "T"
        // fails and "F0*" matches. The far line gives FF1FF0212, where the 1 is the line's
        // interior outside the square, the 0 its two end points outside, and 212 the square and
        // the plane seen from outside the line.
        const TGIS_Shape sq = square(0, 0, 10, 10);
        return {
            {"point strictly inside: interiors meet", point(5, 5), sq, "T", true},
            {"point on the outline: interiors do not meet", point(10, 5), sq, "T", false},
            {"point on the outline meets the boundary", point(10, 5), sq, "F0*", true},
            {"point outside is disjoint", point(20, 5), sq, "FF*FF****", true},
            {"small square within", square(2, 2, 4, 4), sq, "T*F**F***", true},
            {"small square inside: interiors meet", square(2, 2, 4, 4), sq, "T", true},
            {"line inside: interiors meet", line({{2, 2}, {4, 4}}), sq, "T", true},
            {"square contains the small one", sq, square(2, 2, 4, 4), "T*****FF*", true},
            {"contains is not symmetric", square(2, 2, 4, 4), sq, "T*****FF*", false},
            {"overlap of squares", square(5, 5, 15, 15), sq, "T*T***T**", true},
            {"square around does not overlap", square(-5, -5, 15, 15), sq, "T*T***T**", false},
            {"squares sharing an edge touch", square(10, 0, 20, 10), sq, "F***1****", true},
            {"touching squares' interiors do not meet", square(10, 0, 20, 10), sq, "T", false},
            {"line crossing the square", line({{-5, 5}, {15, 5}}), sq, "T*T******", true},
            {"line along the outline", line({{0, 0}, {10, 0}}), sq, "F1*******", true},
            {"far line, interior vs exterior", line({{50, 50}, {60, 60}}), sq, "FF1FF0212", true},
            {"lower case and short pattern", square(5, 5, 15, 15), sq, "t", true},
            {"empty shape is disjoint from everything", emptyPolygon(), sq, "FF*FF****", true},
            {"empty shape meets nothing", emptyPolygon(), sq, "T", false},
        };
    }
};

TEST_F(GisTopologyRelate, PatternsMatchTheMatrixOfTheFirstShapeToTheSecond)
{
    TGIS_Topology topo;
    // The table returned by the call is held by the loop itself and lives until the last row, so
    // the references to its rows stay valid.
    for (const RelateCase& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(topo.Relate(c.a, c.b, QString::fromLatin1(c.pattern)), c.expected);
        EXPECT_TRUE(topo.LastError().isEmpty()) << topo.LastError().toStdString();

        // The prepared form gives the same answers, the fast paths included.
        TGIS_PreparedShape prepared(c.a);
        // This holds for the rows with an empty first shape too: a shape without points still
        // counts as prepared and answers patterns instead of reporting an error.
        ASSERT_TRUE(prepared.IsPrepared());
        EXPECT_EQ(prepared.Relate(c.b, QString::fromLatin1(c.pattern)), c.expected);
        EXPECT_TRUE(prepared.LastError().isEmpty());
    }
}

TEST_F(GisTopologyRelate, LayerFilterAgreesWithTheDefaultOneInCandidateToReferenceOrder)
{
    // The layer asks for the candidate's relation to the reference: our filter
    // prepares the reference (transposing the pattern) and must agree with the
    // plain implementation.
    const TGIS_RelateFactory ours = TGIS_Topology::RelateFactory();
    // Here b plays the reference and a the candidate. The pattern reads from a to b, but the
    // prepared shape is b, so rows such as "contains is not symmetric" would give the wrong answer
    // if the pattern were not transposed.
    for (const RelateCase& c : cases()) {
        // The factory returns no predicate for a reference without points, so such a row could not
        // be compared here.
        if (c.b.GetNumPoints() == 0)
            continue;
        SCOPED_TRACE(c.name);
        QString error;
        // The factory gets the text after normalizing, the plain predicate below gets it as
        // written. The row with the lower-case "t" therefore has to mean the same on both paths.
        const QString pattern = GisNormalizeDE9IM(QString::fromLatin1(c.pattern));
        std::unique_ptr<TGIS_RelatePredicate> mine = ours(c.b, pattern, &error);
        ASSERT_TRUE(mine) << error.toStdString();
        std::unique_ptr<TGIS_RelatePredicate> plain =
            GisCreateRelatePredicate(c.b, QString::fromLatin1(c.pattern), &error);
        ASSERT_TRUE(plain) << error.toStdString();
        EXPECT_EQ(mine->Matches(c.a), plain->Matches(c.a));
        // For a candidate without points only the agreement of the two filters is required; the
        // expected value of the row describes Relate and is not demanded of them.
        if (c.a.GetNumPoints() > 0) {
            EXPECT_EQ(mine->Matches(c.a), c.expected);
        }
    }
}

TEST_F(GisTopologyRelate, PointFastPathGivesTheFullMatrix)
{
    // The prepared area answers single points without GEOS's relate: every
    // matrix GEOS computes must be matched by it, exactly.
    TGIS_Topology topo;
    // A square with a square hole, so that a point can lie on either of two rings or inside the
    // hole.
    const TGIS_Shape area = shapeOf(TGIS_ShapeType::Polygon, {box(0, 0, 10, 10), box(4, 4, 6, 6)});
    TGIS_PreparedShape prepared(area);
    // In order: in the area, on the outer ring, in the hole, on the hole's ring, and outside
    // everything. For (4, 5) the matrix of the area to the point is FF20F1FF2: the area's interior
    // misses the point and its boundary holds it.
    for (const TGIS_Shape& p : {point(2, 2), point(0, 5), point(5, 5), point(4, 5), point(30, 30)}) {
        const QString matrix = topo.RelateMatrix(area, p);
        // Stops the test before cells 0 and 3 are read from a matrix that is too short.
        ASSERT_EQ(matrix.size(), 9);
        EXPECT_TRUE(prepared.Relate(p, matrix)) << matrix.toStdString();
        // Cell 0 is the area's interior against the point, cell 3 the area's boundary against it.
        // Without the flag only the interior counts; with it a point on a ring is contained as
        // well, so (4, 5) gives false and then true.
        EXPECT_EQ(prepared.ContainsPoint(p.GetPoint(0, 0), false), matrix[0] != u'F');
        EXPECT_EQ(prepared.ContainsPoint(p.GetPoint(0, 0), true), matrix[0] != u'F' || matrix[3] != u'F');
    }
}

TEST_F(GisTopologyRelate, MalformedPatternsAreErrorsNotMatches)
{
    TGIS_Topology topo;
    TGIS_PreparedShape prepared(square(0, 0, 1, 1));
    const TGIS_Shape p = point(0.5, 0.5);
    // Each text breaks a different rule: nothing to match, blanks only, ten cells instead of at
    // most nine, characters that are not DE-9IM symbols, and a blank between two cells. The
    // pattern is refused even though the point does lie inside the square, so a false answer alone
    // does not tell the two situations apart; the error text does.
    for (const char* bad : {"", "   ", "TTTTTTTTTT", "X********", "T*F**F**?", "1 2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(topo.Relate(p, square(0, 0, 1, 1), QString::fromLatin1(bad)));
        EXPECT_TRUE(topo.LastError().contains(QStringLiteral("DE-9IM")));
        EXPECT_FALSE(prepared.Relate(p, QString::fromLatin1(bad)));
        EXPECT_FALSE(prepared.LastError().isEmpty());
    }
    // The next good call clears the error.
    EXPECT_TRUE(topo.Relate(p, square(0, 0, 1, 1), QStringLiteral("T")));
    EXPECT_TRUE(topo.LastError().isEmpty());

    QString error;
    // The pattern is good here; the reference without points alone makes the factory return
    // nothing and explain why through the error argument.
    EXPECT_FALSE(TGIS_Topology::RelateFactory()(emptyPolygon(), QStringLiteral("T********"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Each named relation is asked plainly and on a prepared first shape. Equality is about the
// covered area, so a ring stored in the other direction is still equal. The last two rows mark the
// limit of Contains: (1, 1) is in the interior, while (2, 1) lies on the edge and is not
// contained.
TEST(GisTopology, NamedRelationsPlainAndPrepared)
{
    struct Case {
        TGIS_Shape a, b;
        TGIS_TopologyRelation rel;
        bool expected;
    } const cases[] = {
        {square(0, 0, 2, 2), square(0, 0, 2, 2), TGIS_TopologyRelation::Equals, true},
        {shapeOf(TGIS_ShapeType::Polygon, {box(0, 0, 2, 2, true)}), square(0, 0, 2, 2),
         TGIS_TopologyRelation::Equals, true},
        {square(0, 0, 2, 2), square(3, 3, 4, 4), TGIS_TopologyRelation::Disjoint, true},
        {square(0, 0, 2, 2), square(2, 0, 4, 2), TGIS_TopologyRelation::Touches, true},
        {square(0, 0, 2, 2), square(2, 0, 4, 2), TGIS_TopologyRelation::Intersects, true},
        {line({{-1, 1}, {3, 1}}), square(0, 0, 2, 2), TGIS_TopologyRelation::Crosses, true},
        {square(1, 1, 3, 3), square(0, 0, 2, 2), TGIS_TopologyRelation::Overlaps, true},
        {point(1, 1), square(0, 0, 2, 2), TGIS_TopologyRelation::Within, true},
        {square(0, 0, 2, 2), point(1, 1), TGIS_TopologyRelation::Contains, true},
        {square(0, 0, 2, 2), point(2, 1), TGIS_TopologyRelation::Contains, false},
    };
    TGIS_Topology topo;
    for (const Case& c : cases) {
        // The rows have no names, so the number of the relation identifies a failing one.
        SCOPED_TRACE(int(c.rel));
        EXPECT_EQ(topo.Test(c.a, c.b, c.rel), c.expected);
        TGIS_PreparedShape prepared(c.a);
        EXPECT_EQ(prepared.Test(c.b, c.rel), c.expected);
    }
}

// ---------------------------------------------------------------- overlay

TEST(GisTopology, CombineKeepsTheDimensionTheOperationYields)
{
    // The 2 x 2 squares share a 1 x 1 corner, so the union is 4 + 4 - 1 = 7, the difference 4 - 1
    // = 3 and the symmetrical difference 3 + 3 = 6. Squares that share just an edge intersect in a
    // line, which has a lower dimension than the inputs, so that row expects no result. The line
    // from x = -1 to 3 is 2 long inside the square and leaves two pieces of length 1 outside.
    struct Case {
        const char* name;
        TGIS_Shape a, b;
        TGIS_TopologyCombineType op;
        TGIS_ShapeType type; // Unknown: no result
        double measure;      // area of polygons, length of lines, points counted
        // The symmetrical difference has two parts because its two L-shaped halves touch only at
        // the points (1, 2) and (2, 1), which does not join them.
        int parts;
    } const cases[] = {
        {"union of overlapping squares", square(0, 0, 2, 2), square(1, 1, 3, 3), TGIS_TopologyCombineType::Union,
         TGIS_ShapeType::Polygon, 7, 1},
        {"intersection", square(0, 0, 2, 2), square(1, 1, 3, 3), TGIS_TopologyCombineType::Intersection,
         TGIS_ShapeType::Polygon, 1, 1},
        {"difference", square(0, 0, 2, 2), square(1, 1, 3, 3), TGIS_TopologyCombineType::Difference,
         TGIS_ShapeType::Polygon, 3, 1},
        {"symmetrical difference", square(0, 0, 2, 2), square(1, 1, 3, 3),
         TGIS_TopologyCombineType::SymmetricalDifference, TGIS_ShapeType::Polygon, 6, 2},
        {"symmetrical difference of squares sharing an edge is one rectangle", square(0, 0, 2, 2),
         square(2, 0, 4, 2), TGIS_TopologyCombineType::SymmetricalDifference, TGIS_ShapeType::Polygon, 8, 1},
        {"squares sharing only an edge do not intersect as areas", square(0, 0, 2, 2), square(2, 0, 4, 2),
         TGIS_TopologyCombineType::Intersection, TGIS_ShapeType::Unknown, 0, 0},
        {"apart", square(0, 0, 1, 1), square(5, 5, 6, 6), TGIS_TopologyCombineType::Intersection,
         TGIS_ShapeType::Unknown, 0, 0},
        {"line clipped by a square", line({{-1, 1}, {3, 1}}), square(0, 0, 2, 2),
         TGIS_TopologyCombineType::Intersection, TGIS_ShapeType::Arc, 2, 1},
        {"line outside part of a square", line({{-1, 1}, {3, 1}}), square(0, 0, 2, 2),
         TGIS_TopologyCombineType::Difference, TGIS_ShapeType::Arc, 2, 2},
        {"points inside a square", shapeOf(TGIS_ShapeType::MultiPoint, {{{1, 1}, {5, 5}, {1.5, 1.5}}}),
         square(0, 0, 2, 2), TGIS_TopologyCombineType::Intersection, TGIS_ShapeType::MultiPoint, 2, 1},
        {"union with an empty shape", square(0, 0, 2, 2), emptyPolygon(), TGIS_TopologyCombineType::Union,
         TGIS_ShapeType::Polygon, 4, 1},
        {"intersection with an empty shape", square(0, 0, 2, 2), emptyPolygon(),
         TGIS_TopologyCombineType::Intersection, TGIS_ShapeType::Unknown, 0, 0},
    };
    TGIS_Topology topo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = topo.Combine(c.a, c.b, c.op);
        EXPECT_TRUE(topo.LastError().isEmpty()) << topo.LastError().toStdString();
        // No result is a normal outcome here: the error text was already found empty for this row.
        if (c.type == TGIS_ShapeType::Unknown) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ShapeType(), c.type);
        EXPECT_EQ(r->GetNumParts(), c.parts);
        // Each type is measured by what its dimension offers, so one number per row is enough for
        // the table.
        const double measure = c.type == TGIS_ShapeType::Polygon ? r->Area()
                               : c.type == TGIS_ShapeType::Arc   ? r->Length()
                                                                 : double(r->GetNumPoints());
        EXPECT_NEAR(measure, c.measure, 1e-9);
    }
}

TEST(GisTopology, OverlayInterpolatesZOfTheInput)
{
    TGIS_Topology topo;
    // Z equals X along this line. The square cuts it at X = 2 and X = 4, so the new end points
    // must carry Z = 2 and Z = 4, and the result keeps Z although the square has none.
    const TGIS_Shape slope = line({{0, 0, 0}, {10, 0, 10}}, TGIS_DimensionType::XYZ);
    auto r = topo.Intersection(slope, square(2, -1, 4, 1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Dimension(), TGIS_DimensionType::XYZ);
    // Both points are read below, so a shorter part has to end the test here.
    ASSERT_EQ(r->GetPartSize(0), 2);
    EXPECT_NEAR(r->GetPoint3D(0, 0).Z, 2.0, 1e-9);
    EXPECT_NEAR(r->GetPoint3D(0, 1).Z, 4.0, 1e-9);
}

TEST(GisTopology, UnionOnListDissolvesEveryShape)
{
    TGIS_Topology topo;
    const TGIS_Shape a = square(0, 0, 2, 2), b = square(1, 0, 3, 2), c = square(10, 10, 11, 11);
    // The null entry has to be skipped. The first two squares merge into a 3 x 2 rectangle of area
    // 6, and the third stays apart with area 1, which makes 7 in two parts.
    auto r = topo.UnionOnList({&a, nullptr, &b, &c});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ShapeType(), TGIS_ShapeType::Polygon);
    EXPECT_DOUBLE_EQ(r->Area(), 7.0);
    EXPECT_EQ(r->GetNumParts(), 2);

    // An empty list gives no shape, and that is not reported as an error.
    EXPECT_FALSE(topo.UnionOnList({}));
    EXPECT_TRUE(topo.LastError().isEmpty());
}

TEST(GisTopology, CrossingsOfOutlines)
{
    TGIS_Topology topo;
    auto pts = topo.GetCrossings(line({{0, 0}, {2, 2}}), line({{0, 2}, {2, 0}}));
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0], TGIS_Point3D(1, 1));

    // A polygon meets a line through it on its outline, not in its interior.
    pts = topo.GetCrossings(square(0, 0, 4, 4), line({{-1, 2}, {5, 2}}));
    // The two points are (0, 2) and (4, 2), where the line passes the left and right sides.
    // Against the filled area the common part would be a whole segment instead.
    EXPECT_EQ(pts.size(), 2u);

    EXPECT_TRUE(topo.GetCrossings(square(0, 0, 1, 1), line({{5, 5}, {6, 6}})).empty());
    EXPECT_TRUE(topo.LastError().isEmpty());
}

// ---------------------------------------------------------------- construction

TEST(GisTopology, BufferOfPointsLinesAndPolygons)
{
    // A corner of a square adds a quarter of the polygon that stands in for the circle, so the
    // four corners together add exactly one such polygon. Growing the 2 x 2 square by 1 thus gives
    // 4 for the square, 8 for the strips along its sides and one 32-gon. Shrinking the 4 x 4
    // square by 1 leaves 2 x 2 = 4, and the band between the two outlines is 16 - 4 = 12.
    TGIS_Topology topo;
    const double regular32 = 16.0 * std::sin(2.0 * std::numbers::pi / 32.0); // area of a 32-gon, radius 1
    struct Case {
        const char* name;
        TGIS_Shape shape;
        double radius;
        // Counted for the full circle, not for a quarter of it.
        int segments;
        // True returns the shape together with its buffer; false returns only the band between the
        // old outline and the new one. A point has no area to take away, so both give the same.
        bool merge;
        double area; // < 0: no result
    } const cases[] = {
        {"circle of 32 segments", point(0, 0), 1.0, 32, true, regular32},
        {"no segment count gives 32", point(0, 0), 1.0, 0, true, regular32},
        {"band of a point is its whole buffer", point(0, 0), 1.0, 32, false, regular32},
        {"square grown", square(0, 0, 2, 2), 1.0, 32, true, 4 + 8 + regular32},
        {"band around the square", square(0, 0, 2, 2), 1.0, 32, false, 8 + regular32},
        {"square shrunk", square(0, 0, 4, 4), -1.0, 32, true, 4},
        {"band inside the square", square(0, 0, 4, 4), -1.0, 32, false, 12},
        {"square consumed", square(0, 0, 1, 1), -1.0, 32, true, -1},
        {"negative radius on a line", line({{0, 0}, {1, 0}}), -1.0, 32, true, -1},
        {"empty shape", emptyPolygon(), 1.0, 32, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = topo.Buffer(c.shape, c.radius, c.segments, c.merge);
        EXPECT_TRUE(topo.LastError().isEmpty()) << topo.LastError().toStdString();
        // A shape that shrinks to nothing, a negative radius on a line and an empty shape all
        // return no shape and leave the error text empty.
        if (c.area < 0) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ShapeType(), TGIS_ShapeType::Polygon);
        EXPECT_NEAR(r->Area(), c.area, 1e-9);
    }
    auto circle = topo.Buffer(point(0, 0), 1.0, 32, true);
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->GetPartSize(0), 33); // 32 segments, closed

    // A radius that is not a number is refused with an error, unlike the rows above that merely
    // have nothing to return.
    EXPECT_FALSE(topo.Buffer(point(0, 0), std::nan(""), 32, true));
    EXPECT_FALSE(topo.LastError().isEmpty());
    // An absurd segment count is bounded.
    auto fine = topo.Buffer(point(0, 0), 1.0, 1 << 30, true);
    ASSERT_TRUE(fine);
    // One point more than the largest number of segments, because the ring repeats its first point
    // to close.
    EXPECT_LE(fine->GetPartSize(0), GisMaxArcSegments + 1);
}

TEST(GisTopology, ConvexAndConcaveHulls)
{
    TGIS_Topology topo;
    // Two unit squares at the ends of a strip 10 long and 1 high. The hull has to span both shapes
    // of the list, so its area is 10 and not 2.
    const TGIS_Shape a = square(0, 0, 1, 1), b = square(9, 0, 10, 1);
    auto convex = topo.ConvexHull({&a, &b});
    ASSERT_TRUE(convex);
    EXPECT_EQ(convex->ShapeType(), TGIS_ShapeType::Polygon);
    EXPECT_DOUBLE_EQ(convex->Area(), 10.0);

    // An L of points: the concave hull follows the notch, alpha 1 is the convex hull.
    TGIS_Shape ell(TGIS_ShapeType::MultiPoint);
    // The first two rounds add some places twice, (0, 0) and (1, 1) among them, so the hulls also
    // have to cope with repeated points.
    for (int i = 0; i <= 10; ++i) {
        ell.AddPoint({double(i), 0.0});
        ell.AddPoint({0.0, double(i)});
        ell.AddPoint({double(i), 1.0});
        ell.AddPoint({1.0, double(i)});
    }
    auto hullAll = topo.ConvexHull(ell);
    auto concave = topo.ConcaveHull(ell, 0.0);
    // A value above 1 is accepted and gives the convex hull, as 1 does, while a negative one is
    // refused further down.
    auto loose = topo.ConcaveHull(ell, 3.0);
    ASSERT_TRUE(hullAll && concave && loose);
    // The hull is the 10 x 10 square without the triangle between (10, 1), (10, 10) and (1, 10):
    // 100 - 81 / 2 = 59.5. The L itself covers only 19, which is why the limit of 25 below can
    // tell that the notch was followed.
    EXPECT_DOUBLE_EQ(hullAll->Area(), 59.5);
    EXPECT_LT(concave->Area(), 25.0);
    EXPECT_DOUBLE_EQ(loose->Area(), hullAll->Area());

    // Collinear points give a line, not a polygon.
    auto flat = topo.ConvexHull(shapeOf(TGIS_ShapeType::MultiPoint, {{{0, 0}, {1, 1}, {2, 2}}}));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->ShapeType(), TGIS_ShapeType::Arc);

    EXPECT_FALSE(topo.ConcaveHull(a, std::nan("")));
    EXPECT_FALSE(topo.LastError().isEmpty());
    EXPECT_FALSE(topo.ConcaveHull(a, -0.5));
    EXPECT_FALSE(topo.LastError().isEmpty());
}

// ---------------------------------------------------------------- split

TEST(GisTopology, SplitPolygonsByALine)
{
    // A piece exists only where the line passes right through. The cut at x = 1 splits 16 into 4
    // and 12, while a line that touches an edge, ends inside or misses returns the polygon whole.
    // With the hole, 36 - 4 = 32 is halved by x = 3; cut at x = 1 instead, the left strip is 6 and
    // the rest 30 - 4 = 26, still with its hole.
    struct Case {
        const char* name;
        TGIS_Shape shape;
        TGIS_Shape cut;
        std::vector<double> areas; // of the pieces, in any order
    } const cases[] = {
        {"square cut once side to side", square(0, 0, 4, 4), line({{1, -1}, {1, 5}}), {4, 12}},
        {"cut twice by a bent line", square(0, 0, 4, 4), line({{1, -1}, {1, 5}, {3, 5}, {3, -1}}), {4, 8, 4}},
        {"line only touching", square(0, 0, 4, 4), line({{4, -1}, {4, 5}}), {16}},
        {"line ending inside cuts nothing", square(0, 0, 4, 4), line({{2, -1}, {2, 2}}), {16}},
        {"line far away", square(0, 0, 4, 4), line({{10, 10}, {20, 20}}), {16}},
        {"cut through the hole", shapeOf(TGIS_ShapeType::Polygon, {box(0, 0, 6, 6), box(2, 2, 4, 4)}),
         line({{3, -1}, {3, 7}}), {16, 16}},
        {"cut beside the hole keeps it in its piece",
         shapeOf(TGIS_ShapeType::Polygon, {box(0, 0, 6, 6), box(2, 2, 4, 4)}), line({{1, -1}, {1, 7}}), {6, 26}},
    };
    TGIS_Topology topo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pieces = topo.SplitByArc(c.shape, c.cut, true);
        EXPECT_TRUE(topo.LastError().isEmpty()) << topo.LastError().toStdString();
        std::vector<double> areas;
        for (const auto& p : pieces) {
            EXPECT_EQ(p->ShapeType(), TGIS_ShapeType::Polygon);
            // The pieces belong to no layer; the caller has to add them where they are wanted.
            EXPECT_EQ(p->Layer(), nullptr);
            areas.push_back(p->Area());
        }
        std::vector<double> want = c.areas;
        // The pieces come in no fixed order, so both lists are sorted before they are compared one
        // by one.
        std::sort(areas.begin(), areas.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(areas.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(areas[i], want[i], 1e-9);
    }
}

TEST(GisTopology, SplitLinesAtEveryPointTheCutterMeets)
{
    // A cut happens wherever the cutter meets the line, so unlike with polygons a cutter that
    // merely ends on the line splits it. A cutter through the vertex (5, 0) meets two segments at
    // the same place and must still cut once, giving 5 and 5 with no piece of length zero between
    // them. An overlap from 2 to 5 cuts at both of its ends: 2, 3 and 5. Contact at an end of the
    // line leaves it whole.
    struct Case {
        const char* name;
        TGIS_Shape shape;
        TGIS_Shape cut;
        std::vector<double> lengths; // in the line's direction
    } const cases[] = {
        {"one crossing", line({{0, 0}, {10, 0}}), line({{4, -1}, {4, 1}}), {4, 6}},
        {"two crossings", line({{0, 0}, {10, 0}}), line({{2, -1}, {2, 1}, {7, 1}, {7, -1}}), {2, 5, 3}},
        {"through a vertex once", line({{0, 0}, {5, 0}, {5, 5}}), line({{4, 1}, {6, -1}}), {5, 5}},
        {"touching at the line's end", line({{0, 0}, {10, 0}}), line({{10, -1}, {10, 1}}), {10}},
        {"cutter ending on the line", line({{0, 0}, {10, 0}}), line({{3, 5}, {3, 0}}), {3, 7}},
        {"overlap cuts at both ends", line({{0, 0}, {10, 0}}), line({{2, 0}, {5, 0}}), {2, 3, 5}},
        {"two parts", shapeOf(TGIS_ShapeType::Arc, {{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}}),
         line({{5, -1}, {5, 6}}), {5, 5, 5, 5}},
        {"no contact", line({{0, 0}, {10, 0}}), line({{0, 3}, {10, 3}}), {10}},
    };
    TGIS_Topology topo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pieces = topo.SplitByArc(c.shape, c.cut);
        EXPECT_TRUE(topo.LastError().isEmpty());
        ASSERT_EQ(pieces.size(), c.lengths.size());
        // Nothing is sorted here: the pieces must follow the direction of the line, and the lines
        // of several parts one after the other.
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i]->ShapeType(), TGIS_ShapeType::Arc);
            EXPECT_NEAR(pieces[i]->Length(), c.lengths[i], 1e-9) << i;
        }
    }

    // Z is interpolated at the cut.
    TGIS_Topology t;
    // The cut at X = 4 lies at 4/10 of the way from Z = 0 to Z = 100, hence 40.
    auto pieces = t.SplitByArc(line({{0, 0, 0}, {10, 0, 100}}, TGIS_DimensionType::XYZ), line({{4, -1}, {4, 1}}));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->Dimension(), TGIS_DimensionType::XYZ);
    EXPECT_NEAR(pieces[0]->GetPoint3D(0, 1).Z, 40.0, 1e-9);
    // Both pieces share the cut point, Z included, so no gap opens between them.
    EXPECT_EQ(pieces[1]->GetPoint3D(0, 0), pieces[0]->GetPoint3D(0, 1));
}

TEST(GisTopology, SplitRefusesWhatItCannotCut)
{
    TGIS_Topology topo;
    // The ring crosses itself at (2, 2) and so describes two triangles of area 4 that meet in that
    // point.
    const TGIS_Shape bowtie = shapeOf(TGIS_ShapeType::Polygon, {{{0, 0}, {4, 4}, {4, 0}, {0, 4}, {0, 0}}});
    const TGIS_Shape cut = line({{1, -1}, {1, 5}});
    struct Case {
        const char* name;
        TGIS_Shape shape;
        TGIS_Shape arc;
        // Whether an invalid polygon may be repaired before it is cut. Only the bow-tie row turns
        // it off, and the same shape is cut successfully below with it on.
        bool fix;
    } const cases[] = {
        {"cutting line of one point", square(0, 0, 4, 4), line({{1, 1}}), true},
        {"cutting line of one place twice", square(0, 0, 4, 4), line({{1, 1}, {1, 1}}), true},
        {"a polygon is no cutting line", square(0, 0, 4, 4), square(1, 1, 2, 2), true},
        {"points cannot be cut", point(1, 1), cut, true},
        {"invalid polygon without repair", bowtie, cut, false},
        {"empty polygon", emptyPolygon(), cut, true},
        {"empty line", TGIS_Shape(TGIS_ShapeType::Arc), cut, true},
    };
    // A refusal is an empty list with an error. A line that just misses the shape is no refusal:
    // it returns the shape whole, as the tests above expect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(topo.SplitByArc(c.shape, c.arc, c.fix).empty());
        EXPECT_FALSE(topo.LastError().isEmpty());
    }
    // Repaired first, the bow-tie is two triangles, and the line cuts the left one.
    auto pieces = topo.SplitByArc(bowtie, cut, true);
    EXPECT_TRUE(topo.LastError().isEmpty());
    // The line x = 1 splits the left triangle into 3 and 1, and the right one stays whole with 4.
    // That makes three pieces, and their sum of 8 shows that nothing was lost by the repair or the
    // cut.
    double area = 0;
    for (const auto& p : pieces)
        area += p->Area();
    EXPECT_EQ(pieces.size(), 3u);
    EXPECT_NEAR(area, 8.0, 1e-9);
}

// ---------------------------------------------------------------- validity

TEST(GisTopology, ValidityWithReasonAndRepair)
{
    // The repaired areas follow from what the rings cover. The bow-tie becomes two triangles of
    // area 1 each, and the two overlapping squares merge into 4 + 4 - 1 = 7. A ring without area
    // or with only two distinct points leaves nothing to keep.
    struct Case {
        const char* name;
        TGIS_Shape shape;
        bool valid;
        const char* reasonHas;  // part of the reason
        double repairedArea;    // < 0: repair leaves nothing
    } const cases[] = {
        {"square", square(0, 0, 2, 2), true, "", 4},
        {"square with a hole", shapeOf(TGIS_ShapeType::Polygon, {box(0, 0, 4, 4), box(1, 1, 2, 2)}), true, "", 15},
        {"bow-tie", shapeOf(TGIS_ShapeType::Polygon, {{{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}}), false, "自己交差",
         2},
        {"zero-area ring", shapeOf(TGIS_ShapeType::Polygon, {{{0, 0}, {1, 0}, {2, 0}, {0, 0}}}), false, "", -1},
        {"ring of two points", shapeOf(TGIS_ShapeType::Polygon, {{{0, 0}, {1, 1}, {0, 0}}}), false, "構成点", -1},
        {"overlapping outer rings", shapeOf(TGIS_ShapeType::Polygon, {box(0, 0, 2, 2), box(1, -1, 3, 1)}), false,
         "（", 7},
        {"no points", emptyPolygon(), false, "座標", -1},
        {"line of one point", line({{1, 1}}), false, "構成点", -1},
    };
    TGIS_Topology topo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        // An invalid shape is an answer, not a failure, so the error text stays empty while the
        // reason says what is wrong. The reason is filled exactly when the answer is false.
        EXPECT_EQ(topo.IsValid(c.shape, &reason), c.valid);
        EXPECT_TRUE(topo.LastError().isEmpty()) << topo.LastError().toStdString();
        EXPECT_EQ(reason.isEmpty(), c.valid) << reason.toStdString();
        // An empty text is contained in any string, so rows without a wanted word check only
        // whether a reason was given at all.
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reasonHas))) << reason.toStdString();

        // The repair is checked for areas only, so the line of one point ends here.
        if (GisGeosShapeDimension(c.shape.ShapeType()) != 2)
            continue;
        auto fixed = topo.MakeValid(c.shape);
        EXPECT_TRUE(topo.LastError().isEmpty());
        // Nothing left after the repair is reported as no shape, without an error.
        if (c.repairedArea < 0) {
            EXPECT_FALSE(fixed);
            continue;
        }
        ASSERT_TRUE(fixed);
        // The result has to pass the same check that the input failed, not just have the right
        // area.
        EXPECT_TRUE(topo.IsValid(*fixed));
        EXPECT_NEAR(fixed->Area(), c.repairedArea, 1e-9);
    }
}

// ---------------------------------------------------------------- degenerate input

TEST(GisTopology, DegenerateShapesNeverCrashAnyOperation)
{
    // Every shape type without points, parts that are themselves empty, rings and lines that
    // collapse to a place or a line, and a multipatch with Z and M. The ordinary point is there
    // because many operations have no meaning for it either.
    const std::vector<TGIS_Shape> odd = {
        TGIS_Shape(TGIS_ShapeType::Polygon),
        TGIS_Shape(TGIS_ShapeType::Arc),
        TGIS_Shape(TGIS_ShapeType::Point),
        TGIS_Shape(TGIS_ShapeType::MultiPoint),
        TGIS_Shape(TGIS_ShapeType::Complex),
        point(1, 1),
        shapeOf(TGIS_ShapeType::Polygon, {{{1, 1}}}),
        shapeOf(TGIS_ShapeType::Polygon, {{}, {}}),
        shapeOf(TGIS_ShapeType::Polygon, {{{0, 0}, {1, 0}, {2, 0}, {0, 0}}}),
        shapeOf(TGIS_ShapeType::Arc, {{{1, 1}}}),
        shapeOf(TGIS_ShapeType::Arc, {{{1, 1}, {1, 1}}}),
        shapeOf(TGIS_ShapeType::MultiPatch, {box(0, 0, 1, 1)}, TGIS_DimensionType::XYZM),
    };
    const TGIS_Shape sq = square(0, 0, 2, 2);
    TGIS_Topology topo;
    // The answers are thrown away on purpose: the only demand is that each call returns. Where an
    // operation takes two shapes, most calls are also made with the odd shape in the second place,
    // because the two arguments need not be handled alike.
    for (size_t i = 0; i < odd.size(); ++i) {
        SCOPED_TRACE(i);
        const TGIS_Shape& s = odd[i];
        for (auto op : {TGIS_TopologyCombineType::Union, TGIS_TopologyCombineType::Intersection,
                        TGIS_TopologyCombineType::Difference, TGIS_TopologyCombineType::SymmetricalDifference}) {
            (void)topo.Combine(s, sq, op);
            (void)topo.Combine(sq, s, op);
            (void)topo.Combine(s, s, op);
        }
        (void)topo.Relate(s, sq, QStringLiteral("T"));
        (void)topo.RelateMatrix(sq, s);
        (void)topo.Test(s, sq, TGIS_TopologyRelation::Intersects);
        (void)topo.Buffer(s, 1.0);
        (void)topo.ConvexHull(s);
        (void)topo.ConcaveHull(s, 0.5);
        (void)topo.UnionOnList({&s, &sq, &s});
        (void)topo.GetCrossings(s, sq);
        (void)topo.SplitByArc(s, line({{-1, 1}, {3, 1}}));
        (void)topo.SplitByArc(sq, s);
        (void)topo.IsValid(s);
        (void)topo.MakeValid(s);
        // Queries on a prepared shape are made even where the shape has no points, so they must
        // not depend on there being anything to prepare.
        TGIS_PreparedShape prepared(s);
        (void)prepared.Relate(sq, QStringLiteral("T"));
        (void)prepared.Test(sq, TGIS_TopologyRelation::Within);
        (void)prepared.ContainsPoint({1, 1});
        TGIS_PreparedShape around(sq);
        (void)around.Relate(s, QStringLiteral("T*****FF*"));
    }
    // Reaching this line is the whole result of the test.
    SUCCEED();
}
