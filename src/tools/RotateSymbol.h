#pragma once
// Symbol rotation: taking an angle from a shape (GET_ROTATE_FROM_ELEMENT), turning
// point symbols towards a point (ROTATE_ELEMENT) and the parallel rotation
// (PARALLEL_ROTATESYMBOL).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void GetRotateMouseDown(ToolEvent& ev);
void GetRotateRightClick(ToolEvent& ev);
void RotateElementMouseDown(ToolEvent& ev);
void RotateElementRightClick(ToolEvent& ev);
void ParallelRotateSymbolMouseDown(ToolEvent& ev);
