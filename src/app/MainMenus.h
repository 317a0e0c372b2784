#pragma once
// The main window's menus from one table: the main menu `MainMenu1`, the map's
// popup `PopupMenuGISView`, the popups of both legends and the buttons that open
// a window. Each row names its object, where it sits, its caption, how it runs
// (a command, or a window launched in one of the launch patterns) and what must
// hold first (a current legend layer or a current shape, else a warning).
//
// Windows are found in the form registry (shared/FormRegistry.h) by form name or
// show routine. A row whose window nobody registered says so when it is used
// ("このコマンドはこの環境ではまだ使用できません") and does nothing else.
//
// The launched windows are held here, one form variable per form name (a
// QPointer: empty again once a window that deletes itself on close is gone).
// UI thread only.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QMenu;
class TfrmMain;

enum class LaunchPattern {
    Command,     // run, no window of this table
    FirstUse,    // create when the form variable is empty; show
    NewEachTime, // create anew every time; show
    IfAbsent,    // create and show only when the form variable is empty; else nothing at all
    Permanent,   // the registered window, built once, only shown
    Routine,     // the show routine with 1
    Separator,
    Submenu,     // a menu that holds rows whose path continues with its caption
};

enum class LaunchNeed { None, LegendLayer, CurrentShape };

// Where a row sits: a menu path of the main menu ("ツール(&T)/点群データ (LiDAR)"),
// or one of these.
inline const QString kMapPopup = QStringLiteral("@map");
inline const QString kLayerLegendPopup = QStringLiteral("@legendLayer");
inline const QString kGroupLegendPopup = QStringLiteral("@legendGroup");
inline const QString kButton = QStringLiteral("@button"); // an existing button by object name

struct TLauncher {
    QString objectName;
    QString path;
    QString caption;
    LaunchPattern pattern = LaunchPattern::Command;
    QString form; // the form variable or show routine
    LaunchNeed need = LaunchNeed::None;
    QString needWarning;
    QString place;                                 // placement word after showing ("右上", ...)
    std::function<void(TfrmMain&)> run;            // Command: the command
    // A launched window before it shows (created: just built); false closes it again.
    std::function<bool(QWidget&, bool created)> prepare;
    bool placeBeforeShow = false;
};

// Every row, in menu order.
const std::vector<TLauncher>& LauncherTable();

// Builds the main menu, the map popup, the legend popups and tool bars, and ties
// the buttons, after registering the windows of the tool folders. Called once
// while the main window is laid out.
void InstallMainMenus(TfrmMain& main);

// Runs the row of that object name as its menu item would; false when no row has it.
bool RunLauncher(const QString& objectName);

// The form variable of a launched window; null when none is alive.
QWidget* LaunchedForm(const QString& formName);

// The text a command that is not in this build shows.
inline const QString kNotAvailableMessage = QStringLiteral("このコマンドはこの環境ではまだ使用できません");
