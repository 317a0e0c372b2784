/*
 * Accepts the presses and right clicks of point and text input, plain or angled, and changes
 * nothing.
 */
#include "tools/PointTextInput.h"

void CreatePointMouseDown(ToolEvent&) {}
void CreatePointRightClick(ToolEvent&) {}
void CreateAngledPointMouseDown(ToolEvent&) {}
void CreateAngledPointRightClick(ToolEvent&) {}
void CreateTextMouseDown(ToolEvent&) {}
void CreateTextRightClick(ToolEvent&) {}
void CreateAngledTextMouseDown(ToolEvent&) {}
void CreateAngledTextRightClick(ToolEvent&) {}
