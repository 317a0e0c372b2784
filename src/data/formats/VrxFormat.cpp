/*
 * Turns VRX text into rows, rows into elements with points, and shapes back into rows. Reading
 * goes from parseVrx, which splits each line and converts its fields by number, to assembleVrx,
 * which strings LINE and POLY rows together by their pnts mark and collects sequence errors. Layer
 * fields and attribute values are then derived from a row and its kind. Writing runs through
 * VrxRowWriter, which converts a shape's points, picks an element type and joins the common fields
 * with a type-specific tail. The field order is held separately in the parser, the field list, the
 * value list and the formatters, so a change to one must be made in the others.
 */
#include "data/formats/VrxFormat.h"

#include "platform/TextCodec.h"

#include <algorithm>

using exchange::FieldDef;
using exchange::FieldKind;
using exchange::FormatIssue;
using exchange::XYZ;

namespace vrx {
namespace {

// Reads the fields of one row and notes those that do not convert.
class RowFields {
public:
    // The fields are kept as views, not copies, so the text behind line must outlive this object.
    RowFields(QStringView line, QList<FormatIssue>* issues, int lineNumber)
        : m_fields(exchange::splitFieldViews(line, u',')), m_issues(issues), m_line(lineNumber)
    {
    }

    // Set once the element type is known; a warning about field 1 itself therefore carries an
    // empty kind.
    void setKind(const QString& kind) { m_kind = kind; }

    // Field numbers start at 1. A field such as "abc" yields 0 and a warning with the line, field
    // number and kind, and the row is still read to its end.
    int integer(int n) const
    {
        const QStringView f = exchange::fieldViewAt(m_fields, n);
        const auto v = exchange::parseInteger(f);
        if (!v)
            note(n, f);
        return v.value_or(0);
    }
    double real(int n) const
    {
        const QStringView f = exchange::fieldViewAt(m_fields, n);
        const auto v = exchange::parseReal(f);
        if (!v)
            note(n, f);
        return v.value_or(0.0);
    }
    QString text(int n) const { return exchange::textOrZero(exchange::fieldViewAt(m_fields, n)); }

private:
    void note(int n, QStringView f) const
    {
        // A missing trailing field reads empty, which is the format's own rule.
        if (!m_issues || f.trimmed().isEmpty() || m_issues->size() >= MaxReportedIssues)
            return;
        m_issues->append({TGIS_IssueSeverity::Warning, m_line, n, m_kind,
                          QStringLiteral("「%1」は数値ではありません").arg(f.left(40).toString())});
    }

