// Layers of the kinds beyond the everyday vector and raster files, opened
// through AddLayerFromFile from small files made here: an OpenStreetMap
// extract as one compound layer with its sub-layers in the legend and on the
// map, a USGS elevation grid, a CityJSON city model, a LandXML survey, PLY, OBJ and STL meshes and the
// layers of a QGIS project.
#include "app/AddLayerFromFile.h"

#include "app/AppTestSupport.h"
#include "app/MainView.h"
#include "FileFixtures.h"
#include "LayerKindsFixtures.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerOSM.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

namespace {

// Opens small files of less common kinds through AddLayerFromFile and checks both the layers that
// come back and the state left on the viewer. A test writes its input into the fixture's temporary
// directory, opens it, then reads names, attributes, extents and the legend group. The viewer and
// the message recorder are shared by the steps within one test, so a later layer count includes
// what earlier steps opened. Where a damaged file follows a good one, the count must stay as the
// good file left it.
struct LayerKinds : LayerFileFixture {
    QString path(const QString& name) const { return dir.filePath(name); }
    // Opens a file that should give exactly one layer. The checks are EXPECT because a gtest
    // ASSERT cannot be used in a function that returns a value, so the caller still goes on after
    // a failure here. An empty result gives null, which is why callers assert the pointer before
    // they use it.
    TGIS_Layer* addOne(const QString& file)
    {
        const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, file);
        EXPECT_FALSE(r.failed) << r.error.toStdString();
        EXPECT_EQ(r.layers.size(), 1);
        return r.layers.isEmpty() ? nullptr : r.layers.first();
    }
};

// Two named nodes and a road between them.
const char* const kOsm = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="test">
 <node id="1" lat="35.0" lon="139.0" version="1"><tag k="name" v="駅前"/><tag k="amenity" v="bus_station"/></node>
 <node id="2" lat="35.1" lon="139.2" version="1"><tag k="name" v="橋"/><tag k="man_made" v="bridge"/></node>
 <node id="3" lat="35.05" lon="139.1" version="1"/>
 <way id="10" version="1"><nd ref="1"/><nd ref="3"/><nd ref="2"/><tag k="highway" v="primary"/><tag k="name" v="本町通り"/></way>
</osm>
)";

