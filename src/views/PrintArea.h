#pragma once
// Dragging the print area on the main map (PRINTAREA_SELECT_RECTANGLE).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void PrintAreaMouseDown(ToolEvent& ev);
void PrintAreaMouseMove(ToolEvent& ev);
void PrintAreaMouseUp(ToolEvent& ev);
void PrintAreaPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
