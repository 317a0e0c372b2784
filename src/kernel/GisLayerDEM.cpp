#include "kernel/GisLayerDEM.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>

#include <gdal.h>
#include <cpl_vsi.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct Closer {
    void operator()(void* ds) const
    {
        if (ds)
            GDALClose(ds);
    }
};
using Dataset = std::unique_ptr<void, Closer>;

struct Stop {
    double at;
    double r, g, b;
};
// Low ground green, hills tan and brown, the highest peaks white.
const Stop kRamp[] = {{0.0, 70, 140, 60}, {0.35, 200, 190, 110}, {0.7, 140, 100, 60}, {1.0, 250, 250, 250}};

void tint(double t, double& r, double& g, double& b)
{
    t = std::clamp(t, 0.0, 1.0);
    for (size_t i = 1; i < std::size(kRamp); ++i) {
        if (t <= kRamp[i].at) {
            const Stop& lo = kRamp[i - 1];
            const Stop& hi = kRamp[i];
            const double f = (t - lo.at) / (hi.at - lo.at);
            r = lo.r + f * (hi.r - lo.r);
            g = lo.g + f * (hi.g - lo.g);
            b = lo.b + f * (hi.b - lo.b);
            return;
        }
    }
    r = g = b = 250;
}

bool geographic(const char* wkt)
{
    if (!wkt || !*wkt)
        return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(wkt);
    const bool geo = srs && OSRIsGeographic(srs);
    if (srs)
        OSRDestroySpatialReference(srs);
    return geo;
}

} // namespace

void GisShadeRelief(const float* heights, int width, int height, double cellX, double cellY, double zMin,
                    double zMax, unsigned char* rgba)
{
    // Sun in the north-west (azimuth 315 degrees) at 45 degrees above the horizon.
    const double zenith = (90.0 - 45.0) * M_PI / 180.0;
    const double azimuth = std::fmod(360.0 - 315.0 + 90.0, 360.0) * M_PI / 180.0;
    const double range = zMax > zMin ? zMax - zMin : 1.0;
    auto at = [&](int x, int y, float centre) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const float v = heights[size_t(y) * size_t(width) + size_t(x)];
        return std::isnan(v) ? centre : v;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* px = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
            const float z = heights[size_t(y) * size_t(width) + size_t(x)];
            if (std::isnan(z)) {
                px[0] = px[1] = px[2] = px[3] = 0;
                continue;
            }
            const double a = at(x - 1, y - 1, z), b = at(x, y - 1, z), c = at(x + 1, y - 1, z);
            const double d = at(x - 1, y, z), f = at(x + 1, y, z);
            const double g = at(x - 1, y + 1, z), h = at(x, y + 1, z), i = at(x + 1, y + 1, z);
            const double dx = ((c + 2 * f + i) - (a + 2 * d + g)) / (8 * cellX);
            const double dy = ((g + 2 * h + i) - (a + 2 * b + c)) / (8 * cellY);
            const double slope = std::atan(std::hypot(dx, dy));
            double aspect = 0.0;
            if (dx != 0.0) {
                aspect = std::atan2(dy, -dx);
                if (aspect < 0)
                    aspect += 2 * M_PI;
            } else if (dy > 0) {
                aspect = M_PI / 2;
            } else if (dy < 0) {
                aspect = 2 * M_PI - M_PI / 2;
            }
            const double light = std::max(
                0.0, std::cos(zenith) * std::cos(slope) + std::sin(zenith) * std::sin(slope) * std::cos(azimuth - aspect));
            double r, gr, bl;
            tint((z - zMin) / range, r, gr, bl);
            const double k = 0.35 + 0.65 * light / std::cos(zenith) * 0.8;
            px[0] = (unsigned char)std::clamp(std::lround(r * k), 0L, 255L);
            px[1] = (unsigned char)std::clamp(std::lround(gr * k), 0L, 255L);
            px[2] = (unsigned char)std::clamp(std::lround(bl * k), 0L, 255L);
            px[3] = 255;
        }
    }
}

