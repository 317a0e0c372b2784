// Drawing figures into a 1920x1080 image.
//
//   bench_viewer_draw [polygons]
//       a generated layer of 100k polygons (about 1M vertices) at the full
//       extent and zoomed to about 1% of it, then the generated scenes below
//       (snapshot and drawing apart), and a viewer repaint from its cached
//       image with a paint-extra handler (what a rubber band costs on every
//       mouse move).
//   bench_viewer_draw --file F [--layer L] [--runs N]
//       opens the file (L: the layer inside a multi-layer file) and draws its
//       whole extent in one plain symbol, the one render_peer.py gives QGIS
//       (fill 120,170,220, outline and lines 30,60,90 one pixel wide, squares
//       of 8 pixels), whatever style the file stores: the open, the first
//       drawing and the median of the following ones.
//   --threads N (with any of the above): draw on N threads (default: the job
//       decides, one per core for a large drawing).
//   bench_viewer_draw --write DIR
//       writes the generated scenes as shapefiles into DIR (points.shp,
//       provinces.shp, countries.shp), for drawing the same files elsewhere.
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>

namespace {

const QSize kSize(1920, 1080);

double millis(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Star-shaped rings of n corners (and the closing point) around cell centres
// of a side x side grid, radius up to half the cell: neighbours nearly touch.
std::unique_ptr<TGIS_LayerVector> makeRings(int count, int corners, double cell, qint64* vertices)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("bench"));
    layer->AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 9);
    TGIS_ParamsSectionVector& sec = layer->ParamsList().Current();
    sec.Area.Color = GisColorFromRGB(120, 170, 220);
    sec.Area.OutlineColor = GisColorFromRGB(30, 60, 90);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(0.8, 1.0);
    const int side = int(std::ceil(std::sqrt(double(count))));
    *vertices = 0;
    std::vector<double> xy;
    layer->Lock();
    for (int i = 0; i < count; ++i) {
        const double cx = (i % side) * cell + cell / 2;
        const double cy = (i / side) * cell + cell / 2;
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon);
        xy.clear();
        for (int k = 0; k <= corners; ++k) {
            const double a = -2 * std::numbers::pi * (k % corners) / corners; // clockwise outer ring
            const double r = cell * 0.5 * (k == corners ? 1.0 : jitter(rng));
            if (k == corners) {
                xy.push_back(xy[0]);
                xy.push_back(xy[1]);
            } else {
                xy.push_back(cx + r * std::cos(a));
                xy.push_back(cy + r * std::sin(a));
            }
        }
        s->AddPart();
        s->AddPointsXY(xy);
        s->SetFieldBySlot(0, QVariant::fromValue<qint64>(i));
        *vertices += corners + 1;
    }
    layer->Unlock();
    return layer;
}

std::unique_ptr<TGIS_LayerVector> makePoints(int count)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("points"));
    layer->AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 9);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> x(0.0, 192000.0), y(0.0, 108000.0);
    layer->Lock();
    for (int i = 0; i < count; ++i) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({x(rng), y(rng)});
        s->SetFieldBySlot(0, QVariant::fromValue<qint64>(i % 1000));
    }
    layer->Unlock();
    return layer;
}

struct Scene {
    const char* name;
    std::function<std::unique_ptr<TGIS_LayerVector>(qint64*)> make;
};

// The three layers the peer comparison draws: 1M points, 4,556 provinces of
// about 90 vertices (408k in all) and 240 countries of 1,000 vertices.
const std::vector<Scene>& scenes()
{
    static const std::vector<Scene> all = {
        {"points", [](qint64* v) { *v = 1000000; return makePoints(1000000); }},
        {"provinces", [](qint64* v) { return makeRings(4556, 89, 100.0, v); }},
        {"countries", [](qint64* v) { return makeRings(240, 999, 1000.0, v); }},
    };
    return all;
}

