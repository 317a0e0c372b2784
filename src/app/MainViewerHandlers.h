#pragma once
// The fan-out table of the main viewer: which handlers every mouse-down, mouse-move,
// mouse-up and paint-extra event of `GIS` reaches, in which order, and in which
// tool modes each acts. The order is the system's contract with the tools: a
// handler that switches CURRENT_mode (GetCopyElementMouseDown to PASTE_ELEMENT)
// comes after the handler of the mode it switches to (PasteElementMouseDown), so
// that one click never runs both.

#include "shared/ViewerEventBus.h"

#include <functional>
#include <memory>

class TfrmMain;
class TfrmSelectElement;

// The main window's own handlers that act in every tool mode.
struct MainViewerOwnHandlers {
    ViewerEventBus::MouseHandler centerOnMiddleClick;
    ViewerEventBus::MouseHandler showMouseCoordinates;
};

// Fills an empty bus with every row in order: 51 mouse-down, 14 mouse-move,
// 9 mouse-up and 11 paint-extra rows.
void registerMainViewerHandlers(ViewerEventBus& bus, const MainViewerOwnHandlers& own);

// The permanent element-selection window, with the main window's hooks of the
// selection installed (current shape and shape panel, shape editor, attribute
// control, attribute page). The caller owns the
// window and destroys it before the main window. Needs the options window.
std::unique_ptr<TfrmSelectElement> CreateSelectElementWindow(TfrmMain& main);
