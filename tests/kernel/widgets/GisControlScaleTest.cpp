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
