// Markers laid as stamps look like markers drawn one by one by the painter.
// The painter's own drawing is had by a clipped painter, which the stamps
// do not take.
#include "kernel/GisLayerVector.h"
#include "kernel/GisMarkerStamps.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kW = 480;
constexpr int kH = 240;

GisRenderSettings view()
{
    GisRenderSettings s;
    s.View = GisViewport(QSize(kW, kH), TGIS_Point(kW / 2.0, kH / 2.0), 1.0);
    return s;
}

QImage drawnOneByOne(const GisRenderJob& job)
{
    QImage img(QSize(kW, kH), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setClipRect(QRect(0, 0, kW, kH));
    job.Draw(p, nullptr, nullptr);
    return img;
}

struct Difference {
    int Large = 0; // pixels that differ by more than a third of the scale in a channel
    double Mean = 0.0;
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    double sum = 0.0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int m = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (m > 85)
                ++d.Large;
            sum += m;
        }
    d.Mean = sum / (kW * kH);
    return d;
}

} // namespace

TEST(GisMarkerStamps, StampedMarkersLookLikeMarkersDrawnOneByOne)
{
    // Every style, turned and not, with and without an outline, each shape its
    // own look; the same hatched in a layer of their own.
    TGIS_LayerVector own, hatched;
    own.SetName(QStringLiteral("own"));
    hatched.SetName(QStringLiteral("hatched"));
    int k = 0;
    for (int style = 0; style < 8; ++style)
        for (double turn : {0.0, 30.0})
            for (int outline : {0, 2}) {
                for (TGIS_LayerVector* l : {&own, &hatched}) {
                    TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
                    s->AddPoint({15.3 + (k % 16) * 29.0, 20.6 + (k / 16) * 40.0 + (l == &hatched ? 80 : 0)});
                    TGIS_ParamsSectionVector& p = s->Params();
                    p.Marker.Style = TGIS_MarkerStyle(style);
                    p.Marker.Size = TGIS_ParamSize::FromInt(-18);
                    p.Marker.Color = GisColorFromRGB(30, 90, 200);
                    p.Marker.OutlineColor = GisColorFromRGB(200, 40, 40);
                    p.Marker.OutlineWidth = TGIS_ParamSize::FromInt(-outline);
                    p.Marker.SymbolRotate.Radians = turn * std::numbers::pi / 180.0;
                    if (l == &hatched)
                        p.Marker.Pattern = TGIS_BrushStyle(2 + k % 6);
                }
                ++k;
            }

    // One look for many points, some of them on the same pixel as the one before.
    TGIS_LayerVector many;
    many.SetName(QStringLiteral("many"));
    TGIS_ParamsSectionVector& sec = many.ParamsList().Current();
    sec.Marker.Style = TGIS_MarkerStyle::Circle;
    sec.Marker.Size = TGIS_ParamSize::FromInt(-7);
    sec.Marker.Color = GisColorFromRGB(0, 160, 0);
    sec.Marker.OutlineColor = GisColorFromRGB(0, 0, 0);
    sec.Marker.OutlineWidth = TGIS_ParamSize::FromInt(-1);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> x(0.0, kW), y(170.0, kH);
    for (int i = 0; i < 400; ++i) {
        const TGIS_Point at{x(rng), y(rng)};
        for (int twice = 0; twice < (i % 5 == 0 ? 2 : 1); ++twice) {
            TGIS_Shape* s = many.CreateShape(TGIS_ShapeType::Point);
            s->AddPoint({at.X + 0.05 * twice, at.Y});
        }
    }

    GisRenderJob job(view());
    job.AddLayer(own);
    job.AddLayer(many);
    const QImage stamped = job.Render().Image;
    const QImage painted = drawnOneByOne(job);
    const Difference d = compare(stamped, painted);
    // A stamp sits within 1/16 pixel of the exact place, so edges differ a
    // little; a point on the same pixel as the one before is not laid again,
    // which shows only where the two differ by a fraction of a pixel.
    EXPECT_LT(d.Large, 60) << d.Mean;
    EXPECT_LT(d.Mean, 2.5); // half a pixel off gives about 9

    // A hatch is one-pixel lines: a fraction of a pixel moves a line by a
    // whole pixel, so only the amount of it is compared.
    GisRenderJob hatches(view());
    hatches.AddLayer(hatched);
    auto hatchPixels = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                n += qBlue(img.pixel(x, y)) > 150 && qRed(img.pixel(x, y)) < 100;
        return n;
    };
    const int stampedHatch = hatchPixels(hatches.Render().Image);
    const int paintedHatch = hatchPixels(drawnOneByOne(hatches));
    EXPECT_GT(paintedHatch, 500);
    EXPECT_NEAR(stampedHatch, paintedHatch, paintedHatch / 10);
}

// Stamps laid in batches, strip by strip, make the picture of stamps laid one
// at a time, to the pixel, on one thread as on several: overlapping markers
// whose outline and fill differ show which came last, also across strips,
// past one batch and across a change of look while a batch is being laid.
TEST(GisMarkerStamps, BatchesGiveThePictureOfOneStampAtATime)
{
    GisMarkerLook look;
    look.Path.addEllipse(QPointF(0, 0), 6.5, 6.5);
    look.Brush = QBrush(QColor(40, 120, 220));
    look.Pen = QPen(QColor(220, 30, 30), 1.5);
    GisMarkerLook second = look;
    second.Brush = QBrush(QColor(30, 160, 60));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(-10.0, kW + 10.0), y(-10.0, kH + 10.0);
    std::vector<QPointF> points;
    for (int i = 0; i < 40000; ++i)
        points.emplace_back(x(rng), y(rng));
    auto draw = [&](bool oneAtATime, int threads) {
        QImage img(QSize(kW, kH), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        GisMarkerStamps stamps;
        stamps.SetThreads(threads);
        EXPECT_TRUE(stamps.Begin(p, img.size()));
        EXPECT_TRUE(stamps.SetLook(look));
        for (size_t i = 0; i < points.size(); ++i) {
            if (i == 30000)
                EXPECT_TRUE(stamps.SetLook(second));
            stamps.Stamp(points[i]);
            if (oneAtATime)
                stamps.Flush();
        }
        stamps.Flush();
        p.end();
        return img;
    };
    const QImage single = draw(true, 1);
    for (const int threads : {1, 4}) {
        const QImage batched = draw(false, threads);
        int differ = 0;
        for (int py = 0; py < kH; ++py)
            for (int px = 0; px < kW; ++px)
                differ += batched.pixel(px, py) != single.pixel(px, py);
        EXPECT_EQ(differ, 0) << threads << " threads";
    }
}
