#include "views/GCPInput.h"

void GCPMouseDown(ToolEvent&) {}
void GCPRightClick(ToolEvent&) {}
