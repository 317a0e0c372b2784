#include "kernel/widgets/GisControlScale.h"

#include "kernel/widgets/GisViewerWnd.h"

#include <QPainter>

#include <cmath>

TGIS_ControlScale::TGIS_ControlScale(QWidget* parent) : QWidget(parent) {}

void TGIS_ControlScale::SetGIS_Viewer(TGIS_ViewerWnd* viewer)
{
    if (m_viewer)
        disconnect(m_viewer, nullptr, this, nullptr);
    m_viewer = viewer;
    if (viewer)
        connect(viewer, &TGIS_ViewerWnd::VisibleExtentChange, this, qOverload<>(&QWidget::update));
    update();
}

double TGIS_ControlScale::BarLength() const
{
    if (!m_viewer || width() < 4)
        return 0.0;
    const double zoom = m_viewer->Zoom(); // pixels per map unit
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        return 0.0;
    const double fit = (width() - 16) * 0.5 / zoom;
    if (!(fit > 0.0))
        return 0.0;
    const double power = std::pow(10.0, std::floor(std::log10(fit)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= fit)
            return step * power;
    return power;
}

int TGIS_ControlScale::BarPixels() const
{
    return m_viewer ? int(std::lround(BarLength() * m_viewer->Zoom())) : 0;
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
