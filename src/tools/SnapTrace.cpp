/*
 * Accepts the move, paint and toggle calls, changing nothing.
 */
#include "tools/SnapTrace.h"

void SnapTraceMouseMove(ToolEvent&) {}
void SnapTracePaintExtra(TGIS_Renderer&, TGIS_ViewerWnd*) {}
void ToggleSnapTrace(const QString&) {}
