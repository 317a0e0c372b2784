#pragma once
// The new-layer window frmNewLayer on the main window's viewer: its host (the
// viewer's layers, system and extent, the project folder, the options' colour
// and pattern, the input-layer folder) and the one window of the run, which the
// menus open by name and element input fills when it offers a missing input
// layer. UI thread only.

class QWidget;
class TfrmNewLayer;

// Builds the window on first use (owned by `owner`) and returns it.
TfrmNewLayer& EnsureNewLayerWindow(QWidget* owner);
// Registers "frmNewLayer" for the menus and the element-input offer.
void InstallNewLayerWindow();
