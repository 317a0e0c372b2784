#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisSpatial.h"
#include "kernel/GisTopology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

TGIS_Shape* add(TGIS_LayerVector& l, TGIS_ShapeType t, std::initializer_list<TGIS_Point> pts)
{
    TGIS_Shape* s = l.CreateShape(t);
    s->AddPart();
    for (const TGIS_Point& p : pts)
        s->AddPoint(p);
    return s;
}

// A star of the given number of vertices, its tips at radius 100 and its
// notches at 60, as the first part of a polygon.
TGIS_Shape starShape(int vertices)
{
    TGIS_Shape s(TGIS_ShapeType::Polygon);
    s.AddPart();
    for (int k = 0; k < vertices; ++k) {
        const double a = 2 * 3.14159265358979 * k / vertices;
        const double r = k % 2 ? 100.0 : 60.0;
        s.AddPoint({r * std::cos(a), r * std::sin(a)});
    }
    return s;
}

TGIS_Shape square(double x0, double y0, double x1, double y1)
{
    TGIS_Shape s(TGIS_ShapeType::Polygon);
    for (const TGIS_Point& p : {TGIS_Point(x0, y0), TGIS_Point(x1, y0), TGIS_Point(x1, y1), TGIS_Point(x0, y1),
                                TGIS_Point(x0, y0)})
        s.AddPoint(p);
    return s;
}

class RelateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        using T = TGIS_ShapeType;
        add(l, T::Point, {{5, 5}});                                       // 1 inside
        add(l, T::Point, {{10, 5}});                                      // 2 on the edge
        add(l, T::Point, {{20, 20}});                                     // 3 far away
        add(l, T::Arc, {{-5, 5}, {5, 5}});                                // 4 crosses into it
        add(l, T::Arc, {{2, 2}, {8, 8}});                                 // 5 inside
        add(l, T::Polygon, {{5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}}); // 6 overlaps
        add(l, T::Polygon, {{2, 2}, {4, 2}, {4, 4}, {2, 4}});             // 7 inside (left open)
        add(l, T::Polygon, {{20, 20}, {30, 20}, {30, 30}, {20, 30}});     // 8 far away
        add(l, T::Polygon, {{10, 0}, {20, 0}, {20, 10}, {10, 10}});       // 9 shares an edge
        add(l, T::MultiPoint, {{1, 1}, {50, 50}});                        // 10 one point in, one out
    }

    std::set<TGIS_Uid> related(const TGIS_Shape& ref, const QString& pattern)
    {
        std::set<TGIS_Uid> out;
        auto range = l.Loop(GisWholeWorld(), QString(), &ref, pattern);
        EXPECT_TRUE(range.IsValid()) << range.Error().toStdString();
        for (TGIS_Shape* s : range)
            out.insert(s->Uid());
        return out;
    }

    TGIS_LayerVector l;
};

} // namespace

