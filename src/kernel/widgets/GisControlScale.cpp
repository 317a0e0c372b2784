/*
 * Draws a distance bar whose ground length follows the viewer's zoom. Each repaint works
 * everything out afresh: the viewer's zoom gives metres per pixel, from which come a round bar
 * length, its pixel width and its caption. Nothing is cached, so a change signal from the viewer
 * only has to trigger an update.
 */
#include "kernel/widgets/GisControlScale.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

TGIS_ControlScale::TGIS_ControlScale(QWidget* parent) : QWidget(parent) {}

void TGIS_ControlScale::SetGIS_Viewer(TGIS_ViewerWnd* viewer)
{
    // Without this a viewer bound earlier would go on repainting the control.
    if (m_viewer)
        disconnect(m_viewer, nullptr, this, nullptr);
    m_viewer = viewer;
    if (viewer)
        connect(viewer, &TGIS_ViewerWnd::VisibleExtentChange, this, qOverload<>(&QWidget::update));
    update();
}

double TGIS_ControlScale::MetresPerPixel() const
{
    if (!m_viewer)
        return 0.0;
    const double zoom = m_viewer->Zoom(); // pixels per map unit
    // Written as a negated comparison so that NaN is caught as well as zero and negative zooms.
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        return 0.0;
    double unit = 1.0;
    if (const TGIS_CSCoordinateSystemPtr cs = m_viewer->CS(); cs && cs->IsGeographic()) {
        // A degree of longitude on the WGS84 ellipsoid at the centre's latitude.
        constexpr double a = 6378137.0;
        constexpr double e2 = 6.69437999014e-3;
        // The clamp keeps the cosine above zero, so a view centred on a pole still gets a positive
        // unit.
        const double lat = std::clamp(m_viewer->Center().Y, -89.9, 89.9) * std::numbers::pi / 180.0;
        const double s = std::sin(lat);
        unit = std::numbers::pi / 180.0 * a * std::cos(lat) / std::sqrt(1.0 - e2 * s * s);
    }
    return unit / zoom;
}

double TGIS_ControlScale::BarLength() const
{
    if (width() < 4)
        return 0.0;
    const double perPixel = MetresPerPixel();
    if (!(perPixel > 0.0))
        return 0.0;
    const double fit = (width() - 16) * 0.5 * perPixel;
    if (!(fit > 0.0))
        return 0.0;
    // With a width of 200 and 0.5 m per pixel, fit is 46, power is 10, 50 is too long and 20 is
    // returned.
    const double power = std::pow(10.0, std::floor(std::log10(fit)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= fit)
            return step * power;
    // Reached only when rounding in log10 puts power just above fit.
    return power;
}

int TGIS_ControlScale::BarPixels() const
{
    const double perPixel = MetresPerPixel();
    return perPixel > 0.0 ? int(std::lround(BarLength() / perPixel)) : 0;
}

QString TGIS_ControlScale::BarText() const
{
    const double len = BarLength();
    if (len <= 0.0)
        return QString();
    if (len >= 1000.0)
        return QStringLiteral("%1 km").arg(QString::number(len / 1000.0, 'g', 12));
    return QStringLiteral("%1 m").arg(QString::number(len, 'g', 12));
}

void TGIS_ControlScale::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const int px = BarPixels();
    if (px <= 0)
        return;
    const int left = 8;
    const int base = height() - 8;
    p.setPen(QPen(Qt::black, 1));
    p.fillRect(QRect(left, base - 5, px / 2, 5), Qt::black);
    p.drawRect(QRect(left, base - 5, px, 5));
    const QString text = BarText();
    p.drawText(QRect(left, 0, width() - left, base - 7), Qt::AlignLeft | Qt::AlignBottom, text);
}
