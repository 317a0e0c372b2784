#pragma once
// The event bus of a map window beside the main one (the extra view, the sub
// window): the window's viewer feeds it, the window registers its rows. UI thread only.

#include "shared/ViewerEventBus.h"

#include <functional>
#include <memory>

class QObject;

// A bus over the viewer whose prompts go to `status` (panel 1 of the window's bar).
std::unique_ptr<ViewerEventBus> MakeMapWindowBus(TGIS_ViewerWnd& viewer, std::function<void(const QString&)> status);

// Connects the viewer's mouse-down, mouse-move, mouse-up and paint-extra signals
// to the bus (context: the window, so the connections end with it).
void ConnectMapWindowBus(QObject* window, TGIS_ViewerWnd& viewer, ViewerEventBus& bus);
