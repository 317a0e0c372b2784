#include "tools/clients/Kyotai.h"

void KyotaiMouseDown(ToolEvent&) {}
void KyotaiRightClick(ToolEvent&) {}
void KyotaiSunpoMouseDown(ToolEvent&) {}
void KyotaiSunpoRightClick(ToolEvent&) {}
