/*
 * Pins down how the text of an exchange file becomes lines, then fields, then numbers, and how
 * output names and circle outlines are made. The tests share no state and most run small tables of
 * input and expected result. Bad input is expected to give an empty result, zero or a bounded
 * value.
 */
#include "data/formats/ExchangeCommon.h"

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace exchange;

TEST(ExchangeCommon, LinesSplitLikeAWindowsStringList)
{
    // CR LF is one break, and a lone CR or LF is one too. A final line end adds no empty line, but
    // a blank line in between is kept, so "\n" gives one empty line and an empty text none.
    struct Case {
        QString text;
        QStringList lines;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\n\r\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a\nb\rc\r\n"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("\n"), {QString()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitFileLines(c.text), c.lines) << c.text.toStdString();
}

TEST(ExchangeCommon, DecodedLinesReportByteEndsAndHonourTheBom)
{
    const QByteArray cp = platform::encodeCp932(QStringLiteral("道路\r\nab\nc"));
    QList<qsizetype> ends;
    EXPECT_EQ(decodeFileLines(cp, &ends), (QStringList{QStringLiteral("道路"), QStringLiteral("ab"), QStringLiteral("c")}));
    // Ends are byte offsets in the encoded input, just after each line end: 道路 takes four bytes
    // and CR LF two, giving 6, then "ab" and LF give 9. The last line has no line end and stops at
    // 10.
    EXPECT_EQ(ends, (QList<qsizetype>{6, 9, 10}));

    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + QStringLiteral("測量\n").toUtf8();
    EXPECT_EQ(decodeFileLines(utf8), QStringList{QStringLiteral("測量")});
}

TEST(ExchangeCommon, FieldsFollowTheTokenRoutine)
{
    // Commas keep empty fields, while runs of blanks count as one separator and leading blanks
    // give no field. fieldAt counts from 1 and returns an empty string beyond the list.
    EXPECT_EQ(splitFields(u"a,,c", u','), (QStringList{"a", "", "c"}));
    EXPECT_EQ(fieldAt(splitFields(u"a,b", u','), 3), QString());
    EXPECT_EQ(fieldAt(splitFields(u"abc", u','), 1), QStringLiteral("abc"));
    EXPECT_EQ(splitFields(u"a,", u','), (QStringList{"a", ""}));
    EXPECT_EQ(fieldAt(splitFields(u"  a   b ", u' '), 2), QStringLiteral("b"));
    // Tabs and the ideographic blank are not separators.
    EXPECT_EQ(splitFields(u"a\tb c", u' '), (QStringList{"a\tb", "c"}));
    EXPECT_TRUE(splitFields(u"   ", u' ').isEmpty());
    EXPECT_EQ(fieldAt({}, 0), QString());
}

TEST(ExchangeCommon, NumbersConvertOrFail)
{
    // The whole text must be a number, apart from blanks around it. Out-of-range values fail and
    // do not wrap or saturate: 2147483648 is no int but still a real, and 1e999 is neither.
    struct Case {
        const char16_t* text;
        std::optional<int> i;
        std::optional<double> d;
    } cases[] = {
        {u"12", 12, 12.0},
        {u" -7 ", -7, -7.0},
        {u"+3", 3, 3.0},
        {u"1.5", std::nullopt, 1.5},
        {u"1e3", std::nullopt, 1000.0},
        {u"", std::nullopt, std::nullopt},
        {u"-", std::nullopt, std::nullopt},
        {u"abc", std::nullopt, std::nullopt},
        {u"1,5", std::nullopt, std::nullopt},
        {u"inf", std::nullopt, std::nullopt},
        {u"nan", std::nullopt, std::nullopt},
        {u"0x10", std::nullopt, std::nullopt},
        {u"1e999", std::nullopt, std::nullopt},
        {u"2147483647", 2147483647, 2147483647.0},
        {u"-2147483648", -2147483647 - 1, -2147483648.0},
        {u"2147483648", std::nullopt, 2147483648.0},
        {u"99999999999999999999", std::nullopt, 1e20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseInteger(c.text), c.i) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(parseReal(c.text), c.d) << QString::fromUtf16(c.text).toStdString();
    }
    EXPECT_EQ(intOrZero(u"x"), 0);
    EXPECT_EQ(realOrZero(u"x"), 0.0);
    EXPECT_EQ(textOrZero(QStringLiteral("  ")), QStringLiteral("0"));
    // Blanks only decide whether the text counts as empty; a text that has content keeps them.
    EXPECT_EQ(textOrZero(QStringLiteral(" a ")), QStringLiteral(" a "));
    // The ideographic blank is text, not a blank, for the class library's Trim.
    EXPECT_EQ(textOrZero(QStringLiteral("\u3000")), QStringLiteral("\u3000"));
}

TEST(ExchangeCommon, NamesAndTextsAreMadeSafe)
{
    EXPECT_EQ(sanitizeDelimitedText(QStringLiteral("a,b\r\nc\nd")), QStringLiteral("a，b c d"));
    EXPECT_EQ(baseNameUpToFirstDot(QStringLiteral("/data/a.b.ptg")), QStringLiteral("a"));
    // Both slash kinds end a folder name on every platform, and dots in folder names do not count.
    EXPECT_EQ(baseNameUpToFirstDot(QStringLiteral("C:\\work\\draw.nif2")), QStringLiteral("draw"));
    EXPECT_EQ(baseNameUpToFirstDot(QStringLiteral("/x.y/plain")), QStringLiteral("plain"));
    EXPECT_EQ(sanitizeNamePart(QStringLiteral("../..\\etc:x*\x01")), QStringLiteral(".._.._etc_x__"));
}

TEST(ExchangeCommon, CirclesAreBoundedAndClosed)
{
    EXPECT_EQ(boundedSegments(0.0), MinCircleSegments);
    EXPECT_EQ(boundedSegments(-5.0), MinCircleSegments);
    // NaN fails every comparison, so it needs the lower bound explicitly before conversion to an
    // integer. Fractions are cut, not rounded: 40.9 gives 40.
    EXPECT_EQ(boundedSegments(std::nan("")), MinCircleSegments);
    EXPECT_EQ(boundedSegments(40.9), 40);
    EXPECT_EQ(boundedSegments(1e300), MaxCircleSegments);

    const QList<XYZ> ring = strokeCircle({10, 20, 3}, 2.0, 40);
    // 40 segments need 41 points, because the first is repeated to close the ring.
    ASSERT_EQ(ring.size(), 41);
    EXPECT_EQ(ring.first(), ring.last());
    EXPECT_NEAR(ring.first().x, 12.0, 1e-12);
    EXPECT_NEAR(ring.at(10).y, 22.0, 1e-9); // a quarter turn, counter-clockwise
    for (const XYZ& p : ring) {
        EXPECT_NEAR(std::hypot(p.x - 10, p.y - 20), 2.0, 1e-9);
        EXPECT_EQ(p.z, 3.0);
    }
}
