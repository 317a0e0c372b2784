#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextCodec, Cp932RoundTripOfJapaneseAndAscii)
{
    const QString text = QStringLiteral("道路縁 ABC-123 ｶﾀｶﾅ ①～");
    bool clean = false;
    const QByteArray bytes = encodeCp932(text, &clean);
    EXPECT_TRUE(clean);
    // "道" is 0x93 0xB9 in code page 932, half-width katakana one byte each.
    EXPECT_EQ(bytes.left(2), QByteArray("\x93\xB9"));
    EXPECT_EQ(decodeCp932(bytes, &clean), text);
    EXPECT_TRUE(clean);
}

TEST(TextCodec, BadBytesAndUnmappableCharactersAreReplacedAndFlagged)
{
    bool clean = true;
    // 0x81 is a lead byte with nothing after it: truncated.
    const QString s = decodeCp932(QByteArray("AB\x81"), &clean);
    EXPECT_FALSE(clean);
    EXPECT_TRUE(s.startsWith(QStringLiteral("AB")));
    EXPECT_EQ(s.back(), QChar(0xFFFD));

    clean = true;
    const QByteArray b = encodeCp932(QStringLiteral("a\u00E9b"), &clean); // é has no CP932 form
    EXPECT_FALSE(clean);
    EXPECT_EQ(b, QByteArray("a?b"));
}

TEST(TextCodec, FileTextHonoursUtf8Bom)
{
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + QStringLiteral("測量").toUtf8();
    EXPECT_EQ(decodeFileText(utf8), QStringLiteral("測量"));
    EXPECT_EQ(decodeFileText(encodeCp932(QStringLiteral("測量"))), QStringLiteral("測量"));
    EXPECT_EQ(decodeFileText(QByteArray()), QString());
}
