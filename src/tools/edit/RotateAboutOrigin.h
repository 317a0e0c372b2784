#pragma once
// Rotating a shape about an origin with a preview that follows the pointer
// (ROTATE_ELEMENT_LINE, ROTATE_ELEMENT_LINE_MOVEMOUSE).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void RotateAboutOriginMouseDown(ToolEvent& ev);
void RotateAboutOriginRightClick(ToolEvent& ev);
void RotateAboutOriginMouseMove(ToolEvent& ev);
void RotateAboutOriginPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
