// What a pixel layer does to its pixels on the way to the screen: channel
// shifts, transparent zones, and a scan read through its ".trn" (rectified,
// clipped by the cutting polygon, clear outside the image).
#include "kernel/GisLayerPixel.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisTransform.h"

#include <QTemporaryDir>

#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct DatasetClose {
    void operator()(void* ds) const
    {
        if (ds)
            GDALClose(GDALDatasetH(ds));
    }
};
using Dataset = std::unique_ptr<void, DatasetClose>;

// An RGB GeoTIFF of w x h pixels; colour(c, r) gives each pixel. geo null: no georeference.
template <class F>
bool writeRgb(const QString& path, int w, int h, const double* geo, F colour)
{
    GDALAllRegister();
    Dataset ds(GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), w, h, 3, GDT_Byte, nullptr));
    if (!ds)
        return false;
    if (geo)
        GDALSetGeoTransform(GDALDatasetH(ds.get()), const_cast<double*>(geo));
    std::vector<unsigned char> px(size_t(w) * h * 3);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const QColor q = colour(c, r);
            unsigned char* p = px.data() + (size_t(r) * w + c) * 3;
            p[0] = q.red();
            p[1] = q.green();
            p[2] = q.blue();
        }
    return GDALDatasetRasterIO(GDALDatasetH(ds.get()), GF_Write, 0, 0, w, h, px.data(), w, h, GDT_Byte, 3, nullptr, 3,
                               w * 3, 1)
           == CE_None;
}

QImage render(const TGIS_LayerPixel& layer, const TGIS_Point& centre, QSize size, double zoom)
{
    GisRenderSettings s;
    s.View = GisViewport(size, centre, zoom);
    s.Background = GisColorFromRGB(255, 0, 255);
    GisRenderJob job(s);
    job.AddLayer(layer, GisRenderPass::Layer);
    return job.Render().Image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(GisLayerPixelLook, ChannelShiftsAndTransparentZones)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("four.tif"));
    const double geo[6] = {0, 100, 0, 100, 0, -100};
    // Four columns of grey 40, 100, 160, 250.
    ASSERT_TRUE(writeRgb(path, 4, 1, geo, [](int c, int) {
        const int v[4] = {40, 100, 160, 250};
        return QColor(v[c], v[c], v[c]);
    }));
    struct Case {
        const char* name;
        TGIS_ParamsPixel params;
        QRgb want[4]; // 0xFFFF00FF (the background) where a zone made the pixel clear
    };
    const QRgb bg = qRgb(255, 0, 255);
    const Case cases[] = {
        {"neutral", {}, {qRgb(40, 40, 40), qRgb(100, 100, 100), qRgb(160, 160, 160), qRgb(250, 250, 250)}},
        {"red +20 %, blue -100 %", {20, 0, -100, {}},
         {qRgb(91, 40, 0), qRgb(151, 100, 0), qRgb(211, 160, 0), qRgb(255, 250, 0)}},
        {"zone over the two middle greys", {0, 0, 0, {QStringLiteral("$FF5A5A5A,$FFA0A0A0")}},
         {qRgb(40, 40, 40), bg, bg, qRgb(250, 250, 250)}},
        {"zone given high to low, with a shift after it", {10, 10, 10, {QStringLiteral("$FFFFFFFF,$FFF0F0F0")}},
         {qRgb(65, 65, 65), qRgb(125, 125, 125), qRgb(185, 185, 185), bg}},
        {"a zone that does not read is ignored", {0, 0, 0, {QStringLiteral("$FF5A5A5A")}},
         {qRgb(40, 40, 40), qRgb(100, 100, 100), qRgb(160, 160, 160), qRgb(250, 250, 250)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIS_LayerPixel layer;
        layer.SetPath(path);
        ASSERT_TRUE(layer.Open());
        layer.SetPixelParams(c.params);
        const QImage img = render(layer, TGIS_Point(200, 50), QSize(400, 100), 1.0);
        // Within one step per channel: images with clear pixels pass through premultiplied alpha.
        for (int col = 0; col < 4; ++col) {
            const QRgb got = img.pixel(50 + 100 * col, 50);
            EXPECT_LE(std::abs(qRed(got) - qRed(c.want[col])), 1) << col;
            EXPECT_LE(std::abs(qGreen(got) - qGreen(c.want[col])), 1) << col;
            EXPECT_LE(std::abs(qBlue(got) - qBlue(c.want[col])), 1) << col;
        }
    }
}

TEST(GisLayerPixelLook, AScanReadThroughItsTrnDrawsItsMarksOnTheirTargetsAndIsClipped)
{
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("scan.tif"));
    const int w = 200, h = 160;
    // White 3 x 3 marks on black at the GCP pixels; no georeference (unit pixels from (0, 0) at the lower left).
    QList<QPoint> marks;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            marks << QPoint(20 + 80 * c, 20 + 60 * r);
    ASSERT_TRUE(writeRgb(scan, w, h, nullptr, [&](int c, int r) {
        for (const QPoint& m : marks)
            if (std::abs(c - m.x()) <= 1 && std::abs(r - m.y()) <= 1)
                return QColor(255, 255, 255);
        return QColor(0, 0, 0);
    }));
    const auto source = [h](const QPoint& p) { return TGIS_Point(p.x() + 0.5, h - p.y() - 0.5); };
    // Rotated by about 30 degrees, doubled, moved: one map unit is half a source pixel.
    const auto target = [](const TGIS_Point& p) {
        return TGIS_Point(10000 + 1.73 * p.X - 1.0 * p.Y, 20000 + 1.0 * p.X + 1.73 * p.Y);
    };
    TGIS_TransformPolynomial t;
    for (int i = 0; i < marks.size(); ++i)
        t.AddPoint(source(marks[i]), target(source(marks[i])), i, true);
    // Cut away everything right of the middle mark column's target X.
    const TGIS_Point mid = target(source(QPoint(100, 80)));
    t.SetCuttingPolygon(QStringLiteral("POLYGON((9000 19000,%1 19000,%1 21000,9000 21000,9000 19000))")
                            .arg(mid.X + 20, 0, 'f', 3));
    ASSERT_TRUE(t.Prepare(TGIS_PolynomialOrder::First));
    ASSERT_TRUE(t.SaveToFile(GisTransformFilePath(scan)));

    TGIS_LayerPixel layer;
    layer.SetPath(scan);
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    EXPECT_TRUE(layer.IsRectified());
    EXPECT_EQ(layer.ClassName(), QStringLiteral("TGIS_LayerTIFF"));
    // One screen pixel per map unit, over the whole rectified image.
    const TGIS_Extent e = layer.Extent();
    const QSize size(int(e.width()) + 20, int(e.height()) + 20);
    const QImage img = render(layer, e.center(), size, 1.0);
    GisViewport view(size, e.center(), 1.0);
    for (const QPoint& m : marks) {
        const TGIS_Point want = target(source(m));
        const QPointF px = view.MapToPixel(want);
        // The centroid of the white pixels near the target.
        double sx = 0, sy = 0;
        int n = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const int x = int(px.x()) + dx, y = int(px.y()) + dy;
                if (qGray(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) > 200) {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }
            }
        if (want.X > mid.X + 20) {
            EXPECT_EQ(n, 0) << "clipped away: " << m.x() << "," << m.y();
            continue;
        }
        ASSERT_GT(n, 0) << m.x() << "," << m.y();
        // A source pixel is two screen pixels here: within one source pixel.
        EXPECT_LE(std::hypot(sx / n - px.x(), sy / n - px.y()), 2.0) << m.x() << "," << m.y();
    }
    // Outside the rotated image the background shows (the alpha band), not black.
    EXPECT_EQ(img.pixel(1, 1), qRgb(255, 0, 255));
}

