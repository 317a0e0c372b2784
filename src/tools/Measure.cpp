#include "tools/Measure.h"

void MeasureMouseDown(ToolEvent&) {}
void MeasureRightClick(ToolEvent&) {}
void MeasureMouseMove(ToolEvent&) {}
void MeasurePaintExtra(TGIS_Renderer&, TGIS_ViewerWnd*) {}
