// The panorama overlays: settings rules, placement, controller hit tests and
// clicks on the real widget, radar sector and drawing.
#include "views/Panorama3D.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

// Checks the radar and controller overlays from the inside out: the settings object that clamps
// values and signals changes, the function that turns settings into a rectangle, the hit test and
// painting of each overlay, and the live viewer that ties them together. In the viewer, a change
// to a setting moves its overlay, and a click on the controller starts an animation of a camera
// property or toggles playing. Painting is tested on transparent images by reading single pixels,
// so the sample points depend on the 100 x 100 drawing area.
TEST(PanoControlSettings, SettersClampAndFireOnlyOnAChange)
{
    TPanoControlSettings s(nullptr, TPanoPlacement::TopRight);
    EXPECT_EQ(s.OffsetX(), 32);
    EXPECT_EQ(s.OffsetY(), 32);
    EXPECT_EQ(s.Size(), 72);
    EXPECT_TRUE(s.Visible());
    EXPECT_FALSE(s.PlacementStored());
    QSignalSpy fired(&s, &TPanoControlSettings::OnChange);

    // The rows run in order on one object, so each starts from what the row before left. A setter
    // compares the raw argument with the stored value and clamps afterwards. Size 20 is stored as
    // 48, setting 48 then changes nothing, but 47 differs from 48 and fires although 48 is stored
    // again.
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<int()> get;
        int stored;
        int fires;
    } cases[] = {
        {"offset -5", [&] { s.SetOffsetX(-5); }, [&] { return s.OffsetX(); }, 0, 1},
        {"offset -5 again", [&] { s.SetOffsetX(-5); }, [&] { return s.OffsetX(); }, 0, 1}, // -5 differs from 0
        {"offset 0", [&] { s.SetOffsetX(0); }, [&] { return s.OffsetX(); }, 0, 0},
        {"offset y 7", [&] { s.SetOffsetY(7); }, [&] { return s.OffsetY(); }, 7, 1},
        {"size 20", [&] { s.SetSize(20); }, [&] { return s.Size(); }, 48, 1},
        {"size 48", [&] { s.SetSize(48); }, [&] { return s.Size(); }, 48, 0},
        {"size 47", [&] { s.SetSize(47); }, [&] { return s.Size(); }, 48, 1},
        {"size 90", [&] { s.SetSize(90); }, [&] { return s.Size(); }, 90, 1},
        {"hidden", [&] { s.SetVisible(false); }, [&] { return int(s.Visible()); }, 0, 1},
        {"hidden again", [&] { s.SetVisible(false); }, [&] { return int(s.Visible()); }, 0, 0},
        {"placement", [&] { s.SetPlacement(TPanoPlacement::BottomLeft); }, [&] { return int(s.Placement()); },
         int(TPanoPlacement::BottomLeft), 1},
    };
    for (const auto& c : cases) {
        // Without this, each count would include the signals of the earlier rows.
        fired.clear();
        c.set();
        EXPECT_EQ(c.get(), c.stored) << c.what;
        EXPECT_EQ(fired.count(), c.fires) << c.what;
    }
    // The placement is now BottomLeft while the default is TopRight; before the change the same
    // call gave false.
    EXPECT_TRUE(s.PlacementStored());

    // Assign copies everything, the default too, without firing.
    TPanoControlSettings copy(nullptr, TPanoPlacement::TopLeft);
    QSignalSpy copyFired(&copy, &TPanoControlSettings::OnChange);
    // The argument is passed as a plain QObject, so Assign has to find out whether it is a
    // settings object. The bare QObject at the end is turned down with false.
    EXPECT_TRUE(copy.Assign(static_cast<const QObject*>(&s)));
    EXPECT_EQ(copyFired.count(), 0);
    // The copy was built with TopLeft as its default, so this value can only have come from the
    // source.
    EXPECT_EQ(copy.DefaultPlacement(), TPanoPlacement::TopRight);
    EXPECT_EQ(copy.Placement(), TPanoPlacement::BottomLeft);
    EXPECT_EQ(copy.OffsetX(), 0);
    EXPECT_EQ(copy.OffsetY(), 7);
    EXPECT_EQ(copy.Size(), 90);
    EXPECT_FALSE(copy.Visible());
    QObject other;
    EXPECT_FALSE(copy.Assign(&other));
}

