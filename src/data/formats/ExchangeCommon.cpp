/*
 * Carries file content from bytes to lines, from lines to fields and from fields to numbers, and
 * also makes text fit for delimited rows and layer names. The usual path is decodeFileLines once,
 * a split per line, then a parse or OrZero reader per field. Failures come back as values, never
 * as exceptions: nullopt from the parse functions, 0 from the OrZero number readers, an empty
 * string from fieldAt. Circle stroking takes two steps, because strokeCircle sets no upper limit
 * and relies on boundedSegments having been applied to the count.
 */
#include "data/formats/ExchangeCommon.h"

#include "platform/TextCodec.h"

#include <cmath>
#include <limits>

namespace exchange {
namespace {

// Trim() of the class library: characters up to U+0020 go, other blanks (the
// ideographic blank among them) stay.
QStringView trimLow(QStringView t)
{
    // Text of blanks alone moves b up to e, so the second loop stops at once and the result is an
    // empty view.
    qsizetype b = 0;
    qsizetype e = t.size();
    while (b < e && t.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && t.at(e - 1).unicode() <= 0x20)
        --e;
    return t.sliced(b, e - b);
}

} // namespace

bool hasFatal(const QList<FormatIssue>& issues)
{
    return firstFatal(issues) != nullptr;
}

// The pointer leads into the caller's list, so it holds while that list lives unchanged; don't
// pass a temporary and keep the result.
const FormatIssue* firstFatal(const QList<FormatIssue>& issues)
{
    for (const FormatIssue& i : issues)
        if (i.severity == TGIS_IssueSeverity::Fatal)
            return &i;
    return nullptr;
}

QStringList splitFileLines(const QString& text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        // "a\r\nb" adds "a" at i = 1, steps over the LF and sets start to 3, so the pair counts as
        // one terminator.
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // After a final terminator start equals n and nothing is added; "a\n\n" gives "a" and one
    // empty line.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QStringList decodeFileLines(QByteArrayView bytes, QList<qsizetype>* byteEnds)
{
    QStringList lines;
    if (byteEnds)
        byteEnds->clear();
    const bool utf8 = platform::hasUtf8Bom(bytes);
    const qsizetype n = bytes.size();
    // The mark is skipped for decoding, yet the offsets in byteEnds still count from the first
    // byte of the file, mark included.
    qsizetype start = utf8 ? 3 : 0;
    // Takes the bytes from start to end as a line and moves start to next, past the terminator.
    // Both lists grow here together, so they keep the same length.
    auto take = [&](qsizetype end, qsizetype next) {
        const QByteArrayView line = bytes.sliced(start, end - start);
        lines.append(utf8 ? QString::fromUtf8(line) : platform::decodeCp932(line));
        if (byteEnds)
            byteEnds->append(next);
        start = next;
    };
    // CR and LF never occur inside a CP932 character (trail bytes start at 0x40),
    // so splitting the bytes before decoding is safe.
    for (qsizetype i = start; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        // Fixed before i steps over the LF of a pair, otherwise the CR would end up in the line.
        const qsizetype end = i;
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        take(end, i + 1);
    }
    if (start < n)
        take(n, n);
    return lines;
}

QStringList splitFields(QStringView text, QChar delimiter)
{
    QStringList fields;
    // " 1  2 " is trimmed to "1  2"; "1" is added at i = 1, the inner loop swallows the second
    // blank, and start becomes 3 for "2". Trimming also takes tabs off the ends, while a tab
    // inside stays part of its field.
    if (delimiter == u' ') {
        const QStringView t = trimLow(text);
        // Blank-only text has no fields here, whereas empty text with another delimiter gives one
        // empty field.
        if (t.isEmpty())
            return fields;
        qsizetype start = 0;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t.at(i) != u' ')
                continue;
            fields.append(t.sliced(start, i - start).toString());
            while (i + 1 < t.size() && t.at(i + 1) == u' ')
                ++i;
            start = i + 1;
        }
        fields.append(t.sliced(start).toString());
        return fields;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == delimiter) {
            fields.append(text.sliced(start, i - start).toString());
            start = i + 1;
        }
    }
    // Runs even when start is at the end: "a,,b," gives "a", "", "b" and "".
    fields.append(text.sliced(start).toString());
    return fields;
}