// Threads a drawing is split over (0: the job decides).
int g_threads = 0;

GisRenderSettings settingsFor(const TGIS_LayerVector& layer)
{
    GisRenderSettings s;
    s.Threads = g_threads;
    s.View = GisViewport(kSize, TGIS_Point(), 1.0);
    s.View.FitExtent(layer.Extent());
    return s;
}

struct Timing {
    double SnapshotMs = 0.0;
    double DrawMs = 0.0;
};

Timing drawOnce(const TGIS_LayerVector& layer, const GisRenderSettings& s)
{
    Timing r;
    QElapsedTimer t;
    t.start();
    GisRenderJob job(s);
    job.AddLayer(layer);
    r.SnapshotMs = millis(t);
    t.restart();
    const GisRenderResult out = job.Render();
    r.DrawMs = out.Image.isNull() ? 0.0 : millis(t);
    return r;
}

Timing medianOf(int runs, const TGIS_LayerVector& layer, const GisRenderSettings& s)
{
    std::vector<double> snap, draw;
    for (int i = 0; i < runs; ++i) {
        const Timing t = drawOnce(layer, s);
        snap.push_back(t.SnapshotMs);
        draw.push_back(t.DrawMs);
    }
    return {median(snap), median(draw)};
}

void classicFigures(int count)
{
    qint64 vertices = 0;
    QElapsedTimer t;
    t.start();
    std::unique_ptr<TGIS_LayerVector> layer = makeRings(count, 9, 10.0, &vertices);
    std::printf("layer: %d polygons, %lld vertices (built in %.0f ms)\n", count, static_cast<long long>(vertices),
                millis(t));
    const GisRenderSettings full = settingsFor(*layer);
    const Timing f = medianOf(3, *layer, full);
    std::printf("full extent, %dx%d: snapshot %.2f ms, draw %.1f ms (median of 3)\n", kSize.width(), kSize.height(),
                f.SnapshotMs, f.DrawMs);
    // A tenth of the width and height: about 1% of the shapes.
    GisRenderSettings zoomed = full;
    zoomed.View.SetZoom(full.View.Zoom() * 10.0);
    const Timing z = medianOf(5, *layer, zoomed);
    std::printf("zoom to about 1%% of the data: snapshot %.2f ms, draw %.2f ms (median of 5)\n", z.SnapshotMs, z.DrawMs);
}

void sceneFigures()
{
    for (const Scene& sc : scenes()) {
        qint64 vertices = 0;
        const std::unique_ptr<TGIS_LayerVector> layer = sc.make(&vertices);
        const GisRenderSettings s = settingsFor(*layer);
        const Timing first = drawOnce(*layer, s);
        const Timing m = medianOf(5, *layer, s);
        std::printf("%-10s %8lld shapes, %8lld vertices: first snapshot %.2f ms, then snapshot %.3f ms, draw %.1f ms "
                    "(median of 5)\n",
                    sc.name, static_cast<long long>(layer->ShapeCount()), static_cast<long long>(vertices),
                    first.SnapshotMs, m.SnapshotMs, m.DrawMs);
    }
}

void viewerFigures()
{
    qint64 vertices = 0;
    TGIS_ViewerWnd viewer;
    viewer.resize(kSize);
    viewer.show();
    viewer.Add(makeRings(100000, 9, 10.0, &vertices));
    viewer.FullExtent();
    viewer.Update();
    int extras = 0;
    QObject::connect(&viewer, &TGIS_ViewerWnd::PaintExtra, [&](TGIS_Renderer& r) {
        ++extras;
        r.SetPenColor(GisColorFromRGB(255, 0, 0));
        r.SetPenWidth(2);
        r.DrawLine(QPointF(100, 100), QPointF(900 + extras % 50, 600));
    });
    // Painting the control into an image runs its real paint path.
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    const int repaints = 50;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repaints; ++i)
        viewer.render(&target);
    std::printf("viewer repaint from the cache with paint-extra: %.2f ms each (%d repaints, %d paint-extra calls)\n",
                millis(t) / repaints, repaints, extras);
}

