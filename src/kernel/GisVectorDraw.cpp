#include "kernel/GisVectorDraw.h"

#include "kernel/GisMarkerStamps.h"
#include "kernel/GisParams.h"
#include "kernel/GisPictureSymbols.h"
#include "kernel/GisQuery.h"
#include "kernel/GisRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Layers of this many shapes on give the allocator's free memory back when their drawing ends.
constexpr size_t kTrimAfterShapes = 100000;

// Room around the view for markers and labels of shapes just outside it.
constexpr double kMarginPixels = 64.0;
// Scale and zoom limits are compared with a little slack, so that a view set to
// exactly a limit ("1:500") counts as inside it.
constexpr double kRangeSlack = 1e-9;

bool inRange(const TGIS_ParamsSectionVector& sec, const GisDrawContext& ctx)
{
    const double z = ctx.ScreenZoom;
    const double s = ctx.Scale;
    if (sec.MinZoom > 0 && z < sec.MinZoom * (1 - kRangeSlack))
        return false;
    if (sec.MaxZoom > 0 && z > sec.MaxZoom * (1 + kRangeSlack))
        return false;
    if (sec.MinScale > 0 && s < sec.MinScale * (1 - kRangeSlack))
        return false;
    if (sec.MaxScale > 0 && s > sec.MaxScale * (1 + kRangeSlack))
        return false;
    return true;
}

bool sectionShown(const TGIS_ParamsSectionVector& sec, const GisDrawContext& ctx)
{
    return sec.Visible && sec.Active && inRange(sec, ctx);
}

bool isPolygonType(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Polygon || t == TGIS_ShapeType::MultiPatch || t == TGIS_ShapeType::Complex;
}

bool isPointType(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Point || t == TGIS_ShapeType::MultiPoint;
}

QPen makePen(const QColor& color, double width, TGIS_PenStyle style)
{
    if (style == TGIS_PenStyle::Clear || width <= 0.0 || color.alpha() == 0)
        return QPen(Qt::NoPen);
    // A stroke thinner than a pixel (an outline of 1 twip, "SIZE:0.1pt") is
    // still drawn one pixel wide: narrower, the painter would only tint it.
    QPen pen(color, std::max(width, 1.0), GisToQtPenStyle(style), Qt::RoundCap, Qt::RoundJoin);
    // Hairlines go through the painter's fast path instead of the stroker.
    if (width <= 1.0)
        pen.setCosmetic(true);
    return pen;
}

QBrush makeBrush(const QColor& color, TGIS_BrushStyle pattern, double dpi)
{
    if (pattern == TGIS_BrushStyle::Clear || color.alpha() == 0)
        return QBrush(Qt::NoBrush);
    QBrush b(color, GisToQtBrushStyle(pattern));
    if (pattern != TGIS_BrushStyle::Solid && dpi != 96.0)
        b.setTransform(QTransform::fromScale(dpi / 96.0, dpi / 96.0));
    return b;
}

// Whether a size or colour is the same for every shape (not read from a field or the Render section).
bool fixedSize(const TGIS_ParamSize& v)
{
    return !v.FromRenderer && !v.Binding.IsSet();
}
bool fixedColor(const TGIS_ParamColor& c)
{
    return !c.FromRenderer && !c.Binding.IsSet();
}

// Symbols are read once per drawing at a size that stays sharp for large markers.
constexpr int kSymbolPixels = 256;

QImage loadSymbol(const QString& text, const QString& layerFolder)
{
    // Pictures decoded once for the whole program (photographs of picture layers).
    if (const auto picture = GisFindPictureSymbol(text))
        return *picture;
    QString path = text.trimmed();
    if (QFileInfo(path).isRelative() && !layerFolder.isEmpty())
        path = QDir(layerFolder).filePath(path);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (natural.isValid() && std::max(natural.width(), natural.height()) > kSymbolPixels)
        reader.setScaledSize(natural.scaled(kSymbolPixels, kSymbolPixels, Qt::KeepAspectRatio));
    else if (!natural.isValid() || reader.format() == "svg")
        reader.setScaledSize(natural.isValid() ? natural.scaled(kSymbolPixels, kSymbolPixels, Qt::KeepAspectRatio)
                                               : QSize(kSymbolPixels, kSymbolPixels));
    return reader.read();
}

// Labels already placed, for the allocator: boxes in a coarse grid of cells.
class LabelSpace {
public:
    bool Free(const QRectF& r) const
    {
        for (int cx = cell(r.left()); cx <= cell(r.right()); ++cx)
            for (int cy = cell(r.top()); cy <= cell(r.bottom()); ++cy) {
                const auto it = m_cells.constFind(key(cx, cy));
                if (it == m_cells.constEnd())
                    continue;
                for (int i : *it)
                    if (m_boxes[size_t(i)].intersects(r))
                        return false;
            }
        return true;
    }
    void Take(const QRectF& r)
    {
        const int id = int(m_boxes.size());
        m_boxes.push_back(r);
        for (int cx = cell(r.left()); cx <= cell(r.right()); ++cx)
            for (int cy = cell(r.top()); cy <= cell(r.bottom()); ++cy)
                m_cells[key(cx, cy)].push_back(id);
    }

private:
    static int cell(double v) { return int(std::floor(v / 64.0)); }
    static quint64 key(int x, int y) { return (quint64(quint32(x)) << 32) | quint32(y); }
    std::vector<QRectF> m_boxes;
    QHash<quint64, std::vector<int>> m_cells;
};

// The value of a Render section's expression for a shape: a field or virtual
// field name, bare or in quotes or brackets.
QVariant renderValue(const TGIS_LayerVectorSnapshot& snap, const TGIS_ParamsRender& render, const TGIS_Shape& shape)
{
    QString name = render.Expression.trimmed();
    if (name.size() >= 2 && ((name.front() == u'"' && name.back() == u'"') ||
                             (name.front() == u'[' && name.back() == u']')))
        name = name.mid(1, name.size() - 2);
    if (GisIsVirtualFieldName(name))
        return shape.GetField(name);
    if (const int f = snap.FindField(name); f >= 0)
        return shape.GetFieldBySlot(snap.Fields[f].Slot);
    return {};
}

// Where the value lies between MinVal (0) and MaxVal (1), clamped; with Zones
// above 1 the zone's step (zone k of n at k/(n-1)); one zone: 0. Null when the
// value is no number or the range is empty.
std::optional<double> renderFraction(const TGIS_ParamsRender& render, const QVariant& raw)
{
    bool ok = false;
    const double value = raw.isNull() ? 0.0 : raw.toDouble(&ok);
    const double span = render.MaxVal - render.MinVal;
    if (!ok || !(span > 0.0))
        return std::nullopt;
    const double t = std::clamp((value - render.MinVal) / span, 0.0, 1.0);
    if (render.Zones <= 1)
        return render.Zones == 1 ? 0.0 : t;
    const int zone = std::min(render.Zones - 1, int(std::floor(t * render.Zones)));
    return double(zone) / (render.Zones - 1);
}

} // namespace

