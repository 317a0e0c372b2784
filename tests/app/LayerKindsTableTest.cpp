// One row per layer kind of the opening table, each from a small fixture made
// here and opened through AddLayerFromFile: a PostGIS table on a throw-away
// cluster, XYZ tiles and a WMS on a map server on 127.0.0.1, an OSM extract, a
// USGS DEM, OBJ, STL, PLY, COLLADA and 3D Studio models, a CityJSON model, a
// LandXML survey and a QGIS project. Every row checks the legend group, the
// layer class, the feature count, the extent and one value (an attribute, or
// the colour drawn for a raster).
#include "app/AddLayerFromFile.h"

#include "FileFixtures.h"
#include "LayerKindsFixtures.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisLayerWMTS.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "support/PgTestCluster.h"
#include "support/TestSupport.h"
#include "support/TileTestServer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Half the side of the EPSG:3857 world in metres, the extent expected of the XYZ row, where a
// difference of 1 metre is allowed.
constexpr double kHalf = 20037508.342789244;

// Two bytes, low byte first, whatever the byte order of the machine: le(3) gives 03 00.
QByteArray le(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A chunk is a header of 6 bytes, the id in two and the length in four, followed by the body. The
// length counts the header too, so a body of 4 bytes is stored as 10. Since a parent's length
// covers its children, chunks are built from the inside out.
QByteArray chunk3ds(quint16 id, const QByteArray& body)
{
    QByteArray c(6, '\0');
    qToLittleEndian<quint16>(id, c.data());
    qToLittleEndian<quint32>(quint32(6 + body.size()), c.data() + 2);
    return c + body;
}

// One triangle (0,0,0) (6,0,0) (0,4,2) as a 3D Studio file.
QByteArray triangle3ds()
{
    // The vertex count comes first, then nine 4-byte floats: 2 + 36 = 38 bytes, or 44 as a chunk.
    QByteArray v = le(3);
    for (float f : {0.f, 0.f, 0.f, 6.f, 0.f, 0.f, 0.f, 4.f, 2.f}) {
        QByteArray b(4, '\0');
        qToLittleEndian(f, b.data());
        v += b;
    }
    // One face: the count 1, the vertex indices 0, 1 and 2, and a closing word of 0. That is 10
    // bytes, or 16 as a chunk, which makes the mesh chunk below 6 + 44 + 16 = 66 bytes.
    QByteArray faces = le(1) + le(0) + le(1) + le(2) + le(0);
    const QByteArray mesh = chunk3ds(0x4100, chunk3ds(0x4110, v) + chunk3ds(0x4120, faces));
    // The explicit lengths matter because both texts hold zero bytes. Length 4 for "tri" keeps the
    // terminating zero that ends the name before the mesh begins; without a length the other array
    // would stop after its first byte. The whole file comes to 98 bytes.
    return chunk3ds(0x4D4D, chunk3ds(0x0002, QByteArray("\x03\x00\x00\x00", 4)) +
                                chunk3ds(0x3D3D, chunk3ds(0x4000, QByteArray("tri", 4) + mesh)));
}

// One triangle lying over x 0 to 8 and y 0 to 5. Z is declared as the up axis, so the height is
// the third number and the row can expect the extent (0, 0) to (8, 5).
const char* const kDae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <asset><up_axis>Z_UP</up_axis></asset>
 <library_geometries><geometry id="g"><mesh>
  <source id="p"><float_array id="pa" count="9">0 0 0 8 0 0 0 5 1</float_array>
   <technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/>
    <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
  <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
  <triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
 </mesh></geometry></library_geometries>
 <library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>)";

using layerkinds::makeUsgsDem;

// What a row expects after opening. The rows fill it by position, so the order of the fields must
// stay as it is. The default values of shapes and colour switch their checks off.
struct Expect {
    QString layerClass;
    QString group;          // empty: none
    // With -1 the field and value below are not checked either.
    qsizetype shapes = -1;  // vector layers (or the first sub-layer's): live shapes
    TGIS_Extent extent;
    // Used for all four sides, in the units of the layer. A negative value skips the extent check,
    // as the QGIS row does.
    double tolerance = 1e-6;
    QString field;          // vector: this field of the first shape has value
    QString value;
    // A default QColor is invalid, which skips the drawing check.
    QColor colour;          // raster: drawn at the extent's centre
};

