/*
 * Holds free helper functions for Japanese text and its widths, number fields, Windows and local
 * paths, file copying and listing, version values, program starts and window placement. The larger
 * helpers stand on the small ones: trimming feeds tokens and number parsing, parsing feeds the
 * record fields, and the separator and drive-part rules feed path normalising, which feeds
 * absolute paths. Bad input often yields a default such as 0, an empty text, false or -1; a failed
 * copy, a malformed version record and a failed program start throw VrlibError. The functions keep
 * no changing state between calls.
 */
#include "shared/core/vrlib.h"

#include "platform/Process.h"
#include "platform/SysInfo.h"
#include "platform/TextCodec.h"
#include "platform/VersionInfo.h"
#include "shared/core/jis2sjis.h"
#include "platform/SaveFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>

// The base class gets UTF-8 bytes for what(), while m_message keeps the QString as given.
VrlibError::VrlibError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kIdeographicBlank = u'\u3000';

// ---- full / half width ----------------------------------------------------------

// Full-width forms of U+FF61..U+FF9F (half-width punctuation and katakana). The two
// marks map to their spacing forms: a mark that follows a katakana it can voice is
// composed with it before this table is consulted.
constexpr std::array<char16_t, 0xFFA0 - 0xFF61> kHalfKanaToFull = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

constexpr char16_t kHalfVoiced = 0xFF9E;
constexpr char16_t kHalfSemiVoiced = 0xFF9F;
constexpr char16_t kCombiningVoiced = 0x3099;
constexpr char16_t kCombiningSemiVoiced = 0x309A;

// Signs with a full-width twin outside the ASCII block.
constexpr std::array<std::pair<char16_t, char16_t>, 7> kSigns = {{
    {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2}, {0x00AF, 0xFFE3},
    {0x00A6, 0xFFE4}, {0x00A5, 0xFFE5}, {0x20A9, 0xFFE6},
}};

// Indexes the table unchecked, so c must have passed isHalfKana.
char16_t fullOfHalfKana(char16_t c)
{
    return kHalfKanaToFull[c - 0xFF61];
}

bool isHalfKana(char16_t c)
{
    return c >= 0xFF61 && c <= 0xFF9F;
}

// The half-width form of a full-width katakana or mark without a voicing mark; 0 if none.
char16_t halfOfFullKana(char16_t c)
{
    // A linear search, as the table is ordered by half-width code. The combining marks are not in
    // it and are tested separately; ToHalfWidth meets them after decomposing a letter.
    for (size_t i = 0; i < kHalfKanaToFull.size(); ++i) {
        if (kHalfKanaToFull[i] == c)
            return char16_t(0xFF61 + i);
    }
    if (c == kCombiningVoiced)
        return kHalfVoiced;
    if (c == kCombiningSemiVoiced)
        return kHalfSemiVoiced;
    return 0;
}

// ---- paths ------------------------------------------------------------------------

bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

bool hasDriveLetter(const QString& p)
{
    return p.size() >= 2 && p[1] == u':' && p[0].isLetter() && p[0].unicode() < 0x80;
}

// The separator a path is written with: "\" for the stored Windows form.
QChar separatorOf(const QString& p)
{
    if (hasDriveLetter(p) || p.startsWith(QLatin1String("\\\\")))
        return u'\\';
    // Without a drive or UNC start, a path with both kinds of separator, or with none, counts as a
    // local one.
    if (p.contains(u'\\') && !p.contains(u'/'))
        return u'\\';
    return u'/';
}

