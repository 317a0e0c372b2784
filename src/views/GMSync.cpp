#include "views/GMSync.h"

void GMSyncMouseDown(ToolEvent&) {}
