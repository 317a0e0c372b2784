/*
 * Gives the declared handlers empty bodies, so these events change nothing.
 */
#include "tools/edit/RotateAboutOrigin.h"

void RotateAboutOriginMouseDown(ToolEvent&) {}
void RotateAboutOriginRightClick(ToolEvent&) {}
void RotateAboutOriginMouseMove(ToolEvent&) {}
void RotateAboutOriginPaintExtra(TGIS_Renderer&, TGIS_ViewerWnd*) {}
