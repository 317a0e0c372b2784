// The panorama window on a virtual X server: a screenshot of the window with a
// picture and both overlays (kept in the build tree's screenshots folder).
#include "views/PanoMainFrm.h"

#include "support/TestSupport.h"
#include "views/PanoramaPattern.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using panotest::decode;
using panotest::pattern;
using panotest::uDistance;
using pano::TPanoTexel;

TEST(PanoramaWindowGl, ScreenshotWithBothOverlays)
{
    if (!TCustomPanorama3D::GlAvailable())
        GTEST_SKIP() << "no OpenGL context on this display";
    ShowPanoMainForm(1);
    TfrmPanoMain* form = PanoMainForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->Pano()->SetBitmap(pattern(2048, 1024));
    form->Pano()->SetCameraY(300);
    QTest::qWait(50);
    const QImage shot = form->grab().toImage();
    const QString folder = testsupport::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/panorama-window.png")));

    // The radar's and the controller's centres are on the picture: white dot, and
    // the play icon's black.
    TPanorama3D* pano = form->Pano();
    const QPoint origin = pano->mapTo(form, QPoint(0, 0));
    const QPoint radar = pano->RadarControl()->geometry().center() + origin;
    const QPoint play = pano->ControllerControl()->geometry().center() + origin + QPoint(-5, 0); // the disc left of the play triangle
    const QImage img = shot.convertToFormat(QImage::Format_RGB32);
    const double dpr = shot.devicePixelRatio();
    auto at = [&](QPoint p) { return img.pixel(int(p.x() * dpr), int(p.y() * dpr)); };
    EXPECT_GT(qGray(at(radar)), 240);
    EXPECT_LT(qGray(at(play)), 60);
    // Elsewhere the picture shows through.
    const TPanoTexel mid = decode(at(pano->rect().center() + origin));
    EXPECT_LT(uDistance(mid.u, 0.5 + 30.0 / 360), 0.01);
    ShowPanoMainForm(0);
}
