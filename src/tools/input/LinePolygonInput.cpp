/*
 * Collects clicked points as the vertices of a line or polygon and writes the finished shape into
 * the input layer. One TLinePolygonInput per kind lives for the whole run, and the free handlers
 * at the end pass the viewer's events to it. MouseDown fixes vertices, MouseMove moves the
 * floating point and remembers the right-angle point that the next click takes, and RightClick
 * hands the fixed vertices to writeShape. Target layer, field and value are read from
 * brevant_setting at that right click, not when the input starts.
 */
#include "tools/input/LinePolygonInput.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/vrmath.h"
#include "tools/input/NewElementFrm.h"
#include "tools/input/SnapTrace.h"

#include <cmath>

namespace {

// EnsureSystemLayer fills the pointer; it starts as null and callers test it before use.
TGIS_LayerVector* workLayer(TGIS_ViewerWnd& viewer)
{
    TGIS_LayerVector* layer = nullptr;
    EnsureSystemLayer(layer, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    return layer;
}

void emptyWorkLayer(TGIS_ViewerWnd& viewer)
{
    if (TGIS_LayerVector* layer = viewer.IsEmpty() ? nullptr : workLayer(viewer))
        layer->RevertShapes();
}

// Every step that fails leaves written false, so a layer not found, a failed conversion, a shape
// not made and a failed save all end in the same warning.
bool writeShape(TGIS_ViewerWnd& viewer, bool polygon, const QString& layerName, const QString& field,
                const QString& value, const std::vector<TGIS_Point3D>& vertices)
{
    const QString title = polygon ? QStringLiteral("ポリゴン入力") : QStringLiteral("ライン入力");
    QString status;
    bool written = false;
    TGIS_LayerVector* layer = FindInputLayer(viewer, layerName);
    // A copy, because ToLayerCS changes the points in place from viewer to layer coordinates.
    std::vector<TGIS_Point3D> pts = vertices;
    if (layer && ToLayerCS(viewer, *layer, pts)) {
        TGIS_Shape* shape = nullptr;
        const int n = int(pts.size());
        // A 3D layer keeps the Z of the vertices; for a 2D layer they are reduced to X and Y
        // first.
        if (layer->Is3D()) {
            shape = polygon ? AddPolygonXYZ(*layer, pts.data(), n, 1) : AddLineXYZ(*layer, pts.data(), n);
        } else {
            std::vector<TGIS_Point> xy;
            xy.reserve(pts.size());
            for (const TGIS_Point3D& p : pts)
                xy.push_back(p.toPoint());
            shape = polygon ? AddPolygonXY(*layer, xy.data(), n, 1) : AddLineXY(*layer, xy.data(), n);
        }
        if (shape) {
            if (!field.isEmpty() && !value.isEmpty()) {
                // The field must exist before the value is set. The value goes to the shape with
                // the layer's last uid, which is the one just added.
                EnsureField(*layer, field, TGIS_FieldType::String, 255, 0);
                if (TGIS_Shape* last = layer->GetShape(layer->GetLastUid())) {
                    last->SetFieldAsText(field, value);
                    last->Invalidate();
                }
            }
            layer->RecalcExtent();
            // The order of the tests decides whether a save happens: with saving at once switched
            // off, or for a layer without a path, the shape counts as written and SaveAll is not
            // called.
            written = !SaveNewElementAtOnce() || layer->Path().isEmpty() || layer->SaveAll();
        }
    }
    if (written) {
        // The preview segments are removed only after a successful write.
        emptyWorkLayer(viewer);
        status = title + QStringLiteral(" > 処理完了 > 頂点数: %1 点").arg(vertices.size());
    } else {
        platform::showWarning(QStringLiteral("次のレイヤの取得または書き込みに失敗しました\r") + layerName);
        status = QStringLiteral("処理を中断しました");
    }
    viewer.InvalidateWholeMap();
    SetStatusMessage(status);
    return written;
}

} // namespace

// ---------------------------------------------------------------- the tool

TLinePolygonInput& LineInput()
{
    // Line and polygon each have their own object, so vertices collected by one never show up in
    // the other.
    static TLinePolygonInput tool(TLinePolygonInput::Kind::Line);
    return tool;
}

TLinePolygonInput& PolygonInput()
{
    static TLinePolygonInput tool(TLinePolygonInput::Kind::Polygon);
    return tool;
}

void TLinePolygonInput::Start(TGIS_ViewerWnd& viewer)
{
    Cancel();
    if (ToolHost().clearWorkLayers)
        ToolHost().clearWorkLayers(viewer);
}

void TLinePolygonInput::Cancel()
{
    // The corrected point must go too, or a later shape could take a point that belongs to this
    // one. The work layer is not touched here; Start empties it through the tool host.
    m_collecting = false;
    m_corrected.reset();
    m_vertices.Begin();
}

QString TLinePolygonInput::title() const
{
    return m_kind == Kind::Line ? QStringLiteral("ラインを入力 > ") : QStringLiteral("ポリゴンを入力 > ");
}

void TLinePolygonInput::prompt(int nextVertex, const QString& why) const
{
    // The reason goes between title and prompt, parted by " > ". For vertex 1 a right click is
    // offered as cancel, from vertex 2 on as finish.
    const QString head = why.isEmpty() ? title() : title() + why + QStringLiteral(" > ");
    if (nextVertex <= 1)
        SetStatusMessage(head + QStringLiteral("1点目を指定してください (右クリックでキャンセル)"));
    else if (nextVertex == 2)
        SetStatusMessage(head + QStringLiteral("2点目を指定するか､右クリックで完了してください"));
    else
        SetStatusMessage(head + QString::number(nextVertex) + QStringLiteral("点目を指定するか､右クリックで完了してください"));
}

bool TLinePolygonInput::rightAngleOn() const
{
    // The correction needs the direction of the last fixed segment, hence two vertices, and it
    // gives way while snap trace is on.
    return m_kind == Kind::Polygon && NewElementRightAngleOn() && m_vertices.Count() >= 2 && !IsSnapTraceOn();
}

bool TLinePolygonInput::enoughVertices() const
{
    return m_kind == Kind::Line ? m_vertices.DistinctCount() >= 2 : m_vertices.SpansArea();
}

void TLinePolygonInput::MouseDown(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    // Applied before the position is read, so a change of the snap settings counts for this very
    // click.
    ApplySnapSettings();
    TGIS_Point at = ToolEventPoint(ev);
    if (!m_collecting) {
        m_vertices.Begin();
        m_corrected.reset();
        prompt(1);
        m_vertices.Add(at);
        prompt(2);
        viewer.InvalidateTopmost();
        m_collecting = true;
        return;
    }
    // Takes the point computed at the last move, so the vertex lands where the rubber band ended.
    // With no such point it is computed from the click itself.
    if (rightAngleOn())
        at = m_corrected ? *m_corrected : RightAngleCorrected(m_vertices.At(m_vertices.Count() - 2).toPoint(),
                                                               m_vertices.Last().toPoint(), at);
    // Must be read before Add, which makes the new point the last one; the preview segment would
    // otherwise start and end at the same place.
    const TGIS_Point from = m_vertices.Last().toPoint();
    // A click without a move since takes the last corrected point again, which
    // is the last vertex: it adds nothing, and the status bar says why.
    if (!m_vertices.Add(at)) {
        prompt(m_vertices.Count() + 1, SameVertexClickText());
        return;
    }
    // The segment is just a preview: without a work layer the vertex is still kept, as it has
    // already been added.
    if (TGIS_LayerVector* work = workLayer(viewer)) {
        if (m_kind == Kind::Polygon)
            work->SetZOrder(-1);
        const TGIS_Point seg[2] = {from, at};
        AddLineXY(*work, seg, 2);
    }
    prompt(m_vertices.Count() + 1);
}

void TLinePolygonInput::RightClick(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    const TGIS_ViewerMode mode = viewer.Mode();
    // During a drag or zoom the right click only returns to Edit. The collected vertices stay, and
    // the input goes on with the next click.
    if (mode == TGIS_ViewerMode::Drag || mode == TGIS_ViewerMode::Zoom || mode == TGIS_ViewerMode::ZoomEx) {
        viewer.SetMode(TGIS_ViewerMode::Edit);
        ev.SuppressPopup();
        return;
    }
    // Leaves here without suppressing the popup, so a right click with no shape in progress keeps
    // its normal effect.
    if (mode != TGIS_ViewerMode::Edit || !m_collecting)
        return;
    ev.SuppressPopup();
    if (!enoughVertices()) {
        // Too few vertices make no valid shape: keep collecting, and say so.
        prompt(m_vertices.Count() + 1, m_kind == Kind::Line ? QStringLiteral("ラインには異なる2点が必要です")
                                                             : QStringLiteral("ポリゴンには一直線上にない3点が必要です"));
        return;
    }
    // Copied before the state is reset. Collecting ends before the write, so a repaint behind a
    // warning box draws no rubber band.
    const std::vector<TGIS_Point3D> vertices = m_vertices.Fixed();
    m_collecting = false;
    m_corrected.reset();
    if (m_kind == Kind::Line)
        WriteNewLine(viewer, brevant_setting.APG_CURRENTLAYER, brevant_setting.APG_REFERENCE1,
                     brevant_setting.APG_REFERENCE2, vertices);
    else
        WriteNewPolygon(viewer, brevant_setting.APG_CURRENTLAYER, brevant_setting.APG_REFERENCE1,
                        brevant_setting.APG_REFERENCE2, vertices);
    // Runs whatever the write returned, so the next left click begins a new shape with vertex 1.
    m_vertices.Begin();
    brevant_setting.oldPos1 = {};
    brevant_setting.oldPos2 = {};
    brevant_setting.oldRadius = 0;
}

void TLinePolygonInput::MouseMove(ToolEvent& ev)
{
    if (!m_collecting)
        return;
    TGIS_Point at = ToolEventPoint(ev);
    if (rightAngleOn()) {
        at = RightAngleCorrected(m_vertices.At(m_vertices.Count() - 2).toPoint(), m_vertices.Last().toPoint(), at);
        // Kept for the next click and the floating point alike, so what is shown and what is fixed
        // agree.
        m_corrected = at;
        brevant_setting.ChokuRotPnt = at;
    }
    m_vertices.SetFloating(at);
    ev.viewer->InvalidateTopmost();
}

void TLinePolygonInput::PaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd& viewer) const
{
    // Last() needs at least one vertex, and until the pointer has moved there is no floating point
    // to draw to.
    if (!m_collecting || m_vertices.Count() < 1 || !m_vertices.PointerMoved())
        return;
    const TGIS_ViewerMode mode = viewer.Mode();
    if (mode == TGIS_ViewerMode::Drag || mode == TGIS_ViewerMode::Zoom)
        return;
    DrawRubberBand(renderer, viewer, m_vertices.Last().toPoint(), m_vertices.Floating().toPoint());
}

