// Polygon generation figures: a generated line network of about 100,000
// segments (a jittered grid of 100 m cells with an island in some cells, a
// dangle in others, doubled edges and line pairs crossing without a shared
// vertex) in an in-memory layer; the time from the layer to the written
// GeoPackage of polygons (segments, faces, writing the layer, saving).
//
//   bench_polygonize [--out DIR] [--cells N]
//
// The network is also saved as DIR/polygonize_lines.gpkg, so another program
// can polygonize the same lines, e.g.
//   qgis_process run native:polygonize --INPUT=DIR/polygonize_lines.gpkg --OUTPUT=DIR/peer.gpkg
// and the printed polygon count and area compared with its result.

#include "kernel/GisLayerFiles.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "tools/derive/PolygonGeneration.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <random>

namespace {

void addLine(TGIS_LayerVector& layer, std::initializer_list<TGIS_Point> pts)
{
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
    s->AddPart();
    for (const TGIS_Point& p : pts)
        s->AddPoint(p);
}

std::unique_ptr<TGIS_LayerVector> network(int n)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("polygonize_lines"));
    layer->SetDefaultShapeType(TGIS_ShapeType::Arc);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-20, 20);
    std::vector<std::vector<TGIS_Point>> node(size_t(n + 1), std::vector<TGIS_Point>(size_t(n + 1)));
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            node[size_t(i)][size_t(j)] = TGIS_Point(i * 100 + jitter(rng), j * 100 + jitter(rng));
    layer->Lock();
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const TGIS_Point& p = node[size_t(i)][size_t(j)];
            if (i < n)
                addLine(*layer, {p, node[size_t(i + 1)][size_t(j)]});
            if (j < n)
                addLine(*layer, {p, node[size_t(i)][size_t(j + 1)]});
            if (i == n || j == n)
                continue;
            const TGIS_Point c(p.X + 50, p.Y + 50);
            switch ((i * 7 + j * 3) % 6) {
            case 0: addLine(*layer, {{c.X - 10, c.Y - 10}, {c.X - 10, c.Y + 10}, {c.X + 10, c.Y + 10},
                                     {c.X + 10, c.Y - 10}, {c.X - 10, c.Y - 10}}); break;
            case 1: addLine(*layer, {p, c}); break;
            case 2: addLine(*layer, {node[size_t(i + 1)][size_t(j)], p}); break;
            case 3: addLine(*layer, {{c.X - 20, c.Y}, {c.X + 20, c.Y}});
                    addLine(*layer, {{c.X, c.Y - 20}, {c.X, c.Y + 20}}); break;
            default: break;
            }
        }
    layer->Unlock();
    layer->RecalcExtent();
    return layer;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString out = QDir::tempPath();
    int cells = 180;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--out")
            out = args[i + 1];
        else if (args[i] == "--cells")
            cells = args[i + 1].toInt();
    }
    std::unique_ptr<TGIS_LayerVector> lines = network(cells);
    std::unique_ptr<TGIS_LayerVector> input = std::make_unique<TGIS_LayerVector>();
    input->SetName(lines->Name());
    input->SetDefaultShapeType(TGIS_ShapeType::Arc);
    lines->ExportLayer(*input);
    QString why;
    if (!GisSaveLayerAs(input, QDir(out).filePath("polygonize_lines.gpkg"), true, &why))
        std::printf("lines not saved: %s\n", qPrintable(why));

    QElapsedTimer clock;
    clock.start();
    TPolygonBuilder builder(true, true);
    for (TGIS_Shape* s : lines->Loop())
        builder.AddShape(*s);
    const qint64 collected = clock.elapsed();
    std::vector<TGeneratedPolygon> polygons;
    QStringList warnings;
    if (!builder.TraceRings(polygons, warnings, &why)) {
        std::printf("polygonize failed: %s\n", qPrintable(why));
        return 1;
    }
    const qint64 traced = clock.elapsed();
    auto result = std::make_unique<TGIS_LayerVector>();
    result->SetName(QStringLiteral("polygonize_result"));
    result->SetDefaultShapeType(TGIS_ShapeType::Polygon);
    WriteGeneratedPolygons(*result, polygons);
    result->RecalcExtent();
    const qint64 written = clock.elapsed();
    double area = 0;
    for (TGIS_Shape* s : result->Loop())
        area += s->Area();
    if (!GisSaveLayerAs(result, QDir(out).filePath("polygonize_result.gpkg"), true, &why))
        std::printf("result not saved: %s\n", qPrintable(why));
    const qint64 saved = clock.elapsed();
    std::printf("segments %lld, polygons %zu, warnings %lld, area %.3f\n", qlonglong(builder.SegmentCount()),
                polygons.size(), qlonglong(warnings.size()), area);
    std::printf("RESULT polygonize collect %lld ms, faces %lld ms, layer %lld ms, save %lld ms, total %lld ms\n",
                collected, traced - collected, written - traced, saved - written, saved);
    return 0;
}
