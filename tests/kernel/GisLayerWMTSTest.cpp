// The WMTS layer against a generated service on 127.0.0.1: the capabilities
// listing, tiles drawn in place through GDAL's driver (REST and KVP, with and
// without the axis swap), and the addresses it refuses to hand to GDAL.

#include "kernel/GisLayerWMTS.h"
#include "kernel/GisRenderJob.h"
#include "platform/NetworkAddress.h"
#include "support/WmtsTestService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order, so base and caps exist before the handler that shares
// them. The port is known only once server is constructed, so the constructor body writes the
// address through the shared pointer afterwards and the handler sees it without being rebuilt.
struct Service {
    std::shared_ptr<QString> base = std::make_shared<QString>();
    std::shared_ptr<QByteArray> caps = std::make_shared<QByteArray>();
    webtest::LocalWebServer server{webtest::WmtsHandler(base, caps)};
    Service() { *base = server.url(QString()); }
    QString capsUrl() const { return server.url(QStringLiteral("/caps.xml")); }
    // Each request adds 1 if it begins with either tile path and 0 otherwise. Fetches of the
    // capabilities document are left out, so a count of zero still allows the document itself to
    // have been read.
    int tileRequests() const
    {
        int n = 0;
        for (const QByteArray& r : server.requests())
            n += r.startsWith("/rest/") || r.startsWith("/kvp");
        return n;
    }
};

class WmtsLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cache.isValid());
        GisSetWmtsTileCacheFolder(cache.path());
        ASSERT_TRUE(service.server.listening());
    }
    // The cache setting outlives a single fixture object, so it is replaced here, before
    // QTemporaryDir deletes the folder it points to.
    void TearDown() override { GisSetWmtsTileCacheFolder(QString()); }

    QString definition(const QString& layer, const QString& set, bool invert) const
    {
        // The doubled backslashes put a backslash and an n into the text, not a real line break,
        // so the whole definition travels through SetPath as one line. The four-argument arg fills
        // every marker in one pass, so a percent sign inside the URL is not taken for a later
        // marker.
        return QStringLiteral("[TatukGIS Layer]\\nStorage=WMTS\\nLayer=%1\\nUrl=%2\\nTileMatrixSet=%3\\n"
                              "ImageFormat=image/png\\nInvertAxis=%4\\n")
            .arg(layer, service.capsUrl(), set, invert ? QStringLiteral("True") : QStringLiteral("False"));
    }

    // The colour at the centre of a 256-pixel image of the extent.
    static QColor centre(const TGIS_LayerWMTS& layer, const std::array<double, 4>& e)
    {
        GisRenderSettings s;
        // Zoom is pixels per map unit: an extent 90 units wide gives 256 / 90, about 2.84. Only
        // the width is used, so the extent has to be square for the image to cover exactly that
        // area.
        const double zoom = 256.0 / (e[2] - e[0]);
        s.View = GisViewport(QSize(256, 256), TGIS_Point((e[0] + e[2]) / 2, (e[1] + e[3]) / 2), zoom);
        s.Background = GisColorFromRGB(255, 255, 255);
        GisRenderJob job(s);
        job.AddLayer(layer);
        const GisRenderResult r = job.Render();
        // A helper that returns a value cannot use ASSERT, so a drawing error is recorded here and
        // the pixel is still read. Callers thereby check for an empty error list as well as for
        // the colour.
        EXPECT_TRUE(r.Errors.isEmpty()) << (r.Errors.isEmpty() ? "" : r.Errors[0].Message.toStdString());
        return r.Image.pixelColor(128, 128);
    }

    QTemporaryDir cache;
    Service service;
};

TEST_F(WmtsLayerTest, ListsOneRowPerLayerFormatAndMatrixSet)
{
    TGIS_LayerWMTS layer;
    layer.SetPath(service.capsUrl());
    const QList<TGIS_LayerInfo> infos = layer.GetAvailableLayers();
    EXPECT_TRUE(layer.LastError().isEmpty()) << layer.LastError().toStdString();
    // The second value of a row joins layer identifier, image format and matrix set with
    // semicolons. The list comparison covers order too, so the rows must follow in this sequence.
    const QList<TGIS_LayerInfo> want = {{QStringLiteral("道路"), QStringLiteral("roads;image/png;webmercator")},
                                        {QStringLiteral("写真"), QStringLiteral("photo;image/png;webmercator")},
                                        {QStringLiteral("緯度経度"), QStringLiteral("latlon;image/png;wgs84")}};
    EXPECT_EQ(infos, want);
}

