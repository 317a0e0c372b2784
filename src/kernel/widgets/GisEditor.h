#pragma once
// TGIS_Editor: the viewer's shape editor. EditShape() takes one part of a
// shape of a vector layer into edit; while the viewer is in Edit mode the
// mouse then works on the vertices of that part:
//
//   press on a vertex, drag      moves the vertex (a point shape moves whole)
//   press on an edge             inserts a vertex there; dragging on moves it
//   Ctrl + press on a vertex     deletes it
//   Delete key                   deletes the selected vertex (the last one touched)
//
// "On" means within the handle size (EditingPointsStyle().Size pixels). A
// line keeps at least 2 vertices, a ring at least 3 distinct ones, a
// multipoint 1; a ring's closing vertex follows its first. A press on neither
// is not used, so the viewer raises it as usual.
//
// Where a dragged vertex lands: the snap point at the pointer (FindSnapPoint)
// when a snap layer is set and one is found within the margin, else the pointer
// position rounded to SnapGridSpacing (when above 0), else the pointer itself.
// The shape in edit is left out of the snap search, so a vertex never snaps to
// where it was. With ShowTracking the snap point near the resting pointer is
// marked, looked up again at every paint, so a snap shape moved or deleted
// since is not offered.
//
// The edit works on a copy: the layer's shape changes only at EndEdit(), in
// place (same UID), and only when the geometry changed. Every finished
// gesture is one undo step; Undo()/Redo() walk them while the edit lasts.
// EditShape() refuses (returns false) a null or deleted shape, a shape not
// stored in a layer, a part out of range and a read-only layer.
//
// The viewer owns the editor (Install); the editor borrows the viewer. The
// edited layer must stay in the viewer while in edit (the viewer ends the
// edit when it deletes the layer or closes). UI thread only.

#include "kernel/GisEditUndo.h"
#include "kernel/GisSnap.h"
#include "kernel/GisTypes.h"
#include "kernel/widgets/GisEditorInterface.h"

#include <QPoint>
#include <QPointF>

#include <optional>

class TGIS_Shape;
class TGIS_ViewerWnd;

struct TGIS_EditorPen {
    TGIS_Color Color = 0xFF000000;
    double Width = 1.0; // pixels
};
struct TGIS_EditorBrush {
    TGIS_Color Color = 0xFFFFFFFF;
};
struct TGIS_EditorPoints {
    TGIS_EditorPen Pen;
    TGIS_EditorBrush Brush;
};
struct TGIS_EditorFont {
    double Size = 10.0; // points
    TGIS_Color Color = 0xFF000000;
};
// The look of the vertex handles: active (the part in edit), inactive (its
// other parts), selected (the vertex last touched) and the snap point found.
struct TGIS_EditorPointsStyle {
    double Size = 8.0; // pixels across; also the pick tolerance
    TGIS_EditorFont PointsFont;
    TGIS_EditorPoints ActivePoints{{0xFF000000, 1.0}, {0xFF000000}};
    TGIS_EditorPoints InactivePoints{{0xFF808080, 1.0}, {0xFFFFFFFF}};
    TGIS_EditorPoints SelectedPoints{{0xFFFF0000, 2.0}, {0xFFFF0000}};
    TGIS_EditorPoints SnappingPoints{{0xFF808080, 1.0}, {0xFF808080}};
};

class TGIS_Editor : public IGIS_Editor {
public:
    explicit TGIS_Editor(TGIS_ViewerWnd& viewer);
    ~TGIS_Editor() override;
    // Makes an editor, gives it to the viewer and returns it.
    static TGIS_Editor& Install(TGIS_ViewerWnd& viewer);

    // --- editing
    bool EditShape(TGIS_Shape* shape, int part);
    bool InEdit() const override;
    TGIS_LayerVector* Layer() const override;
    TGIS_Uid ShapeUid() const { return m_uid; }
    int Part() const { return m_part; }
    // The geometry as edited so far (empty when not in edit).
    const GisEditGeometry& Geometry() const { return m_geometry; }
    // Writes the geometry to the shape and leaves the edit.
    void EndEdit() override;
    void Undo() override;
    void Redo() override;
    bool CanUndo() const { return m_undo.CanUndo(); }
    bool CanRedo() const { return m_undo.CanRedo(); }
    // Index of the selected vertex in the part; -1 when none.
    int SelectedVertex() const { return m_selected; }
    bool DeleteSelectedVertex();

