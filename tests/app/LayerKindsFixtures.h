#pragma once
// Small files of the layer kinds made at test time, shared by the layer kind tests.

#include <QString>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <vector>

namespace layerkinds {

// An 11 x 11 USGS DEM of heights rising to the east (100 to 200), in geographic
// coordinates from (139.0, 35.9) to (139.1, 36.0).
inline bool makeUsgsDem(const QString& file)
{
    GDALAllRegister();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDriverH dem = GDALGetDriverByName("USGSDEM");
    if (!mem || !dem)
        return false;
    GDALDatasetH src = GDALCreate(mem, "", 11, 11, 1, GDT_Int16, nullptr);
    double gt[6] = {139.0, 0.01, 0, 36.0, 0, -0.01};
    GDALSetGeoTransform(src, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(src, srs);
    OSRDestroySpatialReference(srs);
    std::vector<short> heights(121);
    for (int i = 0; i < 121; ++i)
        heights[size_t(i)] = short(100 + 10 * (i % 11));
    bool ok = GDALRasterIO(GDALGetRasterBand(src, 1), GF_Write, 0, 0, 11, 11, heights.data(), 11, 11, GDT_Int16, 0,
                           0) == CE_None;
    GDALDatasetH out = ok ? GDALCreateCopy(dem, file.toUtf8().constData(), src, FALSE, nullptr, nullptr, nullptr)
                          : nullptr;
    ok = out != nullptr;
    if (out)
        GDALClose(out);
    GDALClose(src);
    return ok;
}

} // namespace layerkinds