    QList<QStringView> m_fields;
    QList<FormatIssue>* m_issues;
    int m_line;
    QString m_kind;
};

// QString::number ignores the locale, so the decimal sign is "." and can never be mistaken for the
// comma between fields.
QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

QString safe(const QString& text)
{
    return exchange::sanitizeDelimitedText(text);
}

QString sequenceLine(const QList<Tvrx>& rows, int index, const QString& message)
{
    const Tvrx& r = rows.at(index);
    return QStringLiteral("%1行目 type:%2,X:%3,%4 %5")
        .arg(index + 1)
        .arg(r.elemType)
        .arg(fixed(r.x, 3), fixed(r.y, 3), message);
}

FieldDef num(const char* name, int width) { return {QString::fromLatin1(name), FieldKind::Number, width, 0}; }
FieldDef flt(const char* name, int width, int decimals) { return {QString::fromLatin1(name), FieldKind::Float, width, decimals}; }
FieldDef str(const char* name, int width) { return {QString::fromLatin1(name), FieldKind::String, width, 0}; }

} // namespace

// ------------------------------------------------------------------ kinds

VrxKind vrxKindOf(int elemType)
{
    // Several type numbers fall into one kind, and the kind decides the layer, its fields and the
    // assembly. A number not listed becomes Other, which gives no element and no fields.
    switch (elemType) {
    case 2:
    case 35:
        return VrxKind::Cell;
    case 3:
    case 4:
    case 12:
        return VrxKind::Line;
    case 6:
    case 14:
        return VrxKind::Poly;
    case 15:
        return VrxKind::Circle;
    case 16:
        return VrxKind::Arc;
    case 17:
        return VrxKind::Text;
    default:
        return VrxKind::Other;
    }
}

QString vrxKindName(VrxKind kind)
{
    // Without a default label a compiler can warn when a kind is added to the enum but not named
    // here.
    switch (kind) {
    case VrxKind::Cell:
        return QStringLiteral("CELL");
    case VrxKind::Line:
        return QStringLiteral("LINE");
    case VrxKind::Poly:
        return QStringLiteral("POLY");
    case VrxKind::Circle:
        return QStringLiteral("CIRCLE");
    case VrxKind::Arc:
        return QStringLiteral("ARC");
    case VrxKind::Text:
        return QStringLiteral("TEXT");
    case VrxKind::Other:
        break;
    }
    return QStringLiteral("OTHER");
}

QString VRXElementTypeName(int elemType)
{
    return vrxKindName(vrxKindOf(elemType));
}

// ------------------------------------------------------------------ parsing

bool isVrxComment(QStringView line)
{
    // Only the very first character counts: with a space before the "#" the line is parsed as a
    // row.
    return line.startsWith(u'#');
}

Tvrx parseVrxRow(QStringView line, QList<FormatIssue>* issues, int lineNumber)
{
    RowFields f(line, issues, lineNumber);
    Tvrx r;
    // Read first because the kind it gives labels the warnings of all later fields and the type
    // number selects the tail below.
    r.elemType = f.integer(1);
    f.setKind(VRXElementTypeName(r.elemType));
    // Kept as text since it holds either a point number or "E"; assembleVrx compares it with "1"
    // and "E" exactly.
    r.pnts = f.text(2);
    r.numelems = f.text(3);
    r.level = f.text(4);
    r.color = f.integer(5);
    r.weight = f.integer(6);
    r.style = f.text(7);
    r.msclass = f.integer(8);
    r.prop = f.integer(9);
    // Read as a signed 32-bit integer and stored unsigned, as the old reader did.
    r.filePos = quint32(f.integer(10));
    r.mslink = f.text(11);
    r.ggkey = f.integer(12);
    r.x = f.real(13);
    r.y = f.real(14);
    r.z = f.real(15);
    r.minx = f.real(16);
    r.miny = f.real(17);
    r.minz = f.real(18);
    r.maxx = f.real(19);
    r.maxy = f.real(20);
    r.maxz = f.real(21);

    // Chosen by type number, not by kind. Types without a case, such as 3, 4, 12, 14 and 35, leave
    // the tail members at their defaults.
    switch (r.elemType) {
    case 2:
        r.cell.rotation = f.real(22);
        r.cell.rotx = f.real(23);
        r.cell.roty = f.real(24);
        r.cell.scale = f.real(25);
        r.cell.celltype = f.integer(26);
        r.cell.cellname = f.text(27);
        break;
    case 6:
        r.shape.fillcolor = f.integer(22);
        r.shape.hatangle = f.real(23);
        r.shape.hatspace = f.real(24);
        r.shape.hatcolor = f.integer(25);
        r.shape.hatweight = f.integer(26);
        r.shape.hatstyle = f.integer(27);
        break;
    case 15:
        // The order differs from type 6: here the colour, weight and style of the hatching come
        // before its angle and spacing.
        r.circle.axis = f.real(22);
        r.circle.fillcolor = f.integer(23);
        r.circle.hatcolor = f.integer(24);
        r.circle.hatweight = f.integer(25);
        r.circle.hatstyle = f.integer(26);
        r.circle.hatangle = f.real(27);
        r.circle.hatspace = f.real(28);
        break;
    case 16:
        r.arc.sx = f.real(22);
        r.arc.sy = f.real(23);
        r.arc.sz = f.real(24);
        r.arc.ex = f.real(25);
        r.arc.ey = f.real(26);
        r.arc.ez = f.real(27);
        r.arc.rotation = f.real(28);
        r.arc.rotx = f.real(29);
        r.arc.roty = f.real(30);
        r.arc.rots = f.real(31);
        r.arc.sweep = f.real(32);
        r.arc.primary = f.real(33);
        r.arc.secondary = f.real(34);
        break;
    case 17:
        r.text.rotation = f.real(22);
        r.text.rotx = f.real(23);
        r.text.roty = f.real(24);
        r.text.tateyoko = f.integer(25);
        r.text.justification = f.integer(26);
        r.text.fontname = f.text(27);
        r.text.height = f.real(28);
        r.text.width = f.real(29);
        r.text.space = f.real(30);
        r.text.under = f.integer(31);
        r.text.slant = f.real(32);
        r.text.msString = f.text(33);
        break;
    default:
        break;
    }
    return r;
}

VrxParseResult parseVrx(QByteArrayView bytes)
{
    VrxParseResult result;
    const QStringList lines = exchange::decodeFileLines(bytes);
    // The line count is an upper bound, as comment lines add nothing.
    result.rows.reserve(lines.size());
    result.lineNumbers.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (isVrxComment(line))
            continue;
        const int lineNumber = int(i + 1);
        result.rows.append(parseVrxRow(line, &result.issues, lineNumber));
        result.lineNumbers.append(lineNumber);
    }
    return result;
}

