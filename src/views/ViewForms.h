#pragma once
// Registers the windows of the views folder in the form registry (called once at
// start by the main window's menus).
void RegisterViewForms();
