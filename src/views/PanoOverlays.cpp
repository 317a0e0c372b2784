/*
 * Keeps the placement settings of the two round overlays, computes their rectangles, and draws and
 * operates the overlays. A setter that takes a new value fires OnChange, on which the viewer
 * fetches fresh rectangles from PanoPlacementRect. The radar has no state of its own and reads
 * heading and field of view from the viewer at each paint. The controller turns a press into a
 * button by the same rectangles it paints with, then calls the viewer, which does the moving.
 * Geometry and painting are static functions, so they work on any painter or size without a
 * widget.
 */
#include "views/PanoOverlays.h"

#include "views/Panorama3D.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

// ---- settings --------------------------------------------------------------------------

TPanoControlSettings::TPanoControlSettings(TCustomPanorama3D* panorama, TPanoPlacement defaultPlacement,
                                           QObject* parent)
    : QObject(parent), m_panorama(panorama), m_default(defaultPlacement), m_placement(defaultPlacement)
{
}

void TPanoControlSettings::SetPlacement(TPanoPlacement value)
{
    if (value == m_placement)
        return;
    m_placement = value;
    Changed();
}

// The clamps apply after the comparison, so -5 over a stored 0 still fires.
void TPanoControlSettings::SetOffsetX(int value)
{
    if (value == m_offsetX)
        return;
    m_offsetX = std::max(value, 0);
    Changed();
}

// As for the X offset, the raw value is compared and the clamped one stored.
void TPanoControlSettings::SetOffsetY(int value)
{
    if (value == m_offsetY)
        return;
    m_offsetY = std::max(value, 0);
    Changed();
}

void TPanoControlSettings::SetSize(int value)
{
    if (value == m_size)
        return;
    // 47 and below become 48. Asking for 40 while 48 is stored passes the comparison, stores 48
    // again and still fires.
    m_size = value > 47 ? value : 48;
    Changed();
}

void TPanoControlSettings::SetVisible(bool value)
{
    if (value == m_visible)
        return;
    m_visible = value;
    Changed();
}

// The one place all setters notify through; an override that leaves out the base call silences
// OnChange and with it the viewer's new layout.
void TPanoControlSettings::Changed()
{
    Q_EMIT OnChange();
}

bool TPanoControlSettings::Assign(const QObject* source)
{
    // The cast gives null for a null source as well as for another class, so both answer false.
    const auto* other = qobject_cast<const TPanoControlSettings*>(source);
    if (!other)
        return false;
    Assign(*other);
    return true;
}

// Nothing is fired, so the viewer does not lay out by itself afterwards. The viewer pointer stays
// that of the target.
void TPanoControlSettings::Assign(const TPanoControlSettings& source)
{
    m_default = source.m_default;
    m_placement = source.m_placement;
    m_offsetX = source.m_offsetX;
    m_offsetY = source.m_offsetY;
    m_size = source.m_size;
    m_visible = source.m_visible;
}

// Example: viewer 500 x 500, size 48, offsets 16, BottomRight gives x = y = 500 - 16 - 48 = 436. A
// centred axis ignores its offset. In a viewer too small for size plus margin the result goes
// negative: width 50 gives x = -14.
QRect PanoPlacementRect(const TPanoControlSettings& settings, int w, int h)
{
    const int s = settings.Size(), ox = settings.OffsetX(), oy = settings.OffsetY();
    // Divided as doubles and rounded once: width 501 with size 48 gives 226.5, so 227.
    const int cx = qRound(w / 2.0 - s / 2.0), cy = qRound(h / 2.0 - s / 2.0);
    int x = 0, y = 0;
    switch (settings.Placement()) {
    case TPanoPlacement::TopLeft: x = ox; y = oy; break;
    case TPanoPlacement::TopCenter: x = cx; y = oy; break;
    case TPanoPlacement::TopRight: x = w - ox - s; y = oy; break;
    case TPanoPlacement::CenterLeft: x = ox; y = cy; break;
    case TPanoPlacement::CenterRight: x = w - ox - s; y = cy; break;
    case TPanoPlacement::BottomLeft: x = ox; y = h - s - oy; break;
    case TPanoPlacement::BottomCenter: x = cx; y = h - s - oy; break;
    case TPanoPlacement::BottomRight: x = w - ox - s; y = h - s - oy; break;
    }
    return QRect(x, y, s, s);
}

// Example: heading 0 and width 90 give -135, so 225; the sweep ends at 315 and its middle, 270, is
// straight up. One added turn is enough for headings from 0 and widths up to 540.
double RadarSectorStart(double cameraY, double viewWidth)
{
    double a = cameraY - viewWidth / 2.0 - 90.0;
    if (a < 0)
        a += 360.0;
    return a;
}