TEST(PanoControlSettings, PlacementRectangles)
{
    TPanoControlSettings s(nullptr, TPanoPlacement::TopRight);
    s.SetOffsetX(16);
    s.SetOffsetY(10);
    s.SetSize(48);
    const int W = 500, H = 400;
    // Offsets are measured inwards from the nearest edge. Right is 500 - 48 - 16 = 436 and bottom
    // is 400 - 48 - 10 = 342. Centred positions split the remaining space: (500 - 48) / 2 = 226
    // across and (400 - 48) / 2 = 176 down.
    const struct {
        TPanoPlacement p;
        int x, y;
    } table[] = {
        {TPanoPlacement::TopLeft, 16, 10},          {TPanoPlacement::TopCenter, 226, 10},
        {TPanoPlacement::TopRight, 436, 10},        {TPanoPlacement::CenterLeft, 16, 176},
        {TPanoPlacement::CenterRight, 436, 176},    {TPanoPlacement::BottomLeft, 16, 342},
        {TPanoPlacement::BottomCenter, 226, 342},   {TPanoPlacement::BottomRight, 436, 342},
    };
    for (const auto& c : table) {
        s.SetPlacement(c.p);
        EXPECT_EQ(PanoPlacementRect(s, W, H), QRect(c.x, c.y, 48, 48)) << int(c.p);
    }
    // TopCenter ignores OffsetX, the centre rows ignore OffsetY.
    s.SetOffsetX(100);
    s.SetOffsetY(100);
    s.SetPlacement(TPanoPlacement::TopCenter);
    EXPECT_EQ(PanoPlacementRect(s, W, H).x(), 226);
    s.SetPlacement(TPanoPlacement::CenterLeft);
    EXPECT_EQ(PanoPlacementRect(s, W, H).y(), 176);
    s.SetPlacement(TPanoPlacement::CenterRight);
    EXPECT_EQ(PanoPlacementRect(s, W, H).y(), 176);
}

TEST(PanoController, ButtonSquaresAndHitTest)
{
    const QSizeF size(100, 100); // r = 50
    // Sizes follow the radius of 50. An arrow's square has side 25, half the radius, and its
    // centre lies 0.7 of the radius from the middle, so Up is centred on (50, 15). The middle
    // button's side is 35.
    EXPECT_EQ(TPanoController::GetButtonRect(TPanoController::Up, size), QRectF(37.5, 2.5, 25, 25));
    EXPECT_EQ(TPanoController::GetButtonRect(TPanoController::Right, size), QRectF(72.5, 37.5, 25, 25));
    EXPECT_EQ(TPanoController::GetButtonRect(TPanoController::PlayPause, size), QRectF(32.5, 32.5, 35, 35));
    // A hit reaches 4 units beyond a button's square, limit included. The right square spans x
    // 72.5 to 97.5, so 101.5 still counts and 103 does not; its top is 37.5, so y 33.5 is the last
    // that hits. Points on the diagonals lie between the arrows and hit nothing.
    const struct {
        QPointF p;
        int button;
    } hits[] = {
        {{50, 15}, TPanoController::Up},        {{50, 85}, TPanoController::Down},
        {{15, 50}, TPanoController::Left},      {{85, 50}, TPanoController::Right},
        {{50, 50}, TPanoController::PlayPause}, {{101.5, 50}, TPanoController::Right}, // 4 outside
        {{85, 33.5}, TPanoController::Right},   {{103, 50}, TPanoController::NoButton},
        {{10, 10}, TPanoController::NoButton},  {{85, 85}, TPanoController::NoButton},
    };
    for (const auto& h : hits)
        EXPECT_EQ(TPanoController::ButtonAtPoint(h.p, size), h.button) << h.p.x() << "," << h.p.y();
}