bool identifyVrx(QByteArrayView head)
{
    // At most 4096 bytes are decoded, which keeps the test cheap on large files. If comments and
    // blank lines fill them, the answer is false.
    const QStringList lines = exchange::decodeFileLines(head.first(std::min<qsizetype>(head.size(), 4096)));
    for (const QString& line : lines) {
        if (isVrxComment(line) || line.trimmed().isEmpty())
            continue;
        const QStringList fields = exchange::splitFields(line, u',');
        // The first line with content settles it; later lines are not tried. Blank lines are
        // passed over here, although parseVrx makes rows of them.
        return fields.size() >= CommonFieldCount && exchange::parseInteger(fields.first()).has_value();
    }
    return false;
}

// ------------------------------------------------------------------ assembly

int CheckVRXSequence(QStringList& errors, const QList<Tvrx>& rows, int index, QChar which)
{
    // An index outside the rows reports nothing and returns 0, so the neighbour lookups below need
    // to guard only the first and last row.
    if (index < 0 || index >= rows.size())
        return 0;
    if (which == u'S') {
        // A start is judged by the row after it and an end by the row before it, whatever element
        // type that neighbour has. Each call adds one message at most, and the return value tells
        // the kind of mark, not whether an error was found.
        if (index == rows.size() - 1)
            errors.append(sequenceLine(rows, index, QStringLiteral("最終点が始点になっています")));
        else if (rows.at(index + 1).pnts == QLatin1String("1"))
            errors.append(sequenceLine(rows, index, QStringLiteral("始点が連続しています")));
        return 1;
    }
    if (which == u'E') {
        if (index == 0)
            errors.append(sequenceLine(rows, index, QStringLiteral("１点目からいきなり終点です")));
        else if (rows.at(index - 1).pnts == QLatin1String("E"))
            errors.append(sequenceLine(rows, index, QStringLiteral("終点が連続しています")));
        return 2;
    }
    return 0;
}

int vrxCircleSegments(double axis)
{
    // An axis of 10 asks for 40 segments; boundedSegments turns the product into the final whole
    // number.
    return exchange::boundedSegments(4.0 * axis);
}

