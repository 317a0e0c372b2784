#include "kernel/GisMeasure.h"
#include "kernel/GisOverlay.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Part = std::vector<TGIS_Point>;

TGIS_Shape shapeOf(TGIS_ShapeType type, const std::vector<Part>& parts)
{
    TGIS_Shape s(type);
    for (const Part& part : parts) {
        s.AddPart();
        for (const TGIS_Point& p : part)
            s.AddPoint(p);
    }
    return s;
}

Part box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

TGIS_Shape square(double x0, double y0, double x1, double y1)
{
    return shapeOf(TGIS_ShapeType::Polygon, {box(x0, y0, x1, y1)});
}

TGIS_Shape circle(double cx, double cy, double r, int n)
{
    Part ring;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * std::numbers::pi * (i % n) / n;
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return shapeOf(TGIS_ShapeType::Polygon, {ring});
}

std::vector<const TGIS_Shape*> ptrs(const std::vector<TGIS_Shape>& v)
{
    std::vector<const TGIS_Shape*> out;
    for (const TGIS_Shape& s : v)
        out.push_back(&s);
    return out;
}

// Random convex-ish polygons (jittered regular polygons) over a square area.
std::vector<TGIS_Shape> randomPolygons(int count, double size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0.0, size), rad(1.0, size / 8), jit(0.7, 1.0);
    std::uniform_int_distribution<int> sides(3, 12);
    std::vector<TGIS_Shape> out;
    for (int k = 0; k < count; ++k) {
        const double cx = pos(rng), cy = pos(rng), r = rad(rng);
        const int n = sides(rng);
        Part ring;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            const double rr = r * jit(rng);
            ring.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        }
        ring.push_back(ring.front());
        out.push_back(shapeOf(TGIS_ShapeType::Polygon, {ring}));
    }
    return out;
}

// Same type and the same points, part by part.
bool samePoints(const TGIS_Shape* a, const TGIS_Shape* b)
{
    if (!a || !b)
        return a == b;
    if (a->ShapeType() != b->ShapeType() || a->GetNumParts() != b->GetNumParts())
        return false;
    for (int p = 0; p < a->GetNumParts(); ++p) {
        if (a->GetPartSize(p) != b->GetPartSize(p))
            return false;
        for (int i = 0; i < a->GetPartSize(p); ++i)
            if (!(a->GetPoint(p, i) == b->GetPoint(p, i)))
                return false;
    }
    return true;
}

TGIS_OverlayOptions threads(int n)
{
    TGIS_OverlayOptions o;
    o.Threads = n;
    return o;
}

// Cancels at the first progress report.
struct CancelAtFirstReport : TGIS_Feedback {
    int reports = 0;
    void Progress(qint64, qint64) override
    {
        ++reports;
        Cancel();
    }
};

} // namespace

// ---------------------------------------------------------------- clip

TEST(GisOverlayClip, CasesAgainstASquareFrame)
{
    const TGIS_Shape frame = square(0, 0, 10, 10);
    struct Case {
        const char* what;
        TGIS_Shape shape;
        bool kept;
        TGIS_ShapeType type;
        double area;   // of the result, when a polygon
        double length; // of the result, when a line
    };
    const std::vector<Case> cases = {
        {"inside", square(2, 2, 4, 4), true, TGIS_ShapeType::Polygon, 4.0, 8.0},
        {"crossing", square(8, 8, 12, 12), true, TGIS_ShapeType::Polygon, 4.0, 8.0},
        {"outside", square(20, 20, 22, 22), false, TGIS_ShapeType::Unknown, 0, 0},
        {"outside the frame but inside its extent", square(20, 0, 22, 2), false, TGIS_ShapeType::Unknown, 0, 0},
        {"sharing only an edge", square(10, 0, 12, 2), false, TGIS_ShapeType::Unknown, 0, 0},
        // The extent only touches the frame's: still intersected, the line lies on the outline.
        {"line on the frame's edge", shapeOf(TGIS_ShapeType::Arc, {{{10, 2}, {10, 6}}}), true,
         TGIS_ShapeType::Arc, 0, 4.0},
        {"line across", shapeOf(TGIS_ShapeType::Arc, {{{-5, 5}, {15, 5}}}), true, TGIS_ShapeType::Arc, 0, 10.0},
        {"point inside", shapeOf(TGIS_ShapeType::Point, {{{5, 5}}}), true, TGIS_ShapeType::Point, 0, 0},
        {"point on the outline", shapeOf(TGIS_ShapeType::Point, {{{10, 5}}}), true, TGIS_ShapeType::Point, 0, 0},
        {"point outside", shapeOf(TGIS_ShapeType::Point, {{{11, 5}}}), false, TGIS_ShapeType::Unknown, 0, 0},
        {"no points", TGIS_Shape(TGIS_ShapeType::Polygon), false, TGIS_ShapeType::Unknown, 0, 0},
    };
    std::vector<const TGIS_Shape*> in;
    for (const Case& c : cases)
        in.push_back(&c.shape);
    in.push_back(nullptr); // left out by the caller
    const TGIS_ClipResult r = GisClipShapes(in, frame);
    ASSERT_EQ(r.Status, TGIS_OverlayStatus::Done) << r.Error.toStdString();
    ASSERT_EQ(r.Shapes.size(), in.size());
    EXPECT_FALSE(r.Shapes.back());
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        const TGIS_Shape* s = r.Shapes[k].get();
        ASSERT_EQ(s != nullptr, cases[k].kept);
        if (!s)
            continue;
        EXPECT_EQ(s->ShapeType(), cases[k].type);
        EXPECT_NEAR(s->Area(), cases[k].area, 1e-9);
        if (cases[k].type != TGIS_ShapeType::Point) {
            EXPECT_NEAR(s->Length(), cases[k].length, 1e-9);
        }
    }
    // A shape inside the frame keeps its own vertices.
    EXPECT_TRUE(samePoints(r.Shapes[0].get(), &cases[0].shape));
}