// Splits off the drive part: "X:", "\\server\share", or "/" for a local absolute
// path. Returns its length; `rooted` tells whether the rest starts at a root.
qsizetype drivePartLength(const QString& p, bool* rooted)
{
    *rooted = false;
    if (hasDriveLetter(p)) {
        *rooted = p.size() > 2 && isSeparator(p[2]);
        return 2;
    }
    if (p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1])) {
        // UNC: the server and the share belong to the drive part.
        qsizetype i = 2;
        // For "\\srv\share\a" the first pass stops after srv at 5 and steps over the separator,
        // the second stops at 11, so the rest is "\a".
        for (int part = 0; part < 2; ++part) {
            while (i < p.size() && !isSeparator(p[i]))
                ++i;
            if (part == 0 && i < p.size())
                ++i;
        }
        *rooted = true;
        return i;
    }
    if (!p.isEmpty() && p[0] == u'/') {
        *rooted = true;
        return 0;
    }
    // A single leading backslash is not a root here, so GetAbsolutePath hangs such a name below
    // its base folder.
    return 0;
}

bool hasWildcards(const QString& s)
{
    return s.contains(u'*') || s.contains(u'?');
}

// Windows masks: "*.*" matches names without a dot too.
QString dirFilterOf(const QString& mask)
{
    if (mask.isEmpty() || mask == QLatin1String("*.*"))
        return QStringLiteral("*");
    return mask;
}

constexpr QDir::Filters kAnyFile = QDir::Files | QDir::Hidden | QDir::System;

} // namespace

// ---- Text -----------------------------------------------------------------------

QString TrimText(const QString& text)
{
    // Strips every character up to U+0020 at both ends, so tabs, line breaks and other control
    // characters go too. The ideographic blank stays; TrimZenkaku handles that one.
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= kBlank)
        ++b;
    while (e > b && text[e - 1].unicode() <= kBlank)
        --e;
    return text.mid(b, e - b);
}

QString CollapseSpaces(const QString& text)
{
    const QString t = TrimText(text);
    QString out;
    out.reserve(t.size());
    for (QChar c : t) {
        // The first blank of a run is kept and the rest are dropped. Tabs inside the text are left
        // alone.
        if (c == kBlank && !out.isEmpty() && out.back() == kBlank)
            continue;
        out += c;
    }
    return out;
}

// Returns the n-th field, counted from 1. Fields may be empty: for "a,,c" field 2 is empty, field
// 3 is "c" and field 4, past the end, is empty again. A blank as delimiter works on the collapsed
// text instead, so a run of blanks separates only once.
QString GetToken(QChar delimiter, const QString& text, int n)
{
    if (n <= 0)
        return {};
    QStringView rest = text;
    // Declared out here because rest becomes a view into it and must not outlive it.
    QString collapsed;
    if (delimiter == kBlank) {
        collapsed = CollapseSpaces(text);
        rest = collapsed;
    }
    QStringView field;
    for (int i = 0; i < n; ++i) {
        const qsizetype at = rest.indexOf(delimiter);
        if (at < 0) {
            field = rest;
            rest = {};
        } else {
            field = rest.left(at);
            rest = rest.mid(at + 1);
        }
    }
    return field.toString();
}

// Repeats pad once for each missing character, so a one-character pad meets the width exactly: "7"
// to width 3 with "0" gives "007". Longer text is returned whole, never cut.
QString PadLeft(const QString& text, int width, const QString& pad)
{
    const qsizetype times = width - text.size();
    if (times <= 0 || pad.isEmpty())
        return text;
    return pad.repeated(times) + text;
}

QString PadRight(const QString& text, int width, const QString& pad)
{
    const qsizetype times = width - text.size();
    if (times <= 0 || pad.isEmpty())
        return text;
    return text + pad.repeated(times);
}

QString RemoveLastChar(const QString& text)
{
    if (text.isEmpty())
        return text;
    // A character outside the BMP takes two UTF-16 units; cutting one would leave half a surrogate
    // pair.
    qsizetype cut = 1;
    if (text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate())
        cut = 2;
    return text.left(text.size() - cut);
}

QString TrimZenkaku(const QString& text)
{
    const QString t = TrimText(text);
    qsizetype b = 0;
    qsizetype e = t.size();
    // Both blanks are tested in one loop, so mixed runs of half-width and full-width blanks go
    // completely.
    auto blank = [](QChar c) { return c == kBlank || c == kIdeographicBlank; };
    while (b < e && blank(t[b]))
        ++b;
    while (e > b && blank(t[e - 1]))
        --e;
    return t.mid(b, e - b);
}

