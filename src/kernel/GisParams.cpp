/*
 * Turns map drawing settings into text and back, and holds the list of sections that carry them.
 * The value types at the top each read and write their own text form, and reading gives nullopt
 * when the text is not understood. The props() table ties each text key to a field of a section
 * and to the reader and writer for its type, so GetAsText, SetAsText and Keys all work from that
 * one table. The list owns its sections by pointer, and its constructor, Delete and Clear each
 * leave at least one section in place.
 */
#include "kernel/GisParams.h"

#include <QLocale>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

QString num(double v)
{
    // Shortest text that reads back to the same double, "." whatever the locale.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> readNumber(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Splits "<number>[blanks]<unit>" into its two texts.
bool splitNumberUnit(const QString& text, QString* number, QString* unit)
{
    // "12.5 mm" gives "12.5" and "mm". The scan only collects characters a number may hold and
    // does not check their order: "1-2" passes whole as the number, and readNumber refuses it
    // afterwards.
    const QString t = text.trimmed();
    qsizetype i = 0;
    // An "e" belongs to the number only when something precedes it and a digit or sign follows, so
    // "2e3m" splits into "2e3" and "m", while "2em" splits into "2" and "em".
    while (i < t.size() && (t[i].isDigit() || t[i] == u'.' || t[i] == u'-' || t[i] == u'+' ||
                            ((t[i] == u'e' || t[i] == u'E') && i > 0 && i + 1 < t.size() &&
                             (t[i + 1].isDigit() || t[i + 1] == u'-' || t[i + 1] == u'+'))))
        ++i;
    *number = t.left(i);
    *unit = t.mid(i).trimmed();
    // The unit may come back empty, and each caller decides what that means. Only a missing number
    // is a failure.
    return !number->isEmpty();
}

// Px and Dip have 0 in both columns: they are not ground distances, and ToPoints works them out
// itself instead of using the points column.
struct UnitName {
    TGIS_SizeUnit unit;
    const char* name;
    double points; // points per unit of a screen size; 0 for ground distances
    double metres; // metres per unit of a ground distance; 0 for screen sizes
};

// Every metric unit is a ground distance: the program's own defaults ("SIZE:2500mm"
// DGN text, "SIZE:25mm" DM point symbols) only make sense on the map.
const UnitName kUnits[] = {
    {TGIS_SizeUnit::Twips, "twips", 1.0 / 20.0, 0.0}, {TGIS_SizeUnit::Px, "px", 0.0, 0.0},
    {TGIS_SizeUnit::Dip, "dip", 0.0, 0.0},            {TGIS_SizeUnit::Pt, "pt", 1.0, 0.0},
    {TGIS_SizeUnit::Mm, "mm", 0.0, 0.001},            {TGIS_SizeUnit::Cm, "cm", 0.0, 0.01},
    {TGIS_SizeUnit::M, "m", 0.0, 1.0},                {TGIS_SizeUnit::Km, "km", 0.0, 1000.0},
    {TGIS_SizeUnit::In, "in", 72.0, 0.0},             {TGIS_SizeUnit::Ft, "ft", 0.0, 0.3048},
    {TGIS_SizeUnit::Yd, "yd", 0.0, 0.9144},           {TGIS_SizeUnit::Mi, "mi", 0.0, 1609.344},
    {TGIS_SizeUnit::Nm, "nm", 0.0, 1852.0},
};

// The singular "twip" is accepted on reading only; the table's "twips" is what gets written.
std::optional<TGIS_SizeUnit> unitOf(const QString& name)
{
    if (name.compare(QLatin1String("twip"), Qt::CaseInsensitive) == 0)
        return TGIS_SizeUnit::Twips;
    for (const UnitName& u : kUnits)
        if (name.compare(QLatin1String(u.name), Qt::CaseInsensitive) == 0)
            return u.unit;
    return std::nullopt;
}

// A unit with no row falls back to the first one, twips, so the returned reference is valid for
// any value. The twips row must therefore stay first.
const UnitName& unitInfo(TGIS_SizeUnit u)
{
    for (const UnitName& n : kUnits)
        if (n.unit == u)
            return n;
    return kUnits[0];
}

bool startsWithWord(const QString& t, const char* word)
{
    return t.startsWith(QLatin1String(word), Qt::CaseInsensitive);
}

// Any other text gives nullopt and not false, so that boolProp can report the failure and leave
// the setting alone.
std::optional<bool> readBool(const QString& text)
{
    const QString t = text.trimmed().toUpper();
    if (t == u"1" || t == u"YES" || t == u"TRUE" || t == u"T")
        return true;
    if (t == u"0" || t == u"NO" || t == u"FALSE" || t == u"F")
        return false;
    return std::nullopt;
}

QString boolText(bool b)
{
    return b ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Enumerations are written by name and read by name or by number.
template <class E>
struct EnumNames {
    // The position of a name is the numeric value of its enumerator, so the names must follow the
    // order of the enum. The list only refers to its array, which lives as long as the table
    // because the table is initialised directly from braces; passing the names through a
    // constructor would leave the list dangling.
    std::initializer_list<const char*> names;

    QString text(E e) const
    {
        const int i = int(e);
        return i >= 0 && size_t(i) < names.size() ? QLatin1String(names.begin()[i]) : QString::number(i);
    }
    // With kPen, "dash" and "1" both give the value 1. Names are tried first, then a number, which
    // counts only when it has a name.
    std::optional<E> read(const QString& t) const
    {
        const QString s = t.trimmed();
        int i = 0;
        for (const char* n : names) {
            if (s.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return E(i);
            ++i;
        }
        bool ok = false;
        const int v = s.toInt(&ok);
        if (ok && v >= 0 && size_t(v) < names.size())
            return E(v);
        return std::nullopt;
    }
};

const EnumNames<TGIS_BrushStyle> kBrush{{"Solid", "Clear", "Horizontal", "Vertical", "FDiagonal", "BDiagonal", "Cross", "DiagCross"}};
const EnumNames<TGIS_MarkerStyle> kMarker{
    {"Box", "Circle", "Cross", "DiagCross", "TriangleUp", "TriangleDown", "TriangleLeft", "TriangleRight"}};
const EnumNames<TGIS_PenStyle> kPen{{"Solid", "Dash", "Dot", "DashDot", "DashDotDot", "Clear"}};
const EnumNames<TGIS_LabelAlignment> kAlign{{"Single", "Center", "LeftJustify", "RightJustify", "Follow"}};
const EnumNames<TGIS_3DGroundType> kGround{{"AboveZero", "AboveDem", "OnDem"}};

} // namespace

// ---------------------------------------------------------------- values

std::optional<TGIS_FieldBinding> TGIS_FieldBinding::FromText(const QString& text)
{
    // "FIELD:WIDTH:2.5 mm" gives the field WIDTH, the factor 2.5 and the unit "mm". The first
    // colon after the prefix ends the name, so a field name holding a colon cannot be written this
    // way.
    const QString t = text.trimmed();
    if (!startsWithWord(t, "FIELD:"))
        return std::nullopt;
    const QString rest = t.mid(6);
    const qsizetype colon = rest.indexOf(u':');
    TGIS_FieldBinding b;
    b.Field = (colon < 0 ? rest : rest.left(colon)).trimmed();
    if (b.Field.isEmpty())
        return std::nullopt;
    // Once there is a second colon a number must follow it: "FIELD:WIDTH:" is refused. The unit is
    // kept as text and is not checked against kUnits here.
    if (colon >= 0) {
        QString number, unit;
        if (!splitNumberUnit(rest.mid(colon + 1), &number, &unit))
            return std::nullopt;
        const auto f = readNumber(number);
        if (!f)
            return std::nullopt;
        b.Factor = *f;
        b.Unit = unit;
    }
    return b;
}

QString TGIS_FieldBinding::AsText() const
{
    if (Factor == 1.0 && Unit.isEmpty())
        return QStringLiteral("FIELD:") + Field;
    // Both texts go in with one arg call, so a "%2" inside the field name is not taken for a
    // placeholder, as it would be with two chained calls.
    QString t = QStringLiteral("FIELD:%1:%2").arg(Field, num(Factor));
    if (!Unit.isEmpty())
        t += u' ' + Unit;
    return t;
}

// The sign of a plain integer chooses the unit: 20 is 20 twips (1 point), -3 is 3 pixels. The
// value becomes a double before it is negated, since negating the lowest int would overflow.
TGIS_ParamSize TGIS_ParamSize::FromInt(int value)
{
    TGIS_ParamSize s;
    if (value < 0) {
        s.Unit = TGIS_SizeUnit::Px;
        s.Value = -double(value);
    } else {
        s.Unit = TGIS_SizeUnit::Twips;
        s.Value = double(value);
    }
    return s;
}

TGIS_ParamSize TGIS_ParamSize::Of(double value, TGIS_SizeUnit unit)
{
    TGIS_ParamSize s;
    s.Value = value;
    s.Unit = unit;
    return s;
}

std::optional<TGIS_ParamSize> TGIS_ParamSize::FromText(const QString& text)
{
    // The forms are tried in turn: RENDERER, a field binding, "SIZE:" with a number and unit, then
    // a plain integer as in FromInt. A malformed "FIELD:" text falls through to the integer test
    // and fails there.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("RENDERER"), Qt::CaseInsensitive) == 0) {
        TGIS_ParamSize s;
        s.FromRenderer = true;
        return s;
    }
    if (const auto b = TGIS_FieldBinding::FromText(t)) {
        TGIS_ParamSize s;
        s.Binding = *b;
        return s;
    }
    if (startsWithWord(t, "SIZE:")) {
        QString number, unit;
        if (!splitNumberUnit(t.mid(5), &number, &unit))
            return std::nullopt;
        // A minus sign means pixels only in the plain integer form; after "SIZE:" the unit is
        // spelled out, so a negative number is refused.
        const auto v = readNumber(number);
        if (!v || *v < 0)
            return std::nullopt;
        // Without a unit the number is in twips, so "SIZE:40" and "40" give the same size. An
        // unknown unit fails and does not fall back to twips.
        TGIS_SizeUnit u = TGIS_SizeUnit::Twips;
        if (!unit.isEmpty()) {
            const auto known = unitOf(unit);
            if (!known)
                return std::nullopt;
            u = *known;
        }
        return Of(*v, u);
    }
    bool ok = false;
    const int i = t.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return FromInt(i);
}

QString TGIS_ParamSize::AsText() const
{
    // The renderer flag and the binding come before the number, because Value and Unit do not
    // describe the size when either is set.
    if (FromRenderer)
        return QStringLiteral("RENDERER");
    if (Binding.IsSet())
        return Binding.AsText();
    // Whole twips are written as a plain integer, which FromText reads back as twips; the limit
    // keeps it within the int that toInt can read. 40 twips gives "40", while 2.5 twips gives
    // "SIZE:2.5twips".
    if (Unit == TGIS_SizeUnit::Twips && Value == std::floor(Value) && Value < 2e9)
        return QString::number(qint64(Value));
    return QStringLiteral("SIZE:") + num(Value) + QLatin1String(unitInfo(Unit).name);
}

// The reverse of FromInt, rounded to a whole number: 3 pixels gives -3 and 40 twips gives 40.
// Other units, bound sizes and renderer sizes have no integer form and give 0, which cannot be
// told from a real size of zero.
int TGIS_ParamSize::AsInt() const
{
    if (Binding.IsSet() || FromRenderer)
        return 0;
    if (Unit == TGIS_SizeUnit::Twips)
        return int(std::lround(Value));
    if (Unit == TGIS_SizeUnit::Px)
        return -int(std::lround(Value));
    return 0;
}

bool TGIS_ParamSize::IsMapUnits() const
{
    // Only units with a metres entry are ground distances; the screen units have 0 there.
    return UnitMetres() > 0.0;
}

double TGIS_ParamSize::UnitMetres() const
{
    return unitInfo(Unit).metres;
}

double TGIS_ParamSize::ToPoints(double dpi) const
{
    // These sizes depend on a record, the renderer or the map scale, none of which is known here,
    // so 0 stands for "no fixed screen size".
    if (Binding.IsSet() || FromRenderer || IsMapUnits())
        return 0.0;
    // Pixels are the one unit that depends on dpi: 4 px at 96 dpi is 3 points. A dpi of zero or
    // less gives 0 and avoids the division.
    if (Unit == TGIS_SizeUnit::Px)
        return dpi > 0 ? Value * 72.0 / dpi : 0.0;
    // A dip is 1/96 inch whatever the dpi, so 96 dip is 72 points.
    if (Unit == TGIS_SizeUnit::Dip)
        return Value * 72.0 / 96.0;
    return Value * unitInfo(Unit).points;
}

std::optional<TGIS_ParamColor> TGIS_ParamColor::FromText(const QString& text)
{
    const QString t = text.trimmed();
    if (const auto b = TGIS_FieldBinding::FromText(t)) {
        TGIS_ParamColor c;
        c.Binding = *b;
        return c;
    }
    if (t.compare(QLatin1String("RENDERER"), Qt::CaseInsensitive) == 0) {
        TGIS_ParamColor c;
        c.FromRenderer = true;
        return c;
    }
    if (startsWithWord(t, "ARGB:")) {
        const QString hex = t.mid(5).trimmed();
        bool ok = false;
        const uint v = hex.toUInt(&ok, 16);
        // All eight digits are required, so "ARGB:FF0000" is refused and not read as a colour with
        // zero alpha.
        if (!ok || hex.size() != 8)
            return std::nullopt;
        return TGIS_ParamColor(TGIS_Color(v));
    }
    // The last form is three decimal numbers from 0 to 255, such as "255:128:0". A malformed
    // "FIELD:A:" also splits into three parts, but fails because "FIELD" is no number.
    const QStringList parts = t.split(u':');
    if (parts.size() == 3) {
        int rgb[3];
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            rgb[i] = parts[i].trimmed().toInt(&ok);
            if (!ok || rgb[i] < 0 || rgb[i] > 255)
                return std::nullopt;
        }
        return TGIS_ParamColor(GisColorFromRGB(rgb[0], rgb[1], rgb[2]));
    }
    return std::nullopt;
}

