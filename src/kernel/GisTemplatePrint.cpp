/*
 * Turns a page template and the sources, scales, extents and texts held by a TGIS_TemplatePrint
 * into drawing on a QPainter, with millimetres converted to target pixels at the given dpi.
 * Painting takes two passes: map elements are first laid out into viewports, then the elements are
 * drawn in template order, scale bars and north arrows looking up the laid-out map they refer to.
 * The same layout step also serves callers who just want to know how a map frame comes out. The
 * print object has to be filled before either call, since both read it and change nothing in it.
 */
#include "kernel/GisTemplatePrint.h"

#include "kernel/GisRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kMetresPerInch = 0.0254;

double mmToPx(double mm, double dpi)
{
    // The result stays fractional: 210 mm at 300 dpi is 2480.3 pixels. Rounding is left to the
    // places that need whole pixels.
    return mm * dpi / 25.4;
}

QRectF rectPx(const QRectF& mm, double dpi)
{
    return {mmToPx(mm.x(), dpi), mmToPx(mm.y(), dpi), mmToPx(mm.width(), dpi), mmToPx(mm.height(), dpi)};
}

QFont fontOf(const TGIS_TemplateElement& e, double dpi, double points)
{
    QFont f;
    if (!e.Font.isEmpty())
        f.setFamily(e.Font);
    // A pixel size ties the text to the dpi passed in, whatever resolution the paint device
    // reports: 10 points at 300 dpi give 41.7, so 42 pixels. The lower bound of 1 is there because
    // Qt refuses a pixel size of zero or less.
    f.setPixelSize(std::max(1, int(std::lround(points * dpi / 72.0))));
    f.setBold(e.Bold);
    return f;
}

void drawFrame(QPainter& p, const QRectF& r, const TGIS_TemplateElement& e, double dpi)
{
    if (!e.Frame)
        return;
    p.save();
    QPen pen(e.Color);
    // At least one pixel, so that a thin border still shows on a coarse preview: 0.3 mm at 72 dpi
    // would be 0.85. The pen is centred on the rectangle's edge, so half of the border lies
    // outside the element.
    pen.setWidthF(std::max(1.0, mmToPx(e.FrameWidth, dpi)));
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.restore();
}

void drawPlaceholder(QPainter& p, const QRectF& r, const TGIS_TemplateElement& e, double dpi)
{
    p.save();
    QPen pen(QColor(160, 160, 160));
    pen.setWidthF(std::max(1.0, dpi / 96.0));
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.setBrush(QColor(240, 240, 240));
    p.drawRect(r);
    p.setFont(fontOf(e, dpi, 9));
    p.setPen(QColor(100, 100, 100));
    p.drawText(r, Qt::AlignCenter, e.SectionName());
    p.restore();
}

// The view of a map frame: the extent's centre at the scale, or the extent fitted
// when no scale is given. At a scale the page holds that scale exactly (a sheet
// is printed to be measured on): what of the extent does not fit the frame is
// cut, and the frame says so with the scale at which all of it would fit.
GisPrintedMap layMap(const QRectF& frame, double dpi, const IGIS_PrintMap& map, double ratio, TGIS_Extent extent)
{
    GisPrintedMap out;
    out.Frame = frame;
    out.Rotation = map.PrintRotation();
    if (extent.isEmpty())
        extent = map.PrintFullExtent();
    // Rounded up so that the viewport also covers the pixels the frame only partly fills at its
    // right and bottom: a frame 100.4 pixels wide gets a view of 101. paintMap clips the surplus.
    const QSize size(std::max(1, int(std::ceil(frame.width()))), std::max(1, int(std::ceil(frame.height()))));
    const double unit = GisRenderJob::UnitMetres(map.PrintCS().get());
    GisViewport v(size, extent.isEmpty() ? TGIS_Point{0, 0} : extent.center(), 1.0, out.Rotation);
    // An extent that is a single point has a centre but no size to fit. The zoom then stays at 1
    // unless a ratio is given, FitScale stays 0 and Cut stays false. A line, with one side of
    // zero, still counts as an area.
    const bool area = !extent.isEmpty() && (extent.width() > 0 || extent.height() > 0);
    double fitted = 0.0;
    if (area) {
        // The frame's own size, not its whole pixels, decides what fits.
        GisViewport exact(QSize(std::max(1, int(std::floor(frame.width()))), std::max(1, int(std::floor(frame.height())))),
                          extent.center(), 1.0, out.Rotation);
        exact.FitExtent(extent);
        fitted = exact.Zoom();
        v.FitExtent(extent);
        out.FitScale = GisRenderJob::ScaleOf(exact, dpi, unit);
    }
    if (ratio > 0.0 && std::isfinite(ratio)) {
        // Pixels per map unit: at 1/500, with a unit of one metre and 300 dpi, 0.002 * 300 /
        // 0.0254 is 23.6. This replaces the fitted zoom.
        const double atScale = ratio * unit * dpi / kMetresPerInch;
        v.SetZoom(atScale);
        // The small tolerance keeps a print at just the fitting scale from being reported as cut
        // because of rounding.
        out.Cut = fitted > 0.0 && atScale > fitted * (1.0 + 1e-9);
    }
    out.View = v;
    out.Scale = GisRenderJob::ScaleOf(v, dpi, unit);
    return out;
}

