/*
 * Turns raw bytes of DM records into values through stateless functions: fields are cut by column,
 * then parsed as numbers or decoded as text. The views handed out point into the caller's bytes,
 * so that buffer must outlive them. A whole file is meant to pass through DetectDMEncoding first,
 * because the text functions take its answer as a parameter and do not work it out again, except
 * for annotation texts. The remaining functions are pure arithmetic and lookups for origin, unit,
 * zone, datum and scale, plus a cheap test of whether some bytes are a DM file at all.
 */
#include "data/formats/DMFormat.h"

#include "platform/TextCodec.h"
#include "shared/core/jis2sjis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace dm {
namespace {

constexpr bool isSpace(char c) { return c == ' '; }

// Blanks around the value; nothing else is trimmed (a tab is not a DM blank).
QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && isSpace(v[b]))
        ++b;
    while (e > b && isSpace(v[e - 1]))
        --e;
    // For a field of blanks only, b has reached e and the second loop does not run, so this gives
    // an empty view.
    return v.sliced(b, e - b);
}

bool isAscii(QByteArrayView v)
{
    for (char c : v)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

} // namespace

QByteArrayView fieldBytes(QByteArrayView line, Columns c)
{
    const qsizetype from = qsizetype(c.first) - 1;
    // Tested before slicing because QByteArrayView::sliced needs a position and length inside the
    // view. On a line of 33 bytes, columns 31 to 35 start at offset 30 and give the 3 bytes that
    // exist.
    if (from < 0 || from >= line.size() || c.last < c.first)
        return {};
    const qsizetype len = std::min<qsizetype>(c.width(), line.size() - from);
    return line.sliced(from, len);
}

bool isBlank(QByteArrayView bytes)
{
    for (char c : bytes)
        if (!isSpace(c))
            return false;
    return true;
}