TEST_F(LayerKinds, OsmExtractIsOneLayerWithItsSubLayersInTheLegendAndOnTheMap)
{
    const QString file = path("town.osm");
    ASSERT_TRUE(testsupport::writeFile(file, kOsm));
    TGIS_ControlLegend legend;
    // The legend is tied to the viewer before the file is opened, so it already belongs to this
    // map when AddLayerFromFile receives it.
    legend.SetGIS_Viewer(&viewer);
    const AddLayerResult r = AddLayerFromFile(viewer, &legend, nullptr, file);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_EQ(r.layers.size(), 1);
    // A layer of another class gives null here, and the assertion stops the test before the
    // sub-layers are asked for.
    auto* osm = dynamic_cast<TGIS_LayerOSM*>(r.layers.first());
    ASSERT_TRUE(osm);
    EXPECT_EQ(osm->Name(), QStringLiteral("town"));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();

    // Captions are collected and searched by value, so the test does not depend on the order of
    // the sub-layers. "multipolygons" is expected although the extract has no area, so a sub-layer
    // counts even when it has no shapes.
    QStringList captions;
    for (const TGIS_Layer* sub : osm->SubLayers())
        captions << sub->Caption();
    EXPECT_TRUE(captions.contains(QStringLiteral("points")));
    EXPECT_TRUE(captions.contains(QStringLiteral("lines")));
    EXPECT_TRUE(captions.contains(QStringLiteral("multipolygons")));

    // Sub-layers are fetched by the same names that were checked as captions; both pointers are
    // needed for the rest of the test.
    TGIS_LayerVector* points = osm->SubLayer(QStringLiteral("points"));
    TGIS_LayerVector* lines = osm->SubLayer(QStringLiteral("lines"));
    ASSERT_TRUE(points && lines);
    EXPECT_EQ(points->ShapeCount(), 2) << "the untagged node is only a vertex";
    EXPECT_EQ(lines->ShapeCount(), 1);
    EXPECT_TRUE(points->IsReadOnly());
    // The names go into a list because the order in which the two points are stored is not part of
    // what is checked.
    QStringList names;
    for (qsizetype i = 0; i < points->ShapeCount(); ++i)
        names << points->ShapeAt(i)->GetFieldAsText(QStringLiteral("name"));
    EXPECT_TRUE(names.contains(QStringLiteral("駅前"))) << names.join(u',').toStdString();
    EXPECT_EQ(lines->ShapeAt(0)->GetFieldAsText(QStringLiteral("highway")), QStringLiteral("primary"));

    // Longitude becomes X and latitude becomes Y. Nodes 1 and 2 are opposite corners, (139.0,
    // 35.0) and (139.2, 35.1); node 3 lies halfway between them and adds nothing to the extent.
    const TGIS_Extent e = osm->Extent();
    EXPECT_NEAR(e.XMin, 139.0, 1e-9);
    EXPECT_NEAR(e.XMax, 139.2, 1e-9);
    EXPECT_NEAR(e.YMin, 35.0, 1e-9);
    EXPECT_NEAR(e.YMax, 35.1, 1e-9);

    // The legend shows the sub-layers as the layer's children.
    legend.Update();
    QTreeWidgetItem* item = legend.ItemOf(osm);
    ASSERT_TRUE(item);
    // The expected number comes from the layer itself, so empty sub-layers must have a legend row
    // too.
    EXPECT_EQ(item->childCount(), osm->SubLayers().size());

    // The map draws them: the road crosses the middle of the full-extent view.
    const QImage drawn = viewer.RenderToImage(QSize(200, 200), 96, osm->Extent(), false);
    // A null image would also differ from a real one, so without this check the comparison at the
    // end could pass with nothing drawn.
    ASSERT_FALSE(drawn.isNull());
    // Only the points and the lines have shapes from this extract. The second picture uses the
    // same size, resolution and extent, so the two switches are the only difference between the
    // images.
    points->SetActive(false);
    lines->SetActive(false);
    const QImage hidden = viewer.RenderToImage(QSize(200, 200), 96, osm->Extent(), false);
    EXPECT_NE(drawn, hidden) << "sub-layers are drawn, and their switches count";
}

TEST_F(LayerKinds, BrokenOsmFileFailsWithoutALayer)
{
    const QString file = path("bad.osm");
    // The text breaks off inside an attribute, so the XML cannot be read to its end.
    ASSERT_TRUE(testsupport::writeFile(file, "<osm><node id="));
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, file);
    // The failure travels in the result together with a text for the caller, and the viewer must
    // not keep a half-opened layer.
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(viewer.LayerCount(), 0);
}

using layerkinds::makeUsgsDem;

