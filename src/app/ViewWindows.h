#pragma once
// Wires the map windows beside the main one (extra view, view rotation, sub
// window) and the services they reach of this folder (TMainWindowServices,
// shared/MainWindowLink.h; the file dialogs' swap recovery). The main window
// calls it once, when it installs its menus. UI thread only.

class QWidget;

void InstallViewWindows(QWidget* mainWindow);