// ---- radar -----------------------------------------------------------------------------

TPanoRadar::TPanoRadar(TCustomPanorama3D* panorama) : QWidget(panorama), m_panorama(panorama)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Presses over the radar fall through to the viewer, so a drag can start there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Draws from back to front: half-transparent disc, centre dot, ring, sector. Radii follow the
// width, so the rectangle should be square. At width 48 the ring has radius 21 and the sector runs
// from 6 to 18.
void TPanoRadar::PaintRadar(QPainter& p, const QRectF& r, double cameraY, double viewWidth)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = r.center();
    const double w = r.width();
    QColor black(0, 0, 0);
    black.setAlphaF(0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(black);
    p.drawEllipse(r);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 4.0, 4.0);
    // Without clearing the brush the ring would be filled white over the disc.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(c, w / 2 - 3, w / 2 - 3);

    // Angles run clockwise on the screen; Qt's arcs run counter-clockwise.
    const double a = RadarSectorStart(cameraY, viewWidth), s = viewWidth, ro = w / 2 - 6, ri = 6;
    const QRectF outer(c.x() - ro, c.y() - ro, 2 * ro, 2 * ro), inner(c.x() - ri, c.y() - ri, 2 * ri, 2 * ri);
    QPainterPath sector;
    // Angles are negated for Qt. The outer arc goes clockwise from a to a + s, arcTo then draws a
    // straight edge to the inner circle, and the inner arc runs back to a, which leaves a ring
    // segment. With a = 225 and s = 90 that is -225 to -315 and back.
    sector.arcMoveTo(outer, -a);
    sector.arcTo(outer, -a, -s);
    sector.arcTo(inner, -(a + s), s);
    sector.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(sector);
}

void TPanoRadar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Values are read only here, so the viewer has to call update() on the radar whenever its view
    // changes.
    PaintRadar(p, QRectF(rect()), m_panorama->CameraY(), m_panorama->ViewWidth());
}

// ---- controller ------------------------------------------------------------------------

