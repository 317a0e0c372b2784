#pragma once
// The wheel zoom and the middle-click centring that every map window uses (the
// main window, the extra view and the sub window), so the windows outside the
// main window's folder reach them too. UI thread only.
//
// Options are read from the options window at every call; a rate that is not a
// positive number falls back to its default instead of failing on every wheel step.
// In 3D (a 3D view shown over the viewer, kernel/widgets/GisViewer3D.h) the wheel
// moves the camera instead of changing the scale.

#include "kernel/GisTypes.h"

#include <QPoint>
#include <QString>

#include <functional>

class TGIS_ViewerWnd;

inline constexpr double kDefaultRateZoomIn = 1.20;
inline constexpr double kDefaultRateZoomOut = 0.80;
inline constexpr double kDefaultRateZoom3D = 0.05;

inline constexpr int kDefaultDisplayDecimals = 4;

// The number of decimals of editDisplayDecimalColumns: 4 when it is not a whole
// number, clamped to 0..15.
int ParseDecimalColumns(const QString& text);
int DisplayDecimalColumns();
// "X : %.nf | Y : %.nf"
QString FormatPointerCoordinates(double x, double y, int decimals);

// A rate typed by the user (the locale's format, or "." ); fallback when it is not
// a positive number.
double ParseZoomRate(const QString& text, double fallback);

// One wheel step about the pointer (client pixel). A viewer without layers is left
// alone and `handled` stays as it is; otherwise `handled` is set.
void WheelZoomIn(TGIS_ViewerWnd& viewer, const QPoint& pixel, bool& handled);
void WheelZoomOut(TGIS_ViewerWnd& viewer, const QPoint& pixel, bool& handled);
// The direction by the option radiogrpWheelZoom: item 0 a forward turn (delta > 0)
// zooms in, item 1 out. A zero delta does nothing.
void WheelZoomByOption(TGIS_ViewerWnd& viewer, int delta, const QPoint& pixel, bool& handled);

// The middle button on a viewer with layers: the map point becomes the centre.
void CenterOnMiddleClick(Qt::MouseButton button, TGIS_ViewerWnd& viewer, const TGIS_Point& mapPoint);

// Called after a 3D wheel step with the camera distance the 3D view now reports
// (the main window keeps the panorama in step through it); empty by default.
std::function<void(TGIS_ViewerWnd& viewer, double cameraDistance)>& Wheel3DFollower();
