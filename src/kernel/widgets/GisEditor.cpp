/*
 * Edits the vertices of one shape part on a private copy of the whole geometry and writes it back
 * when the edit ends. A press starts a gesture by saving the geometry and selecting or inserting a
 * vertex, moves place that vertex through the snap and grid rules, and the release pushes one undo
 * step. The layer pointer doubles as the in-edit flag, and the selected index is valid only for
 * the current geometry, so whatever replaces the geometry must reset it. Changes to what is shown
 * ask the viewer for a repaint, which comes back through Paint.
 */
#include "kernel/widgets/GisEditor.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

namespace {

// A vertex or a crossing this close (pixels) wins over the plain edge point.
constexpr double kCornerPixels = 4.0;

double pixelDistance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

TGIS_Editor::TGIS_Editor(TGIS_ViewerWnd& viewer) : m_viewer(viewer) {}

TGIS_Editor::~TGIS_Editor() = default;

TGIS_Editor& TGIS_Editor::Install(TGIS_ViewerWnd& viewer)
{
    auto editor = std::make_unique<TGIS_Editor>(viewer);
    // The reference is taken before the move, which leaves the local pointer null.
    TGIS_Editor& ref = *editor;
    viewer.SetEditor(std::move(editor));
    return ref;
}

// ---------------------------------------------------------------- editing

bool TGIS_Editor::EditShape(TGIS_Shape* shape, int partIndex)
{
    if (!shape || shape->IsDeleted() || !shape->IsOwnedByLayer() || !shape->Layer())
        return false;
    if (shape->Layer()->IsReadOnly())
        return false;
    if (partIndex < 0 || partIndex >= shape->GetNumParts())
        return false;
    Kind kind;
    switch (shape->ShapeType()) {
    case TGIS_ShapeType::Point:
    case TGIS_ShapeType::MultiPoint: kind = Kind::Points; break;
    case TGIS_ShapeType::Arc:
    case TGIS_ShapeType::Complex: kind = Kind::Line; break;
    case TGIS_ShapeType::Polygon:
    case TGIS_ShapeType::MultiPatch: kind = Kind::Ring; break;
    default: return false;
    }
    // Comes after all the checks, so a refused call leaves a running edit untouched. It also comes
    // before the geometry is copied below, so taking the same shape into edit again starts from
    // what was just written.
    if (InEdit())
        EndEdit();
    m_layer = shape->Layer();
    m_uid = shape->Uid();
    m_part = partIndex;
    m_kind = kind;
    // Copies all parts, not only the one in edit: the others are drawn as inactive handles and
    // written back with it.
    m_geometry = GisGeometryOf(*shape);
    m_undo.Clear();
    m_selected = -1;
    m_dragging = false;
    m_snapShown = {};
    m_viewer.InvalidateEditor();
    return true;
}

bool TGIS_Editor::InEdit() const
{
    return m_layer != nullptr;
}

TGIS_LayerVector* TGIS_Editor::Layer() const
{
    return m_layer;
}

void TGIS_Editor::EndEdit()
{
    if (!InEdit())
        return;
    // Looked up anew: the pointer taken at the start may have gone with a re-read of the layer.
    if (TGIS_Shape* shape = m_layer->GetShape(m_uid)) {
        // Skips the write when nothing differs, for example after every step was undone.
        if (GisGeometryOf(*shape) != m_geometry)
            GisSetGeometry(*shape, m_geometry);
    }
    clear();
    m_viewer.InvalidateEditor();
}

// Resets the state of one edit. The snap layer, margin, grid and style are settings and stay for
// the next one.
void TGIS_Editor::clear()
{
    m_layer = nullptr;
    m_uid = 0;
    m_part = -1;
    m_geometry.clear();
    m_gestureStart.clear();
    m_undo.Clear();
    m_selected = -1;
    m_dragging = false;
    m_snapShown = {};
    m_trackPixel.reset();
}

void TGIS_Editor::Undo()
{
    // Refused during a drag: the drag still uses the selected index, and its start geometry has
    // not been pushed yet.
    if (!InEdit() || m_dragging)
        return;
    if (const GisEditGeometry* g = m_undo.Undo()) {
        m_geometry = *g;
        // The restored geometry may have fewer vertices, so the old index could point past its
        // end.
        m_selected = -1;
        m_viewer.InvalidateEditor();
    }
}

void TGIS_Editor::Redo()
{
    if (!InEdit() || m_dragging)
        return;
    if (const GisEditGeometry* g = m_undo.Redo()) {
        m_geometry = *g;
        m_selected = -1;
        m_viewer.InvalidateEditor();
    }
}

bool TGIS_Editor::DeleteSelectedVertex()
{
    if (!InEdit() || m_dragging || m_selected < 0)
        return false;
    // Copied first because the deletion works in place; it is pushed only when a vertex really
    // went.
    const GisEditGeometry before = m_geometry;
    if (!deleteVertex(m_selected))
        return false;
    m_undo.Push(before, m_geometry);
    m_selected = -1;
    m_viewer.InvalidateEditor();
    return true;
}

// ---------------------------------------------------------------- vertex rules

bool TGIS_Editor::closedRing() const
{
    // Compares X and Y exactly, without a tolerance. A ring of one point does not count as closed,
    // or its only vertex would be taken for the closing one.
    const auto& p = part();
    return m_kind == Kind::Ring && p.size() >= 2 && p.front().X == p.back().X && p.front().Y == p.back().Y;
}

int TGIS_Editor::distinctCount() const
{
    // A square stored as five points, the last repeating the first, counts 4; stored as four
    // points it also counts 4.
    return int(part().size()) - (closedRing() ? 1 : 0);
}

int TGIS_Editor::minimumCount() const
{
    switch (m_kind) {
    case Kind::Points: return 1;
    case Kind::Line: return 2;
    case Kind::Ring: return 3;
    }
    return 1;
}

int TGIS_Editor::hitVertex(const QPointF& px) const
{
    // Handles smaller than 3 pixels can still be picked within 3 pixels.
    const double tol = std::max(3.0, m_style.Size);
    int best = -1;
    double bestD = 0.0;
    // The closing vertex is left out, so a hit at the seam of a ring yields index 0, the index
    // setVertex and deleteVertex treat specially.
    const int n = distinctCount();
    for (int i = 0; i < n; ++i) {
        const double d = pixelDistance(px, m_viewer.MapToScreenF(part()[size_t(i)].toPoint()));
        if (d <= tol && (best < 0 || d < bestD)) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

int TGIS_Editor::hitEdge(const QPointF& px, TGIS_Point* on) const
{
    if (m_kind == Kind::Points)
        return -1;
    const auto& p = part();
    const int n = int(p.size());
    if (n < 2)
        return -1;
    // A ring stored without its closing vertex has one more edge, from the last vertex back to the
    // first: four points give four edges, the last running from 3 to 0.
    const bool wrap = m_kind == Kind::Ring && !closedRing();
    const int edges = wrap ? n : n - 1;
    const double tol = std::max(3.0, m_style.Size);
    int best = -1;
    double bestD = 0.0;
    for (int i = 0; i < edges; ++i) {
        const QPointF a = m_viewer.MapToScreenF(p[size_t(i)].toPoint());
        const QPointF b = m_viewer.MapToScreenF(p[size_t((i + 1) % n)].toPoint());
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double len2 = dx * dx + dy * dy;
        // Projects the pointer onto the edge and clamps it to the ends. For an edge from (0,0) to
        // (10,0) and a pointer at (13,2), t is 1.3, clamped to 1, and the distance of about 3.6 is
        // measured to (10,0). An edge of no length uses its first end, which avoids dividing by
        // zero.
        const double t = len2 > 0.0 ? std::clamp(((px.x() - a.x()) * dx + (px.y() - a.y()) * dy) / len2, 0.0, 1.0)
                                    : 0.0;
        const QPointF q(a.x() + t * dx, a.y() + t * dy);
        const double d = pixelDistance(px, q);
        if (d <= tol && (best < 0 || d < bestD)) {
            best = i;
            bestD = d;
            *on = m_viewer.ScreenToMapF(q);
        }
    }
    return best;
}

void TGIS_Editor::setVertex(int index, const TGIS_Point& at)
{
    auto& p = part();
    // Must be read before the write: once the first vertex has moved, the ring no longer tests as
    // closed. Only X and Y change; the point's other values stay.
    const bool closed = closedRing();
    p[size_t(index)].X = at.X;
    p[size_t(index)].Y = at.Y;
    if (closed && index == 0) {
        p.back().X = at.X;
        p.back().Y = at.Y;
    }
}

bool TGIS_Editor::deleteVertex(int index)
{
    if (distinctCount() <= minimumCount() || index < 0 || index >= distinctCount())
        return false;
    auto& p = part();
    // Read before the erase, for the same reason as in setVertex. Deleting A from A B C D A leaves
    // B C D A, and the last point is then set to B.
    const bool closed = closedRing();
    p.erase(p.begin() + index);
    if (closed && index == 0)
        p.back() = p.front();
    return true;
}

void TGIS_Editor::finishGesture()
{
    m_dragging = false;
    // The geometry saved at the press becomes the state before the step, so a whole drag is undone
    // at once, however many moves it had.
    m_undo.Push(std::move(m_gestureStart), m_geometry);
    m_gestureStart.clear();
    m_snapShown = {};
    m_viewer.InvalidateEditor();
}

// ---------------------------------------------------------------- snapping

GisSnapResult TGIS_Editor::FindSnapPoint(const QPoint& pixel) const
{
    // The layer is borrowed: one that has left the viewer is never read.
    if (!m_snapLayer || !m_viewer.Items().contains(m_snapLayer) || m_snapMargin <= 0)
        return {};
    const double zoom = m_viewer.Zoom();
    if (!(zoom > 0.0))
        return {};
    GisSnapQuery q;
    q.Type = m_snapType;
    q.At = m_viewer.ScreenToMapF(QPointF(pixel));
    // Pixels divided by pixels per map unit give map units. The default margin of 150 twips is 10
    // pixels, so at zoom 2 the tolerance is 5 units and the corner tolerance 2.
    q.Tolerance = SnapMarginPixels() / zoom;
    q.CornerTolerance = std::min(kCornerPixels, SnapMarginPixels()) / zoom;
    // Uids are compared only within the edited layer; a shape of another layer may carry the same
    // number.
    if (InEdit() && m_snapLayer == m_layer)
        q.SkipUid = m_uid;
    return GisFindSnapPoint(*m_snapLayer, q);
}

TGIS_Point TGIS_Editor::landing(const QPoint& pixel)
{
    // Kept as well as used, so that Paint marks the point the vertex landed on. A snap point is
    // taken as it is, without rounding to the grid.
    m_snapShown = FindSnapPoint(pixel);
    if (m_snapShown.Found)
        return m_snapShown.Point;
    return GisSnapToGrid(m_viewer.ScreenToMapF(QPointF(pixel)), m_gridSpacing);
}

// ---------------------------------------------------------------- events

bool TGIS_Editor::MouseDown(const QMouseEvent& event)
{
    if (!InEdit() || event.button() != Qt::LeftButton)
        return false;
    const QPointF px = event.position();
    // Vertices are tried before edges: a vertex also lies on its edges, and the edge test would
    // insert a second one on top of it.
    const int v = hitVertex(px);
    if (v >= 0) {
        // The press counts as used even when the minimum count forbids the deletion, so it does
        // not reach the viewer as a click.
        if (event.modifiers() & Qt::ControlModifier) {
            const GisEditGeometry before = m_geometry;
            if (deleteVertex(v))
                m_undo.Push(before, m_geometry);
            m_selected = -1;
            m_viewer.InvalidateEditor();
            return true;
        }
        m_gestureStart = m_geometry;
        m_selected = v;
        m_dragging = true;
        m_moved = false;
        m_viewer.InvalidateEditor();
        return true;
    }
    TGIS_Point on;
    const int e = hitEdge(px, &on);
    if (e < 0)
        return false;
    m_gestureStart = m_geometry;
    auto& p = part();
    // Starts as a copy of the edge's first vertex, so the values other than X and Y come from
    // there.
    TGIS_Point3D added = p[size_t(e)];
    added.X = on.X;
    added.Y = on.Y;
    // On the implied closing edge this appends to the end. In a closed ring the closing vertex
    // stays last, so the ring remains closed.
    p.insert(p.begin() + e + 1, added);
    m_selected = e + 1;
    m_dragging = true;
    m_moved = false;
    m_viewer.InvalidateEditor();
    return true;
}

bool TGIS_Editor::MouseMove(const QMouseEvent& event)
{
    if (!InEdit())
        return false;
    const QPoint px = event.position().toPoint();
    if (m_dragging) {
        m_moved = true;
        setVertex(m_selected, landing(px));
        m_viewer.InvalidateEditor();
        return true;
    }
    if (m_showTracking && m_snapLayer) {
        m_trackPixel = px;
        const GisSnapResult r = FindSnapPoint(px);
        // Repaints only when the marker appears, vanishes or shifts, not on every move. The move
        // is still passed on to the viewer.
        if (r.Found != m_snapShown.Found || r.Point != m_snapShown.Point) {
            m_snapShown = r;
            m_viewer.InvalidateEditor();
        }
    }
    return false;
}

bool TGIS_Editor::MouseUp(const QMouseEvent& event)
{
    if (!InEdit() || !m_dragging || event.button() != Qt::LeftButton)
        return false;
    // A press and release in place leaves the vertex (and an inserted one on its edge) where it is.
    if (m_moved)
        setVertex(m_selected, landing(event.position().toPoint()));
    finishGesture();
    return true;
}

bool TGIS_Editor::KeyDown(const QKeyEvent& event)
{
    if (!InEdit() || event.key() != Qt::Key_Delete)
        return false;
    // False when nothing was deleted, so the key then goes on to the viewer.
    return DeleteSelectedVertex();
}

// ---------------------------------------------------------------- drawing

void TGIS_Editor::Paint(TGIS_Renderer& r)
{
    if (!InEdit())
        return;
    auto handles = [&](const TGIS_EditorPoints& look, const std::vector<TGIS_Point3D>& pts, int count) {
        r.SetPenColor(look.Pen.Color);
        r.SetPenWidth(look.Pen.Width);
        r.SetPenStyle(TGIS_PenStyle::Solid);
        r.SetBrushColor(look.Brush.Color);
        r.SetBrushStyle(TGIS_BrushStyle::Solid);
        for (int i = 0; i < count; ++i)
            r.DrawMarker(pts[size_t(i)].toPoint(), TGIS_MarkerStyle::Box, m_style.Size);
    };
    // The map still shows the stored shape; the part as edited is drawn over it.
    const auto& p = part();
    std::vector<TGIS_Point> outline;
    outline.reserve(p.size() + 1);
    for (const TGIS_Point3D& q : p)
        outline.push_back(q.toPoint());
    // A polyline does not close itself, so the first point is repeated for a ring stored open.
    if (m_kind == Kind::Ring && !closedRing() && !outline.empty())
        outline.push_back(outline.front());
    if (m_kind != Kind::Points && outline.size() >= 2) {
        r.SetPenColor(m_style.ActivePoints.Pen.Color);
        r.SetPenWidth(1.0);
        r.SetPenStyle(m_dragging && m_showDraggingTrack ? TGIS_PenStyle::Dash : TGIS_PenStyle::Solid);
        r.DrawPolyline(outline);
    }
    for (size_t i = 0; i < m_geometry.size(); ++i)
        if (int(i) != m_part)
            handles(m_style.InactivePoints, m_geometry[i], int(m_geometry[i].size()));
    // Drawn after the outline and the inactive parts so these handles lie on top; the selected one
    // and the snap marker follow. The distinct count avoids a second handle on a closing vertex.
    handles(m_style.ActivePoints, p, distinctCount());
    if (m_selected >= 0 && m_selected < distinctCount())
        handles(m_style.SelectedPoints, {p[size_t(m_selected)]}, 1);
    // The snap shapes may have moved or gone since the pointer stopped: the
    // tracking marker looks again where the pointer rests.
    if (!m_dragging && m_showTracking && m_snapLayer && m_trackPixel)
        m_snapShown = FindSnapPoint(*m_trackPixel);
    if (m_snapShown.Found && (m_showTracking || m_dragging)) {
        r.SetPenColor(m_style.SnappingPoints.Pen.Color);
        r.SetPenWidth(m_style.SnappingPoints.Pen.Width);
        r.SetPenStyle(TGIS_PenStyle::Solid);
        r.SetBrushColor(m_style.SnappingPoints.Brush.Color);
        r.SetBrushStyle(TGIS_BrushStyle::Solid);
        r.DrawMarker(m_snapShown.Point, TGIS_MarkerStyle::Circle, m_style.Size);
    }
}
