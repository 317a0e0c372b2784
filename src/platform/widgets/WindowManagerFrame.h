#pragma once
// What the window manager says of the frames it puts around top-level windows
// (X11, EWMH): the toolkit's own idea of a frame is read once, early, and can
// stay wrong (a frame still 1x1 when the window manager has only just taken the
// window in), so placement asks the window manager itself. UI thread only; off
// X11 every answer is "not known".

#include <QMargins>
#include <QRect>

#include <optional>

class QWidget;

namespace platform {

// True when a window manager runs that declares its frames (_NET_FRAME_EXTENTS).
bool WindowManagerDeclaresFrames();

// The frame around window (left, top, right, bottom), once the window manager
// has taken the shown window in and mapped it; nullopt before that, for a window
// that is hidden or not made yet, and without such a window manager.
std::optional<QMargins> DeclaredFrameMargins(const QWidget& window);

// The frame around window as it is on the screen now (the inside where the server
// has it, grown by the declared margins), under the same conditions.
std::optional<QRect> ManagedFrameGeometry(const QWidget& window);

// Tells the window manager that the shown window belongs to the application's
// windows as a group (transient for its group, ICCCM's root-window form) rather
// than to the one window that owns it: it is still kept above the application's
// windows and minimised with them, but minimising it alone leaves them shown
// (openbox minimises a window's owner with it). The toolkit names the owner
// again at every show, so this is called after each. Nothing off X11 or for a
// window not made yet.
void MakeTransientForGroup(const QWidget& window);

} // namespace platform
