/*
 * Accepts the line rotation press and right click, changing nothing.
 */
#include "tools/RotateLine.h"

void RotateLineMouseDown(ToolEvent&) {}
void RotateLineRightClick(ToolEvent&) {}
