#pragma once
// Small data files made with GDAL at test time for the main window's file tests:
// vector files of three points (or one square) through any OGR driver, and 4 x 4
// rasters through any GDAL driver that can create or copy.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>

namespace fixtures {

struct DatasetClose {
    void operator()(void* ds) const
    {
        if (ds)
            GDALClose(static_cast<GDALDatasetH>(ds));
    }
};
using Dataset = std::unique_ptr<void, DatasetClose>;

// Three points (or, with polygon, one square) with a text field NAME holding
// Japanese text, through the OGR driver; the options are one "KEY=VALUE"
// creation option of the layer and of the dataset. False when the driver is missing or cannot write.
inline bool makeVector(const char* driver, const QString& path, bool polygon = false,
                       const char* layerOption = nullptr, const char* datasetOption = nullptr)
{
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName(driver);
    if (!drv)
        return false;
    char* dsOptions[] = {const_cast<char*>(datasetOption), nullptr};
    Dataset ds(GDALCreate(drv, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, datasetOption ? dsOptions : nullptr));
    if (!ds)
        return false;
    // Shapefiles in UTF-8 with a ".cpg" that says so, unless told otherwise.
    if (!layerOption && QByteArray(driver) == "ESRI Shapefile")
        layerOption = "ENCODING=UTF-8";
    char* options[] = {const_cast<char*>(layerOption), nullptr};
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 6677);
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayerH layer = GDALDatasetCreateLayer(ds.get(), "data", srs, polygon ? wkbPolygon : wkbPoint,
                                             layerOption ? options : nullptr);
    OSRDestroySpatialReference(srs);
    if (!layer)
        return false;
    OGRFieldDefnH fd = OGR_Fld_Create("NAME", OFTString);
    OGR_L_CreateField(layer, fd, TRUE);
    OGR_Fld_Destroy(fd);
    const int count = polygon ? 1 : 3;
    for (int i = 0; i < count; ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(f, 0, QStringLiteral("点%1").arg(i + 1).toUtf8().constData());
        OGRGeometryH g = nullptr;
        const QByteArray wkt = polygon ? QByteArray("POLYGON ((0 0,0 10,10 10,10 0,0 0))")
                                       : QStringLiteral("POINT (%1 %2)").arg(10 * i).arg(5 * i).toLatin1();
        char* p = const_cast<char*>(wkt.constData());
        OGR_G_CreateFromWkt(&p, nullptr, &g);
        OGR_F_SetGeometryDirectly(f, g);
        const bool added = OGR_L_CreateFeature(layer, f) == OGRERR_NONE;
        OGR_F_Destroy(f);
        if (!added)
            return false;
    }
    return true;
}

// A shapefile of one filled square of the side with its lower left at (x, y),
// in the system of the EPSG code (its ".prj" says so).
inline bool makeSquare(const QString& path, int epsg, double x, double y, double side = 1000)
{
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName("ESRI Shapefile");
    Dataset ds(drv ? GDALCreate(drv, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
    if (!ds)
        return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, epsg);
    OGRLayerH layer = GDALDatasetCreateLayer(ds.get(), "square", srs, wkbPolygon, nullptr);
    OSRDestroySpatialReference(srs);
    if (!layer)
        return false;
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    const QByteArray wkt = QStringLiteral("POLYGON ((%1 %2,%1 %4,%3 %4,%3 %2,%1 %2))")
                               .arg(x, 0, 'f', 1)
                               .arg(y, 0, 'f', 1)
                               .arg(x + side, 0, 'f', 1)
                               .arg(y + side, 0, 'f', 1)
                               .toLatin1();
    char* p = const_cast<char*>(wkt.constData());
    OGRGeometryH g = nullptr;
    OGR_G_CreateFromWkt(&p, nullptr, &g);
    OGR_F_SetGeometryDirectly(f, g);
    const bool added = OGR_L_CreateFeature(layer, f) == OGRERR_NONE;
    OGR_F_Destroy(f);
    return added;
}

// The NAME values of a file's first layer, read with GDAL (empty when it does
// not open).
inline QStringList namesInFile(const QString& file)
{
    QStringList out;
    Dataset ds(GDALOpenEx(file.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    OGRLayerH layer = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
    if (!layer)
        return out;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        const int i = OGR_F_GetFieldIndex(f, "NAME");
        if (i >= 0)
            out << QString::fromUtf8(OGR_F_GetFieldAsString(f, i));
        OGR_F_Destroy(f);
    }
    return out;
}

// A 4 x 4 single-band raster (100..115) at (1000, 2000) with 10-unit pixels,
// through the driver's Create or, when it has none, a copy of an in-memory one.
inline bool makeRaster(const char* driver, const QString& path, int epsg = 6677)
{
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName(driver);
    GDALDriverH mem = GDALGetDriverByName("MEM");
    if (!drv || !mem)
        return false;
    Dataset src(GDALCreate(mem, "", 4, 4, 1, GDT_Byte, nullptr));
    double gt[6] = {1000, 10, 0, 2040, 0, -10};
    GDALSetGeoTransform(src.get(), gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, epsg);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    GDALSetProjection(src.get(), wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    GByte pixels[16];
    for (int i = 0; i < 16; ++i)
        pixels[i] = GByte(100 + i);
    if (GDALRasterIO(GDALGetRasterBand(src.get(), 1), GF_Write, 0, 0, 4, 4, pixels, 4, 4, GDT_Byte, 0, 0) != CE_None)
        return false;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    Dataset out(GDALCreateCopy(drv, path.toUtf8().constData(), src.get(), FALSE, nullptr, nullptr, nullptr));
    CPLPopErrorHandler();
    return out != nullptr;
}

} // namespace fixtures