std::optional<int> parseIntField(QByteArrayView field)
{
    const QByteArrayView v = trimmed(field);
    if (v.isEmpty())
        return 0;
    qsizetype i = 0;
    bool negative = false;
    if (v[0] == '-' || v[0] == '+') {
        negative = v[0] == '-';
        ++i;
    }
    // A sign without digits is an error, unlike a blank field, which is 0.
    if (i == v.size())
        return std::nullopt;
    long long value = 0;
    for (; i < v.size(); ++i) {
        const char c = v[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so the long long cannot overflow however long the field is.
        // The limit is on the magnitude before the sign is applied: -2147483647 passes,
        // -2147483648 does not.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(negative ? -value : value);
}

std::optional<double> parseNumberField(QByteArrayView field)
{
    const QByteArrayView v = trimmed(field);
    if (v.isEmpty())
        return 0.0;
    // Coordinates are integers almost always; keep that path free of from_chars.
    if (const auto i = parseIntField(v))
        return double(*i);
    // Otherwise only an optional sign, digits and one "." (no exponent, no "inf").
    qsizetype i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
    // Reached by fractions, by whole numbers too large for int, and by malformed text.
    // "3000000000" fails parseIntField but still comes back from here as a double.
    int digits = 0;
    int dots = 0;
    for (qsizetype k = i; k < v.size(); ++k) {
        if (v[k] == '.')
            ++dots;
        else if (v[k] >= '0' && v[k] <= '9')
            ++digits;
        else
            return std::nullopt;
    }
    // Refuses a lone "." or sign and a second point; "5." and ".5" both pass.
    if (digits == 0 || dots > 1)
        return std::nullopt;
    double out = 0.0;
    // std::from_chars accepts no leading "+", so parsing starts after the sign and the minus is
    // put back at the end.
    const char* b = v.data() + i;
    const char* e = v.data() + v.size();
    const auto r = std::from_chars(b, e, out, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    return v[0] == '-' ? -out : out;
}

QByteArrayView withoutUtf8Bom(QByteArrayView bytes)
{
    return platform::hasUtf8Bom(bytes) ? bytes.sliced(3) : bytes;
}

namespace {

// JIS X 0208 rows that hold characters: symbols, digits, kana, Greek,
// Cyrillic, box drawing (0x21-0x28) and kanji (0x30-0x74).
bool isJisRow(uchar j1) { return (j1 >= 0x21 && j1 <= 0x28) || (j1 >= 0x30 && j1 <= 0x74); }
bool isJisKanaOrKanjiRow(uchar j1) { return j1 == 0x24 || j1 == 0x25 || (j1 >= 0x30 && j1 <= 0x74); }
bool isJisByte(uchar b) { return b >= 0x21 && b <= 0x7E; }

// Where the first "M " line of the file starts, or -1.
qsizetype findSheetLine(QByteArrayView bytes)
{
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (bytes.sliced(pos).startsWith("M "))
            return pos;
        const qsizetype lf = bytes.indexOf('\n', pos);
        // A carriage return is looked for once no line feed is left; with CR LF endings the line
        // feed ends the line and the next one starts cleanly.
        const qsizetype cr = lf < 0 ? bytes.indexOf('\r', pos) : -1; // a file with CR line ends only
        const qsizetype end = lf >= 0 ? lf : cr;
        if (end < 0)
            return -1;
        pos = end + 1;
    }
    return -1;
}

} // namespace

bool looksLikeRawJis(QByteArrayView text)
{
    const QByteArrayView v = trimmed(text);
    // Pairs take two bytes each, so an odd length cannot be raw JIS.
    if (v.isEmpty() || v.size() % 2 != 0)
        return false;
    bool kanaOrKanji = false;
    bool plainName = true;
    for (qsizetype i = 0; i < v.size(); i += 2) {
        const uchar j1 = uchar(v[i]);
        const uchar j2 = uchar(v[i + 1]);
        if (!isJisByte(j1) || !isJisByte(j2) || !isJisRow(j1))
            return false;
        kanaOrKanji = kanaOrKanji || isJisKanaOrKanjiRow(j1);
        // Digits and letters are also valid pair bytes: "8686" would read as two kanji. A text
        // made only of name characters is therefore taken as a plain name, while one other byte
        // anywhere is enough to lift that suspicion.
        for (const uchar b : {j1, j2})
            plainName = plainName && ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                                       b == '-' || b == '.' || b == '_');
    }
    return kanaOrKanji && !plainName;
}

bool isRawJisText(QByteArrayView text)
{
    // Differs from looksLikeRawJis in that the caller already knows the text is double-byte, so
    // neither the plain-name test nor the need for kana or kanji applies.
    const QByteArrayView v = trimmed(text);
    if (v.isEmpty() || v.size() % 2 != 0)
        return false;
    for (qsizetype i = 0; i < v.size(); i += 2)
        if (!isJisByte(uchar(v[i])) || !isJisByte(uchar(v[i + 1])) || !isJisRow(uchar(v[i])))
            return false;
    return true;
}

DMEncoding DetectDMEncoding(QByteArrayView bytes)
{
    if (platform::hasUtf8Bom(bytes))
        return DMEncoding::Utf8;
    // Valid UTF-8 is tried first because its multi-byte pattern is strict and Shift-JIS text
    // seldom fits it by chance. The reverse test would prove little.
    if (!isAscii(bytes))
        return bytes.isValidUtf8() ? DMEncoding::Utf8 : DMEncoding::Cp932;
    const qsizetype m = findSheetLine(bytes);
    if (m < 0)
        return DMEncoding::Cp932;
    qsizetype end = m;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
        ++end;
    const QByteArrayView line = bytes.sliced(m, end - m);
    // In a 7-bit file the two name fields of the "M " line decide for the whole file; one of them
    // being raw JIS is enough.
    return looksLikeRawJis(fieldBytes(line, header::SheetName)) || looksLikeRawJis(fieldBytes(line, header::SheetNote))
               ? DMEncoding::Jis7
               : DMEncoding::Cp932;
}

QString decodeRawJis(QByteArrayView codes, bool* lossless)
{
    QByteArray sjis;
    sjis.reserve(codes.size());
    qsizetype i = 0;
    while (i < codes.size()) {
        const uchar b = uchar(codes[i]);
        // Two neighbouring bytes in the range 0x21 to 0x7E make a pair. Anything else advances by
        // one byte, so a blank between texts does not shift the pairing of what follows it.
        if (isJisByte(b) && i + 1 < codes.size() && isJisByte(uchar(codes[i + 1]))) {
            sjis += JisToSjisChar(b, uchar(codes[i + 1]));
            i += 2;
        } else {
            sjis += char(b); // a blank of the padding, or a lone last byte
            ++i;
        }
    }
    return decodeText(sjis, DMEncoding::Cp932, lossless);
}

QString decodeText(QByteArrayView bytes, DMEncoding encoding, bool* lossless)
{
    if (lossless)
        *lossless = true;
    // ASCII bytes mean the same in CP932 and UTF-8, so no decoder is needed. Raw JIS is also 7-bit
    // and would come back from here as its plain bytes; decodeRawJis must be called for it.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (encoding == DMEncoding::Utf8) {
        if (lossless)
            *lossless = bytes.isValidUtf8();
        return QString::fromUtf8(bytes);
    }
    return platform::decodeCp932(bytes, lossless);
}

