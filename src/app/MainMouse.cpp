#include "app/MainMouse.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/unit_maptip.h"

#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QToolTip>

#include <cmath>

namespace {

QString optionText(QLineEdit* TfrmSettings::*edit)
{
    return frmSettings && frmSettings->*edit ? (frmSettings->*edit)->text() : QString();
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

} // namespace

double ParseZoomRate(const QString& text, double fallback)
{
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(v) && v > 0.0 ? v : fallback;
}

int ParseDecimalColumns(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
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

QString FormatViewState(double zoom, double zoomEx, const QString& scaleText)
{
    return fixed(zoom, 0) + QStringLiteral(" px | ") + fixed(zoomEx, 0) + QStringLiteral("twp | ") + scaleText;
}

QString FormatCoordinatePair(double x, double y, int decimals)
{
    return fixed(x, decimals) + QLatin1Char(',') + fixed(y, decimals);
}

void WheelZoomIn(TGIS_ViewerWnd& viewer, const QPoint& pixel, bool& handled)
{
    if (viewer.IsEmpty())
        return;
    const double rate =
        frmSettings ? ParseZoomRate(optionText(&TfrmSettings::editRateZoomin), kDefaultRateZoomIn) : kDefaultRateZoomIn;
    viewer.ZoomBy(rate, pixel);
    handled = true;
}

void WheelZoomOut(TGIS_ViewerWnd& viewer, const QPoint& pixel, bool& handled)
{
    if (viewer.IsEmpty())
        return;
    const double rate = frmSettings ? ParseZoomRate(optionText(&TfrmSettings::editRateZoomout), kDefaultRateZoomOut)
                                    : kDefaultRateZoomOut;
    const bool aboutPointer =
        !frmSettings || !frmSettings->radiobtnZoomOutSatto || frmSettings->radiobtnZoomOutSatto->isChecked();
    if (aboutPointer)
        viewer.ZoomBy(rate, pixel);
    else
        viewer.SetZoom(viewer.Zoom() * rate);
    handled = true;
}

void CenterOnMiddleClick(Qt::MouseButton button, TGIS_ViewerWnd& viewer, const TGIS_Point& mapPoint)
{
    if (button != Qt::MiddleButton || viewer.IsEmpty())
        return;
    viewer.SetCenter(mapPoint);
}

void ShowMouseCoordinates(TGIS_ViewerWnd& viewer, const QPoint& pixel, const TGIS_Point& mapPoint)
{
    if (viewer.IsEmpty() || viewer.IsPainting())
        return;
    IMainWindowLink* main = MainWindowLink();
    const int n = DisplayDecimalColumns();
    if (main) {
        main->setStatusPanelText(3, FormatPointerCoordinates(mapPoint.X, mapPoint.Y, n));
        main->setStatusPanelText(4, FormatViewState(viewer.Zoom(), viewer.ZoomEx(), viewer.ScaleAsText()));
    }

    // Map tips search one layer only, and only when there are templates at all.
    if (MapTipList.isEmpty())
        return;
    QString tip;
    const QString layerName = GetCurrentLegendLayerName();
    if (!layerName.isEmpty() && viewer.Zoom() > 0.0) {
        if (auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Get(layerName))) {
            if (const TGIS_Shape* shape = layer->Locate(mapPoint, 5.0 / viewer.Zoom()))
                tip = GetMapTipText(*shape);
        }
    }
    viewer.setToolTip(tip);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(viewer.ClientToScreen(pixel + QPoint(10, -10)), tip, &viewer, QRect(),
                           brevant_setting.APP_HINTTIME);
}