// ---------------------------------------------------------------- per-draw state

struct GisVectorDrawItem::Impl {
    const GisVectorDrawItem& item;
    const GisDrawContext& ctx;
    QPainter& p;
    GisViewport::Affine A;
    QPolygonF buf;
    std::vector<TGIS_Point3D> proj;
    LabelSpace labels;
    // One marker outline is reused while style and size stay the same.
    TGIS_MarkerStyle pathStyle = TGIS_MarkerStyle::Box;
    double pathSize = -1.0;
    QPainterPath path;
    // The section drawing now, for "RENDERER" sizes.
    const TGIS_ParamsSectionVector* cur = nullptr;
    // Pens and brushes of line and area settings that give every shape the
    // same look, made once per drawing (a sheet's codes share settings).
    struct LineLook {
        QPen outline; // NoPen: none
        QPen line;    // NoPen: none
    };
    struct AreaLook {
        QBrush fill;
        QPen outline;
    };
    std::unordered_map<const TGIS_ParamsLine*, LineLook> lineLooks;
    std::unordered_map<const TGIS_ParamsArea*, AreaLook> areaLooks;
    std::unordered_map<const TGIS_ParamsMarker*, std::optional<GisMarkerLook>> markerLooks;
    const TGIS_ParamsMarker* lastLookFor = nullptr; // and its entry there
    const std::optional<GisMarkerLook>* lastLook = nullptr;
    // The fonts of labels, by family, weight, slant and pixel size, with their metrics.
    struct LabelFont {
        QString family;
        bool bold = false;
        bool italic = false;
        int pixels = 0;
        QFont font;
        QFontMetricsF metrics{QFont()};
        double height = 0.0;
    };
    std::vector<std::unique_ptr<LabelFont>> fonts;
    const LabelFont* lastFont = nullptr;
    // Markers laid as stamps where the target allows it; stampedFor: the
    // marker settings whose look is set and the same for every shape.
    GisMarkerStamps stamps;
    bool stamping = false;
    const TGIS_ParamsMarker* stampedFor = nullptr;

    Impl(const GisVectorDrawItem& i, const GisDrawContext& c, QPainter& painter)
        : item(i), ctx(c), p(painter), A(c.View.MapToPixelAffine())
    {
        stamping = stamps.Begin(p, c.View.Size());
        stamps.SetThreads(c.Threads);
        // What the painter's target shows, in view pixels: one band of the
        // view when the drawing is split (its clip), else the whole target.
        if (const QPaintDevice* dev = p.device(); dev && p.deviceTransform().isInvertible())
            shown = p.deviceTransform().inverted().mapRect(QRectF(0, 0, dev->width(), dev->height()));
        if (p.hasClipping())
            shown &= p.clipBoundingRect();
    }

    QRectF shown;

    // Whether points with this pixel box, drawn with a pen this wide, can reach the target.
    bool reaches(const QRectF& box, const QPen& pen) const
    {
        if (shown.isEmpty())
            return true;
        return box.adjusted(-margin(pen), -margin(pen), margin(pen), margin(pen)).intersects(shown);
    }
    static double margin(const QPen& pen)
    {
        return (pen.style() == Qt::NoPen ? 0.0 : std::max(1.0, pen.widthF())) / 2.0 + 2.0;
    }
    // The rows the points of the shape drawing now span (null: not known);
    // false when the shape drawn with the pen cannot reach the rows shown.
    const GisVectorDrawItem::Rows* rows = nullptr;
    bool rowsReach(const QPen& pen) const
    {
        if (!rows || shown.isEmpty())
            return true;
        // A pixel more than the test of the points themselves.
        const double m = margin(pen) + 1.0;
        return double(rows->Bottom) + m >= shown.top() && double(rows->Top) - m <= shown.bottom();
    }
    static QRectF boxOf(const QPolygonF& pts)
    {
        double x0 = pts[0].x(), x1 = x0, y0 = pts[0].y(), y1 = y0;
        for (const QPointF& q : pts) {
            x0 = std::min(x0, q.x());
            x1 = std::max(x1, q.x());
            y0 = std::min(y0, q.y());
            y1 = std::max(y1, q.y());
        }
        return QRectF(QPointF(x0, y0), QPointF(x1, y1));
    }

    const TGIS_LayerVectorSnapshot& snap() const { return *item.m_snap; }

    // The pixels of one part; false when the part cannot be reprojected.
    bool partPixels(const TGIS_Shape& s, int part, QPolygonF& out)
    {
        const TGIS_PartView v = s.GetPartView(part);
        out.resize(v.Count);
        if (!item.m_reproject) {
            QPointF* o = out.data();
            for (int i = 0; i < v.Count; ++i) {
                const double x = v.x(i), y = v.y(i);
                o[i] = QPointF(A.a * x + A.b * y + A.c, A.d * x + A.e * y + A.f);
            }
            return true;
        }
        proj.resize(size_t(v.Count));
        for (int i = 0; i < v.Count; ++i)
            proj[size_t(i)] = TGIS_Point3D(v.x(i), v.y(i), v.z(i));
        if (!TransformPoints(proj, *item.m_layerCS, *ctx.CS))
            return false;
        for (int i = 0; i < v.Count; ++i) {
            const double x = proj[size_t(i)].X, y = proj[size_t(i)].Y;
            out[i] = QPointF(A.a * x + A.b * y + A.c, A.d * x + A.e * y + A.f);
        }
        return true;
    }

    std::optional<double> fieldNumber(const TGIS_Shape& s, const QString& name) const
    {
        QVariant v;
        if (GisIsVirtualFieldName(name)) {
            v = s.GetField(name);
        } else {
            const int f = snap().FindField(name);
            if (f < 0)
                return std::nullopt;
            v = s.GetFieldBySlot(snap().Fields[f].Slot);
        }
        if (v.isNull())
            return std::nullopt;
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return d;
    }

    QString fieldText(const TGIS_Shape& s, const QString& name) const
    {
        if (GisIsVirtualFieldName(name))
            return s.GetFieldAsText(name);
        const int f = snap().FindField(name);
        if (f < 0)
            return QString();
        return GisFieldValueToText(s.GetFieldBySlot(snap().Fields[f].Slot));
    }

