// Pictures of the new layer kinds in the real viewer and legend: XYZ tiles
// from a map server on 127.0.0.1 with a vector layer over them, and an
// OpenStreetMap extract with its sub-layers in the legend. The pictures are
// written to <build>/screenshots (run under xvfb-run with QT_QPA_PLATFORM=xcb
// for the real window system) and checked on pixel samples and legend nodes.
#include "app/AddLayerFromFile.h"

#include "app/AppTestSupport.h"
#include "kernel/GisLayerDefinition.h"

#include "kernel/GisLayerOSM.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisLayerWMTS.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"
#include "support/ViewerScreens.h"
#include "support/TileTestServer.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

namespace {

// Half the side, in metres, of the square world of EPSG:3857, which runs from -kHalf to kHalf on
// both axes. A tile of level z is 2 * kHalf / 2^z wide.
constexpr double kHalf = 20037508.342789244;

// The viewer, the legend, dir and shoot come from the base fixture; this one adds a tile cache
// folder of its own, so tiles kept by another test cannot stand in for those of this server.
struct Screens : LayerScreensFixture {
    QTemporaryDir cache;

    void SetUp() override
    {
        LayerScreensFixture::SetUp();
        GisSetWmtsTileCacheFolder(cache.path());
    }
    void TearDown() override
    {
        LayerScreensFixture::TearDown();
        // The folder setting outlives the fixture, so it is replaced here, before cache deletes
        // its directory.
        GisSetWmtsTileCacheFolder(QString());
    }
};

TEST_F(Screens, TileBackgroundWithAVectorLayerOverIt)
{
    testsupport::TileTestServer server;
    ASSERT_TRUE(server.Start());
    const QString tiles = dir.filePath("base.ttkwp");
    // arg() fills in %1 and leaves {z}, {x} and {y} as they are, for the layer to replace with
    // tile numbers.
    ASSERT_TRUE(TGIS_LayerDefinition::FromText(
                    QStringLiteral("[TatukGIS Layer]\r\nStorage=WEBTILES\r\nUrl=%1/tiles/{z}/{x}/{y}.png\r\n").arg(server.Base()))
                    .Save(tiles));
    ASSERT_FALSE(AddLayerFromFile(viewer, &legend, nullptr, tiles).failed);

    // A red square in the middle of the level-2 tile (1, 1).
    auto squares = std::make_unique<TGIS_LayerVector>();
    squares->SetName(QStringLiteral("区画"));
    squares->SetCSByEPSG(3857);
    // Level 2 has 4 tiles a side, so tile is kHalf / 2. The square starts 1.25 tiles from the left
    // and ends 1.25 tiles from the top; with a side of half a tile it leaves a quarter tile free
    // all round.
    const double tile = 2 * kHalf / 4;
    const double x0 = -kHalf + tile * 1.25, y0 = kHalf - tile * 1.75;
    TGIS_Shape* s = squares->CreateShape(TGIS_ShapeType::Polygon);
    // The first point is repeated at the end to close the ring.
    for (const TGIS_Point& p : {TGIS_Point(x0, y0), TGIS_Point(x0 + tile / 2, y0), TGIS_Point(x0 + tile / 2, y0 + tile / 2),
                                TGIS_Point(x0, y0 + tile / 2), TGIS_Point(x0, y0)})
        s->AddPoint(p);
    squares->Params().Area.Color = GisColorFromRGB(220, 0, 0);
    // The viewer takes ownership here and squares is null afterwards, so its name, shape and
    // colour have to be set before this call. It is added after the tiles because the test expects
    // it on top.
    viewer.Add(std::move(squares));

    ViewerTestDriver drive(viewer);
    viewer.resize(512, 512);
    // The whole world on 512 pixels makes a level 2 tile 128 pixels wide and the red square about
    // 64, far more than the sampling step of 4 below.
    viewer.SetVisibleExtent(TGIS_Extent(-kHalf, -kHalf, kHalf, kHalf));
    const QImage map = shoot(drive, QStringLiteral("tiles_with_vector"));
    ASSERT_FALSE(map.isNull());
    // Tile (1, 2) of level 1 lies below-left of the middle; the square is red over tile (1, 1) of level 2.
    bool sawTile = false, sawSquare = false;
    for (int y = 0; y < map.height(); y += 4)
        for (int x = 0; x < map.width(); x += 4) {
            const QColor c = map.pixelColor(x, y);
            sawSquare = sawSquare || (c.red() > 200 && c.green() < 30 && c.blue() < 30);
            // The layer may choose its own zoom level, so a pixel counts as a tile if it matches a
            // diagonal tile (t, t) of levels 0 to 3, 15 colours in all. The search stops at the
            // first match.
            for (int z = 0; z <= 3 && !sawTile; ++z)
                for (int t = 0; t < (1 << z) && !sawTile; ++t) {
                    const QColor want = testsupport::TileTestColour(z, t, t);
                    sawTile = std::abs(c.red() - want.red()) < 4 && std::abs(c.green() - want.green()) < 4 &&
                              std::abs(c.blue() - want.blue()) < 4;
                }
        }
    EXPECT_TRUE(sawTile) << "tiles drawn";
    EXPECT_TRUE(sawSquare) << "vector layer drawn over the tiles";
}

TEST_F(Screens, OsmExtractWithItsSubLayersInTheLegend)
{
    const QString file = dir.filePath("town.osm");
    // Nodes 1 and 2 carry tags and are features themselves; nodes 3 to 7 just give the ways their
    // vertices. Way 10 is an open line, and way 11 returns to node 4 and so closes a building
    // outline.
    ASSERT_TRUE(testsupport::writeFile(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6">
 <node id="1" lat="35.00" lon="139.00" version="1"><tag k="name" v="駅前"/><tag k="amenity" v="bus_station"/></node>
 <node id="2" lat="35.02" lon="139.04" version="1"><tag k="name" v="橋"/><tag k="man_made" v="bridge"/></node>
 <node id="3" lat="35.01" lon="139.02" version="1"/>
 <node id="4" lat="35.00" lon="139.03" version="1"/><node id="5" lat="35.00" lon="139.04" version="1"/>
 <node id="6" lat="35.01" lon="139.04" version="1"/><node id="7" lat="35.01" lon="139.03" version="1"/>
 <way id="10" version="1"><nd ref="1"/><nd ref="3"/><nd ref="2"/><tag k="highway" v="primary"/><tag k="name" v="本町通り"/></way>
 <way id="11" version="1"><nd ref="4"/><nd ref="5"/><nd ref="6"/><nd ref="7"/><nd ref="4"/><tag k="building" v="yes"/></way>
</osm>)"));
    const AddLayerResult r = AddLayerFromFile(viewer, &legend, nullptr, file);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    // value(0) gives null for an empty list, and the cast gives null for another class, so the
    // next check covers both cases.
    auto* osm = dynamic_cast<TGIS_LayerOSM*>(r.layers.value(0));
    ASSERT_TRUE(osm);
    ViewerTestDriver drive(viewer);
    viewer.resize(512, 400);
    viewer.FullExtent();
    const QImage map = shoot(drive, QStringLiteral("osm_sublayers"));
    ASSERT_FALSE(map.isNull());
    QTreeWidgetItem* item = legend.ItemOf(osm);
    ASSERT_TRUE(item);
    QStringList children;
    for (int i = 0; i < item->childCount(); ++i)
        children << item->child(i)->text(0);
    EXPECT_EQ(item->childCount(), osm->SubLayers().size()) << children.join(u',').toStdString();
    // The top left pixel is taken as the background, and sampled pixels that differ from it are
    // counted. A blank picture gives 0.
    int inked = 0;
    for (int y = 0; y < map.height(); y += 2)
        for (int x = 0; x < map.width(); x += 2)
            inked += map.pixelColor(x, y) != map.pixelColor(0, 0) ? 1 : 0;
    EXPECT_GT(inked, 20) << "sub-layers drawn";
}

} // namespace
