#pragma once
// The main window's keyboard shortcuts as a pure mapping from one key press to the
// actions it runs, in the order they run, so the order can be tested without a
// window. The main window sees every key of the window (an event filter in front of
// its controls) and executes the list.

#include <QList>

enum class ShortcutKind {
    RepaintMap,          // F4, before anything else
    FunctionKeyAction,   // the action chosen for F<n> (with Ctrl: the Ctrl group)
    ResetWindowLayout,   // Ctrl+I, after a confirmation
    ResetSelection,      // Esc
    CoordinateMarking,   // Ctrl+F
    UndoEditPoint,       // Ctrl+Z while the viewer is in Edit mode
    ToggleShapeEdit,     // Ctrl+E
    DeleteCurrentShape,  // Ctrl+D
    RestoreMainMenu,     // Ctrl+Alt+M
    ToggleSnapTrace,     // the Ctrl key itself
};

struct ShortcutAction {
    ShortcutKind kind;
    int functionKey = 0;   // 1..12 for FunctionKeyAction
    bool ctrlGroup = false;

    friend bool operator==(const ShortcutAction&, const ShortcutAction&) = default;
};

// key: a Qt::Key; viewerInEdit: the main viewer is in Edit mode. An auto-repeated
// press gives nothing (holding Ctrl would otherwise flip snap tracing on every repeat).
QList<ShortcutAction> ShortcutActions(int key, Qt::KeyboardModifiers modifiers, bool viewerInEdit,
                                      bool autoRepeat = false);

// The busy event's percentage: Trunc(position / end x 100); 0 when end <= 0.
int BusyPercent(qint64 position, qint64 end);
