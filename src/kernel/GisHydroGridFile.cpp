/*
 * Loads band 1 through GDAL into a local grid and hands it over only once the pixels are read, so
 * on failure the caller's grid stays as it was and the error text is set.
 */
#include "kernel/GisHydroGridFile.h"

#include "kernel/GisGdal_p.h"

bool GisReadHydroGrid(const QString& path, TGIS_HydroGrid& grid, QString& error)
{
    GisGdalInit();
    const GisGdalDataset ds(GDALOpen(path.toUtf8().constData(), GA_ReadOnly));
    if (!ds) {
        error = QStringLiteral("画像を読み込めません: ") + path;
        return false;
    }
    const int w = GDALGetRasterXSize(ds.get());
    const int h = GDALGetRasterYSize(ds.get());
    GDALRasterBandH band = GDALGetRasterCount(ds.get()) > 0 ? GDALGetRasterBand(ds.get(), 1) : nullptr;
    bool ok = band && w > 0 && h > 0;
    if (ok) {
        TGIS_HydroGrid out(w, h);
        int hasNoData = 0;
        const double nd = GDALGetRasterNoDataValue(band, &hasNoData);
        if (hasNoData)
            out.NoData = float(nd);
        ok = GDALRasterIO(band, GF_Read, 0, 0, w, h, out.Values.data(), w, h, GDT_Float32, 0, 0) == CE_None;
        double g[6] = {0, 1, 0, 0, 0, -1};
        // GDAL can overwrite g with its own defaults when it fails, so the north-up values are set
        // again. A 4 by 3 image then spans (0, 0) to (4, 3), the bottom being 3 + 3 * -1 = 0.
        if (GDALGetGeoTransform(ds.get(), g) != CE_None) {
            g[0] = 0;
            g[1] = 1;
            g[3] = h;
            g[5] = -1;
        }
        out.Extent = TGIS_Extent{g[0], g[3] + h * g[5], g[0] + w * g[1], g[3]};
        if (ok)
            grid = std::move(out);
    }
    if (!ok)
        error = QStringLiteral("画像を読み込めません: ") + path;
    return ok;
}
