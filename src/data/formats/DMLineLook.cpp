/*
 * Turns an SVG line sample into line and area settings for a vector layer. The SVG is walked
 * element by element with a stack of inherited attributes until the first shape that paints
 * something. That shape's colours, width and dashes fill a DMLineLook, with lengths scaled from
 * user units to paper millimetres. Applying the look is a separate step that changes a parameter
 * section in place and does nothing when the look is invalid, so reading can fail without an error
 * path.
 */
#include "data/formats/DMLineLook.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>

namespace dm {
namespace {

constexpr double kMmPerPixel = 25.4 / 96.0;

// "10mm", "2.5cm", "1in", "40px", "40": millimetres; 0 when the text is not a length.
double lengthMm(QStringView text)
{
    // No sign is accepted, so a negative length fails the match and gives 0. Units are matched in
    // lower case only.
    static const QRegularExpression re(QStringLiteral("^\\s*([0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\\s*([a-z%]*)\\s*$"));
    const QRegularExpressionMatch m = re.match(text.toString());
    if (!m.hasMatch())
        return 0.0;
    const double v = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    if (unit == QLatin1String("mm"))
        return v;
    if (unit == QLatin1String("cm"))
        return v * 10.0;
    if (unit == QLatin1String("in"))
        return v * 25.4;
    if (unit == QLatin1String("pt"))
        return v * 25.4 / 72.0;
    if (unit.isEmpty() || unit == QLatin1String("px"))
        return v * kMmPerPixel;
    // "50%" and "2em" match the pattern but have no absolute size; the 0 makes the caller keep its
    // pixel scale.
    return 0.0;
}

// An empty result means "paints nothing", and a colour text Qt cannot read, such as "url(#g)",
// counts as that too.
std::optional<TGIS_Color> colourOf(QString text)
{
    text = text.trimmed();
    if (text.isEmpty() || text == QLatin1String("none") || text == QLatin1String("transparent"))
        return std::nullopt;
    static const QRegularExpression rgb(QStringLiteral("^rgb\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\)$"));
    if (const auto m = rgb.match(text); m.hasMatch())
        return GisColorFromRGB(std::min(255, m.captured(1).toInt()), std::min(255, m.captured(2).toInt()),
                               std::min(255, m.captured(3).toInt()));
    // Only red, green and blue are taken over; an alpha part is dropped.
    const QColor c = QColor::fromString(text);
    if (!c.isValid())
        return std::nullopt;
    return GisColorFromRGB(c.red(), c.green(), c.blue());
}

// The element's presentation attributes, its style="a:b;c:d" over them.
QHash<QString, QString> presentation(const QXmlStreamAttributes& attrs)
{
    QHash<QString, QString> out;
    for (const QXmlStreamAttribute& a : attrs)
        out.insert(a.name().toString(), a.value().toString());
    // Read after all attributes are in, so that its declarations overwrite them: stroke="red" with
    // style="stroke:blue" gives blue.
    const QString style = out.value(QStringLiteral("style"));
    for (const QString& decl : style.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = decl.indexOf(u':');
        if (colon > 0)
            out.insert(decl.left(colon).trimmed(), decl.mid(colon + 1).trimmed());
    }
    return out;
}

// The kernel's pen styles from a dash array (in user units, with the stroke width).
TGIS_PenStyle penStyleOf(const QString& dashes, double strokeUnits)
{
    if (dashes.trimmed().isEmpty() || dashes.trimmed() == QLatin1String("none"))
        return TGIS_PenStyle::Solid;
    QList<double> d;
    for (const QString& part : dashes.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double v = part.toDouble(&ok);
        if (!ok || v < 0)
            return TGIS_PenStyle::Solid;
        d << v;
    }
    if (d.isEmpty())
        return TGIS_PenStyle::Solid;
    if (d.size() % 2)
        d += d; // an odd list repeats to an even one
    // Even positions are drawn lengths, odd ones gaps; the gaps play no part in the choice.
    QList<double> on;
    for (qsizetype i = 0; i < d.size(); i += 2)
        on << d[i];
    // A drawn length of up to one and a half stroke widths looks like a dot.
    const double dot = std::max(strokeUnits * 1.5, 1e-9);
    double longest = 0.0;
    for (double v : on)
        longest = std::max(longest, v);
    if (longest <= dot)
        return TGIS_PenStyle::Dot;
    // Short means dot-sized or under 40% of the longest. At width 1, "8 2 1 2" draws 8 and 1: one
    // short, DashDot. "8 2 1 2 1 2" has two, DashDotDot, and "6 3" has none, Dash.
    int shortOnes = 0;
    for (double v : on)
        if (v <= dot || v < longest / 2.5)
            ++shortOnes;
    if (shortOnes == 0)
        return TGIS_PenStyle::Dash;
    return shortOnes >= 2 ? TGIS_PenStyle::DashDotDot : TGIS_PenStyle::DashDot;
}

bool isShape(QStringView name)
{
    return name == u"line" || name == u"polyline" || name == u"path" || name == u"rect" || name == u"polygon" ||
           name == u"circle" || name == u"ellipse";
}

} // namespace

DMLineLook ParseDMLineLook(QByteArrayView svg)
{
    DMLineLook look;
    QXmlStreamReader xml(svg.toByteArray());
    double mmPerUnit = kMmPerPixel;
    bool root = true;
    // Inherited presentation: groups pass their stroke and fill on.
    std::vector<QHash<QString, QString>> inherited{{}};
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            // The empty bottom entry stays, so back() is valid for every start element.
            if (inherited.size() > 1)
                inherited.pop_back();
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        QHash<QString, QString> here = inherited.back();
        const QHash<QString, QString> own = presentation(xml.attributes());
        for (auto it = own.begin(); it != own.end(); ++it)
            here.insert(it.key(), it.value());
        // Pushed before any of the exits below, because each end element pops one entry, whether
        // or not its element was a shape.
        inherited.push_back(here);
        if (root) {
            if (xml.name() != u"svg")
                return look;
            root = false;
            const double widthMm = lengthMm(own.value(QStringLiteral("width")));
            // The third number is the box's width: width="10mm" with viewBox "0 0 20 5" makes a
            // unit 0.5 mm.
            const QStringList box =
                own.value(QStringLiteral("viewBox")).split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
            // Without a view box a user unit is a pixel.
            if (box.size() == 4 && box[2].toDouble() > 0 && widthMm > 0)
                mmPerUnit = widthMm / box[2].toDouble();
            continue;
        }
        if (!isShape(xml.name()))
            continue;
        // SVG's default: filled black, not stroked.
        const auto stroke = colourOf(here.value(QStringLiteral("stroke"), QStringLiteral("none")));
        const auto fill = colourOf(here.value(QStringLiteral("fill"), QStringLiteral("black")));
        // These two never yield a fill, or the black default would turn a plain line into a filled
        // area.
        const bool opensLine = xml.name() == u"line" || xml.name() == u"polyline";
        // A shape that paints nothing, such as an invisible frame, is passed over and the search
        // goes on.
        if (!stroke && (!fill || opensLine))
            continue;
        look.valid = true;
        if (stroke) {
            look.hasStroke = true;
            look.stroke = *stroke;
            bool ok = false;
            const double w = here.value(QStringLiteral("stroke-width"), QStringLiteral("1")).toDouble(&ok);
            const double units = ok && w >= 0 ? w : 1.0;
            look.strokeMm = units * mmPerUnit;
            // Dashes are compared with the width in user units, not with strokeMm, since both must
            // be on the same scale.
            look.style = penStyleOf(here.value(QStringLiteral("stroke-dasharray")), units);
        }
        if (fill && !opensLine) {
            look.hasFill = true;
            look.fill = *fill;
        }
        // The first painting shape decides; later markup is not read, so damage there does not
        // matter.
        return look;
    }
    return look;
}

