#pragma once
// Dragging the print area on a map viewer (PRINTAREA_SELECT_RECTANGLE), for the
// print window (views/PrintFrm.h).
//
// The main viewer's event table calls these in its fixed order; the extra view
// calls the down, move and paint handlers itself (it has no mouse-up, so there
// the first click starts the area and the next left click fixes it). Each
// handler checks the tool mode, the viewer mode and the button itself, so a
// direct call behaves as the table's guarded one. The drag state is
// PRINT_SELECT_CLICK, oldPos1 and oldPos2 of the state record; the corners go
// into the print window's coordinate boxes ("%.3f") while the mouse moves.

#include "shared/ViewerEventBus.h"

void PrintAreaMouseDown(ToolEvent& ev);
void PrintAreaMouseMove(ToolEvent& ev);
void PrintAreaMouseUp(ToolEvent& ev);
void PrintAreaPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