QString textField(QByteArrayView line, Columns c, DMEncoding encoding)
{
    return decodeText(fieldBytes(line, c), encoding);
}

QByteArrayView leadingChars(QByteArrayView bytes, DMEncoding encoding, int maxChars)
{
    qsizetype i = 0;
    int chars = 0;
    const qsizetype n = bytes.size();
    while (i < n && chars < maxChars) {
        const uchar b = uchar(bytes[i]);
        qsizetype len = 1;
        switch (encoding) {
        case DMEncoding::Cp932:
            // Bytes 0xA1 to 0xDF are half-width katakana in CP932 and take one byte, which is why
            // the lead bytes form two ranges.
            len = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
            break;
        case DMEncoding::Utf8:
            len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            break;
        case DMEncoding::Jis7:
            len = isJisByte(b) ? 2 : 1;
            break;
        }
        // A character cut off by the end of the input counts as one and takes just the bytes left,
        // which keeps first() within range.
        i += std::min(len, n - i);
        ++chars;
    }
    return bytes.first(i);
}

QString decodeAnnotationText(QByteArrayView raw, DMEncoding encoding, bool* wasJis, bool* lossless)
{
    // Each ideographic blank is two "!", so six of them give 12 and pass the threshold of 10,
    // while five give exactly 10 and do not. The count is used for CP932 files alone, since the
    // other encodings are already settled.
    const bool jis = encoding == DMEncoding::Jis7 ||
                     (encoding == DMEncoding::Cp932 && isAscii(raw) && raw.count('!') > annotation::JisBangThreshold);
    if (wasJis)
        *wasJis = jis;
    if (jis)
        return decodeRawJis(raw, lossless);
    return decodeText(raw, encoding, lossless);
}

qsizetype firstControlByte(QByteArrayView bytes)
{
    const auto control = [](uchar b) {
        return (b < 0x20 || b == 0x7F) && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1B && b != 0x1A;
    };
    const char* d = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // Eight bytes at a time: a word without a byte below 0x20 and without
    // 0x7F holds none (most words of a sheet); one that has one is looked
    // at byte by byte.
    constexpr quint64 kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        // Copied with memcpy because the data need not be aligned for a 64-bit read. Byte order
        // has no effect, as the masks are only tested for being nonzero.
        std::memcpy(&w, d + i, 8);
        // Subtracting 0x20 from each byte sets the high bit of those below it, and ~w drops bytes
        // that had it set already. A borrow can also mark the neighbour of such a byte, but only
        // in a word that holds a real one.
        const quint64 below = (w - kOnes * 0x20) & ~w & kHighs;
        const quint64 del = w ^ (kOnes * 0x7F);
        // The XOR turned 0x7F into zero, and this is the usual test for a zero byte in a word.
        const quint64 isDel = (del - kOnes) & ~del & kHighs;
        if (!(below | isDel))
            continue;
        // A marked word may hold just a tab or a line end, which are allowed, so the exact test
        // decides and the search goes on if it finds nothing.
        for (qsizetype k = i; k < i + 8; ++k)
            if (control(uchar(d[k])))
                return k;
    }
    // The last bytes, fewer than eight, that do not fill a word.
    for (; i < n; ++i)
        if (control(uchar(d[i])))
            return i;
    return -1;
}

