// Figures of the kernel's in-memory data layer: memory per vertex and per
// point shape (index included), extent and attribute queries, relate of
// point and square candidates to a polygon.
//
//   bench_kernel_data [points=1000000] [polygons=100000]
//
// Memory is the heap in use (glibc's mallinfo2) and the bulk arrays mapped on
// their own (GisBulkMappedBytes: the shape slabs of a large layer, which the
// heap's figures do not see) before and after building a layer, so it counts
// every allocation the layer makes, index included.

#include "kernel/GisBulkMemory.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace {

size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd + GisBulkMappedBytes();
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Points spread over a 100 km square of plane coordinates, as survey data is.
std::unique_ptr<TGIS_LayerVector> makePoints(int n, bool withCode, size_t* bytes, double* buildMs)
{
    const size_t before = heapInUse();
    QElapsedTimer t;
    t.start();
    auto layer = std::make_unique<TGIS_LayerVector>();
    if (withCode)
        layer->AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 10);
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> coord(-50000.0, 50000.0);
    layer->Lock();
    for (int i = 0; i < n; ++i) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint({coord(rng), coord(rng)});
        if (withCode)
            s->SetFieldBySlot(0, QVariant::fromValue<qint64>(i % 1000));
    }
    layer->Unlock();
    // The index is built by the first spatial query.
    (void)layer->Locate({0, 0}, 1.0);
    *buildMs = ms(t);
    *bytes = heapInUse() - before;
    return layer;
}

std::unique_ptr<TGIS_LayerVector> makePolygons(int n, int vertices, size_t* bytes, long long* vertexCount)
{
    const size_t before = heapInUse();
    auto layer = std::make_unique<TGIS_LayerVector>();
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-50000.0, 50000.0), radius(5.0, 50.0);
    std::vector<double> xy;
    layer->Lock();
    long long count = 0;
    for (int i = 0; i < n; ++i) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon);
        const double cx = coord(rng), cy = coord(rng), r = radius(rng);
        xy.clear();
        // vertices - 1 corners and the closing point, as a shapefile ring holds them.
        for (int k = 0; k < vertices - 1; ++k) {
            const double a = 2 * std::numbers::pi * k / (vertices - 1);
            xy.push_back(cx + r * std::cos(a));
            xy.push_back(cy + r * std::sin(a));
        }
        xy.push_back(xy[0]);
        xy.push_back(xy[1]);
        s->AddPart();
        s->AddPointsXY(xy);
        count += vertices;
    }
    layer->Unlock();
    (void)layer->Locate({0, 0}, 1.0);
    *bytes = heapInUse() - before;
    *vertexCount = count;
    return layer;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int points = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int polygons = argc > 2 ? std::atoi(argv[2]) : 100000;

    std::printf("kernel_data: %d points, %d polygons\n", points, polygons);

    {
        size_t bytes = 0;
        long long vertices = 0;
        auto poly = makePolygons(polygons, 10, &bytes, &vertices);
        std::printf("polygon layer, no attributes: %lld vertices, %.1f MB, %.1f bytes per 2D vertex (target < 40)\n",
                    vertices, bytes / 1e6, double(bytes) / double(vertices));
    }

    size_t bareBytes = 0;
    double buildMs = 0;
    {
        auto bare = makePoints(points, false, &bareBytes, &buildMs);
        std::printf("point layer, no attributes: %.1f MB, %.1f bytes per point shape incl. UID and index "
                    "(target < 120); built with index in %.0f ms\n",
                    bareBytes / 1e6, double(bareBytes) / points, buildMs);
    }

    size_t bytes = 0;
    auto layer = makePoints(points, true, &bytes, &buildMs);
    std::printf("point layer with one integer field: %.1f bytes per point shape\n", double(bytes) / points);

    // Extent queries covering 1% of the area (about 1% of the shapes).
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> at(-50000.0, 40000.0);
        const int runs = 200;
        long long found = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < runs; ++i) {
            const double x = at(rng), y = at(rng);
            for (TGIS_Shape* s : layer->Loop(TGIS_Extent(x, y, x + 10000, y + 10000))) {
                (void)s;
                ++found;
            }
        }
        std::printf("extent query: %.0f shapes per query, %.3f ms per query (target < 2)\n", double(found) / runs,
                    ms(t) / runs);
    }

    // Attribute query over every shape.
    {
        const int runs = 5;
        long long found = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < runs; ++i)
            for (TGIS_Shape* s : layer->Loop(GisWholeWorld(), QStringLiteral("CODE = %1").arg(500 + i))) {
                (void)s;
                ++found;
            }
        std::printf("attribute query CODE = n over %d shapes: %.0f hits, %.1f ms (target < 100)\n", points,
                    double(found) / runs, ms(t) / runs);
    }

    // Relate: 100k points against one polygon of 1,000 vertices over the same area.
    {
        TGIS_LayerVector pts;
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
        pts.Lock();
        for (int i = 0; i < 100000; ++i) {
            TGIS_Shape* s = pts.CreateShape(TGIS_ShapeType::Point);
            s->AddPoint({coord(rng), coord(rng)});
        }
        pts.Unlock();
        TGIS_Shape star(TGIS_ShapeType::Polygon);
        for (int k = 0; k < 1000; ++k) {
            const double a = 2 * std::numbers::pi * k / 1000;
            const double r = k % 2 ? 1000.0 : 600.0;
            star.AddPoint({r * std::cos(a), r * std::sin(a)});
        }
        star.AddPoint(star.GetPoint(0, 0));
        (void)pts.Locate({0, 0}, 1); // index built beforehand, as in use
        QElapsedTimer t;
        t.start();
        long long inside = 0;
        for (TGIS_Shape* s : pts.Loop(GisWholeWorld(), QString(), &star, QStringLiteral("T"))) {
            (void)s;
            ++inside;
        }
        std::printf("relate 100000 points against a polygon of 1000 vertices: %lld inside, %.0f ms (target < 300)\n",
                    inside, ms(t));

        // Area candidates take the filter's other path: 20,000 squares of 20 units.
        TGIS_LayerVector squares;
        squares.Lock();
        for (int i = 0; i < 20000; ++i) {
            const double x = coord(rng), y = coord(rng);
            TGIS_Shape* s = squares.CreateShape(TGIS_ShapeType::Polygon);
            s->AddPointsXY(std::vector<double>{x, y, x + 20, y, x + 20, y + 20, x, y + 20, x, y});
        }
        squares.Unlock();
        (void)squares.Locate({0, 0}, 1);
        for (const char* pattern : {"T", "T*F**F***"}) {
            t.restart();
            long long hits = 0;
            for (TGIS_Shape* s : squares.Loop(GisWholeWorld(), QString(), &star, QString::fromLatin1(pattern))) {
                (void)s;
                ++hits;
            }
            std::printf("relate 20000 squares against the same polygon, \"%s\": %lld hits, %.0f ms\n", pattern, hits,
                        ms(t));
        }
    }
    std::printf("load from shapefile vs GDAL: measured with the storage layer (not part of this program yet)\n");
    return 0;
}