void paintMap(QPainter& p, const GisPrintedMap& m, const IGIS_PrintMap& map, double dpi, QList<TGIS_RenderError>& errors)
{
    std::unique_ptr<GisRenderJob> job = map.PrintJob(m.View, dpi);
    p.save();
    // The clip is set before the translation because Frame is in page pixels, while the job draws
    // in viewport pixels that start at the frame's corner.
    p.setClipRect(m.Frame);
    p.translate(m.Frame.topLeft());
    if (job) {
        const TGIS_Color bg = job->Settings().Background;
        if (GisToQColor(bg).alpha() > 0)
            p.fillRect(QRectF(QPointF(0, 0), m.Frame.size()), GisToQColor(bg));
        job->Draw(p, nullptr, &errors);
    }
    p.restore();
}

void paintLegend(QPainter& p, const QRectF& r, const TGIS_TemplateElement& e, const IGIS_PrintMap* map, double dpi,
                 bool placeholders)
{
    const QList<GisPrintLegendItem> items = map ? map->PrintLegend() : QList<GisPrintLegendItem>();
    if (items.isEmpty()) {
        if (placeholders)
            drawPlaceholder(p, r, e, dpi);
        return;
    }
    p.save();
    p.setClipRect(r);
    const QFont font = fontOf(e, dpi, e.FontSize);
    p.setFont(font);
    p.setPen(e.Color);
    const QFontMetricsF fm(font, p.device());
    // Sizes follow the font: with a text height of 50 pixels a row is 65 high and its symbol box
    // 91 by 50. Symbols are stretched to that box.
    const double row = fm.height() * 1.3;
    const double pad = mmToPx(1.5, dpi);
    const QSizeF sym(row * 1.4, fm.height());
    double y = r.top() + pad;
    for (const GisPrintLegendItem& item : items) {
        // The list ends at the first row that would not fit whole; that item and those after it
        // are left out.
        if (y + row > r.bottom())
            break;
        const QRectF symRect(r.left() + pad, y + (row - sym.height()) / 2, sym.width(), sym.height());
        if (!item.Symbol.isNull())
            p.drawImage(symRect, item.Symbol);
        const QRectF textRect(symRect.right() + pad, y, r.right() - symRect.right() - 2 * pad, row);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, item.Caption);
        y += row;
    }
    p.restore();
}

void paintScaleBar(QPainter& p, const QRectF& r, const TGIS_TemplateElement& e, const GisPrintedMap* m, double dpi,
                   bool placeholders)
{
    if (!m || m->Scale <= 0.0) {
        if (placeholders)
            drawPlaceholder(p, r, e, dpi);
        return;
    }
    const double pad = mmToPx(2.0, dpi);
    const double room = r.width() - 2 * pad;
    // Target pixels per ground metre: the scale turns ground into paper.
    const double pxPerMetre = m->Scale * dpi / kMetresPerInch;
    // Worked through: an element 60 mm wide leaves 56 mm between the pads, which at 1/500 is 28 m
    // of ground. That rounds down to 20 m, so the bar is 40 mm long. An element no wider than its
    // two pads gives 0 and draws nothing.
    const double metres = GisRoundScaleBarLength(room / pxPerMetre);
    if (metres <= 0.0)
        return;
    const double length = metres * pxPerMetre;
    const QFont font = fontOf(e, dpi, e.FontSize);
    const QFontMetricsF fm(font, p.device());
    // The bar takes the height the label leaves, kept between 1.5 and 3 mm. Label and bar are then
    // centred vertically as one block.
    const double barHeight = std::max(mmToPx(1.5, dpi), std::min(mmToPx(3.0, dpi), r.height() - fm.height() - pad));
    const double top = r.top() + (r.height() - barHeight - fm.height()) / 2 + fm.height();
    const QRectF bar(r.left() + pad, top, length, barHeight);

    p.save();
    QPen pen(e.Color);
    pen.setWidthF(std::max(1.0, mmToPx(0.2, dpi)));
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    const int segments = 4;
    for (int i = 0; i < segments; ++i) {
        const QRectF s(bar.left() + bar.width() * i / segments, bar.top(), bar.width() / segments, bar.height());
        p.setBrush(i % 2 == 0 ? QBrush(e.Color) : QBrush(Qt::white));
        p.drawRect(s);
    }
    p.setFont(font);
    const double labelTop = bar.top() - fm.height();
    // Each label sits in a box twice the room wide and centred on an end of the bar, so the text
    // is centred over that end and may reach past the element's edge.
    p.drawText(QRectF(bar.left() - room, labelTop, 2 * room, fm.height()), Qt::AlignHCenter | Qt::AlignBottom,
               QStringLiteral("0"));
    p.drawText(QRectF(bar.right() - room, labelTop, 2 * room, fm.height()), Qt::AlignHCenter | Qt::AlignBottom,
               GisScaleBarLabel(metres));
    p.restore();
}

