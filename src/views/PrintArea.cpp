#include "views/PrintArea.h"

void PrintAreaMouseDown(ToolEvent&) {}
void PrintAreaMouseMove(ToolEvent&) {}
void PrintAreaMouseUp(ToolEvent&) {}
void PrintAreaPaintExtra(TGIS_Renderer&, TGIS_ViewerWnd*) {}