TEST(PanoRadar, SectorStartAndDrawing)
{
    // The start is the heading less 90 and less half the opening, wrapped into a full turn: 350 -
    // 90 - 40 = 220, while 10 - 90 - 40 = -120 becomes 240. Heading 0 thus centres the sector on
    // 270, which is straight up when angles run clockwise from the right.
    EXPECT_DOUBLE_EQ(RadarSectorStart(350, 80), 220);
    EXPECT_DOUBLE_EQ(RadarSectorStart(10, 80), 240);
    EXPECT_DOUBLE_EQ(RadarSectorStart(90, 80), 320);

    auto draw = [](double heading) {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        // On a transparent ground the alpha read back later belongs to the drawing alone.
        image.fill(Qt::transparent);
        QPainter p(&image);
        TPanoRadar::PaintRadar(p, QRectF(0, 0, 100, 100), heading, 80);
        return image;
    };
    // Alpha is tested as well, so a half-transparent white does not pass; the margin below 255
    // leaves room for smoothed edges.
    auto white = [](QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240 && qAlpha(c) > 240; };
    const QImage north = draw(0);
    EXPECT_TRUE(white(north.pixel(50, 50)));  // centre dot
    EXPECT_TRUE(white(north.pixel(50, 20)));  // heading 0: up
    EXPECT_FALSE(white(north.pixel(50, 80)));
    EXPECT_FALSE(white(north.pixel(80, 50)));
    EXPECT_NEAR(qAlpha(north.pixel(70, 88)), 128, 1); // the half-black disc
    const QImage east = draw(90);
    EXPECT_TRUE(white(east.pixel(80, 50)));   // 90: right
    EXPECT_FALSE(white(east.pixel(50, 20)));
}

namespace {

// The CPU mode keeps these tests independent of an OpenGL context. The viewer is really shown,
// because a child widget reports itself visible only inside a visible window.
struct OverlayViewerTest : ::testing::Test {
    TPanorama3D viewer{nullptr, TPanoRenderMode::Cpu};
    void SetUp() override
    {
        viewer.resize(400, 300);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    }
};

} // namespace

TEST_F(OverlayViewerTest, OverlaysAreLaidOutFromTheirSettings)
{
    EXPECT_EQ(viewer.RadarControl()->geometry(), QRect(400 - 32 - 72, 32, 72, 72));
    EXPECT_EQ(viewer.ControllerControl()->geometry(), QRect(400 - 32 - 72, 300 - 72 - 32, 72, 72));
    // Changing the live settings moves the overlay at once, unlike the assignment further down.
    viewer.Radar().SetPlacement(TPanoPlacement::TopLeft);
    EXPECT_EQ(viewer.RadarControl()->geometry(), QRect(32, 32, 72, 72));
    viewer.SetRadarVisible(false);
    EXPECT_FALSE(viewer.RadarControl()->isVisible());
    // The setter and the Qt property work on the same state, checked in both directions.
    EXPECT_FALSE(viewer.property("radarVisible").toBool());
    viewer.setProperty("radarVisible", true);
    EXPECT_TRUE(viewer.RadarControl()->isVisible());

    // Assign leaves the overlay where it was until the next layout.
    TPanoControlSettings moved(&viewer, TPanoPlacement::BottomLeft);
    viewer.SetController(moved);
    EXPECT_EQ(viewer.Controller().Placement(), TPanoPlacement::BottomLeft);
    EXPECT_EQ(viewer.ControllerControl()->geometry(), QRect(400 - 32 - 72, 300 - 72 - 32, 72, 72));
    // One pixel wider is enough to trigger a layout, which then uses the assigned placement; the
    // left offset of 32 does not depend on the width.
    viewer.resize(401, 300);
    EXPECT_EQ(viewer.ControllerControl()->geometry(), QRect(32, 300 - 72 - 32, 72, 72));
}

TEST_F(OverlayViewerTest, ControllerClicksDriveTheViewerWithTheLeftButtonOnly)
{
    TPanoController* c = viewer.ControllerControl();
    // 4 units above the right arrow's square (centre 61.2, 36; half side 9).
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(61, 23));
    QVariantAnimation* step = viewer.PropertyAnimation(QStringLiteral("CameraY"));
    ASSERT_NE(step, nullptr);
    // The step goes 90 degrees on from the starting heading of 270 and its target is left at 360,
    // not wrapped to 0.
    EXPECT_DOUBLE_EQ(step->endValue().toDouble(), 270 + 90);
    step->stop();
    // Taken after the first left click, as the baseline for both counts below.
    const int repaints = c->InputRepaints();
    QTest::mouseClick(c, Qt::RightButton, Qt::NoModifier, QPoint(36, 36));
    EXPECT_EQ(c->InputRepaints(), repaints);
    EXPECT_FALSE(viewer.Playing());
    EXPECT_EQ(viewer.PropertyAnimation(QStringLiteral("Zoom")), nullptr); // the viewer saw nothing

    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(36, 36)); // play
    EXPECT_TRUE(viewer.Playing());
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(36, 36)); // pause
    EXPECT_FALSE(viewer.Playing());
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(36, 10)); // up
    ASSERT_NE(viewer.PropertyAnimation(QStringLiteral("CameraX")), nullptr);
    EXPECT_DOUBLE_EQ(viewer.PropertyAnimation(QStringLiteral("CameraX"))->endValue().toDouble(), 45);
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2)); // a corner: nothing
    // Four left clicks came after the baseline: play, pause, up and the corner. The total comes to
    // one repaint for each, though the corner hits no button.
    EXPECT_EQ(c->InputRepaints(), repaints + 4);
}

