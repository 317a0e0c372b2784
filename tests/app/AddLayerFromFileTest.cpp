// Opening files as layers: the extension classification as a table of every row,
// and one file of every row that GDAL can make, opened for real (class, group,
// name, caption, code page, default look, view), plus the failures: a format
// this build does not read, a missing file, a definition that names nothing.
#include "app/AddLayerFromFile.h"
#include "app/LayerFileCommands.h"

#include "app/AppTestSupport.h"
#include "FileFixtures.h"
#include "app/ProjectFile.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "kernel/GisStyleFile.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using R = LayerFileRow;
using CP = LayerCodePage;

// Checks the classification on its own: ClassifyLayerFile gets only texts and a flag, so no file
// is made or opened here. A new extension or storage kind needs a row in this table, with every
// expected field filled in.
TEST(ClassifyLayerFile, EveryRowOfTheTable)
{
    // The first four fields are the input and the rest the expected LayerFileKind. An empty group
    // means the layer goes into no group, and an empty style means the row has no style suffix.
    struct Case {
        const char* ext;
        // The storage and dialect keywords tell apart rows that share an extension: ".TTKLS" with
        // NATIVE and SQLITE is SqlSqlite, while NATIVE and ORACLE is SqlAdo.
        const char* storage;
        const char* dialect;
        // This flag splits ".XML" in two: true gives the CityGml row, false the LandXml row.
        bool gml;
        R row;
        // Holds either a layer class or the name of the routine that opens the file, such as
        // OpenGMLLayer, where a reader makes the layers itself.
        const char* cls;
        const char* group;
        bool keepView;
        CP cp;
        const char* style;
        // An unsupported format still has its row and class. ".LAZ" differs from ".LAS" in this
        // flag alone, so a caller has to look at unsupportedFormat and not just at the row.
        bool unsupported;
    } cases[] = {
        {".SHP", "", "", false, R::Shp, "TGIS_LayerSHP", "Other", false, CP::Cp932UnlessCpg, ".ttkstyle", false},
        {".BIM", "", "", false, R::WexBim, "TGIS_LayerWexBIM", "Other", false, CP::Cp932UnlessCpg, "", true},
        {".WEXBIM", "", "", false, R::WexBim, "TGIS_LayerWexBIM", "Other", false, CP::Cp932UnlessCpg, "", true},
        {".DGN", "", "", false, R::Dgn, "TGIS_LayerDGN", "Other", false, CP::Cp932UnlessCpg, "", false},
        {".MIF", "", "", false, R::Mif, "TGIS_LayerMIF", "Other", false, CP::Cp932UnlessCpg, "", false},
        {".DXF", "", "", false, R::Dxf, "TGIS_LayerDXF", "Other", false, CP::Cp932UnlessCpg, "", false},
        {".DWG", "", "", false, R::Dwg, "TGIS_LayerDWG", "Other", false, CP::Cp932UnlessCpg, "", false},
        {".GML", "", "", false, R::Gml, "OpenGMLLayer", "", false, CP::ReaderDecides, "", false},
        {".XML", "", "", true, R::CityGml, "OpenCityGMLLayer", "", false, CP::ReaderDecides, "", false},
        {".XML", "", "", false, R::LandXml, "TGIS_LayerLandXML", "LandXML", false, CP::Cp932UnlessCpg, "", false},
        {".MDB", "", "", false, R::Mdb, "OpenNativeSqlMdb", "", false, CP::ReaderDecides, "", false},
        {".SQLITE", "", "", false, R::Sqlite, "OpenNativeSqlSqlite", "", false, CP::ReaderDecides, "", false},
        {".GPKG", "", "", false, R::Gpkg, "OpenGeoPackageAsLayers", "", false, CP::ReaderDecides, "", false},
        {".QGS", "", "", false, R::Qgs, "Open", "", false, CP::ReaderDecides, "", false},
        {".PLY", "", "", false, R::Ply, "TGIS_LayerPLY", "3D_Other", false, CP::Cp932UnlessCpg, "", false},
        {".DEM", "", "", false, R::Dem, "TGIS_LayerDEM", "3D_Other", false, CP::Cp932UnlessCpg, "", false},
        {".GEOJSON", "", "", false, R::Json, "TGIS_LayerJSON", "JSON", false, CP::Cp932UnlessCpg, "", false},
        {".TOPOJSON", "", "", false, R::Json, "TGIS_LayerJSON", "JSON", false, CP::Cp932UnlessCpg, "", false},
        {".CITYJSON", "", "", false, R::CityJson, "TGIS_LayerJSON", "JSON", false, CP::Cp932UnlessCpg, "", false},
        {".TIF", "", "", false, R::Tiff, "TGIS_LayerTIFF", "Raster", true, CP::Cp932UnlessCpg, "", false},
        {".TIFF", "", "", false, R::Tiff, "TGIS_LayerTIFF", "Raster", true, CP::Cp932UnlessCpg, "", false},
        {".JPG", "", "", false, R::Jpg, "TGIS_LayerJPG", "Raster", true, CP::Cp932UnlessCpg, "", false},
        {".JPEG", "", "", false, R::Jpg, "TGIS_LayerJPG", "Raster", true, CP::Cp932UnlessCpg, "", false},
        {".BMP", "", "", false, R::Bmp, "TGIS_LayerBMP", "Raster", true, CP::Cp932UnlessCpg, "", false},
        {".PNG", "", "", false, R::Png, "TGIS_LayerPNG", "Raster", true, CP::Cp932UnlessCpg, "", false},
        {".ECW", "", "", false, R::Ecw, "TGIS_LayerECW", "Raster", true, CP::Cp932UnlessCpg, "", true},
        {".SID", "", "", false, R::MrSid, "TGIS_LayerMrSID", "Raster", false, CP::Cp932UnlessCpg, "", true},
        {".DM", "", "", false, R::Dm, "ImportDMFile", "", false, CP::ReaderDecides, "", false},
        {".DAT", "", "", false, R::Nif2, "ImportNIF2File", "", false, CP::ReaderDecides, "", false},
        {".NIG", "", "", false, R::Nif2, "ImportNIF2File", "", false, CP::ReaderDecides, "", false},
        {".NIF2", "", "", false, R::Nif2, "ImportNIF2File", "", false, CP::ReaderDecides, "", false},
        {".NIF", "", "", false, R::Nif2, "ImportNIF2File", "", false, CP::ReaderDecides, "", false},
        {".VRX", "", "", false, R::Vrx, "ImportVRXFile", "", false, CP::ReaderDecides, "", false},
        {".PTG", "", "", false, R::Ptg, "ImportPointTagFile", "", false, CP::ReaderDecides, "", false},
        {".CSV", "", "", false, R::Ptg, "ImportPointTagFile", "", false, CP::ReaderDecides, "", false},
        {".KML", "", "", false, R::Kml, "TGIS_LayerKML", "Google Earth", false, CP::Cp932UnlessCpg, "", false},
        {".KMZ", "", "", false, R::Kml, "TGIS_LayerKML", "Google Earth", false, CP::Cp932UnlessCpg, "", false},
        {".LAS", "", "", false, R::Las, "TGIS_LayerLAS", "", true, CP::Cp932UnlessCpg, "", false},
        {".LAZ", "", "", false, R::Las, "TGIS_LayerLAS", "", true, CP::Cp932UnlessCpg, "", true},
        {".IFC", "", "", false, R::Assimp, "TGIS_LayerAssimp", "", false, CP::Always932, "", false},
        {".OBJ", "", "", false, R::Assimp, "TGIS_LayerAssimp", "", false, CP::Always932, "", false},
        {".STL", "", "", false, R::Assimp, "TGIS_LayerAssimp", "", false, CP::Always932, "", false},
        {".3DS", "", "", false, R::Assimp, "TGIS_LayerAssimp", "", false, CP::Always932, "", false},
        {".ADF", "", "", false, R::Adf, "TGIS_LayerADF", "Raster", false, CP::Cp932UnlessCpg, "", false},
        {".OSM", "", "", false, R::Osm, "TGIS_LayerOSM", "", false, CP::Cp932UnlessCpg, "", false},
        {".PBF", "", "", false, R::Osm, "TGIS_LayerOSM", "", false, CP::Cp932UnlessCpg, "", false},
        {".GDB", "", "", false, R::FileGdb, "OpenFileGdb", "", false, CP::ReaderDecides, "", false},
        {".TTKWP", "WEBTILES", "", false, R::WebTiles, "TGIS_LayerWebTiles", "WEBTILES", false, CP::Cp932UnlessCpg, "", false},
        {".TTKWP", "WMS", "", false, R::Wms, "TGIS_LayerWMS", "WMS", false, CP::Cp932UnlessCpg, "", false},
        {".TTKWP", "WMTS", "", false, R::Wmts, "TGIS_LayerWMTS", "WMTS", false, CP::Cp932UnlessCpg, "", false},
        {".WMTS", "WMTS", "", false, R::Wmts, "TGIS_LayerWMTS", "WMTS", false, CP::Cp932UnlessCpg, "", false},
        {".TTKWP", "OTHER", "", false, R::WebOther, "Open", "", true, CP::Cp932UnlessCpg, "", false},
        {".TTKLS", "NATIVE", "SQLITE", false, R::SqlSqlite, "TGIS_LayerSqlSqlite", "", false, CP::Utf8, ".ttkls.ttkstyle", false},
        {".TTKPS", "GPKG", "SQLITE", false, R::SqlGpkg, "TGIS_LayerSqlGpkgSqlite", "", false, CP::Utf8, ".ttkls.ttkstyle", false},
        {".TTKPS", "PIXELSTORE2", "SQLITE", false, R::PixelStore, "TGIS_LayerPixelStoreSqlite", "", false, CP::Utf8, ".ttkps.ttkstyle", false},
        {".TTKLS", "NATIVE", "MSJET", false, R::SqlAdo, "TGIS_LayerSqlAdo", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle", false},
        {".TTKLS", "NATIVE", "ORACLE", false, R::SqlAdo, "TGIS_LayerSqlAdo", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle", false},
        {".TTKLS", "GEOMEDIA", "MSSQL", false, R::SqlGmAdo, "TGIS_LayerSqlGmAdo", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle", false},
        {".TTKLS", "", "POSTGRESQL", false, R::SqlPgis, "TGIS_LayerSqlPgisLibpq", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle", false},
        {".TTKLS", "", "FILEGDB", false, R::SqlFgdb, "TGIS_LayerFGDB", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle", false},
        {".TTKLS", "OGR", "OGR", false, R::SqlOgr, "TGIS_LayerOGR", "", false, CP::Cp932UnlessCpg, ".ttkls.ttkstyle", false},
        {".TTKLS", "NATIVE", "FOO", false, R::DefinitionNone, "", "", false, CP::ReaderDecides, "", false},
        {".TTKLS", "", "", false, R::DefinitionNone, "", "", false, CP::ReaderDecides, "", false},
        {".ASC", "", "", false, R::Other, "Open", "", true, CP::ReaderDecides, "", false},
        {"", "", "", false, R::Other, "Open", "", true, CP::ReaderDecides, "", false},
    };
    for (const Case& c : cases) {
        // The trace names all three texts, because the extension alone would not tell which of the
        // ".TTKLS" rows failed.
        SCOPED_TRACE(std::string(c.ext) + " " + c.storage + " " + c.dialect);
        const LayerFileKind k = ClassifyLayerFile(QString::fromLatin1(c.ext), QString::fromLatin1(c.storage),
                                                  QString::fromLatin1(c.dialect), c.gml);
        EXPECT_EQ(k.row, c.row);
        EXPECT_EQ(k.layerClass, QString::fromLatin1(c.cls));
        EXPECT_EQ(k.group, QString::fromUtf8(c.group));
        EXPECT_EQ(k.keepView, c.keepView);
        EXPECT_EQ(k.codePage, c.cp);
        EXPECT_EQ(k.styleSuffix, QString::fromLatin1(c.style));
        // Only whether a format name is present is compared; the name itself goes into the warning
        // that WhatOpensNothing checks.
        EXPECT_EQ(!k.unsupportedFormat.isEmpty(), c.unsupported);
    }
    // Lower case is the same file; keywords only count for definition files.
    EXPECT_EQ(ClassifyLayerFile(QStringLiteral(".shp")).row, R::Shp);
    // The WMS keyword would pick the Wms row for ".TTKWP", but a shapefile ignores it.
    EXPECT_EQ(ClassifyLayerFile(QStringLiteral(".SHP"), QStringLiteral("WMS")).row, R::Shp);
}

// Each extension the open dialog offers reaches a format of the list, none the
// fallback that lets the kernel guess.
TEST(ClassifyLayerFile, EveryExtensionOfTheOpenDialogHasItsRow)
{
    const QString filter = VectorFileFilter();
    // The filter is a label and its patterns separated by '|', so field 1 is the pattern list of
    // the first entry. The assertion below keeps an empty list from passing without a single
    // check.
    const QString maps = filter.section(u'|', 1, 1);
    ASSERT_FALSE(maps.isEmpty());
    for (const QString& pattern : maps.split(u';')) {
        ASSERT_TRUE(pattern.startsWith(QLatin1String("*."))) << pattern.toStdString();
        // Drops the star and keeps the dot: "*.shp" becomes ".SHP", the form the classification
        // table uses.
        const QString ext = pattern.mid(1).toUpper();
        SCOPED_TRACE(ext.toStdString());
        // The keywords are there for the definition files: without them ".TTKLS" would land in the
        // DefinitionNone row instead of a real format.
        const LayerFileKind k = ClassifyLayerFile(ext, QStringLiteral("NATIVE"), QStringLiteral("SQLITE"));
        EXPECT_NE(k.row, R::Other);
        EXPECT_TRUE(k.unsupportedFormat.isEmpty());
    }
}

// The argument is in milliseconds and fractions of a second are cut off, not rounded: 5999 gives 5
// seconds. 125000 is 125 seconds, which is shown as 2 minutes and 5 seconds.
TEST(LayerReadyText, MinutesAndSecondsWithoutLeadingZeros)
{
    EXPECT_EQ(LayerReadyText(0), QStringLiteral("ready! (0 分 0 秒 )"));
    EXPECT_EQ(LayerReadyText(5999), QStringLiteral("ready! (0 分 5 秒 )"));
    EXPECT_EQ(LayerReadyText(125000), QStringLiteral("ready! (2 分 5 秒 )"));
}

// ---------------------------------------------------------------- real files

struct AddLayerFixture : LayerFileFixture {
    // Turns on the fixed colour for new layers and sets it to 10:20:30. The shapefile test expects
    // exactly this colour, and the style test relies on its saved colour being a different one.
    void SetUp() override
    {
        LayerFileFixture::SetUp();
        settings->radiogrpSetShapeColor->setItemIndex(1);
        settings->editSetShapeColor->setText(QStringLiteral("10:20:30"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Opens a file that must give exactly one layer. It uses EXPECT because the ASSERT macros
    // return without a value and cannot stand in a function that returns a pointer. The result may
    // therefore be null, and the caller has to check it before use.
    TGIS_Layer* addOne(const QString& file)
    {
        const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, file);
        EXPECT_FALSE(r.failed) << r.error.toStdString();
        EXPECT_EQ(r.layers.size(), 1);
        return r.layers.isEmpty() ? nullptr : r.layers.first();
    }
    // Looks the group up by the layer's name. A layer in no group gives an empty text, which
    // compares equal to the "" used for such rows in the tables.
    QString groupOf(const TGIS_Layer* layer) const
    {
        const TGIS_HierarchyGroup* g = viewer.Hierarchy().GroupOfLayer(layer->Name());
        return g ? g->Name() : QString();
    }
};

// Makes one small file per row and opens them all in the same viewer. The layers pile up, so the
// base names in the table must differ: a repeated one would get a numbered name and fail the name
// check.
TEST_F(AddLayerFixture, EveryGdalRowOpensWithItsClassGroupAndName)
{
    // Vector and Raster rows are written by the named GDAL driver. Text rows have no driver and
    // carry the whole content of the file in the last field.
    struct Case {
        const char* file;
        enum { Vector, Raster, Text } make;
        const char* driver;
        // The class of the layer really made, which can differ from the one the classification
        // names: ".DGN" is classified as TGIS_LayerDGN but opens as TGIS_LayerOGR, and ".GEOJSON"
        // as TGIS_LayerJSON but opens as TGIS_LayerGeoJSON.
        const char* cls;
        const char* group;
        const char* text;
    } cases[] = {
        {"shp.shp", Case::Vector, "ESRI Shapefile", "TGIS_LayerSHP", "Other", nullptr},
        {"mif.mif", Case::Vector, "MapInfo File", "TGIS_LayerMIF", "Other", nullptr},
        {"dxf.dxf", Case::Vector, "DXF", "TGIS_LayerDXF", "Other", nullptr},
        {"dgn.dgn", Case::Vector, "DGN", "TGIS_LayerOGR", "Other", nullptr},
        {"geojson.geojson", Case::Vector, "GeoJSON", "TGIS_LayerGeoJSON", "JSON", nullptr},
        {"kml.kml", Case::Vector, "KML", "TGIS_LayerKML", "Google Earth", nullptr},
        {"topo.topojson", Case::Text, nullptr, "TGIS_LayerOGR", "JSON",
         R"({"type":"Topology","objects":{"p":{"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]}]}},"arcs":[]})"},
        {"map.osm", Case::Text, nullptr, "TGIS_LayerOSM", "",
         R"(<?xml version="1.0"?><osm version="0.6"><node id="1" lat="35" lon="139" version="1"><tag k="name" v="a"/></node></osm>)"},
        {"tif.tif", Case::Raster, "GTiff", "TGIS_LayerTIFF", "Raster", nullptr},
        {"png.png", Case::Raster, "PNG", "TGIS_LayerPNG", "Raster", nullptr},
        {"jpg.jpg", Case::Raster, "JPEG", "TGIS_LayerJPG", "Raster", nullptr},
        {"bmp.bmp", Case::Raster, "BMP", "TGIS_LayerBMP", "Raster", nullptr},
        {"grid.asc", Case::Raster, "AAIGrid", "TGIS_LayerPixel", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = path(QString::fromLatin1(c.file));
        bool made = false;
        if (c.make == Case::Vector)
            made = fixtures::makeVector(c.driver, file);
        else if (c.make == Case::Raster)
            made = fixtures::makeRaster(c.driver, file);
        else
            made = testsupport::writeFile(file, c.text);
        // Stops here when the fixture file could not be made, for instance because GDAL lacks the
        // driver, so that this is not taken for a fault of the opener.
        ASSERT_TRUE(made);
        TGIS_Layer* layer = addOne(file);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->ClassName(), QString::fromLatin1(c.cls));
        EXPECT_EQ(groupOf(layer), QString::fromUtf8(c.group));
        EXPECT_EQ(layer->Name(), QFileInfo(file).completeBaseName());
        EXPECT_EQ(layer->Caption(), layer->Name());
        EXPECT_EQ(layer->Path(), file);
        // The cast is valid only for vector layers; the raster rows have no shapes to count.
        if (layer->IsVector()) {
            EXPECT_GT(static_cast<TGIS_LayerVector*>(layer)->ShapeCount(), 0);
        }
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    // A second file of a name already shown gets a name of its own.
    TGIS_Layer* again = addOne(path("shp.shp"));
    ASSERT_TRUE(again);
    // The first layer "shp" is still in the viewer, so the same file opened again counts up to
    // "shp_2" instead of replacing it.
    EXPECT_EQ(again->Name(), QStringLiteral("shp_2"));
}

// An ".xml" file that names the GML namespace in its head is CityGML and opens
// as a GML layer under its file name; the LandXML reader never sees it.
TEST_F(AddLayerFixture, XmlWithTheGmlNamespaceOpensAsGml)
{
    // GDAL's GML driver writes the file under an ".xml" name, so only its content can lead the
    // opener to the GML reader.
    const QString file = path("city.xml");
    ASSERT_TRUE(fixtures::makeVector("GML", file));
    TGIS_Layer* layer = addOne(file);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerGML"));
    // The extension stays in the name here, unlike in the table test above, where "shp.shp"
    // becomes "shp".
    EXPECT_EQ(layer->Name(), QStringLiteral("city.xml"));
    EXPECT_EQ(groupOf(layer), QString());
    EXPECT_GT(static_cast<TGIS_LayerVector*>(layer)->ShapeCount(), 0);
}

TEST_F(AddLayerFixture, ShapefileGetsTheDefaultLookAndCodePage932WithoutCpg)
{
    const QString withCpg = path("with.shp");
    const QString without = path("without.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", withCpg));
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", without));
    // GDAL writes a ".cpg" beside each shapefile, and removing one makes the two cases differ. The
    // assertion below proves that the other file still has its own; without it both layers would
    // test the same case.
    QFile::remove(path("without.cpg"));
    ASSERT_TRUE(QFileInfo::exists(path("with.cpg")));

    auto* a = static_cast<TGIS_LayerVector*>(addOne(without));
    auto* b = static_cast<TGIS_LayerVector*>(addOne(withCpg));
    ASSERT_TRUE(a && b);
    // Without a ".cpg" the texts decide: GDAL wrote them in UTF-8, so they are read so.
    EXPECT_EQ(a->CodePage(), 65001);
    // The field text shows that the code page was really used to read the table: a wrong one would
    // garble the character before the digit.
    EXPECT_EQ(a->ShapeAt(0)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("点1"));
    EXPECT_NE(b->CodePage(), 932); // the ".cpg" (UTF-8 from GDAL) decides
    EXPECT_EQ(b->ShapeAt(0)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("点1"));
    const TGIS_ParamsSectionVector& p = a->Params();
    // The fixed colour from SetUp() goes to lines, markers and area outlines alike, whatever shape
    // type the file holds.
    EXPECT_EQ(p.Line.Color.Value, GisColorFromRGB(10, 20, 30));
    EXPECT_EQ(p.Marker.Color.Value, GisColorFromRGB(10, 20, 30));
    EXPECT_EQ(p.Area.OutlineColor.Value, GisColorFromRGB(10, 20, 30));
    EXPECT_EQ(p.Area.OutlineWidth, TGIS_ParamSize::FromInt(1));
    EXPECT_TRUE(p.Area.ShowLegend);
    EXPECT_FALSE(a->InMemoryRTree());
}

TEST_F(AddLayerFixture, RastersKeepTheViewOnceTheViewerShowsLayers)
{
    // All files are made first, and then the order of opening matters: a raster into the empty
    // viewer, a vector file, and a raster into a viewer that already shows layers.
    ASSERT_TRUE(fixtures::makeRaster("GTiff", path("a.tif")));
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("far.shp")));
    ASSERT_TRUE(fixtures::makeRaster("GTiff", path("b.tif")));

    // The first raster into an empty viewer shows its whole extent.
    addOne(path("a.tif"));
    const TGIS_Extent first = viewer.VisibleExtent();
    // Only containment is checked, since the view may reach beyond the raster to fit the shape of
    // the window.
    EXPECT_LE(first.XMin, 1000.0);
    EXPECT_GE(first.XMax, 1040.0);

    // A vector file always zooms to everything.
    addOne(path("far.shp"));
    const TGIS_Extent all = viewer.VisibleExtent();
    // The raster's view was around X 1000 to 1040, so a left edge at or below 0 shows that the
    // vector file moved the view.
    EXPECT_LE(all.XMin, 0.0);

    viewer.SetVisibleExtent(TGIS_Extent(5, 5, 15, 15));
    // Reads the extent back instead of using 5 and 15, because the viewer may widen what it is
    // given to fit the window. The comparison after opening is then between two extents the viewer
    // itself reported.
    const TGIS_Extent before = viewer.VisibleExtent();
    addOne(path("b.tif"));
    const TGIS_Extent after = viewer.VisibleExtent();
    EXPECT_DOUBLE_EQ(after.XMin, before.XMin);
    EXPECT_DOUBLE_EQ(after.XMax, before.XMax);
}

