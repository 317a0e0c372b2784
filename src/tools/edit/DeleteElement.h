#pragma once
// Deleting the current shape or every shape of the result list, and reversing
// the vertex order of the current line or polygon. No window, no tool mode: the
// menus, the result list's pop-up and the macro words call these with the main
// viewer.
//
// Deletion is final (no undo). Each change asks the right "modify_shape" of the
// layer first (the list deletion per entry; a refused entry counts as failed)
// and refuses read-only layers. The reversal adds the reversed shape with the
// old values (new UID) and deletes the old one; its messages go to the status
// bar, those of the deletions are message boxes.

class TGIS_ViewerWnd;

// True when the shape was deleted.
bool DeleteSelectedElement(TGIS_ViewerWnd& viewer);
// The number of entries that could not be deleted; -1 when nothing was asked
// (empty list) or the answer was No.
int DeleteResultListElements(TGIS_ViewerWnd& viewer);
// True when the reversed shape replaced the current one.
bool ReverseElementCourse(TGIS_ViewerWnd& viewer);