TEST_F(LayerKinds, UsgsDemIsAGridLayerInTheThreeDGroup)
{
    const QString file = path("hills.dem");
    ASSERT_TRUE(makeUsgsDem(file));
    TGIS_Layer* layer = addOne(file);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->IsPixel());
    // The group is looked up by layer name. The test never puts the layer into a group itself, so
    // finding it there shows that opening the file did.
    const TGIS_HierarchyGroup* g = viewer.Hierarchy().GroupOfLayer(layer->Name());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Name(), QStringLiteral("3D_Other"));
    const TGIS_Extent e = layer->Extent();
    // The tolerance is about a tenth of the 0.1 wide extent: a left edge at 138.99 still passes,
    // one at 138.98 does not.
    EXPECT_NEAR(e.XMin, 139.0, 0.011);
    EXPECT_NEAR(e.XMax, 139.1, 0.011);
    EXPECT_NEAR(e.YMin, 35.9, 0.011);
    EXPECT_NEAR(e.YMax, 36.0, 0.011);
    const QImage drawn = viewer.RenderToImage(QSize(100, 100), 96, e, false);
    ASSERT_FALSE(drawn.isNull());
    // Both samples lie on row 50, one tenth of the width in from either side, so only a change
    // along X can make them differ.
    EXPECT_NE(drawn.pixel(10, 50), drawn.pixel(90, 50)) << "heights rising to the east show as a ramp";
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(LayerKinds, CityJsonModelIsALayerOfFacesInTheJsonGroup)
{
    const QString file = path("city.cityjson");
    // The vertices are stored as integers and become coordinates by scale and translate. The far
    // corner is X = 10000 * 0.001 - 5000 = -4990 and Y = 8000 * 0.001 - 3000 = -2992.
    ASSERT_TRUE(testsupport::writeFile(file, R"({"type":"CityJSON","version":"1.1",
      "transform":{"scale":[0.001,0.001,0.001],"translate":[-5000,-3000,0]},
      "vertices":[[0,0,0],[10000,0,0],[10000,8000,0],[0,8000,0]],
      "CityObjects":{"b":{"type":"Building","attributes":{"name":"倉庫"},
        "geometry":[{"type":"MultiSurface","lod":"1.2","boundaries":[[[0,1,2,3]]]}]}}})"));
    TGIS_Layer* layer = addOne(file);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerJSON"));
    EXPECT_EQ(layer->Name(), QStringLiteral("city"));
    const TGIS_HierarchyGroup* g = viewer.Hierarchy().GroupOfLayer(layer->Name());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Name(), QStringLiteral("JSON"));
    auto* v = dynamic_cast<TGIS_LayerVector*>(layer);
    ASSERT_TRUE(v);
    // One building with one four-cornered surface gives one shape, and the attributes of the city
    // object become fields of that shape.
    ASSERT_EQ(v->ShapeCount(), 1);
    EXPECT_EQ(v->ShapeAt(0)->GetFieldAsText(QStringLiteral("name")), QStringLiteral("倉庫"));
    EXPECT_NEAR(layer->Extent().XMax, -4990.0, 1e-6); // 10000 * 0.001 - 5000
    // The lowest stored Y is 0, so the result is the translation alone; without the transform this
    // would be 0 instead of -3000.
    EXPECT_NEAR(layer->Extent().YMin, -3000.0, 1e-6);

    // A file that is no model: a failure for the caller, nothing added.
    const QString bad = path("bad.cityjson");
    // This is well-formed JSON with another type, so the refusal has to come from the content and
    // not from the syntax.
    ASSERT_TRUE(testsupport::writeFile(bad, R"({"type":"FeatureCollection"})"));
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, bad);
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.error.contains(bad));
    // The one layer left is the city opened above.
    EXPECT_EQ(viewer.LayerCount(), 1);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(LayerKinds, LandXmlSurveyIsLayersInTheLandXmlGroup)
{
    const QString file = path("site.xml");
    ASSERT_TRUE(testsupport::writeFile(file, R"(<?xml version="1.0"?>
<LandXML xmlns="http://www.landxml.org/schema/LandXML-1.2" version="1.2">
 <CgPoints><CgPoint name="BM1" code="水準点">-100.0 50.0 3.2</CgPoint><CgPoint name="BM2">-90.0 60.0 3.0</CgPoint></CgPoints>
 <Parcels><Parcel name="A"><CoordGeom><Line><Start>-100 50</Start><End>-90 50</End></Line>
  <Line><Start>-90 50</Start><End>-90 60</End></Line></CoordGeom></Parcel></Parcels>
</LandXML>)"));
    // The survey holds points and a parcel and gives a layer for each, so addOne, which expects a
    // single layer, does not fit here.
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, file);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_EQ(r.layers.size(), 2);
    auto* points = dynamic_cast<TGIS_LayerVector*>(r.layers[0]);
    ASSERT_TRUE(points);
    EXPECT_EQ(points->ClassName(), QStringLiteral("TGIS_LayerLandXML"));
    // The layer name joins the file's base name and the kind of element, which keeps the layers of
    // one file apart.
    EXPECT_EQ(points->Name(), QStringLiteral("site_CgPoints"));
    EXPECT_EQ(viewer.Hierarchy().GroupOfLayer(points->Name())->Name(), QStringLiteral("LandXML"));
    EXPECT_EQ(viewer.Hierarchy().GroupOfLayer(r.layers[1]->Name())->Name(), QStringLiteral("LandXML"));
    ASSERT_EQ(points->ShapeCount(), 2);
    EXPECT_EQ(points->ShapeAt(0)->GetFieldAsText(QStringLiteral("code")), QStringLiteral("水準点"));
    // LandXML writes northing before easting, so "-100.0 50.0" is X = 50 and Y = -100. The
    // smallest X of the two points is 50 and the largest Y is -90; with the axes swapped both
    // checks would fail.
    EXPECT_DOUBLE_EQ(points->Extent().XMin, 50.0);
    EXPECT_DOUBLE_EQ(points->Extent().YMax, -90.0);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();

    // Opened again: names of their own beside the first ones.
    const AddLayerResult again = AddLayerFromFile(viewer, nullptr, nullptr, file);
    ASSERT_EQ(again.layers.size(), 2);
    // "site_CgPoints" is already taken by the first opening, so the second layer gets a numbered
    // suffix. Groups are looked up by layer name, so two layers must not share one.
    EXPECT_EQ(again.layers[0]->Name(), QStringLiteral("site_CgPoints_2"));

    const QString bad = path("bad.xml");
    // The XML is well formed, but the second coordinate is not a number, so the failure has to
    // come from reading the point.
    ASSERT_TRUE(testsupport::writeFile(bad, "<LandXML><CgPoints><CgPoint>1 x</CgPoint></CgPoints></LandXML>"));
    const AddLayerResult failed = AddLayerFromFile(viewer, nullptr, nullptr, bad);
    EXPECT_TRUE(failed.failed);
    EXPECT_TRUE(failed.error.contains(bad));
    // Two openings of two layers each make four; the damaged file adds none.
    EXPECT_EQ(viewer.LayerCount(), 4);
}