    // A "RENDERER" colour: each channel (alpha too) from StartColor to EndColor.
    QColor rendererColor(const TGIS_ParamColor& c, const TGIS_Shape& s) const
    {
        if (!cur || cur->Render.StartColor.FromRenderer || cur->Render.EndColor.FromRenderer)
            return GisToQColor(c.Value);
        const TGIS_ParamsRender& r = cur->Render;
        const QColor from = color(r.StartColor, s);
        const QColor to = color(r.EndColor, s);
        const double t = renderFraction(r, renderValue(snap(), r, s)).value_or(0.0);
        const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
        return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                      mix(from.alpha(), to.alpha()));
    }

    QColor color(const TGIS_ParamColor& c, const TGIS_Shape& s) const
    {
        if (c.FromRenderer)
            return rendererColor(c, s);
        if (!c.Binding.IsSet())
            return GisToQColor(c.Value);
        const QString text = fieldText(s, c.Binding.Field).trimmed();
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok) {
            TGIS_Color v = TGIS_Color(quint32(n));
            // A plain RGB number has no alpha byte: it means an opaque colour.
            if (GisColorAlpha(v) == 0 && n >= 0 && n <= 0xFFFFFF)
                v |= 0xFF000000u;
            return GisToQColor(v);
        }
        if (const auto parsed = TGIS_ParamColor::FromText(text); parsed && !parsed->Binding.IsSet())
            return GisToQColor(parsed->Value);
        return GisToQColor(c.Value);
    }

    double angle(const TGIS_ParamAngle& a, const TGIS_Shape& s) const
    {
        if (!a.Binding.IsSet())
            return a.Radians;
        const auto v = fieldNumber(s, a.Binding.Field);
        if (!v)
            return 0.0;
        const double value = *v * a.Binding.Factor;
        if (a.Binding.Unit.trimmed().startsWith(QLatin1String("deg"), Qt::CaseInsensitive))
            return value * std::numbers::pi / 180.0;
        return value;
    }

    double size(const TGIS_ParamSize& sz, const TGIS_Shape& s) const
    {
        return item.SizeToPixels(sz, s, ctx, cur ? &cur->Render : nullptr);
    }

    const QImage* symbol(const QString& text) const
    {
        if (text.trimmed().isEmpty())
            return nullptr;
        const auto it = item.m_symbols.constFind(text);
        return it == item.m_symbols.constEnd() || it->isNull() ? nullptr : &*it;
    }

    const QPainterPath& markerPath(TGIS_MarkerStyle style, double px)
    {
        if (style != pathStyle || px != pathSize) {
            path = GisMarkerPath(style, px);
            pathStyle = style;
            pathSize = px;
        }
        return path;
    }

    double markerSize(const TGIS_ParamsMarker& m, const TGIS_Shape& s) const
    {
        const bool smart = m.SmartSize.Binding.IsSet() || m.SmartSize.Value != 0.0;
        return size(smart ? m.SmartSize : m.Size, s);
    }

    // --- geometry

    // Drops the vertices that lie within half a pixel of the one kept before
    // them (they change nothing on the screen); the first and last stay.
    static void toPixelGrid(QPolygonF& pts)
    {
        const qsizetype n = pts.size();
        if (n < 3)
            return;
        QPointF* d = pts.data();
        qsizetype kept = 1;
        for (qsizetype i = 1; i < n - 1; ++i)
            if (std::abs(d[i].x() - d[kept - 1].x()) >= 0.5 || std::abs(d[i].y() - d[kept - 1].y()) >= 0.5)
                d[kept++] = d[i];
        d[kept++] = d[n - 1];
        pts.resize(kept);
    }

    QBrush areaBrush(const TGIS_ParamsArea& area, const TGIS_Shape& s) const
    {
        if (const QImage* tile = symbol(area.Symbol)) {
            QBrush b(*tile);
            // Tiles keep their place on the screen while the map pans under them.
            if (ctx.Dpi != 96.0)
                b.setTransform(QTransform::fromScale(ctx.Dpi / 96.0, ctx.Dpi / 96.0));
            return b;
        }
        return makeBrush(color(area.Color, s), area.Pattern, ctx.Dpi);
    }

    QPen areaPen(const TGIS_ParamsArea& area, const TGIS_Shape& s) const
    {
        return makePen(color(area.OutlineColor, s), size(area.OutlineWidth, s), area.OutlineStyle);
    }

    void drawPolygon(const TGIS_Shape& s, const TGIS_ParamsArea& area, const QBrush* brushOverride = nullptr,
                     const QPen* penOverride = nullptr)
    {
        std::optional<QBrush> ownFill;
        std::optional<QPen> ownPen;
        const QBrush* fill = brushOverride;
        const QPen* outline = penOverride;
        if (!fill && !outline && fixedColor(area.Color) && fixedColor(area.OutlineColor) &&
            fixedSize(area.OutlineWidth)) {
            auto it = areaLooks.find(&area);
            if (it == areaLooks.end())
                it = areaLooks.emplace(&area, AreaLook{areaBrush(area, s), areaPen(area, s)}).first;
            fill = &it->second.fill;
            outline = &it->second.outline;
        }
        if (!fill)
            fill = &ownFill.emplace(areaBrush(area, s));
        if (!outline)
            outline = &ownPen.emplace(areaPen(area, s));
        const QPen& pen = *outline;
        if (!rowsReach(pen))
            return;
        p.setBrush(*fill);
        // An opaque fill under an opaque outline of a pixel or more: the outline
        // covers the fill's edge, so the fill needs no antialiasing. Only on
        // images: a vector target (PDF, printer) takes one path with both.
        const QBrush& brush = p.brush();
        const bool plainFill = !brushOverride && brush.style() == Qt::SolidPattern && brush.color().alpha() == 255 &&
                               pen.style() == Qt::SolidLine && pen.color().alpha() == 255 &&
                               (pen.isCosmetic() || pen.widthF() >= 1.0) &&
                               p.testRenderHint(QPainter::Antialiasing) && p.paintEngine() &&
                               p.paintEngine()->type() == QPaintEngine::Raster;
        auto draw = [&](auto&& shape) {
            if (!plainFill) {
                p.setPen(pen);
                shape();
                return;
            }
            p.setPen(Qt::NoPen);
            p.setRenderHint(QPainter::Antialiasing, false);
            shape();
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(Qt::NoBrush);
            p.setPen(pen);
            shape();
        };
        const int parts = s.GetNumParts();
        if (parts == 1) {
            if (!partPixels(s, 0, buf) || buf.size() < 3)
                return;
            if (!reaches(boxOf(buf), pen))
                return;
            toPixelGrid(buf);
            draw([&] { p.drawPolygon(buf.constData(), int(buf.size()), Qt::OddEvenFill); });
            return;
        }
        QPainterPath pp;
        pp.setFillRule(Qt::OddEvenFill);
        QRectF box;
        for (int part = 0; part < parts; ++part) {
            if (!partPixels(s, part, buf))
                return;
            if (buf.size() < 3)
                continue;
            box = box.isNull() ? boxOf(buf) : box.united(boxOf(buf));
            toPixelGrid(buf);
            pp.addPolygon(buf);
            pp.closeSubpath();
        }
        if (!box.isNull() && !reaches(box, pen))
            return;
        draw([&] { p.drawPath(pp); });
    }

    // A thin line on an image lies on whole pixels: one centred on a pixel
    // boundary would be smoothed into two rows of half its colour, and a road
    // drawn in a full colour would show pale. Its vertices go to the nearest
    // pixel centres (the nearest corners for an even width), at most half a
    // pixel away. Vector targets (PDF, printer) keep the exact places.
    static constexpr double kSnappedLineWidth = 2.5;
    std::optional<double> pixelSnap(const QPen& pen) const
    {
        if (!p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster || !p.transform().isIdentity())
            return std::nullopt;
        const double w = pen.isCosmetic() ? std::max(1.0, pen.widthF()) : pen.widthF();
        if (w > kSnappedLineWidth)
            return std::nullopt;
        return std::lround(std::max(1.0, w)) % 2 == 1 ? 0.5 : 0.0;
    }

    // Of a line drawn into a band of the view, the points from the first to the
    // last segment that comes near the band's rows: the segments before and
    // after lie wholly above or below them, their caps and round joins too far
    // away to touch them, so the band's pixels are those of the whole line.
    // Dashes (their pattern starts at the first point) and miter joins (which
    // reach out) keep the whole line.
    std::pair<qsizetype, qsizetype> rowsRun(const QPolygonF& pts, const QPen& pen) const
    {
        const qsizetype n = pts.size();
        if (shown.isEmpty() || shown.height() >= ctx.View.Size().height() || pen.style() != Qt::SolidLine || pen.isCosmetic() ||
            pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin)
            return {0, n};
        const double m = margin(pen) + 1.0;
        const double top = shown.top() - m, bottom = shown.bottom() + m;
        auto away = [&](qsizetype i) {
            const double y0 = pts[i].y(), y1 = pts[i + 1].y();
            return (y0 < top && y1 < top) || (y0 > bottom && y1 > bottom);
        };
        qsizetype first = 0, last = n - 1;
        while (first < last && away(first))
            ++first;
        while (last > first && away(last - 1))
            --last;
        return {first, last - first + 1};
    }

    void drawPolyline(const TGIS_Shape& s, const QPen& pen)
    {
        if (pen.style() == Qt::NoPen || !rowsReach(pen))
            return;
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const std::optional<double> snap = pixelSnap(pen);
        for (int part = 0; part < s.GetNumParts(); ++part) {
            if (!partPixels(s, part, buf) || buf.size() < 2 || !reaches(boxOf(buf), pen))
                continue;
            toPixelGrid(buf);
            if (snap)
                for (QPointF& pt : buf)
                    pt = QPointF(std::round(pt.x() - *snap) + *snap, std::round(pt.y() - *snap) + *snap);
            const auto [first, count] = rowsRun(buf, pen);
            if (count >= 2)
                p.drawPolyline(buf.constData() + first, int(count));
        }
    }

    LineLook lineLook(const TGIS_Shape& s, const TGIS_ParamsLine& line) const
    {
        LineLook look{QPen(Qt::NoPen), QPen(Qt::NoPen)};
        const double w = size(line.Width, s);
        const double ow = size(line.OutlineWidth, s);
        if (ow > 0.0)
            look.outline = makePen(color(line.OutlineColor, s), w + 2 * ow, line.OutlineStyle);
        if (line.Pattern != TGIS_BrushStyle::Clear)
            look.line = makePen(color(line.Color, s), w, line.Style);
        return look;
    }

    void drawLine(const TGIS_Shape& s, const TGIS_ParamsLine& line)
    {
        if (fixedSize(line.Width) && fixedSize(line.OutlineWidth) && fixedColor(line.Color) &&
            fixedColor(line.OutlineColor)) {
            auto it = lineLooks.find(&line);
            if (it == lineLooks.end())
                it = lineLooks.emplace(&line, lineLook(s, line)).first;
            drawPolyline(s, it->second.outline);
            drawPolyline(s, it->second.line);
            return;
        }
        const LineLook look = lineLook(s, line);
        drawPolyline(s, look.outline);
        drawPolyline(s, look.line);
    }

    // Whether every shape gets the same look from these settings (nothing read from a field).
    static bool sameForEveryShape(const TGIS_ParamsMarker& m)
    {
        return fixedSize(m.Size) && fixedSize(m.SmartSize) && fixedSize(m.OutlineWidth) && fixedColor(m.Color) &&
               fixedColor(m.OutlineColor) && !m.SymbolRotate.Binding.IsSet();
    }

    // Lays the marker at every vertex through the stamps; false when the look cannot be stamped.
    // The look of a marker for a shape; none when it has no size.
    std::optional<GisMarkerLook> markerLook(const TGIS_Shape& s, const TGIS_ParamsMarker& m)
    {
        const double px = markerSize(m, s);
        if (px <= 0.0)
            return std::nullopt;
        GisMarkerLook look;
        look.Degrees = -(angle(m.SymbolRotate, s) + ctx.View.Rotation()) * 180.0 / std::numbers::pi;
        if (const QImage* picture = symbol(m.Symbol)) {
            const QSizeF sz = QSizeF(picture->size()).scaled(px, px, Qt::KeepAspectRatio);
            look.Picture = picture;
            look.PictureRect = QRectF(-sz.width() / 2, -sz.height() / 2, sz.width(), sz.height());
        } else {
            look.Path = markerPath(m.Style, px);
            look.Brush = makeBrush(color(m.Color, s), m.Pattern, ctx.Dpi);
            look.Pen = makePen(color(m.OutlineColor, s), size(m.OutlineWidth, s), TGIS_PenStyle::Solid);
        }
        return look;
    }

    bool stampMarkers(const TGIS_Shape& s, const TGIS_ParamsMarker& m)
    {
        if (stampedFor != &m) {
            std::optional<GisMarkerLook> own;
            const std::optional<GisMarkerLook>* look = &own;
            if (sameForEveryShape(m)) {
                // Shapes with parameters of their own each carry a copy: the
                // settings of the shape before are very often the same.
                if (lastLookFor && lastLookFor != &m && *lastLookFor == m) {
                    look = lastLook;
                } else {
                    auto it = markerLooks.find(&m);
                    if (it == markerLooks.end())
                        it = markerLooks.emplace(&m, markerLook(s, m)).first;
                    look = &it->second;
                    lastLookFor = &m;
                    lastLook = look;
                }
            } else {
                own = markerLook(s, m);
            }
            if (!*look)
                return true;
            if (!stamps.SetLook(**look)) {
                stampedFor = nullptr;
                return false;
            }
            stampedFor = sameForEveryShape(m) ? &m : nullptr;
        }
        if (!item.m_reproject && s.GetNumParts() == 1) {
            // One point (most layers of many shapes): straight to its pixel.
            if (const TGIS_PartView v = s.GetPartView(0); v.Count == 1) {
                const double x = v.x(0), y = v.y(0);
                stamps.Stamp(QPointF(A.a * x + A.b * y + A.c, A.d * x + A.e * y + A.f));
                return true;
            }
        }
        for (int part = 0; part < s.GetNumParts(); ++part)
            if (partPixels(s, part, buf))
                for (const QPointF& at : std::as_const(buf))
                    stamps.Stamp(at);
        return true;
    }

    // Something other than a stamped marker is drawn: later stamps go on top of it.
    void drawnOther()
    {
        if (stamping)
            stamps.Interrupt();
    }

    void drawMarkers(const TGIS_Shape& s, const TGIS_ParamsMarker& m, double grow = 0.0,
                     const QBrush* brushOverride = nullptr, const QPen* penOverride = nullptr)
    {
        if (stamping && !brushOverride && !penOverride && grow == 0.0 && stampMarkers(s, m))
            return;
        drawnOther();
        const double px = markerSize(m, s) + 2 * grow;
        if (px <= 0.0)
            return;
        const double rot = angle(m.SymbolRotate, s) + ctx.View.Rotation();
        // Each vertex in turn, with the painter moved there and turned.
        auto atEachVertex = [&](auto&& draw) {
            for (int part = 0; part < s.GetNumParts(); ++part) {
                if (!partPixels(s, part, buf))
                    continue;
                for (const QPointF& at : std::as_const(buf)) {
                    const QTransform saved = p.worldTransform();
                    p.translate(at);
                    if (rot != 0.0)
                        p.rotate(-rot * 180.0 / std::numbers::pi);
                    draw();
                    p.setWorldTransform(saved);
                }
            }
        };
        if (const QImage* picture = brushOverride ? nullptr : symbol(m.Symbol)) {
            const QSizeF sz = QSizeF(picture->size()).scaled(px, px, Qt::KeepAspectRatio);
            const QRectF target(-sz.width() / 2, -sz.height() / 2, sz.width(), sz.height());
            atEachVertex([&] { p.drawImage(target, *picture); });
            return;
        }
        const QPainterPath& mp = markerPath(m.Style, px);
        p.setBrush(brushOverride ? *brushOverride : makeBrush(color(m.Color, s), m.Pattern, ctx.Dpi));
        p.setPen(penOverride ? *penOverride : makePen(color(m.OutlineColor, s), size(m.OutlineWidth, s),
                                                      TGIS_PenStyle::Solid));
        atEachVertex([&] { p.drawPath(mp); });
    }

    void drawShape(const TGIS_Shape& s, const TGIS_ParamsSectionVector& sec)
    {
        if (cur != &sec)
            stampedFor = nullptr; // a "RENDERER" size reads the section
        cur = &sec;
        const TGIS_ShapeType t = s.ShapeType();
        if (isPointType(t)) {
            drawMarkers(s, sec.Marker);
            return;
        }
        drawnOther();
        if (isPolygonType(t))
            drawPolygon(s, sec.Area);
        else if (t == TGIS_ShapeType::Arc)
            drawLine(s, sec.Line);
    }

    void drawSelected(const TGIS_Shape& s, const TGIS_ParamsSectionVector& sec)
    {
        cur = &sec;
        const GisSelectionStyle& sel = ctx.Selection;
        const QColor c = GisToQColor(sel.Color);
        const double w = std::max(1.0, ctx.ScreenPixels(sel.Width));
        const QBrush fill = sel.OutlineOnly ? QBrush(Qt::NoBrush) : QBrush(c);
        const TGIS_ShapeType t = s.ShapeType();
        if (isPolygonType(t)) {
            const QPen pen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            drawPolygon(s, sec.Area, &fill, &pen);
        } else if (t == TGIS_ShapeType::Arc) {
            const double lw = std::max(0.0, size(sec.Line.Width, s));
            drawPolyline(s, QPen(c, lw + 2 * w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        } else if (isPointType(t)) {
            const QPen pen = sel.OutlineOnly ? QPen(c, w) : QPen(Qt::NoPen);
            drawMarkers(s, sec.Marker, w, &fill, &pen);
        }
    }

    // --- labels

    // Where a line's label sits: the middle of its longest part, and that segment's angle on screen.
    bool lineAnchor(const TGIS_Shape& s, QPointF& at, double& screenAngle)
    {
        double best = -1.0;
        for (int part = 0; part < s.GetNumParts(); ++part) {
            if (!partPixels(s, part, buf) || buf.size() < 2)
                continue;
            double len = 0.0;
            for (qsizetype i = 1; i < buf.size(); ++i)
                len += QLineF(buf[i - 1], buf[i]).length();
            if (len <= best)
                continue;
            best = len;
            double half = len / 2.0;
            for (qsizetype i = 1; i < buf.size(); ++i) {
                const QLineF seg(buf[i - 1], buf[i]);
                const double l = seg.length();
                if (half <= l || i == buf.size() - 1) {
                    at = l > 0 ? seg.pointAt(std::min(1.0, half / l)) : seg.p1();
                    screenAngle = std::atan2(-(seg.dy()), seg.dx());
                    break;
                }
                half -= l;
            }
        }
        return best >= 0.0;
    }

    const LabelFont& labelFont(const TGIS_ParamsLabels& lab, int pixels)
    {
        auto same = [&](const LabelFont& f) {
            return f.pixels == pixels && f.bold == lab.FontBold && f.italic == lab.FontItalic &&
                   f.family == lab.FontName;
        };
        if (lastFont && same(*lastFont))
            return *lastFont;
        for (const auto& f : fonts)
            if (same(*f))
                return *(lastFont = f.get());
        auto f = std::make_unique<LabelFont>();
        f->family = lab.FontName;
        f->bold = lab.FontBold;
        f->italic = lab.FontItalic;
        f->pixels = pixels;
        if (!lab.FontName.isEmpty())
            f->font.setFamily(lab.FontName);
        f->font.setBold(lab.FontBold);
        f->font.setItalic(lab.FontItalic);
        f->font.setPixelSize(pixels);
        f->metrics = QFontMetricsF(f->font);
        f->height = f->metrics.height();
        fonts.push_back(std::move(f));
        return *(lastFont = fonts.back().get());
    }

    void drawLabel(const TGIS_Shape& s, const TGIS_ParamsSectionVector& sec)
    {
        drawnOther();
        cur = &sec;
        const TGIS_ParamsLabels& lab = sec.Labels;
        if (!lab.Visible || lab.Value.isEmpty())
            return;

        const LabelFont& lf = labelFont(lab, std::max(1, int(std::lround(size(lab.FontSize, s)))));
        const QFont& font = lf.font;
        const QFontMetricsF& fm = lf.metrics;
        const double h = lf.height;
        const QBrush background = makeBrush(color(lab.Color, s), lab.Pattern, ctx.Dpi);
        const QPen frame = makePen(color(lab.OutlineColor, s), size(lab.OutlineWidth, s), TGIS_PenStyle::Solid);
        // Room between the text and its box.
        const double pad = background.style() != Qt::NoBrush || frame.style() != Qt::NoPen ? ctx.ScreenPixels(2.0) : 0.0;

        QPointF at;
        double gap = 0.0; // a point's label starts this far right of it
        double rot = angle(lab.Rotate, s) + ctx.View.Rotation();
        const TGIS_ShapeType t = s.ShapeType();
        if (isPointType(t)) {
            if (!partPixels(s, 0, buf) || buf.isEmpty())
                return;
            at = buf.first();
            gap = markerSize(sec.Marker, s) / 2.0 + ctx.ScreenPixels(2.0);
        } else if (t == TGIS_ShapeType::Arc) {
            double screenAngle = 0.0;
            if (!lineAnchor(s, at, screenAngle))
                return;
            if (lab.Alignment == TGIS_LabelAlignment::Follow) {
                // Along the line, but never upside down.
                if (screenAngle > std::numbers::pi / 2)
                    screenAngle -= std::numbers::pi;
                else if (screenAngle < -std::numbers::pi / 2)
                    screenAngle += std::numbers::pi;
                rot = screenAngle;
            }
        } else {
            const TGIS_Point inside = s.PointOnShape();
            if (item.m_reproject) {
                const auto q = Transform(TGIS_Point3D(inside.X, inside.Y), *item.m_layerCS, *ctx.CS);
                if (!q)
                    return;
                at = ctx.View.MapToPixel(q->toPoint());
            } else {
                at = ctx.View.MapToPixel(inside);
            }
        }
        // An unturned label that takes no room from others, on rows the
        // target does not show (another band's): its rows are known before
        // its text is made and measured, which is most of a label's cost.
        if (!lab.Allocator && rot == 0.0 && !shown.isEmpty()) {
            const double half = h / 2 + pad / 2 + 2;
            if (at.y() + half < shown.top() || at.y() - half > shown.bottom())
                return;
        }

        const QString text =
            TGIS_ParamsLabels::Expand(lab.Value, [&](const QString& name) { return fieldText(s, name); });
        if (text.trimmed().isEmpty())
            return;
        // A turned one lies within a circle around its place: for printable
        // characters, none wider than four times the font's size, its rows are
        // known before the text is measured.
        if (!lab.Allocator && rot != 0.0 && !shown.isEmpty() &&
            std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); })) {
            const double widest = 4.0 * font.pixelSize() * double(text.size());
            const double across = (isPointType(t) ? gap + widest : widest / 2) + pad;
            const double r = std::hypot(across, h / 2 + pad / 2) + 3;
            if (at.y() + r < shown.top() || at.y() - r > shown.bottom())
                return;
        }
        const double w = fm.horizontalAdvance(text);
        const QRectF box = isPointType(t) ? QRectF(gap, -h / 2, w, h) : QRectF(-w / 2, -h / 2, w, h);

        QTransform tr;
        tr.translate(at.x(), at.y());
        if (rot != 0.0)
            tr.rotate(-rot * 180.0 / std::numbers::pi);
        const QRectF boxed = box.adjusted(-pad, -pad / 2, pad, pad / 2);
        const QRectF occupied = tr.mapRect(boxed);
        if (!occupied.intersects(QRectF(QPointF(0, 0), QSizeF(ctx.View.Size()))))
            return;
        if (lab.Allocator) {
            if (!labels.Free(occupied))
                return;
            labels.Take(occupied);
        }
        // Placed in every band alike (the allocator sees them all), drawn only where it shows.
        if (!shown.isEmpty() && !occupied.adjusted(-2, -2, 2, 2).intersects(shown))
            return;
        if (pad > 0.0 && rot != 0.0) {
            // A turned box as the polygon it is in view pixels (its pattern
            // turned with it): the painter lays a rectangle it turns itself
            // differently when it clips, as each band of a split drawing does.
            QBrush turned = background;
            turned.setTransform(background.transform() * tr);
            p.setBrush(turned);
            p.setPen(frame);
            p.drawPolygon(tr.map(QPolygonF(boxed)));
        }
        const QTransform saved = p.worldTransform();
        p.setWorldTransform(tr, true);
        if (pad > 0.0 && rot == 0.0) {
            p.setBrush(background);
            p.setPen(frame);
            p.drawRect(boxed);
        }
        p.setFont(font);
        p.setPen(color(lab.FontColor, s));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        p.setWorldTransform(saved);
    }
};

