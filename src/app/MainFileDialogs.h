#pragma once
// The file dialogs live in platform/dialogs/FileDialogs.h, so windows of every
// folder use the one replaceable chooser; the main window's units include them here.
#include "platform/dialogs/FileDialogs.h"
