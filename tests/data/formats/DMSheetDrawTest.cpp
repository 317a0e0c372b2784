// A generated DM sheet drawn by the kernel: annotation sizes are ground distances,
// so the label height in pixels follows the zoom and the sheet's scale.
#include "DMTestWriter.h"

#include "data/formats/DMBuilder.h"
#include "data/formats/DMReader.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisRenderJob.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace dm;

namespace {

class SheetSink : public DMLayerSink {
public:
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;

    TGIS_LayerVector* findLayer(const QString& name) override
    {
        for (auto& l : layers)
            if (l->Name() == name)
                return l.get();
        return nullptr;
    }
    void addLayers(const QString&, std::vector<std::unique_ptr<TGIS_LayerVector>> made) override
    {
        for (auto& l : made)
            layers.push_back(std::move(l));
    }
    TGIS_Color randomColor() override { return GisColorFromRGB(0, 0, 0); }
    void showProgress(const QString&, const QString&) override {}
    void updateProgress(const QString&, const QString&, qint64, qint64) override {}
    void closeProgress() override {}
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

    // At the sheet's own scale a 25 mm text on the ground is a speck, not a 25 mm
    // block on the screen.
    EXPECT_LE(draw(*sheet1000, zoomAtScale(1000), QStringLiteral("dm1000_at_1000")).inkRows, 2);
    EXPECT_LE(draw(*sheet5000, zoomAtScale(5000), QStringLiteral("dm5000_at_5000")).inkRows, 2);

    // Close up (1:5 and 1:2.5) the text is 25 mm of ground: about 19 and 38 pixels.
    const int near1000 = draw(*sheet1000, zoomAtScale(5), QStringLiteral("dm1000_at_5")).inkRows;
    const int nearer1000 = draw(*sheet1000, zoomAtScale(2.5), QStringLiteral("dm1000_at_2.5")).inkRows;
    const int near5000 = draw(*sheet5000, zoomAtScale(5), QStringLiteral("dm5000_at_5")).inkRows;
    EXPECT_GT(near1000, 8);
    EXPECT_NEAR(double(nearer1000) / near1000, 2.0, 0.3);
    // The 1:5000 sheet writes its annotations 2.5 times as large.
    EXPECT_NEAR(double(near5000) / near1000, 2.5, 0.4);
}