TEST_F(LayerKinds, QgisProjectOpensTheLayersItListsInItsOrderAndNamesTheOthersOnce)
{
    // The shapefile lies one folder below the project and the image beside it, so both relative
    // sources have to be resolved from the project's own folder.
    ASSERT_TRUE(QDir().mkpath(path("data")));
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("data/roads.shp")));
    ASSERT_TRUE(fixtures::makeRaster("GTiff", path("photo.tif")));
    const QString project = path("town.qgs");
    // Four entries cover four cases: a vector file that is switched on, a database layer, a raster
    // that is switched off and a file that does not exist. The maplayer elements stand in another
    // order than the tree, so the two lists can only be matched by id.
    ASSERT_TRUE(testsupport::writeFile(project, R"(<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>
<qgis projectname="town" version="3.28.0">
 <layer-tree-group>
  <layer-tree-layer id="roads_1" name="道路" checked="Qt::Checked" source="./data/roads.shp"/>
  <layer-tree-layer id="db_1" name="共有" checked="Qt::Checked" source="dbname='gis' password='secret'"/>
  <layer-tree-layer id="photo_1" name="写真" checked="Qt::Unchecked" source="./photo.tif"/>
  <layer-tree-layer id="gone_1" name="消えた" checked="Qt::Checked" source="./gone.shp"/>
 </layer-tree-group>
 <projectlayers>
  <maplayer type="raster"><id>photo_1</id><datasource>./photo.tif</datasource><layername>写真</layername>
   <srs><spatialrefsys><authid>EPSG:6677</authid></spatialrefsys></srs><provider>gdal</provider></maplayer>
  <maplayer type="vector"><id>roads_1</id><datasource>./data/roads.shp|layername=roads</datasource><layername>道路</layername>
   <srs><spatialrefsys><authid>EPSG:6677</authid></spatialrefsys></srs><provider encoding="UTF-8">ogr</provider></maplayer>
  <maplayer type="vector"><id>db_1</id><datasource>dbname='gis' host=localhost user='u' password='secret' table="public"."t"</datasource>
   <layername>共有</layername><provider>postgres</provider></maplayer>
  <maplayer type="vector"><id>gone_1</id><datasource>./gone.shp</datasource><layername>消えた</layername><provider>ogr</provider></maplayer>
 </projectlayers>
</qgis>)"));
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, project);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    // Only the shapefile and the image can be opened. The other two entries do not make the whole
    // project fail.
    ASSERT_EQ(r.layers.size(), 2);
    ASSERT_EQ(viewer.LayerCount(), 2);
    // The top of the project's tree is drawn last.
    EXPECT_EQ(viewer.Layer(0)->Caption(), QStringLiteral("写真"));
    // The tree lists the roads before the photo, while index 0 of the viewer is drawn first, so
    // the order is reversed: the photo at 0, the roads at 1.
    EXPECT_EQ(viewer.Layer(1)->Caption(), QStringLiteral("道路"));
    // The checked state in the tree decides whether a layer starts active; an unchecked layer is
    // still opened.
    EXPECT_FALSE(viewer.Layer(0)->Active());
    EXPECT_TRUE(viewer.Layer(1)->Active());
    auto* roads = dynamic_cast<TGIS_LayerVector*>(viewer.Layer(1));
    ASSERT_TRUE(roads);
    // The roads' datasource carries a "|layername=roads" suffix after the path. Reading the three
    // shapes shows that the suffix does not get in the way of opening the file.
    EXPECT_EQ(roads->ShapeCount(), 3);
    EXPECT_EQ(roads->ShapeAt(0)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("点1"));
    // This asks only that the raster has a coordinate system, not which one it is.
    ASSERT_TRUE(viewer.Layer(0)->CS());

    // Both skipped layers must share one message, so a project with many unreadable layers does
    // not open a box for each of them.
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    const QString told = messages.texts().first();
    // The database layer is named with its provider, the missing file with its layer name.
    EXPECT_TRUE(told.contains(QStringLiteral("共有 (postgres)")));
    EXPECT_TRUE(told.contains(QStringLiteral("消えた")));
    // The password stands in the tree entry and again in the datasource, so a message built from
    // either one would be caught.
    EXPECT_FALSE(told.contains(QStringLiteral("secret"))) << "connection texts are never shown";

    // Not a project: a failure for the caller, nothing opened.
    const QString bad = path("bad.qgs");
    ASSERT_TRUE(testsupport::writeFile(bad, "<qgis><projectlayers><maplayer>"));
    EXPECT_TRUE(AddLayerFromFile(viewer, nullptr, nullptr, bad).failed);
    EXPECT_EQ(viewer.LayerCount(), 2);
}