TEST(GisOverlayClip, FrameOfManyVerticesGivesTheSameAreasAsTheDirectIntersection)
{
    // A frame of 6000 vertices with a hole is cut into pieces; every result
    // must cover what the plain intersection with the whole frame covers.
    TGIS_Shape frame = circle(50, 50, 45, 6000);
    const TGIS_Shape hole = circle(50, 50, 10, 300);
    frame.AddPart();
    for (int i = 0; i < hole.GetPartSize(0); ++i)
        frame.AddPoint(hole.GetPoint(0, i));
    const std::vector<TGIS_Shape> shapes = randomPolygons(300, 100, 7);
    const TGIS_ClipResult r = GisClipShapes(ptrs(shapes), frame, threads(3));
    ASSERT_EQ(r.Status, TGIS_OverlayStatus::Done) << r.Error.toStdString();
    TGIS_Topology topo;
    int cut = 0;
    for (size_t k = 0; k < shapes.size(); ++k) {
        auto direct = topo.Intersection(shapes[k], frame);
        const double want = direct ? direct->Area() : 0.0;
        const double got = r.Shapes[k] ? r.Shapes[k]->Area() : 0.0;
        ASSERT_NEAR(got, want, 1e-7 * std::max(1.0, want)) << "shape " << k;
        if (direct && std::abs(direct->Area() - shapes[k].Area()) > 1e-6)
            ++cut;
    }
    EXPECT_GT(cut, 20); // the case covers shapes that cross the outlines

    // Lines across the pieces' cut lines come back whole, as the plain
    // intersection gives them.
    std::vector<TGIS_Shape> lines;
    for (int k = 0; k < 40; ++k)
        lines.push_back(shapeOf(TGIS_ShapeType::Arc, {{{0.0, 2.5 * k}, {100.0, 100.0 - 2.5 * k}}}));
    const TGIS_ClipResult lr = GisClipShapes(ptrs(lines), frame, threads(2));
    ASSERT_EQ(lr.Status, TGIS_OverlayStatus::Done) << lr.Error.toStdString();
    for (size_t k = 0; k < lines.size(); ++k) {
        auto direct = topo.Intersection(lines[k], frame);
        ASSERT_EQ(bool(direct), bool(lr.Shapes[k])) << "line " << k;
        if (!direct)
            continue;
        EXPECT_NEAR(lr.Shapes[k]->Length(), direct->Length(), 1e-7) << "line " << k;
        EXPECT_EQ(lr.Shapes[k]->GetNumParts(), direct->GetNumParts()) << "line " << k;
    }
}

// A frame of many rings (a wavy outline, a grid of holes, an island in one
// hole) places shapes from its outline without GEOS: every kind of shape must
// come out as the plain intersection with the whole frame gives it, and what
// lies properly inside keeps its own vertices.
TEST(GisOverlayClip, FrameOfManyRingsPlacesShapesAsTheWholeFrameDoes)
{
    Part outer;
    for (int i = 0; i <= 3000; ++i) {
        const double a = 2 * std::numbers::pi * (i % 3000) / 3000;
        const double r = 45 + 1.5 * std::sin(a * 40);
        outer.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
    }
    std::vector<Part> parts{outer};
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            const double x = 22 + gx * 7.5, y = 22 + gy * 7.5, w = (gx + gy) % 2 ? 3.0 : 5.0;
            parts.push_back(box(x, y, x + w, y + w));
        }
    parts.push_back(box(23, 23, 26, 26)); // an island in the first hole (22..27)
    const TGIS_Shape frame = shapeOf(TGIS_ShapeType::Polygon, parts);

    std::vector<TGIS_Shape> shapes = randomPolygons(400, 100, 17);
    for (double y = 1; y < 100; y += 2.5)
        for (double x = 1; x < 100; x += 2.5)
            shapes.push_back(shapeOf(TGIS_ShapeType::Point, {{{x, y}}}));
    const std::vector<TGIS_Shape> special = {
        square(28.5, 20.5, 34.5, 28.5),                       // holds the hole 29.5..32.5 whole
        square(27, 22, 29, 24),                               // shares an edge with the first hole
        square(22.5, 22.5, 22.9, 22.9),                       // inside a hole: outside the frame
        square(22.5, 22.5, 26.5, 26.5),                       // in a hole, around its island
        square(24, 24, 25, 25),                               // inside the island
        shapeOf(TGIS_ShapeType::Polygon, {box(10, 50, 12, 52), box(150, 150, 151, 151)}), // one part far out
        shapeOf(TGIS_ShapeType::Point, {{{22, 24}}}),         // on a hole's edge
        shapeOf(TGIS_ShapeType::MultiPoint, {{{40, 40}, {24, 24}, {23.5, 22.5}, {200, 200}}}),
        shapeOf(TGIS_ShapeType::Arc, {{{0, 24.5}, {100, 24.5}}}), // across holes and the island
        shapeOf(TGIS_ShapeType::Arc, {{{22, 22}, {22, 27}}}),     // along a hole's edge
        shapeOf(TGIS_ShapeType::Arc, {{{40, 40}, {41, 41}}, {{200, 0}, {201, 1}}}),
    };
    shapes.insert(shapes.end(), special.begin(), special.end());

    const TGIS_ClipResult r = GisClipShapes(ptrs(shapes), frame, threads(4));
    ASSERT_EQ(r.Status, TGIS_OverlayStatus::Done) << r.Error.toStdString();
    TGIS_Topology topo;
    int whole = 0;
    for (size_t k = 0; k < shapes.size(); ++k) {
        SCOPED_TRACE("shape " + std::to_string(k));
        auto direct = topo.Intersection(shapes[k], frame);
        const TGIS_Shape* got = r.Shapes[k].get();
        ASSERT_EQ(bool(direct), bool(got));
        if (!got)
            continue;
        EXPECT_NEAR(got->Area(), direct->Area(), 1e-9 * std::max(1.0, direct->Area()));
        EXPECT_NEAR(got->Length(), direct->Length(), 1e-9 * std::max(1.0, direct->Length()));
        EXPECT_EQ(got->GetNumPoints() > 0, direct->GetNumPoints() > 0);
        if (shapes[k].ShapeType() == TGIS_ShapeType::Point || shapes[k].ShapeType() == TGIS_ShapeType::MultiPoint)
            EXPECT_EQ(got->GetNumPoints(), direct->GetNumPoints());
        if (topo.Relate(frame, shapes[k], QStringLiteral("T**FF*FF*"))) {
            EXPECT_TRUE(samePoints(got, &shapes[k]));
            ++whole;
        }
    }
    EXPECT_GT(whole, 100);
    const size_t first = shapes.size() - special.size();
    ASSERT_TRUE(r.Shapes[first]);
    EXPECT_NEAR(r.Shapes[first]->Area(), 6 * 8 - 9, 1e-9);
    EXPECT_FALSE(r.Shapes[first + 2]);
    ASSERT_TRUE(r.Shapes[first + 3]);
    EXPECT_NEAR(r.Shapes[first + 3]->Area(), 9, 1e-9);
    ASSERT_TRUE(r.Shapes[first + 4]);
    EXPECT_TRUE(samePoints(r.Shapes[first + 4].get(), &shapes[first + 4]));
}

