#pragma once
// What the windows of this folder reach of the main window besides its viewer
// and status bar (shared/MainWindowLink.h): hooks the main window installs once
// when it builds its viewer table (SetViewHost). Until then each hook is empty
// and callers treat a missing hook as "nothing there" (the command failed).
//
// UI thread only.

#include <QString>

#include <functional>

struct TViewHost {
    // Runs one macro command line; the number of failed commands (0: ran).
    std::function<int(const QString&)> executeMacroCommand;
};

TViewHost& ViewHost();
void SetViewHost(TViewHost host);

// Runs the line through the hook; 1 (failed) without one.
int ExecuteViewMacroCommand(const QString& line);
