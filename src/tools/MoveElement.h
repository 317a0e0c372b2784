#pragma once
// Moving shapes (MOVE_ELEMENT): pick and drop on mouse-up, a preview that follows
// the pointer.
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void MoveElementRightClick(ToolEvent& ev);
void MoveElementMouseMove(ToolEvent& ev);
void MoveElementMouseUp(ToolEvent& ev);
