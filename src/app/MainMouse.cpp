/*
 * Turns the state of the viewer and the pointer position into status bar texts and a map tip.
 * ShowMouseCoordinates writes the pointer position to panel 3, fills panel 4 with the camera state
 * in 3D or through ShowViewState in 2D, then searches the current legend layer for a shape to
 * describe. Without a main window link the status texts are skipped, but the tip still works.
 */
#include "app/MainMouse.h"

#include "app/ViewWindows.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/unit_maptip.h"
#include "views/PanoMainFrm.h"

#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QToolTip>

#include <cmath>
#include <numbers>

namespace {

// QString::number ignores the locale, so the decimal sign stays a point and cannot be mistaken for
// the comma between two coordinates.
QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

} // namespace

QString FormatViewState(double zoom, double zoomEx, const QString& scaleText)
{
    // 1234.6, 2.2 and "1:5000" give "1235 px | 2twp | 1:5000".
    return fixed(zoom, 0) + QStringLiteral(" px | ") + fixed(zoomEx, 0) + QStringLiteral("twp | ") + scaleText;
}

QString FormatCoordinatePair(double x, double y, int decimals)
{
    return fixed(x, decimals) + QLatin1Char(',') + fixed(y, decimals);
}

QString Format3DCameraState(const TGIS_Point3D& position, const TGIS_Point3D& rotation, int decimals)
{
    // The camera keeps its angles in radians; people read degrees.
    auto degrees = [](double radians) { return fixed(radians * 180.0 / std::numbers::pi, 0) + QStringLiteral("°"); };
    // In position, X and Y are angles and Z is the distance, the one value that uses decimals. An
    // X of pi/4 reads 45°.
    return QStringLiteral("仰角 ") + degrees(position.X) + QStringLiteral(" 方位 ") + degrees(position.Y) +
           QStringLiteral(" 距離 ") + fixed(position.Z, decimals) + QStringLiteral(" 回転 ") + degrees(rotation.X) +
           u'/' + degrees(rotation.Y) + u'/' + degrees(rotation.Z);
}

void ShowViewState(TGIS_ViewerWnd& viewer)
{
    IMainWindowLink* main = MainWindowLink();
    // In 3D, panel 4 belongs to the camera state, so this leaves it alone.
    if (!main || viewer.IsEmpty() || GisViewer3D(viewer))
        return;
    main->setStatusPanelText(4, FormatViewState(viewer.Zoom(), viewer.ZoomEx(), viewer.ScaleAsText()));
}

void ShowMouseCoordinates(TGIS_ViewerWnd& viewer, const QPoint& pixel, const TGIS_Point& mapPoint)
{
    if (viewer.IsEmpty() || viewer.IsPainting())
        return;
    IMainWindowLink* main = MainWindowLink();
    const int n = DisplayDecimalColumns();
    if (main) {
        main->setStatusPanelText(3, FormatPointerCoordinates(mapPoint.X, mapPoint.Y, n));
        if (const TGIS_Viewer3D* v3 = GisViewer3D(viewer)) {
            main->setStatusPanelText(4, Format3DCameraState(v3->GetCameraPosition(), v3->GetCameraRotation(), n));
            if (PanoramaFollows3D(viewer))
                SyncPanoramaToCamera(v3->GetCameraPosition(), v3->GetCameraRotation());
        } else
            ShowViewState(viewer);
    }

    // Map tips search one layer only, and only when there are templates at all.
    if (MapTipList.isEmpty())
        return;
    QString tip;
    const QString layerName = GetCurrentLegendLayerName();
    // The zoom test also guards the division below.
    if (!layerName.isEmpty() && viewer.Zoom() > 0.0) {
        if (auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Get(layerName))) {
            // The search distance shrinks as the zoom grows, 10 map units at zoom 0.5 and 2.5 at
            // zoom 2, which keeps the reach on screen the same.
            if (const TGIS_Shape* shape = layer->Locate(mapPoint, 5.0 / viewer.Zoom()))
                tip = GetMapTipText(*shape);
        }
    }
    // Set even when empty, so the tip of the last shape does not linger once the pointer leaves
    // it.
    viewer.setToolTip(tip);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(viewer.ClientToScreen(pixel + QPoint(10, -10)), tip, &viewer, QRect(),
                           brevant_setting.APP_HINTTIME);
}
