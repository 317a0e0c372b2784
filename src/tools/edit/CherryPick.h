#pragma once
// Picking shapes one by one into a list (CHERRYPICK_SELECT).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void CherryPickMouseDown(ToolEvent& ev);