TEST(GisLayerPixelLook, ARectifiedScanSeenSmallIsWarpedToTheViewAndStillLandsOnItsTargets)
{
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("big.tif"));
    const int w = 1200, h = 900;
    // Quadrants: red, green / blue, white (row 0 at the top).
    ASSERT_TRUE(writeRgb(scan, w, h, nullptr, [&](int c, int r) {
        if (r < h / 2)
            return c < w / 2 ? QColor(255, 0, 0) : QColor(0, 255, 0);
        return c < w / 2 ? QColor(0, 0, 255) : QColor(255, 255, 255);
    }));
    const auto target = [](const TGIS_Point& p) { return TGIS_Point(5000 + 0.8 * p.X + 0.6 * p.Y, 7000 - 0.6 * p.X + 0.8 * p.Y); };
    TGIS_TransformPolynomial t;
    int i = 0;
    for (const TGIS_Point& p : {TGIS_Point(0, 0), TGIS_Point(1200, 0), TGIS_Point(0, 900), TGIS_Point(1200, 900)})
        t.AddPoint(p, target(p), i++, true);
    ASSERT_TRUE(t.Prepare(TGIS_PolynomialOrder::First));
    ASSERT_TRUE(t.SaveToFile(GisTransformFilePath(scan)));
    TGIS_LayerPixel layer;
    layer.SetPath(scan);
    ASSERT_TRUE(layer.Open());
    // A tenth of the resolution: 0.1 screen pixels per map unit.
    const TGIS_Extent e = layer.Extent();
    const QSize size(int(e.width() * 0.1) + 10, int(e.height() * 0.1) + 10);
    const QImage img = render(layer, e.center(), size, 0.1);
    GisViewport view(size, e.center(), 0.1);
    struct Probe {
        TGIS_Point source; // in the scan's own placement (Y up from the bottom)
        QRgb colour;
    };
    for (const Probe& p : {Probe{TGIS_Point(300, 675), qRgb(255, 0, 0)}, Probe{TGIS_Point(900, 675), qRgb(0, 255, 0)},
                           Probe{TGIS_Point(300, 225), qRgb(0, 0, 255)}, Probe{TGIS_Point(900, 225), qRgb(255, 255, 255)}}) {
        const QPointF px = view.MapToPixel(target(p.source));
        EXPECT_EQ(img.pixel(int(px.x()), int(px.y())), p.colour) << p.source.X << "," << p.source.Y;
    }
    // The quadrant edge through the middle: within a screen pixel of its target.
    const QPointF mid = view.MapToPixel(target(TGIS_Point(600, 675)));
    const QPointF step = view.MapToPixel(target(TGIS_Point(620, 675))) - mid; // 20 source pixels = 2 screen pixels east-ish
    EXPECT_EQ(img.pixel((mid - step).toPoint()), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel((mid + step).toPoint()), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(1, 1), qRgb(255, 0, 255)) << "clear outside the image";
}
