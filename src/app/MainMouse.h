#pragma once
// The mouse over a map viewer in every tool mode: the wheel zoom, centring on a
// middle click, and the pointer coordinates with the map tip on the main status bar.
// The main window, the extra view and the sub window use them. UI thread only.
//
// Options are read from the options window at every call; a rate that is not a
// positive number falls back to its default instead of failing on every wheel step.

#include "kernel/GisTypes.h"
#include "shared/ViewerMouse.h" // the wheel zoom and the middle-click centring

#include <QPoint>
#include <QString>

class TGIS_ViewerWnd;

// "%.0f px | %.0ftwp | %s": zoom, zoom in twips, scale text.
QString FormatViewState(double zoom, double zoomEx, const QString& scaleText);
// In 3D, panel 4: "仰角 a° 方位 b° 距離 d 回転 x°/y°/z°", the camera's elevation
// and azimuth (its position's first and second values) and its rotation in
// whole degrees, its distance with n decimals.
QString Format3DCameraState(const TGIS_Point3D& position, const TGIS_Point3D& rotation, int decimals);
// "%.nf,%.nf": what the coordinate copies put on the clipboard.
QString FormatCoordinatePair(double x, double y, int decimals);

// Panels 3 and 4 of the main status bar, and the map tip of the legend's current
// vector layer for the shape under the pointer.
void ShowMouseCoordinates(TGIS_ViewerWnd& viewer, const QPoint& pixel, const TGIS_Point& mapPoint);
// Panel 4 of the main status bar (zoom and scale) after the view changed, so it
// follows a zoom at once and not only at the next mouse move. Nothing in 3D.
void ShowViewState(TGIS_ViewerWnd& viewer);