// The database cluster and the tile server are shared by all tests of the suite, being slow to
// start, while folders, caught messages and settings are new for each test. Tables stay in the
// shared cluster, so tests drop theirs before creating them.
class LayerKindsTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pg = new testsupport::PgTestCluster;
        // The result is just stored here and checked in SetUp, so that a server that did not start
        // fails each test with its own error text. The object is kept even then, because SetUp
        // asks it for that text.
        s_pgStarted = s_pg->Start();
        s_tiles = new testsupport::TileTestServer;
        s_tilesStarted = s_tiles->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_pg;
        delete s_tiles;
        s_pg = nullptr;
        s_tiles = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body but TearDown still runs, where resetting an
        // empty settings pointer does nothing.
        ASSERT_TRUE(s_pgStarted) << s_pg->Error().toStdString();
        ASSERT_TRUE(s_tilesStarted);
        GisRegisterStorage();
        GisSetWmtsTileCacheFolder(cache.path());
        // The settings are global, so they go back to their defaults before the form is made and
        // nothing carries over from an earlier test.
        brevant_setting = Tbrevant_setting{};
        settings = std::make_unique<TfrmSettings>();
    }
    void TearDown() override
    {
        settings.reset();
        // Done before the member cache deletes the folder that the global setting still names.
        GisSetWmtsTileCacheFolder(QString());
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    static testsupport::PgTestCluster* s_pg;
    static testsupport::TileTestServer* s_tiles;
    static bool s_pgStarted;
    static bool s_tilesStarted;

    QTemporaryDir dir;
    QTemporaryDir cache;
    // Collects the message texts for one test. It is not emptied between the rows of the table
    // test.
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmSettings> settings;
};

testsupport::PgTestCluster* LayerKindsTable::s_pg = nullptr;
testsupport::TileTestServer* LayerKindsTable::s_tiles = nullptr;
bool LayerKindsTable::s_pgStarted = false;
bool LayerKindsTable::s_tilesStarted = false;

