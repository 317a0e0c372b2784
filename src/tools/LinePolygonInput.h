#pragma once
// Line and polygon input (CREATE_NEWELEMENT_LINE, CREATE_NEWELEMENT_POLYGON) with
// a rubber band from the last vertex to the pointer.
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void CreateLineMouseDown(ToolEvent& ev);
void CreateLineRightClick(ToolEvent& ev);
void CreateLineMouseMove(ToolEvent& ev);
void CreateLinePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
void CreatePolygonMouseDown(ToolEvent& ev);
void CreatePolygonRightClick(ToolEvent& ev);
void CreatePolygonMouseMove(ToolEvent& ev);
void CreatePolygonPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