// ---------------------------------------------------------------- item

GisVectorDrawItem::GisVectorDrawItem(const TGIS_LayerVector& layer, const GisRenderSettings& settings)
    : m_layerCS(layer.CS())
{
    m_reproject = m_layerCS && settings.CS && !m_layerCS->SameDefinition(*settings.CS);
    TGIS_Extent want = settings.View.VisibleExtent();
    if (!want.isEmpty() && settings.View.Zoom() > 0) {
        const double m = kMarginPixels / settings.View.Zoom();
        want = {want.XMin - m, want.YMin - m, want.XMax + m, want.YMax + m};
    }
    if (m_reproject && !want.isEmpty()) {
        // The view in the layer's system: the box of a grid of points over it.
        TGIS_Extent inLayer = GisNoWorld();
        bool ok = true;
        for (int i = 0; i <= 4 && ok; ++i)
            for (int j = 0; j <= 4 && ok; ++j) {
                const TGIS_Point3D q(want.XMin + want.width() * i / 4.0, want.YMin + want.height() * j / 4.0);
                const auto r = Transform(q, *settings.CS, *m_layerCS);
                ok = r.has_value();
                if (ok)
                    inLayer.include(r->toPoint());
            }
        want = ok ? inLayer : GisWholeWorld();
    }
    m_snap = layer.DrawSnapshot(want.isEmpty() ? GisWholeWorld() : want);
    m_selected = m_snap->Shapes.Selected();
    m_ownParams = m_snap->Shapes.WithOwnParams();
    m_hasSelection = !m_selected.empty();
    const TGIS_ParamsList& params = *m_snap->Params;
    const QString folder = layer.Path().isEmpty() ? QString() : QFileInfo(layer.Path()).absolutePath();
    auto want_symbol = [&](const QString& text) {
        if (text.trimmed().isEmpty() || m_symbols.contains(text))
            return;
        const QImage img = loadSymbol(text, folder);
        m_symbols.insert(text, img);
        if (img.isNull())
            m_symbolErrors << QStringLiteral("シンボルを読み込めません: %1").arg(text);
    };
    auto sectionSymbols = [&](const TGIS_ParamsSectionVector& sec) {
        want_symbol(sec.Marker.Symbol);
        want_symbol(sec.Area.Symbol);
    };
    for (int i = 0; i < params.Count(); ++i)
        sectionSymbols(params.Items(i));
    // Shapes of a code share their parameters: each set is looked at once.
    std::unordered_set<const TGIS_ParamsSectionVector*> seen;
    for (const TGIS_Shape& s : m_ownParams) {
        const TGIS_ParamsSectionVector* own = s.ParamsOrNull();
        if (!seen.insert(own).second)
            continue;
        sectionSymbols(*own);
        m_ownLabels = m_ownLabels || (own->Labels.Visible && !own->Labels.Value.isEmpty());
    }
    m_matches.resize(size_t(params.Count()));
    m_queries.resize(size_t(params.Count()));
    m_queryErrors.resize(size_t(params.Count()));
    for (int i = 0; i < params.Count(); ++i) {
        const QString q = params.Items(i).Query;
        if (q.trimmed().isEmpty())
            continue;
        QString err;
        m_queries[size_t(i)] = TGIS_Query::Prepare(q, m_snap->Fields, &err);
        if (!m_queries[size_t(i)])
            m_queryErrors[size_t(i)] =
                QStringLiteral("表示区分 %1 の条件を解釈できません: %2").arg(i + 1).arg(err);
    }
}