int CountChar(const QString& text, const QString& ch)
{
    if (ch.isEmpty())
        return 0;
    // Only the first UTF-16 unit of ch is searched for.
    return int(text.count(ch[0]));
}

bool HasDoubleByteChars(const QString& text)
{
    // Compares bytes in code page 932 with UTF-16 units: "aあ" has 3 bytes and 2 units, so the
    // answer is true. Half-width katakana take one byte and do not count.
    return platform::encodeCp932(text).size() != text.size();
}

bool IsDigitsOnly(const QString& text)
{
    if (text.isEmpty())
        return false;
    // The range test accepts ASCII digits only; QChar::isDigit would also take full-width ones.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool IsNumericText(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Tests the characters, not the form: "1-2" passes too, so a number parser still has to judge
    // the text.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.';
    });
}

// Works character by character: printable ASCII moves by a fixed distance ("A" 0x41 to 0xFF21),
// half-width katakana go through the table and a few signs through kSigns; anything else is
// copied.
QString ToFullWidth(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == kBlank) {
            out += QChar(kIdeographicBlank);
        } else if (c >= 0x21 && c <= 0x7E) {
            out += QChar(char16_t(c - 0x21 + 0xFF01));
        } else if (isHalfKana(c)) {
            const QChar full(fullOfHalfKana(c));
            const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
            // A voicing mark merges with the letter before it where Unicode has a composed form:
            // U+FF76 and U+FF9E give U+30AB + U+3099 = U+30AC, and the extra ++i skips the mark.
            // U+30A2 has no such form, so letter and mark are written separately. The test below
            // 0xFF9E keeps a mark from serving as the letter.
            if (c < 0xFF9E && (next == kHalfVoiced || next == kHalfSemiVoiced)) {
                const QChar mark(next == kHalfVoiced ? kCombiningVoiced : kCombiningSemiVoiced);
                const QString composed = (QString(full) + mark).normalized(QString::NormalizationForm_C);
                if (composed.size() == 1) {
                    out += composed;
                    ++i;
                    continue;
                }
            }
            out += full;
        } else {
            auto sign = std::find_if(kSigns.begin(), kSigns.end(), [c](const auto& s) { return s.first == c; });
            out += sign != kSigns.end() ? QChar(sign->second) : QChar(c);
        }
    }
    return out;
}

// Reverses the mapping of ToFullWidth; a voiced letter grows to two characters. The result is
// trimmed at the end, so blanks at the edges, former ideographic ones included, are lost.
QString ToHalfWidth(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == kIdeographicBlank) {
            out += QChar(kBlank);
        } else if (c >= 0xFF01 && c <= 0xFF5E) {
            out += QChar(char16_t(c - 0xFF01 + 0x21));
        } else if (const char16_t half = halfOfFullKana(c)) {
            out += QChar(half);
        } else if (c >= 0x30A1 && c <= 0x30FA) {
            // Voiced katakana: the base letter and the mark, each in half width.
            const QString d = QString(qc).normalized(QString::NormalizationForm_D);
            // U+30AC decomposes to U+30AB and U+3099, which become U+FF76 and U+FF9E. A letter
            // without a half-width base, such as U+30F0, is kept as it is.
            const char16_t base = d.size() == 2 ? halfOfFullKana(d[0].unicode()) : 0;
            if (base && isHalfKana(base)) {
                out += QChar(base);
                out += QChar(halfOfFullKana(d[1].unicode()));
            } else {
                out += qc;
            }
        } else {
            auto sign = std::find_if(kSigns.begin(), kSigns.end(), [c](const auto& s) { return s.second == c; });
            out += sign != kSigns.end() ? QChar(sign->first) : qc;
        }
    }
    return TrimText(out);
}

QString AbbreviateMiddle(const QString& text, int n)
{
    // Below 2n characters the two ends would overlap. With n = 2, "abcdefgh" becomes "ab...gh".
    if (text.size() < 2 * qsizetype(n))
        return text;
    return text.left(n) + QStringLiteral("...") + text.right(n);
}

