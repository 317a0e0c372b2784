#pragma once
// Snap tracing: while the snap window is shown with tracing on, every pointer move
// asks the editor for the snap point, and the marker is drawn over the map. Both
// handlers act in every tool mode.
//
// The main viewer's event table calls these in its fixed order; the table's guard
// has already checked the tool mode, the viewer mode and the button. The tool is
// not built yet, so the handlers do nothing.

#include "shared/ViewerEventBus.h"

#include <QString>

void SnapTraceMouseMove(ToolEvent& ev);
void SnapTracePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);

// Ticks ("ON", any case), clears (other text) or inverts (empty text) the tracing
// check box of the snap window while that window is shown.
void ToggleSnapTrace(const QString& text);
