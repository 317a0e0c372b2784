/*
 * Accepts the press, move, release, right-button and paint calls of paper frames and changes
 * nothing.
 */
#include "tools/PaperPolygon.h"

void PaperPolygonMouseDown(ToolEvent&) {}
void PaperPolygonRightClick(ToolEvent&) {}
void PaperPolygonMouseMove(ToolEvent&) {}
void PaperPolygonMouseUp(ToolEvent&) {}
void PaperPolygonRightButtonUp(ToolEvent&) {}
void PaperPolygonPaintExtra(TGIS_Renderer&, TGIS_ViewerWnd*) {}
