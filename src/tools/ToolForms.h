#pragma once
// What the tool windows share: their registration in the form registry
// (shared/FormRegistry.h), which the main window calls once before its menus
// are used (each tool unit adds one line to the .cpp for its windows), and the
// boxes of a run's issues.

#include "kernel/GisFeedback.h"

void RegisterToolForms();

// Each issue as a message box of its severity (information, warning, error),
// in order, through the platform message service. UI thread only.
void ShowRunIssues(const TGIS_RunIssues& issues);
