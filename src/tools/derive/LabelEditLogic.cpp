/*
 * Looks up the field that a layer's label text names, and writes that field for one shape found by
 * its UID.
 */
#include "tools/derive/LabelEditLogic.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"

QString LabelFieldOfLayer(const TGIS_LayerVector& layer)
{
    QString field = layer.Params().Labels.Value;
    // "{A}{B}" becomes "AB" and is looked up as one name.
    field.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    const int index = layer.FindField(field);
    // The layer's own field name is returned, not the label's wording.
    return index < 0 ? QString() : layer.FieldInfo(index).Name;
}

bool SetShapeLabelValue(TGIS_LayerVector& layer, qint64 uid, const QString& field, const QString& text)
{
    TGIS_Shape* shape = layer.GetShape(TGIS_Uid(uid));
    if (!shape || field.isEmpty() || layer.FindField(field) < 0 || layer.IsReadOnly())
        return false;
    return text.isEmpty() ? shape->SetField(field, QVariant()) : shape->SetFieldAsText(field, text);
}
