/*
 * Accepts the splitting tool's mouse and paint calls, changing nothing.
 */
#include "tools/SplitShape.h"

void SplitShapeMouseDown(ToolEvent&) {}
void SplitShapeRightClick(ToolEvent&) {}
void SplitShapeMouseMove(ToolEvent&) {}
void SplitShapePaintExtra(TGIS_Renderer&, TGIS_ViewerWnd*) {}
