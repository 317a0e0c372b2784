/*
 * Accepts the symbol rotation presses and right clicks and changes nothing.
 */
#include "tools/RotateSymbol.h"

void GetRotateMouseDown(ToolEvent&) {}
void GetRotateRightClick(ToolEvent&) {}
void RotateElementMouseDown(ToolEvent&) {}
void RotateElementRightClick(ToolEvent&) {}
void ParallelRotateSymbolMouseDown(ToolEvent&) {}