TEST_F(RelateFixture, PatternsAgainstASquare)
{
    using U = std::set<TGIS_Uid>;
    const TGIS_Shape ref = square(0, 0, 10, 10);
    const struct {
        const char* pattern;
        U expect;
    } cases[] = {
        {"T", U{1, 4, 5, 6, 7, 10}},     // interiors meet (a point on the edge does not)
        {"t********", U{1, 4, 5, 6, 7, 10}},
        {"T*F**F***", U{1, 5, 7}},         // within
        {"FF*FF****", U{3, 8}},            // disjoint
        {"FT*******", U{2}},               // touches, interior on boundary
        {"F***T****", U{9}},               // touches, boundaries share a line
        {"F***1****", U{9}},
        {"T*T***T**", U{4, 6, 10}},        // overlaps (and crossings)
        {"212101212", U{6}},               // the full matrix of an overlap
        {"*", U{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"", U{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, // no relation asked
    };
    for (const auto& c : cases)
        EXPECT_EQ(related(ref, QString::fromLatin1(c.pattern)), c.expect) << c.pattern;
}

TEST_F(RelateFixture, PointsInsideTheExtentButOutsideTheArea)
{
    // A triangle: (8, 8) lies in its extent but outside it.
    TGIS_Shape tri(TGIS_ShapeType::Polygon);
    for (const TGIS_Point& p : {TGIS_Point(0, 0), TGIS_Point(10, 0), TGIS_Point(0, 10)})
        tri.AddPoint(p);
    add(l, TGIS_ShapeType::Point, {{8, 8}}); // 11
    add(l, TGIS_ShapeType::Point, {{1, 1}}); // 12
    const auto inside = related(tri, QStringLiteral("T"));
    EXPECT_FALSE(inside.count(11));
    EXPECT_TRUE(inside.count(12));
    EXPECT_TRUE(related(tri, QStringLiteral("FF*FF****")).count(11));
}

TEST_F(RelateFixture, BadPatternsAreErrors)
{
    const TGIS_Shape ref = square(0, 0, 10, 10);
    for (const char* p : {"TX", "T*********", "T,F", "intersects"}) {
        auto range = l.Loop(GisWholeWorld(), QString(), &ref, QString::fromLatin1(p));
        EXPECT_FALSE(range.IsValid()) << p;
        EXPECT_EQ(range.begin(), range.end());
    }
    TGIS_Shape empty(TGIS_ShapeType::Polygon);
    EXPECT_FALSE(l.Loop(GisWholeWorld(), QString(), &empty, QStringLiteral("T")).IsValid());
    EXPECT_EQ(GisNormalizeDE9IM(QStringLiteral("t*f")), QStringLiteral("T*F******"));
}

TEST(GisSpatial, ClipKeepsTypeAndDropsWhatLiesOutside)
{
    const TGIS_Extent box(0, 0, 10, 10);
    const TGIS_Shape poly = square(-5, -5, 5, 5);
    const auto cut = GisClipShapeToExtent(poly, box);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->ShapeType(), TGIS_ShapeType::Polygon);
    EXPECT_DOUBLE_EQ(cut->Area(), 25.0);

    TGIS_Shape line(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
    line.AddPoint3D({-10, 5, 1});
    line.AddPoint3D({20, 5, 1});
    const auto piece = GisClipShapeToExtent(line, box);
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->ShapeType(), TGIS_ShapeType::Arc);
    EXPECT_DOUBLE_EQ(piece->Length(), 10.0);
    EXPECT_DOUBLE_EQ(piece->GetPoint3D(0, 0).Z, 1.0);

    TGIS_Shape pts(TGIS_ShapeType::MultiPoint);
    pts.AddPoint({1, 1});
    pts.AddPoint({11, 1});
    const auto kept = GisClipShapeToExtent(pts, box);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetNumPoints(), 1);

    EXPECT_FALSE(GisClipShapeToExtent(square(20, 20, 30, 30), box));
    // Touching the edge only leaves no area: nothing to keep.
    EXPECT_FALSE(GisClipShapeToExtent(square(10, 0, 20, 10), box));
}

TEST(GisSpatial, PointsAgainstAManyVertexAreaAgreeWithPointInPolygon)
{
    // A star with a hole: many edges per band, vertices exactly on the boundary.
    TGIS_Shape star = starShape(400);
    star.AddPart();
    for (const TGIS_Point& p : {TGIS_Point(-10, -10), TGIS_Point(10, -10), TGIS_Point(10, 10), TGIS_Point(-10, 10)})
        star.AddPoint(p);
    TGIS_LayerVector l;
    std::set<TGIS_Uid> inside, boundary;
    unsigned seed = 5;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return double(seed >> 8) / double(1 << 24) * 240.0 - 120.0;
    };
    for (int i = 0; i < 3000; ++i) {
        const TGIS_Point p = i < 400 ? star.GetPoint(0, i) : (i < 404 ? star.GetPoint(1, i - 400) : TGIS_Point(next(), next()));
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPoint(p);
        const GisPointLocation loc = GisPointInPolygon(star, p);
        if (loc == GisPointLocation::Inside)
            inside.insert(s->Uid());
        if (loc == GisPointLocation::Boundary)
            boundary.insert(s->Uid());
    }
    auto related = [&](const char* pattern) {
        std::set<TGIS_Uid> out;
        for (TGIS_Shape* s : l.Loop(GisWholeWorld(), QString(), &star, QString::fromLatin1(pattern)))
            out.insert(s->Uid());
        return out;
    };
    EXPECT_EQ(boundary.size(), 404u);
    EXPECT_EQ(related("T"), inside);
    EXPECT_EQ(related("F0"), boundary);
}

TEST(GisSpatial, LayerFilterAgreesWithAFullRelateForEveryKindOfCandidate)
{
    // The filter answers points in areas by itself and hands the rest to the
    // prepared reference; GEOS's full relate of each candidate is the oracle.
    TGIS_Shape ref(TGIS_ShapeType::Polygon);
    ref.AddPart();
    ref.AddPointsXY(std::vector<double>{0, 0, 10, 0, 10, 10, 0, 10, 0, 0});
    ref.AddPart();
    ref.AddPointsXY(std::vector<double>{4, 4, 6, 4, 6, 6, 4, 6, 4, 4}); // a hole
    TGIS_LayerVector l;
    using T = TGIS_ShapeType;
    add(l, T::Point, {{2, 2}});
    add(l, T::Point, {{5, 5}});                                   // in the hole
    add(l, T::Point, {{4, 5}});                                   // on the hole's outline
    add(l, T::MultiPoint, {{2, 2}, {5, 5}});
    add(l, T::Arc, {{-2, 5}, {12, 5}});                           // through the hole
    add(l, T::Arc, {{0, 0}, {10, 0}});                            // along the outline
    add(l, T::Polygon, {{4.5, 4.5}, {5.5, 4.5}, {5.5, 5.5}, {4.5, 5.5}}); // inside the hole
    add(l, T::Polygon, {{4, 4}, {6, 4}, {6, 6}, {4, 6}});         // fills the hole
    add(l, T::Polygon, {{8, 8}, {12, 8}, {12, 12}, {8, 12}});     // overlaps a corner
    add(l, T::Polygon, {{1, 1}, {3, 1}, {3, 3}, {1, 3}});         // within
    add(l, T::Polygon, {{10, 2}, {12, 2}, {12, 4}, {10, 4}});     // touches an edge
    add(l, T::Polygon, {{20, 20}, {21, 20}, {21, 21}});           // apart
    TGIS_Topology topo;
    for (const char* pattern : {"T", "T*F**F***", "FF*FF****", "F***1****", "FT*******", "T*T***T**", "2FF1FF212"}) {
        SCOPED_TRACE(pattern);
        std::set<TGIS_Uid> expect;
        for (TGIS_Shape* s : l.Loop())
            if (topo.Relate(*s, ref, QString::fromLatin1(pattern)))
                expect.insert(s->Uid());
        std::set<TGIS_Uid> got;
        for (TGIS_Shape* s : l.Loop(GisWholeWorld(), QString(), &ref, QString::fromLatin1(pattern)))
            got.insert(s->Uid());
        EXPECT_EQ(got, expect);
    }
}

