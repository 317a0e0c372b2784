/*
 * Reads a PLY file in two steps: the header text becomes a list of elements with their properties,
 * then a Body cursor walks the values in exactly that order. Nothing in the body marks where an
 * element begins, so unwanted values must still be read to keep the cursor in place. Problems
 * found on the way are thrown as a Fault, which parsePly catches and turns into an error with an
 * empty model. Face indices are checked against the vertex count while reading, so the vertex
 * element has to come before the faces.
 */
#include "data/formats/PlyFormat.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace ply {
namespace {

// Thrown by both the header code and Body, and caught only in parsePly, so it does not leave this
// unit.
struct Fault {
    QString text;
};

enum class Scalar { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Accepts the short and the sized name of each type, in lower case only. When the name is unknown,
// out keeps its value.
bool scalarOf(const QByteArray& name, Scalar& out)
{
    static const std::pair<const char*, Scalar> names[] = {
        {"char", Scalar::Int8},     {"int8", Scalar::Int8},       {"uchar", Scalar::UInt8},   {"uint8", Scalar::UInt8},
        {"short", Scalar::Int16},   {"int16", Scalar::Int16},     {"ushort", Scalar::UInt16}, {"uint16", Scalar::UInt16},
        {"int", Scalar::Int32},     {"int32", Scalar::Int32},     {"uint", Scalar::UInt32},   {"uint32", Scalar::UInt32},
        {"float", Scalar::Float32}, {"float32", Scalar::Float32}, {"double", Scalar::Float64}, {"float64", Scalar::Float64},
    };
    for (const auto& [n, s] : names)
        if (name == n) {
            out = s;
            return true;
        }
    return false;
}

// Bytes a value takes in a binary body; ASCII values are split at white space instead.
int sizeOf(Scalar s)
{
    switch (s) {
    case Scalar::Int8: case Scalar::UInt8: return 1;
    case Scalar::Int16: case Scalar::UInt16: return 2;
    case Scalar::Int32: case Scalar::UInt32: case Scalar::Float32: return 4;
    case Scalar::Float64: return 8;
    }
    return 1;
}

// countType has a meaning only when list is set: it is the type of the length stored before the
// list's values, which are of type.
struct Property {
    QByteArray name;
    Scalar type = Scalar::Float32;
    bool list = false;
    Scalar countType = Scalar::UInt8;
};

// The properties stand in header order, which is also the order of their values within each of the
// count records.
struct Element {
    QByteArray name;
    qint64 count = 0;
    QList<Property> properties;
};

enum class Encoding { Ascii, Little, Big };

// Values in the body, one at a time.
class Body {
public:
    // Keeps a view and not a copy, so the bytes must outlive the Body. The start position is the
    // first byte after the header.
    Body(QByteArrayView bytes, qsizetype at, Encoding e) : m_bytes(bytes), m_at(at), m_encoding(e) {}

    double next(Scalar s)
    {
        // In ASCII the declared type plays no part: each word is read as a double, whatever its
        // type says.
        if (m_encoding == Encoding::Ascii)
            return nextText();
        const int n = sizeOf(s);
        // Checked before the copy, so a cut-off file gives an error instead of a read past the
        // end. The eight bytes of raw fit the largest size, Float64.
        if (m_at + n > m_bytes.size())
            throw Fault{QStringLiteral("ファイルが途中で終わっています")};
        uchar raw[8];
        std::memcpy(raw, m_bytes.data() + m_at, size_t(n));
        m_at += n;
        const bool big = m_encoding == Encoding::Big;
        switch (s) {
        // The cast to qint8 keeps the sign: byte 0xFF reads as -1 here and as 255 for UInt8.
        // Single bytes need no byte order, and a double holds all the integer types here exactly.
        case Scalar::Int8: return double(qint8(raw[0]));
        case Scalar::UInt8: return double(raw[0]);
        case Scalar::Int16: return double(big ? qFromBigEndian<qint16>(raw) : qFromLittleEndian<qint16>(raw));
        case Scalar::UInt16: return double(big ? qFromBigEndian<quint16>(raw) : qFromLittleEndian<quint16>(raw));
        case Scalar::Int32: return double(big ? qFromBigEndian<qint32>(raw) : qFromLittleEndian<qint32>(raw));
        case Scalar::UInt32: return double(big ? qFromBigEndian<quint32>(raw) : qFromLittleEndian<quint32>(raw));
        case Scalar::Float32: return double(big ? qFromBigEndian<float>(raw) : qFromLittleEndian<float>(raw));
        case Scalar::Float64: return big ? qFromBigEndian<double>(raw) : qFromLittleEndian<double>(raw);
        }
        return 0.0;
    }

private:
    double nextText()
    {
        // Line ends count as plain white space, so a record may span lines or share one.
        while (m_at < m_bytes.size() && std::isspace(uchar(m_bytes[m_at])))
            ++m_at;
        const qsizetype start = m_at;
        while (m_at < m_bytes.size() && !std::isspace(uchar(m_bytes[m_at])))
            ++m_at;
        // An empty word can only mean that the data ran out, because white space was skipped
        // first.
        if (start == m_at)
            throw Fault{QStringLiteral("ファイルが途中で終わっています")};
        bool ok = false;
        const double v = QByteArray(m_bytes.data() + start, m_at - start).toDouble(&ok);
        if (!ok)
            throw Fault{QStringLiteral("数値ではない値 \"%1\" があります")
                            .arg(QString::fromLatin1(m_bytes.data() + start, std::min<qsizetype>(m_at - start, 40)))};
        return v;
    }

