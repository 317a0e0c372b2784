// Drawing figures: a generated layer of 100k polygons (about 1M vertices)
// drawn into a 1920x1080 image at the full extent and at a zoom showing about
// 1% of it, and a viewer repaint from its cached image with a paint-extra
// handler (what a rubber band costs on every mouse move).
//
//   bench_viewer_draw [polygons]
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>

namespace {

std::unique_ptr<TGIS_LayerVector> makeLayer(int count, qint64* vertices)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("bench"));
    TGIS_ParamsSectionVector& sec = layer->ParamsList().Current();
    sec.Area.Color = GisColorFromRGB(120, 170, 220);
    sec.Area.OutlineColor = GisColorFromRGB(30, 60, 90);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(0.7, 1.0);
    const int side = int(std::ceil(std::sqrt(double(count))));
    const double cell = 10.0;
    *vertices = 0;
    for (int i = 0; i < count; ++i) {
        const double cx = (i % side) * cell + cell / 2;
        const double cy = (i / side) * cell + cell / 2;
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon);
        s->Lock();
        s->AddPart();
        const int n = 9; // nine corners and the closing point: ten vertices
        for (int k = 0; k <= n; ++k) {
            const double a = 2 * std::numbers::pi * (k % n) / n;
            const double r = cell * 0.45 * jitter(rng);
            s->AddPoint({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        s->Unlock();
        *vertices += n + 1;
    }
    return layer;
}

double millis(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double drawOnce(const TGIS_LayerVector& layer, const GisViewport& view)
{
    GisRenderSettings s;
    s.View = view;
    QElapsedTimer t;
    t.start();
    GisRenderJob job(s);
    job.AddLayer(layer);
    const GisRenderResult r = job.Render();
    return r.Image.isNull() ? 0.0 : millis(t);
}

double best(int runs, const std::function<double()>& f)
{
    double b = 1e300;
    for (int i = 0; i < runs; ++i)
        b = std::min(b, f());
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const QSize size(1920, 1080);

    qint64 vertices = 0;
    QElapsedTimer t;
    t.start();
    std::unique_ptr<TGIS_LayerVector> layer = makeLayer(count, &vertices);
    std::printf("layer: %d polygons, %lld vertices (built in %.0f ms)\n", count, static_cast<long long>(vertices),
                millis(t));

    GisViewport full(size, TGIS_Point(), 1.0);
    full.FitExtent(layer->Extent());
    const double fullMs = best(3, [&] { return drawOnce(*layer, full); });
    std::printf("full extent, %dx%d: %.1f ms (snapshot, draw and image, best of 3)\n", size.width(), size.height(),
                fullMs);

    // A tenth of the width and height: about 1% of the shapes.
    GisViewport zoomed = full;
    zoomed.SetZoom(full.Zoom() * 10.0);
    const double zoomMs = best(5, [&] { return drawOnce(*layer, zoomed); });
    std::printf("zoom to about 1%% of the data: %.2f ms (best of 5)\n", zoomMs);

    // The viewer: a finished drawing, then repaints from the cache with a paint-extra handler.
    TGIS_ViewerWnd viewer;
    viewer.resize(size);
    viewer.show();
    viewer.Add(std::move(layer));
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
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    const int repaints = 50;
    t.restart();
    for (int i = 0; i < repaints; ++i)
        viewer.render(&target);
    std::printf("viewer repaint from the cache with paint-extra: %.2f ms each (%d repaints, %d paint-extra calls)\n",
                millis(t) / repaints, repaints, extras);
    return 0;
}
