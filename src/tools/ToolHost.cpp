/*
 * Holds what the input tools share: the host's hooks, the vertex collector, rubber band drawing
 * and helpers for the target layer. The collector keeps its vertices, count and moved flag in
 * brevant_setting, so its methods work on one common list whichever object calls them. That list
 * holds the fixed vertices followed by one floating slot for the pointer. Begin empties it, Add
 * fixes a vertex and SetFloating moves only the slot.
 */
#include "tools/ToolHost.h"

#include "kernel/GisParams.h"
#include "kernel/GisRenderer.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/SettingsFrm.h"
#include "shared/ViewerEventBus.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/input/SnapTrace.h"

#include <QCheckBox>

#include <algorithm>
#include <cmath>

// The host is created on the first call and lives until the program ends, so references to it stay
// valid.
TToolHost& ToolHost()
{
    static TToolHost host;
    return host;
}

// Replaces the whole host: a hook left empty in the argument is empty afterwards, even if it was
// set before.
void SetToolHost(TToolHost host)
{
    ToolHost() = std::move(host);
}

TGIS_Point ToolEventPoint(const TGIS_Point& pointer)
{
    // A stale point or the never-set (0, 0) is not a snap: only a point the last
    // lookup found replaces the pointer.
    if (IsSnapTraceOn() && brevant_setting.SNAP_USETRACING)
        return brevant_setting.SNAP_TRACEPOINT;
    return pointer;
}

TGIS_Point ToolEventPoint(const ToolEvent& ev)
{
    return ToolEventPoint(ev.mapPoint);
}

// ---------------------------------------------------------------- collector

namespace {

auto& points()
{
    return brevant_setting.OperationGISPoints;
}

// The floating slot after the fixed vertices always exists.
void ensureSlot()
{
    auto& p = points();
    const int need = std::max(0, brevant_setting.OperationNumVerts) + 1;
    if (p.size() < need)
        p.resize(need);
}

} // namespace

void TVertexCollector::Begin()
{
    points().clear();
    brevant_setting.OperationNumVerts = 0;
    brevant_setting.OperationMouseMoved = 0;
    ensureSlot();
}

// Refuses a point equal to the last vertex, but clears the moved flag even then, so the band waits
// for the next move.
bool TVertexCollector::Add(const TGIS_Point& point)
{
    const int n = Count();
    brevant_setting.OperationMouseMoved = 0;
    if (n > 0) {
        const TGIS_Point3D last = Last();
        if (last.X == point.X && last.Y == point.Y)
            return false;
    }
    ensureSlot();
    points()[n] = TGIS_Point3D(point.X, point.Y, 0.0, 0.0);
    brevant_setting.OperationNumVerts = n + 1;
    ensureSlot();
    // The slot starts on the new vertex. For the first point, n is 0: points 0 and 1 both hold it
    // and the count is 1.
    points()[n + 1] = points()[n];
    return true;
}

void TVertexCollector::SetFloating(const TGIS_Point& point)
{
    ensureSlot();
    points()[Count()] = TGIS_Point3D(point.X, point.Y, 0.0, 0.0);
    brevant_setting.OperationMouseMoved = 1;
}

// The count is a shared setting and may disagree with the list, so it is limited to the list's
// size.
int TVertexCollector::Count() const
{
    return std::clamp(brevant_setting.OperationNumVerts, 0, int(points().size()));
}

bool TVertexCollector::PointerMoved() const
{
    return brevant_setting.OperationMouseMoved > 0;
}

// An index outside the list gives a default point, which lets Last be called with no vertices.
TGIS_Point3D TVertexCollector::At(int index) const
{
    if (index < 0 || index >= points().size())
        return {};
    return points()[index];
}

TGIS_Point3D TVertexCollector::Last() const
{
    return At(Count() - 1);
}

TGIS_Point3D TVertexCollector::Floating() const
{
    return At(Count());
}

std::vector<TGIS_Point3D> TVertexCollector::Fixed() const
{
    std::vector<TGIS_Point3D> out;
    const int n = Count();
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back(TGIS_Point3D(points()[i].X, points()[i].Y, 0.0, 0.0));
    return out;
}

