#pragma once
// Measuring lengths and areas by line or polygon input
// (MEASURE_DISTANCE_WITH_LINE, MEASURE_DISTANCE_WITH_POLYGON).
//
// Every button pressed in Edit mode fixes a vertex at the event's map point
// (the traced snap point while tracing), except the right button: its press
// adds nothing and the right click finishes the measurement with the vertices
// fixed so far. Each fixed segment is shown in the work layer
// "_SelectMulti_Buffers"; at the end that layer holds only the finished line or
// polygon and the status bar shows its length (m) or area (㎡) in the viewer's
// coordinate system (geodesic when it is geographic). There is no vertex cap.
//
// The counter MEASURE_DISTANCE_CLICK of the state record (0 waiting, 1
// measuring) is shared by both modes; the menu's start resets it.
//
// The main viewer's event table calls the handlers in its fixed order; the
// table's guard has already checked the tool mode, the viewer mode and the button.

#include "shared/ViewerEventBus.h"
#include "tools/edit/ShapeEdit.h"

class TMeasureTool {
public:
    void MouseDown(ToolEvent& ev);
    void RightClick(ToolEvent& ev);
    void MouseMove(ToolEvent& ev);
    void PaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd& viewer) const;
    // The value of the last finished measurement (m or ㎡).
    double LastValue() const { return m_lastValue; }

private:
    bool polygonMode() const;

    TWorkLineInput m_line{&Tbrevant_setting::MEASURE_DISTANCE_CLICK};
    double m_lastValue = 0.0;
};

TMeasureTool& MeasureTool();

void MeasureMouseDown(ToolEvent& ev);
void MeasureRightClick(ToolEvent& ev);
void MeasureMouseMove(ToolEvent& ev);
void MeasurePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