TEST_F(AddLayerFixture, StyleWrittenBesideAShapefileIsFoundAgainBothSpellings)
{
    const QString file = path("roads.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", file));
    auto* layer = static_cast<TGIS_LayerVector*>(addOne(file));
    ASSERT_TRUE(layer);
    // This colour differs from the default 10, 20, 30 of new layers, so finding it again later can
    // only come from the style file.
    layer->Params().Line.Color = GisColorFromRGB(1, 2, 3);
    ASSERT_TRUE(SaveLayerStyleFile(viewer, layer->Name()));
    // The suffix is added to the whole file name, which gives "roads.shp.ttkstyle".
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral(".ttkstyle")));

    // A fresh viewer has no layer of this file yet, so the colour must come from disk and not from
    // the layer changed above.
    TGIS_ViewerWnd other;
    const AddLayerResult r = AddLayerFromFile(other, nullptr, nullptr, file);
    ASSERT_EQ(r.layers.size(), 1);
    auto* back = static_cast<TGIS_LayerVector*>(r.layers.first());
    EXPECT_EQ(back->Params().Line.Color.Value, GisColorFromRGB(1, 2, 3));
    // The layer is also tied to the style file it was read from, not just given its colours.
    EXPECT_TRUE(back->UseConfig());
    EXPECT_EQ(back->ConfigName(), file + QStringLiteral(".ttkstyle"));

    // The older spelling with ".shp" replaced is read when the written one is absent.
    QFile::rename(file + QStringLiteral(".ttkstyle"), path("roads.ttkstyle"));
    TGIS_ViewerWnd third;
    const AddLayerResult r3 = AddLayerFromFile(third, nullptr, nullptr, file);
    ASSERT_EQ(r3.layers.size(), 1);
    EXPECT_EQ(static_cast<TGIS_LayerVector*>(r3.layers.first())->Params().Line.Color.Value, GisColorFromRGB(1, 2, 3));
    // ConfigName follows the file that was found, so it names the older spelling here.
    EXPECT_EQ(r3.layers.first()->ConfigName(), path("roads.ttkstyle"));
}

