// The panorama viewer drawn by GL on a virtual X server (support/run-gl.sh):
// a generated picture whose colours encode the place on the picture, read back
// from the framebuffer after properties, keys, controller clicks and drags on
// the real widget, and compared with the CPU reprojection of the same view.
#include "views/Panorama3D.h"

#include "support/TestSupport.h"
#include "views/PanoramaPattern.h"

#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace pano;

namespace {

using panotest::decode;
using panotest::pattern;
using panotest::uDistance;

// Fixture for a 320 x 240 viewer forced to GL, so pixel (160, 120) is the centre the tests read.
// The viewer is remade for each test and stays null when SetUp skips.
struct PanoramaGl : ::testing::Test {
    std::unique_ptr<TPanorama3D> viewer;
    qint64 now = 0;

    void SetUp() override
    {
        if (!TCustomPanorama3D::GlAvailable())
            GTEST_SKIP() << "no OpenGL context on this display";
        viewer = std::make_unique<TPanorama3D>(nullptr, TPanoRenderMode::Gl);
        viewer->resize(320, 240);
        // Has to precede SetBitmap: with auto-animation on, a new picture starts the rotation and
        // the heading would drift between a grab and its comparison.
        viewer->SetAutoAnimate(false);
        viewer->Kinetic().SetClock([this] { return now; });
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        viewer->SetBitmap(pattern(2048, 1024));
        // A viewer that drew by CPU would be compared with its own CPU picture, so the GL path is
        // confirmed first.
        ASSERT_TRUE(viewer->UsesGl());
    }

    // The framebuffer's pixels decode to the places the camera maths expects.
    void expectDirections(const char* what)
    {
        const QImage frame = viewer->GrabView();
        // The points below index widget and frame alike, which holds only while both have the same
        // size.
        ASSERT_EQ(frame.size(), viewer->size()) << what;
        const Camera& c = viewer->Camera();
        for (QPoint p : {QPoint(160, 120), QPoint(20, 20), QPoint(300, 30), QPoint(40, 220), QPoint(280, 200)}) {
            const TPanoTexel want = c.TexelAt(p.x() + 0.5, p.y() + 0.5, frame.width(), frame.height());
            const TPanoTexel got = decode(frame.pixel(p));
            // Columns are compared across the seam, so 0.998 and 0.002 differ by 0.004; the limit
            // of 0.01 is 3.6 degrees of heading, and for rows 1.8 degrees of pitch.
            EXPECT_LT(uDistance(got.u, want.u), 0.01) << what << " at " << p.x() << "," << p.y();
            EXPECT_NEAR(got.v, want.v, 0.01) << what << " at " << p.x() << "," << p.y();
        }
        // The CPU path gives the same picture.
        const QImage cpu = viewer->RenderCpu(frame.size());
        EXPECT_LT(testsupport::imageDifference(frame, cpu, 6), 0.01) << what;
    }

    void finishSteps()
    {
        for (const char* p : {"CameraX", "CameraY", "Zoom"})
            if (QVariantAnimation* a = viewer->PropertyAnimation(QString::fromLatin1(p))) {
                // Paused first so that the running clock cannot move the step; setting the time to
                // the full duration then applies the end value. Properties without an animation
                // are passed over.
                a->pause();
                a->setCurrentTime(a->duration());
                a->stop();
            }
    }
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(viewer.get(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i) {
            now += 200; // slowly: no glide
            // The fourth point is exactly the end point, whatever rounding the earlier ones had.
            const QPoint p = from + (to - from) * i / 4;
            // A move during a drag names no changed button but carries the left one as held.
            QMouseEvent e(QEvent::MouseMove, QPointF(p), viewer->mapToGlobal(QPointF(p)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewer.get(), &e);
        }
        now += 200;
        QTest::mouseRelease(viewer.get(), Qt::LeftButton, Qt::NoModifier, to);
    }

    using Camera = TPanoramaCamera;
};

} // namespace

TEST_F(PanoramaGl, PropertiesGiveTheExpectedDirectionsOnBothPaths)
{
    // A new picture faces the centre column.
    EXPECT_LT(uDistance(decode(viewer->GrabView().pixel(160, 120)).u, 0.5), 0.005);
    expectDirections("start");
    const struct {
        // Heading 95 puts the centre at column 0.5 + (95 - 270) / 360, wrapped to 0.014, so points
        // left of it fall beyond the seam near 1. Pitch 400 must look like 40.
        double heading, pitch, zoom, roll;
    } views[] = {{300, 0, 50, 0}, {10, 35, 20, 0}, {200, -50, 100, 0}, {95, 400, 0, 0}, {270, 10, 50, 15}};
    for (const auto& v : views) {
        viewer->SetCameraY(v.heading);
        viewer->SetCameraX(v.pitch);
        viewer->SetZoom(v.zoom);
        viewer->SetCameraZ(v.roll);
        expectDirections(QStringLiteral("heading %1 pitch %2 zoom %3 roll %4")
                             .arg(v.heading).arg(v.pitch).arg(v.zoom).arg(v.roll).toUtf8().constData());
    }
}

TEST_F(PanoramaGl, KeysControllerClicksAndDragsOnTheRealWidget)
{
    viewer->setFocus();
    QTest::keyClick(viewer.get(), Qt::Key_Right);
    // Each step is run to its end before the next input, because a new step starts from where the
    // view stands.
    finishSteps();
    // 270 + 90 reduces to 0, and 0.5 - 270 / 360 wraps to 0.75.
    EXPECT_LT(uDistance(decode(viewer->GrabView().pixel(160, 120)).u, 0.75), 0.005); // heading 0
    expectDirections("right key");
    QTest::keyClick(viewer.get(), Qt::Key_Up);
    finishSteps();
    EXPECT_NEAR(decode(viewer->GrabView().pixel(160, 120)).v, 0.25, 0.01); // 45 up
    expectDirections("up key");

    // The controller's down arrow, then its left arrow.
    TPanoController* c = viewer->ControllerControl();
    // Positions are in the controller's own coordinates.
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(36, 61));
    finishSteps();
    EXPECT_NEAR(viewer->CameraX(), 0, 1e-9);
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(11, 36));
    finishSteps();
    EXPECT_NEAR(viewer->CameraY(), 270, 1e-9);
    expectDirections("controller");

    // Dragging 100 units right and 50 down: heading +10, pitch -5.
    drag({100, 100}, {200, 150});
    EXPECT_NEAR(viewer->CameraY(), 280, 1e-9);
    // A drag reduces the pitch, so -5 reads as 355; looking down moves the centre to a larger row,
    // 0.528.
    EXPECT_NEAR(viewer->CameraX(), 355, 1e-9);
    const TPanoTexel centre = decode(viewer->GrabView().pixel(160, 120));
    EXPECT_LT(uDistance(centre.u, 0.5 + 10.0 / 360), 0.005);
    EXPECT_NEAR(centre.v, 0.5 + 5.0 / 180, 0.01);
    expectDirections("drag");
}

TEST_F(PanoramaGl, MovingToAnotherWindowKeepsThePicture)
{
    viewer->SetCameraY(300);
    QWidget window;
    window.resize(320, 240);
    viewer->setParent(&window);
    viewer->move(0, 0);
    // Changing the parent hides a widget, so it is shown again explicitly.
    viewer->show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_LT(uDistance(decode(viewer->GrabView().pixel(160, 120)).u, 0.5 + 30.0 / 360), 0.005);
    // Taken back before the window is destroyed, which would otherwise delete its child while the
    // fixture still owns it.
    viewer->setParent(nullptr);
}
