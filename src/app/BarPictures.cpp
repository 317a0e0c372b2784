/*
 * Paints the button bar's icons in code. BarPicture looks a name up in a table of drawing
 * functions and hands the match to drawn, which sets up a transparent square pixmap and an ink
 * pen, runs the function and wraps the result as an icon; undo and redo ask the desktop theme for
 * an icon instead. The drawing functions share small helpers for lens and arrows, work in pixels
 * of the 24 by 24 square with y pointing down, and rely on paint order: what comes later covers
 * what came before.
 */
#include "app/BarPictures.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <cmath>
#include <functional>

namespace {

const QColor kInk(40, 40, 40);
const QColor kGlass(200, 220, 240);
const QColor kMark(40, 110, 200);
const QColor kPaper(250, 250, 250);

using Draw = std::function<void(QPainter&)>;

// Fills first because a new pixmap's content is undefined. A draw function may leave pen, brush
// and font changed, since the painter ends with it.
QIcon drawn(const Draw& draw)
{
    QPixmap pixmap(kBarPictureSize, kBarPictureSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw(p);
    p.end();
    return QIcon(pixmap);
}

// A lens centred on c with radius r and its handle towards the bottom right.
void magnifier(QPainter& p, QPointF c, double r)
{
    p.save();
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    // 0.7071 is the cosine of 45 degrees, so d is the lens's edge on the diagonal. With centre
    // (10, 10) and r 7 the handle runs from about 15.95 to 21.25 on both axes, inside the square.
    const double d = r * 0.7071;
    p.drawLine(c + QPointF(d + 1, d + 1), c + QPointF(d + r * 0.9, d + r * 0.9));
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kGlass);
    p.drawEllipse(c, r, r);
    p.restore();
}

// An arrow head at tip pointing along the angle (radians, screen y down).
void arrowHead(QPainter& p, QPointF tip, double angle, double size = 4)
{
    // back is the head's length and side its half width, at right angles to it: for size 4 the
    // head is 4 long and 5.6 wide.
    const QPointF back(std::cos(angle) * size, std::sin(angle) * size);
    const QPointF side(-back.y() * 0.7, back.x() * 0.7);
    p.save();
    // The fill takes the pen's colour, so the head matches the shaft.
    p.setBrush(p.pen().color());
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({tip, tip - back + side, tip - back - side}));
    p.restore();
}

void arrow(QPainter& p, QPointF from, QPointF to)
{
    const QPointF d = to - from;
    const double angle = std::atan2(d.y(), d.x());
    // The shaft stops 2 short of the tip, inside the head, so that its round end does not blunt
    // the point.
    p.drawLine(from, to - QPointF(std::cos(angle), std::sin(angle)) * 2);
    arrowHead(p, to, angle);
}

void selectArrow(QPainter& p)
{
    p.setBrush(kPaper);
    p.drawPolygon(QPolygonF({{6, 2}, {6, 19}, {10, 15.5}, {13, 22}, {16, 20.5}, {13, 14.5}, {18.5, 14.5}}));
}

void zoomSign(QPainter& p, bool plus)
{
    magnifier(p, {10, 10}, 7);
    p.setPen(QPen(kMark, 2));
    p.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
    if (plus)
        p.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
}

void areaZoom(QPainter& p)
{
    p.save();
    p.setPen(QPen(kMark, 1.5, Qt::DashLine));
    p.drawRect(QRectF(1.5, 1.5, 16, 13));
    p.restore();
    magnifier(p, {13, 13}, 5);
}

void areaZoomEx(QPainter& p)
{
    magnifier(p, {9.5, 9.5}, 8);
    QFont f = QApplication::font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kMark);
    p.drawText(QRectF(1.5, 1.5, 16, 16), Qt::AlignCenter, QStringLiteral("Ex"));
}

void fullExtent(QPainter& p)
{
    p.save();
    p.setPen(QPen(kMark, 1.5));
    p.drawRect(QRectF(8.5, 8.5, 7, 7));
    // Back to the ink pen before the arrows, whose heads take the pen's colour.
    p.restore();
    const QPointF c(12, 12);
    // Each arrow starts 35% of the way to its corner: for (2, 2) that is (8.5, 8.5), the corner of
    // the blue frame.
    for (const QPointF corner : {QPointF(2, 2), QPointF(22, 2), QPointF(2, 22), QPointF(22, 22)})
        arrow(p, c + (corner - c) * 0.35, corner);
}

void pan(QPainter& p)
{
    const QPointF c(12, 12);
    for (const QPointF end : {QPointF(12, 1.5), QPointF(12, 22.5), QPointF(1.5, 12), QPointF(22.5, 12)})
        arrow(p, c, end);
    p.setBrush(kMark);
    p.drawEllipse(c, 2, 2);
}

void cube(QPainter& p)
{
    const QPointF top(12, 2), left(3, 7), right(21, 7), centre(12, 12);
    // Shifting the front edges of the top face by down gives the two side faces, so the lowest
    // point is 12 + 10 = 22.
    const QPointF down(0, 10);
    p.setBrush(QColor(230, 230, 230));
    p.drawPolygon(QPolygonF({top, right, centre, left}));
    p.setBrush(QColor(150, 180, 220));
    p.drawPolygon(QPolygonF({left, centre, centre + down, left + down}));
    p.setBrush(kMark);
    p.drawPolygon(QPolygonF({centre, right, right + down, centre + down}));
}

