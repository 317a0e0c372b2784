// Figures of the checks on generated layers: the twist check with every test on
// parcels (a grid of polygons of 20 vertices sharing their edges, 1 % of them
// with a fault), own and neighbour crossing on lines of 20 vertices, the
// overlap selection of the parcels by overlay polygons, and the node check on
// the lines. Each line gives the time and how far the resident memory rose
// above what the layers hold (peak over the figure before the run).
//
//   bench_checks [parcels] [lines] [overlays]     (default 100000 100000 10000)
#include "BenchMemory.h"
#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "tools/checks/TwistCheck.h"
#include "tools/checks/NodeCheckLogic.h"
#include "tools/checks/OverlapLogic.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using benchmem::statusKb;
using benchmem::resetPeak;

void measure(const char* name, long dataKb, const std::function<QString()>& work)
{
    resetPeak();
    const long before = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    const QString what = work();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const long peak = statusKb("VmHWM:");
    std::printf("RESULT check=%s ms=%.0f rise_kb=%ld data_kb=%ld rise_ratio=%.2f %s\n", name, ms,
                std::max(0L, peak - before), dataKb, dataKb > 0 ? double(std::max(0L, peak - before)) / dataKb : 0.0,
                qPrintable(what));
    std::fflush(stdout);
}

std::unique_ptr<TGIS_LayerVector> layer(const QString& name, TGIS_ShapeType type)
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(name);
    l->Open();
    l->SetDefaultShapeType(type);
    return l;
}

// Parcels of 10 m on a grid, 5 vertices per side 2 m apart, shared with the neighbours; every
// hundredth parcel gets a fault (duplicate vertex, spike, crossing, tiny parcel).
void makeParcels(TGIS_LayerVector& l, int count, QRandomGenerator& rng)
{
    const int side = int(std::ceil(std::sqrt(double(count))));
    // Grid lines a little off the 10 m steps, so that neighbours rarely have equal areas.
    auto line = [](int i) { return i * 10.0 + ((i * i) % 17) * 0.013; };
    int made = 0;
    for (int r = 0; r < side && made < count; ++r) {
        for (int c = 0; c < side && made < count; ++c, ++made) {
            const double x0 = line(c), y0 = line(r);
            const double x1 = line(c + 1), y1 = line(r + 1), w = x1 - x0, h = y1 - y0;
            // Corners exactly on the grid lines, so neighbours share every vertex.
            auto px = [&](int i) { return i == 5 ? x1 : x0 + i * w / 5; };
            auto py = [&](int i) { return i == 5 ? y1 : y0 + i * h / 5; };
            std::vector<TGIS_Point> ring;
            for (int i = 0; i < 5; ++i)
                ring.push_back({px(i), y0});
            for (int i = 0; i < 5; ++i)
                ring.push_back({x1, py(i)});
            for (int i = 5; i > 0; --i)
                ring.push_back({px(i), y1});
            for (int i = 5; i > 0; --i)
                ring.push_back({x0, py(i)});
            if (made % 100 == 7) {
                switch (rng.bounded(4)) {
                case 0: ring[3] = ring[2]; break;                              // duplicate vertex
                case 1: ring[7] = {x0 + 14, y0 + 5}; break;                     // spike into the neighbour
                case 2: std::swap(ring[6], ring[12]); break;                    // self-crossing
                default: for (auto& p : ring) p = {x0 + (p.X - x0) * 0.05, y0 + (p.Y - y0) * 0.05}; // tiny
                }
            }
            ring.push_back(ring.front());
            TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
            s->AddPart();
            for (const auto& p : ring)
                s->AddPoint(p);
        }
    }
}

// Lines of 20 vertices wandering inside their cell of 10 m, joined end to start in rows.
void makeLines(TGIS_LayerVector& l, int count, QRandomGenerator& rng)
{
    const int side = int(std::ceil(std::sqrt(double(count))));
    int made = 0;
    for (int r = 0; r < side && made < count; ++r) {
        for (int c = 0; c < side && made < count; ++c, ++made) {
            const double x0 = c * 10.0, y0 = r * 10.0;
            TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
            s->AddPart();
            s->AddPoint({x0, y0 + 5});
            for (int i = 1; i < 19; ++i)
                s->AddPoint({x0 + i * 10.0 / 19, y0 + 1 + rng.bounded(8.0)});
            s->AddPoint({x0 + 10, y0 + 5});
        }
    }
}

