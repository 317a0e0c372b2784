#pragma once
// The label field of a shape without widgets: the field that feeds the label
// of a layer (the layer's label text with its braces taken away) and setting
// it for one shape.

#include <QString>

class TGIS_LayerVector;

// The field named by the layer's label text ("{NAME}" gives NAME); empty when
// that text does not name a field of the layer.
QString LabelFieldOfLayer(const TGIS_LayerVector& layer);
// Sets the field of the shape with that UID to the text, Null for an empty
// text. False when the layer, shape or field is missing or the value is refused.
bool SetShapeLabelValue(TGIS_LayerVector& layer, qint64 uid, const QString& field, const QString& text);
