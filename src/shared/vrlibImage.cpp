/*
 * Renders map extents to image files, converts and decodes pictures, and writes the world files
 * that place images on the map. An export runs from the adjusted extent through rendering and
 * saving to the world file. That last step reads the pixel size back from the saved image, so the
 * image must be on disk first. If only the world file fails, the export returns -1 but the image
 * remains.
 */
#include "shared/vrlibImage.h"

#include "kernel/GisImageFile.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/SaveFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The shortest form of up to 15 significant digits, "." decimals ("%.15g").
QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 15);
}

// Writes the picture in the format the extension names (TIFF through GDAL).
bool saveImage(const QImage& image, const QString& path, const char* format, int quality = -1)
{
    // TIFF takes its own route, where the quality argument has no effect.
    if (qstrcmp(format, "TIFF") == 0)
        return GisWriteTiffImage(image, path);
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    if (quality >= 0)
        writer.setQuality(quality);
    // After a failed write the output is cancelled and commit is not reached.
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Any suffix not listed falls through to BMP, so the name "map.gif" receives bitmap data.
const char* formatForSuffix(const QString& suffix)
{
    const QString s = suffix.toUpper();
    if (s == QLatin1String("JPG") || s == QLatin1String("JPEG"))
        return "JPEG";
    if (s == QLatin1String("PNG"))
        return "PNG";
    if (s == QLatin1String("TIF") || s == QLatin1String("TIFF"))
        return "TIFF";
    return "BMP";
}

QImage loadImage(const QString& path)
{
    QImageReader reader(path);
    // The content decides, not the name: a ".bmp" holding a PNG still loads.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

QList<TGIS_Point> planar(const QList<TGIS_Point3D>& corners)
{
    QList<TGIS_Point> out;
    out.reserve(corners.size());
    for (const TGIS_Point3D& p : corners)
        out.append(TGIS_Point(p.X, p.Y));
    return out;
}

int writeWorldFileTo(const QString& worldFile, const QString& image, const QList<TGIS_Point>& corners)
{
    if (corners.isEmpty() || !QFileInfo(image).isFile())
        return -1;
    int w = 0;
    int h = 0;
    // The size comes from the image file itself, so the pixel size in the world file matches what
    // is stored.
    if (GetImageSize(w, h, image) != 0)
        return -1;
    return platform::saveFileBytes(worldFile, WorldFileText(w, h, corners)) ? 0 : -1;
}

} // namespace

QString WorldFilePath(const QString& image)
{
    const QString suffix = QFileInfo(image).suffix();
    const QString upper = suffix.toUpper();
    QString ext = QStringLiteral(".wld");
    if (upper == QLatin1String("TIF"))
        ext = QStringLiteral(".tfw");
    else if (upper == QLatin1String("JPG"))
        ext = QStringLiteral(".jgw");
    else if (upper == QLatin1String("BMP"))
        ext = QStringLiteral(".bpw");
    else if (upper == QLatin1String("PNG"))
        ext = QStringLiteral(".pgw");
    // Cuts the suffix together with its dot: "map.tif" keeps 7 - 3 - 1 = 3 characters and becomes
    // "map.tfw". Only the last suffix goes, so "a.b.png" becomes "a.b.pgw". "map.jpeg" gets
    // ".wld".
    return (suffix.isEmpty() ? image : image.left(image.size() - suffix.size() - 1)) + ext;
}

QByteArray WorldFileText(int width, int height, const QList<TGIS_Point>& corners)
{
    // The bounds start inverted so that the first point sets all four. Two opposite corners are
    // enough, in either order.
    double xmin = std::numeric_limits<double>::max();
    double ymin = std::numeric_limits<double>::max();
    double xmax = std::numeric_limits<double>::lowest();
    double ymax = std::numeric_limits<double>::lowest();
    for (const TGIS_Point& p : corners) {
        xmin = std::min(xmin, p.X);
        ymin = std::min(ymin, p.Y);
        xmax = std::max(xmax, p.X);
        ymax = std::max(ymax, p.Y);
    }
    // Width and height must not be zero. For 100 x 50 pixels over (0, 0) to (200, 100), px is 2
    // and py is -2, negative because rows run down from the top. The last two lines are then 1 and
    // 99.
    const double px = (xmax - xmin) / width;
    const double py = (ymin - ymax) / height;
    const QByteArray eol("\r\n");
    // Lines 5 and 6 place the centre of the upper-left pixel, not its outer
    // corner: every reader of world files takes them so.
    return number(px) + eol + "0.00" + eol + "0.00" + eol + number(py) + eol + number(xmin + px / 2) + eol +
           number(ymax + py / 2) + eol;
}

int GetImageSize(int& width, int& height, const QString& file)
{
    if (!QFileInfo(file).isFile())
        return -1;
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The outputs are assigned only on success, here and in the fallback below, so a failed call
    // leaves the caller's values alone.
    if (size.isValid() && !size.isEmpty()) {
        width = size.width();
        height = size.height();
        return 0;
    }
    // TIFF and the rest that Qt has no plugin for here.
    int w = 0;
    int h = 0;
    if (!GisRasterFileSize(file, w, h))
        return -1;
    width = w;
    height = h;
    return 0;
}

int ConvertBmpToJpeg(const QString& target, const QString& bitmap)
{
    if (!QFileInfo(bitmap).isFile())
        return -1;
    const QImage image = loadImage(bitmap);
    if (image.isNull())
        return -1;
    // Quality set explicitly: Qt's default differs from the usual 90.
    return saveImage(image.convertToFormat(QImage::Format_RGB32), target, "JPEG", 90) ? 0 : -1;
}

int ConvertBmpToTiff(const QString& target, const QString& image)
{
    if (!QFileInfo(image).isFile())
        return -1;
    const QImage picture = loadImage(image);
    if (picture.isNull())
        return -1;
    return GisWriteTiffImage(picture, target) ? 0 : -1;
}

int WriteWorldFile(const QString& image, const QList<TGIS_Point3D>& corners)
{
    return WriteWorldFile(image, planar(corners));
}

int WriteWorldFile(const QString& image, const QList<TGIS_Point>& corners)
{
    return writeWorldFileTo(WorldFilePath(image), image, corners);
}

int WriteWorldFileAs(const QString& folder, const QString& image, const QList<TGIS_Point>& corners)
{
    // Only the file name is taken from the image's path; the image itself is still read from its
    // own folder.
    const QString name = QFileInfo(WorldFilePath(image)).fileName();
    return writeWorldFileTo(QDir(folder).filePath(name), image, corners);
}

int ExportExtentToImage(const QString& file, int width, double dpi, const TGIS_Extent& extent, TGIS_ViewerWnd& viewer)
{
    const double ew = extent.XMax - extent.XMin;
    const double eh = extent.YMax - extent.YMin;
    // The negated comparisons also reject NaN, which a plain "<= 0" would let through.
    if (width <= 0 || !(ew > 0) || !(eh > 0) || !(dpi > 0))
        return -1;
    const double hd = std::nearbyint(double(width) * eh / ew);
    // Checked while still a double, because converting an oversized value to int is undefined. A
    // very flat extent that rounds to zero rows is refused too.
    if (!(hd >= 1) || hd > 1e6)
        return -1;
    const int height = int(hd);
    TGIS_Extent square = extent;
    // Moves the top so that one pixel covers the same distance both ways. For width 1000 and an
    // extent of 300 x 200.5, the height is 668.33 rounded to 668 and the top lies 0.3 x 668 =
    // 200.4 above YMin.
    square.YMax = extent.YMin + ew / width * height;

    QString path = file;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".bmp");

    const QImage image = viewer.RenderToImage(QSize(width, height), dpi, square, true);
    // A failed allocation gives a null image.
    if (image.isNull() || image.width() != width || image.height() != height)
        return -1;
    // JPEG has no alpha channel, hence the conversion to RGB32 for that format alone.
    const char* format = formatForSuffix(QFileInfo(path).suffix());
    // The map is exported at full quality: a compressed format keeps every detail it can.
    if (!saveImage(qstrcmp(format, "JPEG") == 0 ? image.convertToFormat(QImage::Format_RGB32) : image, path, format,
                   qstrcmp(format, "JPEG") == 0 ? 100 : -1))
        return -1;
    // Takes the adjusted extent, not the requested one; otherwise the world file would not match
    // the rendered pixels.
    const QList<TGIS_Point> corners{{square.XMin, square.YMin}, {square.XMax, square.YMax}};
    return WriteWorldFile(path, corners);
}

int DecodeStoredPicture(const QByteArray& bytes, QImage& picture)
{
    if (bytes.isEmpty()) {
        // Failure clears the picture, so an image left from an earlier call cannot be mistaken for
        // this one.
        picture = QImage();
        return -1;
    }
    static const struct {
        const char* format;
        int code;
    } kOrder[] = {{"JPEG", 1}, {"PNG", 2}, {"BMP", 3}};
    for (const auto& entry : kOrder) {
        // Each attempt decodes into a fresh image, and the caller's picture is assigned only after
        // a successful load.
        QImage decoded;
        if (decoded.loadFromData(bytes, entry.format)) {
            picture = decoded;
            return entry.code;
        }
    }
    picture = QImage();
    return -1;
}