QByteArray SpaceString(int n)
{
    // FixedWidthField relies on a negative count giving no blanks.
    return n > 0 ? QByteArray(n, ' ') : QByteArray();
}

QByteArray PadRightBytes(const QByteArray& bytes, int width, const QByteArray& filler)
{
    const qsizetype times = width - bytes.size();
    if (times <= 0 || filler.isEmpty())
        return bytes;
    return bytes + filler.repeated(times);
}

// Cuts the bytes first to last (1-based, both included) from a record, converts and trims them,
// and pads them to the same number of bytes. Mode 0 keeps the text, mode 1 turns JIS codes into
// characters, any other mode turns characters into JIS codes. Alignment "L" puts the blanks
// behind, anything else in front.
QByteArray FixedWidthField(const QByteArray& record, int first, int last, const QString& alignment, int mode)
{
    const int width = last - first + 1;
    if (width <= 0)
        return {};
    // For columns 3 to 6 the width is 4, from is 2 and 6 - 2 = 4 bytes are read. A record that
    // ends earlier gives fewer bytes, which the blanks make up.
    const int from = std::max(first, 1) - 1;
    const QByteArray value = record.mid(from, std::max(0, last - from));
    QString converted;
    if (mode == 0)
        converted = platform::decodeCp932(value);
    else if (mode == 1)
        converted = platform::decodeCp932(JisBytesToSjis(value));
    else
        converted = ToJisCodes(platform::decodeCp932(value));
    const QByteArray bytes = platform::encodeCp932(TrimZenkaku(converted));
    // Blanks are counted on the encoded bytes, since a double-byte character fills two columns. A
    // value wider than the field is not cut.
    const QByteArray blanks = SpaceString(width - int(bytes.size()));
    return alignment == QLatin1String("L") ? bytes + blanks : blanks + bytes;
}

// ---- Numbers and values --------------------------------------------------------------

int StrToIntDefZero(const QString& text)
{
    bool ok = false;
    // Base 10 is fixed, so "010" is 10. Text such as "1.5" or a number outside the int range fails
    // and gives 0.
    const int v = TrimText(text).toInt(&ok, 10);
    return ok ? v : 0;
}

