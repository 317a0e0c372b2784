#pragma once
// Moving shared vertices (START_MOVA).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void MovaMouseDown(ToolEvent& ev);
void MovaRightClick(ToolEvent& ev);
void MovaMouseMove(ToolEvent& ev);
