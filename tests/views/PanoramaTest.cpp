// The panorama viewer without GL: camera rules, the drag calculator on a fixed
// clock, animations stepped by hand, and keys, wheel and drags on the real widget
// (CPU drawing).
#include "views/Panorama3D.h"

#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using namespace pano;

namespace {

QImage smallPicture()
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    return image;
}

struct ViewerTest : ::testing::Test {
    qint64 now = 0;
    std::unique_ptr<TPanorama3D> viewer;

    void SetUp() override
    {
        viewer = std::make_unique<TPanorama3D>(nullptr, TPanoRenderMode::Cpu);
        viewer->resize(200, 200);
        viewer->Kinetic().SetClock([this] { return now; });
    }

    void wheel(int delta)
    {
        QWheelEvent e(QPointF(100, 100), viewer->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer.get(), &e);
    }
    void press(Qt::MouseButton b, QPoint p) { QTest::mousePress(viewer.get(), b, Qt::NoModifier, p); }
    void move(QPoint p)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), viewer->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(viewer.get(), &e);
    }
    void release(Qt::MouseButton b, QPoint p) { QTest::mouseRelease(viewer.get(), b, Qt::NoModifier, p); }
    // Runs a property animation to its end by hand.
    void finish(const QString& property)
    {
        QVariantAnimation* a = viewer->PropertyAnimation(property);
        ASSERT_NE(a, nullptr) << property.toStdString();
        a->pause();
        a->setCurrentTime(a->duration());
        a->stop();
    }
};

} // namespace

TEST(PanoramaCamera, AngleReductionAndLevelRoll)
{
    const struct {
        double in, out;
    } reduce[] = {{370, 10}, {-30, 330}, {720, 0}, {-360, 0}, {359.5, 359.5}, {-725, 355}};
    for (const auto& c : reduce)
        EXPECT_DOUBLE_EQ(ReduceAngle(c.in), c.out) << c.in;

    // A correction that rounds to 360.00 becomes 0.
    EXPECT_EQ(LevelRoll(0, 1e-6), 0);
    EXPECT_EQ(LevelRoll(0, 0.004), 0);
    EXPECT_NEAR(LevelRoll(0, 0.006), 359.994, 1e-9);
    EXPECT_NEAR(LevelRoll(10, 30), 340, 1e-9);

    // Heading about Y then pitch about the camera's X: the horizon stays level
    // (the camera's x axis horizontal) for any heading and pitch.
    for (double h : {0.0, 45.0, 170.0, 270.0, 333.0})
        for (double p : {0.0, 30.0, -60.0, 85.0, 400.0}) {
            TPanoramaCamera c;
            c.heading = h;
            c.pitch = p;
            EXPECT_NEAR(c.Right().y(), 0.0, 1e-6) << h << "/" << p;
            EXPECT_NEAR(c.HorizonTilt(), 0.0, 1e-6);
            EXPECT_NEAR(DirectionHeading(c.Forward()), h, 1e-3); // every pitch here looks forward
        }
}

TEST(PanoramaCamera, ViewCentreAndDirectionsOnThePicture)
{
    TPanoramaCamera c; // heading 270, pitch 0: the picture's centre column
    TPanoTexel t = c.TexelAt(100, 100, 200, 200);
    EXPECT_NEAR(t.u, 0.5, 1e-9);
    EXPECT_NEAR(t.v, 0.5, 1e-9);
    // Turning right moves towards larger columns (not mirrored from inside);
    // looking up towards the top rows.
    c.heading = 300;
    EXPECT_NEAR(c.TexelAt(100, 100, 200, 200).u, 0.5 + 30.0 / 360, 1e-9);
    c.pitch = 40;
    EXPECT_NEAR(c.TexelAt(100, 100, 200, 200).v, 0.5 - 40.0 / 180, 1e-9);
    // A point right of the centre shows a larger column than the centre.
    EXPECT_GT(c.TexelAt(190, 100, 200, 200).u, c.TexelAt(100, 100, 200, 200).u);
    // Round trip of the sphere points.
    for (double u : {0.1, 0.5, 0.93})
        for (double v : {0.2, 0.5, 0.8}) {
            const TPanoTexel back = DirectionToTexel(TexelToSpherePoint(u, v));
            EXPECT_NEAR(back.u, u, 1e-6);
            EXPECT_NEAR(back.v, v, 1e-6);
        }
    // The visible extent grows with the angle of view.
    TPanoramaCamera wide;
    wide.SetZoom(100);
    EXPECT_GT(wide.ViewWidth(200, 200), TPanoramaCamera().ViewWidth(200, 200));
    EXPECT_NEAR(TPanoramaCamera().ViewWidth(200, 200), TPanoramaCamera().ViewHeight(200, 200), 1e-9);
}

