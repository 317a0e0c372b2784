/*
 * Accepts the copy and paste tool events and changes nothing.
 */
#include "tools/CopyPasteElement.h"

void PasteElementMouseDown(ToolEvent&) {}
void PasteElementRightClick(ToolEvent&) {}
void GetCopyElementMouseDown(ToolEvent&) {}
