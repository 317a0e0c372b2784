#pragma once
// Window placement kept on the screen. Saved positions are those of the window
// frame (left and top of the title bar, outer width and height), as the settings
// files have always held them; a window is placed so that its frame is inside the
// available area of the screen it is on (the primary screen when none), shrunk to
// fit when larger; a tool window only so far that its title bar can be reached.
//
// The frame's margins are known for sure only once the window manager has taken
// the shown window in: a placement is taken at once with the margins the window
// manager will give (those of the owner), again when the window shows, and once
// more when the window manager has framed it (waiting for that, however long a
// busy machine takes). A later placement of the same window replaces an earlier
// one still waiting (a placement word after the stored position). UI thread only.

#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

class QString;
class QWidget;

// frame moved (and shrunk when needed) to lie inside available; unchanged when
// available is empty.
QRect KeepRectOnScreen(const QRect& frame, const QRect& available);

// frame moved so that its title bar can be reached: its top inside available, at
// least a grip of its width across the left or right edge; its size is kept.
QRect KeepTitleOnScreen(const QRect& frame, const QRect& available);

// The available area of the screen holding the centre of frame, else of the primary screen.
QRect AvailableScreenArea(const QRect& frame);

// The window's frame, title bar included: its inside grown by the frame's margins
// as the window manager declares them (before it has framed the window, as it
// will frame it; where no window manager declares frames, as the toolkit has it).
QRect WindowFrame(const QWidget& window);

// Moves a tool window whose title bar lies off its screen back onto it.
void KeepWindowOnScreen(QWidget& window);

// Places a window so that its frame is frame (kept on the screen).
void RestoreWindowFrame(QWidget& window, const QRect& frame);

// Places a window whose settings were just read, before or while it shows: its
// frame (title bar included) at the stored top-left, or over its owner (centred
// on the owner's frame; on the screen without an owner) when nothing is stored
// or the stored frame lies on no screen; the whole frame kept on the screen.
// A frame that would cover the owner's main menu is put just below the menu
// bar instead.
void PlaceRestoredWindow(QWidget& window, std::optional<QPoint> storedFrameTopLeft);

// Places a window beside reference by a placement word ("右上", "右上外", "右下",
// "左上", "左下"; see PlaceFormRelative), its whole frame kept on the reference's
// screen; any other word leaves the window where it is.
void PlaceWindowBeside(QWidget& window, const QWidget& reference, const QString& word);

// True while a placement of the window waits for the window manager to frame it.
bool WindowPlacementPending(const QWidget& window);

// Makes every window that has an owner (a parent widget) and is shown as a plain
// window an owned one: the window manager is told whose it is and keeps it above
// its owner, so a tool window that takes clicks on the map does not fall behind
// the main window at the first click. Installed once for the application; the
// window keeps its title bar buttons.
void KeepOwnedWindowsAboveTheirOwners();

// Keeps every window that shows without a placement of its own (menus, tips and
// the splash aside) whole on the screen, fitted to it when larger. Installed once
// for the application.
void KeepShownWindowsOnScreen();

// The frame to save: the window's frame geometry; while it is maximized, the
// available area of its screen (the frame it fills, whatever margins the window
// manager gives a maximized frame), and while full screen, its screen.
QRect WindowFrameToSave(const QWidget& window);

// True when frame is the available area of its screen: the frame a maximized
// window saves, to be maximized again when it is restored.
bool FrameFillsItsScreen(const QRect& frame);

// Runs action once, queued after the window's next show (its layout and size are
// final by then); at once, queued, when the window is already shown.
void WhenShown(QWidget& window, std::function<void()> action);
