#pragma once
// The mouse over a map viewer in every tool mode: the wheel zoom, centring on a
// middle click, and the pointer coordinates with the map tip on the main status bar.
// The main window, the extra view and the sub window use them. UI thread only.
//
// Options are read from the options window at every call; a rate that is not a
// positive number falls back to its default instead of failing on every wheel step.

#include "kernel/GisTypes.h"

#include <QPoint>
#include <QString>

class TGIS_ViewerWnd;

// Defaults of the options read here.
inline constexpr double kDefaultRateZoomIn = 1.20;
inline constexpr double kDefaultRateZoomOut = 0.80;
inline constexpr int kDefaultDisplayDecimals = 4;

// A rate typed by the user (the locale's format, or "." ); fallback when it is not
// a positive number.
double ParseZoomRate(const QString& text, double fallback);
// The number of decimals of editDisplayDecimalColumns: 4 when it is not a whole
// number, clamped to 0..15.
int ParseDecimalColumns(const QString& text);
int DisplayDecimalColumns();

// "X : %.nf | Y : %.nf"
QString FormatPointerCoordinates(double x, double y, int decimals);
// "%.0f px | %.0ftwp | %s": zoom, zoom in twips, scale text.
QString FormatViewState(double zoom, double zoomEx, const QString& scaleText);
// "%.nf,%.nf": what the coordinate copies put on the clipboard.
QString FormatCoordinatePair(double x, double y, int decimals);

// One wheel step about the pointer (client pixel). A viewer without layers is left
// alone and `handled` stays as it is; otherwise `handled` is set.
void WheelZoomIn(TGIS_ViewerWnd& viewer, const QPoint& pixel, bool& handled);
void WheelZoomOut(TGIS_ViewerWnd& viewer, const QPoint& pixel, bool& handled);

// The middle button on a viewer with layers: the map point becomes the centre.
void CenterOnMiddleClick(Qt::MouseButton button, TGIS_ViewerWnd& viewer, const TGIS_Point& mapPoint);

// Panels 3 and 4 of the main status bar, and the map tip of the legend's current
// vector layer for the shape under the pointer.
void ShowMouseCoordinates(TGIS_ViewerWnd& viewer, const QPoint& pixel, const TGIS_Point& mapPoint);
