// Elevation grids drawn as shaded relief: slopes toward the sun lighter than
// slopes away from it, colour by height, cells without a value transparent,
// and the layer placed where the grid lies.
#include "kernel/GisLayerDEM.h"
#include "kernel/GisRenderJob.h"

#include <QTemporaryDir>

#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

int brightness(const unsigned char* px)
{
    return px[0] + px[1] + px[2];
}

TEST(GisShadeRelief, SlopesFacingTheSunAreLighterAndGapsAreTransparent)
{
    // 3 x 3 grids, 10 m cells: flat, rising to the south-east (faces north-west,
    // toward the sun), rising to the north-west (faces away).
    const float flat[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    const float towardSun[9] = {0, 5, 10, 5, 10, 15, 10, 15, 20};
    const float awayFromSun[9] = {20, 15, 10, 15, 10, 5, 10, 5, 0};
    unsigned char a[36], b[36], c[36];
    GisShadeRelief(flat, 3, 3, 10, 10, 0, 20, a);
    GisShadeRelief(towardSun, 3, 3, 10, 10, 0, 20, b);
    GisShadeRelief(awayFromSun, 3, 3, 10, 10, 0, 20, c);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(brightness(a + 4 * i), brightness(a + 16)) << i;
    EXPECT_GT(brightness(b + 16), brightness(a + 16));
    EXPECT_LT(brightness(c + 16), brightness(a + 16));
    EXPECT_EQ(a[3], 255);

    const float gap[4] = {1, NAN, 2, 3};
    unsigned char d[16];
    GisShadeRelief(gap, 2, 2, 1, 1, 1, 3, d);
    EXPECT_EQ(d[4 + 3], 0);
    EXPECT_EQ(d[3], 255);
    // Low ground is green, the highest white-ish.
    EXPECT_GT(d[1], d[0]);
    EXPECT_GT(std::min({d[12], d[13], d[14]}), 150);
}

TEST(GisLayerDEM, GridOpensAsAShadedImageAtItsPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("hill.tif");
    GDALAllRegister();
    {
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 20, 10, 1, GDT_Float32,
                                     nullptr);
        ASSERT_TRUE(ds);
        double gt[6] = {1000, 10, 0, 2000, 0, -10};
        GDALSetGeoTransform(ds, gt);
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        GDALSetRasterNoDataValue(band, -9999);
        std::vector<float> z(200);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                z[size_t(y * 20 + x)] = x == 19 && y == 9 ? -9999.f : float(x * 5);
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 20, 10, z.data(), 20, 10, GDT_Float32, 0, 0), CE_None);
        GDALClose(ds);
    }
    TGIS_LayerDEM layer;
    layer.SetPath(path);
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    EXPECT_EQ(layer.ClassName(), QStringLiteral("TGIS_LayerDEM"));
    EXPECT_DOUBLE_EQ(layer.MinHeight(), 0.0);
    EXPECT_DOUBLE_EQ(layer.MaxHeight(), 95.0);
    EXPECT_EQ(layer.BandCount(), 4);
    EXPECT_DOUBLE_EQ(layer.Extent().XMin, 1000.0);
    EXPECT_DOUBLE_EQ(layer.Extent().XMax, 1200.0);
    EXPECT_DOUBLE_EQ(layer.Extent().YMin, 1900.0);

    GisRenderSettings s;
    s.View = GisViewport(QSize(200, 100), TGIS_Point(1100, 1950), 1.0);
    GisRenderJob job(s);
    job.AddLayer(layer, GisRenderPass::Layer);
    const GisRenderResult r = job.Render();
    EXPECT_TRUE(r.Errors.isEmpty());
    const QImage img = r.Image.convertToFormat(QImage::Format_ARGB32);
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