GisVectorDrawItem::~GisVectorDrawItem()
{
    // What the drawing of a large layer took for a while (on the thread that
    // drew it, whose free memory the allocator would otherwise keep, a few
    // megabytes for a million points) goes back to the system with it.
    const bool large = m_snap && m_snap->Shapes.size() >= kTrimAfterShapes;
    m_snap.reset();
#ifdef __GLIBC__
    if (large)
        malloc_trim(0);
#endif
}

double GisVectorDrawItem::SizeToPixels(const TGIS_ParamSize& size, const TGIS_Shape& shape,
                                       const GisDrawContext& ctx, const TGIS_ParamsRender* render) const
{
    TGIS_ParamSize v = size;
    if (v.FromRenderer) {
        if (!render || render->StartSize.FromRenderer || render->EndSize.FromRenderer)
            return 0.0;
        const double from = SizeToPixels(render->StartSize, shape, ctx);
        const double to = SizeToPixels(render->EndSize, shape, ctx);
        const auto t = renderFraction(*render, renderValue(*m_snap, *render, shape));
        return t ? from + (to - from) * *t : from;
    }
    if (v.Binding.IsSet()) {
        QVariant raw;
        if (GisIsVirtualFieldName(v.Binding.Field)) {
            raw = shape.GetField(v.Binding.Field);
        } else {
            const int f = m_snap->FindField(v.Binding.Field);
            if (f >= 0)
                raw = shape.GetFieldBySlot(m_snap->Fields[f].Slot);
        }
        bool ok = false;
        const double value = raw.toDouble(&ok) * v.Binding.Factor;
        if (!ok)
            return 0.0;
        const QString unit = v.Binding.Unit.trimmed();
        if (unit.isEmpty()) {
            v = TGIS_ParamSize::FromInt(int(std::lround(value)));
        } else {
            const auto parsed = TGIS_ParamSize::FromText(QStringLiteral("SIZE:") + QString::number(value, 'g', 15) + unit);
            if (!parsed || parsed->Binding.IsSet())
                return 0.0;
            v = *parsed;
        }
    }
    if (v.IsMapUnits()) {
        if (ctx.UnitMetres <= 0)
            return 0.0;
        return std::abs(v.Value) * v.UnitMetres() / ctx.UnitMetres * ctx.View.Zoom();
    }
    return std::abs(v.ToPoints(96.0)) * ctx.Dpi / 72.0;
}

