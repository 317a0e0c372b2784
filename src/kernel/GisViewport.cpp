/*
 * Keeps a two-way mapping between map coordinates and a pixel grid. The constructor and the
 * setters store their value and then call update(), which folds size, centre, zoom and rotation
 * into six affine factors. Forward mapping reads those factors, while PixelToMap() works back from
 * the stored values. FitExtent() picks centre and zoom for an extent and refreshes the factors the
 * same way.
 */
#include "kernel/GisViewport.h"

#include <algorithm>
#include <cmath>

GisViewport::GisViewport(const QSize& size, const TGIS_Point& center, double zoom, double rotation)
    : m_size(size), m_center(center), m_zoom(zoom), m_rotation(rotation)
{
    update();
}

void GisViewport::SetSize(const QSize& size)
{
    m_size = size;
    update();
}

void GisViewport::SetCenter(const TGIS_Point& center)
{
    m_center = center;
    update();
}

void GisViewport::SetZoom(double zoom)
{
    m_zoom = zoom;
    update();
}

void GisViewport::SetRotation(double radians)
{
    m_rotation = radians;
    update();
}

// Must run after a change to size, centre, zoom or rotation, or MapToPixel() and PixelToMap() no
// longer agree.
void GisViewport::update()
{
    m_cos = std::cos(m_rotation);
    m_sin = std::sin(m_rotation);
    const double w2 = m_size.width() / 2.0;
    const double h2 = m_size.height() / 2.0;
    m_a = m_zoom * m_cos;
    m_b = -m_zoom * m_sin;
    m_d = -m_zoom * m_sin;
    m_e = -m_zoom * m_cos;
    // Solved so that the map centre lands on the middle of the grid.
    m_c = w2 - m_a * m_center.X - m_b * m_center.Y;
    m_f = h2 - m_d * m_center.X - m_e * m_center.Y;
}

TGIS_Point GisViewport::PixelToMap(const QPointF& px) const
{
    if (m_zoom <= 0.0)
        return m_center;
    const double rx = (px.x() - m_size.width() / 2.0) / m_zoom;
    const double ry = (m_size.height() / 2.0 - px.y()) / m_zoom;
    return {m_center.X + rx * m_cos + ry * m_sin, m_center.Y - rx * m_sin + ry * m_cos};
}

TGIS_Extent GisViewport::VisibleExtent() const
{
    TGIS_Extent e = GisNoWorld();
    const double w = m_size.width();
    const double h = m_size.height();
    for (const QPointF& c : {QPointF(0, 0), QPointF(w, 0), QPointF(0, h), QPointF(w, h)})
        e.include(PixelToMap(c));
    return e;
}

TGIS_Extent GisViewport::UnrotatedExtent() const
{
    if (m_zoom <= 0.0)
        return GisNoWorld();
    const double hw = m_size.width() / 2.0 / m_zoom;
    const double hh = m_size.height() / 2.0 / m_zoom;
    return {m_center.X - hw, m_center.Y - hh, m_center.X + hw, m_center.Y + hh};
}

void GisViewport::FitExtent(const TGIS_Extent& extent)
{
    if (extent.isEmpty() || m_size.isEmpty())
        return;
    m_center = extent.center();
    // The extent's corners turned by the rotation give the box that must fit.
    const double ew = extent.width();
    const double eh = extent.height();
    const double c = std::abs(std::cos(m_rotation));
    const double s = std::abs(std::sin(m_rotation));
    // Turned by 90 degrees, a 200 x 100 extent needs a box 100 wide and 200 high.
    const double bw = ew * c + eh * s;
    const double bh = ew * s + eh * c;
    double zx = bw > 0.0 ? m_size.width() / bw : 0.0;
    double zy = bh > 0.0 ? m_size.height() / bh : 0.0;
    double z = 0.0;
    // A flat box gives 0 for one axis, so the larger value is the usable zoom; when both are 0 the
    // old zoom stays and only the centre moves.
    if (zx > 0.0 && zy > 0.0)
        z = std::min(zx, zy);
    else
        z = std::max(zx, zy);
    if (z > 0.0 && std::isfinite(z))
        m_zoom = z;
    update();
}

QTransform GisViewport::MapToPixelTransform() const
{
    // QTransform takes the factors of x first, then those of y, then the offsets.
    return QTransform(m_a, m_d, m_b, m_e, m_c, m_f);
}

QTransform GisViewport::PixelTransformFrom(const GisViewport& from) const
{
    // pixel(from) -> map -> pixel(this). The inverse of from's affine map is
    // itself affine, so the product is a plain QTransform.
    bool invertible = false;
    const QTransform inv = from.MapToPixelTransform().inverted(&invertible);
    if (!invertible)
        return QTransform();
    // Qt applies the left factor first.
    return inv * MapToPixelTransform();
}
