// Elevation grids drawn as shaded relief: slopes toward the sun lighter than
// slopes away from it, colour by height (low ground green), cells without a
// value transparent, and the layer placed where the grid lies.
#include "kernel/GisLayerDEM.h"
#include "kernel/GisPixelColorMap.h"
#include "kernel/GisRenderJob.h"

#include <QTemporaryDir>

#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Sums the three channels, giving 0 to 765, so two shades can be compared with one number; alpha
// is left out.
int brightness(const QImage& img, int x, int y)
{
    const QColor c = img.pixelColor(x, y);
    return c.red() + c.green() + c.blue();
}

// The shading the elevation layer draws with (TGIS_PixelColorMap's grid shadow).
TEST(GisDemShading, SlopesFacingTheSunAreLighterAndGapsAreTransparent)
{
    // 3 x 3 grids, 10 m cells: flat, rising to the south-east (faces north-west,
    // toward the sun), rising to the north-west (faces away).
    const std::vector<double> flat{5, 5, 5, 5, 5, 5, 5, 5, 5};
    const std::vector<double> towardSun{0, 5, 10, 5, 10, 15, 10, 15, 20};
    const std::vector<double> awayFromSun{20, 15, 10, 15, 10, 5, 10, 5, 0};
    // Both ends of the ramp are the same grey, so height has no influence on the colour and a
    // difference in brightness can come from the shading alone.
    TGIS_ColorRamp grey{QStringLiteral("grey"), false, {QColor(200, 200, 200), QColor(200, 200, 200)}};
    TGIS_PixelColorMap map;
    // The range 0 to 20 spans the heights of all three grids.
    map.GenerateRampEx(grey, 0, 20);
    map.GridShadow = true;
    const QImage a = map.Paint(flat, 3, 3, 0, false, 10, 10);
    const QImage b = map.Paint(towardSun, 3, 3, 0, false, 10, 10);
    const QImage c = map.Paint(awayFromSun, 3, 3, 0, false, 10, 10);
    // Index i maps to column i % 3 and row i / 3, so 5 is pixel (2, 1). The border cells, which
    // lack some neighbours, must shade like the centre.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(brightness(a, i % 3, i / 3), brightness(a, 1, 1)) << i;
    EXPECT_GT(brightness(b, 1, 1), brightness(a, 1, 1));
    EXPECT_LT(brightness(c, 1, 1), brightness(a, 1, 1));
    EXPECT_EQ(qAlpha(a.pixel(1, 1)), 255);
    // Values run row by row, so the NAN at index 1 is pixel (1, 0). Its neighbour (0, 0) has to
    // stay opaque although it borders the gap.
    const QImage gap = map.Paint(std::vector<double>{1, NAN, 2, 3}, 2, 2, 0, false, 1, 1);
    EXPECT_EQ(qAlpha(gap.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(gap.pixel(0, 0)), 255);
}

TEST(GisLayerDEM, GridOpensAsAShadedImageAtItsPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("hill.tif");
    // Drivers have to be registered before GDALGetDriverByName can find GTiff.
    GDALAllRegister();
    {
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 20, 10, 1, GDT_Float32,
                                     nullptr);
        ASSERT_TRUE(ds);
        // Top left corner at (1000, 2000), cells 10 wide and, since rows run south, -10 high.
        // Twenty columns end at 1000 + 200 = 1200 and ten rows at 2000 - 100 = 1900, the extent
        // expected below.
        double gt[6] = {1000, 10, 0, 2000, 0, -10};
        GDALSetGeoTransform(ds, gt);
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        GDALSetRasterNoDataValue(band, -9999);
        std::vector<float> z(200);
        // Height is 5 per column, from 0 to 95. The no-data cell is in the last column, but the
        // rows above it still hold 95, so the maximum stays 95 and the minimum must not become
        // -9999.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                z[size_t(y * 20 + x)] = x == 19 && y == 9 ? -9999.f : float(x * 5);
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 20, 10, z.data(), 20, 10, GDT_Float32, 0, 0), CE_None);
        // Closing writes the pending data to disk; the layer opens the same path afterwards and
        // needs the complete file.
        GDALClose(ds);
    }
    TGIS_LayerDEM layer;
    layer.SetPath(path);
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    EXPECT_EQ(layer.ClassName(), QStringLiteral("TGIS_LayerDEM"));
    EXPECT_DOUBLE_EQ(layer.MinHeight(), 0.0);
    EXPECT_DOUBLE_EQ(layer.MaxHeight(), 95.0);
    // The file was created with one band, so the four are the layer's own and not a count of what
    // is stored.
    EXPECT_EQ(layer.BandCount(), 4);
    EXPECT_DOUBLE_EQ(layer.Extent().XMin, 1000.0);
    EXPECT_DOUBLE_EQ(layer.Extent().XMax, 1200.0);
    EXPECT_DOUBLE_EQ(layer.Extent().YMin, 1900.0);

    GisRenderSettings s;
    // The view centre and size match the grid's extent at one map unit per pixel, so each cell
    // covers 10 x 10 pixels.
    s.View = GisViewport(QSize(200, 100), TGIS_Point(1100, 1950), 1.0);
    GisRenderJob job(s);
    job.AddLayer(layer, GisRenderPass::Layer);
    const GisRenderResult r = job.Render();
    EXPECT_TRUE(r.Errors.isEmpty());
    const QImage img = r.Image.convertToFormat(QImage::Format_ARGB32);
    // Pixel x 5 lies in column 0 (height 0), x 185 in column 18 (height 90), and (195, 95) in
    // column 19, row 9, the no-data cell.
    const QColor low = img.pixelColor(5, 50), high = img.pixelColor(185, 50), gap = img.pixelColor(195, 95);
    EXPECT_GT(low.green(), low.red());
    EXPECT_GT(high.red() + high.green() + high.blue(), low.red() + low.green() + low.blue());
    EXPECT_NE(gap, high);

    TGIS_LayerDEM missing;
    missing.SetPath(dir.filePath("none.dem"));
    EXPECT_FALSE(missing.Open());
    EXPECT_TRUE(missing.LastError().contains(QStringLiteral("見つかりません")));
}

} // namespace
