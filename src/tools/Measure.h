#pragma once
// Measuring lengths and areas by line or polygon input
// (MEASURE_DISTANCE_WITH_LINE, MEASURE_DISTANCE_WITH_POLYGON).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void MeasureMouseDown(ToolEvent& ev);
void MeasureRightClick(ToolEvent& ev);
void MeasureMouseMove(ToolEvent& ev);
void MeasurePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