VrxAssembly assembleVrx(const QList<Tvrx>& rows, const QList<int>& lineNumbers)
{
    VrxAssembly out;
    // Indexes and not pointers, because appending to out.elements may move what it holds. CELL,
    // TEXT and CIRCLE rows leave both alone, so such a row between two points of a line does not
    // end the line.
    qsizetype open = -1; // element of the LINE/POLY sequence being built
    qsizetype last = -1; // the LINE/POLY element built last
    // Without line numbers, or past their end, the row's own position counted from 1 stands in.
    auto lineOf = [&](int i) { return i < lineNumbers.size() ? lineNumbers.at(i) : i + 1; };
    auto noteErrors = [&](qsizetype from, int i, const QString& kind) {
        // Copies just the messages added since from into the issues, under field 2, the pnts field
        // that caused them. Callers therefore take the size of out.errors before they run a check.
        for (qsizetype e = from; e < out.errors.size(); ++e)
            out.issues.append({TGIS_IssueSeverity::Warning, lineOf(i), 2, kind, out.errors.at(e)});
    };

    for (int i = 0; i < rows.size(); ++i) {
        const Tvrx& r = rows.at(i);
        const VrxKind kind = vrxKindOf(r.elemType);
        const XYZ p{r.x, r.y, r.z};
        switch (kind) {
        case VrxKind::Cell:
        case VrxKind::Text:
            out.elements.append({kind, i, {p}});
            break;
        case VrxKind::Circle:
            out.elements.append({kind, i, exchange::strokeCircle(p, r.circle.axis, vrxCircleSegments(r.circle.axis))});
            break;
        case VrxKind::Arc:
        case VrxKind::Other:
            break;
        case VrxKind::Line:
        case VrxKind::Poly: {
            const qsizetype before = out.errors.size();
            const QString kindName = vrxKindName(kind);
            if (r.pnts == QLatin1String("1")) {
                CheckVRXSequence(out.errors, rows, i, u'S');
                noteErrors(before, i, kindName);
                // The element refers to its start row, so the attributes of the later rows of a
                // sequence are not used for the shape. A start also takes over from an element
                // still open, which keeps the points it has.
                out.elements.append({kind, i, {p}});
                open = last = out.elements.size() - 1;
                break;
            }
            const bool isEnd = r.pnts == QLatin1String("E");
            if (isEnd)
                CheckVRXSequence(out.errors, rows, i, u'E');
            // Once an end row has closed the element, further rows go to the last one. Marks 1, 2,
            // E, E give one element of four points, and the second E is reported as a repeated
            // end.
            const qsizetype target = open >= 0 ? open : last;
            if (target >= 0) {
                out.elements[target].points.append(p);
            } else if (out.errors.size() == before) {
                // Added only if the check had nothing to say about this row. An "E" in the very
                // first row already has its message and is skipped without a second one.
                out.errors.append(sequenceLine(rows, i, QStringLiteral("始点がないため読み飛ばしました")));
            }
            noteErrors(before, i, kindName);
            // Done after the point is appended, since the end row carries a vertex of its own.
            if (isEnd)
                open = -1;
            break;
        }
        }
    }
    return out;
}

// ------------------------------------------------------------------ layers

QString VRXLayerName(const QString& base, const Tvrx& row)
{
    return base + u'_' + VRXElementTypeName(row.elemType);
}

QString VRXLayerNameWithLevel(const QString& base, const Tvrx& row)
{
    return VRXLayerName(base, row) + u'_' + exchange::sanitizeNamePart(row.level);
}

QString vrxLayerName(const QString& base, const Tvrx& row, bool splitByLevel)
{
    // For base "plan" and a row of type 4 the name is "plan_LINE". Types 3, 4 and 12 share that
    // name, as it is built from the kind.
    return splitByLevel ? VRXLayerNameWithLevel(base, row) : VRXLayerName(base, row);
}

