#pragma once
// Raster files that Qt's image plugins cannot handle here (TIFF): their size,
// and writing a QImage as a single-page TIFF. Both go through GDAL. Any thread.

#include <QString>

class QImage;

// The image's width and height in pixels as GDAL reads it; false when GDAL
// cannot open it as a raster.
bool GisRasterFileSize(const QString& path, int& width, int& height);

// Writes the image as an uncompressed single-page RGB (RGBA when it has an
// alpha channel) TIFF: into a hidden file in the target's folder first, renamed
// over the target once complete, so a failed write leaves an existing file as it
// was. False with the reason in *error.
bool GisWriteTiffImage(const QImage& image, const QString& path, QString* error = nullptr);