void makeOverlays(TGIS_LayerVector& l, int count, double span)
{
    const int side = int(std::ceil(std::sqrt(double(count))));
    const double cell = span / side;
    for (int i = 0; i < count; ++i) {
        const double x0 = (i % side) * cell + cell * 0.3, y0 = (i / side) * cell + cell * 0.3;
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
        s->AddPart();
        for (const TGIS_Point& p : {TGIS_Point{x0, y0}, {x0 + cell * 0.5, y0}, {x0 + cell * 0.5, y0 + cell * 0.5},
                                    {x0, y0 + cell * 0.5}, {x0, y0}})
            s->AddPoint(p);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int parcels = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int overlays = argc > 3 ? std::atoi(argv[3]) : 10000;
    QRandomGenerator rng(26);

    TGIS_ViewerWnd viewer;
    const long empty = statusKb("VmRSS:");
    auto* poly = static_cast<TGIS_LayerVector*>(viewer.Add(layer(QStringLiteral("parcels"), TGIS_ShapeType::Polygon)));
    makeParcels(*poly, parcels, rng);
    poly->Extent();
    const long polyKb = statusKb("VmRSS:") - empty;
    auto* net = static_cast<TGIS_LayerVector*>(viewer.Add(layer(QStringLiteral("lines"), TGIS_ShapeType::Arc)));
    makeLines(*net, lines, rng);
    const long lineKb = statusKb("VmRSS:") - empty - polyKb;
    auto* ovl = static_cast<TGIS_LayerVector*>(viewer.Add(layer(QStringLiteral("overlay"), TGIS_ShapeType::Polygon)));
    makeOverlays(*ovl, overlays, std::ceil(std::sqrt(double(parcels))) * 10.0);
    viewer.FullExtent();
    std::printf("INPUT parcels=%d lines=%d overlays=%d vertices=20\n", parcels, lines, overlays);

    // The first index query builds the layers' R-trees; not part of the figures.
    for (TGIS_LayerVector* l : {poly, net, ovl})
        for (TGIS_Shape* s : l->Loop(TGIS_Extent(0, 0, 1, 1)))
            Q_UNUSED(s);

    measure("twist_all_tests_polygons", polyKb, [&] {
        QStringList out;
        TCheckContext ctx;
        ctx.Errors = &out;
        TPolygonChecker checker(ctx);
        TCheckOptions o;
        o.SmallArea = 1.0;
        o.ShortSegment = 0.5;
        o.FewVertices = 3;
        checker.CheckLayer(*poly, o);
        // BENCH_CHECKS_SHOW=n prints the first n findings to standard error.
        for (int i = 0; i < std::min<int>(int(out.size()), qEnvironmentVariableIntValue("BENCH_CHECKS_SHOW")); ++i)
            std::fprintf(stderr, "%s\n", qPrintable(out[i]));
        return QStringLiteral("findings=%1").arg(out.size());
    });
    measure("crossing_lines", lineKb, [&] {
        QStringList out;
        TCheckContext ctx;
        ctx.Errors = &out;
        TPolygonChecker checker(ctx);
        TCheckOptions o;
        o.Unclosed = o.DuplicateVertices = o.Switchback = o.MatchArea = o.Kickback = false;
        checker.CheckLayer(*net, o);
        return QStringLiteral("findings=%1").arg(out.size());
    });
    measure("overlap_parcels_by_overlays", polyKb, [&] {
        TOverlapParams p;
        p.InputLayer = QStringLiteral("parcels");
        p.OverlayLayer = QStringLiteral("overlay");
        TGIS_Feedback quiet;
        return QStringLiteral("copied=%1").arg(RunOverlapSelection(viewer.Map(), p, quiet).Copied);
    });
    measure("node_check_lines", lineKb, [&] {
        TNodeList ends, interior;
        CollectNetworkNodes(ends, interior, true, *net, viewer.Extent());
        return QStringLiteral("dangling=%1").arg(DanglingNodes(interior, ends).size());
    });
    return 0;
}
