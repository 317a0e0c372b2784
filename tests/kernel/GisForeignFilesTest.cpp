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
