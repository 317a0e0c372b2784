#pragma once
// Paper-frame polygons (CREATE_PAPERPOLYGON): the frame follows the pointer and is
// placed on release.
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void PaperPolygonMouseDown(ToolEvent& ev);
void PaperPolygonRightClick(ToolEvent& ev);
void PaperPolygonMouseMove(ToolEvent& ev);
void PaperPolygonMouseUp(ToolEvent& ev);
void PaperPolygonRightButtonUp(ToolEvent& ev);
void PaperPolygonPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