TEST(GisSpatial, InteriorsMeetAgreesWithAFullRelateAlongAJaggedOutline)
{
    // Candidates across a star's many spikes, most of them neither inside nor
    // apart: squares of several sizes (some on the spikes' own corners), lines
    // and pairs of points, the full relate of each as the oracle.
    const TGIS_Shape star = starShape(200);
    TGIS_LayerVector l;
    using T = TGIS_ShapeType;
    unsigned seed = 9;
    auto next = [&](double range) {
        seed = seed * 1103515245u + 12345u;
        return double(seed >> 8) / double(1 << 24) * 2 * range - range;
    };
    for (int i = 0; i < 600; ++i) {
        const double x = next(110), y = next(110), w = 0.5 + std::abs(next(12));
        add(l, T::Polygon, {{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}});
    }
    for (int k = 0; k < 200; k += 7) { // a corner on a spike's tip or notch, the square outside or over it
        const TGIS_Point p = star.GetPoint(0, k);
        add(l, T::Polygon, {p, {p.X + 3, p.Y}, {p.X + 3, p.Y + 3}, {p.X, p.Y + 3}});
        add(l, T::Polygon, {{p.X - 2, p.Y - 2}, {p.X + 2, p.Y - 2}, {p.X + 2, p.Y + 2}, {p.X - 2, p.Y + 2}});
    }
    for (int i = 0; i < 150; ++i)
        add(l, T::Arc, {{next(110), next(110)}, {next(110), next(110)}});
    add(l, T::Arc, {star.GetPoint(0, 0), star.GetPoint(0, 1)}); // along an edge
    for (int i = 0; i < 150; ++i)
        add(l, T::MultiPoint, {{next(110), next(110)}, {next(110), next(110)}});
    TGIS_Topology topo;
    std::set<TGIS_Uid> expect;
    for (TGIS_Shape* s : l.Loop())
        if (topo.Relate(*s, star, QStringLiteral("T")))
            expect.insert(s->Uid());
    std::set<TGIS_Uid> got;
    for (TGIS_Shape* s : l.Loop(GisWholeWorld(), QString(), &star, QStringLiteral("T")))
        got.insert(s->Uid());
    EXPECT_GT(expect.size(), 100u);
    EXPECT_LT(expect.size(), size_t(l.ShapeCount()) - 100);
    EXPECT_EQ(got, expect);
}

TEST(GisSpatial, ClipKeepsHolesAndTheShapeKind)
{
    // A patch with a hole, cut beside the hole: the hole stays a hole.
    TGIS_Shape patch(TGIS_ShapeType::MultiPatch, TGIS_DimensionType::XYZ);
    for (const TGIS_Point& p : {TGIS_Point(0, 0), TGIS_Point(10, 0), TGIS_Point(10, 10), TGIS_Point(0, 10)})
        patch.AddPoint3D({p.X, p.Y, 3});
    patch.AddPart();
    for (const TGIS_Point& p : {TGIS_Point(2, 2), TGIS_Point(8, 2), TGIS_Point(8, 8), TGIS_Point(2, 8)})
        patch.AddPoint3D({p.X, p.Y, 3});
    const auto cut = GisClipShapeToExtent(patch, TGIS_Extent(1, -5, 15, 15));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->ShapeType(), TGIS_ShapeType::MultiPatch);
    EXPECT_EQ(cut->Dimension(), TGIS_DimensionType::XYZ);
    EXPECT_EQ(cut->GetNumParts(), 2);
    EXPECT_DOUBLE_EQ(cut->Area(), 90.0 - 36.0);
    EXPECT_DOUBLE_EQ(cut->GetPoint3D(0, 0).Z, 3.0);
}
