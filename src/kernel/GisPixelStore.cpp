/*
 * Writes tiled GeoPackage rasters through GDAL and opens them again as pixel layers. A writer goes
 * through Build, then WriteImage as often as needed, then Finish; the dataset handle in Data tells
 * these calls whether a store is open, and m_width and m_height bound the writes. Finish removes
 * the file when it fails, and the destructor removes it while the dataset is still open. Opening
 * goes the other way: it reads the definition, finds the SQLite file and hands GDAL the name made
 * by GisPixelStoreGdalName.
 */
#include "kernel/GisPixelStore.h"

#include "kernel/GisGdal_p.h"
#include "kernel/GisLayerDefinition.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString orFallback(const QString& gdal, const QString& fallback)
{
    return gdal.isEmpty() ? fallback : gdal;
}

} // namespace

// A non-null ds marks a store under construction; format is the one really used, which for JPEG
// can differ from the one asked for.
struct TGIS_PixelStoreWriter::Data {
    GisGdalDataset ds;
    QString path;
    TGIS_PixelSubFormat format;
    int tile = 256;

    void close() { ds.reset(); }
};

TGIS_PixelStoreWriter::TGIS_PixelStoreWriter() : d(std::make_unique<Data>()) {}

TGIS_PixelStoreWriter::~TGIS_PixelStoreWriter()
{
    // Finish has already reset ds, so a completed store stays on disk.
    if (d->ds)
        Abandon();
}

QString GisPixelStoreGdalName(const QString& sqlitePath, const QString& table)
{
    return QStringLiteral("GPKG:") + sqlitePath + QLatin1Char(':') + table;
}

bool TGIS_PixelStoreWriter::Build(const QString& sqlitePath, const QString& table,
                                  const TGIS_CSCoordinateSystemPtr& cs, const TGIS_Extent& extent, int width,
                                  int height, const TGIS_PixelSubFormat& format, int tileSize, QString* error)
{
    if (d->ds) {
        setError(error, QStringLiteral("ピクセルストアは作成中です"));
        return false;
    }
    // Written as !(a > b) so that a NaN bound is refused along with an empty or reversed extent;
    // the divisions by width and height below rely on this check.
    if (width <= 0 || height <= 0 || !(extent.XMax > extent.XMin) || !(extent.YMax > extent.YMin)) {
        setError(error, QStringLiteral("ピクセルストアの範囲または画像サイズが正しくありません"));
        return false;
    }
    // A failed creation below deletes the file at this path, so a file that was there before must
    // never get that far.
    if (QFileInfo::exists(sqlitePath)) {
        setError(error, QStringLiteral("既にファイルがあります: %1").arg(sqlitePath));
        return false;
    }
    GisGdalErrorScope scope;
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    if (!driver) {
        setError(error, QStringLiteral("GDAL に GPKG ドライバーがありません"));
        return false;
    }
    d->format = format;
    // JPEG has no alpha channel: ARGB tiles are PNG.
    if (format.Format == TGIS_PixelSubFormat::Compression::JPEG)
        d->format.Pixel = TGIS_PixelSubFormat::PixelFormat::RGB;
    d->tile = tileSize > 0 ? tileSize : 256;
    const bool jpeg = d->format.Format == TGIS_PixelSubFormat::Compression::JPEG;
    const int quality = std::clamp(format.Quality, 1, 100);
    const QByteArray tableOption = "RASTER_TABLE=" + table.toUtf8();
    const QByteArray block = "BLOCKSIZE=" + QByteArray::number(std::clamp(d->tile, 64, 4096));
    const QByteArray formatOption = QByteArray("TILE_FORMAT=") + (jpeg ? "JPEG" : "PNG");
    // Quality maps to zlib's levels 1..9: 1 gives 11/11 = 1, 50 gives 60/11 = 5, and 100 gives
    // 110/11 = 10, clamped to 9.
    const QByteArray qualityOption = jpeg ? "QUALITY=" + QByteArray::number(quality)
                                          : "ZLEVEL=" + QByteArray::number(std::clamp((quality + 10) / 11, 1, 9));
    // GDAL gets bare pointers into the byte arrays above, so these must stay alive until
    // GDALCreate returns; the null ends the list.
    const char* options[] = {tableOption.constData(), block.constData(), formatOption.constData(),
                             qualityOption.constData(), nullptr};
    const QByteArray name = QFile::encodeName(sqlitePath);
    d->ds.reset(GDALCreate(driver, name.constData(), width, height, d->format.Bands(), GDT_Byte,
                           const_cast<char**>(options)));
    if (!d->ds) {
        setError(error, orFallback(scope.FirstError(), QStringLiteral("ピクセルストアを作成できません: %1").arg(sqlitePath)));
        QFile::remove(sqlitePath);
        return false;
    }
    d->path = sqlitePath;
    // Origin at the upper-left corner, rows running down: an extent of 0..1000 by 0..500 at 500 x
    // 250 pixels gives {0, 2, 0, 500, 0, -2}.
    double g[6] = {extent.XMin, (extent.XMax - extent.XMin) / width, 0.0, extent.YMax, 0.0,
                   -(extent.YMax - extent.YMin) / height};
    GDALSetGeoTransform(d->ds.get(), g);
    if (cs) {
        const QByteArray wkt = cs->WKT().toUtf8();
        if (!wkt.isEmpty())
            GDALSetProjection(d->ds.get(), wkt.constData());
    }
    m_width = width;
    m_height = height;
    return true;
}

