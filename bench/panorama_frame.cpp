// Panorama viewer frame times: writes an 8192 x 4096 pattern JPEG, then for the
// GL drawing (run it under xvfb-run for Mesa's software renderer) and for the CPU
// reprojection prints the time from the file to the first frame and the median
// frame time at 1920 x 1080 over 300 frames with the heading changing every frame.
//
//   xvfb-run -s "-screen 0 1920x1080x24" build/bin/bench_panorama_frame [--frames N] [--cpu-only]
//
// Frames are timed two ways: "shown" repaints the widget on the screen (draw,
// composition and the buffer swap, as the user sees it); "grab" draws into an
// image and reads it back (for GL that includes the transfer of the frame; for
// the CPU path it is one reprojection). A figure is printed only for work that
// happened: "shown" only when every repaint reached the widget's paint (a
// widget that is not exposed paints nothing), "grab" only when every grab gave a
// picture; otherwise the line says "-" and why.
#include "views/Panorama3D.h"

#include "../tests/views/PanoramaPattern.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QOpenGLWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void run(const char* name, TPanoRenderMode mode, const QString& file, int frames)
{
    TPanorama3D viewer(nullptr, mode);
    viewer.SetAutoAnimate(false);
    viewer.resize(1920, 1080);
    viewer.show();
    QApplication::processEvents();

    QElapsedTimer t;
    t.start();
    QString error;
    if (!viewer.LoadFromFile(file, &error)) {
        std::printf("%s: cannot read the picture: %s\n", name, qPrintable(error));
        return;
    }
    const qint64 decoded = t.elapsed();
    QImage first = viewer.GrabView();
    const qint64 firstFrame = t.elapsed();

    // The drawing surface is the viewer's child that covers it (the GL widget,
    // or the widget the CPU picture is painted on); repainting only it is what
    // a turn of the view costs on the screen.
    QWidget* surface = viewer.findChild<QOpenGLWidget*>();
    if (!surface)
        for (QWidget* child : viewer.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->geometry() == viewer.rect())
                surface = child;
    if (!surface)
        surface = &viewer;
    std::vector<double> shown, grabbed;
    PaintCounter counter;
    surface->installEventFilter(&counter);
    QElapsedTimer f;
    for (int i = 0; i < frames; ++i) {
        viewer.SetCameraY(270 + i * 0.7);
        f.start();
        surface->repaint();
        shown.push_back(f.nsecsElapsed() / 1e6);
    }
    surface->removeEventFilter(&counter);
    int pictures = 0;
    for (int i = 0; i < frames; ++i) {
        viewer.SetCameraY(90 + i * 0.7);
        f.start();
        const QImage frame = viewer.GrabView();
        grabbed.push_back(f.nsecsElapsed() / 1e6);
        if (frame.isNull())
            break;
        ++pictures;
    }
    const auto figure = [](bool happened, double value) {
        return happened ? QByteArray::number(value, 'f', 2) : QByteArray("-");
    };
    const bool shownHappened = frames > 0 && counter.paints >= frames;
    const bool grabHappened = frames > 0 && pictures == frames;
    std::printf("RESULT %s picture %dx%d decode_ms %lld first_frame_ms %s median_shown_frame_ms %s "
                "median_grab_frame_ms %s frames %d view %dx%d\n",
                name, viewer.Bitmap().width(), viewer.Bitmap().height(), decoded,
                first.isNull() ? "-" : QByteArray::number(firstFrame).constData(),
                figure(shownHappened, median(shown)).constData(), figure(grabHappened, median(grabbed)).constData(),
                frames, first.width(), first.height());
    if (!shownHappened)
        std::printf("  %s: shown frames not measured: %d of %d repaints reached the widget (is it on a screen?)\n",
                    name, counter.paints, frames);
    if (!grabHappened)
        std::printf("  %s: grabbed frames not measured: %d of %d grabs gave a picture\n", name, pictures, frames);
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display the GL parts have nothing to draw on; the rest runs offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int frames = 300;
    bool cpuOnly = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--frames") && i + 1 < args.size())
            frames = args[++i].toInt();
        else if (args[i] == QLatin1String("--cpu-only"))
            cpuOnly = true;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pattern.jpg"));
    QElapsedTimer t;
    t.start();
    if (!panotest::pattern(8192, 4096).save(file, "JPEG", 90)) {
        std::printf("cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("pattern 8192x4096 JPEG written in %lld ms\n", t.elapsed());
#ifdef NDEBUG
    std::printf("build: optimised\n");
#else
    std::printf("build: debug (unoptimised: CPU figures are several times slower than a release build)\n");
#endif
    if (!cpuOnly) {
        if (TCustomPanorama3D::GlAvailable())
            run("gl", TPanoRenderMode::Gl, file, frames);
        else
            std::printf("gl: no OpenGL context on this display (run under xvfb-run)\n");
    }
    run("cpu", TPanoRenderMode::Cpu, file, frames);
    return 0;
}
