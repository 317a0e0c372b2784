/*
 * Turns clicks on the map into a length or an area. The free functions at the end pass the events
 * to one shared TMeasureTool, which leaves collecting and drawing the vertices to its line input.
 * A right click takes those vertices, builds the finished shape in the work layer and measures
 * that shape. The mode is read afresh from the shared settings at each press and right click and
 * decides between line and polygon.
 */
#include "tools/edit/Measure.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/edit/ShapeEdit.h"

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
    m_line.Press(ev, polygonMode() ? QStringLiteral("面で計測 > ") : QStringLiteral("線で計測 > "));
}

void TMeasureTool::RightClick(ToolEvent& ev)
{
    ev.SuppressPopup();
    TGIS_ViewerWnd& viewer = *ev.viewer;
    const bool polygon = polygonMode();
    // While waiting the result is empty: the last one is cleared.
    const std::vector<TGIS_Point3D> vertices = m_line.Take();
    // Reset first, so a missing layer or a shape that was not made reports 0.000 and not the
    // previous value.
    m_lastValue = 0.0;
    if (TGIS_LayerVector* work = WorkLineLayer(viewer)) {
        work->RevertShapes();
        const int n = int(vertices.size());
        // With no vertices no shape is added after the revert, which is how a further right click
        // clears the finished figure.
        TGIS_Shape* shape = n == 0 ? nullptr
                            : polygon ? AddPolygonXYZ(*work, vertices.data(), n, 0)
                                      : AddLineXYZ(*work, vertices.data(), n);
        if (shape)
            m_lastValue = polygon ? shape->AreaCS() : shape->LengthCS();
        // The figure is only a display, so it must not mark the work layer as needing a save.
        work->SetMustSave(false);
    }
    const QString value = QString::asprintf("%.3f", m_lastValue);
    SetStatusMessage(polygon ? QStringLiteral("面で計測 > 完了 > 面積: %1 ㎡ (右クリック＝面クリア)").arg(value)
                             : QStringLiteral("線で計測 > 完了 > 距離: %1 m (右クリック＝線クリア)").arg(value));
    viewer.InvalidateWholeMap();
}

void TMeasureTool::MouseMove(ToolEvent& ev)
{
    m_line.Move(ev);
}

void TMeasureTool::PaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd& viewer) const
{
    m_line.Paint(renderer, viewer);
}

void MeasureMouseDown(ToolEvent& ev) { MeasureTool().MouseDown(ev); }
void MeasureRightClick(ToolEvent& ev) { MeasureTool().RightClick(ev); }
void MeasureMouseMove(ToolEvent& ev) { MeasureTool().MouseMove(ev); }
void MeasurePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer)
{
    if (viewer)
        MeasureTool().PaintExtra(renderer, *viewer);
}