bool isBlankFile(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

double DMSheetHeader::originX() const
{
    // The factor applies to the main part alone; the sub part is in millimetres at every scale. At
    // 1:10000, an originEast of 1200 with a subEast of 500 gives 10 * 1200 + 0.5 = 12000.5 m.
    return DMHeaderOriginFactor(scale) * double(originEast) + subEast / 1000.0;
}

double DMSheetHeader::originY() const
{
    return DMHeaderOriginFactor(scale) * double(originNorth) + subNorth / 1000.0;
}

double GetDMHeaderValue(const DMSheetHeader& h, int code)
{
    switch (code) {
    case 100:
        return h.originX();
    case 101:
        return h.originY();
    case 102:
        return h.scale;
    case 200:
        return h.unitCode;
    default:
        return 0.0;
    }
}

int DMZoneOfSheetCode(QByteArrayView code)
{
    code = trimmed(code);
    if (code.size() < 3 || code[0] < '0' || code[0] > '1' || code[1] < '0' || code[1] > '9')
        return 0;
    const char letter = code[2];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
        return 0;
    const int zone = (code[0] - '0') * 10 + (code[1] - '0');
    // The first digit is 0 or 1, so the number cannot exceed 19 and the code turned away here is
    // "00".
    return zone >= 1 && zone <= 19 ? zone : 0;
}

DMDatum DMDatumNamed(const QString& text)
{
    // Compatibility normalization folds full-width letters and digits to ASCII and the ideographic
    // blank to a plain one, so full-width "ＪＧＤ ２０１１" matches "JGD2011" once blanks are removed.
    QString t = text.normalized(QString::NormalizationForm_KC).toUpper();
    t.remove(u' ');
    const auto any = [&t](std::initializer_list<const char16_t*> names) {
        for (const char16_t* n : names)
            if (t.contains(QString::fromUtf16(n)))
                return true;
        return false;
    };
    // The names with a year must be tried before the Tokyo datum: "日本測地系2011" also contains
    // "日本測地系" and would otherwise be taken for it.
    if (any({u"JGD2011", u"測地系2011", u"測地成果2011"}))
        return DMDatum::Jgd2011;
    if (any({u"JGD2000", u"測地系2000", u"測地成果2000"}))
        return DMDatum::Jgd2000;
    if (any({u"TOKYO", u"旧日本測地系"}) || (t.contains(u"日本測地系") && !t.contains(u"世界測地系")))
        return DMDatum::Tokyo;
    return DMDatum::Unnamed;
}

int DMPlaneZoneEpsg(int zone, DMDatum datum)
{
    if (zone < 1 || zone > 19)
        return 0;
    switch (datum) {
    case DMDatum::Jgd2000:
        // The zones are numbered consecutively in each series, so an offset is enough: zone 9
        // gives 2451 here, 30169 for Tokyo and 6677 for JGD2011.
        return 2442 + zone;
    case DMDatum::Tokyo:
        return 30160 + zone;
    case DMDatum::Jgd2011:
    case DMDatum::Unnamed:
        break;
    }
    return 6668 + zone;
}

QString DMPlaneZoneName(int zone, DMDatum datum)
{
    // An unnamed datum is shown as JGD2011, in step with the code DMPlaneZoneEpsg picks for it.
    // The zone is printed unchecked.
    const QString name = datum == DMDatum::Jgd2000 ? QStringLiteral("JGD2000")
                         : datum == DMDatum::Tokyo ? QStringLiteral("旧日本測地系")
                                                   : QStringLiteral("JGD2011");
    return QStringLiteral("平面直角座標系 第%1系 %2").arg(zone).arg(name);
}

int DMHeaderOriginFactor(double scale)
{
    // Compared exactly, so a scale such as 2500.5 falls under the factor 10.
    return (scale == 500 || scale == 1000 || scale == 2500 || scale == 5000) ? 1 : 10;
}

double DMCoordinate(int unitCode, double base, double value)
{
    switch (unitCode) {
    // With base 12000 and value 3500, code 1 gives 12003.5, code 10 gives 12035 and code 999 gives
    // 15500.
    case int(UnitCode::Millimetre):
        return base + value / 1000.0;
    case int(UnitCode::Centimetre):
        return base + value / 100.0;
    case int(UnitCode::Metre):
        return base + value;
    default:
        return 0.0;
    }
}

DMScaleUnit DMUnitForScale(double scale)
{
    if (scale == 500 || scale == 1000)
        return {int(UnitCode::Millimetre), 1000};
    if (scale == 2500 || scale == 5000)
        return {int(UnitCode::Centimetre), 100};
    return {int(UnitCode::Metre), 100};
}

int DMScaleClass(double scale)
{
    // The fraction is dropped first, so 500.9 still belongs to the class of 500.
    const double s = std::floor(scale);
    if (s < 1 || s > 10000)
        return 9;
    struct Step {
        double upTo;
        int cls;
    };
    static constexpr Step steps[] = {{50, 1},   {100, 2},  {250, 3},  {500, 4},
                                     {1000, 5}, {2500, 6}, {5000, 7}, {10000, 8}};
    // The steps must stay in ascending order, since the first limit that is not exceeded wins:
    // 2500 gives 6 and 2501 gives 7.
    for (const Step& st : steps)
        if (s <= st.upTo)
            return st.cls;
    // Reached only for NaN, for which all the comparisons above are false.
    return 9;
}

int DMCoordinateLineCount(int points, bool threeD)
{
    if (points <= 0)
        return 0;
    const int perLine = threeD ? 4 : 6;
    // Integer division rounded up: 13 points need (13 + 5) / 6 = 3 lines in 2-D and (13 + 3) / 4 =
    // 4 in 3-D.
    return (points + perLine - 1) / perLine;
}

bool IdentifyDM(QByteArrayView head)
{
    head = head.first(std::min<qsizetype>(head.size(), 8192));
    if (platform::hasUtf8Bom(head))
        head = head.sliced(3);
    qsizetype pos = 0;
    int lines = 0;
    while (pos < head.size() && lines < 64) {
        qsizetype end = head.indexOf('\n', pos);
        const bool complete = end >= 0;
        if (!complete)
            end = head.size();
        QByteArrayView line = head.sliced(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        // A zero byte means binary data or UTF-16, and ends the test at once, even if a later line
        // would match.
        if (line.contains('\0'))
            return false;
        // The line must reach the last scale column, so that the scale is not read from a
        // truncated field. A blank scale parses as 0 and does not count.
        if (line.startsWith("M ") && line.size() >= header::Scale.last) {
            const auto scale = parseIntField(fieldBytes(line, header::Scale));
            if (scale && *scale > 0)
                return true;
        }
        // Both counts only have to parse, so blank ones, which read as 0, are accepted too. This
        // also recognises a file whose start has element records but no usable sheet header.
        if (line.size() >= element::RecordCount.last && line[0] == 'E' && line[1] >= '1' && line[1] <= '7' &&
            parseIntField(fieldBytes(line, element::DataCount)) &&
            parseIntField(fieldBytes(line, element::RecordCount)))
            return true;
        // The last piece may be cut by the size limit; it has been tested like the others, and
        // there is nothing after it.
        if (!complete)
            break;
        pos = end + 1;
        ++lines;
    }
    return false;
}

} // namespace dm