bool TGIS_LayerDEM::Open()
{
    setLastError(QString());
    const QString path = Path();
    if (!QFileInfo(path).isFile()) {
        setLastError(QStringLiteral("標高ファイルが見つかりません: %1").arg(path));
        return false;
    }
    GDALAllRegister();
    Dataset src(GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                           nullptr));
    if (!src || GDALGetRasterCount(src.get()) < 1) {
        setLastError(QStringLiteral("標高ファイルを開けません: %1").arg(path));
        return false;
    }
    const int w = GDALGetRasterXSize(src.get());
    const int h = GDALGetRasterYSize(src.get());
    const double shrink = std::max(1.0, double(std::max(w, h)) / GisDemMaxSide);
    const int outW = std::max(1, int(std::lround(w / shrink)));
    const int outH = std::max(1, int(std::lround(h / shrink)));
    GDALRasterBandH band = GDALGetRasterBand(src.get(), 1);
    std::vector<float> heights(size_t(outW) * size_t(outH));
    if (GDALRasterIO(band, GF_Read, 0, 0, w, h, heights.data(), outW, outH, GDT_Float32, 0, 0) != CE_None) {
        setLastError(QStringLiteral("標高値を読み込めません: %1").arg(path));
        return false;
    }
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (float& v : heights) {
        if ((hasNoData && v == float(noData)) || !std::isfinite(v)) {
            v = std::numeric_limits<float>::quiet_NaN();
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
    double cellX = std::abs(gt[1]) * shrink, cellY = std::abs(gt[5]) * shrink;
    if (geographic(wkt)) {
        // Degrees to metres, so that slopes come out right.
        const double midLat = (gt[3] + gt[5] * h / 2) * M_PI / 180.0;
        cellX *= 111320.0 * std::max(0.01, std::cos(midLat));
        cellY *= 110540.0;
    }
    std::vector<unsigned char> rgba(size_t(outW) * size_t(outH) * 4);
    GisShadeRelief(heights.data(), outW, outH, cellX > 0 ? cellX : 1.0, cellY > 0 ? cellY : 1.0, lo, hi, rgba.data());

    static QAtomicInt counter;
    const QByteArray name = QByteArray("/vsimem/brevant-dem-") + QByteArray::number(counter.fetchAndAddRelaxed(1)) + ".tif";
    {
        Dataset out(GDALCreate(GDALGetDriverByName("GTiff"), name.constData(), outW, outH, 4, GDT_Byte, nullptr));
        if (!out) {
            setLastError(QStringLiteral("陰影図を作成できません: %1").arg(path));
            return false;
        }
        const double g[6] = {gt[0], gt[1] * w / outW, gt[2] * w / outW, gt[3], gt[4] * h / outH, gt[5] * h / outH};
        GDALSetGeoTransform(out.get(), const_cast<double*>(g));
        if (wkt && *wkt)
            GDALSetProjection(out.get(), wkt);
        int map[4] = {1, 2, 3, 4};
        if (GDALDatasetRasterIO(out.get(), GF_Write, 0, 0, outW, outH, rgba.data(), outW, outH, GDT_Byte, 4, map, 4,
                                outW * 4, 1) != CE_None) {
            VSIUnlink(name.constData());
            setLastError(QStringLiteral("陰影図を作成できません: %1").arg(path));
            return false;
        }
        GDALSetRasterColorInterpretation(GDALGetRasterBand(out.get(), 4), GCI_AlphaBand);
    }
    // The in-memory image lives as long as the layer or a drawing of it.
    std::shared_ptr<const void> keep(new QByteArray(name), [](const void* p) {
        const auto* n = static_cast<const QByteArray*>(p);
        VSIUnlink(n->constData());
        delete n;
    });
    if (Caption().isEmpty())
        SetCaption(QFileInfo(path).completeBaseName());
    m_min = lo;
    m_max = hi;
    m_gridW = outW;
    m_gridH = outH;
    return openRasterSource(QString::fromLatin1(name), keep);
}
