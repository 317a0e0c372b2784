#pragma once
// The one file or folder the imagery windows ask for, through the program's file
// dialogs (platform/dialogs/FileDialogs.h: tests replace the chooser there).
// UI thread only.

#include "platform/dialogs/FileDialogs.h"

// The first chosen path; empty when cancelled.
QString ChooseViewFile(const TFileDialogRequest& request, QWidget* parent);
