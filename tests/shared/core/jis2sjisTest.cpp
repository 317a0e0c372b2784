/*
 * Checks the conversion between JIS and Shift-JIS, first for single byte pairs and then for whole
 * byte strings with mode switches. The pair test runs through the full 94 by 94 grid, converts
 * there and back, and compares with iconv where that has a mapping. The string tests build their
 * input from the switch sequences and raw bytes defined at the top.
 */
#include "shared/core/jis2sjis.h"

#include "platform/TextCodec.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Takes ints because a value such as 0x88 in a braced list of char would be a narrowing error
// where char is signed.
QByteArray B(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

const QByteArray kIn("\x1B$B");
const QByteArray kOut("\x1B(B");

// glibc's own ISO-2022-JP -> SHIFT_JIS tables, as an independent reference.
QByteArray iconvJisToSjis(const QByteArray& jis)
{
    struct Closer {
        void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
    };
    std::unique_ptr<void, Closer> cd(iconv_open("SHIFT_JIS", "ISO-2022-JP"));
    // iconv_open reports failure as -1, not null, so the pointer must be released first or its
    // deleter would pass -1 to iconv_close.
    if (cd.get() == reinterpret_cast<void*>(-1)) {
        cd.release();
        return {};
    }
    char out[16];
    char* in = const_cast<char*>(jis.constData());
    size_t inLeft = size_t(jis.size());
    char* o = out;
    size_t outLeft = sizeof(out);
    // An unassigned code makes iconv fail; the empty result tells the caller that there is no
    // reference for this pair.
    if (iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &o, &outLeft) == size_t(-1))
        return {};
    return QByteArray(out, qsizetype(sizeof(out) - outLeft));
}

} // namespace

TEST(Jis2Sjis, CharArithmeticKnownCodes)
{
    // Two JIS rows share one lead byte: odd rows take trail bytes from 0x40, even rows from 0x9F.
    // Row 0x30 is even, so 0x21 becomes 0x9F. Lead bytes jump from 0x9F to 0xE0.
    EXPECT_EQ(JisToSjisChar(0x30, 0x21), B({0x88, 0x9F})); // 亜
    EXPECT_EQ(SjisToJisChar(0x88, 0x9F), B({0x30, 0x21}));
    EXPECT_EQ(JisToSjisChar(0x21, 0x21), B({0x81, 0x40})); // ideographic blank
    EXPECT_EQ(JisToSjisChar(0x24, 0x22), B({0x82, 0xA0})); // あ
    EXPECT_EQ(JisToSjisChar(0x5F, 0x21), B({0xE0, 0x40})); // first row above 0x9F
    EXPECT_EQ(JisToSjisChar(0x7E, 0x7E), B({0xEF, 0xFC}));
    EXPECT_TRUE(JisToSjisChar(0x20, 0x21).isEmpty());
    EXPECT_TRUE(JisToSjisChar(0x7F, 0x21).isEmpty());
    EXPECT_TRUE(JisToSjisChar(0x00, 0x00).isEmpty());
    EXPECT_EQ(platform::decodeCp932(JisToSjisChar(0x30, 0x21)), QStringLiteral("亜"));
}

TEST(Jis2Sjis, RoundTripOverEveryJisX0208Pair)
{
    int referenceChecked = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const QByteArray sjis = JisToSjisChar(uchar(j1), uchar(j2));
            // The fatal form guards the two index reads below.
            ASSERT_EQ(sjis.size(), 2);
            const uchar s1 = uchar(sjis[0]);
            const uchar s2 = uchar(sjis[1]);
            // A Shift-JIS lead byte and a valid trail byte.
            ASSERT_TRUE((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF)) << j1 << "," << j2;
            ASSERT_TRUE((s2 >= 0x40 && s2 <= 0x7E) || (s2 >= 0x80 && s2 <= 0xFC)) << j1 << "," << j2;
            ASSERT_EQ(SjisToJisChar(s1, s2), B({j1, j2})) << j1 << "," << j2;
            // Where the code is assigned, the C library's tables agree.
            const QByteArray ref = iconvJisToSjis(kIn + B({j1, j2}) + kOut);
            if (!ref.isEmpty()) {
                ASSERT_EQ(ref, sjis) << j1 << "," << j2;
                ++referenceChecked;
            }
        }
    }
    // JIS X 0208 assigns 6879 codes; do not let a missing converter pass silently.
    EXPECT_GT(referenceChecked, 6800);
}

TEST(Jis2Sjis, ByteStringConversions)
{
    const QByteArray sjis = platform::encodeCp932(QStringLiteral("AB道路1ｶﾅ亜"));
    const QByteArray jis = SjisToJis(sjis);
    // Each switch is written once; the string ends back in single-byte mode.
    EXPECT_EQ(jis, QByteArray("AB") + kIn + QByteArray("F;O)") + kOut + QByteArray("1\xB6\xC5") + kIn +
                       QByteArray("0!") + kOut);
    EXPECT_TRUE(jis.endsWith(kOut));
    EXPECT_EQ(JisToSjis(jis), sjis);

    // Bytes after the double-byte switch are read in pairs. The two blanks form the pair 0x20
    // 0x20, which is out of range and yields nothing, while a last byte without a partner is
    // copied.
    struct Row {
        const char* what;
        QByteArray in;
        QByteArray out;
    } rows[] = {
        {"empty", {}, {}},
        {"ascii only", "abc", "abc"},
        {"escape at the very end", QByteArray("ab") + kIn, "ab"},
        {"unclosed double-byte", kIn + "0!", B({0x88, 0x9F})},
        {"other escapes are copied", QByteArray("\x1B(Jx"), QByteArray("\x1B(Jx")},
        {"out-of-range pair vanishes", kIn + "0!  " + kOut + "z", B({0x88, 0x9F, 'z'})},
        {"lone last byte is kept", kIn + "0!0", B({0x88, 0x9F, '0'})},
    };
    for (const Row& r : rows)
        EXPECT_EQ(JisToSjis(r.in), r.out) << r.what;

    EXPECT_EQ(SjisToJis(B({'a', 0x88})), B({'a', 0x88})); // a cut-off lead byte stays as it is
    EXPECT_EQ(JisBytesToSjis("0!$\""), B({0x88, 0x9F, 0x82, 0xA0}));
    EXPECT_EQ(ToJisCodes(QStringLiteral("亜a")), QStringLiteral("0!a"));
    EXPECT_EQ(ToJisCodes(QStringLiteral("ｱ1")), QStringLiteral("ｱ1"));
}