struct GisVectorDrawItem::Run {
    const TGIS_ParamsSectionVector* sec;
    const TGIS_Query* query;
    size_t index; // of the section
};

bool GisVectorDrawItem::matchSections(const std::vector<Run>& runs, const GisDrawContext& ctx) const
{
    const std::lock_guard lock(m_matchLock);
    std::vector<const Run*> wanted;
    for (const Run& r : runs)
        if (r.query && !m_matches[r.index])
            wanted.push_back(&r);
    if (wanted.empty())
        return true;
    std::vector<std::vector<quint32>> found(wanted.size());
    std::vector<quint32> own;
    size_t i = 0;
    for (auto it = m_snap->Shapes.begin(); it != m_snap->Shapes.end(); ++it) {
        if ((i++ & 255) == 0 && ctx.Cancelled())
            return false;
        const TGIS_Shape& s = *it;
        if (s.HasParams()) {
            own.push_back(it.Position());
            continue;
        }
        if (s.IsHidden())
            continue;
        for (size_t k = 0; k < wanted.size(); ++k)
            if (wanted[k]->query->Matches(s))
                found[k].push_back(it.Position());
    }
    for (size_t k = 0; k < wanted.size(); ++k)
        m_matches[wanted[k]->index] = m_snap->Shapes.Pick(std::move(found[k]));
    if (!m_ownFound) {
        m_ownPositions = std::move(own);
        m_ownFound = true;
    }
    return true;
}