TEST_F(LayerKinds, PlyMeshIsALayerOfFacesInTheThreeDGroup)
{
    const QString file = path("part.ply");
    // The header announces three vertices and one face. The last line, "3 0 1 2", is the face: a
    // corner count of 3, then three vertex indices starting from zero.
    ASSERT_TRUE(testsupport::writeFile(file, "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\n"
                                             "property double y\nproperty double z\nelement face 1\n"
                                             "property list uchar int vertex_indices\nend_header\n"
                                             "-5 -5 0\n5 -5 0\n0 5 2\n3 0 1 2\n"));
    TGIS_Layer* layer = addOne(file);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerPLY"));
    EXPECT_EQ(viewer.Hierarchy().GroupOfLayer(layer->Name())->Name(), QStringLiteral("3D_Other"));
    auto* v = dynamic_cast<TGIS_LayerVector*>(layer);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->ShapeCount(), 1);
    // The number of faces is kept as an attribute of the single shape.
    EXPECT_EQ(v->ShapeAt(0)->GetFieldAsText(QStringLiteral("faces")), QStringLiteral("1"));
    // The third vertex, (0, 5, 2), gives the largest Y.
    EXPECT_DOUBLE_EQ(layer->Extent().YMax, 5.0);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();

    const QString bad = path("bad.ply");
    // The header's closing keyword is cut short by one letter, so the header never ends and no
    // mesh can follow.
    ASSERT_TRUE(testsupport::writeFile(bad, "ply\nformat ascii 1.0\nend_heade"));
    EXPECT_TRUE(AddLayerFromFile(viewer, nullptr, nullptr, bad).failed);
    EXPECT_EQ(viewer.LayerCount(), 1);
}

