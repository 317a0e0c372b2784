#include "kernel/GisDxfAttributes.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <QStringList>

#include <array>

#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>

namespace {

// GDAL turns a colour into the nearest index of its palette when it writes; it
// has no public table, so the table is read back from GDAL's reader: a drawing
// in memory with one point per index, each read as a PEN colour.
std::array<QString, 256> readGdalPalette()
{
    std::array<QString, 256> table;
    QByteArray dxf("0\nSECTION\n2\nENTITIES\n");
    for (int i = 1; i < 256; ++i)
        dxf += "0\nPOINT\n8\n0\n62\n" + QByteArray::number(i) + "\n10\n0\n20\n0\n";
    dxf += "0\nENDSEC\n0\nEOF\n";
    GDALAllRegister();
    const QByteArray path = "/vsimem/brevant_aci_palette.dxf";
    VSILFILE* f = VSIFileFromMemBuffer(path.constData(), reinterpret_cast<GByte*>(dxf.data()), vsi_l_offset(dxf.size()), FALSE);
    if (!f)
        return table;
    VSIFCloseL(f);
    const char* const drivers[] = {"DXF", nullptr};
    GDALDatasetH ds = GDALOpenEx(path.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (ds) {
        OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
        int index = 1;
        OGRFeatureH feature = nullptr;
        while (layer && index < 256 && (feature = OGR_L_GetNextFeature(layer)) != nullptr) {
            const QString style = QString::fromUtf8(OGR_F_GetStyleString(feature));
            const qsizetype at = style.indexOf(QLatin1String("c:#"));
            if (at >= 0)
                table[size_t(index)] = style.mid(at + 2, 7).toLower();
            OGR_F_Destroy(feature);
            ++index;
        }
        GDALClose(ds);
    }
    VSIUnlink(path.constData());
    return table;
}

int slotOf(const TGIS_LayerVector& layer, const char* name)
{
    const int i = layer.FindField(QLatin1String(name));
    return i < 0 ? -1 : layer.FieldInfo(i).Slot;
}

QVariant valueAt(const TGIS_Shape& shape, int slot)
{
    return slot < 0 ? QVariant() : shape.GetFieldBySlot(slot);
}

std::optional<double> numberAt(const TGIS_Shape& shape, int slot)
{
    const QVariant v = valueAt(shape, slot);
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QString styleNumber(double v)
{
    return QString::number(v, 'g', 12);
}

// Inside a quoted style parameter a double quote and a backslash are escaped.
QString styleText(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return t;
}

} // namespace

QString GisDxfAciColor(int aci)
{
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
}

TGIS_DxfEntityStyle TGIS_DxfFieldMap::For(const TGIS_Shape& shape) const
{
    TGIS_DxfEntityStyle out;
    out.CadLayer = valueAt(shape, m_layer).toString();
    if (out.CadLayer.isEmpty())
        out.CadLayer = valueAt(shape, m_cadLayer).toString();
    if (out.CadLayer.isEmpty())
        out.CadLayer = m_default;

    const std::optional<double> colorValue = numberAt(shape, m_color);
    const QString color = colorValue ? GisDxfAciColor(int(*colorValue)) : QString();
    const std::optional<double> weight = numberAt(shape, m_weight);
    const bool hasWeight = weight && *weight > 0;
    const TGIS_ShapeType type = shape.ShapeType();
    const bool point = type == TGIS_ShapeType::Point || type == TGIS_ShapeType::MultiPoint;
    const QString label = valueAt(shape, m_label).toString();

    QStringList parts;
    if (point && !label.isEmpty()) {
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
    }
    out.OgrStyle = parts.join(QLatin1Char(';')).toUtf8();

    if (!GisDimensionHasZ(shape.Dimension()))
        if (const std::optional<double> z = numberAt(shape, m_elevation); z && *z != 0)
            out.Elevation = *z;
    return out;
}
