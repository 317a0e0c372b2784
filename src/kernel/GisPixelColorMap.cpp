/*
 * Turns grid values into colours. Statistics gathered from a grid feed the two classifiers, which
 * build zones coloured from a ramp; zones can also be read from text and written back. A colour
 * map answers for one value or paints a whole grid, looking at its zones first, then its ramp, and
 * falling back to grey when it has neither. Transparent black (0) stands for a cell that isn't
 * drawn.
 */
#include "kernel/GisPixelColorMap.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

namespace {

// QColor::fromRgb ignores the alpha byte, so each stop comes out opaque.
std::vector<QColor> colors(std::initializer_list<QRgb> list)
{
    std::vector<QColor> out;
    for (QRgb c : list)
        out.emplace_back(QColor::fromRgb(c));
    return out;
}

const std::vector<TGIS_ColorRamp>& ramps()
{
    // Built on first use and unchanged afterwards, so the pointers GisColorRamp hands out stay
    // valid until the program exits.
    static const std::vector<TGIS_ColorRamp> all = {
        {QStringLiteral("YellowGreen"), false,
         colors({0xFFFFFFCC, 0xFFD9F0A3, 0xFFADDD8E, 0xFF78C679, 0xFF31A354, 0xFF006837})},
        {QStringLiteral("Bathymetry2"), false,
         colors({0xFFFFFFD9, 0xFFC7E9B4, 0xFF7FCDBB, 0xFF41B6C4, 0xFF1D91C0, 0xFF225EA8, 0xFF0C2C84})},
        {QStringLiteral("UniquePastel"), true,
         colors({0xFFFBB4AE, 0xFFB3CDE3, 0xFFCCEBC5, 0xFFDECBE4, 0xFFFED9A6, 0xFFFFFFCC, 0xFFE5D8BD, 0xFFFDDAEC,
                 0xFFB3E2CD, 0xFFFDCDAC, 0xFFCBD5E8, 0xFFF4CAE4, 0xFFE6F5C9, 0xFFFFF2AE, 0xFFF1E2CC, 0xFFCCCCCC})},
        {QStringLiteral("Unique"), true,
         colors({0xFFE41A1C, 0xFF377EB8, 0xFF4DAF4A, 0xFF984EA3, 0xFFFF7F00, 0xFFFFFF33, 0xFFA65628, 0xFFF781BF,
                 0xFF999999, 0xFF66C2A5, 0xFFFC8D62, 0xFF8DA0CB, 0xFFE78AC3, 0xFFA6D854, 0xFFFFD92F, 0xFF1B9E77})},
    };
    return all;
}

QString number(double v)
{
    // Shortest digits that read back as the same double, so 0.1 is written as "0.1" and zone
    // bounds survive a round trip through text.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Reads "min,max,r:g:b[:a],legend". For example "10,5,255:0:0,low, wet" gives the range 5 to 10,
// opaque red and the legend "low, wet": the bounds are swapped into order, a missing alpha is 255,
// and commas after the colour belong to the legend.
std::optional<TGIS_PixelZone> GisParsePixelZone(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() < 3)
        return std::nullopt;
    TGIS_PixelZone z;
    bool okMin = false, okMax = false;
    z.Min = parts[0].trimmed().toDouble(&okMin);
    z.Max = parts[1].trimmed().toDouble(&okMax);
    const QStringList rgba = parts[2].trimmed().split(u':');
    if (!okMin || !okMax || rgba.size() < 3 || rgba.size() > 4)
        return std::nullopt;
    int c[4] = {0, 0, 0, 255};
    for (int i = 0; i < rgba.size(); ++i) {
        bool ok = false;
        c[i] = rgba[i].trimmed().toInt(&ok);
        if (!ok || c[i] < 0 || c[i] > 255)
            return std::nullopt;
    }
    z.Color = QColor(c[0], c[1], c[2], c[3]);
    z.Legend = parts.mid(3).join(u',');
    if (z.Min > z.Max)
        std::swap(z.Min, z.Max);
    return z;
}

QString GisPixelZoneText(const TGIS_PixelZone& zone)
{
    // The legend is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("%1,%2,%3:%4:%5:%6,%7")
        .arg(number(zone.Min), number(zone.Max))
        .arg(zone.Color.red())
        .arg(zone.Color.green())
        .arg(zone.Color.blue())
        .arg(zone.Color.alpha())
        .arg(zone.Legend);
}

const TGIS_ColorRamp* GisColorRamp(const QString& name)
{
    for (const TGIS_ColorRamp& r : ramps())
        if (r.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

QColor GisRampColor(const TGIS_ColorRamp& ramp, double t)
{
    if (ramp.Stops.empty())
        return QColor(Qt::gray);
    // A NaN would pass through the clamp and make the index conversion below undefined, so
    // non-finite positions take the first stop.
    if (ramp.Stops.size() == 1 || !std::isfinite(t))
        return ramp.Stops.front();
    t = std::clamp(t, 0.0, 1.0);
    const double at = t * double(ramp.Stops.size() - 1);
    // Capping the index at the last but one stop keeps i + 1 in range. With 6 stops, t = 1 gives
    // at = 5, i = 4, f = 1, which is exactly the last stop; t = 0.5 mixes stops 2 and 3 equally.
    const size_t i = std::min(size_t(at), ramp.Stops.size() - 2);
    const double f = at - double(i);
    const QColor& a = ramp.Stops[i];
    const QColor& b = ramp.Stops[i + 1];
    auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

std::vector<QColor> GisRampColors(const TGIS_ColorRamp& ramp, int n)
{
    std::vector<QColor> out;
    if (n <= 0 || ramp.Stops.empty())
        return out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        // Discrete ramps repeat from the start when n exceeds their stops. Others spread n colours
        // from end to end, so n = 3 samples 0, 0.5 and 1; n = 1 is handled apart to avoid 0/0.
        if (ramp.Discrete)
            out.push_back(ramp.Stops[size_t(i) % ramp.Stops.size()]);
        else
            out.push_back(GisRampColor(ramp, n == 1 ? 0.0 : double(i) / double(n - 1)));
    }
    return out;
}

TGIS_GridStatistics GisGridStatistics(std::span<const float> values, float noData, int distinctLimit)
{
    TGIS_GridStatistics s;
    std::unordered_set<float> distinct;
    bool tooMany = false;
    for (float v : values) {
        if (v == noData || !std::isfinite(v))
            continue;
        if (!s.Any) {
            s.Min = s.Max = v;
            s.Any = true;
        } else {
            s.Min = std::min(s.Min, double(v));
            s.Max = std::max(s.Max, double(v));
        }
        // Past the limit the set is dropped and no longer filled, while Min and Max go on. With a
        // limit of 2, the values 3, 1, 3, 7 give Min 1, Max 7 and an empty Distinct, so an empty
        // list can also mean too many values.
        if (!tooMany && distinct.insert(v).second && int(distinct.size()) > distinctLimit) {
            tooMany = true;
            distinct.clear();
        }
    }
    if (!tooMany) {
        s.Distinct.assign(distinct.begin(), distinct.end());
        std::sort(s.Distinct.begin(), s.Distinct.end());
    }
    return s;
}

std::vector<TGIS_PixelZone> GisClassifyGeometrical(const TGIS_GridStatistics& stats, int classes,
                                                   const TGIS_ColorRamp& ramp)
{
    std::vector<TGIS_PixelZone> zones;
    if (!stats.Any || classes <= 0)
        return zones;
    // A geometric series needs a positive start, so a minimum of zero or less is moved to 1 and
    // the shift is taken off each bound again. A minimum of -9 gives a shift of 10.
    const double shift = stats.Min > 0.0 ? 0.0 : 1.0 - stats.Min;
    const double lo = stats.Min + shift;
    const double hi = stats.Max + shift;
    const std::vector<QColor> c = GisRampColors(ramp, classes);
    // Each class is wider than the last by the same factor: 1 to 1000 in 3 classes has ratio 10
    // and bounds 1, 10, 100, 1000. The last class takes hi itself, so rounding in the repeated
    // products can't leave the maximum out.
    const double ratio = hi > lo ? std::pow(hi / lo, 1.0 / classes) : 1.0;
    double from = lo;
    for (int i = 0; i < classes; ++i) {
        const double to = i == classes - 1 ? hi : from * ratio;
        TGIS_PixelZone z;
        z.Min = from - shift;
        z.Max = to - shift;
        z.Color = c[size_t(i)];
        z.Legend = QStringLiteral("%1 - %2").arg(number(z.Min), number(z.Max));
        zones.push_back(z);
        from = to;
    }
    return zones;
}

std::vector<TGIS_PixelZone> GisClassifyUnique(const TGIS_GridStatistics& stats, const TGIS_ColorRamp& ramp)
{
    std::vector<TGIS_PixelZone> zones;
    const std::vector<QColor> c = GisRampColors(ramp, int(stats.Distinct.size()));
    // Each value becomes a zone of zero width. Distinct is sorted, so a long list meets the order
    // test for the binary search.
    for (size_t i = 0; i < stats.Distinct.size(); ++i)
        zones.push_back({stats.Distinct[i], stats.Distinct[i], c[i], number(stats.Distinct[i])});
    return zones;
}

void TGIS_PixelColorMap::GenerateRampEx(const TGIS_ColorRamp& ramp, double min, double max)
{
    // Zones take precedence in colorOf, so old ones must go for the ramp to show. Only the ramp's
    // address is kept, so the ramp must outlive its use here.
    Zones.clear();
    Ramp = &ramp;
    RampMin = min;
    RampMax = max;
}

bool TGIS_PixelColorMap::zonesInOrder() const
{
    // Small maps are scanned directly. Neighbours may share a bound: for 0-10 and 10-20, the value
    // 10 falls in the first zone under both searches.
    return Zones.size() > 8 &&
           std::adjacent_find(Zones.begin(), Zones.end(), [](const TGIS_PixelZone& a, const TGIS_PixelZone& b) {
               return a.Max > b.Min || a.Min > a.Max;
           }) == Zones.end();
}

QRgb TGIS_PixelColorMap::ColorOf(double value) const
{
    return colorOf(value, zonesInOrder());
}

QRgb TGIS_PixelColorMap::colorOf(double value, bool ordered) const
{
    if (!std::isfinite(value))
        return 0;
    if (ordered) {
        // Many zones one after another (classes): the one whose range holds the value.
        auto it = std::lower_bound(Zones.begin(), Zones.end(), value,
                                   [](const TGIS_PixelZone& z, double v) { return z.Max < v; });
        if (it != Zones.end() && value >= it->Min)
            return it->Color.rgba();
    } else {
        for (const TGIS_PixelZone& z : Zones)
            if (value >= z.Min && value <= z.Max)
                return z.Color.rgba();
    }
    const double span = RampMax - RampMin;
    const double t = span > 0.0 ? (value - RampMin) / span : 0.0;
    if (Ramp) {
        // The tolerance absorbs rounding at the ends: for 0 to 100 it is 1e-7, so a value just
        // past 100 gets the end colour and 101 is not drawn.
        if (value < RampMin - std::fabs(span) * 1e-9 || value > RampMax + std::fabs(span) * 1e-9)
            return 0;
        return GisRampColor(*Ramp, t).rgba();
    }
    if (!Zones.empty())
        return 0; // a value of no zone is not drawn
    // Plain grey from RampMin (black) to RampMax (white), clamped beyond them: 50 in 0 to 200
    // gives 64.
    const int g = int(std::lround(std::clamp(t, 0.0, 1.0) * 255.0));
    return qRgba(g, g, g, 255);
}

QImage TGIS_PixelColorMap::Paint(std::span<const double> values, int width, int height, double noData,
                                 bool hasNoData, double cellWidth, double cellHeight) const
{
    QImage img(width, height, QImage::Format_ARGB32);
    if (img.isNull() || values.size() < size_t(width) * size_t(height))
        return {};
    auto isNoData = [&](double v) { return !std::isfinite(v) || (hasNoData && v == noData); };
    auto at = [&](int x, int y) { return values[size_t(y) * size_t(width) + size_t(x)]; };
    // The order test walks the zones, so it is done once per image and not for each cell.
    const bool ordered = zonesInOrder();
    // Hill shading from the north-west, 45 degrees above the horizon.
    const double zenith = std::numbers::pi / 4.0;
    const double azimuth = std::numbers::pi * 3.0 / 4.0; // 315 degrees, counted as the slope formula wants
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double v = at(x, y);
            if (isNoData(v)) {
                line[x] = 0;
                continue;
            }
            QRgb c = colorOf(v, ordered);
            if (qAlpha(c) == 0) {
                line[x] = 0;
                continue;
            }
            double shade = 1.0;
            if (GridShadow && cellWidth > 0 && cellHeight > 0) {
                auto z = [&](int dx, int dy) {
                    const int xx = std::clamp(x + dx, 0, width - 1);
                    const int yy = std::clamp(y + dy, 0, height - 1);
                    const double w = at(xx, yy);
                    // Neighbours beyond the edge repeat the border cell, and those without data
                    // take the centre value, so gaps don't look like cliffs.
                    return isNoData(w) ? v : w;
                };
                // Horn's weighted differences; y grows southwards in the image.
                const double dzdx = ((z(1, -1) + 2 * z(1, 0) + z(1, 1)) - (z(-1, -1) + 2 * z(-1, 0) + z(-1, 1))) /
                                    (8.0 * cellWidth);
                const double dzdy = ((z(-1, 1) + 2 * z(0, 1) + z(1, 1)) - (z(-1, -1) + 2 * z(0, -1) + z(1, -1))) /
                                    (8.0 * cellHeight);
                const double slope = std::atan(std::hypot(dzdx, dzdy));
                // Ground rising to the south-east has both differences positive, giving an aspect
                // of 135 degrees when they are equal; that matches azimuth and is lit most.
                const double aspect = std::atan2(dzdy, -dzdx);
                const double lit = std::cos(zenith) * std::cos(slope) +
                                   std::sin(zenith) * std::sin(slope) * std::cos(azimuth - aspect);
                // The 0.35 floor keeps slopes turned from the light readable. Flat ground has lit
                // = 0.707 and shade = 0.81, so a channel of 200 becomes 162; alpha is left as it
                // was.
                shade = 0.35 + 0.65 * std::clamp(lit, 0.0, 1.0);
            }
            const int a = qAlpha(c);
            auto ch = [&](int value) { return std::clamp(int(std::lround(value * shade)), 0, 255); };
            line[x] = qRgba(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)), a);
        }
    }
    return img;
}