// A frame of many separate polygons with holes (islands across the cut grid,
// most of them far from any one cell of it): each cell is cut from the
// polygons and holes near it only, and every shape still comes out as the
// plain intersection with the whole frame gives it.
TEST(GisOverlayClip, FrameOfManyIslandsGivesTheAreasOfTheWholeFrame)
{
    std::vector<Part> parts;
    for (int gy = 0; gy < 18; ++gy)
        for (int gx = 0; gx < 18; ++gx) {
            const double x = 2 + gx * 5.5, y = 2 + gy * 5.5;
            parts.push_back(box(x, y, x + 4.5, y + 4.5));
            parts.push_back(box(x + 1, y + 1, x + 2 + 0.1 * (gx % 5), y + 2 + 0.1 * (gy % 5)));
        }
    const TGIS_Shape frame = shapeOf(TGIS_ShapeType::Polygon, parts);
    ASSERT_GT(frame.GetNumPoints(), 1000);
    std::vector<TGIS_Shape> shapes = randomPolygons(300, 100, 23);
    shapes.push_back(square(0, 0, 100, 100)); // over every island
    shapes.push_back(square(14.2, 14.2, 14.6, 14.6)); // inside a hole
    const TGIS_ClipResult r = GisClipShapes(ptrs(shapes), frame, threads(4));
    ASSERT_EQ(r.Status, TGIS_OverlayStatus::Done) << r.Error.toStdString();
    TGIS_Topology topo;
    for (size_t k = 0; k < shapes.size(); ++k) {
        auto direct = topo.Intersection(shapes[k], frame);
        const double want = direct ? direct->Area() : 0.0;
        const double got = r.Shapes[k] ? r.Shapes[k]->Area() : 0.0;
        ASSERT_NEAR(got, want, 1e-9 * std::max(1.0, want)) << "shape " << k;
    }
    ASSERT_TRUE(r.Shapes[shapes.size() - 2]);
    EXPECT_NEAR(r.Shapes[shapes.size() - 2]->Area(), frame.Area(), 1e-9 * frame.Area());
    EXPECT_FALSE(r.Shapes.back());
}

TEST(GisOverlayClip, AllCoresEqualOneThreadAndCancelDropsEverything)
{
    TGIS_Shape frame = circle(500, 500, 420, 3000);
    const std::vector<TGIS_Shape> shapes = randomPolygons(2000, 1000, 11);
    const TGIS_ClipResult one = GisClipShapes(ptrs(shapes), frame, threads(1));
    const TGIS_ClipResult all = GisClipShapes(ptrs(shapes), frame, threads(8));
    ASSERT_EQ(one.Status, TGIS_OverlayStatus::Done);
    ASSERT_EQ(all.Status, TGIS_OverlayStatus::Done);
    ASSERT_EQ(one.Shapes.size(), all.Shapes.size());
    for (size_t k = 0; k < one.Shapes.size(); ++k)
        ASSERT_TRUE(samePoints(one.Shapes[k].get(), all.Shapes[k].get())) << "shape " << k;

    TGIS_Feedback cancelled;
    cancelled.Cancel();
    TGIS_OverlayOptions o;
    o.Feedback = &cancelled;
    const TGIS_ClipResult none = GisClipShapes(ptrs(shapes), frame, o);
    EXPECT_EQ(none.Status, TGIS_OverlayStatus::Cancelled);
    EXPECT_TRUE(none.Shapes.empty());
}

TEST(GisOverlayClip, CancelFromTheProgressReportStopsMidRun)
{
    const TGIS_Shape frame = circle(500, 500, 420, 3000);
    std::vector<TGIS_Shape> shapes = randomPolygons(4000, 1000, 5);
    for (int copy = 0; copy < 4; ++copy)
        for (int k = 0; k < 4000; ++k)
            shapes.push_back(shapes[size_t(k)]);
    CancelAtFirstReport fb;
    TGIS_OverlayOptions o;
    o.Threads = 1;
    o.Feedback = &fb;
    const TGIS_ClipResult r = GisClipShapes(ptrs(shapes), frame, o);
    ASSERT_GT(fb.reports, 0);
    EXPECT_EQ(r.Status, TGIS_OverlayStatus::Cancelled);
    EXPECT_TRUE(r.Shapes.empty());
    EXPECT_LT(fb.Done(), qint64(shapes.size()));
}