TEST(PanoramaCamera, TheKeptPixelPlacesFollowEveryChangeOfTheView)
{
    QImage picture(360, 180, QImage::Format_RGB32);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 360; ++x)
            picture.setPixel(x, y, qRgb(x * 255 / 359, y * 255 / 179, (x * 7 + y * 3) % 256));
    TPanoReprojection kept;
    TPanoramaCamera c;
    const struct {
        double heading, pitch, roll, zoom;
        QSize size;
    } views[] = {{270, 0, 0, 50, {300, 200}}, {300, 0, 0, 50, {300, 200}}, {10, 0, 0, 50, {300, 200}},
                 {10, 30, 0, 50, {300, 200}}, {10, 30, 20, 50, {300, 200}}, {200, 30, 20, 80, {300, 200}},
                 {200, 30, 20, 80, {320, 180}}};
    for (const auto& v : views) {
        c.heading = v.heading;
        c.pitch = v.pitch;
        c.roll = v.roll;
        c.SetZoom(v.zoom);
        QImage a(v.size, QImage::Format_RGB32), b(v.size, QImage::Format_RGB32);
        kept.Render(c, picture, a, 0);
        RenderPanorama(c, picture, b, 0);
        EXPECT_LT(testsupport::imageDifference(a, b, 2), 0.002) << v.heading << "/" << v.pitch << "/" << v.roll;
        // The centre pixel shows the place the camera looks at.
        const TPanoTexel t = c.TexelAt(v.size.width() / 2 + 0.5, v.size.height() / 2 + 0.5, v.size.width(),
                                       v.size.height());
        EXPECT_EQ(a.pixel(v.size.width() / 2, v.size.height() / 2), SampleBilinear(picture, t.u, t.v));
    }
}

TEST(PanoKinetic, FollowsThePointerAndGlidesOnAFixedClock)
{
    qint64 now = 0;
    TPanoKinetic k([&] { return now; });
    int starts = 0, changes = 0, stops = 0;
    k.OnStart = [&] { ++starts; };
    k.OnChanged = [&] { ++changes; };
    k.OnStop = [&] { ++stops; };

    // A slow drag: the position follows, the release has no velocity, no glide.
    k.SetViewportPosition({5, 5});
    k.MouseDown(5, 5);
    now = 1000;
    k.MouseMove(30, 15);
    EXPECT_TRUE(k.Down());
    EXPECT_TRUE(k.Moved());
    EXPECT_EQ(k.ViewportPosition(), QPointF(30, 15));
    now = 2000;
    k.MouseUp(30, 15);
    EXPECT_FALSE(k.Down());
    EXPECT_FALSE(k.Gliding());
    EXPECT_TRUE(k.LowVelocity());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);

    // A flick of 10 units every 10 ms: 1000 units/s, gliding v * tau (1 - e^-t/tau).
    k.MouseDown(0, 0);
    for (int i = 1; i <= 3; ++i) {
        now = 2000 + 10 * i;
        k.MouseMove(10 * i, 0);
    }
    k.MouseUp(30, 0);
    ASSERT_TRUE(k.Gliding());
    EXPECT_NEAR(k.Velocity().x(), 1000, 1e-6);
    const double start = k.ViewportPosition().x();
    now += 325;
    EXPECT_TRUE(k.Tick());
    EXPECT_NEAR(k.ViewportPosition().x() - start, 325 * (1 - std::exp(-1.0)), 1e-6);
    // Many small steps travel as far as one big one.
    TPanoKinetic fine([&] { return now; });
    now = 0;
    fine.MouseDown(0, 0);
    for (int i = 1; i <= 3; ++i) {
        now = 10 * i;
        fine.MouseMove(10 * i, 0);
    }
    fine.MouseUp(30, 0);
    for (int i = 0; i < 65; ++i) {
        now += 5;
        fine.Tick();
    }
    EXPECT_NEAR(fine.ViewportPosition().x() - 30, 325 * (1 - std::exp(-1.0)), 1e-6);
    // The glide ends by itself below the stop speed; a press stops it at once.
    now += 5000;
    EXPECT_FALSE(fine.Tick());
    EXPECT_FALSE(fine.Gliding());
    const int stopsBefore = stops;
    now = 10000;
    k.MouseDown(0, 0);
    EXPECT_FALSE(k.Gliding());
    EXPECT_EQ(stops, stopsBefore + 1);
    // Inertia off: a flick stops at the release.
    k.SetAnimation(false);
    now = 10010;
    k.MouseMove(50, 0);
    k.MouseUp(50, 0);
    EXPECT_FALSE(k.Gliding());
}

