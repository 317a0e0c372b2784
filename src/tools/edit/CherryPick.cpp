/*
 * An empty mouse-down handler that leaves its event and all state untouched.
 */
#include "tools/edit/CherryPick.h"

void CherryPickMouseDown(ToolEvent&) {}