double StrToFloatDefZero(const QString& text)
{
    const QString t = TrimText(text);
    bool ok = false;
    // The default locale is asked first, and its reading wins where both would accept the text;
    // the C locale then covers numbers with a decimal point. Infinity and NaN count as failures.
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

namespace {
QString quoted(const QString& s, bool quote)
{
    return quote ? QLatin1Char('"') + s + QLatin1Char('"') : s;
}
} // namespace

QString FormatIntField(const QString& text, bool quote)
{
    return quoted(QString::number(StrToIntDefZero(text)), quote);
}

QString FormatFloatField(const QString& text, bool quote)
{
    double v = StrToFloatDefZero(text);
    if (v == 0.0)
        v = 0.0; // no "-0"
    QString s = QString::number(v, 'g', 15);
    // The readers of these files expect "1E20" and "1.5E-5", not "1e+20" and "1.5e-05".
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        // For "1.5e-05" the exponent text "-05" loses its sign and its leading zero and is joined
        // again as "1.5E-5". At least one exponent digit is kept.
        QString exponent = s.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        exponent.remove(0, exponent.startsWith(u'-') || exponent.startsWith(u'+') ? 1 : 0);
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        s = s.left(e) + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return quoted(s, quote);
}

QString FormatTextField(const QString& text, bool quote)
{
    // A blank value becomes a bare 0, without quotes even when quote is set. Other text is passed
    // on untrimmed.
    if (TrimText(text).isEmpty())
        return QStringLiteral("0");
    return quoted(text, quote);
}

double RoundDecimal(double value, int digits)
{
    const double scale = std::pow(10.0, digits - 1);
    return std::floor(value * scale + 0.5) / scale;
}

// Rounds on the decimal digits rather than on the binary value, halves away from zero. The number
// is first written with 15 significant digits, then cut: 1.005, stored slightly below that value,
// reads 1.00500000000000, and with two decimals the 5 after "100" lifts it to "1.01".
QString FormatFixed(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 20);
    if (!std::isfinite(value))
        return QString::number(value);
    // d.dddddddddddddde[+-]XX: 15 significant digits.
    const QByteArray e = QByteArray::number(std::fabs(value), 'e', 14);
    const int at = int(e.indexOf('e'));
    QByteArray digits = e.left(1) + e.mid(2, at - 2);
    const int exponent = e.mid(at + 1).toInt();
    // Digits of value * 10^decimals before the point.
    const int keep = exponent + 1 + decimals;
    QByteArray n;
    // Past the 15 known digits zeros follow. When keep is below 0 the value is too small to reach
    // even the rounding place, and n stays empty.
    if (keep >= digits.size()) {
        n = digits + QByteArray(keep - int(digits.size()), '0');
    } else if (keep >= 0) {
        n = digits.left(keep);
        if (digits[keep] >= '5') {
            // The carry runs left over nines: 9.99 with one decimal keeps "99", becomes "00" and
            // gets a 1 in front, giving "10.0". With keep 0, n is empty, so 0.06 becomes a lone
            // "1", which the padding below turns into "0.1".
            int i = int(n.size()) - 1;
            while (i >= 0 && n[i] == '9')
                n[i--] = '0';
            if (i >= 0)
                n[i] = char(n[i] + 1);
            else
                n.prepend('1');
        }
    }
    // Guarantees one digit before the point that is inserted below.
    if (n.size() < decimals + 1)
        n.prepend(QByteArray(decimals + 1 - int(n.size()), '0'));
    while (n.size() > decimals + 1 && n[0] == '0')
        n.remove(0, 1);
    if (decimals > 0)
        n.insert(n.size() - decimals, '.');
    // When zeros and the point make up the whole text the sign is dropped, so -0.004 with two
    // decimals gives "0.00".
    const bool zero = n.count('0') + (decimals > 0 ? 1 : 0) == n.size();
    return QString::fromLatin1((value < 0 && !zero) ? "-" + n : n);
}

QString ColorToRGBText(std::uint32_t argb)
{
    // Alpha is dropped: 0xFF102030 gives "16:32:48".
    return QStringLiteral("%1:%2:%3").arg((argb >> 16) & 0xFF).arg((argb >> 8) & 0xFF).arg(argb & 0xFF);
}

// ---- Paths and files -------------------------------------------------------------------

QString AddLeadingBackslash(const QString& text)
{
    if (!text.isEmpty() && isSeparator(text[0]))
        return text;
    return separatorOf(text) + text;
}

QString RemoveLeadingBackslash(const QString& text)
{
    if (!text.isEmpty() && isSeparator(text[0]))
        return text.mid(1);
    return text;
}

QString AddTrailingBackslash(const QString& text)
{
    // An empty folder stays empty; adding a separator would turn it into the root.
    if (text.isEmpty() || isSeparator(text.back()))
        return text;
    return text + separatorOf(text);
}

QStringList SplitPathParts(const QString& path)
{
    QStringList parts;
    QString current;
    for (QChar c : path) {
        // Either separator splits, and runs of them or one at the end give no empty part.
        if (isSeparator(c)) {
            if (!current.isEmpty())
                parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

// Rebuilds the path from its parts in the separator style it already has. "." and ".." are
// resolved on the text alone, so links on the disk are not followed. "C:\a\..\..\b" gives "C:\b":
// the second ".." finds nothing left to remove and is dropped.
QString NormalizePath(const QString& path)
{
    const QChar sep = separatorOf(path);
    bool rooted = false;
    const qsizetype driveLength = drivePartLength(path, &rooted);
    QString drive = path.left(driveLength);
    if (sep == u'\\')
        drive.replace(u'/', u'\\');
    QStringList built;
    for (const QString& part : SplitPathParts(path.mid(driveLength))) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!built.isEmpty())
                built.removeLast();
            continue;
        }
        built.append(part);
    }
    const QString joined = built.join(sep);
    if (rooted)
        return drive + sep + joined;
    // A drive-relative ("C:a") or relative path stays relative.
    return drive + joined;
}

