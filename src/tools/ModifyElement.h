#pragma once
// Vertex editing of the current shape (MODIFY_ELEMENT).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void ModifyElementMouseDown(ToolEvent& ev);
void ModifyElementRightClick(ToolEvent& ev);
