#include "views/SheetRasters.h"

void AttachRasterMouseDown(ToolEvent&) {}

void AutoDisplaySheetRasters(TGIS_ViewerWnd*, const TSheetRasterRequest&) {}

void RemoveJpgLayers(TGIS_ViewerWnd*) {}

void RemoveTiffLayers(TGIS_ViewerWnd*) {}
