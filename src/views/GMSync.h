#pragma once
// Showing a clicked map point in the web-map window (DISPLAY_GISPOINT_TO_GOOGLEMAP).
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

void GMSyncMouseDown(ToolEvent& ev);