void searchList(QPainter& p)
{
    p.setBrush(kPaper);
    p.drawRect(QRectF(2.5, 1.5, 13, 17));
    for (double y : {5.5, 9.0, 12.5})
        p.drawLine(QPointF(5, y), QPointF(13, y));
    magnifier(p, {15, 14}, 4.5);
}

void printer(QPainter& p)
{
    p.setBrush(kPaper);
    p.drawRect(QRectF(6.5, 1.5, 11, 8));
    // The body covers the lower edge of the sheet behind it, and the second sheet is painted over
    // the body so that it seems to come out.
    p.setBrush(QColor(120, 120, 120));
    p.drawRoundedRect(QRectF(1.5, 8.5, 21, 9), 1.5, 1.5);
    p.setBrush(kPaper);
    p.drawRect(QRectF(6.5, 14.5, 11, 8));
    p.drawLine(QPointF(8.5, 18), QPointF(15.5, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 200, 90));
    p.drawEllipse(QPointF(19, 11.5), 1.2, 1.2);
}

// The data panel: a table with a header row.
void dataPanel(QPainter& p)
{
    const QRectF r(1.5, 3.5, 21, 17);
    p.setBrush(kPaper);
    p.drawRect(r);
    p.fillRect(QRectF(2.25, 4.25, 19.5, 3.75), kMark);
    for (double y : {8.0, 12.5, 16.5})
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    p.drawLine(QPointF(9, r.top()), QPointF(9, r.bottom()));
}

// The input palette: a block of keys.
void activeGrid(QPainter& p)
{
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            p.setBrush(row == 1 && col == 1 ? kMark : kPaper);
            p.drawRoundedRect(QRectF(2 + col * 7, 2 + row * 7, 5.5, 5.5), 1, 1);
        }
}

void newSheet(QPainter& p)
{
    p.setBrush(kPaper);
    p.drawPolygon(QPolygonF({{3.5, 1.5}, {13.5, 1.5}, {18.5, 6.5}, {18.5, 22.5}, {3.5, 22.5}}));
    p.drawPolyline(QPolygonF({{13.5, 1.5}, {13.5, 6.5}, {18.5, 6.5}}));
    p.setPen(QPen(QColor(40, 150, 60), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 10), QPointF(11, 19));
    p.drawLine(QPointF(6.5, 14.5), QPointF(15.5, 14.5));
}

// Circular arrows round two layers; the layers redrawn are filled.
void redraw(QPainter& p, bool top, bool base)
{
    const QRectF ring(2.5, 2.5, 19, 19);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: these arcs run
    // from 110 to 230 and from 290 to 410, that is 50.
    p.drawArc(ring, 110 * 16, 120 * 16);
    p.drawArc(ring, 290 * 16, 120 * 16);
    // Heads beyond the ends of the arcs, turning anticlockwise.
    for (const double degrees : {230.0, 50.0}) {
        const double a = degrees * M_PI / 180;
        const QPointF end(12 + 9.5 * std::cos(a), 12 - 9.5 * std::sin(a));
        // Direction of travel at the arc's end with y pointing down. The tip lies 3.5 beyond the
        // end and the head is 5 long, so its base overlaps the arc by 1.5.
        const QPointF along(-std::sin(a), -std::cos(a));
        arrowHead(p, end + along * 3.5, std::atan2(along.y(), along.x()), 5);
    }
    const auto layer = [&](double y, bool filled) {
        p.setBrush(filled ? kMark : kPaper);
        p.drawPolygon(QPolygonF({{9, y}, {18, y}, {15, y + 4}, {6, y + 4}}));
    };
    layer(13, base);
    layer(7, top);
}

QIcon themed(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

// The camera-position button's picture: a camera seen from the side.
void camera(QPainter& p)
{
    p.setBrush(QColor(90, 90, 90));
    p.drawRoundedRect(QRectF(2.5, 7.5, 19, 13), 2, 2);
    p.drawRect(QRectF(7.5, 4.5, 7, 3));
    p.setBrush(kGlass);
    p.drawEllipse(QPointF(12, 14), 4, 4);
}

} // namespace

QIcon BarPicture(QStringView name)
{
    struct Row {
        const char* name;
        Draw draw;
    };
    // Built once, on the first call that gets here; the matching picture is painted anew at each
    // call.
    static const Row rows[] = {
        {"bbtnSelect", selectArrow},
        {"bbtnZoomin", [](QPainter& p) { zoomSign(p, true); }},
        {"bbtnZoomout", [](QPainter& p) { zoomSign(p, false); }},
        {"bbtnAreazoomin", areaZoom},
        {"bbtnAreazoominEx", areaZoomEx},
        {"bbtnFullExtent", fullExtent},
        {"bbtnPan", pan},
        {"bbtnChangeDimention", cube},
        {"bbtnSearchElement", searchList},
        {"bbtnPrint", printer},
        {"bbtnDataPanel", dataPanel},
        {"bbtnActiveGrid", activeGrid},
        {"bbtnNewElement", newSheet},
        {"bbtnRefreshAll", [](QPainter& p) { redraw(p, true, true); }},
        {"bbtnRefreshTop", [](QPainter& p) { redraw(p, true, false); }},
        {"bbtnRefreshBase", [](QPainter& p) { redraw(p, false, true); }},
        {"bbtn3dcamerapos", camera},
    };
    if (name == u"bbtnVUndo")
        return themed("edit-undo", QStyle::SP_ArrowBack);
    if (name == u"bbtnVRedo")
        return themed("edit-redo", QStyle::SP_ArrowForward);
    for (const Row& r : rows)
        if (name == QLatin1String(r.name))
            return drawn(r.draw);
    return {};
}