// ---------------------------------------------------------------- clipping frames

namespace {

// A square's edges with n points each, from (x0, y0) counter-clockwise.
Part denseBox(double x0, double y0, double x1, double y1, int n)
{
    Part ring;
    const TGIS_Point c[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int e = 0; e < 4; ++e)
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / n;
            const TGIS_Point& a = c[e];
            const TGIS_Point& b = c[(e + 1) % 4];
            ring.push_back({a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t});
        }
    ring.push_back(ring.front());
    return ring;
}

// A grid of cells with wavy borders, each cell digitized on its own with a
// little noise, so that neighbours overlap and leave slivers between them.
std::vector<TGIS_Shape> wavyCountries(int cols, int rows, double size, int n)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    auto edge = [&](TGIS_Point a, TGIS_Point b, bool border, Part& ring) {
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / n;
            double off = border ? 0.0 : 0.6 * std::sin(std::numbers::pi * t) * std::sin(7 * t + a.X + b.Y);
            if (!border && i > 0)
                off += noise(rng);
            const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
            ring.push_back({a.X + dx * t - dy / len * off, a.Y + dy * t + dx / len * off});
        }
    };
    std::vector<TGIS_Shape> out;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const TGIS_Point p0{i * size, j * size}, p1{(i + 1) * size, j * size}, p2{(i + 1) * size, (j + 1) * size},
                p3{i * size, (j + 1) * size};
            Part ring;
            edge(p0, p1, j == 0, ring);
            edge(p1, p2, i + 1 == cols, ring);
            edge(p2, p3, j + 1 == rows, ring);
            edge(p3, p0, i == 0, ring);
            ring.push_back(ring.front());
            out.push_back(shapeOf(TGIS_ShapeType::Polygon, {ring}));
        }
    return out;
}

} // namespace

