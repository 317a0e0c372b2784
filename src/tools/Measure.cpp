/*
 * Measures a length or an area from clicked vertices and reports it in the status bar. Presses
 * collect vertices and draw finished segments on a system work layer, moves set the floating point
 * that the paint step joins to the last vertex, and a right click builds one shape and reads its
 * measure. MEASURE_DISTANCE_CLICK is the shared state: 0 waits for a first press, 1 means a
 * measurement is running.
 */
#include "tools/Measure.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/ShapeEdit.h"

namespace {

// Gives null when no layer could be set up, so callers must test the result.
TGIS_LayerVector* workLayer(TGIS_ViewerWnd& viewer)
{
    TGIS_LayerVector* layer = nullptr;
    EnsureSystemLayer(layer, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    // The measures are taken in the viewer's system.
    if (layer && layer->CS() != viewer.CS())
        layer->SetCS(viewer.CS());
    return layer;
}

} // namespace

TMeasureTool& MeasureTool()
{
    static TMeasureTool tool;
    return tool;
}

bool TMeasureTool::polygonMode() const
{
    return brevant_setting.CURRENT_mode == brevant_mode::MEASURE_DISTANCE_WITH_POLYGON;
}

void TMeasureTool::MouseDown(ToolEvent& ev)
{
    // The right press adds no vertex: the right click finishes with the vertices
    // fixed before it.
    if (ev.button == Qt::RightButton)
        return;
    TGIS_ViewerWnd& viewer = *ev.viewer;
    const QString title = polygonMode() ? QStringLiteral("面で計測 > ") : QStringLiteral("線で計測 > ");
    const TGIS_Point at = ToolEventPoint(ev);
    if (brevant_setting.MEASURE_DISTANCE_CLICK == 0) {
        // A new measurement drops the former vertices and the drawn result before its first vertex
        // goes in.
        m_vertices.Begin();
        if (TGIS_LayerVector* work = workLayer(viewer))
            work->RevertShapes();
        m_vertices.Add(at);
        SetStatusMessage(title + QStringLiteral("2点目を指定するか､右クリックで完了してください"));
        brevant_setting.MEASURE_DISTANCE_CLICK = 1;
    } else {
        // Read before Add, which makes the new point the last one. A press on the same spot is
        // refused by Add, so no zero-length segment is drawn.
        const TGIS_Point3D from = m_vertices.Last();
        if (m_vertices.Add(at)) {
            if (TGIS_LayerVector* work = workLayer(viewer)) {
                work->SetZOrder(-1);
                const TGIS_Point3D seg[2] = {from, TGIS_Point3D(at.X, at.Y, 0.0, 0.0)};
                AddLineXYZ(*work, seg, 2);
            }
        }
        // With two vertices fixed, Count() is 2 and the prompt asks for point 3.
        SetStatusMessage(title + QString::number(m_vertices.Count() + 1) +
                         QStringLiteral("点目を指定するか､右クリックで完了してください"));
    }
    viewer.InvalidateTopmost();
}

void TMeasureTool::RightClick(ToolEvent& ev)
{
    ev.SuppressPopup();
    // finish reads both the click state and the vertices, so it must run before they are reset.
    finish(*ev.viewer);
    brevant_setting.MEASURE_DISTANCE_CLICK = 0;
    m_vertices.Begin();
}

void TMeasureTool::finish(TGIS_ViewerWnd& viewer)
{
    const bool polygon = polygonMode();
    // Waiting (no measurement running): an empty result clears the last one.
    const std::vector<TGIS_Point3D> vertices =
        brevant_setting.MEASURE_DISTANCE_CLICK == 0 ? std::vector<TGIS_Point3D>{} : m_vertices.Fixed();
    m_lastValue = 0.0;
    if (TGIS_LayerVector* work = workLayer(viewer)) {
        // The separate segments drawn while clicking give way to one shape that can be measured.
        work->RevertShapes();
        const int n = int(vertices.size());
        TGIS_Shape* shape = n == 0 ? nullptr
                            : polygon ? AddPolygonXYZ(*work, vertices.data(), n, 0)
                                      : AddLineXYZ(*work, vertices.data(), n);
        // Without a shape the value stays 0.0 and is shown as 0.000.
        if (shape)
            m_lastValue = polygon ? shape->AreaCS() : shape->LengthCS();
        work->SetMustSave(false);
    }
    const QString value = QString::asprintf("%.3f", m_lastValue);
    SetStatusMessage(polygon ? QStringLiteral("面で計測 > 完了 > 面積: %1 ㎡ (右クリック＝面クリア)").arg(value)
                             : QStringLiteral("線で計測 > 完了 > 距離: %1 m (右クリック＝線クリア)").arg(value));
    viewer.InvalidateWholeMap();
}

void TMeasureTool::MouseMove(ToolEvent& ev)
{
    if (brevant_setting.MEASURE_DISTANCE_CLICK != 1)
        return;
    m_vertices.SetFloating(ToolEventPoint(ev));
    ev.viewer->InvalidateTopmost();
}

void TMeasureTool::PaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd& viewer) const
{
    // After a press the band stays hidden until the pointer moves, as Add clears the moved flag.
    if (brevant_setting.MEASURE_DISTANCE_CLICK != 1 || m_vertices.Count() < 1 || !m_vertices.PointerMoved())
        return;
    DrawSolidBand(renderer, viewer, m_vertices.Last().toPoint(), m_vertices.Floating().toPoint());
}

void MeasureMouseDown(ToolEvent& ev) { MeasureTool().MouseDown(ev); }
void MeasureRightClick(ToolEvent& ev) { MeasureTool().RightClick(ev); }
void MeasureMouseMove(ToolEvent& ev) { MeasureTool().MouseMove(ev); }
void MeasurePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer)
{
    if (viewer)
        MeasureTool().PaintExtra(renderer, *viewer);
}
