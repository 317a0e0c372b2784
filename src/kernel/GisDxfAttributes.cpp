/*
 * Turns a layer's DXF fields and label settings into OGR style strings, a CAD layer name and an
 * elevation for one shape at a time. Building a field map resolves the field slots and copies the
 * label settings of the first style section, so later changes to the layer's fields or styles do
 * not reach it. For() then picks one of three forms: a text for a labelled point, a plain pen for
 * an unlabelled one, or pen and brush for lines and polygons with their label as a separate
 * entity. Colours pass through a palette that is read from GDAL on first use and shared by all
 * maps.
 */
#include "kernel/GisDxfAttributes.h"

#include "kernel/GisGdal_p.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <numbers>

#include <cpl_vsi.h>

namespace {

// GDAL turns a colour into the nearest index of its palette when it writes; it
// has no public table, so the table is read back from GDAL's reader: a drawing
// in memory with one point per index, each read as a PEN colour.
std::array<QString, 256> readGdalPalette()
{
    // Entry 0 stays empty, since the drawing starts at index 1; an entry GDAL gives no colour for
    // stays empty too.
    std::array<QString, 256> table;
    QByteArray dxf("0\nSECTION\n2\nENTITIES\n");
    for (int i = 1; i < 256; ++i)
        dxf += "0\nPOINT\n8\n0\n62\n" + QByteArray::number(i) + "\n10\n0\n20\n0\n";
    dxf += "0\nENDSEC\n0\nEOF\n";
    GisGdalInit();
    const QByteArray path = "/vsimem/brevant_aci_palette.dxf";
    // FALSE leaves the buffer with dxf: GDAL reads these bytes in place, so dxf must stay alive
    // and unchanged until the unlink below.
    VSILFILE* f = VSIFileFromMemBuffer(path.constData(), reinterpret_cast<GByte*>(dxf.data()), vsi_l_offset(dxf.size()), FALSE);
    if (!f)
        return table;
    VSIFCloseL(f);
    const char* const drivers[] = {"DXF", nullptr};
    {
        const GisGdalDataset ds(
            GDALOpenEx(path.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
        OGRLayerH layer = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
        // The points come back in the order they were written, so the running number is the colour
        // index. Should GDAL return fewer, the remaining entries stay empty.
        for (int index = 1; layer && index < 256; ++index) {
            const GisGdalFeature feature(OGR_L_GetNextFeature(layer));
            if (!feature)
                break;
            const QString style = QString::fromUtf8(OGR_F_GetStyleString(feature.get()));
            // In "PEN(c:#FF0000)" the match stands at the "c"; two further on is the "#", and
            // seven characters from there give "#ff0000" in lower case.
            const qsizetype at = style.indexOf(QLatin1String("c:#"));
            if (at >= 0)
                table[size_t(index)] = style.mid(at + 2, 7).toLower();
        }
    } // closed before its file goes
    VSIUnlink(path.constData());
    return table;
}

// The slot is looked up once per layer, which spares a search by name for each shape. A missing
// field gives -1, which valueAt() reads as null.
int slotOf(const TGIS_LayerVector& layer, const char* name)
{
    const int i = layer.FindField(QLatin1String(name));
    return i < 0 ? -1 : layer.FieldInfo(i).Slot;
}

QVariant valueAt(const TGIS_Shape& shape, int slot)
{
    return slot < 0 ? QVariant() : shape.GetFieldBySlot(slot);
}

// A missing field, a null and a text that is no number all come out as nullopt, so callers need a
// single test before they compare the value.
std::optional<double> numberAt(const TGIS_Shape& shape, int slot)
{
    const QVariant v = valueAt(shape, slot);
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// QString::number ignores the locale, so the decimal sign is a point whatever the system uses; a
// decimal comma would split the style's parameter list. 2.50 becomes "2.5".
QString styleNumber(double v)
{
    return QString::number(v, 'g', 12);
}

// Inside a quoted style parameter a double quote and a backslash are escaped.
QString styleText(const QString& text)
{
    QString t = text;
    // Backslashes go first: in the other order the backslash put before a quote would itself be
    // doubled, and the quote would end the text early.
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return t;
}

} // namespace

QString GisDxfAciColor(int aci)
{
    // A static local is initialised once even when several threads arrive together. If GDAL could
    // not read the drawing, the entries stay empty for the rest of the run and colours are left
    // out of the styles.
    static const std::array<QString, 256> palette = readGdalPalette();
    if (aci < 1 || aci > 255)
        return {};
    return palette[size_t(aci)];
}

TGIS_DxfFieldMap::TGIS_DxfFieldMap(const TGIS_LayerVector& layer)
    : m_layer(slotOf(layer, "DXF_LAYER")), m_label(slotOf(layer, "DXF_LABEL")),
      m_elevation(slotOf(layer, "DXF_ELEVATION")), m_angle(slotOf(layer, "DXF_LABEL_ANGLE")),
      m_color(slotOf(layer, "DXF_COLOR")), m_weight(slotOf(layer, "DXF_WEIGHT")),
      m_height(slotOf(layer, "DXF_LABEL_HEIGHT")), m_cadLayer(slotOf(layer, "Layer")),
      m_default(layer.Name().isEmpty() ? QStringLiteral("0") : layer.Name())
{
    if (layer.ParamsList().Count() == 0)
        return;
    // Returning early below leaves the label members at their defaults, and lines and polygons
    // then get a text from DXF_LABEL alone.
    const TGIS_ParamsLabels& labels = layer.ParamsList().Items(0).Labels;
    if (!labels.Visible || labels.Value.trimmed().isEmpty())
        return;
    m_sectionLabels = labels;
    m_labelTemplate = labels.Value;
    // A size bound to a field or set by a renderer differs from shape to shape, so it gives no
    // fixed height here. A Value of 250 in a unit of 0.01 m is stored as 2.5.
    if (!labels.FontSize.Binding.IsSet() && !labels.FontSize.FromRenderer && labels.FontSize.IsMapUnits() &&
        labels.FontSize.Value > 0)
        m_labelHeight = labels.FontSize.Value * labels.FontSize.UnitMetres();
    // A rotation bound to a field leaves the angle at 0 for lines and polygons; pointLabelStyle()
    // does evaluate the binding, through labelDegrees().
    if (!labels.Rotate.Binding.IsSet())
        m_labelRotate = labels.Rotate.Radians;
    m_labelFollows = labels.Alignment == TGIS_LabelAlignment::Follow;
}

namespace {

// A label's angle in degrees counter-clockwise, as the viewer turns it: fixed,
// or from its field (in degrees where the binding says so, else radians).
double labelDegrees(const TGIS_ParamAngle& a, const TGIS_Shape& shape)
{
    if (!a.Binding.IsSet())
        return a.Radians * 180.0 / std::numbers::pi;
    bool ok = false;
    // The factor applies before the unit is looked at: a field of 0.5 with factor 2 and no "deg"
    // unit is 1 radian, about 57.3 degrees. A value that is no number gives 0.
    const double v = shape.GetField(a.Binding.Field).toDouble(&ok) * a.Binding.Factor;
    if (!ok)
        return 0.0;
    return a.Binding.Unit.trimmed().startsWith(QLatin1String("deg"), Qt::CaseInsensitive) ? v
                                                                                           : v * 180.0 / std::numbers::pi;
}

// The middle of a line's longest part and the direction of the segment it lies on.
bool lineMiddle(const TGIS_Shape& shape, TGIS_Point& at, double& direction)
{
    // Starting below zero lets a part of zero length win when there is nothing longer, so its
    // point is still found. Of equally long parts the first is kept.
    double best = -1.0;
    for (int part = 0; part < shape.GetNumParts(); ++part) {
        const int n = shape.GetPartSize(part);
        if (n < 2)
            continue;
        double length = 0.0;
        for (int i = 1; i < n; ++i) {
            const TGIS_Point a = shape.GetPoint(part, i - 1), b = shape.GetPoint(part, i);
            length += std::hypot(b.X - a.X, b.Y - a.Y);
        }
        if (length <= best)
            continue;
        best = length;
        double half = length / 2.0;
        for (int i = 1; i < n; ++i) {
            const TGIS_Point a = shape.GetPoint(part, i - 1), b = shape.GetPoint(part, i);
            const double l = std::hypot(b.X - a.X, b.Y - a.Y);
            // For segments of 4 and 10 the half is 7: the first leaves 3, and the second places
            // the point at t = 0.3. The last segment is taken in any case, as rounding may leave a
            // tiny rest beyond its end.
            if (half <= l || i == n - 1) {
                const double t = l > 0 ? std::min(1.0, half / l) : 0.0;
                at = {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
                direction = std::atan2(b.Y - a.Y, b.X - a.X);
                break;
            }
            half -= l;
        }
    }
    return best >= 0.0;
}

} // namespace

std::optional<TGIS_DxfLabelEntity> TGIS_DxfFieldMap::labelEntity(const TGIS_Shape& shape, const QString& color) const
{
    QString text = valueAt(shape, m_label).toString();
    // A DXF_LABEL of blanks also counts as the shape's own text: the section's label is not tried,
    // and the shape gets no text.
    const bool own = !text.isEmpty();
    if (!own && !m_labelTemplate.isEmpty())
        text = TGIS_ParamsLabels::Expand(m_labelTemplate, [&](const QString& name) { return shape.GetFieldAsText(name); });
    if (text.trimmed().isEmpty())
        return std::nullopt;

    TGIS_DxfLabelEntity out;
    double angle = own ? 0.0 : m_labelRotate * 180.0 / std::numbers::pi;
    if (shape.ShapeType() == TGIS_ShapeType::Arc) {
        double direction = 0.0;
        if (!lineMiddle(shape, out.At, direction))
            return std::nullopt;
        // A direction of 135 degrees becomes -45 and one of -120 becomes 60; exactly 90 or -90
        // stays as it is.
        if (!own && m_labelFollows) {
            // Along the line, but never upside down, as the viewer draws it.
            if (direction > std::numbers::pi / 2)
                direction -= std::numbers::pi;
            else if (direction < -std::numbers::pi / 2)
                direction += std::numbers::pi;
            angle = direction * 180.0 / std::numbers::pi;
        }
    } else {
        if (shape.GetNumParts() < 1 || shape.GetPartSize(0) < 1)
            return std::nullopt;
        out.At = shape.PointOnShape();
    }
    // A stored 0 is taken as not filled in and leaves the angle found above; another value
    // replaces it, for the shape's own text as well.
    if (const std::optional<double> a = numberAt(shape, m_angle); a && *a != 0)
        angle = *a;

    // p:5 centres the text on its point, as the label sits on the map.
    QStringList p{QStringLiteral("t:\"%1\"").arg(styleText(text)), QStringLiteral("p:5")};
    // Text from DXF_LABEL takes its height from DXF_LABEL_HEIGHT alone; the section's font size
    // applies to the section's label.
    if (const std::optional<double> h = numberAt(shape, m_height); h && *h > 0)
        p << QStringLiteral("s:%1g").arg(styleNumber(*h));
    else if (!own && m_labelHeight)
        p << QStringLiteral("s:%1g").arg(styleNumber(*m_labelHeight));
    if (angle != 0)
        p << QStringLiteral("a:%1").arg(styleNumber(angle));
    if (!color.isEmpty())
        p << QStringLiteral("c:") + color;
    out.OgrStyle = QStringLiteral("LABEL(%1)").arg(p.join(QLatin1Char(','))).toUtf8();
    return out;
}

QString TGIS_DxfFieldMap::pointLabelStyle(const TGIS_Shape& shape, const QString& color, double& tracking) const
{
    // The shape's own style where it has one (a DM annotation's), else the layer's.
    const TGIS_ParamsSectionVector* own = shape.ParamsOrNull();
    // A shape with its own style does not fall back to the layer's: if its label is hidden or
    // blank, the point shows none.
    const TGIS_ParamsLabels* labels = own ? &own->Labels : m_sectionLabels ? &*m_sectionLabels : nullptr;
    if (!labels || !labels->Visible || labels->Value.trimmed().isEmpty())
        return {};
    // A text the viewer spaces by gaps goes whole, its pitch in the entity.
    const bool spaced = !labels->UnspacedValue.isEmpty();
    const QString text = TGIS_ParamsLabels::Expand(spaced ? labels->UnspacedValue : labels->Value,
                                                   [&](const QString& name) { return shape.GetFieldAsText(name); });
    if (text.trimmed().isEmpty())
        return {};
    // Set after the last early return, so a point without a label text keeps the caller's value.
    tracking = spaced && labels->CharacterPitch > 0 ? labels->CharacterPitch : 1.0;
    // p:4: the text starts at the point and is centred on it, as the viewer draws it.
    QStringList p{QStringLiteral("t:\"%1\"").arg(styleText(text)), QStringLiteral("p:4")};
    if (const std::optional<double> h = numberAt(shape, m_height); h && *h > 0)
        p << QStringLiteral("s:%1g").arg(styleNumber(*h));
    else if (!labels->FontSize.Binding.IsSet() && !labels->FontSize.FromRenderer && labels->FontSize.IsMapUnits() &&
             labels->FontSize.Value > 0)
        p << QStringLiteral("s:%1g").arg(styleNumber(labels->FontSize.Value * labels->FontSize.UnitMetres()));
    double angle = labelDegrees(labels->Rotate, shape);
    if (const std::optional<double> a = numberAt(shape, m_angle); a && *a != 0)
        angle = *a;
    if (angle != 0)
        p << QStringLiteral("a:%1").arg(styleNumber(angle));
    if (!color.isEmpty())
        p << QStringLiteral("c:") + color;
    return QStringLiteral("LABEL(%1)").arg(p.join(QLatin1Char(',')));
}

TGIS_DxfEntityStyle TGIS_DxfFieldMap::For(const TGIS_Shape& shape) const
{
    TGIS_DxfEntityStyle out;
    out.CadLayer = valueAt(shape, m_layer).toString();
    // The fallbacks test for an empty text, so a null field and an empty one are passed over
    // alike.
    if (out.CadLayer.isEmpty())
        out.CadLayer = valueAt(shape, m_cadLayer).toString();
    if (out.CadLayer.isEmpty())
        out.CadLayer = m_default;

    // The number is cut to a whole index, 7.9 to 7. A null, or an index without a palette colour,
    // gives an empty string, and each style below then omits its colour.
    const std::optional<double> colorValue = numberAt(shape, m_color);
    const QString color = colorValue ? GisDxfAciColor(int(*colorValue)) : QString();
    // A weight of 25 is written as "w:0.25g", which GDAL multiplies back to 25.
    const std::optional<double> weight = numberAt(shape, m_weight);
    const bool hasWeight = weight && *weight > 0;
    const TGIS_ShapeType type = shape.ShapeType();
    const bool point = type == TGIS_ShapeType::Point || type == TGIS_ShapeType::MultiPoint;
    const QString label = valueAt(shape, m_label).toString();

    QStringList parts;
    // DXF_LABEL comes before the label on display, which is why pointLabelStyle() is called only
    // when that field is empty.
    const QString shown = point && label.isEmpty() ? pointLabelStyle(shape, color, out.Tracking) : QString();
    if (!shown.isEmpty()) {
        parts << shown;
    } else if (point && !label.isEmpty()) {
        QStringList p{QStringLiteral("t:\"%1\"").arg(styleText(label))};
        if (const std::optional<double> h = numberAt(shape, m_height); h && *h > 0)
            p << QStringLiteral("s:%1g").arg(styleNumber(*h));
        if (const std::optional<double> a = numberAt(shape, m_angle); a && *a != 0)
            p << QStringLiteral("a:%1").arg(styleNumber(*a));
        if (!color.isEmpty())
            p << QStringLiteral("c:") + color;
        parts << QStringLiteral("LABEL(%1)").arg(p.join(QLatin1Char(',')));
    } else {
        QStringList pen;
        if (!color.isEmpty())
            pen << QStringLiteral("c:") + color;
        // GDAL writes a ground width times 100 as the lineweight.
        if (hasWeight && !point)
            pen << QStringLiteral("w:%1g").arg(styleNumber(*weight / 100.0));
        // Polygons become hatches, which take their colour from the brush.
        if (type == TGIS_ShapeType::Polygon && !color.isEmpty())
            parts << QStringLiteral("BRUSH(fc:%1)").arg(color);
        if (!pen.isEmpty())
            parts << QStringLiteral("PEN(%1)").arg(pen.join(QLatin1Char(',')));
        if (!point)
            out.Label = labelEntity(shape, color);
    }
    // A red polygon of weight 25 gives "BRUSH(fc:#ff0000);PEN(c:#ff0000,w:0.25g)"; a shape with
    // neither colour nor weight gives an empty style.
    out.OgrStyle = parts.join(QLatin1Char(';')).toUtf8();

    // Shapes that carry their own Z keep it, whatever DXF_ELEVATION holds.
    if (!GisDimensionHasZ(shape.Dimension()))
        if (const std::optional<double> z = numberAt(shape, m_elevation); z && *z != 0)
            out.Elevation = *z;
    return out;
}
