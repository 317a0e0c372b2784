#pragma once
// Copying and pasting shapes (GET_COPY_ELEMENT, PASTE_ELEMENT): a left click in
// Select mode picks the shape to copy; then every left click in Edit mode adds
// a copy of the current shape, with its values, to the shape's layer with its
// reference point (a point's own point, else the centroid) on the click; a
// right click ends. Nothing is saved and no _UPDATE is written.
//
// The main viewer's event table calls the handlers in its fixed order; the
// table's guard has already checked the tool mode, the viewer mode and the button.

#include "shared/ViewerEventBus.h"

class TGIS_ViewerWnd;

// Starts pasting the current shape: the right to change its layer, a flash, the
// viewer to Edit mode and PASTE_ELEMENT. False (mode unchanged) without a
// current shape or without the right.
bool StartCopyElement(TGIS_ViewerWnd& viewer);

void PasteElementMouseDown(ToolEvent& ev);
void PasteElementRightClick(ToolEvent& ev);
void GetCopyElementMouseDown(ToolEvent& ev);
