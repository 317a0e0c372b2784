#pragma once
// The main window's view commands that are not slots of the window: the fixed
// scale lists, the typed scale, the aerial-photo sets, the coordinate copies and
// the 2D/3D switch. UI thread only.

#include "views/SheetRasters.h"

#include <QString>
#include <QStringList>

class TGIS_ViewerWnd;

// Window menu "画面縮尺を変更(&S)" and the viewer popup "縮尺変更(&L)".
const QStringList& WindowMenuScales();
const QStringList& PopupMenuScales();

// Sets a scale text on the viewer; a text the viewer cannot read changes nothing.
bool ApplyScaleText(TGIS_ViewerWnd& viewer, const QString& text);

// The option texts of one aerial-photo set, as the options window holds them.
struct TSheetRasterTexts {
    QString layer, field, folder, extension, scale, transparency, red, green, blue, zone1, zone2;
    bool clear = false;
    bool showInLegend = false;
};
// Set 1 or 2 from the options window (empty texts without it).
TSheetRasterTexts SheetRasterTexts(int set);
// The request of a set: a scale that is not a number counts as 1, a transparency
// as 100, a colour part as 0; the extension upper-cased; caption "航空写真１"/"航空写真２".
TSheetRasterRequest MakeSheetRasterRequest(const TSheetRasterTexts& texts, int set);

// Shows the photos of the set that cover the main view.
void AttachRasterAuto(int set);
// "航空写真をクリア(&C)": the JPEG or TIFF sheet layers by set 1's extension, compared
// upper-cased (a setting "jpg" shows photos, so it must clear them too); then a repaint.
void ClearAerialPhotos(TGIS_ViewerWnd& viewer);

// The 2D/3D switch (MainView3D.cpp). Into 3D: the 3D view over the viewer with the
// options' camera, edge, horizon and base-plane settings, the main window's panels
// and buttons for 3D, and the 3D controller window with its settings section.
// Back to 2D (not on an empty viewer): the section saved, the view and the
// controller released. A failure shows "初期化中にエラーが発生しました…".
void ToggleView3D(TGIS_ViewerWnd& viewer);
// The reference-point mode, camera position and rotation and reference point from
// the options' nine edits (the program's number format; unreadable text is 0).
void ApplyCustom3DCamera(TGIS_ViewerWnd& viewer);
// The renderer chosen in the options, set on the main viewer.
void ApplyRendererSetting();