DMLineLook ReadDMLineLook(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A style file is a few hundred bytes; anything far larger is no line sample.
    const QByteArray bytes = f.read(1 << 20);
    return ParseDMLineLook(bytes);
}

QString DMPaperWidthText(double mm)
{
    const double pt = std::max(0.0, mm) * 72.0 / 25.4;
    // Two decimals: 0.25 mm is 0.7087 pt and gives "SIZE:0.71pt". A negative width has become 0 by
    // now.
    return QStringLiteral("SIZE:%1pt").arg(QString::number(std::round(pt * 100.0) / 100.0, 'f', 2));
}

void ApplyDMLineLook(TGIS_ParamsSectionVector& p, const DMLineLook& look, bool keepColour)
{
    if (!look.valid)
        return;
    if (look.hasStroke) {
        if (!keepColour) {
            p.Line.Color = look.stroke;
            p.Area.OutlineColor = look.stroke;
        }
        p.SetAsText(QStringLiteral("Line.Width"), DMPaperWidthText(look.strokeMm));
        p.SetAsText(QStringLiteral("Area.OutlineWidth"), DMPaperWidthText(look.strokeMm));
        p.Line.Style = look.style;
        p.Area.OutlineStyle = look.style;
        p.Line.Pattern = TGIS_BrushStyle::Solid;
    } else {
        // Without a stroke only the area outline is hidden; the section's line settings stay as
        // they were.
        p.Area.OutlineStyle = TGIS_PenStyle::Clear;
    }
    if (look.hasFill) {
        if (!keepColour)
            p.Area.Color = look.fill;
        p.Area.Pattern = TGIS_BrushStyle::Solid;
    } else {
        // Only the pattern changes here, so the section's area colour survives.
        p.Area.Pattern = TGIS_BrushStyle::Clear;
    }
}

} // namespace dm
