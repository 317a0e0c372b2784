#pragma once
// GisViewport: how the map lies on a grid of pixels: the map point at the
// centre of the grid, the zoom (pixels per map unit) and the rotation.
//
// Pixel coordinates have y growing downwards and (0, 0) at the top-left
// corner of the grid; the map centre sits at (width / 2, height / 2). The
// rotation is in radians and turns the map counter-clockwise on the grid
// (a map direction at angle a from +X shows at angle a + rotation on screen).
//
// A plain value: copy freely, use from any thread.

#include "kernel/GisTypes.h"

#include <QPointF>
#include <QSize>
#include <QTransform>

class GisViewport {
public:
    GisViewport() = default;
    GisViewport(const QSize& size, const TGIS_Point& center, double zoom, double rotation = 0.0);

    QSize Size() const { return m_size; }
    TGIS_Point Center() const { return m_center; }
    double Zoom() const { return m_zoom; }
    double Rotation() const { return m_rotation; }
    void SetSize(const QSize& size);
    void SetCenter(const TGIS_Point& center);
    void SetZoom(double zoom);
    void SetRotation(double radians);
    bool IsValid() const { return !m_size.isEmpty() && m_zoom > 0.0 && std::isfinite(m_zoom); }

    QPointF MapToPixel(const TGIS_Point& p) const
    {
        return {m_a * p.X + m_b * p.Y + m_c, m_d * p.X + m_e * p.Y + m_f};
    }
    TGIS_Point PixelToMap(const QPointF& px) const;

    // The bounding box, in map units, of everything the grid shows.
    TGIS_Extent VisibleExtent() const;
    // The grid's own rectangle in map units around the centre, as if the map were not rotated.
    TGIS_Extent UnrotatedExtent() const;
    // Centre and zoom so that the extent fits the grid (whole, at the current rotation).
    void FitExtent(const TGIS_Extent& extent);

    // Map units to pixels as a QTransform (for callers that draw through a painter transform).
    QTransform MapToPixelTransform() const;
    // Pixels of a grid drawn with `from` to pixels of this one (moving a cached image).
    QTransform PixelTransformFrom(const GisViewport& from) const;

    // The affine factors of MapToPixel, for tight drawing loops:
    // px = a x + b y + c; py = d x + e y + f.
    struct Affine {
        double a, b, c, d, e, f;
    };
    Affine MapToPixelAffine() const { return {m_a, m_b, m_c, m_d, m_e, m_f}; }

    friend bool operator==(const GisViewport& l, const GisViewport& r)
    {
        return l.m_size == r.m_size && l.m_center == r.m_center && l.m_zoom == r.m_zoom &&
               l.m_rotation == r.m_rotation;
    }

private:
    void update();

    QSize m_size;
    TGIS_Point m_center;
    double m_zoom = 1.0;
    double m_rotation = 0.0;
    double m_cos = 1.0, m_sin = 0.0;
    double m_a = 1.0, m_b = 0.0, m_c = 0.0, m_d = 0.0, m_e = -1.0, m_f = 0.0;
};