// The identifier gets a real CR LF and also a backslash followed by n. Definitions use that
// escaped form between their lines, so a server value that kept it could add a Url line of its
// own. Both kinds are dropped, not turned into spaces, which is why "ro" and "ads" join up again.
TEST_F(WmtsLayerTest, ServerValuesLoseLineBreaksAndEscapedBreaks)
{
    *service.caps = webtest::WmtsCapabilities(*service.base)
                        .replace("<ows:Identifier>roads</ows:Identifier>",
                                 "<ows:Identifier>ro\r\nads\\nUrl=https://elsewhere</ows:Identifier>");
    TGIS_LayerWMTS layer;
    layer.SetPath(service.capsUrl());
    const QList<TGIS_LayerInfo> infos = layer.GetAvailableLayers();
    // Fatal, because the next line indexes the list. The altered identifier must not cost a row
    // either.
    ASSERT_EQ(infos.size(), 3);
    EXPECT_EQ(infos[0].Name, QStringLiteral("roadsUrl=https://elsewhere;image/png;webmercator"));
}

TEST_F(WmtsLayerTest, DrawsTheTilesOfEachLevelInPlace)
{
    struct Case {
        const char* layer;
        const char* set;
        bool invert;
        int matrix, row, column;
    };
    const Case cases[] = {
        {"roads", "webmercator", false, 2, 1, 2}, // REST
        {"roads", "webmercator", false, 1, 0, 1}, // an overview level
        {"photo", "webmercator", false, 2, 3, 0}, // KVP
        {"latlon", "wgs84", true, 2, 1, 5},       // corners swapped back into latitude order
        {"latlon", "wgs84", true, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2/%3/%4").arg(c.layer).arg(c.matrix).arg(c.row).arg(c.column).toStdString());
        TGIS_LayerWMTS layer;
        layer.SetName(QString::fromLatin1(c.layer));
        layer.SetPath(definition(QString::fromLatin1(c.layer), QString::fromLatin1(c.set), c.invert));
        ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
        EXPECT_EQ(layer.ClassName(), QStringLiteral("TGIS_LayerWMTS"));
        EXPECT_EQ(layer.LayerId(), QString::fromLatin1(c.layer));
        EXPECT_EQ(layer.InvertAxis(), c.invert);
        // Wrapping the name in QByteArray compares the characters; comparing the bare pointer with
        // a literal would compare addresses.
        const auto extent = QByteArray(c.set) == "wgs84" ? webtest::LatLonTile(c.matrix, c.row, c.column)
                                                          : webtest::MercatorTile(c.matrix, c.row, c.column);
        EXPECT_EQ(centre(layer, extent), webtest::TileColor(c.matrix, c.row, c.column));
    }
    // The colour is the same whichever way a tile was requested, so the request log has to show
    // that photo went through KVP. The log is not cleared between cases, and lower-casing it
    // accepts any spelling of the parameter name.
    bool sawKvp = false;
    for (const QByteArray& r : service.server.requests())
        sawKvp = sawKvp || (r.startsWith("/kvp") && r.toLower().contains("layer=photo"));
    EXPECT_TRUE(sawKvp);
}

TEST_F(WmtsLayerTest, DrawsInPlaceOnAMapOfAnotherSystem)
{
    TGIS_LayerWMTS layer;
    layer.SetPath(definition(QStringLiteral("roads"), QStringLiteral("webmercator"), false));
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    ASSERT_TRUE(layer.CS());
    // Around the middle of tile 2/1/2 (45 E, about 41 N), on a latitude/longitude map:
    // the world-wide raster's own corners do not exist there, the view's part does.
    const auto e = webtest::MercatorTile(2, 1, 2);
    const auto middle = Transform(TGIS_Point3D((e[0] + e[2]) / 2, (e[1] + e[3]) / 2), *layer.CS(),
                                  *TGIS_CSFactory::ByEPSG(4326));
    ASSERT_TRUE(middle);
    GisRenderSettings s;
    s.CS = TGIS_CSFactory::ByEPSG(4326);
    // 128 pixels per degree makes the view 2 degrees wide, while the tile spans 90 degrees of
    // longitude. Pixel (5, 5) lies about 0.96 degrees from the middle in both directions, so it
    // must show the same tile as the centre.
    s.View = GisViewport(QSize(256, 256), TGIS_Point(middle->X, middle->Y), 256.0 / 2.0);
    GisRenderJob job(s);
    job.AddLayer(layer);
    const GisRenderResult r = job.Render();
    EXPECT_TRUE(r.Errors.isEmpty());
    EXPECT_EQ(r.Image.pixelColor(128, 128), webtest::TileColor(2, 1, 2));
    EXPECT_EQ(r.Image.pixelColor(5, 5), webtest::TileColor(2, 1, 2));
}

TEST_F(WmtsLayerTest, WithoutTheSwapTheMisorderedCornersMissTheTile)
{
    TGIS_LayerWMTS layer;
    layer.SetPath(definition(QStringLiteral("latlon"), QStringLiteral("wgs84"), false));
    if (!layer.Open())
        return; // refusing the nonsense corner is as good
    // If the layer does open, centre still expects it to draw without errors; just the colour has
    // to differ. The same tile with the swap on is matched in DrawsTheTilesOfEachLevelInPlace.
    EXPECT_NE(centre(layer, webtest::LatLonTile(2, 1, 5)), webtest::TileColor(2, 1, 5));
}

TEST_F(WmtsLayerTest, TilesComeFromTheDiskCacheTheSecondTime)
{
    for (int pass = 0; pass < 2; ++pass) {
        // A new layer on each pass, so the second one cannot draw from anything the first object
        // held.
        TGIS_LayerWMTS layer;
        layer.SetPath(definition(QStringLiteral("roads"), QStringLiteral("webmercator"), false));
        ASSERT_TRUE(layer.Open());
        EXPECT_EQ(centre(layer, webtest::MercatorTile(2, 2, 2)), webtest::TileColor(2, 2, 2));
        // The first pass must really have asked for tiles, or the zero at the end would prove
        // nothing. Clearing the log then leaves just the second pass to be counted.
        if (pass == 0) {
            EXPECT_GT(service.tileRequests(), 0);
            service.server.clearRequests();
        }
    }
    EXPECT_EQ(service.tileRequests(), 0);
}

TEST_F(WmtsLayerTest, RefusesAddressesOutsideTheNetworkRuleBeforeFetching)
{
    // A plain-http remote tile template in the document: GDAL is never given the layer.
    *service.caps = webtest::WmtsCapabilities(*service.base)
                        .replace(service.base->toUtf8() + "/rest/roads", "http://tiles.example.com/rest/roads");
    TGIS_LayerWMTS layer;
    layer.SetPath(definition(QStringLiteral("roads"), QStringLiteral("webmercator"), false));
    EXPECT_FALSE(layer.Open());
    // The layer's own Url is plain http on the loopback address and is accepted; it is the
    // template found inside the document that breaks the rule. The check therefore has to cover
    // addresses the server supplies, not just the one in the definition.
    EXPECT_EQ(layer.LastError(), platform::kHttpsRequiredMessage);
    EXPECT_EQ(service.tileRequests(), 0);

    // Plain http fails for a remote host, and the other two fail by their scheme: the ftp address
    // is refused although it names 127.0.0.1.
    for (const char* url : {"http://example.com/wmts/caps.xml", "ftp://127.0.0.1/caps.xml", "file:///etc/passwd"}) {
        TGIS_LayerWMTS remote;
        remote.SetPath(QString::fromLatin1(url));
        EXPECT_TRUE(remote.GetAvailableLayers().isEmpty()) << url;
        EXPECT_EQ(remote.LastError(), platform::kHttpsRequiredMessage) << url;
    }
}

TEST_F(WmtsLayerTest, AnUntrustedCertificateOrAClosedPortGivesNoLayers)
{
    webtest::LocalWebServer tls(webtest::WmtsHandler(service.base), true);
    ASSERT_TRUE(tls.listening());
    quint16 closedPort = 0;
    {
        // The inner scope destroys this server and so frees its port. That yields a number that
        // was valid a moment ago and on which nothing of this test listens any more.
        webtest::LocalWebServer gone([](const webtest::Request&) { return webtest::Response{}; });
        closedPort = gone.port();
    }
    for (const QString& url : {tls.url(QStringLiteral("/caps.xml")),
                               QStringLiteral("http://127.0.0.1:%1/caps.xml").arg(closedPort)}) {
        TGIS_LayerWMTS layer;
        layer.SetPath(url);
        EXPECT_TRUE(layer.GetAvailableLayers().isEmpty()) << url.toStdString();
        EXPECT_FALSE(layer.LastError().isEmpty());
    }
    EXPECT_TRUE(tls.requests().isEmpty()); // the handshake failed: no request was read
}

} // namespace
