#pragma once
// Splitting shapes with a cutting line or polygon (SPLIT_SHAPE_WITH_LINE,
// SPLIT_SHAPE_WITH_POLYGON).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void SplitShapeMouseDown(ToolEvent& ev);
void SplitShapeRightClick(ToolEvent& ev);
void SplitShapeMouseMove(ToolEvent& ev);
void SplitShapePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