// A name with a drive part, even "C:a", or with a leading "/" stands alone and the base is
// ignored. Otherwise it is joined to the base: "C:\a" with "..\b" gives "C:\a\..\b" and so "C:\b".
// Whether such a result is absolute depends on the base.
QString GetAbsolutePath(const QString& baseFolder, const QString& name)
{
    bool rooted = false;
    const qsizetype driveLength = drivePartLength(name, &rooted);
    QString result;
    if (driveLength > 0 || (rooted && name.startsWith(u'/')))
        result = NormalizePath(name);
    else
        result = NormalizePath(AddTrailingBackslash(baseFolder) + RemoveLeadingBackslash(name));
    // Only a root keeps its separator.
    bool resultRooted = false;
    const qsizetype resultDrive = drivePartLength(result, &resultRooted);
    if (result.size() > resultDrive + 1 && isSeparator(result.back()))
        result.chop(1);
    return result;
}

// Tries _01, _02 and so on after the base name; from 100 the number simply grows longer. The name
// is only found free, not reserved, so the caller must create the file before asking again.
QString MakeUniqueFileName(const QString& folder, const QString& baseName, const QString& extension)
{
    QString prefix = folder;
    // A lone "/" is kept, and an empty folder adds no separator, which leaves the name relative to
    // the current folder.
    while (prefix.size() > 1 && prefix.endsWith(u'/'))
        prefix.chop(1);
    if (!prefix.isEmpty() && !prefix.endsWith(u'/'))
        prefix += u'/';
    for (qint64 n = 1;; ++n) {
        const QString candidate = prefix + baseName + u'_' + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) + extension;
        const QFileInfo info(candidate);
        // A dangling link is taken too: writing there would land elsewhere.
        if (!info.exists() && !info.isSymLink())
            return candidate;
    }
}

void ListFiles(QStringList& list, const QString& folder, const QString& mask)
{
    // Cleared first, so a refused mask leaves an empty list rather than old names. A mask applies
    // to names within the folder, hence no separators or dot folders.
    list.clear();
    if (mask.contains(u'/') || mask.contains(u'\\') || mask == QLatin1String("..") || mask == QLatin1String("."))
        return;
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // QDir matches name filters without case unless told otherwise, as Windows does.
    list = dir.entryList({dirFilterOf(mask)}, kAnyFile, QDir::Unsorted);
}

// Copies in blocks of 1 MiB, so memory use does not grow with the file. The target comes first in
// the arguments. A failed read or write cancels the output before it throws; only commit completes
// the copy.
void CopyFileByStream(const QString& target, const QString& source)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw VrlibError(QStringLiteral("ファイルを開けません: %1").arg(source));
    platform::SaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw VrlibError(QStringLiteral("ファイルを作成できません: %1").arg(target));
    QByteArray block;
    constexpr qint64 kBlock = 1 << 20;
    while (!in.atEnd()) {
        block = in.read(kBlock);
        // An empty block with an error set means a failed read. Without this test the write check
        // would pass on zero bytes and the loop could go on for ever.
        if (block.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            throw VrlibError(QStringLiteral("ファイルを読み込めません: %1").arg(source));
        }
        if (out.write(block) != block.size()) {
            out.cancelWriting();
            throw VrlibError(QStringLiteral("ファイルに書き込めません: %1").arg(target));
        }
    }
    if (!out.commit())
        throw VrlibError(QStringLiteral("ファイルに書き込めません: %1").arg(target));
}

