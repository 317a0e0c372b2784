#pragma once
// TGIS_Renderer: what paint-extra handlers and overlays draw with: a pen, a
// brush and a font over a QPainter, with every primitive in two forms:
// QPointF / QRectF arguments are pixels of the target, TGIS_Point / TGIS_Extent
// arguments are map units converted through the target's viewport.
//
// Lifetime: made for one paint (of the viewer, or of an image being
// rendered); it borrows the painter and must not outlive it. UI thread when it
// paints a widget; any thread when it paints an image.
//
// Sizes: pen widths and marker sizes are in pixels of a 96-dpi screen and are
// scaled by Dpi() / 96 on other targets; font sizes are in points.

#include "kernel/GisParams.h"
#include "kernel/GisTypes.h"
#include "kernel/GisViewport.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <span>

class QPainter;

// Conversions of kernel style values to Qt.
QColor GisToQColor(TGIS_Color c);
TGIS_Color GisFromQColor(const QColor& c);
Qt::PenStyle GisToQtPenStyle(TGIS_PenStyle s);
Qt::BrushStyle GisToQtBrushStyle(TGIS_BrushStyle s);
// The outline of a marker of the style, `size` pixels across, centred on (0, 0)
// (y down). Crosses are filled bars, a fifth of the size thick.
QPainterPath GisMarkerPath(TGIS_MarkerStyle style, double size);

class TGIS_Renderer {
public:
    TGIS_Renderer(QPainter& painter, const GisViewport& view, double dpi = 96.0);

    QPainter& Painter() { return m_painter; }
    const GisViewport& Viewport() const { return m_view; }
    double Dpi() const { return m_dpi; }

    void SetPenColor(TGIS_Color c);
    void SetPenWidth(double pixels);
    void SetPenStyle(TGIS_PenStyle s);
    void SetBrushColor(TGIS_Color c);
    void SetBrushStyle(TGIS_BrushStyle s);
    void SetFontName(const QString& family);
    void SetFontSize(double points);
    void SetFontColor(TGIS_Color c);
    void SetFontBold(bool on);

    // --- in pixels
    void DrawLine(const QPointF& a, const QPointF& b);
    void DrawPolyline(std::span<const QPointF> points);
    void DrawPolygon(std::span<const QPointF> points);
    void DrawRectangle(const QRectF& r);
    void DrawEllipse(const QRectF& r);
    // size: pixels across (scaled like pen widths)
    void DrawMarker(const QPointF& at, TGIS_MarkerStyle style, double size);
    // Text at a point (its top-left corner), or laid out in a rectangle.
    void DrawText(const QPointF& topLeft, const QString& text);
    void DrawText(const QRectF& rect, const QString& text, int flags = Qt::AlignLeft | Qt::AlignTop);

    // --- in map units
    void DrawLine(const TGIS_Point& a, const TGIS_Point& b);
    void DrawPolyline(std::span<const TGIS_Point> points);
    void DrawPolygon(std::span<const TGIS_Point> points);
    void DrawRectangle(const TGIS_Extent& e);
    // A circle of a radius in map units.
    void DrawCircle(const TGIS_Point& center, double radius);
    void DrawMarker(const TGIS_Point& at, TGIS_MarkerStyle style, double size);
    void DrawText(const TGIS_Point& topLeft, const QString& text);

    QPointF MapToPixel(const TGIS_Point& p) const { return m_view.MapToPixel(p); }
    TGIS_Point PixelToMap(const QPointF& p) const { return m_view.PixelToMap(p); }

private:
    void applyPen();
    double scaled(double pixels) const { return pixels * m_dpi / 96.0; }

    QPainter& m_painter;
    GisViewport m_view;
    double m_dpi = 96.0;
    QColor m_penColor = Qt::black;
    double m_penWidth = 1.0;
    Qt::PenStyle m_penStyle = Qt::SolidLine;
    QColor m_brushColor = Qt::white;
    Qt::BrushStyle m_brushStyle = Qt::SolidPattern;
    QFont m_font;
    QColor m_fontColor = Qt::black;
};
