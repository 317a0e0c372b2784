/*
 * Turns wheel steps and middle clicks into viewer movements, and parses and formats the numbers
 * used for zooming and for showing coordinates. WheelZoomByOption picks the direction and passes
 * the step to WheelZoomIn or WheelZoomOut; these try wheel3D first and change the map scale only
 * when it finds no 3D view. Rates are read from the options window's fields, with defaults when
 * the window or a usable number is absent.
 */
#include "shared/ViewerMouse.h"

#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"

#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>

#include <cmath>

namespace {

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

QString optionText(QLineEdit* TfrmSettings::*edit)
{
    return frmSettings && frmSettings->*edit ? (frmSettings->*edit)->text() : QString();
}

double option(QLineEdit* TfrmSettings::*edit, double fallback)
{
    return frmSettings ? ParseZoomRate(optionText(edit), fallback) : fallback;
}

// In 3D the camera distance is divided by (r + 1) to come nearer and multiplied
// by it to go away, r being the option's rate. (Multiplying on zoom-in, as the
// older description had it, moved the camera away.)
bool wheel3D(TGIS_ViewerWnd& viewer, bool zoomIn, const QPoint& pixel)
{
    TGIS_Viewer3D* v3 = GisViewer3D(viewer);
    if (!v3)
        return false;
    const double r = zoomIn ? option(&TfrmSettings::editRateZoomin3d, kDefaultRateZoom3D)
                            : option(&TfrmSettings::editRateZoomout3d, kDefaultRateZoom3D);
    v3->SetMousePosition(pixel);
    TGIS_Point3D pos = v3->GetCameraPosition();
    // At r = 0.05 a distance of 1050 becomes 1050 / 1.05 = 1000 on zoom-in, and 1000 * 1.05 = 1050
    // on zoom-out, so equal rates undo each other.
    pos.Z = zoomIn ? pos.Z / (r + 1.0) : pos.Z * (r + 1.0);
    v3->SetCameraPosition(pos);
    if (auto& follow = Wheel3DFollower())
        follow(viewer, v3->GetCameraPosition().Z);
    return true;
}

} // namespace

double ParseZoomRate(const QString& text, double fallback)
{
    const QString t = text.trimmed();
    bool ok = false;
    // The user's locale comes first, so "1,2" is read where the decimal sign is a comma; text it
    // rejects gets a second try with the C locale's point.
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(v) && v > 0.0 ? v : fallback;
}

int ParseDecimalColumns(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // "20" gives 15, "-3" gives 0, and "2.5" or "abc" gives the default 4.
    return ok ? std::clamp(n, 0, 15) : kDefaultDisplayDecimals;
}

int DisplayDecimalColumns()
{
    return frmSettings ? ParseDecimalColumns(optionText(&TfrmSettings::editDisplayDecimalColumns))
                       : kDefaultDisplayDecimals;
}

QString FormatPointerCoordinates(double x, double y, int decimals)
{
    return QStringLiteral("X : ") + fixed(x, decimals) + QStringLiteral(" | ") + QStringLiteral("Y : ") +
           fixed(y, decimals);
}

void WheelZoomIn(TGIS_ViewerWnd& viewer, const QPoint& pixel, bool& handled)
{
    if (viewer.IsEmpty())
        return;
    if (!wheel3D(viewer, true, pixel))
        viewer.ZoomBy(option(&TfrmSettings::editRateZoomin, kDefaultRateZoomIn), pixel);
    handled = true;
}

void WheelZoomOut(TGIS_ViewerWnd& viewer, const QPoint& pixel, bool& handled)
{
    if (viewer.IsEmpty())
        return;
    if (!wheel3D(viewer, false, pixel)) {
        const double rate = option(&TfrmSettings::editRateZoomout, kDefaultRateZoomOut);
        // Zooming about the pointer is the default; only an existing, unchecked button selects the
        // other branch, which does not use the pixel.
        const bool aboutPointer =
            !frmSettings || !frmSettings->radiobtnZoomOutSatto || frmSettings->radiobtnZoomOutSatto->isChecked();
        if (aboutPointer)
            viewer.ZoomBy(rate, pixel);
        else
            viewer.SetZoom(viewer.Zoom() * rate);
    }
    handled = true;
}

void WheelZoomByOption(TGIS_ViewerWnd& viewer, int delta, const QPoint& pixel, bool& handled)
{
    if (delta == 0)
        return;
    const int direction =
        frmSettings && frmSettings->radiogrpWheelZoom ? frmSettings->radiogrpWheelZoom->itemIndex() : 0;
    // With item 0, delta 120 compares true with true and zooms in; with item 1, delta -120
    // compares false with false and also zooms in. An index other than 1 acts as 0.
    if ((delta > 0) == (direction != 1))
        WheelZoomIn(viewer, pixel, handled);
    else
        WheelZoomOut(viewer, pixel, handled);
}

void CenterOnMiddleClick(Qt::MouseButton button, TGIS_ViewerWnd& viewer, const TGIS_Point& mapPoint)
{
    if (button != Qt::MiddleButton || viewer.IsEmpty())
        return;
    viewer.SetCenter(mapPoint);
}

std::function<void(TGIS_ViewerWnd&, double)>& Wheel3DFollower()
{
    // Built on the first call and returned by reference, so a follower is installed by assigning
    // to the call's result.
    static std::function<void(TGIS_ViewerWnd&, double)> follower;
    return follower;
}
