// Rasters that are not 8-bit (16-bit, signed, floating point) are drawn stretched
// to 8 bits over their value range; 8-bit rasters stay as they are.
#include "kernel/GisLayerPixel.h"
#include "kernel/GisRenderJob.h"

#include <QTemporaryDir>

#include <gdal.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace {

// Closing a GDAL dataset also flushes it, so the GeoTIFF is complete on disk only once the owning
// Dataset goes out of scope. In writeTiff that happens on return, before drawnColumns opens the
// same path.
struct DatasetClose {
    void operator()(void* ds) const
    {
        if (ds)
            GDALClose(ds);
    }
};
using Dataset = std::unique_ptr<void, DatasetClose>;

// A GeoTIFF of bands x 4 x 4 pixels over (0, 0)-(400, 400); column c of every row
// and band holds columns[c] (band b adds b * offset).
bool writeTiff(const QString& path, GDALDataType type, int bands, const std::array<double, 4>& columns,
               std::optional<double> noData = std::nullopt, std::optional<std::array<double, 2>> stats = std::nullopt,
               double offset = 0.0)
{
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName("GTiff");
    if (!drv)
        return false;
    Dataset ds(GDALCreate(drv, path.toUtf8().constData(), 4, 4, bands, type, nullptr));
    if (!ds)
        return false;
    // North-up placement: the top left corner is (0, 400), each cell is 100 x 100 units and Y
    // falls by 100 per row. The column centres therefore lie at X = 50, 150, 250 and 350.
    double gt[6] = {0, 100, 0, 400, 0, -100};
    GDALSetGeoTransform(ds.get(), gt);
    for (int b = 1; b <= bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
        if (noData)
            GDALSetRasterNoDataValue(band, *noData);
        // The buffer holds doubles for every band type; GDALRasterIO converts from GDT_Float64 to
        // the band's own type while writing.
        std::vector<double> px(16);
        for (int i = 0; i < 16; ++i)
            px[size_t(i)] = columns[size_t(i % 4)] + (b - 1) * offset;
        if (GDALRasterIO(band, GF_Write, 0, 0, 4, 4, px.data(), 4, 4, GDT_Float64, 0, 0) != CE_None)
            return false;
        if (stats)
            GDALSetRasterStatistics(band, (*stats)[0], (*stats)[1], 0, 1);
    }
    return true;
}

std::array<QColor, 4> drawnColumns(const QString& path)
{
    TGIS_LayerPixel layer;
    layer.SetPath(path);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // open the rendering still runs, and the colour checks may fail as well.
    EXPECT_TRUE(layer.Open()) << layer.LastError().toStdString();
    GisRenderSettings s;
    // At one pixel per map unit the 400 x 400 view covers exactly the raster's extent.
    s.View = GisViewport(QSize(400, 400), TGIS_Point(200, 200), 1.0);
    GisRenderJob job(s);
    job.AddLayer(layer, GisRenderPass::Layer);
    const QImage img = job.Render().Image.convertToFormat(QImage::Format_ARGB32);
    std::array<QColor, 4> out;
    for (int c = 0; c < 4; ++c) {
        // Sampling at the column centres keeps clear of the column edges. Y = 200 is the border
        // between two rows, which does not matter because all rows are equal.
        const QPointF p = s.View.MapToPixel(TGIS_Point(50 + 100 * c, 200));
        out[size_t(c)] = img.pixelColor(int(p.x()), int(p.y()));
    }
    return out;
}

} // namespace

TEST(GisLayerPixel, BandsThatAreNot8BitAreStretchedOverTheirRange)
{
    // Grey is (value - min) / (max - min) * 255: 2000 in 1000..4000 gives 85. With 0 as no-data
    // the range starts at 1000, so 2000 in 1000..3000 gives 128. Stored statistics replace the
    // actual range: 1000 in 0..8000 gives 32.
    struct Case {
        const char* name;
        GDALDataType type;
        std::array<double, 4> values;
        std::optional<double> noData;
        std::optional<std::array<double, 2>> stats;
        std::array<int, 4> grey; // -1: transparent (the white background)
    } cases[] = {
        {"uint16", GDT_UInt16, {1000, 2000, 3000, 4000}, {}, {}, {0, 85, 170, 255}},
        {"int16", GDT_Int16, {-100, 0, 100, 200}, {}, {}, {0, 85, 170, 255}},
        {"float32", GDT_Float32, {0.1, 0.2, 0.3, 0.4}, {}, {}, {0, 85, 170, 255}},
        {"uint16 no-data", GDT_UInt16, {0, 1000, 2000, 3000}, 0.0, {}, {-1, 0, 128, 255}},
        {"uint16 stored statistics", GDT_UInt16, {1000, 2000, 3000, 4000}, {}, std::array<double, 2>{0, 8000},
         {32, 64, 96, 128}},
        {"byte stays", GDT_Byte, {10, 20, 30, 40}, {}, {}, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        // A new directory per case keeps files of the same name apart.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grey.tif"));
        ASSERT_TRUE(writeTiff(path, c.type, 1, c.values, c.noData, c.stats)) << c.name;
        const auto drawn = drawnColumns(path);
        for (int i = 0; i < 4; ++i) {
            const QColor px = drawn[size_t(i)];
            const int want = c.grey[size_t(i)] < 0 ? 255 : c.grey[size_t(i)];
            EXPECT_NEAR(px.red(), want, 2) << c.name << " column " << i;
            EXPECT_EQ(px.red(), px.blue()) << c.name << " column " << i;
        }
    }
}

TEST(GisLayerPixel, SixteenBitColourStretchesEachBand)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rgb.tif"));
    // Red 0..3000, green 1000..4000, blue 2000..5000: each band over its own range.
    ASSERT_TRUE(writeTiff(path, GDT_UInt16, 3, {0, 1000, 2000, 3000}, {}, {}, 1000));
    // Column 1 holds 1000, 2000 and 3000, a third of the way up each band's range, hence 85. One
    // range of 0..5000 shared by the bands would give blue 102 in column 0, so the black check
    // there tells the two apart.
    const auto drawn = drawnColumns(path);
    EXPECT_EQ(drawn[0], QColor(0, 0, 0));
    EXPECT_NEAR(drawn[1].red(), 85, 2);
    EXPECT_NEAR(drawn[1].green(), 85, 2);
    EXPECT_NEAR(drawn[2].blue(), 170, 2);
    EXPECT_EQ(drawn[3], QColor(255, 255, 255));

    TGIS_LayerPixel layer;
    layer.SetPath(path);
    ASSERT_TRUE(layer.Open());
    // BandStretch counts from 0, so index 2 is blue and index 3 has no band behind it in this
    // three-band file.
    EXPECT_TRUE(layer.BandStretch()[2].Stretch);
    EXPECT_DOUBLE_EQ(layer.BandStretch()[2].Min, 2000);
    EXPECT_DOUBLE_EQ(layer.BandStretch()[2].Max, 5000);
    EXPECT_FALSE(layer.BandStretch()[3].Stretch);
}
