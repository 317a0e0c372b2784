// Web tile and WMS layers against a map server on 127.0.0.1 (support/TileTestServer.h):
// the right tile in the right place for XYZ and TMS numbering, GetMap images,
// tiles drawn again from the disk cache once the server is gone, a server that
// is gone before anything was cached drawing blank within its time limit, and
// addresses the network rule refuses.
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerWMTS.h"
#include "kernel/GisLayerWebTiles.h"
#include "kernel/GisRenderJob.h"

#include "platform/NetworkAddress.h"
#include "support/TileTestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Half the side of the square EPSG:3857 world in metres, pi times 6378137. The map runs from
// -kHalf to kHalf on both axes.
constexpr double kHalf = 20037508.342789244;

class WebTiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start());
        GisSetWmtsTileCacheFolder(m_cache.path());
    }
    void TearDown() override { GisSetWmtsTileCacheFolder(QString()); }

    // Writes the lines under the section header to a file in the temporary folder and returns its
    // path. The file name matters: without a Caption line the layer takes its caption from it, and
    // the drawing error quotes it. Calling again with the same name overwrites the earlier file.
    QString definition(const QString& name, const QString& lines)
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".ttkwp"));
        EXPECT_TRUE(TGIS_LayerDefinition::FromText(QStringLiteral("[TatukGIS Layer]\r\n") + lines).Save(path));
        return path;
    }

    // The view of tile (1, 1) of level 3 at its own resolution; the colour at its centre.
    static QColor centreOfTile311(TGIS_LayerPixel& layer, QList<TGIS_RenderError>* errors = nullptr)
    {
        // Level 3 has 8 tiles a side, so one is 40075016.7 / 8 = 5009377.1 m wide. The centre of
        // tile (1, 1), counted from the top left, is 1.5 tiles in from each edge: x = -12523442.7,
        // y = 12523442.7. At 256 pixels per tile width, one image pixel matches one tile pixel.
        const double tile = 2 * kHalf / 8;
        GisRenderSettings s;
        s.View = GisViewport(QSize(256, 256), TGIS_Point(-kHalf + 1.5 * tile, kHalf - 1.5 * tile), 256.0 / tile);
        GisRenderJob job(s);
        job.AddLayer(layer, GisRenderPass::Layer);
        const GisRenderResult r = job.Render();
        // Errors are handed over rather than checked here, because one test expects a drawing to
        // fail. A caller that passes no list drops them.
        if (errors)
            *errors = r.Errors;
        return r.Image.convertToFormat(QImage::Format_ARGB32).pixelColor(128, 128);
    }

    // Allows each channel to be off by up to 3: red 203 matches 200, red 204 does not. Only the
    // first colour's alpha is tested, and it must be fully opaque, so the drawn colour goes first
    // and the expected one second.
    static bool near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3 && a.alpha() == 255;
    }

    testsupport::TileTestServer m_server;
    QTemporaryDir m_dir;
    QTemporaryDir m_cache;
};

TEST_F(WebTiles, XyzAndTmsTilesLandWhereTheyBelong)
{
    struct Case {
        const char* scheme;
        const char* folder;
    };
    // XYZ counts rows from the top and TMS from the bottom. With 8 rows at level 3, row 1 from the
    // top is row 8 - 1 - 1 = 6 in TMS, so the layer has to ask for a different y to draw the same
    // place. Both schemes must give the colour of tile (3, 1, 1).
    for (const Case c : {Case{"XYZ", "tiles"}, Case{"TMS", "tms"}}) {
        TGIS_LayerWebTiles layer;
        // The markers in braces are not arg markers, so they reach the file unchanged and are left
        // for the layer to fill in per tile.
        layer.SetPath(definition(QString::fromLatin1(c.folder),
                                 QStringLiteral("Storage=WEBTILES\r\nUrl=%1/%2/{z}/{x}/{y}.png\r\nScheme=%3\r\nMaxZoom=6\r\n")
                                     .arg(m_server.Base(), QString::fromLatin1(c.folder), QString::fromLatin1(c.scheme))));
        ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
        EXPECT_EQ(layer.ClassName(), QStringLiteral("TGIS_LayerWebTiles"));
        EXPECT_EQ(layer.Caption(), QString::fromLatin1(c.folder));
        ASSERT_TRUE(layer.CS());
        EXPECT_EQ(layer.CS()->EPSG(), 3857);
        EXPECT_NEAR(layer.Extent().XMin, -kHalf, 1.0);
        EXPECT_NEAR(layer.Extent().YMax, kHalf, 1.0);
        QList<TGIS_RenderError> errors;
        const QColor got = centreOfTile311(layer, &errors);
        EXPECT_TRUE(errors.isEmpty()) << c.scheme;
        EXPECT_TRUE(near(got, testsupport::TileTestColour(3, 1, 1))) << c.scheme << " " << got.name().toStdString();
    }
}

