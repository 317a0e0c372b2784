#pragma once
// Rotating a line or polygon by a base point and two direction points
// (ROTATE_LINE_ELEMENT_WITH2POINTS).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void RotateLineMouseDown(ToolEvent& ev);
void RotateLineRightClick(ToolEvent& ev);
