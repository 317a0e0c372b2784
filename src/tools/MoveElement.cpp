/*
 * Accepts the right click, move and release, changing nothing.
 */
#include "tools/MoveElement.h"

void MoveElementRightClick(ToolEvent&) {}
void MoveElementMouseMove(ToolEvent&) {}
void MoveElementMouseUp(ToolEvent&) {}