// Add stops only immediate repeats: (0,0), (1,0), (0,0) counts 3 vertices but 2 distinct ones.
// Sorting first is needed because unique removes neighbouring duplicates only.
int TVertexCollector::DistinctCount() const
{
    std::vector<std::pair<double, double>> seen;
    for (const TGIS_Point3D& p : Fixed())
        seen.emplace_back(p.X, p.Y);
    std::sort(seen.begin(), seen.end());
    return int(std::unique(seen.begin(), seen.end()) - seen.begin());
}

bool TVertexCollector::SpansArea() const
{
    const std::vector<TGIS_Point3D> v = Fixed();
    if (v.size() < 3)
        return false;
    // The first point and the first one apart from it give the line; any point
    // off that line spans an area.
    const TGIS_Point3D& a = v[0];
    size_t j = 1;
    while (j < v.size() && v[j].X == a.X && v[j].Y == a.Y)
        ++j;
    if (j == v.size())
        return false;
    const double dx = v[j].X - a.X, dy = v[j].Y - a.Y;
    const double scale = std::hypot(dx, dy);
    for (size_t k = j + 1; k < v.size(); ++k) {
        // The cross product divided by scale is the point's distance from the line. From (0,0) to
        // (10,0), the point (5,2) gives 20 and spans an area, while (5,0) gives 0. The tolerance
        // grows with the distance from the first point to absorb rounding.
        const double cross = dx * (v[k].Y - a.Y) - dy * (v[k].X - a.X);
        if (std::abs(cross) > 1e-12 * scale * std::max(1.0, std::hypot(v[k].X - a.X, v[k].Y - a.Y)))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- drawing

TGIS_Color NextToolColor()
{
    // The hook is optional; without it each call picks a random colour, so a repainted band may
    // change colour.
    if (ToolHost().rubberBandColor)
        return ToolHost().rubberBandColor();
    return RandomColor();
}

void DrawRubberBand(TGIS_Renderer& renderer, const TGIS_ViewerWnd& viewer, const TGIS_Point& from,
                    const TGIS_Point& to)
{
    renderer.SetPenWidth(2);
    renderer.SetPenStyle(TGIS_PenStyle::Dot);
    renderer.SetPenColor(NextToolColor());
    renderer.SetBrushStyle(TGIS_BrushStyle::Clear);
    renderer.DrawLine(QPointF(viewer.MapToScreenF(from)), QPointF(viewer.MapToScreenF(to)));
}

// Answers yes while the settings window or its check box does not exist.
bool SaveNewElementAtOnce()
{
    if (frmSettings && frmSettings->ckSaveRightAwayNewelement)
        return frmSettings->ckSaveRightAwayNewelement->isChecked();
    return true;
}

// ---------------------------------------------------------------- input layers

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"

// Null covers an empty name, a layer not found and a read-only layer alike, so a returned layer
// accepts input.
TGIS_LayerVector* FindInputLayer(TGIS_ViewerWnd& viewer, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, name) < 0 || !layer || layer->IsReadOnly())
        return nullptr;
    return layer;
}

// Rewrites the points in place. True also means that nothing had to be done: a system is unknown,
// both are the same, or the list is empty.
bool ToLayerCS(const TGIS_ViewerWnd& viewer, const TGIS_LayerVector& layer, std::vector<TGIS_Point3D>& points)
{
    const auto from = viewer.CS();
    const auto to = layer.CS();
    if (!from || !to || from->SameDefinition(*to) || points.empty())
        return true;
    return TransformPoints(std::span<TGIS_Point3D>(points), *from, *to);
}

// An existing field keeps its own type, width and decimals; the arguments apply only to a newly
// added one.
void EnsureField(TGIS_LayerVector& layer, const QString& name, TGIS_FieldType type, int width, int decimals)
{
    if (!name.isEmpty() && layer.FindField(name) < 0)
        layer.AddField(name, type, width, decimals);
}
