/*
 * Checks the length a scale bar shows against the viewer it is attached to. Each case changes the
 * viewer's zoom or centre and reads the bar again, with no call on the bar in between. In the
 * first test a map unit counts as a metre; in the second it is a degree, so the ground length also
 * depends on latitude.
 */
#include "kernel/GisCoordinateSystem.h"
#include "kernel/widgets/GisControlScale.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <gtest/gtest.h>

TEST(GisControlScale, RoundLengthFollowsTheViewersZoom)
{
    TGIS_ViewerWnd viewer;
    viewer.resize(400, 400);
    TGIS_ControlScale bar;
    bar.resize(216, 35); // half of the usable width is 100 px
    EXPECT_EQ(bar.BarText(), QString());
    bar.SetGIS_Viewer(&viewer);
    // Half the width, 100 px, is the most the bar takes: at zoom 0.4 that is 250 m, rounded down
    // to 200 m, or 80 px.
    struct Case {
        double zoom;
        const char* text;
        int pixels;
    } cases[] = {{1.0, "100 m", 100}, {0.4, "200 m", 80}, {0.15, "500 m", 75}, {0.001, "100 km", 100},
                 {3.0, "20 m", 60}};
    for (const Case& c : cases) {
        viewer.SetZoom(c.zoom);
        EXPECT_EQ(bar.BarText(), QString::fromLatin1(c.text)) << c.zoom;
        EXPECT_EQ(bar.BarPixels(), c.pixels) << c.zoom;
    }
    EXPECT_FALSE(bar.grab().isNull());
}

TEST(GisControlScale, GeographicViewMeasuresDegreesOnTheGround)
{
    const TGIS_CSCoordinateSystemPtr wgs84 = TGIS_CSFactory::ByEPSG(4326);
    if (!wgs84)
        GTEST_SKIP() << "PROJ database without EPSG:4326";
    TGIS_ViewerWnd viewer;
    viewer.resize(400, 400);
    viewer.SetCS(wgs84);
    TGIS_ControlScale bar;
    bar.resize(216, 35);
    bar.SetGIS_Viewer(&viewer);
    viewer.SetZoom(1000.0); // a pixel is a thousandth of a degree
    viewer.SetCenter(TGIS_Point(0, 0));
    EXPECT_NEAR(bar.MetresPerPixel(), 111.319, 0.01) << "a degree on the equator";
    EXPECT_EQ(bar.BarText(), QStringLiteral("10 km"));
    // 100 px would be 11.1 km; the round 10 km takes 10000 / 111.319, about 90 px.
    EXPECT_EQ(bar.BarPixels(), 90);
    viewer.SetCenter(TGIS_Point(139.7, 60.0));
    EXPECT_NEAR(bar.MetresPerPixel(), 55.8, 0.1) << "half as long at 60 degrees";
    EXPECT_EQ(bar.BarText(), QStringLiteral("5 km"));
}
