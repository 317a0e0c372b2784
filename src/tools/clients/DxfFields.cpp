/*
 * Adds and fills one fixed set of CAD attribute fields on vector layers. A single table of name,
 * type, width and decimals drives both the creation of the fields and the list of their names.
 * Values reach a shape by their position in that table, while the layer name is written record by
 * record through a data set.
 */
#include "tools/clients/DxfFields.h"

#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisDataSet.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

namespace {

struct DxfField {
    const char16_t* name;
    TGIS_FieldType type;
    int width;
    int decimals;
};

// The order is shared with the values array in SetDxfFields: a new or moved entry here needs the
// same change there.
constexpr DxfField kFields[] = {
    {u"DXF_LAYER", TGIS_FieldType::String, 255, 0},     {u"DXF_LABEL", TGIS_FieldType::String, 255, 0},
    {u"DXF_ELEVATION", TGIS_FieldType::Float, 10, 4},   {u"DXF_LABEL_ANGLE", TGIS_FieldType::Float, 10, 4},
    {u"DXF_COLOR", TGIS_FieldType::Number, 10, 0},      {u"DXF_WEIGHT", TGIS_FieldType::Number, 10, 0},
    {u"DXF_LABEL_HEIGHT", TGIS_FieldType::Float, 10, 4},
};

void addFields(TGIS_LayerVector& layer, bool onlyMissing)
{
    for (const DxfField& f : kFields) {
        const QString name = QString::fromUtf16(f.name);
        // Only the name is compared, so a field that is already there keeps its own type and
        // width.
        if (onlyMissing && layer.FindField(name) >= 0)
            continue;
        layer.AddField(name, f.type, f.width, f.decimals);
    }
}

} // namespace

const QStringList& DxfFieldNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const DxfField& f : kFields)
            n << QString::fromUtf16(f.name);
        return n;
    }();
    return names;
}

void AddDxfFields(TGIS_LayerVector& layer)
{
    layer.SetCodePage(932);
    addFields(layer, false);
}

void EnsureDxfFields(TGIS_LayerVector& layer)
{
    addFields(layer, true);
}

bool SetDxfFields(TGIS_Shape& shape, const QString& layerName, const QString& label, double elevation,
                  double labelAngle, int color, int weight, double labelHeight)
{
    const QVariant values[] = {layerName, label, elevation, labelAngle, color, weight, labelHeight};
    bool ok = true;
    // SetField stands before "&& ok", so a refused value does not keep the later ones from being
    // written.
    for (int i = 0; i < int(std::size(values)); ++i)
        ok = shape.SetField(DxfFieldNames()[i], values[i]) && ok;
    return ok;
}

bool FillDxfLayerField(TGIS_LayerVector& layer, QString* error)
{
    TGIS_DataSet ds;
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString refusal = QStringLiteral("このレイヤー図形を編集する権限がありません");
    if (!RequireLayerRight(layer.Name(), QStringLiteral("modify_attribute"), refusal))
        return failed(refusal);
    if (!ds.Open(&layer))
        return failed(ds.Error());
    const QString name = layer.Name();
    // Records are posted one at a time: a failure midway returns at once, with the earlier records
    // already posted.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        if (!ds.Edit() || !ds.SetValue(QStringLiteral("DXF_LAYER"), name) || !ds.Post())
            return failed(ds.Error());
    }
    return true;
}
