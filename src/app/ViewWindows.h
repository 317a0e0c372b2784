#pragma once
// Wires the map windows beside the main one (extra view, view rotation, sub
// window) and the services they reach of this folder (TMainWindowServices,
// shared/MainWindowLink.h; the panorama's 3D follower). The main window calls it
// once, when it installs its menus. UI thread only.

class QWidget;
class TGIS_ViewerWnd;

void InstallViewWindows(QWidget* mainWindow);

// The panorama window turns with the 3D camera: the controller's "パノラマを連動する"
// is ticked, the progress window is not showing, the 3D view is not busy and the
// panorama window exists.
bool PanoramaFollows3D(const TGIS_ViewerWnd& viewer);
