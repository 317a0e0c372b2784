/*
 * Opens rasters through GDAL and paints the part a view shows. On the layer side, readRaster()
 * records size, placement, band ranges, system and extent for a file, a warped VRT or a grid held
 * in memory. GisPixelDrawItem() then copies that state into a PixelDrawItem, whose Draw() opens
 * the source again by name and reads just the window in view at about the resolution needed. For a
 * grid the name contains a memory address, so layer and item share ownership of the values behind
 * it.
 */
#include "kernel/GisLayerPixel.h"

#include "kernel/GisGdal_p.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisTransform.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// The name may be a file, VRT XML or a MEM description, since GDAL takes them all through the same
// call. The result is null when GDAL cannot open it, which callers must test.
GisGdalDataset openRaster(const QString& path)
{
    GisGdalInit();
    const QByteArray p = QFile::encodeName(path);
    return GisGdalDataset(GDALOpenEx(p.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
}

// A GDAL service description (WMS, tiles, WMTS) rather than a file.
bool isServiceSource(const QString& source)
{
    return source.startsWith(QLatin1String("<GDAL_WMS")) || source.startsWith(QLatin1String("<GDAL_WMTS"));
}

QString withDetail(const QString& text, const QString& detail)
{
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

// The range a band is drawn over: none for 8-bit and paletted bands; else the
// statistics stored with the file, or the no-data-aware minimum and maximum
// (approximate on large images: GDAL samples them).
TGIS_PixelBandStretch bandStretch(GDALRasterBandH band)
{
    TGIS_PixelBandStretch s;
    if (!band || GDALGetRasterDataType(band) == GDT_Byte || GDALGetRasterColorTable(band))
        return s;
    double lo = 0, hi = 0, mean = 0, dev = 0;
    // bForce off: reading stored statistics never computes or writes anything.
    if (GDALGetRasterStatistics(band, TRUE, FALSE, &lo, &hi, &mean, &dev) != CE_None || !(hi > lo)) {
        // Also reached when the stored statistics describe a flat range. A range that is still
        // flat here is kept with Min equal to Max, and toByte() has a branch for it.
        double mm[2] = {0, 0};
        if (GDALComputeRasterMinMax(band, TRUE, mm) != CE_None)
            return s;
        lo = mm[0];
        hi = mm[1];
    }
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return s;
    s.Stretch = true;
    s.Min = lo;
    s.Max = hi;
    return s;
}

// Maps Min to 0 and Max to 255: with a range of 100 to 300, the value 200 gives 127.5 and rounds
// to 128, while 350 gives 318.75 and is clamped to 255. A flat range has no width to divide by, so
// values from Max upwards become 255 and lower ones 0. Values that are not finite become 0 before
// any rounding.
quint8 toByte(double v, const TGIS_PixelBandStretch& s)
{
    if (!std::isfinite(v))
        return 0;
    if (s.Stretch)
        v = s.Max > s.Min ? (v - s.Min) * 255.0 / (s.Max - s.Min) : (v >= s.Max ? 255.0 : 0.0);
    return quint8(std::clamp(std::lround(v), 0L, 255L));
}

// Raster pixel corners to map units, as a QTransform.
QTransform pixelToMap(const std::array<double, 6>& g)
{
    // QTransform takes the column step first, then the row step, then the offset, hence the
    // reordering of GDAL's six numbers. With {100, 2, 0, 500, 0, -2}, pixel (10, 5) lands on (120,
    // 490).
    return QTransform(g[1], g[4], g[2], g[5], g[0], g[3]);
}

// "$AARRGGBB" (or "AARRGGBB", "$RRGGBB"): the colour's red, green and blue.
std::optional<QRgb> zoneColor(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    if (text.size() != 8 && text.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // The mask drops the alpha digits, so "$FF102030" and "$102030" give the same colour.
    return QRgb(v & 0xFFFFFFu);
}

// A box in RGB space, both ends included; index 0 is red, 1 green, 2 blue.
struct PixelZone {
    int lo[3];
    int hi[3];
};

// Each entry is two colours separated by a comma, and an entry that does not parse is skipped
// without a message. The bounds are sorted channel by channel, so the colours may come in either
// order: "$FF0010,$200000" gives red 32 to 255, green 0 to 0 and blue 0 to 16.
QList<PixelZone> parseZones(const QStringList& zones)
{
    QList<PixelZone> out;
    for (const QString& z : zones) {
        const QStringList parts = z.split(QLatin1Char(','));
        if (parts.size() != 2)
            continue;
        const auto a = zoneColor(parts[0]);
        const auto b = zoneColor(parts[1]);
        if (!a || !b)
            continue;
        const int ca[3] = {qRed(*a), qGreen(*a), qBlue(*a)};
        const int cb[3] = {qRed(*b), qGreen(*b), qBlue(*b)};
        PixelZone pz{};
        for (int i = 0; i < 3; ++i) {
            pz.lo[i] = std::min(ca[i], cb[i]);
            pz.hi[i] = std::max(ca[i], cb[i]);
        }
        out << pz;
    }
    return out;
}

// Channel shifts and transparent zones on an RGBA8888 image, in place.
void applyPixelParams(QImage& img, const int shift[3], const QList<PixelZone>& zones)
{
    for (int y = 0; y < img.height(); ++y) {
        quint8* line = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            quint8* px = line + 4 * x;
            // Zones are compared with the colour before the shift below, so changing a channel
            // shift does not change which pixels turn transparent.
            for (const PixelZone& z : zones)
                if (px[0] >= z.lo[0] && px[0] <= z.hi[0] && px[1] >= z.lo[1] && px[1] <= z.hi[1] && px[2] >= z.lo[2]
                    && px[2] <= z.hi[2]) {
                    px[3] = 0;
                    break;
                }
            for (int c = 0; c < 3; ++c)
                if (shift[c])
                    px[c] = quint8(std::clamp(int(px[c]) + shift[c], 0, 255));
        }
    }
}

// A snapshot of what one drawing needs, filled by GisPixelDrawItem(). Draw() works from these
// copies and the shared const objects and does not go back to the layer, so the layer may be
// reopened or changed while an item is still in use.
class PixelDrawItem : public GisDrawItem {
public:
    QString Path;   // shown in messages
    QString Source; // what GDAL opens
    // Owns the memory that a MEM source points into. Without it, replacing the layer's grid could
    // free the values while GDAL still reads them.
    std::shared_ptr<const void> KeepAlive;
    int Width = 0;
    int Height = 0;
    QTransform ToMap; // raster pixel -> map units of the job's system
    double MinScale = 0.0;
    double MaxScale = 0.0;
    // One entry per band, in band order; in a two-band image the second entry scales the alpha.
    std::array<TGIS_PixelBandStretch, 4> Stretch{};
    // One-band values coloured by the map instead of stretched to grey.
    bool UseColorMap = false;
    TGIS_PixelColorMap ColorMap;
    bool GridNoData = false; // NoData below comes from the grid, not the file
    double NoData = 0.0;
    double CellWidth = 1.0;  // map units of one raster pixel
    double CellHeight = 1.0;
    int Shift[3] = {0, 0, 0}; // added to red, green, blue
    QList<PixelZone> Zones;
    QPainterPath Cutting;     // map units; empty: no clip
    // A rectified image: its transformation, file and warped grid.
    std::shared_ptr<const TGIS_TransformPolynomial> Rectify;
    // The unwarped image file, from which a reduced warp starts again.
    QString RectifySource;
    // Stays in the layer's own system. ToMap cannot stand in for it, because it may have been
    // replaced by a placement in the map's system.
    std::array<double, 6> WarpGeo{};

    void Draw(QPainter& painter, const GisDrawContext& ctx, GisRenderPass pass, QString* error) const override
    {
        if (!(int(pass) & int(GisRenderPass::Layer)) || Width <= 0 || Height <= 0)
            return;
        // A limit of 0 means no limit. The tiny relative margin keeps a layer visible when the
        // view's scale equals the limit except for rounding.
        if ((MinScale > 0 && ctx.Scale < MinScale * (1 - 1e-9)) || (MaxScale > 0 && ctx.Scale > MaxScale * (1 + 1e-9)))
            return;
        // The cutting polygon of a rectified image clips whatever is drawn below.
        struct ClipScope {
            QPainter& p;
            bool on;
            ~ClipScope()
            {
                if (on)
                    p.restore();
            }
        } clip{painter, !Cutting.isEmpty()};
        // This save() is paired with the restore() in ClipScope's destructor, which runs on every
        // return below. The later save() and restore() pairs must therefore stay balanced among
        // themselves.
        if (clip.on) {
            painter.save();
            painter.setClipPath(ctx.View.MapToPixelTransform().map(Cutting), Qt::IntersectClip);
        }
        // QTransform products apply the left factor first: raster pixel to map, then map to view
        // pixel.
        const QTransform toView = ToMap * ctx.View.MapToPixelTransform();
        bool invertible = false;
        const QTransform fromView = toView.inverted(&invertible);
        if (!invertible)
            return;
        const QSize vs = ctx.View.Size();
        // The view's rectangle is taken back into raster pixels and cut to the image. Under
        // rotation mapRect() gives the bounding box, so the window may hold more than is seen but
        // never less.
        const QRectF want = fromView.mapRect(QRectF(0, 0, vs.width(), vs.height())).intersected(QRectF(0, 0, Width, Height));
        if (want.isEmpty())
            return;
        // Rounded outwards so that pixels partly in view at the edges are read too, then limited
        // to the image.
        const int x0 = std::max(0, int(std::floor(want.left())));
        const int y0 = std::max(0, int(std::floor(want.top())));
        const int x1 = std::min(Width, int(std::ceil(want.right())));
        const int y1 = std::min(Height, int(std::ceil(want.bottom())));
        const int rw = x1 - x0;
        const int rh = y1 - y0;
        if (rw <= 0 || rh <= 0)
            return;
        // Read no more pixels than the view shows of them; Qt scales up when zoomed in.
        const double viewPerPixel = std::sqrt(std::abs(toView.determinant()));
        // The square root of the determinant is the mean linear scale of both axes. A window 4000
        // pixels wide at 0.25 view pixels each is read into 1000; at a scale of 3 the result is
        // held at 4000, and the painter does the enlarging.
        const int outW = std::clamp(int(std::ceil(rw * viewPerPixel)), 1, rw);
        const int outH = std::clamp(int(std::ceil(rh * viewPerPixel)), 1, rh);

        int rx0 = x0, ry0 = y0, rrw = rw, rrh = rh;
        QString source = Source;
        // A rectified image seen at under half its resolution is warped straight to
        // the pixels drawn: reading the warped raster down would warp all of it.
        if (Rectify && (outW * 2 <= rw || outH * 2 <= rh)) {
            const std::array<double, 6>& g = WarpGeo;
            const double sx = double(rw) / outW, sy = double(rh) / outH;
            TGIS_WarpGrid grid;
            // The same window described with coarser pixels: the origin moves to (x0, y0) and each
            // step grows by the reduction. With an origin of (1000, 2000), steps of 0.5 and -0.5,
            // x0 = 200, y0 = 100 and a reduction of 4, the new origin is (1100, 1950) and the
            // steps are 2 and -2.
            grid.GeoTransform = {g[0] + x0 * g[1] + y0 * g[2], g[1] * sx, g[2] * sy,
                                 g[3] + x0 * g[4] + y0 * g[5], g[4] * sx, g[5] * sy};
            grid.Width = outW;
            grid.Height = outH;
            const QString xml = Rectify->WarpedVrtXml(RectifySource, nullptr, 0, 0, 0.125, true, &grid);
            // If no XML comes back, the full warped source is read as for any other image.
            if (!xml.isEmpty()) {
                source = xml;
                // The new raster holds just the window, so it is read from its corner at full
                // size. x0, y0, rw and rh keep their values, because the placement at the end
                // still needs the window in the original raster.
                rx0 = ry0 = 0;
                rrw = outW;
                rrh = outH;
            }
        }
        // Has to exist before the dataset is opened, so that the messages of both opening and
        // reading can be reported.
        GisGdalErrorScope messages;
        GisGdalDataset ds = openRaster(source);
        if (!ds) {
            if (error)
                *error = withDetail(QStringLiteral("画像ファイルを開けません: %1").arg(Path), messages.LastError());
            return;
        }
        QImage img(outW, outH, QImage::Format_RGBA8888);
        if (img.isNull()) {
            if (error)
                *error = QStringLiteral("画像を展開するメモリが足りません: %1").arg(Path);
            return;
        }
        GDALRasterIOExtraArg extra;
        INIT_RASTERIO_EXTRA_ARG(extra);
        // Averaging lets the source pixels under each output pixel contribute when the image is
        // reduced; at equal size there is nothing to resample.
        extra.eResampleAlg = (outW < rw || outH < rh) ? GRIORA_Average : GRIORA_NearestNeighbour;
        // GDAL abandons a read when this returns FALSE and reports it as a failure. That is why
        // cancellation is tested before rc further down.
        extra.pfnProgress = [](double, const char*, void* data) -> int {
            const auto* cancel = static_cast<const std::atomic<bool>*>(data);
            return cancel && cancel->load() ? FALSE : TRUE;
        };
        extra.pProgressData = const_cast<std::atomic<bool>*>(ctx.Cancel);

        const int bands = GDALGetRasterCount(ds.get());
        CPLErr rc = CE_None;
        // Every band is read as numbers and turned into bytes here, so that values
        // above 255 are stretched instead of clamped to white.
        std::vector<double> values(size_t(outW) * size_t(outH));
        // Bands count from 1. The spacings of 0 mean tightly packed values, so the value at column
        // x, row y is out[y * outW + x]. The options are captured by reference, so a change to
        // extra applies to later reads.
        const auto readBand = [&](int b, std::vector<double>& out) {
            out.resize(size_t(outW) * size_t(outH));
            return GDALRasterIOEx(GDALGetRasterBand(ds.get(), b), GF_Read, rx0, ry0, rrw, rrh, out.data(), outW, outH,
                                  GDT_Float64, 0, 0, &extra);
        };
        // A fourth band goes to the alpha byte; bands after it are ignored.
        const int colourBands = bands >= 4 ? 4 : 3;
        // A single stretched band sends the whole image down the slower path, where the
        // unstretched ones are merely rounded and clamped.
        const bool stretched = std::any_of(Stretch.begin(), Stretch.begin() + colourBands,
                                           [](const TGIS_PixelBandStretch& s) { return s.Stretch; });
        if (bands >= 3 && !stretched) {
            // 8-bit colour, the usual aerial photograph: GDAL fills the image directly.
            int map[4] = {1, 2, 3, 4};
            // With three bands nothing writes the alpha byte afterwards, so this fill is what
            // makes the image opaque.
            img.fill(QColor(0, 0, 0, 255));
            // The spacings are 4 bytes between pixels, one scan line between rows and 1 byte
            // between bands, which puts band 1 in red, band 2 in green, band 3 in blue and band 4
            // in alpha.
            rc = GDALDatasetRasterIOEx(ds.get(), GF_Read, rx0, ry0, rrw, rrh, img.bits(), outW, outH, GDT_Byte,
                                       colourBands, map, 4, img.bytesPerLine(), 1, &extra);
        } else if (bands >= 3) {
            const int n = colourBands;
            img.fill(QColor(0, 0, 0, 255));
            for (int b = 0; b < n && rc == CE_None; ++b) {
                rc = readBand(b + 1, values);
                for (int y = 0; y < outH && rc == CE_None; ++y) {
                    quint8* line = img.scanLine(y);
                    const double* v = values.data() + size_t(y) * size_t(outW);
                    for (int x = 0; x < outW; ++x)
                        line[4 * x + b] = toByte(v[x], Stretch[size_t(b)]);
                }
            }
        } else if (bands >= 1 && UseColorMap) {
            if (ColorMap.Antialias && (outW > rw || outH > rh))
                extra.eResampleAlg = GRIORA_Bilinear;
            rc = readBand(1, values);
            // A grid's no-data value comes with the item; for a file it is asked of the band,
            // which may have none.
            int hasNoData = GridNoData ? 1 : 0;
            double noData = NoData;
            if (!GridNoData)
                noData = GDALGetRasterNoDataValue(GDALGetRasterBand(ds.get(), 1), &hasNoData);
            // A failed read falls through to the common error report below.
            if (rc == CE_None) {
                // The cell size passed is that of a buffer pixel, not of a raster pixel: cells of
                // 10 units read 4000 into 1000 count as 40 units each.
                const QImage colored = ColorMap.Paint(values, outW, outH, noData, hasNoData != 0,
                                                      CellWidth * double(rw) / outW, CellHeight * double(rh) / outH);
                if (ctx.Cancelled())
                    return;
                const QTransform bufferToRaster(double(rw) / outW, 0, 0, double(rh) / outH, x0, y0);
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform, ColorMap.Antialias);
                painter.setWorldTransform(bufferToRaster * toView, true);
                painter.drawImage(QPointF(0, 0), colored);
                painter.restore();
                // Leaves before the channel shifts and transparent zones, so neither applies to an
                // image coloured by the map.
                return;
            }
        } else if (bands >= 1) {
            // Stays empty unless there is a second band, and an empty vector means opaque.
            std::vector<double> alpha;
            GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
            rc = readBand(1, values);
            if (rc == CE_None && bands == 2)
                rc = readBand(2, alpha);
            int hasNoData = 0;
            const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
            GDALColorTableH table = GDALGetRasterColorTable(band);
            for (int y = 0; y < outH && rc == CE_None; ++y) {
                quint8* line = img.scanLine(y);
                for (int x = 0; x < outW; ++x) {
                    const size_t i = size_t(y) * size_t(outW) + size_t(x);
                    const double raw = values[i];
                    const quint8 v = toByte(raw, Stretch[0]);
                    quint8 r = v, g = v, b = v, a = alpha.empty() ? 255 : toByte(alpha[i], Stretch[1]);
                    // The palette is looked up with the raw value, not the stretched byte, since
                    // the raw value is the index. An index the palette does not have leaves the
                    // grey in place. The entry's own alpha replaces the one set above.
                    if (table && std::isfinite(raw)) {
                        GDALColorEntry e{};
                        if (GDALGetColorEntryAsRGB(table, int(std::lround(raw)), &e)) {
                            r = quint8(e.c1);
                            g = quint8(e.c2);
                            b = quint8(e.c3);
                            a = quint8(e.c4);
                        }
                    }
                    // Comes after the palette so that no-data wins over the alpha of a palette
                    // entry or of a second band.
                    if (hasNoData && raw == noData)
                        a = 0;
                    line[4 * x] = r;
                    line[4 * x + 1] = g;
                    line[4 * x + 2] = b;
                    line[4 * x + 3] = a;
                }
            }
        }
        // Tested before rc: a cancelled read also returns a failure, and must not be reported as
        // an error.
        if (ctx.Cancelled())
            return;
        if (rc != CE_None) {
            if (error)
                // A map service's failure names neither tiles nor addresses (they differ from
                // one drawing to the next, and an address may carry a key): one text per layer.
                *error = isServiceSource(Source)
                             ? QStringLiteral("地図サーバーから画像を取得できません: %1").arg(Path)
                             : withDetail(QStringLiteral("画像を読み込めません: %1").arg(Path), messages.LastError());
            return;
        }
        // Works on the finished bytes, so shifts and zones refer to colours after stretching and
        // palette lookup.
        if (Shift[0] || Shift[1] || Shift[2] || !Zones.isEmpty())
            applyPixelParams(img, Shift, Zones);
        // Scales the buffer back to the window it was read from and moves it there. With x0 = 200
        // and 4000 columns read into 1000, buffer column 250 lies at raster column 1200. This also
        // holds for the reduced warp, whose grid covers the same window.
        const QTransform bufferToRaster(double(rw) / outW, 0, 0, double(rh) / outH, x0, y0);
        painter.save();
        painter.setWorldTransform(bufferToRaster * toView, true);
        painter.drawImage(QPointF(0, 0), img);
        painter.restore();
    }
};

} // namespace

// GDAL is given the address of Values, so the vector must not be resized or replaced once the
// source name has been built.
struct TGIS_LayerPixel::Grid {
    std::vector<float> Values;
    float NoData = 0.0f;
};

TGIS_LayerPixel::TGIS_LayerPixel() = default;
TGIS_LayerPixel::~TGIS_LayerPixel() = default;

// Goes by the suffix of the path alone, without looking at the content.
QString TGIS_LayerPixel::ClassName() const
{
    const QString ext = QFileInfo(Path()).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("TGIS_LayerJPG");
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        return QStringLiteral("TGIS_LayerTIFF");
    if (ext == QLatin1String("png"))
        return QStringLiteral("TGIS_LayerPNG");
    if (ext == QLatin1String("bmp"))
        return QStringLiteral("TGIS_LayerBMP");
    return QStringLiteral("TGIS_LayerPixel");
}

bool TGIS_LayerPixel::Open()
{
    // The old raster's size, ranges and extent go first, so a failed Open() does not leave them
    // behind.
    m_width = m_height = m_bands = 0;
    m_stretch = {};
    SetExtent(GisNoWorld());
    setLastError(QString());
    const QString path = Path();
    if (path.isEmpty()) {
        setLastError(QStringLiteral("画像ファイルが指定されていません"));
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        setLastError(QStringLiteral("画像ファイルが見つかりません: %1").arg(path));
        return false;
    }
    m_source.clear();
    m_keepAlive.reset();
    m_grid.reset();
    m_cutting.clear();
    m_transform.reset();
    m_rectified = false;
    const QString trn = GisTransformFilePath(path);
    // Without a transformation file the image is read directly and m_source stays empty, which is
    // how GisPixelDrawItem() knows to show the path in messages.
    if (!QFileInfo(trn).isFile())
        return readRaster(path, path);
    TGIS_TransformPolynomial transform;
    QString why;
    if (!transform.LoadFromFile(trn, &why)) {
        setLastError(why);
        return false;
    }
    m_rectified = true;
    m_cutting = GisParseCuttingPolygon(transform.CuttingPolygon());
    // A transformation without control points can still carry a cutting polygon. The image then
    // keeps its own placement, and m_transform stays null so that Draw() does not warp it.
    if (transform.PointsCount() == 0)
        return readRaster(path, path);
    // The alpha band keeps what lies outside the source image clear.
    const QString vrt = transform.WarpedVrtXml(path, &why, 0, 0, 0.125, true);
    if (vrt.isEmpty()) {
        setLastError(why);
        return false;
    }
    m_source = vrt;
    if (!readRaster(vrt, path)) {
        m_source.clear();
        return false;
    }
    // Set after the warped raster has been read, since this pointer is what makes the draw item
    // rectify. It is a const copy, which items already built go on sharing after the layer has
    // moved to another.
    m_transform = std::make_shared<const TGIS_TransformPolynomial>(transform);
    return true;
}

void TGIS_LayerPixel::SetPixelParams(const TGIS_ParamsPixel& params)
{
    // Equal parameters return early, which avoids a needless redraw.
    if (params == m_pixel)
        return;
    m_pixel = params;
    notifyChanged(Extent());
}

bool TGIS_LayerPixel::BuildGrid(int width, int height, const TGIS_Extent& extent, float noData,
                                std::vector<float> values)
{
    // The comparisons are written negated so that an extent containing NaN is refused as well as
    // an empty or reversed one.
    if (width <= 0 || height <= 0 || values.size() != size_t(width) * size_t(height) ||
        !(extent.XMax > extent.XMin) || !(extent.YMax > extent.YMin)) {
        setLastError(QStringLiteral("グリッドの大きさが値の数と合いません"));
        return false;
    }
    auto grid = std::make_shared<Grid>();
    // Moved in before the name is built, because the name must contain the address where the
    // values finally lie.
    grid->Values = std::move(values);
    grid->NoData = noData;
    // GDAL reads the values where they are: every drawing opens its own view of them.
    const QString name = QStringLiteral("MEM:::DATAPOINTER=0x%1,PIXELS=%2,LINES=%3,BANDS=1,DATATYPE=Float32")
                             .arg(quintptr(grid->Values.data()), 0, 16)
                             .arg(width)
                             .arg(height);
    if (!openRasterSource(name, grid)) {
        m_grid.reset();
        return false;
    }
    // m_keepAlive already holds the same object without its type; this second owner gives access
    // to the values and marks the layer as holding a grid.
    m_grid = grid;
    // Replaces the pixel coordinates readRaster() fell back to, so it must follow the opening, as
    // must the extent and stretch below. The first row lies at YMax and rows go down: 10 by 5
    // cells over X 0 to 100 and Y 0 to 50 give {0, 10, 0, 50, 0, -10}.
    m_geo = {extent.XMin, (extent.XMax - extent.XMin) / width, 0.0, extent.YMax, 0.0,
             -(extent.YMax - extent.YMin) / height};
    // Grey over the values, no-data left out, until the colour map says otherwise.
    const TGIS_GridStatistics st = GisGridStatistics(m_grid->Values, noData, 1);
    m_stretch = {};
    // A grid with nothing but no-data gets the range 0 to 1, so that Max stays above Min.
    m_stretch[0] = {true, st.Any ? st.Min : 0.0, st.Any ? st.Max : 1.0};
    SetExtent(extent);
    notifyChanged(extent);
    return true;
}

// A view, not a copy: it is valid while the layer keeps this grid, and a new BuildGrid() or Open()
// may end that. Empty when there is no grid.
std::span<const float> TGIS_LayerPixel::GridValues() const
{
    return m_grid ? std::span<const float>(m_grid->Values) : std::span<const float>();
}

float TGIS_LayerPixel::GridNoData() const
{
    return m_grid ? m_grid->NoData : 0.0f;
}

bool TGIS_LayerPixel::openRasterSource(const QString& gdalName, std::shared_ptr<const void> keepAlive)
{
    m_width = m_height = m_bands = 0;
    m_stretch = {};
    SetExtent(GisNoWorld());
    setLastError(QString());
    m_source = gdalName;
    // Taken over before the read, because gdalName may point into this memory. A failure below
    // gives it up again.
    m_keepAlive = std::move(keepAlive);
    m_transform.reset();
    m_cutting.clear();
    m_rectified = false;
    if (!readRaster(gdalName, Caption())) {
        m_source.clear();
        m_keepAlive.reset();
        return false;
    }
    return true;
}

// Shared by files, warped images and grids. gdalName is what GDAL opens, while shownName appears
// in messages, as a VRT text or memory address would mean nothing to the user. The members change
// once the dataset has opened with at least one band.
bool TGIS_LayerPixel::readRaster(const QString& gdalName, const QString& shownName)
{
    const QString path = shownName;
    GisGdalErrorScope messages;
    GisGdalDataset ds = openRaster(gdalName);
    if (!ds || GDALGetRasterCount(ds.get()) < 1) {
        setLastError(withDetail(QStringLiteral("画像ファイルを開けません: %1").arg(path), messages.LastError()));
        return false;
    }
    m_width = GDALGetRasterXSize(ds.get());
    m_height = GDALGetRasterYSize(ds.get());
    m_bands = GDALGetRasterCount(ds.get());
    for (int b = 0; b < std::min(m_bands, 4); ++b)
        m_stretch[size_t(b)] = bandStretch(GDALGetRasterBand(ds.get(), b + 1));
    double g[6];
    // A geotransform in which either map axis does not vary would flatten the image, so it is
    // refused. The fallback is one unit per pixel with the lower left corner at (0, 0): in an
    // image 600 high, row 0 lies at Y 600 and row 600 at Y 0.
    if (GDALGetGeoTransform(ds.get(), g) == CE_None && (g[1] != 0 || g[2] != 0) && (g[4] != 0 || g[5] != 0))
        std::copy(std::begin(g), std::end(g), m_geo.begin());
    else
        m_geo = {0.0, 1.0, 0.0, double(m_height), 0.0, -1.0};
    const char* wkt = GDALGetProjectionRef(ds.get());
    if (wkt && *wkt) {
        // A definition that cannot be turned into a system leaves the layer's present one in
        // force.
        if (auto cs = TGIS_CSFactory::ByWKT(QString::fromUtf8(wkt)))
            SetCS(cs);
    }
    TGIS_Extent e = GisNoWorld();
    const QTransform t = pixelToMap(m_geo);
    // All four corners count, since in a rotated raster any of them may be the outermost.
    for (const QPointF& c : {QPointF(0, 0), QPointF(m_width, 0), QPointF(0, m_height), QPointF(m_width, m_height)}) {
        const QPointF m = t.map(c);
        e.include(TGIS_Point(m.x(), m.y()));
    }
    SetExtent(e);
    notifyChanged(e);
    return true;
}

// Builds the drawing snapshot. Null means there is nothing to draw: the layer is not open, the
// raster is out of view, or it cannot be placed in the map's system.
std::unique_ptr<GisDrawItem> GisPixelDrawItem(const TGIS_LayerPixel& layer, const GisRenderSettings& settings)
{
    if (!layer.IsOpen())
        return nullptr;
    auto item = std::make_unique<PixelDrawItem>();
    item->Path = layer.m_source.isEmpty() ? layer.Path() : layer.Caption();
    item->Source = layer.RasterSource();
    item->KeepAlive = layer.m_keepAlive;
    item->Width = layer.BitmapWidth();
    item->Height = layer.BitmapHeight();
    item->MinScale = layer.MinScale();
    item->MaxScale = layer.MaxScale();
    item->Stretch = layer.BandStretch();
    item->ToMap = pixelToMap(layer.GeoTransform());
    const TGIS_ParamsPixel& px = layer.PixelParams();
    // Percent to byte steps in integer arithmetic: 50 becomes 127, and -100 becomes -255.
    item->Shift[0] = std::clamp(px.Red, -100, 100) * 255 / 100;
    item->Shift[1] = std::clamp(px.Green, -100, 100) * 255 / 100;
    item->Shift[2] = std::clamp(px.Blue, -100, 100) * 255 / 100;
    item->Zones = parseZones(px.TransparentZones);
    if (layer.m_transform) {
        item->Rectify = layer.m_transform;
        item->RectifySource = layer.Path();
        item->WarpGeo = layer.GeoTransform();
    }
    for (const QList<TGIS_Point>& ring : layer.CuttingPolygon()) {
        QPolygonF poly;
        for (const TGIS_Point& p : ring)
            poly << QPointF(p.X, p.Y);
        item->Cutting.addPolygon(poly);
        item->Cutting.closeSubpath();
    }
    const TGIS_PixelColorMap& map = layer.ColorMap();
    // A grid takes this path even with an empty map. A one-band file needs a map or the shadow to
    // do so, and is otherwise drawn as stretched grey or by its palette.
    item->UseColorMap = layer.BandCount() == 1 && (layer.IsGrid() || !map.IsEmpty() || map.GridShadow);
    if (item->UseColorMap) {
        item->ColorMap = map;
        if (!layer.IsGrid() && map.IsEmpty()) {
            // Shadow over the file's own grey.
            const TGIS_PixelBandStretch& s = layer.BandStretch()[0];
            item->ColorMap.RampMin = s.Stretch ? s.Min : 0.0;
            item->ColorMap.RampMax = s.Stretch ? s.Max : 255.0;
        } else if (map.IsEmpty()) {
            // A grid without a map gets its ramp from the range BuildGrid() measured.
            item->ColorMap.RampMin = layer.BandStretch()[0].Min;
            item->ColorMap.RampMax = layer.BandStretch()[0].Max;
        }
        item->GridNoData = layer.IsGrid();
        item->NoData = layer.GridNoData();
        // The lengths of the column and row steps, which also holds for rotated rasters: a step of
        // (3, 4) is 5 long. They stay in the layer's units even if ToMap is replaced below.
        item->CellWidth = std::hypot(layer.GeoTransform()[1], layer.GeoTransform()[4]);
        item->CellHeight = std::hypot(layer.GeoTransform()[2], layer.GeoTransform()[5]);
    }
    const auto cs = layer.CS();
    if (cs && settings.CS && !cs->SameDefinition(*settings.CS)) {
        // Placed by three corners taken into the map's system, no warping in
        // the worker. The corners are those of the part the view shows when
        // the view can be taken into the layer's system: a tile service covers
        // the world, and its own corners may not even exist in the map's system.
        QRectF part(0, 0, item->Width, item->Height);
        if (settings.View.IsValid()) {
            const TGIS_Extent ve = settings.View.VisibleExtent();
            TGIS_Extent le = GisNoWorld();
            bool inLayer = true;
            // Nine points, the corners, edge middles and centre of the view, are taken into the
            // layer's system, because straight edges may bend there. If one fails, the whole
            // raster is used for the placement.
            for (int i = 0; i < 3 && inLayer; ++i) {
                for (int j = 0; j < 3 && inLayer; ++j) {
                    const TGIS_Point3D p(ve.XMin + (ve.XMax - ve.XMin) * i / 2, ve.YMin + (ve.YMax - ve.YMin) * j / 2);
                    const auto r = Transform(p, *settings.CS, *cs);
                    inLayer = r.has_value();
                    if (r)
                        le.include(TGIS_Point(r->X, r->Y));
                }
            }
            bool invertible = false;
            const QTransform toPixel = item->ToMap.inverted(&invertible);
            if (inLayer && invertible) {
                const QRectF seen =
                    toPixel.mapRect(QRectF(le.XMin, le.YMin, le.XMax - le.XMin, le.YMax - le.YMin)).intersected(part);
                if (seen.isEmpty())
                    return nullptr; // nothing of the raster in view
                // Whole pixels outwards, 10.3 to 20.1 becoming 10 to 21. This keeps the part at
                // least one pixel wide and high, and both sizes are divided by below.
                part = QRectF(QPointF(std::floor(seen.left()), std::floor(seen.top())),
                              QPointF(std::ceil(seen.right()), std::ceil(seen.bottom())));
            }
        }
        const QPointF corners[3] = {item->ToMap.map(part.topLeft()), item->ToMap.map(part.topRight()),
                                    item->ToMap.map(part.bottomLeft())};
        QPointF m[3];
        for (int i = 0; i < 3; ++i) {
            const auto r = Transform(TGIS_Point3D(corners[i].x(), corners[i].y()), *cs, *settings.CS);
            if (!r)
                return nullptr;
            m[i] = QPointF(r->X, r->Y);
        }
        // The steps per pixel follow from three corners, so the placement is exact there and
        // approximate elsewhere, the fourth corner included. The origin is carried back to pixel
        // (0, 0): if the part starts at column 100, is 50 wide and its top edge runs from X 1000
        // to 1100, the step is 2 and, without rotation, the origin is at X 800.
        const QPointF ax = (m[1] - m[0]) / part.width();
        const QPointF ay = (m[2] - m[0]) / part.height();
        const QPointF origin = m[0] - ax * part.left() - ay * part.top();
        item->ToMap = QTransform(ax.x(), ax.y(), ay.x(), ay.y(), origin.x(), origin.y());
    }
    return item;
}
