#pragma once
// Vertex editing of the current shape: StartModifyElement hands one part of the
// current shape to the main viewer's shape editor, with the editing-point look
// and the snap window's layer and kind, and switches the viewer to Edit. The
// editor then does the dragging, inserting, deleting, undo and redo.
//
// No tool mode is set for it (MODIFY_ELEMENT has no rows that act); the two
// handlers of that mode do nothing.

#include "shared/ViewerEventBus.h"

void ModifyElementMouseDown(ToolEvent& ev);
void ModifyElementRightClick(ToolEvent& ev);

// 0 editing started; -1 no current shape; -2 the layer's file is read-only (the
// shape is deselected); -3 the editor refused the shape (status bar says so).
int StartModifyElement(TGIS_ViewerWnd& viewer, int part);
