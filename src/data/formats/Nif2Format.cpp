/*
 * Reads NIF2 text into records and joins those records into shapes with attribute values.
 * Nif2RecordReader takes one line at a time and remembers the current line number and the last
 * point, so lines must be fed in file order; it adds start records where a numbered line lacks
 * one. assembleNif2 then takes the first two records as header data and turns the rest into lines,
 * polygons, circles, texts or markers. The naming and field functions at the end give the layer
 * builder its layer names and a row of values for each shape.
 */
#include "data/formats/Nif2Format.h"

#include "shared/vrmath.h"

#include <cmath>
#include <cstdlib>
#include <limits>

using exchange::FieldDef;
using exchange::FieldKind;
using exchange::FormatIssue;
using exchange::XYZ;

namespace nif2 {
namespace {

bool isLineStartCode(int code)
{
    return code == 1 || code == 61 || code == 101;
}

// Each of these codes is one above its start code, which lets feedLine get the start code by
// subtracting 1.
bool isNumberedContinuation(int code)
{
    return code == 2 || code == 62 || code == 102;
}

// Field numbers are 1-based, as in the messages; numbers outside 1 to 8 give an empty name.
QString fieldName(int n)
{
    static const char* const names[] = {"code", "ent", "keycode", "lin", "x1", "y1", "x2", "y2"};
    return n >= 1 && n <= 8 ? QString::fromLatin1(names[n - 1]) : QString();
}

} // namespace

// ------------------------------------------------------------------ codes

const std::array<Nif2TextCode, TextCodeCount>& InitNIF2CodeTable()
{
    // Built once, on the first call. The first flag alternates 0 and 1 along the table, and the
    // second is 0 for the first 18 entries and 1 for the rest, so the order of the codes matters:
    // 38 at index 1 gets 1 and 0, 22 at index 18 gets 0 and 1.
    static const std::array<Nif2TextCode, TextCodeCount> table = [] {
        static const int codes[TextCodeCount] = {37, 38, 45, 46, 57, 58, 33, 34, 28, 29, 53, 54,
                                                 20, 21, 41, 42, 49, 50, 22, 23, 35, 36, 39, 40,
                                                 43, 44, 47, 48, 30, 31, 51, 52, 55, 56, 59, 60};
        std::array<Nif2TextCode, TextCodeCount> t{};
        for (int i = 0; i < TextCodeCount; ++i)
            t[size_t(i)] = {codes[i], i % 2, i < 18 ? 0 : 1};
        return t;
    }();
    return table;
}

int IndexOfNIF2TextCode(int code)
{
    const auto& table = InitNIF2CodeTable();
    for (int i = 0; i < TextCodeCount; ++i)
        if (table[size_t(i)].code == code)
            return i;
    return -1;
}

QString NIF2KindName(int code)
{
    switch (code) {
    case 1:
    case 2:
    case 7:
    case 8:
    case 101:
    case 102:
        return QStringLiteral("LINE");
    case 61:
    case 62:
    case 161:
    case 162:
        return QStringLiteral("POLY");
    case 32:
        return QStringLiteral("CIRCLE");
    case 27:
    case 127:
        return QStringLiteral("CELL");
    case 10:
    case 14:
        return QStringLiteral("HEADER");
    default:
        // The table is searched last, so a code listed above would keep its kind even if it were
        // added to the table.
        return IndexOfNIF2TextCode(code) >= 0 ? QStringLiteral("TEXT") : QString();
    }
}

// ------------------------------------------------------------------ reading records

bool Nif2RecordReader::fail(int lineNumber, int field, const QString& message)
{
    // The flag is permanent for this reader: each later feedLine call returns false at once.
    // Returning false here lets feedLine fail and leave in one statement.
    m_failed = true;
    m_issues.append({TGIS_IssueSeverity::Fatal, lineNumber, field, QStringLiteral("NIF2"), message});
    return false;
}

bool Nif2RecordReader::feedLine(QStringView line, int lineNumber)
{
    if (m_failed)
        return false;
    const QStringList f = exchange::splitFields(line, u' ');
    if (f.isEmpty())
        return true; // an empty line is no record

    Tnif2 r;
    int* const ints[] = {&r.code, &r.ent, &r.keycode, &r.lin};
    // All four integers are required. A failure leaves before anything is appended, so a bad line
    // adds no record.
    for (int n = 1; n <= 4; ++n) {
        const QString text = exchange::fieldAt(f, n);
        if (text.isEmpty())
            return fail(lineNumber, n, QStringLiteral("%1がありません").arg(fieldName(n)));
        const auto v = exchange::parseInteger(text);
        if (!v)
            return fail(lineNumber, n,
                        QStringLiteral("%1の「%2」は整数ではありません").arg(fieldName(n), text.left(40)));
        *ints[n - 1] = *v;
    }
    double* const reals[] = {&r.x1, &r.y1, &r.x2, &r.y2};
    for (int n = 5; n <= 8; ++n) {
        const QString text = exchange::fieldAt(f, n);
        // A missing coordinate is no error and keeps its zero; only text that is present but not a
        // number stops the reading.
        if (text.isEmpty())
            continue;
        const auto v = exchange::parseReal(text);
        if (!v)
            return fail(lineNumber, n,
                        QStringLiteral("%1の「%2」は数値ではありません").arg(fieldName(n), text.left(40)));
        *reals[n - 5] = *v;
    }
    r.text = exchange::fieldAt(f, 9);
    // The magnitude of the smallest integer does not fit; it is the only such value.
    r.keycode = r.keycode == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(r.keycode);

    if (isNumberedContinuation(r.code) && (!m_haveLine || r.lin != m_currentLin)) {
        // A new numbered line without its own start record begins at the previous
        // record's point. Historical: the added record does not make its lin
        // current, so each further record of that lin gets a start of its own.
        Tnif2 start = r;
        start.code = r.code - 1;
        start.x1 = m_prevX;
        start.y1 = m_prevY;
        m_records.append(start);
        // The two lists must grow together, since a record's index is also used to look up its
        // file line.
        m_lines.append(lineNumber);
    }
    if (isLineStartCode(r.code)) {
        m_haveLine = true;
        m_currentLin = r.lin;
    }
    m_records.append(r);
    m_lines.append(lineNumber);
    // Every record moves the saved point, whatever its code, so an added start can begin at a text
    // or a circle centre.
    m_prevX = r.x1;
    m_prevY = r.y1;
    return true;
}

Nif2ParseResult parseNif2(QByteArrayView bytes)
{
    Nif2RecordReader reader;
    const QStringList lines = exchange::decodeFileLines(bytes);
    // Line numbers count from 1 and include empty lines. After a fatal line the loop ends, and the
    // result carries the records read so far together with the issue.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!reader.feedLine(lines.at(i), int(i + 1)))
            break;
    return {reader.records(), reader.lineNumbers(), reader.issues()};
}

bool identifyNif2(QByteArrayView head)
{
    // The length is capped at the view's own size because first() must not be asked for more bytes
    // than there are.
    const QStringList lines = exchange::decodeFileLines(head.first(std::min<qsizetype>(head.size(), 4096)));
    for (const QString& line : lines) {
        const QStringList f = exchange::splitFields(line, u' ');
        if (f.isEmpty())
            continue;
        if (f.size() < 4)
            return false;
        for (int n = 1; n <= 4; ++n)
            if (!exchange::parseInteger(f.at(n - 1)))
                return false;
        // The first line that is not empty decides; later lines are not looked at.
        return true;
    }
    return false;
}

// ------------------------------------------------------------------ assembly

Nif2Header nif2HeaderOf(const QList<Tnif2>& records)
{
    // The header's keyclm comes from the ent of record 0, and the scale from the x1 of record 1.
    Nif2Header h;
    if (!records.isEmpty()) {
        const Tnif2& r = records.at(0);
        h.keyclm = r.ent;
        h.zx1 = r.x1;
        h.zy1 = r.y1;
        h.zx2 = r.x2;
        h.zy2 = r.y2;
    }
    if (records.size() > 1)
        h.scale = records.at(1).x1;
    return h;
}

int nif2CircleSegments(double radius)
{
    // A radius of 0.5 asks for 25 segments before the bounds apply.
    return exchange::boundedSegments(std::fabs(radius) * 50.0);
}

Nif2Assembly assembleNif2(const QList<Tnif2>& records, const QList<int>& lineNumbers)
{
    Nif2Assembly out;
    out.header = nif2HeaderOf(records);
    // An index rather than a pointer, because appending to the list may move its elements.
    qsizetype current = -1; // the line or area that continuation records extend
    for (int i = 2; i < records.size(); ++i) {
        const Tnif2& r = records.at(i);
        const QString kind = NIF2KindName(r.code);
        // The record's x2 serves as the height of the point here; for circles the same field is
        // the radius.
        const XYZ p{r.x1, r.y1, r.x2};
        if (kind == QLatin1String("LINE") || kind == QLatin1String("POLY")) {
            // Odd codes start a shape and even ones extend it: codes 1, 2, 2 make one line of
            // three points. The shape keeps the index of its start record, so the attributes come
            // from there. Circles, texts and markers in between leave current alone, so a later
            // continuation still extends the same shape.
            if (r.code % 2 != 0) {
                out.shapes.append({kind == QLatin1String("POLY") ? Nif2Geometry::Polygon : Nif2Geometry::Line, i, {p}});
                current = out.shapes.size() - 1;
            } else if (current >= 0) {
                out.shapes[current].points.append(p);
            } else {
                ++out.errorCount;
                const int line = i < lineNumbers.size() ? lineNumbers.at(i) : 0;
                out.issues.append({TGIS_IssueSeverity::Warning, line, 1, kind,
                                   QStringLiteral("始点のない継続レコード(コード%1)を読み飛ばしました").arg(r.code)});
            }
        } else if (kind == QLatin1String("CIRCLE")) {
            out.shapes.append({Nif2Geometry::Circle, i,
                               exchange::strokeCircle({r.x1, r.y1, 0.0}, r.x2, nif2CircleSegments(r.x2))});
        } else if (kind == QLatin1String("TEXT")) {
            out.shapes.append({Nif2Geometry::Text, i, {p}});
        } else {
            out.shapes.append({Nif2Geometry::Marker, i, {p}});
        }
    }
    return out;
}

// ------------------------------------------------------------------ layers

QString GetNIF2BaseName(const QString& path)
{
    return exchange::baseNameUpToFirstDot(path);
}

QString MakeNIF2LayerName(const QString& path, const Tnif2& record)
{
    // With base "plan", a code 1 record gives "plan_LINE", and "plan_LINE_5" when split by an ent
    // of 5. A code of no kind leaves the name ending in the underscore.
    return GetNIF2BaseName(path) + u'_' + NIF2KindName(record.code);
}

QString MakeNIF2LayerNameByEnt(const QString& path, const Tnif2& record)
{
    return MakeNIF2LayerName(path, record) + u'_' + QString::number(record.ent);
}

QString nif2LayerName(const QString& path, const Tnif2& record, bool splitByEnt)
{
    return splitByEnt ? MakeNIF2LayerNameByEnt(path, record) : MakeNIF2LayerName(path, record);
}

// The order here must match SetNIF2Values, because its values carry no names. Any field added,
// removed or moved has to change in both. The g fields hold the record's own coordinates, the z
// fields those of the header.
QList<FieldDef> nif2LayerFields()
{
    auto num = [](const char* n, int w) { return FieldDef{QString::fromLatin1(n), FieldKind::Number, w, 0}; };
    auto flt = [](const char* n) { return FieldDef{QString::fromLatin1(n), FieldKind::Float, 10, 3}; };
    return {num("code", 3), num("ent", 3),   num("keycode", 10), num("line", 3), flt("gx1"), flt("gy1"),
            flt("gx2"),     flt("gy2"),      flt("zx1"),         flt("zy1"),     flt("zx2"), flt("zy2"),
            FieldDef{QStringLiteral("text"), FieldKind::String, 255, 0},
            flt("scale"),   num("keyclm", 3), flt("rotate")};
}

QList<QVariant> SetNIF2Values(const Tnif2& r, const Nif2Header& h)
{
    const QString kind = NIF2KindName(r.code);
    // Only texts and cells have a direction, taken from the first point to the second; for other
    // kinds the field is 0.
    const double rotate = kind == QLatin1String("TEXT") || kind == QLatin1String("CELL")
                              ? AzimuthDeg(r.x1, r.y1, r.x2, r.y2)
                              : 0.0;
    return {r.code, r.ent, r.keycode, r.lin, r.x1, r.y1, r.x2, r.y2, h.zx1, h.zy1, h.zx2, h.zy2,
            r.text, h.scale, h.keyclm, rotate};
}

} // namespace nif2