TEST(PanScrollCalculations, RefusesAnOwnerThatIsNoViewer)
{
    QObject other;
    try {
        TPanScrollCalculations c(&other);
        FAIL() << "accepted a plain object";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "ArgumentInvalid");
    }
    TPanorama3D viewer(nullptr, TPanoRenderMode::Cpu);
    EXPECT_EQ(TPanScrollCalculations(&viewer).Viewer(), &viewer);
}

TEST_F(ViewerTest, SettersReduceTheHeadingKeepThePitchAndClampTheZoom)
{
    QSignalSpy changes(viewer.get(), &TCustomPanorama3D::OnChange);
    const struct {
        double in, heading;
    } headings[] = {{370, 10}, {-30, 330}, {360, 0}, {725.5, 5.5}};
    for (const auto& c : headings) {
        viewer->SetCameraY(c.in);
        EXPECT_DOUBLE_EQ(viewer->CameraY(), c.heading) << c.in;
    }
    viewer->SetCameraX(400);
    EXPECT_EQ(viewer->CameraX(), 400);
    EXPECT_EQ(viewer->CameraZ(), 0);
    const int before = int(changes.count());
    viewer->SetCameraX(400); // unchanged: no event
    viewer->SetCameraY(5.5);
    EXPECT_EQ(changes.count(), before);

    // The 3D view passes raw camera distances.
    viewer->SetZoom(5000);
    EXPECT_EQ(viewer->Zoom(), 100);
    EXPECT_DOUBLE_EQ(viewer->Camera().angleOfView, 75);
    viewer->SetZoom(-3);
    EXPECT_EQ(viewer->Zoom(), 0);
    viewer->SetZoom(50);
    EXPECT_DOUBLE_EQ(viewer->Camera().angleOfView, 50);
}

TEST_F(ViewerTest, ANewPictureResetsTheViewKeepsTheZoomAndAnEmptyOneShowsTheFill)
{
    viewer->SetFill(QColor(0x55, 0x55, 0x55));
    viewer->SetAutoAnimate(false);
    viewer->SetCameraY(100);
    viewer->SetCameraX(20);
    viewer->SetZoom(30);
    viewer->SetBitmap(smallPicture());
    EXPECT_EQ(viewer->CameraY(), 270);
    EXPECT_EQ(viewer->CameraX(), 0);
    EXPECT_EQ(viewer->Zoom(), 30);
    EXPECT_FALSE(viewer->Playing());
    EXPECT_EQ(viewer->GrabView().pixel(100, 100), QColor(10, 20, 30).rgb());

    viewer->SetBitmap(QImage());
    EXPECT_EQ(viewer->GrabView().pixel(100, 100), QColor(0x55, 0x55, 0x55).rgb());

    // With AutoAnimate a picture starts the rotation.
    viewer->SetAutoAnimate(true);
    viewer->SetBitmap(smallPicture());
    EXPECT_TRUE(viewer->Playing());
    viewer->Stop();
}

TEST_F(ViewerTest, AutoRotationTurnsFromWhereItStoodAndStopKeepsTheHeading)
{
    viewer->SetCameraY(100);
    viewer->Play();
    ASSERT_TRUE(viewer->Playing());
    QVariantAnimation* a = viewer->RotateAnimation();
    a->pause();
    const struct {
        int ms;
        double heading;
    } steps[] = {{0, 100}, {5000, 190}, {13000, 334}, {15000, 10}, {19000, 82}, {20000, 100}, {25000, 190}};
    for (const auto& s : steps) {
        a->setCurrentTime(s.ms);
        EXPECT_NEAR(viewer->CameraY(), s.heading, 1e-6) << s.ms;
    }
    a->resume();
    viewer->Stop();
    EXPECT_FALSE(viewer->Playing());
    EXPECT_NEAR(viewer->CameraY(), 190, 1e-6);
    // The start offset is gone: the setter takes the value as it is.
    viewer->SetCameraY(45);
    EXPECT_EQ(viewer->CameraY(), 45);
}