int fileFigures(const QString& path, const QString& sublayer, int runs)
{
    GisRegisterStorage();
    QElapsedTimer t;
    t.start();
    QString error;
    std::unique_ptr<TGIS_LayerVector> layer = GisCreateLayer(QStringLiteral("bench"), path, &error);
    if (auto* stored = dynamic_cast<TGIS_LayerVectorStored*>(layer.get()); stored && !sublayer.isEmpty())
        stored->SetSQLParameter(QStringLiteral("LAYER"), sublayer);
    if (!layer || !layer->Open()) {
        std::printf("cannot open %s: %s\n", qPrintable(path), qPrintable(layer ? layer->LastError() : error));
        return 1;
    }
    const double openMs = millis(t);
    // The same single symbol as the peer's, so that both draw the same thing.
    TGIS_ParamsSectionVector& sec = layer->ParamsList().Current();
    sec.Area.Color = GisColorFromRGB(120, 170, 220);
    sec.Area.OutlineColor = GisColorFromRGB(30, 60, 90);
    sec.Area.OutlineWidth = TGIS_ParamSize::FromInt(-1);
    sec.Line.Color = GisColorFromRGB(30, 60, 90);
    sec.Line.Width = TGIS_ParamSize::FromInt(-1);
    sec.Marker.Style = TGIS_MarkerStyle::Box;
    sec.Marker.Color = GisColorFromRGB(120, 170, 220);
    sec.Marker.OutlineColor = GisColorFromRGB(30, 60, 90);
    sec.Marker.OutlineWidth = TGIS_ParamSize::FromInt(-1);
    sec.Marker.Size = TGIS_ParamSize::FromInt(-8);
    const GisRenderSettings s = settingsFor(*layer);
    const Timing first = drawOnce(*layer, s);
    const Timing m = medianOf(std::max(1, runs), *layer, s);
    std::printf("file %s: %lld shapes, open %.1f ms, first draw %.1f ms (snapshot %.2f ms), redraw %.1f ms "
                "(snapshot %.3f ms, median of %d)\n",
                qPrintable(path), static_cast<long long>(layer->ShapeCount()), openMs,
                first.SnapshotMs + first.DrawMs, first.SnapshotMs, m.SnapshotMs + m.DrawMs, m.SnapshotMs,
                std::max(1, runs));
    return 0;
}

int writeScenes(const QString& folder)
{
    GisRegisterStorage();
    QDir().mkpath(folder);
    for (const Scene& sc : scenes()) {
        qint64 vertices = 0;
        const std::unique_ptr<TGIS_LayerVector> layer = sc.make(&vertices);
        const QString path = QDir(folder).filePath(QString::fromLatin1(sc.name) + QStringLiteral(".shp"));
        TGIS_IssueList issues;
        if (!GisWriteLayer(*layer, path, issues)) {
            std::printf("cannot write %s: %s\n", qPrintable(path), qPrintable(GisIssueErrorText(issues)));
            return 1;
        }
        std::printf("wrote %s (%lld shapes, %lld vertices)\n", qPrintable(path),
                    static_cast<long long>(layer->ShapeCount()), static_cast<long long>(vertices));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString file, sublayer, writeTo;
    int runs = 5;
    int count = 100000;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--file") && more)
            file = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--layer") && more)
            sublayer = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && more)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && more)
            g_threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--write") && more)
            writeTo = QString::fromLocal8Bit(argv[++i]);
        else
            count = std::max(1, std::atoi(argv[i]));
    }
    if (!writeTo.isEmpty())
        return writeScenes(writeTo);
    if (!file.isEmpty())
        return fileFigures(file, sublayer, runs);
    classicFigures(count);
    sceneFigures();
    viewerFigures();
    return 0;
}
