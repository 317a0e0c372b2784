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
#include <utility>
#include <vector>

namespace panotest {

inline QImage pattern(int width, int height)
{
    std::vector<std::pair<int, int>> columns(size_t(std::max(width, 0)));
    for (int x = 0; x < width; ++x) {
        const double a = 2 * std::numbers::pi * (x + 0.5) / width;
        columns[size_t(x)] = {int(std::lround(128 + 127 * std::cos(a))), int(std::lround(128 + 127 * std::sin(a)))};
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int g = int(std::lround(255.0 * (y + 0.5) / height));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(columns[size_t(x)].first, g, columns[size_t(x)].second);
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
