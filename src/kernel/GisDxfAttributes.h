#pragma once
// What the DXF writer takes from a layer's DXF attribute fields (DXF_LAYER,
// DXF_LABEL, DXF_ELEVATION, DXF_LABEL_ANGLE, DXF_COLOR, DXF_WEIGHT,
// DXF_LABEL_HEIGHT) for each shape: the CAD layer, an OGR style string for
// GDAL's DXF writer and the elevation.
//
// - CAD layer: DXF_LAYER when filled, else the field "Layer", else the layer's
//   name ("0" for a nameless layer).
// - DXF_COLOR: an AutoCAD colour index 1..255, handed over as the colour GDAL's
//   own palette gives that index (GDAL writes the nearest index back, so an
//   index whose colour repeats a lower one's comes out as the lower one); 0
//   (by block), 256 (by layer) and others leave the colour to the CAD layer.
// - DXF_WEIGHT: the lineweight in 1/100 mm (group 370); 0 or less leaves it out.
// - DXF_LABEL on a point: a text entity with DXF_LABEL_HEIGHT (when above 0)
//   and DXF_LABEL_ANGLE (degrees); labels of other shapes are not written.
// - DXF_ELEVATION: the Z of every vertex of a two-dimensional shape when not 0.
//
// Thread-safe (the palette is made once).

#include <QByteArray>
#include <QString>

#include <optional>

class TGIS_LayerVector;
class TGIS_Shape;

struct TGIS_DxfEntityStyle {
    QString CadLayer;
    QByteArray OgrStyle;              // empty: no style
    std::optional<double> Elevation;  // set: the Z of every vertex
};

class TGIS_DxfFieldMap {
public:
    explicit TGIS_DxfFieldMap(const TGIS_LayerVector& layer);
    TGIS_DxfEntityStyle For(const TGIS_Shape& shape) const;

private:
    int m_layer = -1, m_label = -1, m_elevation = -1, m_angle = -1, m_color = -1, m_weight = -1, m_height = -1;
    int m_cadLayer = -1;  // the field "Layer"
    QString m_default;
};

// "#rrggbb" of an AutoCAD colour index in GDAL's palette; empty outside 1..255.
QString GisDxfAciColor(int aci);
