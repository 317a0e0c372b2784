#pragma once
// Drawing of a vector layer from its style sections.
//
// Every section that is visible and active, whose zoom and scale ranges admit
// the view, draws the shapes its query matches, in section order (a shape that
// several sections match is drawn by each; later sections lie on top). A
// shape with its own parameters is drawn once, by those, in the first pass.
// Labels come after all shapes of the layer. Hidden and deleted shapes are
// never drawn.
//
// By shape type: polygons fill with Area (colour and brush pattern) and an
// outline; lines draw their Line outline (when it has a width) and then the
// line; points and multipoints draw a Marker at every point (SmartSize, in map
// units, instead of Size when set); the Marker and Labels rotations are
// counter-clockwise and add to the view's rotation. Labels are the Labels
// template with "{field}" filled in: points carry theirs to the right of the
// marker, polygons centred on a point inside them, lines centred on the middle
// of their longest part (along it with the Follow alignment). With the
// allocator on, a label that would overlap one already drawn is left out.
// A label's box (Labels.Pattern other than Clear) is filled with Labels.Color
// and framed with Labels.OutlineColor when Labels.OutlineWidth is above 0.
//
// Picture symbols: Marker.Symbol and Area.Symbol name an image file (PNG,
// JPEG, BMP, GIF, SVG, ...), absolute or relative to the layer's folder. A
// marker symbol is drawn in place of the marker shape, its longer side the
// marker size, turned with the marker; an area symbol tiles the fill. A
// symbol that does not load is reported and the plain style is drawn.
//
// "RENDERER" sizes take their value from the Render section: the number in
// the field Render.Expression names, clamped to MinVal..MaxVal, picks a size
// between StartSize and EndSize: in Zones equal steps, or in proportion when
// Zones is 0. A shape without a number there gets StartSize.

#include "kernel/GisLayerVector.h"
#include "kernel/GisRenderJob.h"

#include <QHash>
#include <QImage>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TGIS_Query;
class TGIS_ParamsSectionVector;
struct TGIS_ParamSize;
struct TGIS_ParamsRender;

class GisVectorDrawItem : public GisDrawItem {
public:
    // UI thread: snapshots the shapes of the layer that meet the view, with its
    // fields and style, and prepares the section queries.
    GisVectorDrawItem(const TGIS_LayerVector& layer, const GisRenderSettings& settings);
    ~GisVectorDrawItem() override;

    void Draw(QPainter& painter, const GisDrawContext& ctx, GisRenderPass pass, QString* error) const override;
    bool HasSelection() const override { return m_hasSelection; }
    // Draw() keeps its state per call: threads may draw bands of one image at once.
    bool Splittable() const override { return true; }

    // A size in pixels of the target for one shape (bindings read from it);
    // a "RENDERER" size is read through the section's Render settings (0 without them).
    double SizeToPixels(const TGIS_ParamSize& size, const TGIS_Shape& shape, const GisDrawContext& ctx,
                        const TGIS_ParamsRender* render = nullptr) const;

    // The rows of the view a shape's points span.
    struct Rows {
        float Top, Bottom;
    };

private:
    struct Impl;
    struct Run;
    // The rows of every shape of the snapshot in the view, by rank, found once
    // for all bands (null for a layer of points or another view). False when
    // the drawing was cancelled.
    bool rowsOfShapes(const GisDrawContext& ctx, const Rows*& found) const;
    // The shapes without their own parameters that each of the runs' queries
    // matches, by one walk of the shapes for all of them; the walk is made once
    // for all threads and drawings of the item. False when the drawing was cancelled.
    bool matchSections(const std::vector<Run>& runs, const GisDrawContext& ctx) const;

    std::shared_ptr<const TGIS_LayerVectorSnapshot> m_snap;
    GisShapeBlocks m_selected;  // of the snapshot's shapes
    GisShapeBlocks m_ownParams; // of the snapshot's shapes
    TGIS_CSCoordinateSystemPtr m_layerCS;
    bool m_reproject = false;
    bool m_hasSelection = false;
    std::vector<std::shared_ptr<const TGIS_Query>> m_queries; // per section; null: every shape
    std::vector<QString> m_queryErrors;                       // per section; not empty: the section is skipped
    QHash<QString, QImage> m_symbols;                         // by the symbol text; null: did not load
    QStringList m_symbolErrors;
    bool m_ownLabels = false; // some shape's own parameters have labels
    mutable std::mutex m_matchLock;
    mutable std::vector<std::optional<GisShapeBlocks>> m_matches; // per section, once walked
    mutable std::vector<quint32> m_ownPositions;                  // of m_ownParams, once m_ownFound
    mutable bool m_ownFound = false;
    mutable std::vector<Rows> m_rows; // by rank in the snapshot, for m_rowsView
    mutable std::array<double, 6> m_rowsView{};
    mutable bool m_rowsMade = false;
};
