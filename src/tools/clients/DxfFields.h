#pragma once
// The seven attribute fields under which a layer carries the CAD properties of
// its shapes for a DXF delivery: DXF_LAYER (CAD layer), DXF_LABEL (text),
// DXF_ELEVATION (Z), DXF_LABEL_ANGLE, DXF_COLOR (AutoCAD colour index),
// DXF_WEIGHT (lineweight in 1/100 mm), DXF_LABEL_HEIGHT. The kernel's DXF
// writer reads them (GisLayerOGR).
//
// UI thread only, as the layers they change.

#include <QString>
#include <QStringList>

class TGIS_LayerVector;
class TGIS_Shape;

// The field names in their order.
const QStringList& DxfFieldNames();

// Sets the layer's code page to 932 and adds the seven fields without testing
// whether they exist (meant for new layers).
void AddDxfFields(TGIS_LayerVector& layer);
// Adds those of the seven fields the layer lacks, in their order.
void EnsureDxfFields(TGIS_LayerVector& layer);

// Writes the seven values in their order; false when the shape refuses one.
bool SetDxfFields(TGIS_Shape& shape, const QString& layerName, const QString& label, double elevation,
                  double labelAngle, int color, int weight, double labelHeight);

// Writes the layer's own name into DXF_LAYER of every record through a data
// set, after the layer's "modify_attribute" right. False with *error (the
// refusal, or the data set's) on a refused right, a layer without the field or
// one that refuses the write.
bool FillDxfLayerField(TGIS_LayerVector& layer, QString* error = nullptr);