namespace {

// A rounded chevron pointing up in its design box 108.042 x 63.007.
QPainterPath chevronUp()
{
    // The line is inset by half the stroke, so the widened shape just fills the box: the tip at y
    // 10 with radius 10 reaches y 0.
    constexpr double kW = 108.042, kH = 63.007, kStroke = 20.0;
    QPainterPath line;
    line.moveTo(kStroke / 2, kH - kStroke / 2);
    line.lineTo(kW / 2, kStroke / 2);
    line.lineTo(kW - kStroke / 2, kH - kStroke / 2);
    QPainterPathStroker stroker;
    stroker.setWidth(kStroke);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

QPainterPath chevron(int button)
{
    const QPainterPath up = chevronUp();
    QTransform t;
    switch (button) {
    // Down mirrors the shape in y (y becomes 63.007 - y). Left and Right swap the axes, so their
    // design box is 63.007 wide and 108.042 high.
    case TPanoController::Down: t = QTransform(1, 0, 0, -1, 0, 63.007); break;
    case TPanoController::Left: t = QTransform(0, 1, 1, 0, 0, 0); break;           // up's x -> y
    case TPanoController::Right: t = QTransform(0, 1, -1, 0, 63.007, 0); break;    // mirrored left
    default: return up;
    }
    return t.map(up);
}

// The bars are holes in the disc, so the controller's background shows through them. They lie
// symmetrically about the centre: 41.571 and 124.714 average to 83.143, half the diameter.
QPainterPath pauseIcon()
{
    QPainterPath disc;
    disc.addEllipse(0, 0, 166.286, 166.286);
    QPainterPath bars;
    bars.addRoundedRect(QRectF(QPointF(41.571, 48.5), QPointF(76.214, 117.786)), 8, 8);
    bars.addRoundedRect(QRectF(QPointF(90.071, 48.5), QPointF(124.714, 117.786)), 8, 8);
    return disc.subtracted(bars);
}

// A disc of diameter 166 with a rounded triangle pointing right cut out, the
// triangle's outline running from x 55.333 to 127.958 (y 41 to 125): a smaller
// triangle widened by 4 on every side with round corners.
QPainterPath playIcon()
{
    constexpr double kRound = 4.0;
    QPainterPath disc;
    disc.addEllipse(0, 0, 166, 166);
    QPainterPath triangle;
    triangle.moveTo(55.333 + kRound, 41.0 + kRound);
    triangle.lineTo(127.958 - kRound, 83.0);
    triangle.lineTo(55.333 + kRound, 125.0 - kRound);
    triangle.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(2 * kRound);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath rounded = triangle.united(stroker.createStroke(triangle)).simplified();
    return disc.subtracted(rounded);
}

// The path scaled uniformly to fit the rectangle and centred in it.
QPainterPath fitted(const QPainterPath& path, const QRectF& rect)
{
    const QRectF b = path.boundingRect();
    // A path without width or height would cause a division by zero, so it goes back unscaled.
    if (b.isEmpty())
        return path;
    const double s = std::min(rect.width() / b.width(), rect.height() / b.height());
    // Qt applies the last step first: centre to the origin, scale, then to the middle of the
    // rectangle. An up chevron of about 108 x 63 in a 12 x 12 square gets the smaller factor,
    // 0.111, and becomes about 12 x 7.
    QTransform t;
    t.translate(rect.center().x(), rect.center().y());
    t.scale(s, s);
    t.translate(-b.center().x(), -b.center().y());
    return t.map(path);
}

} // namespace

// The playing flag matters for PlayPause alone, which shows the action a press would take. A
// number outside the enum gives an empty path.
QPainterPath TPanoController::IconPath(int button, bool playing)
{
    if (button == PlayPause)
        return playing ? pauseIcon() : playIcon();
    if (button < Up || button > Right)
        return {};
    return chevron(button);
}

TPanoController::TPanoController(TCustomPanorama3D* panorama) : QWidget(panorama), m_panorama(panorama)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

// Example for 100 x 100: r is 50, Up is centred at (50, 15) and spans 37.5 to 62.5 by 2.5 to 27.5;
// PlayPause spans 32.5 to 67.5 both ways. Sizes follow the width. An unknown button gives an empty
// rectangle.
QRectF TPanoController::GetButtonRect(int button, const QSizeF& size)
{
    const double r = size.width() / 2;
    const QPointF c(size.width() / 2, size.height() / 2);
    QPointF centre = c;
    double half = 0.25 * r;
    switch (button) {
    case Up: centre = c - QPointF(0, 0.7 * r); break;
    case Down: centre = c + QPointF(0, 0.7 * r); break;
    case Left: centre = c - QPointF(0.7 * r, 0); break;
    case Right: centre = c + QPointF(0.7 * r, 0); break;
    case PlayPause: half = 0.35 * r; break;
    default: return {};
    }
    return QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
}

int TPanoController::ButtonAtPoint(const QPointF& point, const QSizeF& size)
{
    // Needs the enum values to stay consecutive. The enlarged squares overlap in a small control,
    // so order decides: at size 48 the point (24, 15) lies in both Up and PlayPause and counts as
    // Up.
    for (int b = Up; b <= PlayPause; ++b) {
        const QRectF r = GetButtonRect(b, size).adjusted(-5, -5, 5, 5);
        if (point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom())
            return b;
    }
    return NoButton;
}

void TPanoController::PaintController(QPainter& p, const QRectF& rect, bool hot, bool playing)
{
    p.setRenderHint(QPainter::Antialiasing);
    QColor white(255, 255, 255);
    white.setAlphaF(hot ? 0.8 : 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawEllipse(rect);
    p.setBrush(QColor(0, 0, 0));
    const QSizeF size = rect.size();
    // Button rectangles are relative to the control, so they are shifted to where it is painted.
    for (int b = Up; b <= Right; ++b)
        p.drawPath(fitted(IconPath(b, playing), GetButtonRect(b, size).translated(rect.topLeft())));
    p.drawPath(fitted(IconPath(PlayPause, playing), GetButtonRect(PlayPause, size).translated(rect.topLeft())));
}

void TPanoController::mousePressEvent(QMouseEvent* event)
{
    // The base class ignores the event, so accept() has to come after this call.
    QWidget::mousePressEvent(event);
    event->accept(); // the viewer underneath must not start a drag
    if (event->button() != Qt::LeftButton)
        return;
    switch (ButtonAtPoint(event->position(), QSizeF(size()))) {
    case Up: m_panorama->MoveUp(); break;
    case Down: m_panorama->MoveDown(); break;
    case Left: m_panorama->MoveLeft(); break;
    case Right: m_panorama->MoveRight(); break;
    case PlayPause: m_panorama->SetPlaying(!m_panorama->Playing()); break;
    default: break;
    }
    // Counted for every left press, also one that hits no button.
    ++m_inputRepaints;
    update();
}

void TPanoController::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_isHot = true;
    update();
}

void TPanoController::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_isHot = false;
    update();
}

void TPanoController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintController(p, QRectF(rect()), m_isHot, m_panorama->Playing());
}