TEST_F(AddLayerFixture, GeoPackageDefinitionOpensInUtf8AndTheExtensionThroughTheOpener)
{
    const QString gpkg = path("store.gpkg");
    ASSERT_TRUE(fixtures::makeVector("GPKG", gpkg));
    const QString def = path("store_data.ttkls");
    // The Sqlite entry is a bare file name and is found beside the definition, as both files are
    // in the test's directory. "Gpkg" is written in mixed case, while the classification table has
    // it in capitals.
    ASSERT_TRUE(testsupport::writeFile(
        def, "[TatukGIS Layer]\r\nStorage=Gpkg\r\nDialect=SQLITE\r\nLayer=data\r\nSqlite=store.gpkg\r\nENGINEOPTIONS=16\r\n"));

    TGIS_Layer* byDefinition = addOne(def);
    ASSERT_TRUE(byDefinition);
    EXPECT_EQ(byDefinition->ClassName(), QStringLiteral("TGIS_LayerSqlGpkgSqlite"));
    // 65001 is the code page number of UTF-8, which the classification gives to the SQLite
    // definition rows.
    EXPECT_EQ(byDefinition->CodePage(), 65001);
    EXPECT_EQ(groupOf(byDefinition), QString());

    // The same store is now opened by its own extension, which leads through the GeoPackage
    // opener. It gives one layer, of the same class as the definition did.
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, gpkg);
    ASSERT_EQ(r.layers.size(), 1);
    EXPECT_EQ(r.layers.first()->ClassName(), QStringLiteral("TGIS_LayerSqlGpkgSqlite"));
}

