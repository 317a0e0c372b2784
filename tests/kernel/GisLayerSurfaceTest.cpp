// Voronoi cells and Delaunay triangles from generated point sets.
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerSurface.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace {

std::unique_ptr<TGIS_LayerVector> pointLayer(const std::vector<TGIS_Point>& pts)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("pts"));
    layer->AddField(QStringLiteral("id"), TGIS_FieldType::Number, 10);
    layer->AddField(QStringLiteral("名前"), TGIS_FieldType::String, 20);
    int id = 0;
    for (const TGIS_Point& p : pts) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(p);
        s->SetField(QStringLiteral("id"), ++id);
        s->SetField(QStringLiteral("名前"), QStringLiteral("点%1").arg(id));
    }
    layer->RecalcExtent();
    return layer;
}

std::vector<TGIS_Point> randomPoints(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(0.0, 1000.0);
    std::vector<TGIS_Point> pts;
    for (int i = 0; i < n; ++i)
        pts.emplace_back(d(gen), d(gen));
    return pts;
}

std::vector<const TGIS_Shape*> shapesOf(const TGIS_LayerVector& layer)
{
    std::vector<const TGIS_Shape*> out;
    for (const TGIS_Shape* s : layer.Loop())
        out.push_back(s);
    return out;
}

} // namespace

TEST(GisLayerSurface, EveryVertexGetsOneCellCarryingItsValues)
{
    for (int n : {2, 3, 10, 200}) {
        SCOPED_TRACE(n);
        const std::vector<TGIS_Point> pts = randomPoints(n, unsigned(n));
        auto source = pointLayer(pts);
        source->SetCS(TGIS_CSFactory::ByEPSG(6677));
        TGIS_LayerVoronoi voronoi;
        ASSERT_TRUE(voronoi.ImportLayer(*source, source->Extent())) << voronoi.LastError().toStdString();
        EXPECT_EQ(voronoi.ClassName(), QStringLiteral("TGIS_LayerVoronoi"));
        const auto cells = shapesOf(voronoi);
        ASSERT_EQ(int(cells.size()), n);
        ASSERT_TRUE(voronoi.CS());
        EXPECT_TRUE(voronoi.CS()->SameDefinition(*source->CS()));
        const TGIS_Extent e = source->Extent();
        const double gx = (e.XMax - e.XMin) * 0.1, gy = (e.YMax - e.YMin) * 0.1;
        double area = 0;
        for (const TGIS_Shape* cell : cells) {
            EXPECT_EQ(cell->ShapeType(), TGIS_ShapeType::Polygon);
            const int id = cell->GetField(QStringLiteral("id")).toInt();
            ASSERT_GE(id, 1);
            ASSERT_LE(id, n);
            EXPECT_TRUE(cell->Contains(pts[size_t(id - 1)]));
            EXPECT_EQ(cell->GetField(QStringLiteral("名前")).toString(), QStringLiteral("点%1").arg(id));
            area += cell->Area();
        }
        // The cells tile the grown extent.
        EXPECT_NEAR(area, (e.XMax - e.XMin + 2 * gx) * (e.YMax - e.YMin + 2 * gy), 1e-6 * area);
    }
}