void paintNorthArrow(QPainter& p, const QRectF& r, const TGIS_TemplateElement& e, const GisPrintedMap* m, double dpi)
{
    const double side = std::min(r.width(), r.height());
    if (side <= 0)
        return;
    p.save();
    p.translate(r.center());
    // Map north lies at +Y; the view turns the map counter-clockwise on the page.
    p.rotate(-(m ? m->Rotation : 0.0) * 180.0 / M_PI);
    // Relative to the centre, the tip is at 0.32 of the side and the base corners at 0.19 below.
    // That leaves a band of 0.18 above the tip for the letter, which turns with the arrow.
    const double h = side * 0.32; // the arrow; the "N" above its tip
    QPainterPath left, right;
    left.moveTo(0, -h);
    left.lineTo(-h * 0.45, h * 0.6);
    left.lineTo(0, h * 0.3);
    left.closeSubpath();
    right.moveTo(0, -h);
    right.lineTo(h * 0.45, h * 0.6);
    right.lineTo(0, h * 0.3);
    right.closeSubpath();
    QPen pen(e.Color);
    pen.setWidthF(std::max(1.0, mmToPx(0.2, dpi)));
    p.setPen(pen);
    p.setBrush(e.Color);
    p.drawPath(left);
    p.setBrush(Qt::white);
    p.drawPath(right);
    // fontOf expects points, so the wanted 0.16 of the side in pixels is converted here and
    // converted back there. The element's FontSize has no effect on the letter.
    QFont f = fontOf(e, dpi, side * 0.16 * 72.0 / dpi);
    f.setBold(true);
    p.setFont(f);
    p.setPen(e.Color);
    p.drawText(QRectF(-side / 2, -side / 2, side, side / 2 - h), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("N"));
    p.restore();
}

void paintText(QPainter& p, const QRectF& r, const TGIS_TemplateElement& e, const QString& text, double dpi)
{
    if (text.isEmpty())
        return;
    p.save();
    p.setFont(fontOf(e, dpi, e.FontSize));
    p.setPen(e.Color);
    const double pad = mmToPx(1.0, dpi);
    p.drawText(r.adjusted(pad, 0, -pad, 0), int(e.Align) | Qt::TextWordWrap, text);
    p.restore();
}

void paintImage(QPainter& p, const QRectF& r, const TGIS_TemplateElement& e, const QString& folder, double dpi,
                bool placeholders)
{
    QString path = e.Path;
    if (!path.isEmpty() && QFileInfo(path).isRelative() && !folder.isEmpty())
        path = QDir(folder).filePath(path);
    const QImage image(path);
    if (image.isNull()) {
        if (placeholders)
            drawPlaceholder(p, r, e, dpi);
        return;
    }
    // The image keeps its proportions and is centred: 400 by 200 pixels in a frame of 100 by 100
    // come out as 100 by 50.
    const QSizeF fitted = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatio);
    const QRectF at(r.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    p.drawImage(at, image);
}

} // namespace

std::shared_ptr<const IGIS_PrintMap> TGIS_TemplatePrint::GIS_Viewer(int index) const
{
    const auto it = m_frames.find(index);
    // Null also when the frame has an entry but no source yet, as after setting just its scale or
    // extent.
    return it == m_frames.end() ? nullptr : it->second.Map;
}

void TGIS_TemplatePrint::SetGIS_Viewer(int index, std::shared_ptr<const IGIS_PrintMap> map)
{
    // Indexing creates a missing entry with a scale of 0 and an empty extent, so source, scale and
    // extent can be set in any order, and replacing the source keeps the other two.
    m_frames[index].Map = std::move(map);
}

double TGIS_TemplatePrint::GIS_ViewerScale(int index) const
{
    const auto it = m_frames.find(index);
    return it == m_frames.end() ? 0.0 : it->second.Scale;
}