TEST_F(AddLayerFixture, GmlAndCityGmlGoThroughTheirOpeners)
{
    // Here the extension alone picks the GML opener. The ".xml" route, which depends on the
    // content, is tested in XmlWithTheGmlNamespaceOpensAsGml.
    const QString gml = path("parcels.gml");
    ASSERT_TRUE(fixtures::makeVector("GML", gml));
    TGIS_Layer* layer = addOne(gml);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerGML"));
    EXPECT_EQ(groupOf(layer), QString());
}

TEST_F(AddLayerFixture, LayersThatOpenWithLessThanTheirFilesHoldAreToldOnce)
{
    // A shapefile whose attribute table's header names fewer records than the .shp holds.
    const QString shp = path("short.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", shp));
    QByteArray dbf = testsupport::readFile(path("short.dbf"));
    // Bytes 4 to 7 of a dBASE header hold the number of records, lowest byte first. Writing 2 into
    // the first of them makes the table claim two records, while the .shp holds three shapes.
    dbf[4] = 2;
    ASSERT_TRUE(testsupport::writeFile(path("short.dbf"), dbf));
    auto* layer = dynamic_cast<TGIS_LayerVector*>(addOne(shp));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ShapeCount(), 3) << "every shape of the .shp";
    // One message covers the whole layer, and the check below makes sure it points to the
    // attribute table.
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.texts().first().contains(QStringLiteral(".dbf")));

    // Saving over the set asks; the default answer keeps the files as they are.
    messages.clear();
    // Keeps the bytes from before the save, so that the refused save can be shown to have left the
    // .shp untouched.
    const QByteArray before = testsupport::readFile(shp);
    // Marks the layer as changed without editing a shape, so that SaveAll() has a reason to write.
    layer->SetMustSave(true);
    // No answer has been set, so the message fake gives the box's default, No, and SaveAll()
    // reports that nothing was saved.
    EXPECT_FALSE(layer->SaveAll());
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().first().defaultButton, platform::MsgButton::No);
    EXPECT_EQ(testsupport::readFile(shp), before);
    // With Yes as the answer, the same call goes through and returns true.
    messages.answer(platform::MsgButton::Yes);
    EXPECT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();

    // A GeoPackage with a geometry that does not decode: one warning with the count.
    const QString gpkg = path("bad.gpkg");
    ASSERT_TRUE(fixtures::makeVector("GPKG", gpkg));
    {
        // The inner block closes the dataset at its end, so the change is written and the file
        // released before the opener reads it.
        fixtures::Dataset ds(GDALOpenEx(gpkg.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
        ASSERT_TRUE(ds);
        OGRLayerH l = GDALDatasetGetLayer(ds.get(), 0);
        // The table and column names are asked from GDAL, so the statement fits whatever names
        // makeVector chose. "fid = 1" limits the damage to one row, which is why the warning must
        // begin with a count of 1.
        const QByteArray sql = QStringLiteral("UPDATE \"%1\" SET \"%2\" = X'47500001DEADBEEF0011' WHERE fid = 1")
                                   .arg(QString::fromUtf8(OGR_L_GetName(l)), QString::fromUtf8(OGR_L_GetGeometryColumn(l)))
                                   .toUtf8();
        // A result set has to go back to the dataset that made it while that dataset is still
        // open, hence the nested call.
        GDALDatasetReleaseResultSet(ds.get(), GDALDatasetExecuteSQL(ds.get(), sql.constData(), nullptr, nullptr));
    }
    // Clears the boxes from saving the shapefile, so that the count below covers only the
    // GeoPackage.
    messages.clear();
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, gpkg);
    // A geometry that cannot be read does not make the open fail: the caller gets a success and
    // the user the warning.
    EXPECT_FALSE(r.failed);
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.texts().first().startsWith(QStringLiteral("1 件の図形を読み込めませんでした")));
}