// Gives -1 for a missing file or a folder. With "*" or "?" in the name part it gives the size of
// the first match in unsorted order, so a mask is only definite when one file fits it.
qint64 GetFileSizeByName(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!hasWildcards(info.fileName()))
        return info.isFile() ? info.size() : -1;
    const QDir dir = info.dir();
    const QFileInfoList matches = dir.entryInfoList({dirFilterOf(info.fileName())}, kAnyFile, QDir::Unsorted);
    return matches.isEmpty() ? -1 : matches.first().size();
}

bool SetFileDateTime(const QString& fileName, const QDateTime& localTime)
{
    if (!localTime.isValid())
        return false;
    QDateTime t = localTime.toLocalTime();
    const QDate d = t.date();
    if (d.year() < 1980 || d.year() > 2107)
        return false;
    const QTime tm = t.time();
    // Seconds are rounded down to an even number and milliseconds dropped: 10:20:37.5 becomes
    // 10:20:36.
    t.setTime(QTime(tm.hour(), tm.minute(), tm.second() / 2 * 2));
    QFile file(fileName);
    // Append: opening for writing must not truncate the file.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // QFile sets times only on an open file, hence the open above.
    return file.setFileTime(t, QFileDevice::FileModificationTime);
}

// ---- System, processes and windows ----------------------------------------------------

QString VersionKeyName(int keyIndex)
{
    static const std::array<const char*, 12> kKeys = {
        "Comments",     "CompanyName",      "FileDescription", "FileVersion",
        "InternalName", "LegalCopyright",   "LegalTrademarks", "OriginalFilename",
        "PrivateBuild", "ProductName",      "ProductVersion",  "SpecialBuild"};
    // Valid indexes run from 0 to 11; any other gives an empty name, which versionValue answers
    // with an empty value.
    if (keyIndex < 0 || keyIndex >= int(kKeys.size()))
        return {};
    return QString::fromLatin1(kKeys[size_t(keyIndex)]);
}

namespace {
QString versionValue(const platform::VersionReadResult& r, int keyIndex)
{
    // A malformed record throws before the key is looked at. Any other status but Ok, or a record
    // without the key, gives a text that is empty but not null.
    if (r.status == platform::VersionStatus::Malformed)
        throw VrlibError(kVersionInfoFailedMessage);
    const QString key = VersionKeyName(keyIndex);
    if (r.status != platform::VersionStatus::Ok || key.isEmpty())
        return QStringLiteral("");
    const QString v = r.record.value(key);
    return v.isNull() ? QStringLiteral("") : v;
}
} // namespace

QString GetAppVersionInfo(int keyIndex)
{
    return versionValue(platform::ownVersionRecord(), keyIndex);
}

QString GetFileVersionValue(const QString& fileName, int keyIndex)
{
    return versionValue(platform::readVersionRecord(fileName), keyIndex);
}

void GetUserAndComputerName(QString& userName, QString& computerName)
{
    // Without a network user name the caller's userName stays as it was, so it can hold a default;
    // computerName is always replaced.
    const QString user = platform::networkUserName();
    if (!user.isEmpty())
        userName = user;
    computerName = platform::computerName();
}

void RunOrActivate(const QString& executable, const QString& parameters, const QString& title)
{
    // splitCommand splits at blanks and keeps double-quoted parts together.
    RunOrActivate(executable, QProcess::splitCommand(parameters), title);
}

void RunOrActivate(const QString& executable, const QStringList& arguments, const QString& title)
{
    // An empty title skips the search for a window and goes straight to starting the program.
    if (!title.isEmpty() && platform::activateWindowByTitle(title))
        return;
    if (executable.isEmpty() || !platform::startDetached(executable, arguments))
        throw VrlibError(kProcessStartFailedMessage);
}

