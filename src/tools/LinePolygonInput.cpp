/*
 * Accepts the presses, moves, right clicks and paint calls of line and polygon input and returns
 * without touching its arguments.
 */
#include "tools/LinePolygonInput.h"

void CreateLineMouseDown(ToolEvent&) {}
void CreateLineRightClick(ToolEvent&) {}
void CreateLineMouseMove(ToolEvent&) {}
void CreateLinePaintExtra(TGIS_Renderer&, TGIS_ViewerWnd*) {}
void CreatePolygonMouseDown(ToolEvent&) {}
void CreatePolygonRightClick(ToolEvent&) {}
void CreatePolygonMouseMove(ToolEvent&) {}
void CreatePolygonPaintExtra(TGIS_Renderer&, TGIS_ViewerWnd*) {}