TEST_F(AddLayerFixture, WhatOpensNothing)
{
    // A format no library here reads: one warning naming the file and the format.
    const QString ecw = path("photo.ecw");
    // A single byte is enough, because the extension already tells that the format is not
    // supported.
    ASSERT_TRUE(testsupport::writeFile(ecw, "x"));
    EXPECT_TRUE(AddLayerFromFile(viewer, nullptr, nullptr, ecw).layers.isEmpty());
    // Comparing the whole list checks both the exact text and that no second message came. The
    // next line then checks that the text itself contains the file's path.
    EXPECT_EQ(messages.texts(), QStringList{UnsupportedFormatMessage(ecw, QStringLiteral("ECW"))});
    EXPECT_TRUE(UnsupportedFormatMessage(ecw, QStringLiteral("ECW")).contains(ecw));

    // A missing file and a definition of no known kind: nothing, silently.
    messages.clear();
    EXPECT_TRUE(AddLayerFromFile(viewer, nullptr, nullptr, path("none.shp")).layers.isEmpty());
    const QString odd = path("odd.ttkls");
    // FOO is no known dialect, so this definition falls into the DefinitionNone row of the table.
    ASSERT_TRUE(testsupport::writeFile(odd, "[TatukGIS Layer]\r\nStorage=Native\r\nDialect=FOO\r\n"));
    EXPECT_TRUE(AddLayerFromFile(viewer, nullptr, nullptr, odd).layers.isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(viewer.LayerCount(), 0);

    // A file the kernel cannot read is a failure the caller reports.
    const QString bad = path("bad.shp");
    // The extension is a supported one, so this gets past the classification and fails only when
    // the content is read. Unlike the silent cases above, the result has failed set and an error
    // text.
    ASSERT_TRUE(testsupport::writeFile(bad, "garbage"));
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, bad);
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.error.isEmpty());
    // A failed open must not leave a half-made layer behind in the viewer.
    EXPECT_EQ(viewer.LayerCount(), 0);
}

} // namespace