TEST_F(LayerKindsTable, EveryKindOpensWithItsGroupClassCountExtentAndAValue)
{
    struct Row {
        const char* name;
        // Called in the loop, so a fixture is made just before its row is opened and not while the
        // table is built.
        std::function<QString()> make; // the file to open
        Expect expect;
    };
    // Returns a function that writes the file and gives its path. The inner lambda runs after this
    // call has returned, so it must copy name and bytes; references to them would dangle.
    auto file = [this](const char* name, const QByteArray& bytes) {
        return [this, name, bytes] {
            EXPECT_TRUE(testsupport::writeFile(path(QString::fromUtf8(name)), bytes));
            return path(QString::fromUtf8(name));
        };
    };
    // Does the same for a definition text, saved through TGIS_LayerDefinition rather than as raw
    // bytes.
    auto definition = [this](const char* name, const QString& lines) {
        return [this, name, lines] {
            const QString p = path(QString::fromUtf8(name));
            EXPECT_TRUE(TGIS_LayerDefinition::FromText(lines).Save(p));
            return p;
        };
    };
    const QString tiles = s_tiles->Base();
    const Row rows[] = {
        {"PostGIS table",
         [&] {
             // The two points are opposite corners of the expected extent, (-100, 50) and (-80,
             // 70). The row inserted first supplies the expected name.
             EXPECT_TRUE(s_pg->Sql(QStringLiteral(
                 "DROP TABLE IF EXISTS wells; CREATE TABLE wells (id serial PRIMARY KEY, name text, depth real, "
                 "geom geometry(Point, 6677)); INSERT INTO wells (name, depth, geom) VALUES "
                 "('一号井', 12.5, ST_SetSRID(ST_MakePoint(-100, 50), 6677)), "
                 "('二号井', 8, ST_SetSRID(ST_MakePoint(-80, 70), 6677))")))
                 << s_pg->Error().toStdString();
             return definition("wells.ttkls", s_pg->Definition(QStringLiteral("wells")))();
         },
         {"TGIS_LayerSqlPgisLibpq", "", 2, TGIS_Extent(-100, 50, -80, 70), 1e-9, "name", "一号井", {}}},
        {"XYZ tiles",
         definition("base.ttkwp", QStringLiteral("[TatukGIS Layer]\r\nStorage=WEBTILES\r\nUrl=%1/tiles/{z}/{x}/{y}.png\r\n"
                                                 "MaxZoom=4\r\n")
                                      .arg(tiles)),
         {"TGIS_LayerWebTiles", "WEBTILES", -1, TGIS_Extent(-kHalf, -kHalf, kHalf, kHalf), 1.0, "", "",
          testsupport::TileTestColour(0, 0, 0)}},
        {"WMS",
         definition("map.ttkwp", QStringLiteral("[TatukGIS Layer]\r\nStorage=WMS\r\nUrl=%1/wms?\r\nLayers=red\r\n"
                                                "CRS=EPSG:4326\r\n")
                                     .arg(tiles)),
         {"TGIS_LayerWMS", "WMS", -1, TGIS_Extent(-180, -90, 180, 90), 1e-6, "", "", QColor(200, 60, 40)}},
        {"OSM extract",
         file("town.osm", R"(<?xml version="1.0"?><osm version="0.6">
<node id="1" lat="35.0" lon="139.0" version="1"><tag k="name" v="駅前"/><tag k="amenity" v="bus_station"/></node>
<node id="2" lat="35.2" lon="139.4" version="1"><tag k="name" v="橋"/><tag k="man_made" v="bridge"/></node></osm>)"),
         {"TGIS_LayerOSM", "", 2, TGIS_Extent(139.0, 35.0, 139.4, 35.2), 1e-9, "name", "駅前", {}}},
        {"USGS DEM",
         [&] {
             // The raster has 11 cells of 0.01 degrees, so its outer edges are at 139.11 and
             // 35.89, one cell beyond the expected 139.1 and 35.9. The tolerance of 0.011 lets the
             // layer report either edge.
             EXPECT_TRUE(makeUsgsDem(path("hills.dem")));
             return path("hills.dem");
         },
         {"TGIS_LayerDEM", "3D_Other", -1, TGIS_Extent(139.0, 35.9, 139.1, 36.0), 0.011, "", "", {}}},
        {"OBJ model", file("box.obj", "v 0 0 0\nv 4 0 0\nv 4 3 1\nv 0 3 1\nf 1 2 3 4\n"),
         {"TGIS_LayerAssimp", "", 1, TGIS_Extent(0, 0, 4, 3), 1e-9, "faces", "1", {}}},
        {"STL model",
         file("wedge.stl", "solid w\nfacet normal 0 0 1\nouter loop\nvertex 10 10 0\nvertex 12 10 0\n"
                           "vertex 10 14 3\nendloop\nendfacet\nendsolid w\n"),
         {"TGIS_LayerAssimp", "", 1, TGIS_Extent(10, 10, 12, 14), 1e-9, "faces", "1", {}}},
        {"COLLADA model", file("tri.dae", kDae), {"TGIS_LayerAssimp", "", 1, TGIS_Extent(0, 0, 8, 5), 1e-6, "faces", "1", {}}},
        {"3D Studio model", file("tri.3ds", triangle3ds()),
         {"TGIS_LayerAssimp", "", 1, TGIS_Extent(0, 0, 6, 4), 1e-6, "faces", "1", {}}},
        {"PLY mesh",
         file("part.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
                          "property double z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                          "-5 -5 0\n5 -5 0\n0 5 2\n3 0 1 2\n"),
         {"TGIS_LayerPLY", "3D_Other", 1, TGIS_Extent(-5, -5, 5, 5), 1e-9, "faces", "1", {}}},
        {"CityJSON model",
         file("city.cityjson", R"({"type":"CityJSON","version":"1.1",
      "transform":{"scale":[0.001,0.001,0.001],"translate":[-5000,-3000,0]},
      "vertices":[[0,0,0],[10000,0,0],[10000,8000,0],[0,8000,0]],
      "CityObjects":{"b":{"type":"Building","attributes":{"name":"倉庫"},
        "geometry":[{"type":"MultiSurface","lod":"1.2","boundaries":[[[0,1,2,3]]]}]}}})"),
         {"TGIS_LayerJSON", "JSON", 1, TGIS_Extent(-5000, -3000, -4990, -2992), 1e-6, "name", "倉庫", {}}},
        {"LandXML survey",
         file("site.xml", R"(<?xml version="1.0"?>
<LandXML xmlns="http://www.landxml.org/schema/LandXML-1.2" version="1.2">
 <CgPoints><CgPoint name="BM1" code="水準点">-100.0 50.0 3.2</CgPoint><CgPoint name="BM2">-90.0 60.0 3.0</CgPoint></CgPoints>
</LandXML>)"),
         {"TGIS_LayerLandXML", "LandXML", 2, TGIS_Extent(50, -100, 60, -90), 1e-9, "code", "水準点", {}}},
        {"QGIS project",
         [&] {
             // The shapefile has to be in the same folder as the project, which refers to it as
             // ./roads.shp. The row then expects the class of the shapefile layer, since the
             // project itself does not become a layer.
             EXPECT_TRUE(fixtures::makeVector("ESRI Shapefile", path("roads.shp")));
             EXPECT_TRUE(testsupport::writeFile(path("town.qgs"), R"(<qgis projectname="town" version="3.28.0">
 <layer-tree-group><layer-tree-layer id="r" name="道路" checked="Qt::Checked" source="./roads.shp"/></layer-tree-group>
 <projectlayers><maplayer type="vector"><id>r</id><datasource>./roads.shp</datasource><layername>道路</layername>
  <provider>ogr</provider></maplayer></projectlayers></qgis>)"));
             return path("town.qgs");
         },
         {"TGIS_LayerSHP", "Other", 3, TGIS_Extent(), -1, "NAME", "点1", {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new viewer for each row keeps the layers and groups of earlier rows out of the checks.
        TGIS_ViewerWnd viewer;
        viewer.resize(200, 200);
        const QString file = row.make();
        const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, file);
        // An ASSERT leaves the whole test, so the rows after a failed one are not run; an EXPECT
        // lets them go on.
        ASSERT_FALSE(r.failed) << r.error.toStdString();
        ASSERT_GE(r.layers.size(), 1);
        TGIS_Layer* layer = r.layers.first();
        const Expect& e = row.expect;
        EXPECT_EQ(layer->ClassName(), e.layerClass);
        const TGIS_HierarchyGroup* g = viewer.Hierarchy().GroupOfLayer(layer->Name());
        // A layer outside any group gives a null string, which Qt treats as equal to the empty
        // group name in the table.
        EXPECT_EQ(g ? g->Name() : QString(), e.group);
        if (e.tolerance >= 0) {
            // The extent is that of the layer itself, not of a sub-layer. For CityJSON it tests
            // the transform: 10000 * 0.001 - 5000 = -4990. For LandXML it tests the axis order:
            // the point "-100.0 50.0" has its northing first and must come out as x 50, y -100.
            const TGIS_Extent x = layer->Extent();
            EXPECT_NEAR(x.XMin, e.extent.XMin, e.tolerance);
            EXPECT_NEAR(x.YMin, e.extent.YMin, e.tolerance);
            EXPECT_NEAR(x.XMax, e.extent.XMax, e.tolerance);
            EXPECT_NEAR(x.YMax, e.extent.YMax, e.tolerance);
        }
        // An OSM layer keeps its features in sub-layers, so the first of these is counted; a layer
        // without sub-layers is counted directly.
        TGIS_Layer* features = layer->SubLayers().isEmpty() ? layer : layer->SubLayers().first();
        if (e.shapes >= 0) {
            auto* v = dynamic_cast<TGIS_LayerVector*>(features);
            ASSERT_TRUE(v);
            // Null entries from the loop are not counted.
            qsizetype live = 0;
            for (TGIS_Shape* s : v->Loop())
                live += s ? 1 : 0;
            EXPECT_EQ(live, e.shapes);
            // Guards ShapeAt(0) on the next line against an empty layer.
            ASSERT_GT(v->ShapeCount(), 0);
            EXPECT_EQ(v->ShapeAt(0)->GetFieldAsText(e.field), e.value);
        }
        if (e.colour.isValid()) {
            EXPECT_TRUE(layer->IsPixel());
            const TGIS_Extent x = layer->Extent();
            // The layer's full extent is drawn on 64 x 64 pixels, so pixel (32, 32) lies at its
            // centre. For the XYZ row the whole world is this small, and the colour of the single
            // level 0 tile is expected.
            const QImage img = viewer.RenderToImage(QSize(64, 64), 96, x, false).convertToFormat(QImage::Format_ARGB32);
            const QColor c = img.pixelColor(32, 32);
            EXPECT_NEAR(c.red(), e.colour.red(), 4);
            EXPECT_NEAR(c.green(), e.colour.green(), 4);
            EXPECT_NEAR(c.blue(), e.colour.blue(), 4);
        }
        // Since messages adds up over the rows, this also proves that no earlier row has shown
        // one.
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    }
}

// Checks that a style file is found by name alone: the full definition name with .ttkstyle added,
// here styled.ttkls.ttkstyle.
TEST_F(LayerKindsTable, PostGisLayerTakesTheStyleFileBesideItsDefinition)
{
    ASSERT_TRUE(s_pg->Sql(QStringLiteral("DROP TABLE IF EXISTS styled; CREATE TABLE styled (id serial PRIMARY KEY, "
                                         "geom geometry(Point, 6677)); INSERT INTO styled (geom) VALUES "
                                         "(ST_SetSRID(ST_MakePoint(1, 1), 6677))")));
    const QString def = path("styled.ttkls");
    ASSERT_TRUE(TGIS_LayerDefinition::FromText(s_pg->Definition(QStringLiteral("styled"))).Save(def));
    const QString style = path("styled.ttkls.ttkstyle");
    // Must exist before the layer is opened, because it is looked for during opening.
    ASSERT_TRUE(testsupport::writeFile(style, "[TatukGIS Layer]\r\n"));
    TGIS_ViewerWnd viewer;
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, def);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_EQ(r.layers.size(), 1);
    // QFileInfo compares the files meant and not the texts, so another spelling of the same path
    // still passes.
    EXPECT_EQ(QFileInfo(r.layers.first()->ConfigName()), QFileInfo(style));
    EXPECT_TRUE(r.layers.first()->UseConfig());
}

// Both project layers point at the same table and differ in their login: the first connects as
// postgres through the socket folder, the second over TCP with a wrong password. One should open
// and the other be reported.
TEST_F(LayerKindsTable, QgisProjectOpensItsPostGisLayersAndNamesTheRefusedOnesWithoutTheirConnection)
{
    // The key is called gid and the geometry column g, as the project's datasource says.
    ASSERT_TRUE(s_pg->Sql(QStringLiteral("DROP TABLE IF EXISTS roads; CREATE TABLE roads (gid serial PRIMARY KEY, "
                                         "kind text, g geometry(LineString, 6677)); INSERT INTO roads (kind, g) VALUES "
                                         "('国道', ST_GeomFromText('LINESTRING(0 0,10 5)', 6677))")));
    ASSERT_TRUE(s_pg->AddPasswordRole(QStringLiteral("viewer_pw"), QStringLiteral("good-pw")));
    const QString project = path("db.qgs");
    // %2 occurs twice and arg() replaces both. A folder as host makes PostgreSQL's client library
    // use the Unix socket in it.
    ASSERT_TRUE(testsupport::writeFile(
        project, QStringLiteral(R"(<qgis projectname="db" version="3.28.0">
 <layer-tree-group>
  <layer-tree-layer id="r" name="道路" checked="Qt::Checked" source="x"/>
  <layer-tree-layer id="w" name="鍵違い" checked="Qt::Checked" source="x"/>
 </layer-tree-group>
 <projectlayers>
  <maplayer type="vector"><id>r</id><datasource>dbname='brevant_test' host=%1 port=%2 user='postgres' key='gid' srid=6677 type=LineString table="public"."roads" (g)</datasource>
   <layername>道路</layername><provider>postgres</provider></maplayer>
  <maplayer type="vector"><id>w</id><datasource>dbname='brevant_test' host=127.0.0.1 port=%2 user='viewer_pw' password='Wrong-77-pw' table="public"."roads" (g)</datasource>
   <layername>鍵違い</layername><provider>postgres</provider></maplayer>
 </projectlayers>
</qgis>)")
                     .arg(s_pg->SocketFolder())
                     .arg(s_pg->Port())
                     .toUtf8()));
    TGIS_ViewerWnd viewer;
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, project);
    // One refused layer must not make the whole project fail, so the result is a success with a
    // single layer.
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_EQ(r.layers.size(), 1);
    auto* roads = dynamic_cast<TGIS_LayerVector*>(r.layers.first());
    ASSERT_TRUE(roads);
    EXPECT_EQ(roads->ClassName(), QStringLiteral("TGIS_LayerSqlPgisLibpq"));
    EXPECT_EQ(roads->Caption(), QStringLiteral("道路"));
    // The table was made anew, so the serial gid of its one row is 1.
    ASSERT_TRUE(roads->GetShape(1));
    EXPECT_EQ(roads->GetShape(1)->GetFieldAsText(QStringLiteral("kind")), QStringLiteral("国道"));
    // The layer comes from a project and has no definition file of its own, so its path holds the
    // definition text itself. Such a path can be shown or stored, hence the check for a password
    // on the next line.
    EXPECT_TRUE(TGIS_LayerDefinition::IsInline(roads->Path())) << roads->Path().toStdString();
    EXPECT_FALSE(roads->Path().contains(QStringLiteral("password"), Qt::CaseInsensitive)) << "the path holds no password";
    // Exactly one message, for the refused layer. It is an ASSERT because first() below needs a
    // list that is not empty.
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("鍵違い (postgres)")));
    // The message may name the layer and its provider, but must not repeat the password from the
    // datasource.
    EXPECT_FALSE(messages.texts().first().contains(QStringLiteral("Wrong-77-pw")));
}

} // namespace
