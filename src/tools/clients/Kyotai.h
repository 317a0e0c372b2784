#pragma once
// The railway client's housings and their dimension lines
// (Kivo_CREATE_NEWKYOTAI, its _REPEAT value, Kivo_CREATE_NEWKYOTAI_SUNPO).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void KyotaiMouseDown(ToolEvent& ev);
void KyotaiRightClick(ToolEvent& ev);
void KyotaiSunpoMouseDown(ToolEvent& ev);
void KyotaiSunpoRightClick(ToolEvent& ev);