    QByteArrayView m_bytes;
    qsizetype m_at;
    Encoding m_encoding;
};

} // namespace

ParseResult parsePly(QByteArrayView bytes)
{
    ParseResult result;
    try {
        // Everything before this position is handled as header text, even in a binary file.
        const qsizetype end = QByteArrayView(bytes).indexOf(QByteArrayView("end_header"));
        if (!bytes.startsWith(QByteArrayView("ply")) || end < 0)
            throw Fault{QStringLiteral("PLY ファイルではありません")};
        qsizetype bodyAt = bytes.indexOf('\n', end);
        // A binary body starts right after the line feed, so being off by one byte would shift
        // each value. Without a line feed the body is empty, and the first value asked for raises
        // the end-of-file error.
        bodyAt = bodyAt < 0 ? bytes.size() : bodyAt + 1;
        const QList<QByteArray> lines = QByteArray(bytes.data(), end).split('\n');
        Encoding encoding = Encoding::Ascii;
        bool formatSeen = false;
        QList<Element> elements;
        PlyModel& model = result.model;
        for (const QByteArray& raw : lines) {
            // simplified also removes the carriage return of CR LF files and joins runs of spaces,
            // so the word counts tested below can be exact.
            const QList<QByteArray> w = raw.simplified().split(' ');
            if (w.isEmpty() || w[0].isEmpty() || w[0] == "ply" || w[0] == "obj_info")
                continue;
            if (w[0] == "comment") {
                // Eight characters are the word comment and one space; a bare comment line adds an
                // empty string.
                model.comments << QString::fromUtf8(raw.simplified().mid(8));
            } else if (w[0] == "format" && w.size() >= 2) {
                formatSeen = true;
                if (w[1] == "ascii")
                    encoding = Encoding::Ascii;
                else if (w[1] == "binary_little_endian")
                    encoding = Encoding::Little;
                else if (w[1] == "binary_big_endian")
                    encoding = Encoding::Big;
                else
                    throw Fault{QStringLiteral("PLY の形式 %1 は読めません").arg(QString::fromLatin1(w[1]))};
            } else if (w[0] == "element" && w.size() == 3) {
                bool ok = false;
                const qint64 count = w[2].toLongLong(&ok);
                if (!ok || count < 0)
                    throw Fault{QStringLiteral("要素 %1 の数が正しくありません").arg(QString::fromLatin1(w[1]))};
                // Property lines that follow attach to this element until the next one is
                // declared. A property before any element is refused as an unreadable line.
                elements.append(Element{w[1], count, {}});
            } else if (w[0] == "property" && !elements.isEmpty()) {
                Property p;
                // For the line property list uchar int vertex_indices, w[2] is the type of the
                // length, w[3] the type of the values and w[4] the name.
                if (w.size() == 5 && w[1] == "list") {
                    p.list = true;
                    if (!scalarOf(w[2], p.countType) || !scalarOf(w[3], p.type))
                        throw Fault{QStringLiteral("プロパティ %1 の型が正しくありません").arg(QString::fromLatin1(w[4]))};
                    p.name = w[4];
                } else if (w.size() == 3 && scalarOf(w[1], p.type)) {
                    p.name = w[2];
                } else {
                    throw Fault{QStringLiteral("読めないプロパティ行: %1").arg(QString::fromLatin1(raw.simplified().left(60)))};
                }
                elements.last().properties << p;
            } else {
                throw Fault{QStringLiteral("読めないヘッダー行: %1").arg(QString::fromLatin1(raw.simplified().left(60)))};
            }
        }
        // The encoding starts as ASCII, so without this test a binary body lacking a format line
        // would be read as text.
        if (!formatSeen)
            throw Fault{QStringLiteral("PLY の形式 (format) がありません")};

        // Every value takes at least one byte: counts beyond the file are refused before any allocation.
        for (const Element& e : elements)
            if (e.count > bytes.size())
                throw Fault{QStringLiteral("要素 %1 の数がファイルの大きさを超えています").arg(QString::fromLatin1(e.name))};

        Body body(bytes, bodyAt, encoding);
        // Stays -1 until a vertex element is met, so an index in an earlier face element fails the
        // range check.
        qint64 vertexCount = -1;
        for (const Element& e : elements) {
            const bool vertex = e.name == "vertex";
            const bool face = e.name == "face";
            // Positions within the property list, with -1 for absent. x and y are required; a
            // missing z leaves the height at 0.
            int ix = -1, iy = -1, iz = -1;
            if (vertex) {
                vertexCount = e.count;
                for (int i = 0; i < e.properties.size(); ++i) {
                    const Property& p = e.properties[i];
                    if (p.name == "x") ix = i;
                    else if (p.name == "y") iy = i;
                    else if (p.name == "z") iz = i;
                    else if (!p.list) model.vertexProperties << QString::fromLatin1(p.name);
                }
                if (ix < 0 || iy < 0)
                    throw Fault{QStringLiteral("頂点に x, y がありません")};
                model.xyz.reserve(e.count * 3);
            }
            for (qint64 n = 0; n < e.count; ++n) {
                double xyz[3] = {0, 0, 0};
                QList<double> others;
                for (int i = 0; i < e.properties.size(); ++i) {
                    const Property& p = e.properties[i];
                    if (p.list) {
                        const double count = body.next(p.countType);
                        // Limits the loop below and refuses fractions such as 3.5. The floor test
                        // also catches NaN, which passes both comparisons before it.
                        if (count < 0 || count > 65535 || std::floor(count) != count)
                            throw Fault{QStringLiteral("リストの長さ %1 が正しくありません").arg(count)};
                        QList<int> indices;
                        for (int k = 0; k < int(count); ++k) {
                            // Read for lists that are not kept too, since the next property starts
                            // after the last list value.
                            const double v = body.next(p.type);
                            if (face && (p.name == "vertex_indices" || p.name == "vertex_index")) {
                                // With 8 vertices, 0 to 7 pass and 8 is refused. Checking before
                                // the conversion to int ensures that a stored index points at an
                                // existing vertex.
                                if (v < 0 || v >= double(vertexCount) || std::floor(v) != v)
                                    throw Fault{QStringLiteral("面の頂点番号 %1 が頂点の数 %2 を超えています")
                                                    .arg(v)
                                                    .arg(std::max<qint64>(vertexCount, 0))};
                                indices << int(v);
                            }
                        }
                        // A face with fewer than three indices is read but dropped without an
                        // error.
                        if (face && indices.size() >= 3)
                            model.faces << indices;
                        continue;
                    }
                    // The read comes before the test, so other elements still move the cursor.
                    const double v = body.next(p.type);
                    if (!vertex)
                        continue;
                    if (i == ix) xyz[0] = v;
                    else if (i == iy) xyz[1] = v;
                    else if (i == iz) xyz[2] = v;
                    else others << v;
                }
                if (vertex) {
                    // Both lists grow once per vertex, and a vertex without extra properties adds
                    // an empty list. So properties[i] always belongs to the three numbers from
                    // xyz[i * 3].
                    model.xyz << xyz[0] << xyz[1] << xyz[2];
                    model.properties << others;
                }
            }
        }
    } catch (const Fault& f) {
        // Drops what was read before the fault, so a caller gets a complete model or an error,
        // never a partial one.
        result.model = PlyModel{};
        result.error = f.text;
    }
    return result;
}

} // namespace ply
