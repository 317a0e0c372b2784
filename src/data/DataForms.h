#pragma once
// Registers the windows of the data folder in the form registry under their
// form names, for the main window's launcher table. Called once at start.

void RegisterDataForms();