// Blanks get no special handling here: nothing is trimmed and a run of delimiters gives empty
// fields.
QList<QStringView> splitFieldViews(QStringView text, QChar delimiter)
{
    QList<QStringView> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == delimiter) {
            fields.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    fields.append(text.sliced(start));
    return fields;
}

QString fieldAt(const QStringList& fields, int n)
{
    return n >= 1 && n <= fields.size() ? fields.at(n - 1) : QString();
}

std::optional<int> parseInteger(QStringView text)
{
    const QStringView t = trimLow(text);
    if (t.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (t.at(0) == u'+' || t.at(0) == u'-') {
        negative = t.at(0) == u'-';
        i = 1;
    }
    // A sign with no digit after it is not a number.
    if (i == t.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Lets 2147483648 through, one above the int maximum, because it is valid with a minus
        // sign. Stopping inside the loop also keeps a long digit string from overflowing the
        // 64-bit value.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Settles the case left open above: "-2147483648" passes, "2147483648" does not.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

std::optional<double> parseReal(QStringView text)
{
    const QStringView t = trimLow(text);
    if (t.isEmpty())
        return std::nullopt;
    // Only the characters of a plain decimal number: QString's reader would also
    // take "inf", "nan" and hexadecimal forms.
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'+' || u == u'-' || u == u'e' || u == u'E'))
            return std::nullopt;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// "12.5" gives 0, not 12, and a bad value looks the same as a real zero; call parseInteger where
// the difference matters.
int intOrZero(QStringView text)
{
    return parseInteger(text).value_or(0);
}

double realOrZero(QStringView text)
{
    return parseReal(text).value_or(0.0);
}

QString textOrZero(const QString& text)
{
    return trimLow(text).isEmpty() ? QStringLiteral("0") : text;
}

QString textOrZero(QStringView text)
{
    return trimLow(text).isEmpty() ? QStringLiteral("0") : text.toString();
}

QString sanitizeDelimitedText(QString text)
{
    // The pair goes first, otherwise CR LF would turn into two blanks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    text.replace(u',', QChar(0xFF0C));
    return text;
}

QString baseNameUpToFirstDot(const QString& filePath)
{
    // Paths stored by Windows programs may still use "\".
    QString name = filePath;
    // The folder is cut off before the dot is sought, so a dot in a folder name does no harm:
    // "C:\v1.2\a.b.csv" gives "a". A name that starts with a dot gives an empty string.
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.indexOf(u'.');
    return dot >= 0 ? name.left(dot) : name;
}

QString sanitizeNamePart(QString text)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    // Characters are replaced one for one, so the length stays, but different texts can meet:
    // "a/b" and "a:b" both become "a_b".
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c))
            c = u'_';
    }
    return text;
}

int boundedSegments(double value)
{
    // Written as a negation so that NaN, which fails any comparison, lands here too. Both limits
    // are tested before the cast, since converting a double outside the int range is undefined;
    // 100.7 gives 100.
    if (!(value >= MinCircleSegments))
        return MinCircleSegments;
    if (value >= MaxCircleSegments)
        return MaxCircleSegments;
    return int(value);
}

QList<XYZ> strokeCircle(const XYZ& centre, double radius, int segments)
{
    // The system's degree conversions take pi with 15 digits.
    constexpr double Pi = 3.14159265358979;
    segments = std::max(segments, 1);
    QList<XYZ> points;
    points.reserve(segments + 1);
    for (int i = 0; i < segments; ++i) {
        const double a = 2.0 * Pi * double(i) / double(segments);
        points.append({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z});
    }
    // Copied rather than computed at the full angle, where rounding would leave the ring slightly
    // open.
    points.append(points.first());
    return points;
}

} // namespace exchange