TEST_F(LayerKinds, TheFirstMeshAmongSystemLayersOpensTheThreeDView)
{
    // The system layers of a selection made before are no layers of the user's:
    // the first mesh is still the only one, and the map shows it in 3D.
    TGIS_LayerVector* marker = nullptr;
    // The pointer goes in as null and must be filled by the call, which gives the viewer a layer
    // before the mesh arrives.
    EnsureSystemLayer(marker, viewer, brevant_setting.SYSTEM_GENERAL_POINTS);
    ASSERT_TRUE(marker);
    const QString file = path("part.ply");
    ASSERT_TRUE(testsupport::writeFile(file, "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\n"
                                             "property double y\nproperty double z\nelement face 1\n"
                                             "property list uchar int vertex_indices\nend_header\n"
                                             "-5 -5 0\n5 -5 0\n0 5 2\n3 0 1 2\n"));
    ASSERT_TRUE(addOne(file));
    // The marker layer is in the viewer as well, so a plain layer count would not give 1 here.
    EXPECT_EQ(CountUserLayers(viewer), 1);
    EXPECT_TRUE(GisIsView3D(viewer));
    // One toggle must lead back to the flat map, which shows that the view opened by the mesh
    // answers to the ordinary switch.
    ToggleView3D(viewer);
    EXPECT_FALSE(GisIsView3D(viewer));
}

TEST_F(LayerKinds, ObjAndStlModelsAreLayersOfFaces)
{
    const QString obj = path("box.obj");
    // OBJ indices start at 1, so "f 1 2 3 4" is one face with four corners, while the STL below
    // holds one triangle.
    ASSERT_TRUE(testsupport::writeFile(obj, "v 0 0 0\nv 4 0 0\nv 4 3 1\nv 0 3 1\nf 1 2 3 4\n"));
    const QString stl = path("wedge.stl");
    ASSERT_TRUE(testsupport::writeFile(stl, "solid w\nfacet normal 0 0 1\nouter loop\nvertex 10 10 0\n"
                                            "vertex 12 10 0\nvertex 10 14 3\nendloop\nendfacet\nendsolid w\n"));
    for (const QString& file : {obj, stl}) {
        // Both files run through the same checks; the trace puts the file name into a failure
        // message.
        SCOPED_TRACE(file.toStdString());
        TGIS_Layer* layer = addOne(file);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerAssimp"));
        auto* v = dynamic_cast<TGIS_LayerVector*>(layer);
        ASSERT_TRUE(v);
        ASSERT_EQ(v->ShapeCount(), 1);
        // The four-cornered OBJ face must count as one. If it were split into triangles, the field
        // would say 2.
        EXPECT_EQ(v->ShapeAt(0)->GetFieldAsText(QStringLiteral("faces")), QStringLiteral("1"));
    }
    // Each layer is found by its file's base name, so both are in the viewer together. The box
    // reaches X = 4 and the wedge Y = 14, as their vertices say.
    EXPECT_DOUBLE_EQ(viewer.Get(QStringLiteral("box"))->Extent().XMax, 4.0);
    EXPECT_DOUBLE_EQ(viewer.Get(QStringLiteral("wedge"))->Extent().YMax, 14.0);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

} // namespace
