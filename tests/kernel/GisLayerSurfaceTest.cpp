// Voronoi cells and Delaunay triangles from generated point sets.
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerSurface.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"

#include <QImage>

#include <gtest/gtest.h>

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
    // A 4x4 lattice jittered into general position: 16 points, 12 on the hull.
    std::vector<TGIS_Point> lattice;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            lattice.emplace_back(i * 10 + 0.01 * j * j, j * 10 + 0.013 * i * i);
    const Row rows[] = {
        {"triangle", {{0, 0}, {10, 0}, {0, 10}}, 3},
        {"square and centre", {{0, 0}, {10, 0}, {10, 10}, {0, 11}, {5, 4}}, 4},
        {"lattice", lattice, 12},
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