QList<FieldDef> vrxLayerFields(VrxKind kind)
{
    if (kind == VrxKind::Arc || kind == VrxKind::Other)
        return {};
    // These 21 fields match the 21 common values in vrxAttributeValues one for one. The tails add
    // 6 for POLY, 6 for CELL, 12 for TEXT and 7 for CIRCLE, and LINE adds none. Values carry no
    // names, so a field inserted in one function alone would shift every value after it.
    QList<FieldDef> f{
        num("elemType", 2), str("pnts", 2),    str("numElems", 2),  str("level", 50),  num("color", 3),
        num("weight", 2),   str("style", 20),  num("msclass", 2),   num("prop", 2),    num("filePos", 10),
        str("mslink", 50),  num("ggkey", 10),  flt("x", 10, 4),     flt("y", 10, 4),   flt("z", 10, 4),
        flt("minx", 10, 4), flt("miny", 10, 4), flt("minz", 10, 4), flt("maxx", 10, 4), flt("maxy", 10, 4),
        flt("maxz", 10, 4),
    };
    switch (kind) {
    case VrxKind::Poly:
        f << num("fillcolor", 3) << flt("hatangle", 3, 3) << flt("hatspace", 3, 3) << num("hatcolor", 3)
          << num("hatweight", 3) << num("hatstyle", 2);
        break;
    case VrxKind::Cell:
        f << flt("rotation", 3, 3) << flt("rotx", 10, 4) << flt("roty", 10, 4) << flt("scale", 3, 4)
          << num("celltype", 2) << str("cellname", 50);
        break;
    case VrxKind::Text:
        f << flt("rotation", 3, 3) << flt("rotx", 10, 4) << flt("roty", 10, 4) << num("tateyoko", 1)
          << num("justify", 1) << str("fontname", 50) << flt("height", 10, 4) << flt("width", 10, 4)
          << flt("space", 10, 4) << flt("under", 10, 4) << flt("slant", 10, 4) << str("msString", 255);
        break;
    case VrxKind::Circle:
        f << flt("axis", 10, 4) << num("fillcolor", 1) << num("hatcolor", 1) << num("hatweight", 1)
          << num("hatstyle", 1) << flt("hatangle", 10, 4) << flt("hatspace", 10, 4);
        break;
    default:
        break;
    }
    return f;
}

QList<QVariant> vrxAttributeValues(const Tvrx& r, VrxKind kind)
{
    if (kind == VrxKind::Arc || kind == VrxKind::Other)
        return {};
    // filePos is unsigned and may exceed the range of int; as a 64-bit value it stays positive.
    QList<QVariant> v{
        r.elemType, r.pnts, r.numelems, r.level, r.color, r.weight, r.style, r.msclass, r.prop,
        qint64(r.filePos), r.mslink, r.ggkey, r.x, r.y, r.z, r.minx, r.miny, r.minz, r.maxx, r.maxy, r.maxz,
    };
    switch (kind) {
    case VrxKind::Poly:
        v << r.shape.fillcolor << r.shape.hatangle << r.shape.hatspace << r.shape.hatcolor << r.shape.hatweight
          << r.shape.hatstyle;
        break;
    case VrxKind::Cell:
        v << r.cell.rotation << r.cell.rotx << r.cell.roty << r.cell.scale << r.cell.celltype << r.cell.cellname;
        break;
    case VrxKind::Text:
        // under is an int in the record but its layer field is a Float, hence the conversion to
        // double.
        v << r.text.rotation << r.text.rotx << r.text.roty << r.text.tateyoko << r.text.justification
          << r.text.fontname << r.text.height << r.text.width << r.text.space << double(r.text.under)
          << r.text.slant << r.text.msString;
        break;
    case VrxKind::Circle:
        v << r.circle.axis << r.circle.fillcolor << r.circle.hatcolor << r.circle.hatweight << r.circle.hatstyle
          << r.circle.hatangle << r.circle.hatspace;
        break;
    default:
        break;
    }
    return v;
}

QString vrxErrorFilePath(const QString& vrxPath)
{
    // Only the last component's extension goes; a dot in a folder name stays.
    const qsizetype slash = std::max(vrxPath.lastIndexOf(u'/'), vrxPath.lastIndexOf(u'\\'));
    const qsizetype dot = vrxPath.lastIndexOf(u'.');
    // lastIndexOf gives -1 when nothing is found, so the comparison covers every case: "plan.vrx"
    // (4 > -1) loses its extension, "a.b/plan" (1 > 3 is false) keeps its whole name, and so does
    // a name with neither dot nor slash.
    const QString stem = dot > slash ? vrxPath.left(dot) : vrxPath;
    return stem + QStringLiteral(".err.txt");
}

