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
//   and DXF_LABEL_ANGLE (degrees), in place of the point.
// - A point without DXF_LABEL that shows a label (an annotation read from a DM
//   sheet, a point layer with labels): a text entity of that label in place of
//   the point, from the shape's own style or else the layer's first section:
//   the text as the viewer shows it, starting at the point (a label that
//   spaces its text by gaps: the text without them, its character pitch in
//   Tracking, see TGIS_ParamsLabels::UnspacedValue); the height
//   DXF_LABEL_HEIGHT when above 0, else the label's font size when it is a
//   ground size; the angle DXF_LABEL_ANGLE when not 0, else the label's
//   rotation.
// - The label of a line or polygon: a text entity of its own beside the shape,
//   centred where the viewer draws the label (a line's on the middle of its
//   longest part, a polygon's on a point inside it). The text is DXF_LABEL,
//   else the label the layer's first style section shows (a dimension line's
//   length, a housing's type); the height DXF_LABEL_HEIGHT when above 0, else
//   that label's font size when it is a ground size (in metres); the angle
//   DXF_LABEL_ANGLE when not 0, else the section's fixed label rotation, or
//   the line's direction for labels that follow their line.
// - DXF_ELEVATION: the Z of every vertex of a two-dimensional shape when not 0.
//
// Thread-safe (the palette is made once).

#include "kernel/GisParams.h"
#include "kernel/GisTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>

class TGIS_LayerVector;
class TGIS_Shape;

// The text entity that carries a line's or polygon's label.
struct TGIS_DxfLabelEntity {
    TGIS_Point At;       // the text's centre, in the layer's coordinates
    QByteArray OgrStyle; // LABEL(...)
};

struct TGIS_DxfEntityStyle {
    QString CadLayer;
    QByteArray OgrStyle;              // empty: no style
    // The character pitch of the text entity of a point, as a multiple of the
    // font's own (MTEXT tracking); 1: not spaced.
    double Tracking = 1.0;
    std::optional<double> Elevation;  // set: the Z of every vertex
    std::optional<TGIS_DxfLabelEntity> Label; // lines and polygons: written after the shape
};

class TGIS_DxfFieldMap {
public:
    explicit TGIS_DxfFieldMap(const TGIS_LayerVector& layer);
    TGIS_DxfEntityStyle For(const TGIS_Shape& shape) const;

private:
    std::optional<TGIS_DxfLabelEntity> labelEntity(const TGIS_Shape& shape, const QString& color) const;
    // LABEL(...) of the label a point shows, and its character pitch; empty when it shows none.
    QString pointLabelStyle(const TGIS_Shape& shape, const QString& color, double& tracking) const;

    int m_layer = -1, m_label = -1, m_elevation = -1, m_angle = -1, m_color = -1, m_weight = -1, m_height = -1;
    int m_cadLayer = -1;  // the field "Layer"
    QString m_default;
    // The label of the layer's first style section.
    std::optional<TGIS_ParamsLabels> m_sectionLabels;
    QString m_labelTemplate;       // empty: the layer shows no labels
    std::optional<double> m_labelHeight; // a ground font size, in metres
    double m_labelRotate = 0.0;    // radians, counter-clockwise
    bool m_labelFollows = false;
};

// "#rrggbb" of an AutoCAD colour index in GDAL's palette; empty outside 1..255.
QString GisDxfAciColor(int aci);
