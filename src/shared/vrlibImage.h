#pragma once
// Raster output of the map: an extent of the viewer rendered into an image
// file, bitmap to JPEG or TIFF, an image's size, and the world file that places
// an image in map coordinates. UI thread (the export draws a viewer).
//
// World files: six lines ending CR LF, numbers in the shortest form of up to
// 15 significant digits with "." decimals whatever the locale: pixel width,
// "0.00", "0.00", negative pixel height, and the map position of the centre of
// the upper-left pixel (as GDAL, and so our pixel layer, reads lines 5 and 6).
// The name is the image's with ".tfw" for ".tif", ".jgw" for ".jpg", ".bpw"
// for ".bmp", ".pgw" for ".png" (compared without case) and ".wld" for any
// other extension.

#include "kernel/GisTypes.h"

#include <QList>
#include <QString>

class QByteArray;
class QImage;
class TGIS_ViewerWnd;

// Renders the extent of the viewer (its layers, selection and paint-extra
// drawing) into a new image `width` pixels wide at the resolution. The height
// is width x extent height / extent width, halves to even, and the extent's
// top is moved so that pixels are square. ".bmp" is appended to a name without
// extension; the format follows the extension (BMP, JPEG, PNG or TIFF). The
// world file is written beside the image. 0, or -1 when the extent or width is
// empty, the image cannot be allocated or the file cannot be written.
int ExportExtentToImage(const QString& file, int width, double dpi, const TGIS_Extent& extent,
                        TGIS_ViewerWnd& viewer);

// Width and height of the picture in pixels; -1 when it cannot be read.
int GetImageSize(int& width, int& height, const QString& file);

// -1 when the source does not exist or cannot be read or the target cannot be
// written; else the picture is saved as a JPEG (quality 90) at the target, 0.
int ConvertBmpToJpeg(const QString& target, const QString& bitmap);
// The same, saved as a single-page TIFF.
int ConvertBmpToTiff(const QString& target, const QString& image);

// The world file's path for the image, beside it.
QString WorldFilePath(const QString& image);
// The world file's text for an image of width x height pixels whose corners are
// the extremes of the points.
QByteArray WorldFileText(int width, int height, const QList<TGIS_Point>& corners);

// -1 when the image does not exist, cannot be read, or no corner is given, or
// the world file cannot be written; else 0 with the world file beside the image.
int WriteWorldFile(const QString& image, const QList<TGIS_Point3D>& corners);
int WriteWorldFile(const QString& image, const QList<TGIS_Point>& corners);
// The same, with the world file written into the folder under the image's name.
int WriteWorldFileAs(const QString& folder, const QString& image, const QList<TGIS_Point>& corners);

// A picture of the user file store decoded as JPEG (1), else PNG (2), else a
// Windows bitmap (3); -1 for no bytes (a NULL blob) or bytes none of the three reads.
int DecodeStoredPicture(const QByteArray& bytes, QImage& picture);
