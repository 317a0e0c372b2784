#pragma once
// Registers the tool windows of this folder in the form registry
// (shared/FormRegistry.h). The main window calls it once before its menus are
// used; each tool unit adds one line to the .cpp for its windows.

void RegisterToolForms();