// A frame of many vertices is made cell by cell and never united whole: every
// shape must come out as the clip by the whole union gives it (the same
// shapes kept, the same areas, the same lines), on one thread as on many, for
// frames whose borders run along the lines between cells too.
TEST(GisOverlayClipFrame, CellByCellGivesWhatTheWholeUnionGives)
{
    struct Case {
        const char* what;
        std::vector<TGIS_Shape> polygons;
        std::vector<TGIS_Shape> shapes;
    };
    std::vector<Case> cases;
    {
        // Countries digitized apart: slivers and overlaps along every border.
        Case c{"countries digitized apart", wavyCountries(6, 5, 10, 40), randomPolygons(400, 60, 29)};
        for (double y = 0.5; y < 50; y += 3.1)
            for (double x = 0.5; x < 60; x += 3.1)
                c.shapes.push_back(square(x, y, x + 1.3, y + 1.3));
        cases.push_back(std::move(c));
    }
    {
        // Map sheets on an 8 x 8 grid over the frame's extent: their edges lie
        // on the lines between the cells, three sheets are missing, and shapes
        // touch them along those lines from outside and from inside.
        Case c{"map sheets along the cell lines", {}, randomPolygons(300, 80, 31)};
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i)
                if (!((i == 3 && j == 3) || (i == 4 && j == 3) || (i == 6 && j == 1)))
                    c.polygons.push_back(shapeOf(TGIS_ShapeType::Polygon, {denseBox(i * 10, j * 10, i * 10 + 10, j * 10 + 10, 8)}));
        const std::vector<TGIS_Shape> touching = {
            square(31, 31, 39, 39),   // in a missing sheet, its edges apart from the sheets'
            square(30, 30, 40, 40),   // the missing sheet exactly: shares the sheets' edges
            square(30, 30, 50, 40),   // both missing sheets exactly
            square(25, 32, 30, 36),   // beside a missing sheet, inside the frame, sharing its edge
            square(60, 10, 70, 20),   // the other missing sheet exactly
            square(20, 20, 40, 40),   // over a corner where sheets and a gap meet
            square(10, 10, 20, 20),   // one sheet exactly, all of it inside
            square(12, 12, 18, 18),   // inside one sheet
            square(80, 0, 90, 10),    // outside the frame, sharing its edge
            square(9, 9, 11, 11),     // around a corner of four sheets, inside
            square(-5, -5, 85, 85),   // over everything
        };
        c.shapes.insert(c.shapes.end(), touching.begin(), touching.end());
        for (double x = 0; x <= 80; x += 10)
            c.shapes.push_back(shapeOf(TGIS_ShapeType::Arc, {{{x, -1}, {x, 81}}})); // along the lines
        c.shapes.push_back(shapeOf(TGIS_ShapeType::Point, {{{30, 35}}}));      // on a missing sheet's edge
        c.shapes.push_back(shapeOf(TGIS_ShapeType::Point, {{{20, 35}}}));      // on a line between sheets
        c.shapes.push_back(shapeOf(TGIS_ShapeType::Point, {{{35, 35}}}));      // in a missing sheet
        cases.push_back(std::move(c));
    }
    {
        // One polygon of many vertices with a hole.
        TGIS_Shape ring = circle(50, 50, 45, 3000);
        const TGIS_Shape hole = circle(50, 50, 10, 300);
        ring.AddPart();
        for (int i = 0; i < hole.GetPartSize(0); ++i)
            ring.AddPoint(hole.GetPoint(0, i));
        cases.push_back({"one polygon with a hole", {ring}, randomPolygons(300, 100, 37)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TGIS_UnionResult u = GisUnionGroups({ptrs(c.polygons)});
        ASSERT_EQ(u.Status, TGIS_OverlayStatus::Done);
        ASSERT_TRUE(u.Shapes[0]);
        const TGIS_Shape& whole = *u.Shapes[0];
        const TGIS_ClipResult want = GisClipShapes(ptrs(c.shapes), whole, threads(4));
        ASSERT_EQ(want.Status, TGIS_OverlayStatus::Done);

        const TGIS_ClipFrameResult made = GisMakeClipFrame(ptrs(c.polygons), threads(4));
        ASSERT_EQ(made.Status, TGIS_OverlayStatus::Done) << made.Error.toStdString();
        ASSERT_TRUE(made.Frame);
        const TGIS_ClipResult one = GisClipShapes(ptrs(c.shapes), *made.Frame, threads(1));
        const TGIS_ClipResult all = GisClipShapes(ptrs(c.shapes), *made.Frame, threads(8));
        ASSERT_EQ(one.Status, TGIS_OverlayStatus::Done) << one.Error.toStdString();
        ASSERT_EQ(all.Status, TGIS_OverlayStatus::Done) << all.Error.toStdString();
        int kept = 0;
        for (size_t k = 0; k < c.shapes.size(); ++k) {
            SCOPED_TRACE("shape " + std::to_string(k));
            const TGIS_Shape* got = one.Shapes[k].get();
            const TGIS_Shape* expected = want.Shapes[k].get();
            ASSERT_TRUE(samePoints(got, all.Shapes[k].get()));
            ASSERT_EQ(bool(got), bool(expected));
            if (!got)
                continue;
            ++kept;
            EXPECT_EQ(got->ShapeType(), expected->ShapeType());
            EXPECT_NEAR(got->Area(), expected->Area(), 1e-9 * std::max(1.0, expected->Area()));
            EXPECT_NEAR(got->Length(), expected->Length(), 1e-9 * std::max(1.0, expected->Length()));
            if (got->ShapeType() == TGIS_ShapeType::Point) {
                EXPECT_EQ(got->GetNumPoints(), expected->GetNumPoints());
            }
        }
        EXPECT_GT(kept, 20);
    }
}

// A frame of few vertices is the union itself, and a frame without area
// gives no frame; a cancel stops the making.
TEST(GisOverlayClipFrame, SmallFramesEmptyFramesAndCancel)
{
    const std::vector<TGIS_Shape> polygons = {square(0, 0, 10, 10), square(5, 5, 15, 15)};
    const std::vector<TGIS_Shape> shapes = randomPolygons(200, 20, 41);
    const TGIS_ClipFrameResult small = GisMakeClipFrame(ptrs(polygons));
    ASSERT_EQ(small.Status, TGIS_OverlayStatus::Done);
    ASSERT_TRUE(small.Frame);
    const TGIS_UnionResult u = GisUnionGroups({ptrs(polygons)});
    const TGIS_ClipResult want = GisClipShapes(ptrs(shapes), *u.Shapes[0]);
    const TGIS_ClipResult got = GisClipShapes(ptrs(shapes), *small.Frame);
    ASSERT_EQ(got.Status, TGIS_OverlayStatus::Done);
    for (size_t k = 0; k < shapes.size(); ++k)
        ASSERT_TRUE(samePoints(got.Shapes[k].get(), want.Shapes[k].get())) << "shape " << k;

    // Rings of no area, many vertices or few: as the union made whole gives them.
    const TGIS_Shape flat = shapeOf(TGIS_ShapeType::Polygon, {{{0, 0}, {10, 0}, {20, 0}, {0, 0}}});
    std::vector<TGIS_Shape> flats(300, flat);
    for (const auto& set : {std::vector<TGIS_Shape>{flat}, flats}) {
        const TGIS_UnionResult united = GisUnionGroups({ptrs(set)});
        const bool area = united.Shapes[0] && united.Shapes[0]->ShapeType() == TGIS_ShapeType::Polygon;
        const TGIS_ClipFrameResult made = GisMakeClipFrame(ptrs(set));
        EXPECT_EQ(made.Status, TGIS_OverlayStatus::Done);
        EXPECT_EQ(bool(made.Frame), area);
        if (made.Frame) {
            EXPECT_TRUE(GisClipShapes(ptrs(shapes), *made.Frame).Shapes[0] == nullptr);
        }
    }

    TGIS_Feedback cancelled;
    cancelled.Cancel();
    TGIS_OverlayOptions o;
    o.Feedback = &cancelled;
    const TGIS_ClipFrameResult stopped = GisMakeClipFrame(ptrs(wavyCountries(6, 5, 10, 40)), o);
    EXPECT_EQ(stopped.Status, TGIS_OverlayStatus::Cancelled);
    EXPECT_FALSE(stopped.Frame);
}

// ---------------------------------------------------------------- intersect

TEST(GisOverlayIntersect, PiecesInInputThenOverlayOrder)
{
    const std::vector<TGIS_Shape> in = {square(0, 0, 10, 10), square(20, 0, 30, 10), square(100, 100, 101, 101)};
    const std::vector<TGIS_Shape> ov = {square(25, 0, 40, 10), square(5, 5, 25, 6), square(2, 2, 3, 3),
                                        square(10, 0, 12, 10)};
    TGIS_IntersectParams p;
    const TGIS_IntersectResult r = GisIntersectShapes(ptrs(in), ptrs(ov), p);
    ASSERT_EQ(r.Status, TGIS_OverlayStatus::Done) << r.Error.toStdString();
    struct Want {
        int input, overlay;
        double area;
    };
    // The last overlay only shares an edge with the first input: no piece.
    const std::vector<Want> want = {{0, 1, 5.0}, {0, 2, 1.0}, {1, 0, 50.0}, {1, 1, 5.0}};
    ASSERT_EQ(r.Pieces.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(r.Pieces[k].Input, want[k].input) << k;
        EXPECT_EQ(r.Pieces[k].Overlay, want[k].overlay) << k;
        EXPECT_NEAR(r.Pieces[k].Shape->Area(), want[k].area, 1e-9) << k;
        EXPECT_EQ(r.Pieces[k].Shape->ShapeType(), TGIS_ShapeType::Polygon);
    }
    // Wholly inside: the overlay's own vertices.
    EXPECT_TRUE(samePoints(r.Pieces[1].Shape.get(), &ov[2]));
}

TEST(GisOverlayIntersect, OutputTypesByLayerKinds)
{
    const TGIS_Shape poly = square(0, 0, 10, 10);
    const TGIS_Shape cross = shapeOf(TGIS_ShapeType::Arc, {{{-5, 5}, {15, 5}}});
    const TGIS_Shape diagonal = shapeOf(TGIS_ShapeType::Arc, {{{-5, -5}, {15, 15}}});
    const TGIS_Shape pt = shapeOf(TGIS_ShapeType::Point, {{{3, 3}}});
    struct Case {
        const char* what;
        const TGIS_Shape* a;
        const TGIS_Shape* b;
        TGIS_IntersectOutput out;
        TGIS_ShapeType ta, tb;
        TGIS_ShapeType type; // Unknown: no piece
        int points;
        double length;
    };
    const std::vector<Case> cases = {
        // Two lines crossing once: one point shape with the crossing.
        {"point of two lines", &cross, &diagonal, TGIS_IntersectOutput::Point, TGIS_ShapeType::Arc,
         TGIS_ShapeType::Arc, TGIS_ShapeType::Point, 1, 0},
        // A line across a polygon: the two points where it crosses the outline, in one part.
        {"point of line and polygon", &cross, &poly, TGIS_IntersectOutput::Point, TGIS_ShapeType::Arc,
         TGIS_ShapeType::Polygon, TGIS_ShapeType::Point, 2, 0},
        // Line output against polygons intersects with the outline: a crossing line leaves nothing.
        {"line across a polygon's outline", &cross, &poly, TGIS_IntersectOutput::Line, TGIS_ShapeType::Arc,
         TGIS_ShapeType::Polygon, TGIS_ShapeType::Unknown, 0, 0},
        {"point layer in a polygon", &pt, &poly, TGIS_IntersectOutput::Point, TGIS_ShapeType::Point,
         TGIS_ShapeType::Polygon, TGIS_ShapeType::Point, 1, 0},
        {"polygons", &poly, &poly, TGIS_IntersectOutput::Polygon, TGIS_ShapeType::Polygon, TGIS_ShapeType::Polygon,
         TGIS_ShapeType::Polygon, 5, 40},
        // Two equal polygons as outlines share the whole outline.
        {"outlines of polygons", &poly, &poly, TGIS_IntersectOutput::Line, TGIS_ShapeType::Polygon,
         TGIS_ShapeType::Polygon, TGIS_ShapeType::Arc, -1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGIS_IntersectParams p;
        p.Output = c.out;
        p.InputType = c.ta;
        p.OverlayType = c.tb;
        const TGIS_IntersectResult r = GisIntersectShapes({c.a}, {c.b}, p);
        ASSERT_EQ(r.Status, TGIS_OverlayStatus::Done) << r.Error.toStdString();
        if (c.type == TGIS_ShapeType::Unknown) {
            EXPECT_TRUE(r.Pieces.empty());
            continue;
        }
        ASSERT_EQ(r.Pieces.size(), 1u);
        const TGIS_Shape& s = *r.Pieces[0].Shape;
        EXPECT_EQ(s.ShapeType(), c.type);
        if (c.points >= 0) {
            EXPECT_EQ(s.GetNumPoints(), c.points);
        }
        if (c.type == TGIS_ShapeType::Point) {
            EXPECT_EQ(s.GetNumParts(), 1);
        } else {
            EXPECT_NEAR(s.Length(), c.length, 1e-9);
        }
    }
}

TEST(GisOverlayIntersect, AllCoresEqualOneThread)
{
    const std::vector<TGIS_Shape> a = randomPolygons(600, 1000, 21);
    const std::vector<TGIS_Shape> b = randomPolygons(400, 1000, 22);
    TGIS_IntersectParams p;
    const TGIS_IntersectResult one = GisIntersectShapes(ptrs(a), ptrs(b), p, threads(1));
    const TGIS_IntersectResult all = GisIntersectShapes(ptrs(a), ptrs(b), p, threads(8));
    ASSERT_EQ(one.Status, TGIS_OverlayStatus::Done);
    ASSERT_EQ(all.Status, TGIS_OverlayStatus::Done);
    ASSERT_GT(one.Pieces.size(), 100u);
    ASSERT_EQ(one.Pieces.size(), all.Pieces.size());
    TGIS_Topology topo;
    for (size_t k = 0; k < one.Pieces.size(); ++k) {
        ASSERT_EQ(one.Pieces[k].Input, all.Pieces[k].Input);
        ASSERT_EQ(one.Pieces[k].Overlay, all.Pieces[k].Overlay);
        ASSERT_TRUE(samePoints(one.Pieces[k].Shape.get(), all.Pieces[k].Shape.get())) << k;
        if (k % 10 == 0) {
            auto direct = topo.Intersection(a[size_t(one.Pieces[k].Input)], b[size_t(one.Pieces[k].Overlay)]);
            ASSERT_TRUE(direct);
            EXPECT_NEAR(direct->Area(), one.Pieces[k].Shape->Area(), 1e-7 * direct->Area());
        }
    }
    // Pairs are in input order, then overlay order.
    for (size_t k = 1; k < one.Pieces.size(); ++k) {
        const auto& x = one.Pieces[k - 1];
        const auto& y = one.Pieces[k];
        ASSERT_TRUE(x.Input < y.Input || (x.Input == y.Input && x.Overlay < y.Overlay));
    }
}

// ---------------------------------------------------------------- union of groups

TEST(GisOverlayUnion, GroupsUnitedApartAndEqualOnAllCores)
{
    const std::vector<TGIS_Shape> s = {square(0, 0, 1, 1), square(1, 0, 2, 1), square(5, 5, 6, 6),
                                       square(0.5, 0, 1.5, 2)};
    const std::vector<std::vector<const TGIS_Shape*>> groups = {{&s[0], &s[1], &s[3]}, {}, {&s[2]}};
    const TGIS_UnionResult r = GisUnionGroups(groups);
    ASSERT_EQ(r.Status, TGIS_OverlayStatus::Done) << r.Error.toStdString();
    ASSERT_EQ(r.Shapes.size(), 3u);
    ASSERT_TRUE(r.Shapes[0]);
    EXPECT_NEAR(r.Shapes[0]->Area(), 3.0, 1e-9);
    EXPECT_EQ(r.Shapes[0]->GetNumParts(), 1);
    EXPECT_FALSE(r.Shapes[1]);
    ASSERT_TRUE(r.Shapes[2]);
    EXPECT_NEAR(r.Shapes[2]->Area(), 1.0, 1e-9);

    const std::vector<TGIS_Shape> many = randomPolygons(1500, 1000, 31);
    std::vector<std::vector<const TGIS_Shape*>> g(37);
    for (size_t k = 0; k < many.size(); ++k)
        g[(k * k) % g.size()].push_back(&many[k]);
    const TGIS_UnionResult one = GisUnionGroups(g, threads(1));
    const TGIS_UnionResult all = GisUnionGroups(g, threads(8));
    ASSERT_EQ(one.Status, TGIS_OverlayStatus::Done);
    ASSERT_EQ(all.Status, TGIS_OverlayStatus::Done);
    for (size_t k = 0; k < g.size(); ++k)
        ASSERT_TRUE(samePoints(one.Shapes[k].get(), all.Shapes[k].get())) << k;

    // A group large enough to be united in chunks: the same area as one union,
    // and the same points on any number of threads.
    const std::vector<std::vector<const TGIS_Shape*>> big = {ptrs(many)};
    const TGIS_UnionResult bigOne = GisUnionGroups(big, threads(1));
    const TGIS_UnionResult bigAll = GisUnionGroups(big, threads(8));
    ASSERT_EQ(bigOne.Status, TGIS_OverlayStatus::Done);
    ASSERT_EQ(bigAll.Status, TGIS_OverlayStatus::Done);
    ASSERT_TRUE(samePoints(bigOne.Shapes[0].get(), bigAll.Shapes[0].get()));
    TGIS_Topology topo;
    auto direct = topo.UnionOnList(ptrs(many));
    ASSERT_TRUE(direct);
    EXPECT_NEAR(bigAll.Shapes[0]->Area(), direct->Area(), 1e-9 * direct->Area());
}

// Groups that form a coverage take a faster route; whatever the route, the
// union has the area and the parts of the general union, and a group that only
// looks like a coverage (overlaps, duplicates, a T-junction not noded alike)
// still unites correctly.
TEST(GisOverlayUnion, CoveragesAndLookAlikesGiveTheGeneralUnion)
{
    // A 12 x 12 grid of unit cells sharing their edges: one group of 144
    // members (united in chunks) and its rows as groups of 12.
    std::vector<TGIS_Shape> grid;
    for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 12; ++i)
            grid.push_back(square(i, j, i + 1, j + 1));
    struct Case {
        const char* name;
        std::vector<TGIS_Shape> shapes;
        double area;
        int parts;
    };
    const std::vector<Case> cases = {
        {"a grid of cells", grid, 144.0, 1},
        {"a row of cells", std::vector<TGIS_Shape>(grid.begin(), grid.begin() + 12), 12.0, 1},
        {"two cells apart", {square(0, 0, 1, 1), square(3, 0, 4, 1)}, 2.0, 2},
        {"overlapping squares", {square(0, 0, 2, 2), square(1, 1, 3, 3)}, 7.0, 1},
        {"the same square twice", {square(0, 0, 2, 2), square(0, 0, 2, 2)}, 4.0, 1},
        {"a cell beside two half cells (T-junction)",
         {square(0, 0, 1, 2), square(1, 0, 2, 1), square(1, 1, 2, 2)}, 4.0, 1},
        {"a ring of cells around a hole",
         {square(0, 0, 3, 1), square(0, 2, 3, 3), square(0, 1, 1, 2), square(2, 1, 3, 2)}, 8.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<const TGIS_Shape*>> groups = {ptrs(c.shapes)};
        for (int t : {1, 8}) {
            const TGIS_UnionResult r = GisUnionGroups(groups, threads(t));
            ASSERT_EQ(r.Status, TGIS_OverlayStatus::Done) << r.Error.toStdString();
            ASSERT_TRUE(r.Shapes[0]);
            EXPECT_EQ(r.Shapes[0]->ShapeType(), TGIS_ShapeType::Polygon);
            EXPECT_NEAR(r.Shapes[0]->Area(), c.area, 1e-9);
            EXPECT_EQ(r.Shapes[0]->GetNumParts(), c.parts);
        }
        TGIS_Topology topo;
        auto direct = topo.UnionOnList(ptrs(c.shapes));
        ASSERT_TRUE(direct);
        EXPECT_NEAR(direct->Area(), c.area, 1e-9);
    }
}

// Members with holes: a hole that no other member reaches is set aside while
// the rest is united and comes back as it was; the union is the general one.
TEST(GisOverlayUnion, HolesNoOtherMemberReachesComeBackWhole)
{
    const Part frame = box(0, 0, 10, 10), hole = box(2, 2, 6, 6);
    struct Case {
        const char* name;
        std::vector<TGIS_Shape> shapes;
        double area;
    };
    const std::vector<Case> cases = {
        {"a hole nobody reaches", {shapeOf(TGIS_ShapeType::Polygon, {frame, hole}), square(20, 20, 21, 21)}, 85},
        {"a hole covered by the other member",
         {shapeOf(TGIS_ShapeType::Polygon, {frame, hole}), square(1, 1, 7, 7)}, 100},
        {"a hole partly covered", {shapeOf(TGIS_ShapeType::Polygon, {frame, hole}), square(1, 1, 4, 4)}, 88},
        {"another member's island in the hole",
         {shapeOf(TGIS_ShapeType::Polygon, {frame, hole}), square(3, 3, 4, 4)}, 85},
        {"the member's own island in its hole",
         {shapeOf(TGIS_ShapeType::Polygon, {frame, hole, box(3, 3, 4, 4)}), square(20, 20, 21, 21)}, 86},
        {"a member beside the hole's box but clear of it",
         {shapeOf(TGIS_ShapeType::Polygon, {frame, hole}),
          shapeOf(TGIS_ShapeType::Polygon, {{{5.9, 7}, {7, 7}, {7, 5.9}, {5.9, 7}}})},
         84},
        {"a member touching the hole at a corner",
         {shapeOf(TGIS_ShapeType::Polygon, {frame, hole}), square(6, 6, 7, 7)}, 84},
        {"two members with holes side by side",
         {shapeOf(TGIS_ShapeType::Polygon, {frame, hole}),
          shapeOf(TGIS_ShapeType::Polygon, {box(10, 0, 20, 10), box(12, 2, 16, 6)})},
         168},
    };
    TGIS_Topology topo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TGIS_UnionResult r = GisUnionGroups({ptrs(c.shapes)});
        ASSERT_EQ(r.Status, TGIS_OverlayStatus::Done) << r.Error.toStdString();
        ASSERT_TRUE(r.Shapes[0]);
        auto direct = topo.UnionOnList(ptrs(c.shapes));
        ASSERT_TRUE(direct);
        EXPECT_NEAR(r.Shapes[0]->Area(), c.area, 1e-9);
        EXPECT_NEAR(direct->Area(), c.area, 1e-9);
        EXPECT_EQ(r.Shapes[0]->GetNumParts(), direct->GetNumParts());
        EXPECT_TRUE(topo.IsValid(*r.Shapes[0]));
    }

    // Many frames with holes, overlapping their neighbours (united in chunks,
    // then the chunks' unions, whose sliver holes are mostly set aside).
    std::vector<TGIS_Shape> many;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            const double x = i * 9.0, y = j * 9.0;
            many.push_back(shapeOf(TGIS_ShapeType::Polygon, {box(x, y, x + 10, y + 10), box(x + 3, y + 3, x + 6, y + 6),
                                                             box(x + 0.5, y + 8.5, x + 1.5, y + 9.5)}));
        }
    const TGIS_UnionResult one = GisUnionGroups({ptrs(many)}, threads(1));
    const TGIS_UnionResult all = GisUnionGroups({ptrs(many)}, threads(8));
    ASSERT_EQ(one.Status, TGIS_OverlayStatus::Done);
    ASSERT_EQ(all.Status, TGIS_OverlayStatus::Done);
    ASSERT_TRUE(samePoints(one.Shapes[0].get(), all.Shapes[0].get()));
    auto direct = topo.UnionOnList(ptrs(many));
    ASSERT_TRUE(direct);
    EXPECT_NEAR(all.Shapes[0]->Area(), direct->Area(), 1e-9 * direct->Area());
    EXPECT_EQ(all.Shapes[0]->GetNumParts(), direct->GetNumParts());
    EXPECT_GT(all.Shapes[0]->GetNumParts(), 100); // the middle holes at least
    EXPECT_TRUE(topo.IsValid(*all.Shapes[0]));
}

