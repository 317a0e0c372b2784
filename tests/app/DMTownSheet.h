#pragma once
// A generated DM town sheet of the common class codes, for the tests that look
// at a read sheet on the screen and on paper: a contour, an index contour, two
// road edges, a railway, a water line, a boundary, a vegetation edge, an
// ordinary and a solid building, a triangulation point, a paddy symbol, a
// contour value and a place name. Things lie at known places: the positions
// below are metres east and north of the sheet's origin on a 1:1000 sheet, and
// `k` times that on a sheet of scale 1000 k, so the sheet looks the same on the
// paper of its own scale.

#include "data/formats/DMTestWriter.h"
#include "kernel/GisTypes.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace dmtown {

inline constexpr double kContourY = 110, kIndexY = 120, kRoadY = 60, kRailY = 40, kWaterY = 140;
inline const QRectF kBuilding(120, 70, 20, 20), kSolid(150, 70, 20, 20);
inline const TGIS_Point kTriangulation(60, 90), kPaddy(80, 90), kLabel(20, 160), kValue(100, 122);
inline const TGIS_Point kCentre(100, 100); // the middle of the drawn part
inline const QString kLabelText = QStringLiteral("中央公園"); // 字大 40
inline const QString kValueText = QStringLiteral("120");     // 字大 25

// Copies the shipped style set (resources/dmrsc) into `programFolder`/dmrsc,
// so the reader finds it there and nothing of the user's; false when a file
// did not copy.
inline bool CopyShippedStyleSet(const QString& programFolder)
{
    const QDir from(QDir(testsupport::fixturePath(QString())).absoluteFilePath(QStringLiteral("../../resources/dmrsc")));
    if (!from.exists())
        return false;
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString to = QDir(programFolder).filePath(QStringLiteral("dmrsc/") + from.relativeFilePath(f));
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(f, to))
            return false;
    }
    return true;
}

// The shipped colours of those codes (resources/dmrsc).
struct Rgb {
    int r, g, b;
};
inline constexpr Rgb kBrown{0xa0, 0x52, 0x2d}, kWater{0x00, 0x70, 0xc0}, kRoad{0x30, 0x30, 0x30},
    kBlack{0, 0, 0}, kRed{0xc0, 0, 0}, kGreen{0x2e, 0x8b, 0x57}, kBuildingFill{0xf2, 0xe6, 0xd0},
    kSolidFill{0xc8, 0xc8, 0xc8}, kWhite{255, 255, 255};

// Whether the pixels of a line across `at` (rows `reach` above and below for a
// line running east-west) hold a line of colour `want` at least `width` pixels
// wide on white paper. What a line takes from the paper, channel by channel,
// is its coverage times what its colour takes, however the smoothing spreads it
// over the rows, so the ratio of the channels gives the colour and their sum
// the width.
inline bool lineOfColour(const QImage& img, QPoint at, Rgb want, double width, int reach = 4)
{
    double taken[3] = {0, 0, 0};
    for (int dy = -reach; dy <= reach; ++dy) {
        const QPoint p(at.x(), at.y() + dy);
        if (!img.rect().contains(p))
            continue;
        const QColor c = img.pixelColor(p);
        taken[0] += 255 - c.red();
        taken[1] += 255 - c.green();
        taken[2] += 255 - c.blue();
    }
    const double colour[3] = {255.0 - want.r, 255.0 - want.g, 255.0 - want.b};
    double low = 1e9, high = 0;
    for (int i = 0; i < 3; ++i) {
        const double coverage = taken[i] / std::max(colour[i], 1.0);
        low = std::min(low, coverage);
        high = std::max(high, coverage);
    }
    return low >= width && high - low <= 0.25 * high;
}

// Whether some pixel within `radius` of `at` is colour `want`, alone or
// smoothed into the white paper by at most half.
inline bool pixelOfColour(const QImage& img, QPoint at, Rgb want, int radius)
{
    const double colour[3] = {255.0 - want.r, 255.0 - want.g, 255.0 - want.b};
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (!img.rect().contains(p))
                continue;
            const QColor c = img.pixelColor(p);
            const double taken[3] = {255.0 - c.red(), 255.0 - c.green(), 255.0 - c.blue()};
            double low = 1e9, high = 0;
            for (int i = 0; i < 3; ++i) {
                const double coverage = taken[i] / std::max(colour[i], 1.0);
                low = std::min(low, coverage);
                high = std::max(high, coverage);
            }
            if (low >= 0.5 && high <= 1.15 && high - low <= 0.15)
                return true;
        }
    return false;
}

