#pragma once
// A generated equirectangular picture whose colours encode the place on the
// picture: red and blue go once round a circle with the column, green down the
// rows. Smooth everywhere (no seam), so GL and CPU sampling agree closely and any
// pixel of a view tells which direction it shows. Used by the GL tests and the
// frame benchmark.

#include "views/PanoramaCamera.h"

#include <QImage>

#include <cmath>
#include <numbers>

namespace panotest {

inline QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int g = int(std::lround(255.0 * (y + 0.5) / height));
        for (int x = 0; x < width; ++x) {
            const double a = 2 * std::numbers::pi * (x + 0.5) / width;
            line[x] = qRgb(int(std::lround(128 + 127 * std::cos(a))), g, int(std::lround(128 + 127 * std::sin(a))));
        }
    }
    return image;
}

inline pano::TPanoTexel decode(QRgb c)
{
    double u = std::atan2(qBlue(c) - 128.0, qRed(c) - 128.0) / (2 * std::numbers::pi);
    if (u < 0)
        u += 1;
    return {u, qGreen(c) / 255.0};
}

// Distance of two columns as fractions of the width, across the seam.
inline double uDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 1 - d);
}

} // namespace panotest