QByteArray formatVrxErrorReport(const QStringList& errors)
{
    QByteArray out;
    // The last line gets its CR LF too, and an empty list gives empty bytes.
    for (const QString& e : errors) {
        out += platform::encodeCp932(e);
        out += "\r\n";
    }
    return out;
}

// ------------------------------------------------------------------ writing

int parseVrxDigits(const QString& text)
{
    const auto v = exchange::parseInteger(text);
    if (!v)
        return 3;
    // "20" gives 15 and "-2" gives 0; only text that is no number falls back to 3.
    return std::clamp(*v, 0, 15);
}

QString FormatVRXElementRow(const Tvrx& r, int digits)
{
    // Joined piece by piece: values are free text and must never be read as a format.
    const int n = std::clamp(digits, 0, 15);
    QStringList f{
        QString::number(r.elemType), safe(r.pnts),        safe(r.numelems),          safe(r.level),
        QString::number(r.color),    QString::number(r.weight), safe(r.style),       QString::number(r.msclass),
        QString::number(r.prop),     QString::number(r.filePos), safe(r.mslink),     QString::number(r.ggkey),
    };
    for (double v : {r.x, r.y, r.z, r.minx, r.miny, r.minz, r.maxx, r.maxy, r.maxz})
        f.append(fixed(v, n));
    // There is no comma at the end: whoever adds a tail must put one in between, or fields 21 and
    // 22 would run together.
    return f.join(u',');
}

QString formatVrxCellTail(const Tvrx_cell& c)
{
    // Fields 22 to 27 in the order parseVrxRow reads them for type 2. Angles get 2 decimals and
    // the other reals 3, whatever the digits setting says.
    return fixed(c.rotation, 2) + u',' + fixed(c.rotx, 3) + u',' + fixed(c.roty, 3) + u',' + fixed(c.scale, 3) +
           u',' + QString::number(c.celltype) + u',' + safe(c.cellname);
}

QString formatVrxTextTail(const Tvrx_text& t)
{
    // Fields 22 to 33 of type 17. The free texts pass through safe(), since a comma in one of them
    // would shift every field behind it.
    return fixed(t.rotation, 2) + u',' + fixed(t.rotx, 3) + u',' + fixed(t.roty, 3) + u',' +
           QString::number(t.tateyoko) + u',' + QString::number(t.justification) + u',' + safe(t.fontname) + u',' +
           fixed(t.height, 3) + u',' + fixed(t.width, 3) + u',' + fixed(t.space, 3) + u',' +
           QString::number(t.under) + u',' + fixed(t.slant, 3) + u',' + safe(t.msString);
}

QString formatVrxFillTail(const Tvrx_shape& f)
{
    // Fields 22 to 27 of type 6, with the hatch angle and spacing straight after the fill colour.
    return QString::number(f.fillcolor) + u',' + fixed(f.hatangle, 2) + u',' + fixed(f.hatspace, 3) + u',' +
           QString::number(f.hatcolor) + u',' + QString::number(f.hatweight) + u',' + QString::number(f.hatstyle);
}

int SetVRXElementType(VrxSourceShape::Kind kind, int pointCount)
{
    if (kind == VrxSourceShape::Kind::Line)
        return pointCount == 2 ? 3 : pointCount > 5000 ? 12 : 4;
    return pointCount > 5000 ? 14 : 6;
}

VrxRowWriter::VrxRowWriter(VrxWriteSettings settings, const QString& level, VrxPointConverter convert)
    : m_settings(std::move(settings)), m_level(level), m_convert(std::move(convert))
{
    m_settings.digits = std::clamp(m_settings.digits, 0, 15);
}

bool VrxRowWriter::convert(const XYZ& in, XYZ& out) const
{
    // Without a converter the points pass unchanged. On failure out is left as it was.
    if (!m_convert) {
        out = in;
        return true;
    }
    const auto c = m_convert(in);
    if (!c)
        return false;
    out = *c;
    return true;
}

void VrxRowWriter::writeLine(const QString& line)
{
    m_out += platform::encodeCp932(line);
    m_out += "\r\n";
}

