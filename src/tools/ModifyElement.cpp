/*
 * Accepts the vertex editing press and right click, changing nothing.
 */
#include "tools/ModifyElement.h"

void ModifyElementMouseDown(ToolEvent&) {}
void ModifyElementRightClick(ToolEvent&) {}
