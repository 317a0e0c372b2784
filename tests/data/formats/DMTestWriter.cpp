/*
 * Writes the bytes of DM sheets for the tests, as lines of 84 columns closed by CR LF. A file is
 * the optional header followed by its elements, and an element is its record, then annotation
 * lines, then coordinate lines. Fields are placed by column through put(). Counts are worked out
 * from the data unless the element gives its own, which lets a test write a sheet whose counts do
 * not match. No state is kept between calls.
 */
#include "DMTestWriter.h"

#include "platform/TextCodec.h"

namespace dmtest {

namespace {
QByteArray blank() { return QByteArray(84, ' '); }
QByteArray crlf(QByteArray line) { return line + "\r\n"; }
} // namespace

QByteArray num(long v) { return QByteArray::number(qlonglong(v)); }

// Overwrites columns first to last, counted from 1 with both ends included. A short value is
// padded with spaces, on the left if right is set: 1000 in columns 31 to 35 becomes " 1000". The
// value must fit, since a longer one is not cut and pushes the later columns along.
void put(QByteArray& line, int first, int last, const QByteArray& value, bool right)
{
    const int width = last - first + 1;
    QByteArray v = value;
    if (v.size() < width)
        v = right ? QByteArray(width - v.size(), ' ') + v : v + QByteArray(width - v.size(), ' ');
    // Lets a field be written into a line that is still too short or empty, as coordinateLines()
    // does.
    if (line.size() < first - 1 + width)
        line.append(QByteArray(first - 1 + width - line.size(), ' '));
    line = line.left(first - 1) + v + line.mid(first - 1 + width);
}

QByteArray headerLines(const Header& h)
{
    QByteArray m = blank();
    put(m, 1, 2, "M ", false);
    put(m, 3, 10, "TEST", false);
    if (!h.sheetName.isEmpty())
        put(m, 11, 30, h.sheetName, false);
    put(m, 31, 35, num(h.scale));
    QByteArray l2 = blank();
    put(l2, 1, 7, num(h.originNorth));
    put(l2, 8, 14, num(h.originEast));
    put(l2, 45, 47, num(h.unitCode));
    QByteArray l5 = blank();
    put(l5, 41, 44, num(h.subNorth));
    put(l5, 45, 48, num(h.subEast));
    return h.junkBefore + crlf(m) + crlf(l2) + crlf(blank()) + crlf(blank()) + crlf(l5);
}

// The first 20 columns of an annotation line; the text fills the other 64.
QByteArray annotationHead(const Annotation& a)
{
    QByteArray t = blank().left(20);
    put(t, 1, 1, num(a.vertical));
    put(t, 2, 8, num(a.direction));
    put(t, 9, 13, num(a.size));
    put(t, 14, 18, num(a.spacing));
    put(t, 19, 20, num(a.lineCode));
    return t;
}

QByteArray coordinateLines(const std::vector<std::array<long, 3>>& pts, bool threeD)
{
    QByteArray out;
    QByteArray line;
    // Both layouts fill a line exactly: 6 points of 14 columns or 4 points of 21 make 84.
    const int per = threeD ? 4 : 6;
    int n = 0;
    for (const auto& p : pts) {
        QByteArray f;
        put(f, 1, 7, num(p[0]));
        put(f, 8, 14, num(p[1]));
        if (threeD)
            put(f, 15, 21, num(p[2]));
        line += f;
        if (++n % per == 0) {
            out += crlf(line);
            line.clear();
        }
    }
    // Pads a last line that is not full: of seven plain points, six fill one line and the seventh
    // gets 70 spaces after it.
    if (!line.isEmpty())
        out += crlf(line + QByteArray(84 - line.size(), ' '));
    return out;
}

QByteArray elementLines(const Element& e)
{
    const bool threeD = e.dataClass == 3;
    // Made before the record, which has to state how many lines follow it.
    const QByteArray coords = coordinateLines(e.points, threeD);
    const int coordLines = int(coords.count("\r\n"));
    QByteArray r = blank();
    put(r, 1, 2, e.type, false);
    put(r, 3, 4, e.layer, false);
    put(r, 5, 6, e.item, false);
    put(r, 7, 8, num(e.region));
    put(r, 9, 12, num(e.info));
    put(r, 13, 16, num(e.id));
    put(r, 17, 18, num(e.level));
    put(r, 19, 20, num(e.figure));
    put(r, 21, 21, num(e.dataClass));
    put(r, 22, 23, num(e.accuracy));
    put(r, 24, 24, num(e.annClass));
    put(r, 25, 26, num(e.transfer));
    put(r, 27, 27, num(e.interruption));
    // A negative count means work it out. A line of two points gets 2 here and, with one
    // coordinate line and no annotation, 1 as its record count.
    put(r, 28, 31, num(e.dataCount >= 0 ? e.dataCount : long(e.points.size())));
    const int annotationLines = e.annotation ? 1 + int(e.annotation->more.size()) : 0;
    put(r, 32, 35, num(e.recordCount >= 0 ? e.recordCount : coordLines + annotationLines));
    put(r, 36, 42, num(e.repX));
    put(r, 43, 49, num(e.repY));
    put(r, 50, 56, num(e.elevation));
    put(r, 57, 58, num(e.attrClass));
    put(r, 59, 65, e.attrFormat, false);
    put(r, 66, 69, e.acquired, false);
    put(r, 70, 73, e.updated, false);
    put(r, 74, 77, e.deleted, false);
    put(r, 78, 83, e.freeInfo, false);
    put(r, 84, 84, num(e.idRepeat));
    // Applied last, so that a patch can overwrite any field written above.
    for (const auto& [col, bytes] : e.patches)
        put(r, col, col + int(bytes.size()) - 1, bytes, false);
    QByteArray out = crlf(r);
    if (e.annotation) {
        const Annotation& a = *e.annotation;
        const QByteArray t = annotationHead(a);
        QByteArray text = a.raw.isNull() ? platform::encodeCp932(a.text) : a.raw;
        // An explicit pad wins. Otherwise encoded text is filled with spaces and raw bytes with
        // '!', a pair of which is the blank character in 7-bit JIS.
        const char pad = a.pad ? a.pad : a.raw.isNull() ? ' ' : '!';
        if (text.size() < 64)
            text += QByteArray(64 - text.size(), pad);
        out += crlf(t + text);
        // Further lines go out as given, without padding, so their length is up to the test.
        for (const QByteArray& line : a.more)
            out += crlf(line);
    }
    return out + coords;
}

QByteArray file(const std::optional<Header>& h, const std::vector<Element>& elements)
{
    QByteArray out = h ? headerLines(*h) : QByteArray();
    for (const Element& e : elements)
        out += elementLines(e);
    return out;
}

} // namespace dmtest
