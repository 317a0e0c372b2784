/*
 * Converts JIS X 0208 text between its ISO-2022-JP and Shift-JIS byte forms by arithmetic on the
 * code bytes, without a table. Two functions convert single pairs; two others walk a byte string,
 * track whether two-byte mode is on and call them pair by pair. The last two serve codes without
 * shift sequences: one adds the sequences before converting, the other strips them afterwards.
 */
#include "shared/core/jis2sjis.h"

#include "platform/TextCodec.h"

namespace {

const QByteArray kToDoubleByte("\x1B$B");
const QByteArray kToSingleByte("\x1B(B");

// Lead bytes of code page 932 (0x80 and 0xA0 are single bytes there, 0xA1..0xDF
// half-width katakana).
bool isCp932LeadByte(uchar b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

} // namespace

QByteArray JisToSjisChar(uchar j1, uchar j2)
{
    if (j1 < 0x21 || j1 > 0x7E)
        return {};
    // Two JIS rows share one lead byte, and rows from 0x5F up jump over the half-width katakana
    // range: 0x24 gives 0x12 + 0x70 = 0x82.
    const uchar s1 = uchar(((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
    // An even row takes the trail bytes from 0x9F up; an odd row starts at 0x40 and steps over
    // 0x7F, so 0x5F gives 0x7E and 0x60 gives 0x80.
    uchar s2;
    if (j1 % 2 == 0)
        s2 = uchar(j2 + 0x7E);
    else
        s2 = uchar(j2 < 0x60 ? j2 + 0x1F : j2 + 0x20);
    QByteArray out(2, '\0');
    out[0] = char(s1);
    out[1] = char(s2);
    return out;
}

QByteArray SjisToJisChar(uchar s1, uchar s2)
{
    // A trail byte below 0x9F marks the odd row of the two: (0x82, 0xA0) gives 2 * 0x12 = 0x24 and
    // 0xA0 - 0x7E = 0x22.
    const uchar j1 = uchar(2 * (s1 - (s1 <= 0x9F ? 0x70 : 0xB0)) - (s2 < 0x9F ? 1 : 0));
    uchar j2;
    if (s2 < 0x7F)
        j2 = uchar(s2 - 0x1F);
    else if (s2 < 0x9F)
        j2 = uchar(s2 - 0x20);
    else
        j2 = uchar(s2 - 0x7E);
    QByteArray out(2, '\0');
    out[0] = char(j1);
    out[1] = char(j2);
    return out;
}

QByteArray JisToSjis(const QByteArray& jis)
{
    QByteArray out;
    out.reserve(jis.size());
    bool doubleByte = false;
    qsizetype i = 0;
    const qsizetype n = jis.size();
    while (i < n) {
        const QByteArrayView rest = QByteArrayView(jis).sliced(i);
        if (rest.startsWith(kToDoubleByte)) {
            doubleByte = true;
            i += 3;
        } else if (rest.startsWith(kToSingleByte)) {
            doubleByte = false;
            i += 3;
        } else if (doubleByte && i + 1 < n) {
            out += JisToSjisChar(uchar(jis[i]), uchar(jis[i + 1]));
            i += 2;
        } else {
            // Also a lone last byte of two-byte mode: kept rather than paired with nothing.
            out += jis[i];
            ++i;
        }
    }
    return out;
}

QByteArray SjisToJis(const QByteArray& sjis)
{
    QByteArray out;
    out.reserve(sjis.size() + 8);
    bool doubleByte = false;
    qsizetype i = 0;
    const qsizetype n = sjis.size();
    while (i < n) {
        const uchar b = uchar(sjis[i]);
        if (isCp932LeadByte(b) && i + 1 < n) {
            // The sequence goes out only on a change of mode, so a run of double-byte characters
            // shares one.
            if (!doubleByte) {
                out += kToDoubleByte;
                doubleByte = true;
            }
            out += SjisToJisChar(b, uchar(sjis[i + 1]));
            i += 2;
        } else {
            if (doubleByte) {
                out += kToSingleByte;
                doubleByte = false;
            }
            out += char(b);
            ++i;
        }
    }
    if (doubleByte)
        out += kToSingleByte;
    return out;
}

QByteArray JisBytesToSjis(const QByteArray& codes)
{
    return JisToSjis(kToDoubleByte + codes + kToSingleByte);
}

QString ToJisCodes(const QString& text)
{
    QByteArray jis = SjisToJis(platform::encodeCp932(text));
    jis.replace(kToDoubleByte, QByteArray());
    jis.replace(kToSingleByte, QByteArray());
    // Half-width katakana stayed single bytes above 0x7F: decode, not Latin-1.
    return platform::decodeCp932(jis);
}
