/*
 * Accepts the press, right click and move, changing nothing.
 */
#include "tools/Mova.h"

void MovaMouseDown(ToolEvent&) {}
void MovaRightClick(ToolEvent&) {}
void MovaMouseMove(ToolEvent&) {}