class TownSheet {
public:
    explicit TownSheet(int scale) : m_scale(scale), m_k(scale / 1000.0)
    {
        // Millimetres on the large-scale sheets, centimetres from 1:2500 on,
        // as the sheets of those scales are made.
        m_header.scale = scale;
        m_header.unitCode = scale <= 1000 ? 1 : 10;
        m_perMetre = scale <= 1000 ? 1000 : 100;
    }

    double k() const { return m_k; }
    // A 1:1000 position on this sheet, in metres.
    TGIS_Point at(double x, double y) const { return TGIS_Point(x * m_k, y * m_k); }

    QByteArray bytes() const
    {
        std::vector<dmtest::Element> e;
        e.push_back(line("71", "02", {{10, kContourY}, {190, kContourY}}));
        e.push_back(line("71", "01", {{10, kIndexY}, {190, kIndexY}}));
        e.push_back(line("21", "01", {{10, kRoadY}, {190, kRoadY}}));
        e.push_back(line("21", "01", {{10, kRoadY + 6}, {190, kRoadY + 6}}));
        e.push_back(line("23", "01", {{10, kRailY}, {190, kRailY}}));
        e.push_back(line("51", "01", {{10, kWaterY}, {190, kWaterY}}));
        e.push_back(line("11", "04", {{185, 20}, {185, 180}}));
        e.push_back(line("63", "01", {{10, 20}, {60, 25}}));
        e.push_back(box("30", "01", kBuilding));
        e.push_back(box("30", "02", kSolid));
        e.push_back(symbol("73", "01", kTriangulation));
        e.push_back(symbol("63", "11", kPaddy));
        e.push_back(text("71", "01", kValue, 25, kValueText));
        e.push_back(text("30", "01", kLabel, 40, kLabelText));
        for (size_t i = 0; i < e.size(); ++i)
            e[i].id = int(i) + 1;
        return dmtest::file(m_header, e);
    }

private:
    long unit(double metres1000) const { return std::lround(metres1000 * m_k * m_perMetre); }

    dmtest::Element element(const char* type, const char* layer, const char* item) const
    {
        dmtest::Element e;
        e.type = type;
        e.layer = layer;
        e.item = item;
        e.figure = 1;
        return e;
    }
    // Points as (east, north) of the 1:1000 layout.
    dmtest::Element line(const char* layer, const char* item, const std::vector<std::pair<double, double>>& pts) const
    {
        dmtest::Element e = element("E2", layer, item);
        for (const auto& [x, y] : pts)
            e.points.push_back({unit(y), unit(x), 0});
        return e;
    }
    dmtest::Element box(const char* layer, const char* item, const QRectF& r) const
    {
        dmtest::Element e = line(layer, item,
                                 {{r.left(), r.top()}, {r.right(), r.top()}, {r.right(), r.bottom()},
                                  {r.left(), r.bottom()}, {r.left(), r.top()}});
        e.type = "E1";
        return e;
    }
    dmtest::Element symbol(const char* layer, const char* item, const TGIS_Point& p) const
    {
        dmtest::Element e = element("E5", layer, item);
        e.figure = 0;
        e.dataClass = 0;
        e.repX = unit(p.Y);
        e.repY = unit(p.X);
        return e;
    }
    dmtest::Element text(const char* layer, const char* item, const TGIS_Point& p, int size, const QString& s) const
    {
        dmtest::Element e = element("E7", layer, item);
        e.figure = 0;
        e.dataClass = 4;
        e.repX = unit(p.Y);
        e.repY = unit(p.X);
        e.annotation = dmtest::Annotation{0, 0, size, 0, 4, s, {}};
        return e;
    }

    int m_scale;
    double m_k;
    long m_perMetre = 1000;
    dmtest::Header m_header;
};

} // namespace dmtown
