// The 3D view's frame rate on this machine's GL (software Mesa under Xvfb in
// the CI: run through tests/support/run-gl.sh). A grid of extruded ten-sided
// blocks (1M polygon vertices by default: 2.8M triangles) drawn at full detail
// from the whole view, in fast mode while moving, and from street level, where
// only the chunks in sight are drawn.
//
//   tests/support/run-gl.sh build/bin/bench_view3d [--vertices N] [--size WxH] [--frames K]
#include "kernel/Gis3DScene.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

std::unique_ptr<TGIS_LayerVector> blocks(qint64 vertices)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("blocks"));
    layer->Params().Area.Color = GisColorFromRGB(190, 120, 90);
    const qint64 count = std::max<qint64>(1, vertices / 10);
    const int side = int(std::ceil(std::sqrt(double(count))));
    QRandomGenerator rnd(42);
    qint64 made = 0;
    for (int j = 0; j < side && made < count; ++j)
        for (int i = 0; i < side && made < count; ++i, ++made) {
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
            s->AddPart();
            const double cx = i * 30.0, cy = j * 30.0, r = 8 + rnd.bounded(6.0), h = 5 + rnd.bounded(45.0);
            for (int k = 0; k < 10; ++k) {
                const double a = k * 2 * std::numbers::pi / 10;
                s->AddPoint3D({cx + r * std::cos(a), cy + r * std::sin(a), h, 0});
            }
        }
    return layer;
}

double fps(TGIS_Viewer3D& v, bool moving, int frames)
{
    v.DrawFrameNow(moving); // warm-up
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < frames; ++k)
        v.DrawFrameNow(moving);
    return frames * 1000.0 / std::max<qint64>(t.elapsed(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display the GL parts have nothing to draw on; the rest runs offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 vertices = 1000000;
    QSize size(1920, 1080);
    int frames = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--vertices")
            vertices = args[i + 1].toLongLong();
        else if (args[i] == u"--frames")
            frames = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--size") {
            const QStringList wh = args[i + 1].split(u'x');
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        }
    }
    if (!TGIS_Viewer3D::GlAvailable()) {
        std::printf("no OpenGL 3.3 context on this display\n");
        return 1;
    }
    TGIS_ViewerWnd viewer;
    viewer.resize(size);
    QElapsedTimer t;
    t.start();
    viewer.Add(blocks(vertices));
    const qint64 makeMs = t.elapsed();
    viewer.show();
    t.restart();
    TGIS_Viewer3D* v = GisSetView3D(viewer, true);
    v->SetShowLabels(false);
    v->SetVectorSimplification(false);
    v->DrawFrameNow(false);
    const qint64 buildMs = t.elapsed();
    const auto scene = v->Scene();
    std::printf("view3d: %lld polygon vertices, %zu triangles (%zu in the reduced scene), %zu chunks, %dx%d\n",
                static_cast<long long>(vertices), scene->TriangleCount(), scene->FastTriangles.size() / 3,
                scene->Chunks.size(), size.width(), size.height());
    std::printf("RESULT layer_ms=%lld scene_and_upload_ms=%lld\n", static_cast<long long>(makeMs),
                static_cast<long long>(buildMs));
    v->FullExtent();
    std::printf("RESULT full_detail_fps=%.2f\n", fps(*v, false, frames));
    v->SetFastMode(true);
    std::printf("RESULT fast_mode_moving_fps=%.2f\n", fps(*v, true, frames * 3));
    // Street level: near the middle, looking along the blocks.
    TGIS_Point3D ref = v->ReferencePoint();
    ref.Z = 2;
    v->SetReferencePoint(ref);
    v->SetCameraPosition({0.17, 0.3, 250, 0});
    std::printf("RESULT street_level_fps=%.2f\n", fps(*v, false, frames * 3));
    // The floor of this GL: clearing and finishing a frame with nothing in it.
    v->SetScene(std::make_shared<TGIS_3DScene>());
    std::printf("RESULT empty_frame_fps=%.2f\n", fps(*v, false, frames * 3));
    return 0;
}
