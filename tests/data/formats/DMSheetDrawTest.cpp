// A generated DM sheet drawn by the kernel: annotation sizes are ground distances,
// so the label height in pixels follows the zoom and the sheet's scale.
#include "DMTestWriter.h"

#include "data/formats/DMBuilder.h"
#include "data/formats/DMReader.h"
#include "data/formats/ImportedLayerList.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisRenderJob.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace dm;

namespace {

class SheetSink : public exchange::ImportedLayerList {
public:
    TGIS_Color randomColor() override { return GisColorFromRGB(0, 0, 0); }
};

// A sheet with one horizontal annotation of 字大 25 at 0.2 m east, 0.1 m north of the origin.
std::unique_ptr<TGIS_LayerVector> annotationLayer(int scale)
{
    dmtest::Header h;
    h.scale = scale;
    h.unitCode = 1;
    dmtest::Element text;
    text.type = "E7";
    text.dataClass = 4;
    text.repX = 100;
    text.repY = 200;
    text.annotation = dmtest::Annotation{0, 0, 25, 0, 4, QStringLiteral("測量"), {}};
    SheetSink sink;
    DMImportOptions o;
    o.mode = DMReadMode::ByKind;
    ImportDMBytes(sink, QStringLiteral("/data/sheet.dm"), dmtest::file(h, {text}), o);
    for (auto& l : sink.layers)
        if (l->Name().endsWith(QLatin1String("_Text")))
            return std::move(l);
    return nullptr;
}

// Zoom (pixels per metre) of a 96-dpi screen at 1:n.
double zoomAtScale(double n)
{
    return 96.0 / 0.0254 / n;
}

struct Drawn {
    QImage image;
    int inkRows = 0; // rows holding a dark pixel
};

Drawn draw(const TGIS_LayerVector& layer, double zoom, const QString& shotName)
{
    GisRenderSettings s;
    s.View = GisViewport(QSize(400, 300), TGIS_Point(0.2 + 150.0 / zoom, 0.1), zoom);
    GisRenderJob job(s);
    job.AddLayer(layer, GisRenderPass::Layer);
    Drawn d;
    d.image = job.Render().Image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < d.image.height(); ++y)
        for (int x = 0; x < d.image.width(); ++x)
            if (qGray(d.image.pixel(x, y)) < 128) {
                ++d.inkRows;
                break;
            }
    // The pictures stay in the build tree for a look by eye.
    const QString folder = testsupport::binaryDir() + QStringLiteral("/test-shots");
    QDir().mkpath(folder);
    d.image.save(folder + u'/' + shotName + QStringLiteral(".png"));
    return d;
}

} // namespace

TEST(DMSheetDraw, AnnotationHeightsFollowTheZoomAndTheSheetScale)
{
    const auto sheet1000 = annotationLayer(1000);
    const auto sheet5000 = annotationLayer(5000);
    ASSERT_TRUE(sheet1000 && sheet5000);

    // 字大 25 is 2.5 mm on the paper of the sheet's scale: at that scale about
    // 9 pixels on a 96-dpi screen, whatever the scale (2.5 m of ground at 1:1000,
    // 12.5 m at 1:5000).
    const int at1000 = draw(*sheet1000, zoomAtScale(1000), QStringLiteral("dm1000_at_1000")).inkRows;
    const int at5000 = draw(*sheet5000, zoomAtScale(5000), QStringLiteral("dm5000_at_5000")).inkRows;
    EXPECT_GT(at1000, 5);
    EXPECT_NEAR(double(at5000) / at1000, 1.0, 0.3);
    // Zoomed in twice as far the text is twice as high: a ground distance.
    const int nearer1000 = draw(*sheet1000, zoomAtScale(500), QStringLiteral("dm1000_at_500")).inkRows;
    EXPECT_NEAR(double(nearer1000) / at1000, 2.0, 0.4);
    // Seen at 1:5000 the 1:1000 sheet's text is a fifth of the 1:5000 sheet's: about 2 pixels.
    const int small1000 = draw(*sheet1000, zoomAtScale(5000), QStringLiteral("dm1000_at_5000")).inkRows;
    EXPECT_LE(small1000, 3);
}