bool VrxRowWriter::add(const VrxSourceShape& shape)
{
    using Kind = VrxSourceShape::Kind;
    Tvrx r;
    r.level = m_level;
    r.color = 0;
    r.weight = 1;
    r.style = QStringLiteral("0");
    r.numelems = QStringLiteral("0");
    // The shape's uid travels in the mslink field as text.
    r.mslink = QString::number(shape.uid);
    r.filePos = 0;

    if (shape.kind == Kind::Point) {
        // A point shape without points is no failure: it writes nothing and returns true.
        // Otherwise only the first point of the first part is written.
        if (shape.parts.isEmpty() || shape.parts.first().isEmpty())
            return true;
        XYZ p;
        if (!convert(shape.parts.first().first(), p))
            return false;
        r.x = p.x;
        r.y = p.y;
        r.z = p.z;
        r.ggkey = 0;
        r.pnts = QStringLiteral("1");
        if (m_settings.pointType == VrxPointType::Cell) {
            r.elemType = 2;
            r.cell.scale = 1.0;
            r.cell.cellname = m_settings.cellNameOrFieldName;
            writeLine(FormatVRXElementRow(r, m_settings.digits) + u',' + formatVrxCellTail(r.cell));
        } else {
            r.elemType = 17;
            r.text.justification = 2;
            r.text.fontname = QStringLiteral("Kanji");
            r.text.height = 1.0;
            r.text.width = 1.0;
            // An empty value is replaced by a notice that names the field, so the text element is
            // still written and shows what is lacking.
            r.text.msString = shape.fieldValue.isEmpty()
                                  ? m_settings.cellNameOrFieldName + QStringLiteral("は取得できませんでした")
                                  : shape.fieldValue;
            writeLine(FormatVRXElementRow(r, m_settings.digits) + u',' + formatVrxTextTail(r.text));
        }
        return true;
    }

    if (shape.kind != Kind::Line && shape.kind != Kind::Polygon && shape.kind != Kind::MultiPatch)
        return true;

    // Convert everything first so that a failure leaves no half-written shape.
    QList<QList<XYZ>> parts;
    int count = 0;
    for (const QList<XYZ>& part : shape.parts) {
        QList<XYZ> converted;
        converted.reserve(part.size());
        for (const XYZ& p : part) {
            XYZ c;
            if (!convert(p, c))
                return false;
            converted.append(c);
        }
        count += int(converted.size());
        parts.append(std::move(converted));
    }

    // The count covers all parts together and all of them get the same type: a line of two 2-point
    // parts is type 4, not 3.
    r.elemType = SetVRXElementType(shape.kind, count);
    // A single part keeps 0. The first shape with several parts gets 1 on all its rows, the next
    // one 2. The counter moves only after every point has converted, so a failed shape uses up no
    // number.
    r.ggkey = parts.size() < 2 ? 0 : ++m_ggkey;
    Tvrx_shape fill;
    fill.fillcolor = -1;
    fill.hatangle = -1.0;
    fill.hatspace = -1.0;
    fill.hatcolor = -1;
    fill.hatweight = -1;
    fill.hatstyle = -1;
    const QString fillTail = u',' + formatVrxFillTail(fill);
    for (const QList<XYZ>& part : parts) {
        for (qsizetype i = 0; i < part.size(); ++i) {
            // Four points are marked 1, 2, 3, E. A part of one point is written as a lone "E",
            // which assembleVrx adds to the element before it.
            r.pnts = i == part.size() - 1 ? QStringLiteral("E") : QString::number(i + 1);
            r.x = part.at(i).x;
            r.y = part.at(i).y;
            r.z = part.at(i).z;
            QString line = FormatVRXElementRow(r, m_settings.digits);
            // A MultiPatch gets the same type numbers as a polygon but its rows stop after field
            // 21. On reading, the absent fields count as empty, which note() does not report.
            if (shape.kind == Kind::Polygon)
                line += fillTail;
            writeLine(line);
        }
    }
    return true;
}

} // namespace vrx
