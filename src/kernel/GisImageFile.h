#pragma once
// Raster files that Qt's image plugins cannot handle here (TIFF): their size,
// and writing a QImage as a single-page TIFF. Both go through GDAL. Any thread.

#include <QString>

#include <array>

class QImage;

// The image's width and height in pixels as GDAL reads it; false when GDAL
// cannot open it as a raster.
bool GisRasterFileSize(const QString& path, int& width, int& height);

// Writes the image as an uncompressed single-page RGB (RGBA when it has an
// alpha channel) TIFF: into a hidden file in the target's folder first, renamed
// over the target once complete, so a failed write leaves an existing file as it
// was. False with the reason in *error. With a geotransform (pixel corner to
// map: X = g0 + col g1 + row g2, Y = g3 + col g4 + row g5) the file is a GeoTIFF,
// with the system of `wkt` when one is given.
bool GisWriteTiffImage(const QImage& image, const QString& path, QString* error = nullptr,
                       const std::array<double, 6>* geoTransform = nullptr, const QString& wkt = QString());
