// In-memory grids drawn through their colour maps: placed over their extent,
// zones and ramps, no-data left out, grey while the map is empty.
#include "kernel/GisLayerPixel.h"
#include "kernel/GisRenderJob.h"

#include <gtest/gtest.h>

namespace {

QImage render(const TGIS_Layer& layer)
{
    GisRenderSettings s;
    s.View = GisViewport(QSize(100, 100), TGIS_Point(50, 50), 1.0);
    GisRenderJob job(s);
    job.AddLayer(layer, GisRenderPass::Both);
    return job.Render().Image.convertToFormat(QImage::Format_ARGB32);
}

// Map (x, y) to the pixel of a 100 x 100 view of (0, 0)-(100, 100).
QColor at(const QImage& img, double x, double y)
{
    return img.pixelColor(int(x), int(100 - y));
}

} // namespace

TEST(GisLayerPixelGrid, GridsDrawThroughTheirZonesAndRamps)
{
    // 4 x 2 cells over (20, 40)-(60, 60): values 1..4 on top, no-data and 10, 20, 30 below.
    const float noData = -9999.0f;
    TGIS_LayerPixel grid;
    ASSERT_FALSE(grid.BuildGrid(4, 2, TGIS_Extent{20, 40, 60, 60}, noData, {1, 2, 3}));
    ASSERT_TRUE(grid.BuildGrid(4, 2, TGIS_Extent{20, 40, 60, 60}, noData, {1, 2, 3, 4, noData, 10, 20, 30}))
        << grid.LastError().toStdString();
    EXPECT_TRUE(grid.IsGrid());
    EXPECT_EQ(grid.Extent(), TGIS_Extent(20, 40, 60, 60));
    EXPECT_EQ(grid.GridValues().size(), 8u);

    // Empty map: grey from the smallest value (black) to the largest (white), no-data not drawn.
    QImage img = render(grid);
    EXPECT_EQ(at(img, 25, 55), QColor(0, 0, 0));
    EXPECT_EQ(at(img, 55, 45), QColor(255, 255, 255));
    EXPECT_EQ(at(img, 25, 45), QColor(255, 255, 255)); // the background

    grid.ColorMap().GenerateRampEx(*GisColorRamp(QStringLiteral("YellowGreen")), 1, 30);
    grid.ColorMap().Zones.push_back(*GisParsePixelZone(QStringLiteral("2,3,255:0:0:255,2-3")));
    img = render(grid);
    const TGIS_ColorRamp& ramp = *GisColorRamp(QStringLiteral("YellowGreen"));
    EXPECT_EQ(at(img, 35, 55), QColor(255, 0, 0));
    EXPECT_EQ(at(img, 45, 55), QColor(255, 0, 0));
    EXPECT_EQ(at(img, 25, 55), ramp.Stops.front());
    EXPECT_EQ(at(img, 55, 45), ramp.Stops.back());
    EXPECT_EQ(at(img, 25, 45), QColor(255, 255, 255));
    EXPECT_EQ(at(img, 10, 10), QColor(255, 255, 255));
}