TEST_F(ViewerTest, KeysStepTheViewAndSpaceTogglesTheRotation)
{
    viewer->show();
    viewer->setFocus();
    QTest::keyClick(viewer.get(), Qt::Key_Space);
    EXPECT_TRUE(viewer->Playing());
    QTest::keyClick(viewer.get(), Qt::Key_Space);
    EXPECT_FALSE(viewer->Playing());

    QTest::keyClick(viewer.get(), Qt::Key_Right);
    finish(QStringLiteral("CameraY"));
    EXPECT_NEAR(viewer->CameraY(), 0, 1e-9); // 270 + 90
    QTest::keyClick(viewer.get(), Qt::Key_Left);
    QVariantAnimation* left = viewer->PropertyAnimation(QStringLiteral("CameraY"));
    ASSERT_NE(left, nullptr);
    left->pause();
    left->setCurrentTime(500); // cubic in-out: half way at half time
    EXPECT_NEAR(viewer->CameraY(), 315, 1e-6);
    left->setCurrentTime(1000);
    EXPECT_NEAR(viewer->CameraY(), 270, 1e-6);
    left->stop();
    QTest::keyClick(viewer.get(), Qt::Key_Up);
    finish(QStringLiteral("CameraX"));
    EXPECT_NEAR(viewer->CameraX(), 45, 1e-9);
    // A second press replaces the running step, from where the view stands.
    QTest::keyClick(viewer.get(), Qt::Key_Down);
    QTest::keyClick(viewer.get(), Qt::Key_Down);
    finish(QStringLiteral("CameraX"));
    EXPECT_NEAR(viewer->CameraX(), 0, 1e-9);
    QTest::keyClick(viewer.get(), Qt::Key_Down);
    finish(QStringLiteral("CameraX"));
    EXPECT_NEAR(viewer->CameraX(), -45, 1e-9); // not reduced

    // A step stops the rotation.
    viewer->Play();
    QTest::keyClick(viewer.get(), Qt::Key_Right);
    EXPECT_FALSE(viewer->Playing());
}

TEST_F(ViewerTest, WheelPinchAndTheRightButtonZoomCycle)
{
    viewer->SetZoom(3);
    wheel(120); // in
    EXPECT_EQ(viewer->Zoom(), 0);
    viewer->SetZoom(98);
    wheel(-120); // out
    EXPECT_EQ(viewer->Zoom(), 100);
    viewer->SetZoom(50);
    wheel(120);
    EXPECT_EQ(viewer->Zoom(), 45);

    // A pinch begin only resets the reference distance.
    viewer->ZoomGesture(true, false, 0);
    EXPECT_EQ(viewer->Zoom(), 45);
    viewer->ZoomGesture(false, false, 120); // wider: in
    EXPECT_EQ(viewer->Zoom(), 43);
    viewer->ZoomGesture(false, false, 90);  // narrower: out
    EXPECT_EQ(viewer->Zoom(), 45);
    viewer->ZoomGesture(false, true, 10);   // end: nothing
    EXPECT_EQ(viewer->Zoom(), 45);

    viewer->SetZoom(50);
    for (double expected : {0.0, 100.0, 50.0, 0.0}) {
        press(Qt::RightButton, {100, 100});
        release(Qt::RightButton, {100, 100});
        QVariantAnimation* a = viewer->PropertyAnimation(QStringLiteral("Zoom"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->duration(), 200);
        finish(QStringLiteral("Zoom"));
        EXPECT_NEAR(viewer->Zoom(), expected, 1e-9);
    }
}

TEST_F(ViewerTest, DragTurnsTheViewAndGlidesAfterAFlick)
{
    viewer->show();
    viewer->SetBitmap(smallPicture());
    viewer->Stop();
    // +50 / +20, slowly: heading +5, pitch -2 reduced.
    press(Qt::LeftButton, {50, 50});
    now = 500;
    move({75, 60});
    now = 1000;
    move({100, 70});
    EXPECT_NEAR(viewer->CameraY(), 275, 1e-9);
    EXPECT_NEAR(viewer->CameraX(), 358, 1e-9);
    now = 2000;
    release(Qt::LeftButton, {100, 70});
    EXPECT_FALSE(viewer->Kinetic().Gliding());
    EXPECT_NEAR(viewer->CameraY(), 275, 1e-9);

    // A flick to the right: the view keeps turning after the release.
    press(Qt::LeftButton, {50, 50});
    for (int i = 1; i <= 3; ++i) {
        now = 2000 + 10 * i;
        move({50 + 10 * i, 50});
    }
    release(Qt::LeftButton, {80, 50});
    EXPECT_NEAR(viewer->CameraY(), 278, 1e-9);
    ASSERT_TRUE(viewer->Kinetic().Gliding());
    now += 325;
    viewer->Kinetic().Tick();
    EXPECT_NEAR(viewer->CameraY(), 278 + 0.1 * 325 * (1 - std::exp(-1.0)), 1e-6);
    now += 10000;
    viewer->Kinetic().Tick();
    EXPECT_FALSE(viewer->Kinetic().Gliding());
    EXPECT_NEAR(viewer->CameraY(), 278 + 0.1 * 325, 0.01); // v * tau in all
}