void TGIS_TemplatePrint::SetGIS_ViewerScale(int index, double ratio)
{
    m_frames[index].Scale = ratio;
}

TGIS_Extent TGIS_TemplatePrint::GIS_ViewerExtent(int index) const
{
    const auto it = m_frames.find(index);
    // Minimum above maximum marks the extent as empty, which layMap takes as a request for the
    // whole extent.
    return it == m_frames.end() ? TGIS_Extent(1, 1, 0, 0) : it->second.Extent;
}

void TGIS_TemplatePrint::SetGIS_ViewerExtent(int index, const TGIS_Extent& extent)
{
    m_frames[index].Extent = extent;
}

QString TGIS_TemplatePrint::Text(int index) const
{
    const auto it = m_texts.find(index);
    return it == m_texts.end() ? QString() : it->second;
}

void TGIS_TemplatePrint::SetText(int index, const QString& text)
{
    m_texts[index] = text;
}

double GisRoundScaleBarLength(double metres)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
    if (!(metres > 0.0) || !std::isfinite(metres))
        return 0.0;
    // For 28 the power is 10; 50 is too long and 20 fits. The tolerance below lets a length a hair
    // under 50 still give 50.
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= metres * (1 + 1e-9))
            return step * power;
    return power;
}

QString GisScaleBarLabel(double metres)
{
    if (metres >= 1000.0)
        return QStringLiteral("%1 km").arg(QString::number(metres / 1000.0, 'g', 6));
    if (metres >= 1.0)
        return QStringLiteral("%1 m").arg(QString::number(metres, 'g', 6));
    return QStringLiteral("%1 cm").arg(QString::number(metres * 100.0, 'g', 6));
}

std::optional<GisPrintedMap> GisLayTemplateMap(const TGIS_TemplateDocument& doc, const TGIS_TemplatePrint& print,
                                               int index, double dpi)
{
    const std::shared_ptr<const IGIS_PrintMap> map = print.GIS_Viewer(index);
    if (!map)
        return std::nullopt;
    // Uses the same layMap call as the painting, so the reported scale and cut match the printed
    // page at the same dpi.
    for (const TGIS_TemplateElement& e : doc.Elements)
        if (e.Kind == TGIS_TemplateElementKind::Map && e.Index == index)
            return layMap(rectPx(e.Rect, dpi), dpi, *map, print.GIS_ViewerScale(index), print.GIS_ViewerExtent(index));
    return std::nullopt;
}

GisPagePaintResult GisPaintTemplatePage(QPainter& painter, double dpi, const TGIS_TemplateDocument& doc,
                                        const TGIS_TemplatePrint& print, const QString& folder, bool placeholders)
{
    GisPagePaintResult result;
    using K = TGIS_TemplateElementKind;
    // Maps first, so that scale bars and arrows know the view of theirs.
    for (const TGIS_TemplateElement& e : doc.Elements)
        if (e.Kind == K::Map)
            if (std::shared_ptr<const IGIS_PrintMap> map = print.GIS_Viewer(e.Index))
                result.Maps[e.Index] =
                    layMap(rectPx(e.Rect, dpi), dpi, *map, print.GIS_ViewerScale(e.Index), print.GIS_ViewerExtent(e.Index));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const TGIS_TemplateElement& e : doc.Elements) {
        const QRectF r = rectPx(e.Rect, dpi);
        // A map looks up its own number, other kinds the map they describe. The pointer taken from
        // the entry stays valid because the results are not changed during this loop.
        const auto printed = result.Maps.find(e.Kind == K::Map ? e.Index : e.Map);
        const GisPrintedMap* m = printed == result.Maps.end() ? nullptr : &printed->second;
        switch (e.Kind) {
        case K::Map:
            if (m)
                paintMap(painter, *m, *print.GIS_Viewer(e.Index), dpi, result.Errors);
            else if (placeholders)
                drawPlaceholder(painter, r, e, dpi);
            break;
        case K::Legend: paintLegend(painter, r, e, print.GIS_Viewer(e.Map).get(), dpi, placeholders); break;
        case K::ScaleBar: paintScaleBar(painter, r, e, m, dpi, placeholders); break;
        // Takes no placeholder flag: without a laid-out map the arrow is drawn pointing straight
        // up.
        case K::NorthArrow: paintNorthArrow(painter, r, e, m, dpi); break;
        case K::Text: paintText(painter, r, e, e.Text.isEmpty() ? print.Text(e.Index) : e.Text, dpi); break;
        case K::Image: paintImage(painter, r, e, folder, dpi, placeholders); break;
        }
        // Drawn after the content so that the border lies on top of it, and also when the element
        // itself had nothing to show.
        drawFrame(painter, r, e, dpi);
    }
    painter.restore();
    return result;
}
