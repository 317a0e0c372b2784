#pragma once
// The main window's keyboard shortcuts as a pure mapping from one key press to the
// actions it runs, in the order they run, so the order can be tested without a
// window. The main window sees every key of the window (an event filter in front of
// its controls) and executes the list.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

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

// ---- Function-key actions ---------------------------------------------------------
//
// The options window assigns one action word to each of F1..F12 and Ctrl+F1..F12.
// The whole text is compared with the plain words exactly (no case folding); the
// part before the first "@" is compared with the four words that take a parameter
// (the text between the first and the second "@").

class TGIS_ViewerWnd;

enum class FunctionKeyWord {
    Unassigned,      // empty text
    Unknown,         // no word matches: nothing runs
    Select, MultiSelect, Deselect, Redisplay, ZoomIn, ZoomOut, Zoom, ZoomEx, FullExtent, Pan,
    ActiveGrid, DataPanel, Search, Print, View3D, ShapeEdit, PartEdit, AttributeEdit, Snap,
    SnapTrace, Move, AerialSingle, AerialAuto, AerialClear, Scale, RefreshAll, RefreshTop,
    RefreshBase, LayerToggle, GroupToggle,
};

struct FunctionKeyAction {
    FunctionKeyWord word = FunctionKeyWord::Unknown;
    QString parameter;   // PartEdit, Scale, LayerToggle, GroupToggle
    friend bool operator==(const FunctionKeyAction&, const FunctionKeyAction&) = default;
};

FunctionKeyAction ParseFunctionKeyAction(const QString& text);

// The 34 words the options window offers, in its order.
const QStringList& FunctionKeyActionWords();

// What the main window lends the actions; a routine left empty does nothing.
struct FunctionKeyHost {
    std::function<bool()> in3D;                 // the viewer shows 3D
    std::function<void()> select;               // the selection window shown, then StartSelectMode
    std::function<void()> activeGrid;
    std::function<void()> dataPanel;
    std::function<void()> search;
    std::function<void()> print;
    std::function<void()> toggle3D;
    std::function<void(int part)> shapeEdit;
    std::function<void()> attributeEdit;
    std::function<void()> snapWindow;
    std::function<void()> reset3DView;
    std::function<void()> camera3DMode;
};

// ExecuteFunctionKeyAction: runs the action on the viewer. The layer and group
// toggles go through the macro interpreter ("SWITCH_ACTIVE_LAYERSTATUS@name",
// "SWITCH_ACTIVE_GROUPSTATUS@name"). Warnings for an empty text and for missing
// parameters; a part number that is not a whole number or a scale the viewer
// cannot read is reported as an error and ends the action.
void ExecuteFunctionKeyAction(TGIS_ViewerWnd& viewer, const QString& text, const FunctionKeyHost& host = {});

class TfrmMain;
// The main window's routines behind the words: the selection window and mode
// (as the "選択" button), the input palette, the data panel, the element search,
// the print window, the 2D/3D switch, the shape editor for a part, the attribute
// editor of the current shape, the snap window and the 3D view's camera.
FunctionKeyHost MainWindowFunctionKeyHost(TfrmMain& main);

// The action text the options window assigns to F<functionKey> (1..12), with Ctrl
// the Ctrl group; empty without the options window.
QString FunctionKeyActionText(int functionKey, bool ctrlGroup);

inline const QString kNoFunctionKeyActionMessage = QStringLiteral("コマンドが割り当てられていません");
inline const QString kPartNumberMissingMessage = QStringLiteral("パート番号を@以降にパラメータで指定してください");
inline const QString kLayerNameMissingMessage = QStringLiteral("レイヤー名を@以降にパラメータで指定してください");
inline const QString kGroupNameMissingMessage = QStringLiteral("グループ名を@以降にパラメータで指定してください");
inline const QString kCommandFailedMessage = QStringLiteral("そのコマンドは実行できませんでした");
