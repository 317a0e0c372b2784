// Files other programs wrote (GDAL's own test files among them) open as GDAL
// reads them: the same coordinate system, every shape, every layer.
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace {

// GDAL's test file (and its companions) copied into the folder; the path of the copy.
QString copyGdalFile(const QTemporaryDir& dir, const QString& relative)
{
    const QFileInfo source(testsupport::fixturePath(QStringLiteral("gdal/ogr/data/") + relative));
    const QString base = source.completeBaseName();
    for (const QFileInfo& f : source.dir().entryInfoList(QDir::Files))
        if (f.completeBaseName() == base)
            QFile::copy(f.absoluteFilePath(), dir.filePath(f.fileName()));
    return dir.filePath(source.fileName());
}

// What GDAL itself reads of the file's first layer: its EPSG code (0 for none)
// and its feature count.
struct GdalView {
    int epsg = 0;
    int features = -1;
};

GdalView gdalView(const QString& path)
{
    GDALAllRegister();
    GdalView v;
    GDALDatasetH ds = GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                 nullptr, nullptr);
    if (!ds)
        return v;
    if (OGRLayerH layer = GDALDatasetGetLayer(ds, 0)) {
        v.features = int(OGR_L_GetFeatureCount(layer, TRUE));
        if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
            OGRSpatialReferenceH clone = OSRClone(srs);
            OSRAutoIdentifyEPSG(clone);
            if (const char* code = OSRGetAuthorityCode(clone, nullptr))
                v.epsg = atoi(code);
            OSRDestroySpatialReference(clone);
        }
    }
    GDALClose(ds);
    return v;
}

template <typename Layer>
std::unique_ptr<Layer> openLayer(const QString& path)
{
    auto layer = std::make_unique<Layer>();
    layer->SetName(QFileInfo(path).completeBaseName());
    layer->SetPath(path);
    EXPECT_TRUE(layer->Open()) << layer->LastError().toStdString();
    return layer;
}

int epsgOf(const TGIS_Layer& layer)
{
    return layer.CS() ? layer.CS()->EPSG() : 0;
}

// A point written by GDAL's own driver of the format in the system (0: none),
// as "ogr2ogr -f GeoJSON" writes one: GeoJSON names a system other than WGS 84
// in its "crs" member.
bool writePointWithGdal(const QString& path, const char* driver, int epsg, double x, double y)
{
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName(driver);
    GDALDatasetH ds = drv ? GDALCreate(drv, QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds)
        return false;
    OGRSpatialReferenceH srs = nullptr;
    if (epsg > 0) {
        srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, epsg);
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    }
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "p", srs, wkbPoint, nullptr);
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, x, y);
    OGR_F_SetGeometryDirectly(f, g);
    const bool ok = OGR_L_CreateFeature(layer, f) == OGRERR_NONE;
    OGR_F_Destroy(f);
    GDALClose(ds);
    if (srs)
        OSRDestroySpatialReference(srs);
    return ok;
}

TEST(GisForeignFiles, GeoJsonAndKmlTakeTheSystemTheFileNames)
{
    QTemporaryDir dir;
    // GDAL's file, whose "crs" member names UTM zone 15 on NAD83.
    const QString named = copyGdalFile(dir, QStringLiteral("geojson/srs_name.geojson"));
    ASSERT_EQ(gdalView(named).epsg, 26915);
    EXPECT_EQ(epsgOf(*openLayer<TGIS_LayerGeoJSON>(named)), 26915);

    const struct {
        const char* file;
        const char* driver;
        int epsg;     // what GDAL writes the point in
        int expected; // what the layer is in
        double x, y;
    } cases[] = {
        {"zone9.geojson", "GeoJSON", 6677, 6677, -12345.5, 35678.25}, // plane rectangular zone IX
        {"plain.geojson", "GeoJSON", 0, 4326, 139.75, 35.5},          // no "crs": RFC 7946's WGS 84
        {"wgs84.geojson", "GeoJSON", 4326, 4326, 139.75, 35.5},
        {"plain.kml", "KML", 4326, 4326, 139.75, 35.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(writePointWithGdal(path, c.driver, c.epsg, c.x, c.y));
        EXPECT_EQ(gdalView(path).epsg, c.expected);
        const auto layer = QString::fromLatin1(c.driver) == u"KML"
                               ? std::unique_ptr<TGIS_LayerOGR>(openLayer<TGIS_LayerKML>(path))
                               : std::unique_ptr<TGIS_LayerOGR>(openLayer<TGIS_LayerGeoJSON>(path));
        EXPECT_EQ(epsgOf(*layer), c.expected);
        ASSERT_EQ(layer->ShapeCount(), 1);
        EXPECT_NEAR(layer->ShapeAt(0)->GetPoint(0, 0).X, c.x, 1e-7);
        EXPECT_NEAR(layer->ShapeAt(0)->GetPoint(0, 0).Y, c.y, 1e-7);
    }
    // 3D points: GDAL names the 3D WGS 84, which is the layer's WGS 84 with heights.
    const QString z = dir.filePath(QStringLiteral("z.geojson"));
    QFile f(z);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
            R"("geometry":{"type":"Point","coordinates":[139.75,35.5,12.5]}}]})");
    f.close();
    EXPECT_EQ(epsgOf(*openLayer<TGIS_LayerGeoJSON>(z)), 4326);
}

TEST(GisForeignFiles, PrjWithAByteOrderMarkNamesTheSystem)
{
    QTemporaryDir dir;
    const QString shp = copyGdalFile(dir, QStringLiteral("shp/prjwithutf8bom.shp"));
    ASSERT_EQ(gdalView(shp).epsg, 4269);
    const auto layer = openLayer<TGIS_LayerSHP>(shp);
    EXPECT_EQ(epsgOf(*layer), 4269);
    for (const TGIS_Issue& issue : layer->Issues())
        EXPECT_FALSE(issue.Message.contains(QStringLiteral(".prj"))) << issue.Message.toStdString();
}

TEST(GisForeignFiles, ShapefileRecordsOfAnotherTypeThanTheHeaderAreRead)
{
    QTemporaryDir dir;
    const QString shp = copyGdalFile(dir, QStringLiteral("shp/mixed_shape_type_non_conformant.shp"));
    ASSERT_EQ(gdalView(shp).features, 6);
    const auto layer = openLayer<TGIS_LayerSHP>(shp);
    ASSERT_EQ(layer->ShapeCount(), 6);
    // As GDAL gives them: a line, a point, a polygon, two lines, two points, two polygons.
    const TGIS_ShapeType expected[] = {TGIS_ShapeType::Arc, TGIS_ShapeType::Point,      TGIS_ShapeType::Polygon,
                                       TGIS_ShapeType::Arc, TGIS_ShapeType::MultiPoint, TGIS_ShapeType::Polygon};
    const int parts[] = {1, 1, 1, 2, 1, 2};
    for (int i = 0; i < 6; ++i) {
        const TGIS_Shape* s = layer->ShapeAt(i);
        EXPECT_EQ(s->ShapeType(), expected[i]) << i;
        EXPECT_EQ(s->GetNumParts(), parts[i]) << i;
        EXPECT_EQ(s->GetField(QStringLiteral("id")).toInt(), i + 1);
    }
    EXPECT_EQ(layer->ShapeAt(1)->GetPoint(0, 0).X, 2.0);
    EXPECT_EQ(layer->ShapeAt(4)->GetNumPoints(), 2);
    for (const TGIS_Issue& issue : layer->Issues())
        EXPECT_FALSE(issue.TellUser) << issue.Message.toStdString();
}

} // namespace
