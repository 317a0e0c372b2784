/*
 * Turns the first band of an elevation raster into a shaded colour picture and opens that picture
 * as the layer's raster. Heights are read into a grid of limited size, cleaned of missing values,
 * painted, and written as a four-band GeoTIFF in GDAL's memory file system, which openRasterSource
 * then reads by name. The heights are dropped when Open returns; only their range and the grid
 * size stay in the layer. A step that fails here sets the last error and returns false before
 * those members change.
 */
#include "kernel/GisLayerDEM.h"

#include "kernel/GisGdal_p.h"
#include "kernel/GisPixelColorMap.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>

#include <cpl_vsi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Low ground green, hills tan and brown, the highest peaks white.
const TGIS_ColorRamp& terrainRamp()
{
    static const TGIS_ColorRamp ramp{QStringLiteral("DemTerrain"), false,
                                     {QColor(70, 140, 60), QColor(135, 165, 85), QColor(200, 190, 110),
                                      QColor(170, 145, 85), QColor(140, 100, 60), QColor(195, 175, 155),
                                      QColor(250, 250, 250)}};
    return ramp;
}

bool geographic(const char* wkt)
{
    if (!wkt || !*wkt)
        return false;
    // WKT that GDAL cannot parse gives a null handle, which counts as not geographic, so cell
    // sizes are then left in file units.
    const GisGdalSrs srs(OSRNewSpatialReference(wkt));
    return srs && OSRIsGeographic(srs.get());
}

} // namespace

bool TGIS_LayerDEM::Open()
{
    setLastError(QString());
    const QString path = Path();
    if (!QFileInfo(path).isFile()) {
        setLastError(QStringLiteral("標高ファイルが見つかりません: %1").arg(path));
        return false;
    }
    GisGdalInit();
    GisGdalDataset src(GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                           nullptr));
    if (!src || GDALGetRasterCount(src.get()) < 1) {
        setLastError(QStringLiteral("標高ファイルを開けません: %1").arg(path));
        return false;
    }
    const int w = GDALGetRasterXSize(src.get());
    const int h = GDALGetRasterYSize(src.get());
    // Never below 1, so small rasters are not enlarged. A raster twice the limit wide and as high
    // as the limit gives 2, and both sides are halved.
    const double shrink = std::max(1.0, double(std::max(w, h)) / GisDemMaxSide);
    const int outW = std::max(1, int(std::lround(w / shrink)));
    const int outH = std::max(1, int(std::lround(h / shrink)));
    GDALRasterBandH band = GDALGetRasterBand(src.get(), 1);
    std::vector<double> heights(size_t(outW) * size_t(outH));
    // GDAL resamples while reading, so the buffer needs room for the reduced grid only, not for
    // the full raster.
    if (GDALRasterIO(band, GF_Read, 0, 0, w, h, heights.data(), outW, outH, GDT_Float64, 0, 0) != CE_None) {
        setLastError(QStringLiteral("標高値を読み込めません: %1").arg(path));
        return false;
    }
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    // Starting with lo above hi makes the range check after the loop fail when no cell holds a
    // valid height.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double& v : heights) {
        // The finite test also catches a no-data value that is itself NaN, which the equality
        // never matches.
        if ((hasNoData && v == noData) || !std::isfinite(v)) {
            v = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
    }
    if (!(hi >= lo)) {
        setLastError(QStringLiteral("標高値のないファイルです: %1").arg(path));
        return false;
    }
    double gt[6] = {0, 1, 0, double(h), 0, -1};
    const bool hasGeo = GDALGetGeoTransform(src.get(), gt) == CE_None;
    if (!hasGeo)
        gt[3] = double(h);
    const char* wkt = GDALGetProjectionRef(src.get());
    // A cell of the reduced grid spans shrink source cells, so the ground distance used for slopes
    // grows with it.
    double cellX = std::abs(gt[1]) * shrink, cellY = std::abs(gt[5]) * shrink;
    if (geographic(wkt)) {
        // Degrees to metres, so that slopes come out right.
        const double midLat = (gt[3] + gt[5] * h / 2) * M_PI / 180.0;
        // A degree of longitude shortens with the cosine of the latitude: at 60 degrees the factor
        // is 0.5, giving 55660 m. The 0.01 floor keeps the width from reaching zero at a pole.
        cellX *= 111320.0 * std::max(0.01, std::cos(midLat));
        cellY *= 110540.0;
    }
    TGIS_PixelColorMap colours;
    // The ramp is stretched over this file's own range, so the same height can get different
    // colours in two files.
    colours.GenerateRampEx(terrainRamp(), lo, hi);
    colours.GridShadow = true;
    const QImage shaded = colours
                              .Paint(heights, outW, outH, 0.0, false, cellX > 0 ? cellX : 1.0, cellY > 0 ? cellY : 1.0)
                              .convertToFormat(QImage::Format_RGBA8888);
    if (shaded.isNull()) {
        setLastError(QStringLiteral("陰影図を作成できません: %1").arg(path));
        return false;
    }

    // Shared by all layers, so each picture gets its own name and a reopened layer does not
    // overwrite one still being drawn.
    static QAtomicInt counter;
    const QByteArray name = QByteArray("/vsimem/brevant-dem-") + QByteArray::number(counter.fetchAndAddRelaxed(1)) + ".tif";
    {
        // The dataset closes at the end of this block, which completes the GeoTIFF before it is
        // opened again by name.
        GisGdalDataset out(GDALCreate(GDALGetDriverByName("GTiff"), name.constData(), outW, outH, 4, GDT_Byte, nullptr));
        if (!out) {
            setLastError(QStringLiteral("陰影図を作成できません: %1").arg(path));
            return false;
        }
        const double g[6] = {gt[0], gt[1] * w / outW, gt[2] * w / outW, gt[3], gt[4] * h / outH, gt[5] * h / outH};
        GDALSetGeoTransform(out.get(), const_cast<double*>(g));
        if (wkt && *wkt)
            GDALSetProjection(out.get(), wkt);
        int map[4] = {1, 2, 3, 4};
        // The image is interleaved as R, G, B, A: 4 bytes to the next pixel, 1 byte to the next
        // band, and the image's own stride to the next row.
        if (GDALDatasetRasterIO(out.get(), GF_Write, 0, 0, outW, outH, const_cast<uchar*>(shaded.constBits()), outW,
                                outH, GDT_Byte, 4, map, 4, int(shaded.bytesPerLine()), 1) != CE_None) {
            VSIUnlink(name.constData());
            setLastError(QStringLiteral("陰影図を作成できません: %1").arg(path));
            return false;
        }
        GDALSetRasterColorInterpretation(GDALGetRasterBand(out.get(), 4), GCI_AlphaBand);
    }
    // The in-memory image lives as long as the layer or a drawing of it.
    std::shared_ptr<const void> keep(new QByteArray(name), [](const void* p) {
        // The pointer owns a heap copy of the name. When its last holder lets go, the memory file
        // is removed and the name freed.
        const auto* n = static_cast<const QByteArray*>(p);
        VSIUnlink(n->constData());
        delete n;
    });
    if (Caption().isEmpty())
        SetCaption(QFileInfo(path).completeBaseName());
    // Range of the reduced grid: a peak that the resampling skipped is not counted.
    m_min = lo;
    m_max = hi;
    m_gridW = outW;
    m_gridH = outH;
    return openRasterSource(QString::fromLatin1(name), keep);
}