// ---------------------------------------------------------------- polygons and points

TEST(GisOverlayAssociate, SmallPolygonsFirstEachPointOnce)
{
    const TGIS_Shape small = square(1, 1, 3, 3);
    const TGIS_Shape large = square(0, 0, 10, 10);
    const TGIS_Shape other = square(20, 0, 30, 10);
    const TGIS_Shape empty = square(40, 0, 50, 10);
    const TGIS_Shape line = shapeOf(TGIS_ShapeType::Arc, {{{0, 0}, {60, 60}}});
    // Targets: the first lies in both nested polygons, the second only in the
    // large one, then two in `other`, one on `empty`'s outline.
    const std::vector<TGIS_Point> targets = {{2, 2}, {8, 8}, {25, 5}, {26, 5}, {40, 5}};
    const std::vector<int> got = GisAssociateByCentroid({&small, &large, &other, &empty, &line, nullptr}, targets);
    const std::vector<int> want = {0, 1, 2, -1, -1, -1};
    EXPECT_EQ(got, want);

    // The large polygon first takes the first point, the small one is left without.
    EXPECT_EQ(GisAssociateByCentroid({&large, &small}, {{2, 2}}), (std::vector<int>{0, -1}));
    EXPECT_EQ(GisAssociateByCentroid({&large}, {}), (std::vector<int>{-1}));
}

TEST(GisOverlayAssociate, GridAgreesWithAPlainSearch)
{
    const std::vector<TGIS_Shape> polys = randomPolygons(500, 1000, 41);
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> pos(0.0, 1000.0);
    std::vector<TGIS_Point> pts;
    for (int k = 0; k < 3000; ++k)
        pts.push_back({pos(rng), pos(rng)});
    const std::vector<int> got = GisAssociateByCentroid(ptrs(polys), pts);
    std::vector<char> used(pts.size(), 0);
    for (size_t s = 0; s < polys.size(); ++s) {
        int want = -1;
        for (size_t t = 0; t < pts.size(); ++t)
            if (!used[t] && GisPointInPolygon(polys[s], pts[t]) == GisPointLocation::Inside) {
                want = int(t);
                used[t] = 1;
                break;
            }
        ASSERT_EQ(got[s], want) << s;
    }
}