bool TGIS_PixelStoreWriter::WriteImage(int x, int y, const QImage& image, QString* error)
{
    if (!d->ds || image.isNull()) {
        setError(error, QStringLiteral("ピクセルストアに書き込めません"));
        return false;
    }
    // Cuts the image to the store: one 50 pixels wide at x = -10 gives x0 = 0 and x1 = 40, so 40
    // columns are written, starting with the image's column 10.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(m_width, x + image.width()), y1 = std::min(m_height, y + image.height());
    // An image wholly outside the store counts as written.
    if (x1 <= x0 || y1 <= y0)
        return true;
    const int bands = d->format.Bands();
    QImage src;
    if (bands == 1) {
        // qGray's weights (Qt's own grey conversion works in linear light and
        // comes out lighter than every other program's grey).
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        src = QImage(argb.size(), QImage::Format_Grayscale8);
        for (int row = 0; row < argb.height(); ++row) {
            const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(row));
            uchar* out = src.scanLine(row);
            for (int col = 0; col < argb.width(); ++col)
                out[col] = uchar(qGray(in[col]));
        }
    } else if (bands == 3)
        src = image.convertToFormat(QImage::Format_RGB888);
    else
        src = image.convertToFormat(QImage::Format_RGBA8888);
    const int w = x1 - x0, h = y1 - y0;
    // Skips the rows and columns cut off above and to the left; bytesPerLine is used because Qt
    // pads its scan lines.
    const uchar* first = src.constBits() + size_t(y0 - y) * size_t(src.bytesPerLine()) + size_t(x0 - x) * size_t(bands);
    std::vector<int> map(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b)
        map[size_t(b)] = b + 1;
    GisGdalErrorScope scope;
    // Pixels are interleaved: the step is bands bytes to the next pixel, one scan line to the next
    // row and 1 byte to the next band. GF_Write only reads the buffer, which makes the const_cast
    // harmless.
    const CPLErr rc = GDALDatasetRasterIO(d->ds.get(), GF_Write, x0, y0, w, h, const_cast<uchar*>(first), w, h, GDT_Byte,
                                          bands, map.data(), bands, int(src.bytesPerLine()), 1);
    if (rc != CE_None) {
        setError(error, orFallback(scope.FirstError(), QStringLiteral("ピクセルストアに書き込めません")));
        return false;
    }
    return true;
}

bool TGIS_PixelStoreWriter::Finish(QString* error)
{
    if (!d->ds) {
        setError(error, QStringLiteral("ピクセルストアは作成されていません"));
        return false;
    }
    GisGdalErrorScope scope;
    GDALFlushCache(d->ds.get());
    // Overviews halve until the whole image fits one tile.
    std::vector<int> levels;
    // With 1000 pixels and tiles of 256, factor 2 leaves 500 and 4 leaves 250; 8 would leave 125,
    // below 128, so the levels are 2 and 4.
    for (int f = 2; std::max(m_width, m_height) / f >= d->tile / 2 && f <= 1 << 20; f *= 2)
        levels.push_back(f);
    bool ok = true;
    if (!levels.empty())
        ok = GDALBuildOverviews(d->ds.get(), "AVERAGE", int(levels.size()), levels.data(), 0, nullptr, nullptr, nullptr)
             == CE_None;
    // Closing can still write, so it comes before the error check, while scope is collecting, and
    // before the file is removed.
    d->close();
    if (!ok || scope.HasErrors()) {
        setError(error, orFallback(scope.FirstError(), QStringLiteral("ピクセルストアを完成できません")));
        QFile::remove(d->path);
        return false;
    }
    return true;
}

void TGIS_PixelStoreWriter::Abandon()
{
    d->close();
    if (!d->path.isEmpty())
        QFile::remove(d->path);
}

bool TGIS_LayerPixelStoreSqlite::Open()
{
    setLastError(QString());
    QString why;
    const auto def = TGIS_LayerDefinition::FromFile(Path(), &why);
    if (!def) {
        setLastError(why);
        return false;
    }
    if (def->Storage().compare(QStringLiteral("PixelStore2"), Qt::CaseInsensitive) != 0) {
        setLastError(QStringLiteral("ピクセルストアの定義ではありません: %1").arg(Path()));
        return false;
    }
    const QFileInfo fi(Path());
    const QString stored = def->Value(QStringLiteral("Sqlite")).trimmed();
    // The definition is rewritten with the file's name alone after an export;
    // a full path written on another machine is looked for beside it too.
    QString sqlite = platform::localPathFromStored(stored, fi.absolutePath());
    if (!QFileInfo::exists(sqlite))
        sqlite = fi.absolutePath() + QLatin1Char('/') + QFileInfo(sqlite).fileName();
    m_sqlite = QDir::cleanPath(sqlite);
    // Without a "Layer=" entry the table bears the definition file's own name.
    m_table = def->Value(QStringLiteral("Layer")).trimmed();
    if (m_table.isEmpty())
        m_table = fi.completeBaseName();
    // Tested here so that a missing file gets its own message, not the one about an unreadable
    // store; a folder of that name is refused too.
    if (!QFileInfo(m_sqlite).isFile()) {
        setLastError(QStringLiteral("ピクセルストアのファイルが見つかりません: %1").arg(m_sqlite));
        return false;
    }
    GisGdalErrorScope scope; // the GPKG driver warns about the ".sqlite" extension
    if (!openRasterSource(GisPixelStoreGdalName(m_sqlite, m_table), nullptr)) {
        // Stores of the Windows program have a layout of their own.
        setLastError(QStringLiteral("このピクセルストアは読み込めません（この形式のストアではありません）: %1").arg(m_sqlite));
        return false;
    }
    return true;
}
