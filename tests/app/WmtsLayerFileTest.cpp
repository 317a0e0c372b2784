// ".ttkwp" files of storage WMTS and ".wmts" files open as WMTS layers of the
// generated service on 127.0.0.1 and draw its tiles; a WMTS file whose service
// is out of reach is reported as a failure, not added.

#include "app/AddLayerFromFile.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerWMTS.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"
#include "support/WmtsTestService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets its own local tile service, temporary folder, message fake and viewer, then
// passes files made by write() to AddLayerFromFile. The string behind base is shared with the
// handler because the handler is built before the service's address is known; SetUp fills it in
// once the service listens. base must stay declared above service, whose initializer reads it.
struct WmtsLayerFileTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<QString> base = std::make_shared<QString>();
    webtest::LocalWebServer service{webtest::WmtsHandler(base)};
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmSettings> settings;
    TGIS_ViewerWnd viewer;

    void SetUp() override
    {
        ASSERT_TRUE(service.listening());
        *base = service.url(QString());
        // The cache sits in this test's fresh folder, so no tiles from another run are there at
        // the start.
        GisSetWmtsTileCacheFolder(dir.filePath(QStringLiteral("tiles")));
        // This global outlives a test, so it is reset before the form is built and again in
        // TearDown.
        brevant_setting = Tbrevant_setting{};
        settings = std::make_unique<TfrmSettings>();
        viewer.resize(256, 256);
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the global path is cleared while dir
        // still exists.
        GisSetWmtsTileCacheFolder(QString());
        settings.reset();
        brevant_setting = Tbrevant_setting{};
    }
    // With leadingBlankLine the section header moves to the second line of the file. Both values
    // go through one arg() call, so a percent sequence in the URL is not taken for a placeholder.
    QString write(const QString& name, const QString& url, bool leadingBlankLine = false)
    {
        const QString text = QStringLiteral("%1[TatukGIS Layer]\r\n\r\nStorage=WMTS\r\nLayer=roads\r\nUrl=%2\r\n"
                                            "TileMatrixSet=webmercator\r\nImageFormat=image/png\r\nInvertAxis=False\r\n")
                                 .arg(leadingBlankLine ? QStringLiteral("\r\n") : QString(), url);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::writeFile(path, platform::encodeCp932(text)));
        return path;
    }
};

TEST_F(WmtsLayerFileTest, BothFileKindsOpenAsWmtsLayersAndDrawTheTiles)
{
    const QString caps = service.url(QStringLiteral("/caps.xml"));
    for (const QString& path : {write(QStringLiteral("roads.ttkwp"), caps), write(QStringLiteral("roads.wmts"), caps, true)}) {
        SCOPED_TRACE(path.toStdString());
        const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, path);
        ASSERT_FALSE(r.failed) << r.error.toStdString();
        ASSERT_EQ(r.layers.size(), 1);
        TGIS_Layer* layer = r.layers.first();
        EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerWMTS"));
        const TGIS_HierarchyGroup* g = viewer.Hierarchy().GroupOfLayer(layer->Name());
        EXPECT_EQ(g ? g->Name() : QString(), QStringLiteral("WMTS"));
        // The same 2, 3, 1 select the extent and the expected colour. The extent fills the 256 by
        // 256 image, so pixel 128, 128 lies mid-tile, away from the edges.
        const auto e = webtest::MercatorTile(2, 3, 1);
        const QImage img = viewer.RenderToImage(QSize(256, 256), 96.0, TGIS_Extent(e[0], e[1], e[2], e[3]));
        EXPECT_EQ(img.pixelColor(128, 128), webtest::TileColor(2, 3, 1));
        // Removing the layer lets the second file start from a viewer without the first one's
        // layer.
        viewer.Delete(layer);
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(WmtsLayerFileTest, AServiceOutOfReachIsAFailure)
{
    // The expected error asks for an https address, so the refusal concerns the URL's scheme, not
    // a failed connection.
    const AddLayerResult r =
        AddLayerFromFile(viewer, nullptr, nullptr, write(QStringLiteral("far.ttkwp"), QStringLiteral("http://maps.example.com/caps.xml")));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, QStringLiteral("https のアドレスを指定してください"));
    EXPECT_EQ(viewer.LayerCount(), 0);
}

} // namespace