    // --- snapping (the layer is borrowed; null for none)
    TGIS_LayerVector* SnapLayer() const { return m_snapLayer; }
    void SetSnapLayer(TGIS_LayerVector* layer) { m_snapLayer = layer; }
    TGIS_EditorSnapType SnapType() const { return m_snapType; }
    void SetSnapType(TGIS_EditorSnapType type) { m_snapType = type; }
    // The margin in twips (1/1440 inch, 15 to a pixel of a 96-dpi screen): the
    // settings' 225 finds snap points within 15 pixels of the pointer.
    int SnapMargin() const { return m_snapMargin; }
    void SetSnapMargin(int twips) { m_snapMargin = twips < 0 ? 0 : twips; }
    double SnapMarginPixels() const { return m_snapMargin / 15.0; }
    double SnapGridSpacing() const { return m_gridSpacing; }
    void SetSnapGridSpacing(double spacing) { m_gridSpacing = spacing > 0.0 ? spacing : 0.0; }
    // The snap point near a control pixel, over the snap layer, of the snap type, within the margin.
    GisSnapResult FindSnapPoint(const QPoint& pixel) const;

    // --- drawing
    bool ShowTracking() const { return m_showTracking; }
    void SetShowTracking(bool on) { m_showTracking = on; }
    bool ShowDraggingTrack() const { return m_showDraggingTrack; }
    void SetShowDraggingTrack(bool on) { m_showDraggingTrack = on; }
    TGIS_EditorPointsStyle& EditingPointsStyle() { return m_style; }
    const TGIS_EditorPointsStyle& EditingPointsStyle() const { return m_style; }

    // --- from the viewer
    bool MouseDown(const QMouseEvent& event) override;
    bool MouseMove(const QMouseEvent& event) override;
    bool MouseUp(const QMouseEvent& event) override;
    bool KeyDown(const QKeyEvent& event) override;
    void Paint(TGIS_Renderer& renderer) override;

private:
    enum class Kind { Points, Line, Ring };
    std::vector<TGIS_Point3D>& part() { return m_geometry[size_t(m_part)]; }
    const std::vector<TGIS_Point3D>& part() const { return m_geometry[size_t(m_part)]; }
    bool closedRing() const;
    int distinctCount() const;
    int minimumCount() const;
    // Nearest vertex (distinct index) within the handle size of the pixel; -1 when none.
    int hitVertex(const QPointF& px) const;
    // The edge within the handle size: index of its first vertex and the point on it.
    int hitEdge(const QPointF& px, TGIS_Point* on) const;
    void setVertex(int index, const TGIS_Point& at);
    bool deleteVertex(int index);
    void finishGesture();
    TGIS_Point landing(const QPoint& pixel);
    void clear();

    TGIS_ViewerWnd& m_viewer;
    TGIS_LayerVector* m_layer = nullptr;
    TGIS_Uid m_uid = 0;
    int m_part = -1;
    Kind m_kind = Kind::Line;
    GisEditGeometry m_geometry;
    GisEditGeometry m_gestureStart;
    GisEditUndoStack m_undo;
    int m_selected = -1;
    bool m_dragging = false;
    bool m_moved = false;
    GisSnapResult m_snapShown;
    std::optional<QPoint> m_trackPixel; // where the tracking lookup last looked

    TGIS_LayerVector* m_snapLayer = nullptr;
    TGIS_EditorSnapType m_snapType = TGIS_EditorSnapType::Point;
    int m_snapMargin = 150; // 10 pixels
    double m_gridSpacing = 0.0;
    bool m_showTracking = false;
    bool m_showDraggingTrack = false;
    TGIS_EditorPointsStyle m_style;
};