QString TGIS_ParamColor::AsText() const
{
    if (FromRenderer)
        return QStringLiteral("RENDERER");
    if (Binding.IsSet())
        return Binding.AsText();
    // Padding with zeros to eight digits is needed because FromText refuses any other length: 0xFF
    // is written as "ARGB:000000FF".
    return QStringLiteral("ARGB:") + QStringLiteral("%1").arg(Value, 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<TGIS_ParamAngle> TGIS_ParamAngle::FromText(const QString& text)
{
    const QString t = text.trimmed();
    if (const auto b = TGIS_FieldBinding::FromText(t)) {
        TGIS_ParamAngle a;
        a.Binding = *b;
        return a;
    }
    QString number, unit;
    if (!splitNumberUnit(t, &number, &unit))
        return std::nullopt;
    const auto v = readNumber(number);
    if (!v)
        return std::nullopt;
    TGIS_ParamAngle a;
    // "90 deg" is stored as about 1.5708. A number without a unit is already in radians.
    if (unit.compare(QLatin1String("deg"), Qt::CaseInsensitive) == 0)
        a.Radians = *v * std::numbers::pi / 180.0;
    else if (unit.isEmpty() || unit.compare(QLatin1String("rad"), Qt::CaseInsensitive) == 0)
        a.Radians = *v;
    else
        return std::nullopt;
    return a;
}

QString TGIS_ParamAngle::AsText() const
{
    if (Binding.IsSet())
        return Binding.AsText();
    const double deg = Radians * 180.0 / std::numbers::pi;
    // Degrees are written only if reading them back gives exactly the same radians; otherwise the
    // radians are written, so no precision is lost. The test must use the same expression as
    // FromText, in the same order, or it would prove nothing about the real reading.
    const auto back = readNumber(num(deg));
    if (back && *back * std::numbers::pi / 180.0 == Radians)
        return num(deg) + QStringLiteral(" deg");
    return num(Radians) + QStringLiteral(" rad");
}

QString TGIS_ParamsLabels::Field() const
{
    // Gives a name only when the whole label is one field, as in "{NAME}". "{A} {B}" also begins
    // and ends with braces, which is why they are counted; it gives an empty text, as does "{}".
    const QString v = Value.trimmed();
    if (v.size() > 2 && v.startsWith(u'{') && v.endsWith(u'}') && v.count(u'{') == 1 && v.count(u'}') == 1)
        return v.mid(1, v.size() - 2).trimmed();
    return {};
}

void TGIS_ParamsLabels::SetField(const QString& name)
{
    Value = name.isEmpty() ? QString() : QStringLiteral("{%1}").arg(name);
}

QStringList TGIS_ParamsLabels::TemplateFields(const QString& templ)
{
    // Runs Expand only for the names it passes to the callback and drops the expanded text. Names
    // differing only in case are listed once, in the spelling met first.
    QStringList out;
    Expand(templ, [&](const QString& name) {
        if (!name.isEmpty() && !out.contains(name, Qt::CaseInsensitive))
            out << name;
        return QString();
    });
    return out;
}

// ---------------------------------------------------------------- section keys

namespace {

using S = TGIS_ParamsSectionVector;

// One row of the settings table. set gives false when it cannot read the text, and the section
// then keeps its old value.
struct Prop {
    const char* key;
    std::function<QString(const S&)> get;
    std::function<bool(S&, const QString&)> set;
};

template <class M>
Prop colorProp(const char* key, M member)
{
    // The accessor takes a non-const section so that get and set can share it. The cast in get is
    // sound only as long as get does nothing but read.
    return {key, [member](const S& s) { return member(const_cast<S&>(s)).AsText(); },
            [member](S& s, const QString& t) {
                // The text is parsed in full before the field is touched, so a bad value cannot
                // leave it half changed. The other setters that can fail work the same way.
                const auto v = TGIS_ParamColor::FromText(t);
                if (v)
                    member(s) = *v;
                return bool(v);
            }};
}

template <class M>
Prop sizeProp(const char* key, M member)
{
    return {key, [member](const S& s) { return member(const_cast<S&>(s)).AsText(); },
            [member](S& s, const QString& t) {
                const auto v = TGIS_ParamSize::FromText(t);
                if (v)
                    member(s) = *v;
                return bool(v);
            }};
}

template <class M>
Prop angleProp(const char* key, M member)
{
    return {key, [member](const S& s) { return member(const_cast<S&>(s)).AsText(); },
            [member](S& s, const QString& t) {
                const auto v = TGIS_ParamAngle::FromText(t);
                if (v)
                    member(s) = *v;
                return bool(v);
            }};
}

template <class M>
Prop boolProp(const char* key, M member)
{
    return {key, [member](const S& s) { return boolText(member(const_cast<S&>(s))); },
            [member](S& s, const QString& t) {
                const auto v = readBool(t);
                if (v)
                    member(s) = *v;
                return bool(v);
            }};
}

// Takes any text as it is, untrimmed and possibly empty, so setting it cannot fail.
template <class M>
Prop textProp(const char* key, M member)
{
    return {key, [member](const S& s) { return member(const_cast<S&>(s)); },
            [member](S& s, const QString& t) {
                member(s) = t;
                return true;
            }};
}

template <class M>
Prop numberProp(const char* key, M member)
{
    return {key, [member](const S& s) { return num(member(const_cast<S&>(s))); },
            [member](S& s, const QString& t) {
                const auto v = readNumber(t);
                if (v)
                    member(s) = *v;
                return bool(v);
            }};
}

template <class E, class M>
Prop enumProp(const char* key, const EnumNames<E>& names, M member)
{
    // The names are captured by reference and used long after this call, so only tables that live
    // as long as props() may be passed, as the constants above do.
    return {key, [&names, member](const S& s) { return names.text(member(const_cast<S&>(s))); },
            [&names, member](S& s, const QString& t) {
                const auto v = names.read(t);
                if (v)
                    member(s) = *v;
                return bool(v);
            }};
}

// Makes an accessor for one field. Returning auto& matters: with plain auto the setters would
// assign to a copy and the section would not change.
#define M(expr) [](S & s) -> auto& { return s.expr; }

// Built on the first call and then kept unchanged, since findProp hands out pointers into it. The
// order of the rows is the order of Keys().
const std::vector<Prop>& props()
{
    static const std::vector<Prop> table = {
        textProp("Caption", M(Caption)),
        textProp("Query", M(Query)),
        boolProp("Visible", M(Visible)),
        boolProp("Active", M(Active)),
        boolProp("Legend", M(Legend)),
        numberProp("MinZoom", M(MinZoom)),
        numberProp("MaxZoom", M(MaxZoom)),
        numberProp("MinScale", M(MinScale)),
        numberProp("MaxScale", M(MaxScale)),
        enumProp("Ground", kGround, M(Ground)),

        colorProp("Area.Color", M(Area.Color)),
        colorProp("Area.OutlineColor", M(Area.OutlineColor)),
        sizeProp("Area.OutlineWidth", M(Area.OutlineWidth)),
        enumProp("Area.Pattern", kBrush, M(Area.Pattern)),
        enumProp("Area.OutlineStyle", kPen, M(Area.OutlineStyle)),
        textProp("Area.Symbol", M(Area.Symbol)),
        boolProp("Area.ShowLegend", M(Area.ShowLegend)),

        colorProp("Line.Color", M(Line.Color)),
        colorProp("Line.OutlineColor", M(Line.OutlineColor)),
        sizeProp("Line.Width", M(Line.Width)),
        sizeProp("Line.OutlineWidth", M(Line.OutlineWidth)),
        enumProp("Line.Style", kPen, M(Line.Style)),
        enumProp("Line.OutlineStyle", kPen, M(Line.OutlineStyle)),
        enumProp("Line.Pattern", kBrush, M(Line.Pattern)),
        textProp("Line.Symbol", M(Line.Symbol)),
        boolProp("Line.ShowLegend", M(Line.ShowLegend)),

        colorProp("Marker.Color", M(Marker.Color)),
        colorProp("Marker.OutlineColor", M(Marker.OutlineColor)),
        sizeProp("Marker.OutlineWidth", M(Marker.OutlineWidth)),
        sizeProp("Marker.Size", M(Marker.Size)),
        sizeProp("Marker.SmartSize", M(Marker.SmartSize)),
        enumProp("Marker.Style", kMarker, M(Marker.Style)),
        enumProp("Marker.Pattern", kBrush, M(Marker.Pattern)),
        textProp("Marker.Symbol", M(Marker.Symbol)),
        angleProp("Marker.SymbolRotate", M(Marker.SymbolRotate)),
        boolProp("Marker.ShowLegend", M(Marker.ShowLegend)),

        textProp("Labels.Value", M(Labels.Value)),
        colorProp("Labels.Color", M(Labels.Color)),
        enumProp("Labels.Pattern", kBrush, M(Labels.Pattern)),
        colorProp("Labels.OutlineColor", M(Labels.OutlineColor)),
        sizeProp("Labels.OutlineWidth", M(Labels.OutlineWidth)),
        colorProp("Labels.FontColor", M(Labels.FontColor)),
        sizeProp("Labels.FontSize", M(Labels.FontSize)),
        textProp("Labels.FontName", M(Labels.FontName)),
        boolProp("Labels.FontBold", M(Labels.FontBold)),
        boolProp("Labels.FontItalic", M(Labels.FontItalic)),
        sizeProp("Labels.Width", M(Labels.Width)),
        sizeProp("Labels.Height", M(Labels.Height)),
        angleProp("Labels.Rotate", M(Labels.Rotate)),
        enumProp("Labels.Alignment", kAlign, M(Labels.Alignment)),
        boolProp("Labels.Allocator", M(Labels.Allocator)),
        boolProp("Labels.Visible", M(Labels.Visible)),
        boolProp("Labels.ShowLegend", M(Labels.ShowLegend)),

        textProp("Render.Expression", M(Render.Expression)),
        numberProp("Render.MinVal", M(Render.MinVal)),
        numberProp("Render.MaxVal", M(Render.MaxVal)),
        colorProp("Render.StartColor", M(Render.StartColor)),
        colorProp("Render.EndColor", M(Render.EndColor)),
        {"Render.Zones", [](const S& s) { return QString::number(s.Render.Zones); },
         [](S& s, const QString& t) {
             // Only whole numbers are taken: "2.5" fails in toInt and leaves Zones as it was.
             bool ok = false;
             const int v = t.trimmed().toInt(&ok);
             if (ok)
                 s.Render.Zones = v;
             return ok;
         }},
        sizeProp("Render.StartSize", M(Render.StartSize)),
        sizeProp("Render.EndSize", M(Render.EndSize)),
    };
    return table;
}

#undef M

// Other spellings callers and older files use for the same settings.
const struct {
    // Aliases work in GetAsText and SetAsText through findProp, but Keys() does not list them, so
    // each setting is listed once under its main key.
    const char* alias;
    const char* key;
} kAliases[] = {
    {"Marker.SymbolRotateAsText", "Marker.SymbolRotate"},
    {"Labels.RotateAsText", "Labels.Rotate"},
    {"Labels.Font.Size", "Labels.FontSize"},
    {"Labels.Font.Name", "Labels.FontName"},
    {"Labels.Font.Color", "Labels.FontColor"},
};

// Ignores case and outer blanks: " labels.font.size " finds the row of Labels.FontSize. An unknown
// key gives null.
const Prop* findProp(const QString& key)
{
    QString k = key.trimmed();
    for (const auto& a : kAliases)
        if (k.compare(QLatin1String(a.alias), Qt::CaseInsensitive) == 0)
            k = QLatin1String(a.key);
    for (const Prop& p : props())
        if (k.compare(QLatin1String(p.key), Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

} // namespace

// The fields are listed by hand, so a new setting must be added here and in operator== too, or
// copies would silently lose it.
TGIS_ParamsSectionVector& TGIS_ParamsSectionVector::operator=(const TGIS_ParamsSectionVector& o)
{
    // QSharedData's reference count must stay with the object: copy the settings only.
    Caption = o.Caption;
    Query = o.Query;
    Visible = o.Visible;
    Active = o.Active;
    Legend = o.Legend;
    MinZoom = o.MinZoom;
    MaxZoom = o.MaxZoom;
    MinScale = o.MinScale;
    MaxScale = o.MaxScale;
    Ground = o.Ground;
    Area = o.Area;
    Line = o.Line;
    Marker = o.Marker;
    Labels = o.Labels;
    Render = o.Render;
    return *this;
}

// A field left out here would make two differing sections compare equal, and through them two
// lists.
bool TGIS_ParamsSectionVector::operator==(const TGIS_ParamsSectionVector& o) const
{
    return Caption == o.Caption && Query == o.Query && Visible == o.Visible && Active == o.Active &&
           Legend == o.Legend && MinZoom == o.MinZoom && MaxZoom == o.MaxZoom && MinScale == o.MinScale &&
           MaxScale == o.MaxScale && Ground == o.Ground && Area == o.Area && Line == o.Line && Marker == o.Marker &&
           Labels == o.Labels && Render == o.Render;
}

const QStringList& TGIS_ParamsSectionVector::Keys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const Prop& p : props())
            k << QLatin1String(p.key);
        return k;
    }();
    return keys;
}

// An unknown key gives an empty text, the same as a text setting that is empty.
QString TGIS_ParamsSectionVector::GetAsText(const QString& key) const
{
    const Prop* p = findProp(key);
    return p ? p->get(*this) : QString();
}

bool TGIS_ParamsSectionVector::SetAsText(const QString& key, const QString& value)
{
    // Labels.Field has no row of its own: setting it to NAME stores "{NAME}" in Labels.Value, and
    // an empty name clears the label.
    if (key.trimmed().compare(QLatin1String("Labels.Field"), Qt::CaseInsensitive) == 0) {
        Labels.SetField(value.trimmed());
        return true;
    }
    const Prop* p = findProp(key);
    // False means either an unknown key or a value that could not be read; the section is
    // unchanged in both cases.
    return p && p->set(*this, value);
}

// ---------------------------------------------------------------- list

TGIS_ParamsList::TGIS_ParamsList()
{
    m_sections.push_back(std::make_unique<TGIS_ParamsSectionVector>());
}

// Each section is cloned, so later changes to one list do not show in the other.
TGIS_ParamsList::TGIS_ParamsList(const TGIS_ParamsList& o) : m_selected(o.m_selected)
{
    for (const auto& s : o.m_sections)
        m_sections.push_back(std::make_unique<TGIS_ParamsSectionVector>(*s));
}

TGIS_ParamsList& TGIS_ParamsList::operator=(const TGIS_ParamsList& o)
{
    if (this != &o) {
        // The copy is finished before anything here is replaced, so an exception while copying
        // leaves this list as it was. The next line needs a real move assignment: without one it
        // would call this same operator again without end.
        TGIS_ParamsList copy(o);
        *this = std::move(copy);
    }
    return *this;
}

TGIS_ParamsList::~TGIS_ParamsList() = default;

void TGIS_ParamsList::SetSelected(int index)
{
    // An index out of range is ignored and the selection stays where it was.
    if (index >= 0 && index < Count())
        m_selected = index;
}

TGIS_ParamsSectionVector& TGIS_ParamsList::Add()
{
    // The new section starts as a copy of the current one, goes to the end and becomes the
    // selected one. The returned reference survives later additions, because the vector moves only
    // the pointers and not the sections.
    m_sections.push_back(std::make_unique<TGIS_ParamsSectionVector>(Current()));
    m_selected = Count() - 1;
    return *m_sections.back();
}

void TGIS_ParamsList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    // The last section is reset to defaults in place and not removed, so the list does not become
    // empty and references to that section stay valid.
    if (Count() == 1) {
        *m_sections[0] = TGIS_ParamsSectionVector();
        return;
    }
    m_sections.erase(m_sections.begin() + index);
    // Keeps the selection on the same section where it can. With four sections and 2 selected,
    // deleting 0 makes it 1, the same section as before. Deleting the selected one leaves the
    // index, now on the next section, unless it was the last, when it steps back by one.
    if (m_selected >= Count())
        m_selected = Count() - 1;
    else if (m_selected > index)
        --m_selected;
}

void TGIS_ParamsList::Clear()
{
    // Unlike Delete on a single section, this destroys every section object, so references
    // obtained earlier are no longer valid.
    m_sections.clear();
    m_sections.push_back(std::make_unique<TGIS_ParamsSectionVector>());
    m_selected = 0;
}

bool TGIS_ParamsList::operator==(const TGIS_ParamsList& o) const
{
    // The selection counts too: lists with equal sections but different selected ones are not
    // equal.
    if (m_selected != o.m_selected || m_sections.size() != o.m_sections.size())
        return false;
    // The sections are compared through their pointers; comparing the vectors directly would
    // compare addresses, and a list would never equal its own copy.
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (!(*m_sections[i] == *o.m_sections[i]))
            return false;
    return true;
}