namespace {
// Types xdg-open would run rather than show.
bool isRunnable(const QString& localFile)
{
    static const char* const kRunnable[] = {
        "application/x-executable",  "application/x-sharedlib",   "application/x-pie-executable",
        "application/x-desktop",     "application/x-shellscript", "application/x-msdownload",
        "application/x-ms-dos-executable", "application/x-msi",   "application/x-perl",
        "text/x-python",             "application/x-python-code", "application/x-java-archive",
        "application/vnd.appimage",  "application/x-bat",         "application/x-ms-shortcut",
        "application/x-msdos-program"};
    const QMimeDatabase db;
    // The type by extension and the type by content are both checked, and one hit is enough: a
    // script named like a text can still be found by its content. inherits() also covers types
    // derived from the listed ones.
    for (const QMimeType& type : {db.mimeTypeForFile(localFile, QMimeDatabase::MatchExtension),
                                  db.mimeTypeForFile(localFile, QMimeDatabase::MatchContent)}) {
        for (const char* name : kRunnable) {
            if (type.inherits(QString::fromLatin1(name)))
                return true;
        }
    }
    return false;
}
} // namespace

// An existing path is taken first, so a file whose name looks like a URL is opened as a file. Then
// the four listed schemes go straight to xdg-open, and a file: URL is turned into a path. Anything
// else, such as a missing "C:\a.txt" with its scheme "c", gives false.
bool ShellOpen(const QString& fileOrUrl)
{
    if (fileOrUrl.isEmpty())
        return false;
    QString local;
    if (QFileInfo::exists(fileOrUrl)) {
        local = fileOrUrl;
    } else {
        const QUrl url(fileOrUrl, QUrl::TolerantMode);
        static const QStringList kSchemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                             QStringLiteral("mailto")};
        if (!url.isValid())
            return false;
        if (kSchemes.contains(url.scheme().toLower()))
            return platform::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
        if (!url.isLocalFile())
            return false;
        local = url.toLocalFile();
    }
    const QFileInfo info(local);
    if (!info.exists() || isRunnable(info.absoluteFilePath()))
        return false;
    // As a file: URL, so a name that starts with "-" is never read as an option.
    const QUrl fileUrl = QUrl::fromLocalFile(info.absoluteFilePath());
    return platform::startDetached(QStringLiteral("xdg-open"), {fileUrl.toString(QUrl::FullyEncoded)});
}

bool IsPlacementWord(const QString& word)
{
    // The same five words as the branches of PlaceFormRelative; change both together.
    return word == QStringLiteral("右下") || word == QStringLiteral("右上") || word == QStringLiteral("右上外") ||
           word == QStringLiteral("左上") || word == QStringLiteral("左下");
}

// Computes the form's new rectangle from the reference and the word; the size stays. An unknown
// word returns the form as it was, without the screen correction.
QRect PlaceFormRelative(const QRect& form, const QRect& reference, const QString& word, const QRect& screen)
{
    constexpr int kMargin = 5;
    const int w = form.width();
    const int h = form.height();
    // QRect::right() is x + width - 1, so the true edges are computed here.
    const int refRight = reference.x() + reference.width();
    const int refBottom = reference.y() + reference.height();
    QPoint at;
    // For a 200 x 100 form and an 800 x 600 reference at (0, 0) this gives (595, 495).
    if (word == QStringLiteral("右下"))
        at = {refRight - w - kMargin, refBottom - h - kMargin};
    else if (word == QStringLiteral("右上"))
        at = {refRight - w - kMargin, reference.y() + kMargin};
    else if (word == QStringLiteral("右上外"))
        at = {refRight - kMargin, reference.y() + kMargin};
    else if (word == QStringLiteral("左上"))
        at = {reference.x(), reference.y()};
    else if (word == QStringLiteral("左下"))
        at = {reference.x(), refBottom - h - kMargin};
    else
        return form;
    QRect placed(at, form.size());
    // The order matters: left and top are corrected last and so win over right and bottom when the
    // form is too large. An invalid screen rectangle turns the correction off.
    if (screen.isValid()) {
        // Keep the window reachable: inside the screen where it fits, else at its top left.
        if (placed.right() > screen.right())
            placed.moveRight(screen.right());
        if (placed.bottom() > screen.bottom())
            placed.moveBottom(screen.bottom());
        if (placed.left() < screen.left())
            placed.moveLeft(screen.left());
        if (placed.top() < screen.top())
            placed.moveTop(screen.top());
    }
    return placed;
}