// ---------------------------------------------------------------- corrections and writers

TGIS_Point RightAngleCorrected(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& pointer)
{
    // Example with directions in degrees: segment a-b at 30, pointer at 200 and 5 units from b.
    // The quadrants lie two apart, so k is 2 and the result lies at 210, 5 units from b.
    const double previous = AzimuthDeg(a.X, a.Y, b.X, b.Y);
    const double current = AzimuthDeg(b.X, b.Y, pointer.X, pointer.Y);
    // The remainder of a negative number is negative in C++, hence the added 4: from the fourth
    // quadrant to the first the difference is -3, which becomes 1. A segment at 300 then turns to
    // 390, brought back to 30 below.
    const int k = ((QuadrantOfAngle(current) - QuadrantOfAngle(previous)) % 4 + 4) % 4;
    double turned = previous + 90.0 * k;
    // One subtraction is enough: k is at most 3, so at most 270 is added to a direction below 360.
    if (turned >= 360.0)
        turned -= 360.0;
    TGIS_Point3D out;
    GetPolarPoint3D(TGIS_Point3D(b.X, b.Y), out, turned, std::hypot(pointer.X - b.X, pointer.Y - b.Y));
    return out.toPoint();
}

bool WriteNewLine(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& field, const QString& value,
                  const std::vector<TGIS_Point3D>& vertices)
{
    return writeShape(viewer, false, layerName, field, value, vertices);
}

bool WriteNewPolygon(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& field, const QString& value,
                     const std::vector<TGIS_Point3D>& vertices)
{
    return writeShape(viewer, true, layerName, field, value, vertices);
}

// ---------------------------------------------------------------- the table's handlers

void CreateLineMouseDown(ToolEvent& ev) { LineInput().MouseDown(ev); }
void CreateLineRightClick(ToolEvent& ev) { LineInput().RightClick(ev); }
void CreateLineMouseMove(ToolEvent& ev) { LineInput().MouseMove(ev); }
void CreateLinePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer)
{
    // The paint handlers get a plain pointer and skip a null viewer; the mouse handlers use
    // ev.viewer untested, so it must be set.
    if (viewer)
        LineInput().PaintExtra(renderer, *viewer);
}
void CreatePolygonMouseDown(ToolEvent& ev) { PolygonInput().MouseDown(ev); }
void CreatePolygonRightClick(ToolEvent& ev) { PolygonInput().RightClick(ev); }
void CreatePolygonMouseMove(ToolEvent& ev) { PolygonInput().MouseMove(ev); }
void CreatePolygonPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer)
{
    if (viewer)
        PolygonInput().PaintExtra(renderer, *viewer);
}
