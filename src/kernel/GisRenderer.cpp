/*
 * Turns kernel style values into Qt ones and draws lines, shapes, markers and text through a
 * borrowed QPainter. The setters only store state; the painter sees it when a draw call pushes it,
 * through applyPen() for shapes or through the font and text colour for DrawText. Because both
 * kinds of call overwrite the painter's pen, each primitive sets what it needs again before
 * drawing. The map-unit overloads convert their points with the viewport, which is held as a copy,
 * and hand over to the pixel overloads, so scaling and painter setup happen in one place.
 */
#include "kernel/GisRenderer.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

QColor GisToQColor(TGIS_Color c)
{
    return QColor(GisColorRed(c), GisColorGreen(c), GisColorBlue(c), GisColorAlpha(c));
}

TGIS_Color GisFromQColor(const QColor& c)
{
    return GisColorFromRGB(c.red(), c.green(), c.blue(), c.alpha());
}

Qt::PenStyle GisToQtPenStyle(TGIS_PenStyle s)
{
    switch (s) {
    case TGIS_PenStyle::Solid: return Qt::SolidLine;
    case TGIS_PenStyle::Dash: return Qt::DashLine;
    case TGIS_PenStyle::Dot: return Qt::DotLine;
    case TGIS_PenStyle::DashDot: return Qt::DashDotLine;
    case TGIS_PenStyle::DashDotDot: return Qt::DashDotDotLine;
    case TGIS_PenStyle::Clear: return Qt::NoPen;
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it draws
    // as a solid line.
    return Qt::SolidLine;
}

Qt::BrushStyle GisToQtBrushStyle(TGIS_BrushStyle s)
{
    switch (s) {
    case TGIS_BrushStyle::Solid: return Qt::SolidPattern;
    case TGIS_BrushStyle::Clear: return Qt::NoBrush;
    case TGIS_BrushStyle::Horizontal: return Qt::HorPattern;
    case TGIS_BrushStyle::Vertical: return Qt::VerPattern;
    case TGIS_BrushStyle::FDiagonal: return Qt::FDiagPattern;
    case TGIS_BrushStyle::BDiagonal: return Qt::BDiagPattern;
    case TGIS_BrushStyle::Cross: return Qt::CrossPattern;
    case TGIS_BrushStyle::DiagCross: return Qt::DiagCrossPattern;
    }
    return Qt::SolidPattern;
}

QPainterPath GisMarkerPath(TGIS_MarkerStyle style, double size)
{
    const double r = size / 2.0;
    QPainterPath path;
    switch (style) {
    case TGIS_MarkerStyle::Box:
        path.addRect(QRectF(-r, -r, size, size));
        break;
    case TGIS_MarkerStyle::Circle:
        path.addEllipse(QPointF(0, 0), r, r);
        break;
    case TGIS_MarkerStyle::Cross:
    case TGIS_MarkerStyle::DiagCross: {
        // Half the bar thickness, with the full bar at least one pixel: size 10 gives t = 1 and
        // bars 2 thick, size 3 gives t = 0.5 and bars 1 thick.
        const double t = std::max(1.0, size / 5.0) / 2.0;
        path.addRect(QRectF(-r, -t, size, 2 * t));
        path.addRect(QRectF(-t, -r, 2 * t, size));
        // Under the default odd-even rule the square where the bars overlap would be a hole.
        // Winding fill keeps it, and simplified() then merges both bars into one outline, so the
        // pen draws no edges across the middle.
        path.setFillRule(Qt::WindingFill);
        path = path.simplified();
        if (style == TGIS_MarkerStyle::DiagCross)
            path = QTransform().rotate(45).map(path);
        break;
    }
    case TGIS_MarkerStyle::TriangleUp:
        // The first corner is repeated because addPolygon() leaves the subpath open, and the pen
        // would otherwise miss one side.
        path.addPolygon(QPolygonF({QPointF(0, -r), QPointF(r, r), QPointF(-r, r), QPointF(0, -r)}));
        break;
    case TGIS_MarkerStyle::TriangleDown:
        path.addPolygon(QPolygonF({QPointF(0, r), QPointF(-r, -r), QPointF(r, -r), QPointF(0, r)}));
        break;
    case TGIS_MarkerStyle::TriangleLeft:
        path.addPolygon(QPolygonF({QPointF(-r, 0), QPointF(r, -r), QPointF(r, r), QPointF(-r, 0)}));
        break;
    case TGIS_MarkerStyle::TriangleRight:
        path.addPolygon(QPolygonF({QPointF(r, 0), QPointF(-r, r), QPointF(-r, -r), QPointF(r, 0)}));
        break;
    }
    return path;
}

// ---------------------------------------------------------------- renderer

TGIS_Renderer::TGIS_Renderer(QPainter& painter, const GisViewport& view, double dpi)
    : m_painter(painter), m_view(view), m_dpi(dpi > 0 ? dpi : 96.0)
{
    // The size must be set in points, since DrawText computes its pixel size from pointSizeF().
    m_font.setPointSizeF(9);
    applyPen();
}

void TGIS_Renderer::applyPen()
{
    // A width of 1 becomes 3.125 at 300 dpi. Width 0 stays 0, which Qt draws as a cosmetic
    // one-pixel line.
    QPen pen(m_penColor, scaled(m_penWidth), m_penStyle, Qt::RoundCap, Qt::RoundJoin);
    m_painter.setPen(m_penStyle == Qt::NoPen ? QPen(Qt::NoPen) : pen);
    QBrush brush(m_brushColor, m_brushStyle);
    // Hatches keep their spacing on a printer as on the screen.
    if (m_dpi != 96.0)
        brush.setTransform(QTransform::fromScale(m_dpi / 96.0, m_dpi / 96.0));
    m_painter.setBrush(brush);
}

void TGIS_Renderer::SetPenColor(TGIS_Color c)
{
    m_penColor = GisToQColor(c);
}

void TGIS_Renderer::SetPenWidth(double pixels)
{
    m_penWidth = std::max(0.0, pixels);
}

void TGIS_Renderer::SetPenStyle(TGIS_PenStyle s)
{
    m_penStyle = GisToQtPenStyle(s);
}

void TGIS_Renderer::SetBrushColor(TGIS_Color c)
{
    m_brushColor = GisToQColor(c);
}

void TGIS_Renderer::SetBrushStyle(TGIS_BrushStyle s)
{
    m_brushStyle = GisToQtBrushStyle(s);
}

void TGIS_Renderer::SetFontName(const QString& family)
{
    m_font.setFamily(family);
}

void TGIS_Renderer::SetFontSize(double points)
{
    // Zero or negative sizes are ignored and the previous size stays.
    if (points > 0)
        m_font.setPointSizeF(points);
}

void TGIS_Renderer::SetFontColor(TGIS_Color c)
{
    m_fontColor = GisToQColor(c);
}

void TGIS_Renderer::SetFontBold(bool on)
{
    m_font.setBold(on);
}

void TGIS_Renderer::DrawLine(const QPointF& a, const QPointF& b)
{
    applyPen();
    m_painter.drawLine(a, b);
}

void TGIS_Renderer::DrawPolyline(std::span<const QPointF> points)
{
    if (points.empty())
        return;
    applyPen();
    m_painter.drawPolyline(points.data(), int(points.size()));
}

void TGIS_Renderer::DrawPolygon(std::span<const QPointF> points)
{
    if (points.empty())
        return;
    applyPen();
    // Qt closes the ring itself, so the last point need not repeat the first. Areas covered twice
    // by the ring stay unfilled.
    m_painter.drawPolygon(points.data(), int(points.size()), Qt::OddEvenFill);
}

void TGIS_Renderer::DrawRectangle(const QRectF& r)
{
    applyPen();
    m_painter.drawRect(r);
}

void TGIS_Renderer::DrawEllipse(const QRectF& r)
{
    applyPen();
    m_painter.drawEllipse(r);
}

void TGIS_Renderer::DrawMarker(const QPointF& at, TGIS_MarkerStyle style, double size)
{
    applyPen();
    m_painter.drawPath(GisMarkerPath(style, scaled(size)).translated(at));
}

void TGIS_Renderer::DrawText(const QPointF& topLeft, const QString& text)
{
    // Work on a copy: setPixelSize() would wipe the point size that later calls depend on.
    QFont f = m_font;
    // Point sizes follow the target's resolution, not the painter device's idea of it.
    f.setPixelSize(std::max(1, int(std::lround(m_font.pointSizeF() * m_dpi / 72.0))));
    m_painter.setFont(f);
    m_painter.setPen(m_fontColor);
    const QFontMetricsF fm(f, m_painter.device());
    // drawText() places the baseline at the given point, so the ascent is added to make topLeft
    // the top of the text.
    m_painter.drawText(topLeft + QPointF(0, fm.ascent()), text);
}

void TGIS_Renderer::DrawText(const QRectF& rect, const QString& text, int flags)
{
    QFont f = m_font;
    // 9 points become 12 pixels at 96 dpi and 38 at 300 dpi (37.5 rounded). The minimum of 1 is
    // there because Qt rejects a pixel size of zero.
    f.setPixelSize(std::max(1, int(std::lround(m_font.pointSizeF() * m_dpi / 72.0))));
    m_painter.setFont(f);
    m_painter.setPen(m_fontColor);
    m_painter.drawText(rect, flags, text);
}

void TGIS_Renderer::DrawLine(const TGIS_Point& a, const TGIS_Point& b)
{
    DrawLine(MapToPixel(a), MapToPixel(b));
}

void TGIS_Renderer::DrawPolyline(std::span<const TGIS_Point> points)
{
    QPolygonF px;
    px.reserve(qsizetype(points.size()));
    for (const TGIS_Point& p : points)
        px << MapToPixel(p);
    DrawPolyline(std::span<const QPointF>(px.constData(), size_t(px.size())));
}

void TGIS_Renderer::DrawPolygon(std::span<const TGIS_Point> points)
{
    QPolygonF px;
    px.reserve(qsizetype(points.size()));
    for (const TGIS_Point& p : points)
        px << MapToPixel(p);
    DrawPolygon(std::span<const QPointF>(px.constData(), size_t(px.size())));
}

void TGIS_Renderer::DrawRectangle(const TGIS_Extent& e)
{
    if (e.isEmpty())
        return;
    // All four corners are converted separately and drawn as a polygon, so the result doesn't
    // depend on which way the map's axes run in pixels.
    const TGIS_Point ring[] = {{e.XMin, e.YMin}, {e.XMax, e.YMin}, {e.XMax, e.YMax}, {e.XMin, e.YMax}};
    DrawPolygon(std::span<const TGIS_Point>(ring));
}

void TGIS_Renderer::DrawCircle(const TGIS_Point& center, double radius)
{
    const QPointF c = MapToPixel(center);
    // The radius grows with the zoom, unlike a marker's size: radius 50 at zoom 2 gives r = 100
    // and a box 200 pixels wide. A negative radius counts as its absolute value.
    const double r = std::abs(radius) * m_view.Zoom();
    DrawEllipse(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
}

void TGIS_Renderer::DrawMarker(const TGIS_Point& at, TGIS_MarkerStyle style, double size)
{
    // The size is passed on unscaled, as the pixel overload applies the dpi factor; scaling here
    // too would apply it twice.
    DrawMarker(MapToPixel(at), style, size);
}

void TGIS_Renderer::DrawText(const TGIS_Point& topLeft, const QString& text)
{
    DrawText(MapToPixel(topLeft), text);
}