bool GisVectorDrawItem::rowsOfShapes(const GisDrawContext& ctx, const Rows*& found) const
{
    found = nullptr;
    const GisViewport::Affine A = ctx.View.MapToPixelAffine();
    const std::array<double, 6> view{A.a, A.b, A.c, A.d, A.e, A.f};
    const std::lock_guard lock(m_matchLock);
    // Made once: a drawing of another view (never while this one's bands draw) goes without.
    if (m_rowsMade) {
        if (m_rowsView == view && !m_rows.empty())
            found = m_rows.data();
        return true;
    }
    std::vector<Rows> rows;
    const GisShapeBlocks& shapes = m_snap->Shapes;
    // A point goes straight to its pixel: point layers need no rows.
    if (!shapes.empty() && !isPointType(shapes.begin()->ShapeType())) {
        rows.resize(shapes.size());
        size_t i = 0;
        for (const TGIS_Shape& s : shapes) {
            if ((i & 255) == 0 && ctx.Cancelled())
                return false;
            double top = std::numeric_limits<double>::infinity();
            double bottom = -top;
            bool numbers = true;
            for (int part = 0; part < s.GetNumParts(); ++part) {
                const TGIS_PartView v = s.GetPartView(part);
                for (int j = 0; j < v.Count; ++j) {
                    const double y = A.d * v.x(j) + A.e * v.y(j) + A.f;
                    numbers = numbers && !std::isnan(y);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
            if (!numbers) {
                top = -std::numeric_limits<double>::infinity();
                bottom = std::numeric_limits<double>::infinity();
            }
            // Rounded outward to floats.
            float t = float(top), b = float(bottom);
            if (double(t) > top)
                t = std::nextafter(t, -std::numeric_limits<float>::infinity());
            if (double(b) < bottom)
                b = std::nextafter(b, std::numeric_limits<float>::infinity());
            rows[i++] = {t, b};
        }
    }
    m_rows = std::move(rows);
    m_rowsView = view;
    m_rowsMade = true;
    if (!m_rows.empty())
        found = m_rows.data();
    return true;
}

void GisVectorDrawItem::Draw(QPainter& painter, const GisDrawContext& ctx, GisRenderPass pass, QString* error) const
{
    if (m_reproject && !ctx.CS)
        return;
    Impl d(*this, ctx, painter);
    const TGIS_ParamsList& params = *m_snap->Params;

    std::vector<Run> runs;
    QStringList problems;
    for (int i = 0; i < params.Count(); ++i) {
        const TGIS_ParamsSectionVector& sec = params.Items(i);
        if (!sectionShown(sec, ctx))
            continue;
        if (!m_queryErrors[size_t(i)].isEmpty()) {
            problems << m_queryErrors[size_t(i)];
            continue;
        }
        runs.push_back({&sec, m_queries[size_t(i)].get(), size_t(i)});
    }
    problems << m_symbolErrors;
    if (error && !problems.isEmpty())
        *error = problems.join(QLatin1Char('\n'));

    auto ownShown = [&](const TGIS_Shape& s) {
        const TGIS_ParamsSectionVector* own = s.ParamsOrNull();
        return own && sectionShown(*own, ctx) ? own : nullptr;
    };

    // Every shape of a set in order, with its rank in the set; false when the drawing was cancelled.
    auto walk = [&](const GisShapeBlocks& set, auto&& each) {
        size_t i = 0;
        for (const TGIS_Shape& s : set) {
            if ((i & 255) == 0 && ctx.Cancelled())
                return false;
            if (!s.IsHidden())
                each(s, i);
            ++i;
        }
        return true;
    };
    auto hasLabels = [](const TGIS_ParamsSectionVector& sec) {
        return sec.Labels.Visible && !sec.Labels.Value.isEmpty();
    };

    if (int(pass) & int(GisRenderPass::Layer)) {
        const size_t passes = std::max<size_t>(runs.size(), 1);
        // Several sections with queries: each walks only the shapes its query
        // matched, found for all of them at once; the first one walks those
        // merged with the shapes that have their own parameters.
        std::vector<const GisShapeBlocks*> matched(runs.size(), nullptr);
        GisShapeBlocks firstWithOwn;
        if (std::count_if(runs.begin(), runs.end(), [](const Run& r) { return r.query != nullptr; }) >= 2) {
            if (!matchSections(runs, ctx))
                return;
            for (size_t k = 0; k < runs.size(); ++k)
                if (runs[k].query)
                    matched[k] = &*m_matches[runs[k].index];
            if (matched[0] && !m_ownParams.empty()) {
                std::vector<quint32> positions;
                positions.reserve(matched[0]->size() + m_ownPositions.size());
                auto own = m_ownPositions.begin();
                for (auto it = matched[0]->begin(); it != matched[0]->end(); ++it) {
                    const quint32 at = it.Position();
                    for (; own != m_ownPositions.end() && *own < at; ++own)
                        positions.push_back(*own);
                    positions.push_back(at);
                }
                positions.insert(positions.end(), own, m_ownPositions.end());
                firstWithOwn = m_snap->Shapes.Pick(std::move(positions));
                matched[0] = &firstWithOwn;
            }
        }
        // A band of the view passes over the areas and lines of other rows
        // by the rows their points span, found once for all bands.
        const Rows* shapeRows = nullptr;
        if (!m_reproject && !d.shown.isEmpty() && d.shown.height() < ctx.View.Size().height()) {
            if (!rowsOfShapes(ctx, shapeRows))
                return;
        }
        for (bool labels : {false, true}) {
            for (size_t k = 0; k < passes; ++k) {
                const Run* run = k < runs.size() ? &runs[k] : nullptr;
                // A section without labels needs no walk of its shapes in the label pass;
                // the first one still walks the shapes that have their own parameters
                // when some of those have labels.
                const bool sectionLabels = run && hasLabels(*run->sec);
                if (labels && !sectionLabels && (k != 0 || !m_ownLabels))
                    continue;
                const bool picked = run && matched[k];
                const GisShapeBlocks& set = labels && !sectionLabels ? m_ownParams
                                            : picked                 ? *matched[k]
                                                                     : m_snap->Shapes;
                const Rows* rowsOf = !labels && &set == &m_snap->Shapes ? shapeRows : nullptr;
                const bool going = walk(set, [&](const TGIS_Shape& s, size_t rank) {
                    d.rows = rowsOf ? rowsOf + rank : nullptr;
                    const TGIS_ParamsSectionVector* sec = nullptr;
                    if (s.HasParams()) {
                        if (k == 0)
                            sec = ownShown(s);
                    } else if (run && (picked || !run->query || run->query->Matches(s))) {
                        sec = run->sec;
                    }
                    if (!sec)
                        return;
                    if (labels)
                        d.drawLabel(s, *sec);
                    else
                        d.drawShape(s, *sec);
                });
                d.rows = nullptr;
                if (!going)
                    return;
            }
        }
        // The markers still waiting are laid before the selection goes over them.
        d.drawnOther();
    }

    if ((int(pass) & int(GisRenderPass::Selection)) && m_hasSelection) {
        walk(m_selected, [&](const TGIS_Shape& s, size_t) {
            const TGIS_ParamsSectionVector* sec = s.ParamsOrNull();
            for (size_t k = 0; !sec && k < runs.size(); ++k)
                if (!runs[k].query || runs[k].query->Matches(s))
                    sec = runs[k].sec;
            if (!sec)
                sec = &params.Current();
            d.drawSelected(s, *sec);
        });
    }
}
