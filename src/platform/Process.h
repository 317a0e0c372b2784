#pragma once
// Starting other programs and finding their windows.
//
// Programs are always started with an argument list: nothing is ever handed to a
// shell, so text that came from a data file or a macro cannot become a command.
// Windows are found and activated through X11 (EWMH) when a display is there;
// under Wayland or without a display there is nothing to find, and the callers
// start the program instead. Each call opens and closes its own display
// connection, so the functions may be called from any thread.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace platform {

// Starts program with args, detached (nothing waits for it). False when it could
// not be started (not found, not executable).
bool startDetached(const QString& program, const QStringList& args);

using NativeWindowId = std::uint32_t;

// The first top-level window whose title (_NET_WM_NAME, else WM_NAME) is exactly
// title: from the window manager's client list, or the root's children when no
// EWMH window manager runs. nullopt without an X11 display or a match.
std::optional<NativeWindowId> findTopLevelWindow(const QString& title);

// Asks the window manager to show, raise and focus the window (_NET_ACTIVE_WINDOW);
// without an EWMH window manager the window is mapped and raised directly.
bool activateWindow(NativeWindowId window);

// findTopLevelWindow then activateWindow; true when a window was found.
bool activateWindowByTitle(const QString& title);

} // namespace platform