TEST(GisLayerSurface, TrianglesCountTwoNMinusHullMinusTwo)
{
    struct Row {
        const char* name;
        std::vector<TGIS_Point> pts;
        int hull;
    };
    // A 4x4 lattice jittered into general position: 16 points, 8 on the hull
    // (the jitter bows the left and bottom rows out and the right and top rows
    // in, so two points of each of those lie inside it, close to its edge).
    std::vector<TGIS_Point> lattice;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            lattice.emplace_back(i * 10 + 0.01 * j * j, j * 10 + 0.013 * i * i);
    const Row rows[] = {
        {"triangle", {{0, 0}, {10, 0}, {0, 10}}, 3},
        {"square and centre", {{0, 0}, {10, 0}, {10, 10}, {0, 11}, {5, 4}}, 4},
        {"lattice", lattice, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto source = pointLayer(r.pts);
        TGIS_LayerDelaunay tin;
        ASSERT_TRUE(tin.ImportLayer(*source, source->Extent()));
        const int n = int(r.pts.size());
        EXPECT_EQ(int(shapesOf(tin).size()), 2 * n - r.hull - 2);
        EXPECT_EQ(tin.FieldCount(), 0);
    }
}

// Sites close to the convex hull, as many random ones bring: the triangles
// still cover the whole hull (as many as a triangulation of the sites has,
// over the hull's area), and each edge between two triangles is a Delaunay
// one: the site across it lies outside the other triangle's circle.
TEST(GisLayerSurface, TrianglesCoverTheConvexHullOfManySites)
{
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> d(-10000.0, 10000.0);
    std::vector<TGIS_Point> pts;
    for (int i = 0; i < 10000; ++i)
        pts.emplace_back(d(gen), d(gen));
    auto source = pointLayer(pts);
    TGIS_LayerDelaunay tin;
    ASSERT_TRUE(tin.ImportLayer(*source, source->Extent()));

    // The hull (monotone chain) and its area.
    std::vector<TGIS_Point> sorted = pts;
    std::sort(sorted.begin(), sorted.end(), [](const TGIS_Point& a, const TGIS_Point& b) {
        return a.X < b.X || (a.X == b.X && a.Y < b.Y);
    });
    const auto cross = [](const TGIS_Point& o, const TGIS_Point& a, const TGIS_Point& b) {
        return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
    };
    std::vector<TGIS_Point> hull;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t start = hull.size();
        for (const TGIS_Point& p : sorted) {
            while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0)
                hull.pop_back();
            hull.push_back(p);
        }
        hull.pop_back();
        std::reverse(sorted.begin(), sorted.end());
    }
    double hullArea = 0;
    for (size_t i = 0; i < hull.size(); ++i)
        hullArea += hull[i].X * hull[(i + 1) % hull.size()].Y - hull[(i + 1) % hull.size()].X * hull[i].Y;
    hullArea = std::abs(hullArea) / 2;

    const auto triangles = shapesOf(tin);
    EXPECT_EQ(int(triangles.size()), 2 * int(pts.size()) - 2 - int(hull.size()));
    double area = 0;
    std::map<std::pair<std::pair<double, double>, std::pair<double, double>>, std::vector<std::pair<int, TGIS_Point>>> edges;
    for (int t = 0; t < int(triangles.size()); ++t) {
        ASSERT_EQ(triangles[size_t(t)]->GetNumPoints(), 4);
        area += triangles[size_t(t)]->Area();
        TGIS_Point v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = triangles[size_t(t)]->GetPoint(0, k);
        for (int k = 0; k < 3; ++k) {
            std::pair<double, double> a{v[k].X, v[k].Y}, b{v[(k + 1) % 3].X, v[(k + 1) % 3].Y};
            edges[{std::min(a, b), std::max(a, b)}].push_back({t, v[(k + 2) % 3]});
        }
    }
    EXPECT_NEAR(area, hullArea, hullArea * 1e-12);
    // Whether d lies inside the circle through a, b, c (either turn), with a margin for rounding.
    const auto inCircle = [](TGIS_Point a, TGIS_Point b, TGIS_Point c, TGIS_Point d) {
        const double ax = a.X - d.X, ay = a.Y - d.Y, bx = b.X - d.X, by = b.Y - d.Y, cx = c.X - d.X, cy = c.Y - d.Y;
        const double det = (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
                           (cx * cx + cy * cy) * (ax * by - bx * ay);
        const double turn = (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
        return det * (turn > 0 ? 1 : -1) > 1e-6 * std::abs(turn) * 1e8;
    };
    int shared = 0, notDelaunay = 0;
    for (const auto& [edge, sides] : edges) {
        ASSERT_LE(sides.size(), 2u);
        if (sides.size() < 2)
            continue;
        ++shared;
        const TGIS_Point a(edge.first.first, edge.first.second), b(edge.second.first, edge.second.second);
        if (inCircle(a, b, sides[0].second, sides[1].second))
            ++notDelaunay;
    }
    EXPECT_EQ(shared, 3 * int(triangles.size()) / 2 - int(hull.size()) / 2);
    EXPECT_EQ(notDelaunay, 0);
}

TEST(GisLayerSurface, VerticesOutsideTheExtentAndRepeatsCountNot)
{
    // Lines bring every vertex; a shared vertex counts once, the first shape owns it.
    auto source = pointLayer({{0, 0}, {100, 0}, {0, 100}, {100, 100}, {5000, 5000}});
    TGIS_Shape* line = source->CreateShape(TGIS_ShapeType::Arc);
    line->AddPart();
    line->AddPoint({0, 0});
    line->AddPoint({50, 50});
    line->SetField(QStringLiteral("id"), 99);
    source->RecalcExtent();
    TGIS_LayerVoronoi voronoi;
    ASSERT_TRUE(voronoi.ImportLayer(*source, TGIS_Extent{-1, -1, 101, 101}));
    const auto cells = shapesOf(voronoi);
    ASSERT_EQ(cells.size(), 5u);
    int owned = 0;
    for (const TGIS_Shape* c : cells) {
        if (c->Contains({50, 50}))
            EXPECT_EQ(c->GetField(QStringLiteral("id")).toInt(), 99);
        if (c->Contains({0.1, 0.1}))
            EXPECT_EQ(c->GetField(QStringLiteral("id")).toInt(), 1);
        ++owned;
    }
    EXPECT_EQ(owned, 5);

    // Too few points: an empty layer, not a failure; a rerun replaces the cells.
    auto one = pointLayer({{1, 1}});
    ASSERT_TRUE(voronoi.ImportLayer(*one));
    EXPECT_TRUE(shapesOf(voronoi).empty());
    TGIS_LayerDelaunay tin;
    auto inLine = pointLayer({{0, 0}, {1, 1}});
    ASSERT_TRUE(tin.ImportLayer(*inLine));
    EXPECT_TRUE(shapesOf(tin).empty());
}

TEST(GisLayerSurface, RendererAreaColoursRunFromStartToEndOverTheArea)
{
    // Four points on a line: cells from x 24 to 90, 180, 270 and 336 over a band 52 high
    // (the extent grows by 10 % of its width on every side, since it has no height).
    auto source = pointLayer({{50, 200}, {130, 200}, {230, 200}, {310, 200}});
    TGIS_LayerVoronoi voronoi;
    ASSERT_TRUE(voronoi.ImportLayer(*source, source->Extent()));
    ASSERT_EQ(shapesOf(voronoi).size(), 4u);
    TGIS_ParamsSectionVector& sec = voronoi.ParamsList().Current();
    ASSERT_TRUE(sec.SetAsText(QStringLiteral("Area.Color"), QStringLiteral("RENDERER")));
    EXPECT_EQ(sec.Area.Color.AsText(), QStringLiteral("RENDERER"));
    sec.Area.OutlineWidth = TGIS_ParamSize::FromInt(0);
    sec.Render.Expression = QStringLiteral("GIS_AREA");
    sec.Render.StartColor = TGIS_Color(0xFFFFFFFF);
    sec.Render.EndColor = TGIS_Color(0xFFFF0000);
    const double h = 52;
    sec.Render.MinVal = 66 * h;
    sec.Render.MaxVal = 90 * h;
    GisRenderSettings s;
    s.View = GisViewport(QSize(400, 400), TGIS_Point(200, 200), 1.0);
    GisRenderJob job(s);
    job.AddLayer(voronoi, GisRenderPass::Both);
    const QImage img = job.Render().Image.convertToFormat(QImage::Format_ARGB32);
    const auto px = [&](double x) { return img.pixelColor(s.View.MapToPixel({x, 200}).toPoint()); };
    // The narrow end cells at the start colour, the wide inner ones at the end colour.
    EXPECT_GT(px(40).green(), 230);
    EXPECT_LT(px(180).green(), 25);
    EXPECT_GT(px(180).red(), 230);

    sec.Render.Zones = 2;
    sec.Render.MaxVal = 120 * h; // 90 wide lies below the middle: zone 0, the start colour
    GisRenderJob again(s);
    again.AddLayer(voronoi, GisRenderPass::Both);
    const QImage zoned = again.Render().Image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(zoned.pixelColor(s.View.MapToPixel({180, 200}).toPoint()).green(), 230);
}