TEST_F(WebTiles, CachedTilesAreDrawnWhenTheServerIsGone)
{
    TGIS_LayerWebTiles layer;
    layer.SetPath(definition(QStringLiteral("cached"),
                             QStringLiteral("Storage=WEBTILES\r\nUrl=%1/tiles/{z}/{x}/{y}.png\r\n").arg(m_server.Base())));
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    // This drawing is what fills the cache, so the test stops here if it fails. The folder is new
    // for each test, so the files counted below come from this layer.
    ASSERT_TRUE(near(centreOfTile311(layer), testsupport::TileTestColour(3, 1, 1)));
    int cached = 0;
    for (QDirIterator it(m_cache.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++cached;
    EXPECT_GT(cached, 0);
    // The server goes away only after the first drawing. The second one covers the same view and
    // must give the same colour with an empty error list, so falling back on the cache is not
    // reported as an error.
    m_server.Stop();
    QList<TGIS_RenderError> errors;
    EXPECT_TRUE(near(centreOfTile311(layer, &errors), testsupport::TileTestColour(3, 1, 1)));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WebTiles, ServerThatIsGoneLeavesBlankTilesWithinTheTimeLimit)
{
    TGIS_LayerWebTiles layer;
    layer.SetPath(definition(QStringLiteral("gone"), QStringLiteral("Storage=WEBTILES\r\nUrl=%1/tiles/{z}/{x}/{y}.png\r\n"
                                                                    "Timeout=2\r\n")
                                                         .arg(m_server.Base())));
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    // The layer is opened while the server runs and nothing is drawn before it stops. The cache is
    // therefore without this layer's tiles, and the drawing has nothing to fall back on.
    m_server.Stop();
    QElapsedTimer t;
    t.start();
    QList<TGIS_RenderError> errors;
    const QColor got = centreOfTile311(layer, &errors);
    // The layer's own time limit is 2 s; the bound only catches a draw that waits for ever.
    EXPECT_LT(t.elapsed(), 60000);
    // However many tiles are missing, the layer reports one error. The check is fatal because the
    // next one reads the first entry.
    ASSERT_EQ(errors.size(), 1);
    // One text for the layer, the same on every drawing: no tile, no address.
    EXPECT_EQ(errors.first().Message, QStringLiteral("地図サーバーから画像を取得できません: gone"));
    EXPECT_NE(got, testsupport::TileTestColour(3, 1, 1));
}

TEST_F(WebTiles, WmsGetMapImagesAreDrawn)
{
    TGIS_LayerWMS layer;
    // The Caption line takes precedence over the file name, which would have given "wms". With
    // neither CRS nor BBox in the definition, the layer still opens and draws on the web mercator
    // view.
    layer.SetPath(definition(QStringLiteral("wms"), QStringLiteral("Storage=WMS\r\nUrl=%1/wms?\r\nLayers=red\r\n"
                                                                   "Caption=赤い地図\r\n")
                                                        .arg(m_server.Base())));
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    EXPECT_EQ(layer.ClassName(), QStringLiteral("TGIS_LayerWMS"));
    EXPECT_EQ(layer.Caption(), QStringLiteral("赤い地図"));
    QList<TGIS_RenderError> errors;
    EXPECT_TRUE(near(centreOfTile311(layer, &errors), QColor(200, 60, 40)));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WebTiles, DefinitionsThatCannotBeUsedAreRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* lines;
        QString error;
    };
    // Each error is a fragment the message must contain. The two BBox rows fail for different
    // reasons: EPSG:6677 is given without any box, and 1,2,0,4 has its minimum x of 1 above its
    // maximum of 0.
    const Case cases[] = {
        {"Storage=WEBTILES\r\nUrl=http://tiles.example.com/{z}/{x}/{y}.png\r\n", platform::kHttpsRequiredMessage},
        {"Storage=WEBTILES\r\nUrl=file:///tmp/{z}/{x}/{y}.png\r\n", platform::kHttpsRequiredMessage},
        {"Storage=WEBTILES\r\nUrl=https://tiles.example.com/{z}/{x}.png\r\n", QStringLiteral("{x} {y} {z}")},
        {"Storage=WEBTILES\r\n", QStringLiteral("Url=")},
        {"Storage=WMS\r\nUrl=http://wms.example.com/wms?\r\n", platform::kHttpsRequiredMessage},
        {"Storage=WMS\r\nUrl=https://wms.example.com/wms?\r\nCRS=EPSG:6677\r\n", QStringLiteral("BBox")},
        {"Storage=WMS\r\nUrl=https://wms.example.com/wms?\r\nBBox=1,2,0,4\r\n", QStringLiteral("BBox")},
    };
    for (const Case& c : cases) {
        const QString path = definition(QStringLiteral("bad"), QString::fromLatin1(c.lines));
        std::unique_ptr<TGIS_LayerPixel> layer;
        // The carriage return ties the match to the end of the Storage line. The lower-case wms in
        // the addresses does not match, because the search is case-sensitive.
        if (QString::fromLatin1(c.lines).contains(u"WMS\r"))
            layer = std::make_unique<TGIS_LayerWMS>();
        else
            layer = std::make_unique<TGIS_LayerWebTiles>();
        layer->SetPath(path);
        EXPECT_FALSE(layer->Open()) << c.lines;
        EXPECT_TRUE(layer->LastError().contains(c.error)) << c.lines << " -> " << layer->LastError().toStdString();
    }
}

} // namespace
