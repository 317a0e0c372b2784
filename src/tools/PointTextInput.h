#pragma once
// Point and text input, plain and with a direction click (CREATE_NEWELEMENT_POINT,
// _2PTPOINT, their _REPEAT values, CREATE_NEWELEMENT_TEXT, _2PTTEXT).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void CreatePointMouseDown(ToolEvent& ev);
void CreatePointRightClick(ToolEvent& ev);
void CreateAngledPointMouseDown(ToolEvent& ev);
void CreateAngledPointRightClick(ToolEvent& ev);
void CreateTextMouseDown(ToolEvent& ev);
void CreateTextRightClick(ToolEvent& ev);
void CreateAngledTextMouseDown(ToolEvent& ev);
void CreateAngledTextRightClick(ToolEvent& ev);