TEST(PanoController, DrawingFollowsHoverAndPlaying)
{
    auto draw = [](bool hot, bool playing) {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        TPanoController::PaintController(p, QRectF(0, 0, 100, 100), hot, playing);
        return image;
    };
    // The pad: white at 80 % under the pointer, else 50 %.
    EXPECT_NEAR(qAlpha(draw(true, false).pixel(20, 80)), 204, 1);
    // 80 % of 255 is 204 and half of it is about 128. The sample point lies on the diagonal,
    // inside the pad but clear of the arrows and the middle button.
    EXPECT_NEAR(qAlpha(draw(false, false).pixel(20, 80)), 128, 1);
    // The middle button: the pause icon's disc is black between its bars; the play
    // icon's triangle is cut out of its disc there.
    auto black = [](QRgb c) { return qAlpha(c) > 250 && qGray(c) < 10; };
    EXPECT_TRUE(black(draw(false, true).pixel(50, 50)));
    EXPECT_FALSE(black(draw(false, false).pixel(50, 50)));
    // The middle button begins at x 32.5, so 37 falls in the narrow rim of the disc before the
    // triangle starts.
    EXPECT_TRUE(black(draw(false, false).pixel(37, 50))); // the play disc left of the triangle
    // The arrows: black at each chevron's tip side.
    EXPECT_TRUE(black(draw(false, false).pixel(50, 10)));
    EXPECT_TRUE(black(draw(false, false).pixel(90, 50)));
    EXPECT_FALSE(black(draw(false, false).pixel(50, 20))); // inside the up chevron's bend
}

TEST(PanoController, IconsKeepTheirDesignSizes)
{
    // The play icon: a disc of diameter 166 with a rounded triangle cut out from x
    // 55.333 to 127.958.
    const QPainterPath play = TPanoController::IconPath(TPanoController::PlayPause, false);
    EXPECT_NEAR(play.boundingRect().width(), 166, 0.01);
    QPainterPath disc;
    disc.addEllipse(0, 0, 166, 166);
    // Taking the icon away from a full disc leaves only what was cut out, so the bounds of the
    // remainder are the triangle's own. The tolerance is wider than for the disc because the path
    // operation works on curves.
    const QRectF hole = disc.subtracted(play).boundingRect();
    EXPECT_NEAR(hole.left(), 55.333, 0.05);
    EXPECT_NEAR(hole.right(), 127.958, 0.05);
    // The pause icon: a disc of diameter 166.286 with bars from x 41.571 to 124.714,
    // y 48.5 to 117.786.
    const QPainterPath pause = TPanoController::IconPath(TPanoController::PlayPause, true);
    EXPECT_NEAR(pause.boundingRect().width(), 166.286, 0.01);
    QPainterPath pauseDisc;
    pauseDisc.addEllipse(0, 0, 166.286, 166.286);
    // The same subtraction; the box encloses both bars together.
    const QRectF bars = pauseDisc.subtracted(pause).boundingRect();
    EXPECT_NEAR(bars.left(), 41.571, 0.05);
    EXPECT_NEAR(bars.right(), 124.714, 0.05);
    EXPECT_NEAR(bars.top(), 48.5, 0.05);
    EXPECT_NEAR(bars.bottom(), 117.786, 0.05);
    // The chevrons: 108.042 x 63.007 upright, 63.007 x 108.042 sideways.
    for (int b : {TPanoController::Up, TPanoController::Down}) {
        // Up and Down share one upright box. The sideways pair below has the same shape turned by
        // a quarter, so width and height change places.
        const QRectF box = TPanoController::IconPath(b, false).boundingRect();
        EXPECT_NEAR(box.width(), 108.042, 0.05);
        EXPECT_NEAR(box.height(), 63.007, 0.05);
    }
    for (int b : {TPanoController::Left, TPanoController::Right}) {
        const QRectF box = TPanoController::IconPath(b, false).boundingRect();
        EXPECT_NEAR(box.width(), 63.007, 0.05);
        EXPECT_NEAR(box.height(), 108.042, 0.05);
    }
}
