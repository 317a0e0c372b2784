#pragma once
// Window placement kept on the screen. Saved positions are those of the window
// frame (left and top of the title bar, outer width and height), as the settings
// files have always held them; a window is placed so that its frame is inside the
// available area of the screen it is on (the primary screen when none), shrunk to
// fit when larger; a tool window only so far that its title bar can be reached. The frame margins are known only once the window manager has
// decorated a shown window, so the placement is taken again after the first show.
// UI thread only.

#include <QPoint>
#include <QRect>

#include <optional>

#include <functional>

class QWidget;

// frame moved (and shrunk when needed) to lie inside available; unchanged when
// available is empty.
QRect KeepRectOnScreen(const QRect& frame, const QRect& available);

// frame moved so that its title bar can be reached: its top inside available, at
// least a grip of its width across the left or right edge; its size is kept.
QRect KeepTitleOnScreen(const QRect& frame, const QRect& available);

// The available area of the screen holding the centre of frame, else of the primary screen.
QRect AvailableScreenArea(const QRect& frame);

// Moves a tool window whose title bar lies off its screen back onto it, now and
// once more after its first show (when the title bar height is known).
void KeepWindowOnScreen(QWidget& window);

// Places a window so that its frame is frame (kept on the screen), now and again
// after its first show with the real frame margins.
void RestoreWindowFrame(QWidget& window, const QRect& frame);

// Places a window whose settings were just read, before or while it shows: its
// frame (title bar included) at the stored top-left, or over its owner (centred
// on the owner's frame; on the screen without an owner) when nothing is stored
// or the stored frame lies on no screen; the whole frame kept on the screen, and
// placed again once the window manager has framed the shown window (a position
// given to a window already made is otherwise taken for its inside).
void PlaceRestoredWindow(QWidget& window, std::optional<QPoint> storedFrameTopLeft);

// Makes every window that has an owner (a parent widget) and is shown as a plain
// window an owned one: the window manager is told whose it is and keeps it above
// its owner, so a tool window that takes clicks on the map does not fall behind
// the main window at the first click. Installed once for the application; the
// window keeps its title bar buttons.
void KeepOwnedWindowsAboveTheirOwners();

// The frame to save: the window's frame geometry, or its normal (not maximized)
// geometry with the frame margins added while it is maximized or full screen.
QRect WindowFrameToSave(const QWidget& window);

// Runs action once, queued after the window's next show (its layout and size are
// final by then); at once, queued, when the window is already shown.
void WhenShown(QWidget& window, std::function<void()> action);
