/*
 * Accepts the pick press and returns without changing anything.
 */
#include "tools/CherryPick.h"

void CherryPickMouseDown(ToolEvent&) {}
