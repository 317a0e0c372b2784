/*
 * Exercises a library of free functions for text, fixed-width records, numbers, paths, files,
 * processes and window placement. Most tests are tables of input and expected output run through
 * one loop, with the input put in the failure message. File tests work in a temporary folder of
 * their own, which is removed when the test ends. Process tests start real programs that run apart
 * from the test, so they poll for the files those programs write instead of checking at once.
 */
#include "shared/core/vrlib.h"

#include "platform/TextCodec.h"
#include "support/FakeXdgOpen.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// ASSERT_TRUE returns from the function it stands in, so it needs this helper to be void, and a
// test that calls the helper runs on after the recorded failure.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    ASSERT_TRUE(testsupport::writeFile(path, bytes)) << path.toStdString();
}

} // namespace

// ---- Text ----------------------------------------------------------------------

TEST(Vrlib, CollapseSpacesTrimsAndJoinsBlankRunsOnly)
{
    // The ideographic blank is written as a separate literal before "a" because a hex escape takes
    // in every hex digit that follows, and "a" is one.
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"", ""},
        {"   ", ""},
        {"  a   b  ", "a b"},
        {"\t\r\na  b\x01", "a b"},         // control characters are trimmed at the ends
        {"a\t\tb", "a\t\tb"},             // tabs inside stay
        {"a\xE3\x80\x80\xE3\x80\x80 b", "a\xE3\x80\x80\xE3\x80\x80 b"}, // ideographic blanks stay
        {"\xE3\x80\x80" "a", "\xE3\x80\x80" "a"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CollapseSpaces(S(r.in)), S(r.out)) << r.in;
}

TEST(Vrlib, GetTokenFields)
{
    // Fields count from 1. An empty field and a field that does not exist both give an empty
    // string, so a caller cannot tell them apart by the result. With a blank as delimiter, runs of
    // blanks count as one and outer blanks are dropped, so "  a   b " has the fields "a" and "b";
    // two tabs in a row still enclose an empty field.
    struct Row {
        char delimiter;
        const char* text;
        int n;
        const char* field;
    } rows[] = {
        {',', "a,,c", 2, ""},
        {',', "a,,c", 3, "c"},
        {',', "a,b", 3, ""},
        {',', "abc", 1, "abc"},
        {',', "abc", 2, ""},
        {',', "a,b,", 3, ""},   // a trailing delimiter makes an empty last field
        {',', ",a", 1, ""},
        {',', ",a", 2, "a"},
        {',', "a,b", 0, ""},
        {',', "a,b", -1, ""},
        {',', "", 1, ""},
        {',', " a , b ", 2, " b "}, // only the blank delimiter collapses
        {' ', "  a   b ", 2, "b"},
        {' ', "  a   b ", 1, "a"},
        {' ', "  a   b ", 3, ""},
        {'\t', "x\t\ty", 2, ""},
        {'\t', "x\t\ty", 3, "y"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GetToken(QChar(r.delimiter), S(r.text), r.n), S(r.field))
            << "'" << r.delimiter << "' " << r.text << " #" << r.n;
    EXPECT_EQ(GetToken(u'、', S("東京、大阪、名古屋"), 3), S("名古屋"));
}

TEST(Vrlib, PadNeverCutsAndRepeatsThePadWhole)
{
    EXPECT_EQ(PadLeft(S("7"), 2, S("0")), S("07"));
    EXPECT_EQ(PadLeft(S("123"), 2, S("0")), S("123"));
    // The pad is added once per missing character, not cut to fit: "5" lacks two characters to
    // reach 3, so "ab" is added twice and the result is 5 characters long.
    EXPECT_EQ(PadLeft(S("5"), 3, S("ab")), S("abab5"));
    EXPECT_EQ(PadLeft(S(""), 3, S(" ")), S("   "));
    // An empty pad can never reach the width, so the text comes back unchanged.
    EXPECT_EQ(PadLeft(S("x"), 5, S("")), S("x"));
    EXPECT_EQ(PadRight(S("5"), 3, S("ab")), S("5abab"));
    EXPECT_EQ(PadRight(S("道路"), 4, S("　")), S("道路　　"));
}

// ---- Files ------------------------------------------------------------------------

TEST(Vrlib, MakeUniqueFileNameTakesTheFirstFreeNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    EXPECT_EQ(MakeUniqueFileName(folder, S("layer"), S(".shp")), folder + S("/layer_01.shp"));
    // A separator at the end of the folder must not be doubled in the result.
    EXPECT_EQ(MakeUniqueFileName(folder + S("/"), S("layer"), S(".shp")), folder + S("/layer_01.shp"));
    touch(folder + S("/layer_01.shp"));
    touch(folder + S("/layer_02.shp"));
    EXPECT_EQ(MakeUniqueFileName(folder, S("layer"), S(".shp")), folder + S("/layer_03.shp"));
    // Another extension is another name; a dangling link counts as taken.
    EXPECT_EQ(MakeUniqueFileName(folder, S("layer"), S(".dbf")), folder + S("/layer_01.dbf"));
    // The first argument is what the link points to and the second is the link itself. Since the
    // target does not exist, an existence check that follows links would call the name free.
    ASSERT_TRUE(QFile::link(folder + S("/nowhere"), folder + S("/layer_03.shp")));
    EXPECT_EQ(MakeUniqueFileName(folder, S("layer"), S(".shp")), folder + S("/layer_04.shp"));
    // Numbers 1 to 3 are already taken by two files and the link. Filling 4 to 99 shows that two
    // digits are a minimum width and not a limit.
    for (int i = 4; i <= 99; ++i)
        touch(folder + QStringLiteral("/layer_%1.shp").arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(MakeUniqueFileName(folder, S("layer"), S(".shp")), folder + S("/layer_100.shp"));
}

TEST(Vrlib, ListFilesMatchesFilesOnlyAndKeepsTheCurrentDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path();
    touch(f + S("/a.txt"));
    touch(f + S("/B.TXT"));
    touch(f + S("/.hidden.txt"));
    touch(f + S("/README"));
    touch(f + S("/道路.txt"));
    // A folder whose name fits "*.txt" must not show up among the files.
    ASSERT_TRUE(QDir(f).mkdir(S("sub.txt")));
    const QString before = QDir::currentPath();

    // Matching ignores case, so "readme" finds README. The mask "*.*" also takes names without a
    // dot, as on Windows, and hidden files are listed like others.
    struct Row {
        const char* mask;
        QStringList expected;
    } rows[] = {
        {"*.txt", {S("a.txt"), S("B.TXT"), S(".hidden.txt"), S("道路.txt")}},
        {"*.*", {S("a.txt"), S("B.TXT"), S(".hidden.txt"), S("README"), S("道路.txt")}},
        {"*", {S("a.txt"), S("B.TXT"), S(".hidden.txt"), S("README"), S("道路.txt")}},
        {"?.txt", {S("a.txt"), S("B.TXT")}},
        {"readme", {S("README")}},
        {"*.shp", {}},
        {"../*", {}}, // a mask never reaches outside the folder
        {"sub.txt/*", {}},
    };
    for (const Row& r : rows) {
        // The old entry shows that the list is replaced and not appended to. Both lists are sorted
        // before they are compared, so the test asks for no particular order.
        QStringList list{S("stale")};
        ListFiles(list, f, S(r.mask));
        QStringList got = list;
        QStringList want = r.expected;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << r.mask;
    }
    QStringList list{S("stale")};
    ListFiles(list, f + S("/missing"), S("*"));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(QDir::currentPath(), before);
}

// ---- Version record -------------------------------------------------------------------

TEST(Vrlib, VersionValuesOfProgramsAndOtherFiles)
{
    // Indexes run from 0 to 11; a number outside that range gives an empty name instead of an
    // error.
    EXPECT_EQ(VersionKeyName(0), S("Comments"));
    EXPECT_EQ(VersionKeyName(3), S("FileVersion"));
    EXPECT_EQ(VersionKeyName(11), S("SpecialBuild"));
    EXPECT_TRUE(VersionKeyName(12).isEmpty());
    EXPECT_TRUE(VersionKeyName(-1).isEmpty());

    QTemporaryDir dir;
    const QString text = dir.filePath(S("notes.txt"));
    touch(text, "not a program");
    EXPECT_EQ(GetFileVersionValue(text, 3), S(""));
    EXPECT_EQ(GetFileVersionValue(dir.filePath(S("missing")), 3), S(""));
    // The test program itself carries no record: empty, not an error.
    EXPECT_EQ(GetAppVersionInfo(9), S(""));

    const QString brevant = testsupport::binaryDir() + S("/bin/brevant");
    // The skip leaves the test here, so the checks above still count when the program has not been
    // built.
    if (!QFileInfo::exists(brevant))
        GTEST_SKIP() << "brevant not built";
    EXPECT_EQ(GetFileVersionValue(brevant, 9), S("brevant"));
    EXPECT_EQ(GetFileVersionValue(brevant, 7), S("brevant"));
    EXPECT_FALSE(GetFileVersionValue(brevant, 3).isEmpty());
    EXPECT_EQ(GetFileVersionValue(brevant, 3), GetFileVersionValue(brevant, 10));
    EXPECT_EQ(GetFileVersionValue(brevant, 12), S(""));
}

TEST(Vrlib, SmallTextRoutines)
{
    EXPECT_EQ(RemoveLastChar(S("abc")), S("ab"));
    EXPECT_EQ(RemoveLastChar(S("")), S(""));
    EXPECT_EQ(RemoveLastChar(S("a\xF0\xA0\x80\x8B")), S("a")); // a whole surrogate pair

    // Ordinary blanks, ideographic blanks and line ends are trimmed in any mixture, while the
    // blank between the two characters stays.
    EXPECT_EQ(TrimZenkaku(S(" \xE3\x80\x80道 路\xE3\x80\x80 \r\n")), S("道 路"));
    EXPECT_EQ(TrimZenkaku(S("\xE3\x80\x80\xE3\x80\x80")), S(""));

    EXPECT_EQ(CountChar(S(",a,,b"), S(",")), 3);
    EXPECT_EQ(CountChar(S(""), S(",")), 0);
    EXPECT_EQ(CountChar(S("aaa"), S("")), 0);

    EXPECT_FALSE(HasDoubleByteChars(S("abc ｱｲｳ"))); // half-width katakana are one byte
    EXPECT_TRUE(HasDoubleByteChars(S("ab道")));

    // The numeric check looks at which characters occur, not at whether they form a number. So
    // "1-2." and "+" pass, while "1e5" fails because of its letter. Full-width digits fail both
    // checks.
    struct Row {
        const char* text;
        bool digits;
        bool numeric;
    } rows[] = {
        {"", false, false},     {"0123", true, true}, {"-1.5", false, true}, {"1-2.", false, true},
        {"+", false, true},     {"1e5", false, false}, {"１２", false, false}, {" 1", false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsDigitsOnly(S(r.text)), r.digits) << r.text;
        EXPECT_EQ(IsNumericText(S(r.text)), r.numeric) << r.text;
    }

    // The text is shortened from twice the kept length upwards: six characters with 3 kept become
    // nine, although nothing was left out, while five stay as they are.
    EXPECT_EQ(AbbreviateMiddle(S("abcdef"), 3), S("abc...def"));
    EXPECT_EQ(AbbreviateMiddle(S("abcde"), 3), S("abcde"));
    EXPECT_EQ(AbbreviateMiddle(S("abcdefgh"), 3), S("abc...fgh"));

    EXPECT_EQ(SpaceString(3), QByteArray("   "));
    EXPECT_EQ(SpaceString(0), QByteArray());
    EXPECT_EQ(SpaceString(-2), QByteArray());
    // Widths count code page 932 bytes.
    EXPECT_EQ(PadRightBytes(platform::encodeCp932(S("道")), 5, " "), platform::encodeCp932(S("道   ")));
    EXPECT_EQ(PadRightBytes("abc", 2, " "), QByteArray("abc"));
}

TEST(Vrlib, FullAndHalfWidth)
{
    // The rows are read in both directions, so each pair must convert exactly there and back. A
    // half-width letter and its voicing mark are two characters that join into one full-width
    // letter, as in ｶﾞ and ガ, so lengths may differ between the columns.
    struct Row {
        const char* half;
        const char* full;
    } rows[] = {
        {"ABC xyz 019", "ＡＢＣ　ｘｙｚ　０１９"},
        {"!\"#\\~", "！＂＃＼～"},
        {"ｶﾞｷﾞﾊﾟﾎﾟｳﾞﾂﾞ", "ガギパポヴヅ"},
        {"ｱﾞ", "ア゛"},           // a mark that cannot voice the letter stays a mark
        {"ﾞﾟ", "゛゜"},
        {"｡｢｣､･ｰｦｧｯ", "。「」、・ーヲァッ"},
        {"漢字ひらがな", "漢字ひらがな"}, // no width forms: unchanged
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ToFullWidth(S(r.half)), S(r.full)) << r.half;
        EXPECT_EQ(ToHalfWidth(S(r.full)), S(r.half)) << r.full;
    }
    // The half-width form is trimmed, the full-width one is not.
    EXPECT_EQ(ToHalfWidth(S("　ａ　")), S("a"));
    EXPECT_EQ(ToFullWidth(S(" a")), S("　ａ"));
    EXPECT_EQ(ToHalfWidth(S("ヷ")), S("ﾜﾞ"));

    // No length limit: long texts convert whole, also when they grow.
    const QString longFull = S("ガ").repeated(1000);
    // 1000 characters turn into 2000, so a buffer sized by the input length would be too small.
    EXPECT_EQ(ToHalfWidth(longFull), S("ｶﾞ").repeated(1000));
    EXPECT_EQ(ToFullWidth(S("a").repeated(300)).size(), 300);

    // Every printable ASCII and half-width katakana character survives the round trip.
    QString all;
    // The range starts after the blank because ToHalfWidth trims its result, and a leading blank
    // would be lost.
    for (char16_t c = 0x21; c <= 0x7E; ++c)
        all += QChar(c);
    for (char16_t c = 0xFF61; c <= 0xFF9F; ++c)
        all += QChar(c);
    // The blank is placed before a letter so that the trim cannot reach it. The last katakana
    // before it is ﾝ, followed by both voicing marks, which must stay separate as ﾝ has no voiced
    // form.
    all += S(" x");
    EXPECT_EQ(ToHalfWidth(ToFullWidth(all)), all);
}

TEST(Vrlib, FixedWidthFieldsCountCp932Bytes)
{
    const QByteArray sjis = platform::encodeCp932(S("道"));
    // Columns 3..12 of a record: a 10-byte field holding a 2-byte value.
    const QByteArray record = QByteArray("AB") + sjis + QByteArray(8, ' ') + QByteArray("CD");
    // Columns count from 1 and include both ends, so 3 to 12 is ten bytes. "L" puts the value
    // first and the blanks after it; "R" and the empty word put the blanks first.
    EXPECT_EQ(FixedWidthField(record, 3, 12, S("L"), 0), sjis + QByteArray(8, ' '));
    EXPECT_EQ(FixedWidthField(record, 3, 12, S("R"), 0), QByteArray(8, ' ') + sjis);
    EXPECT_EQ(FixedWidthField(record, 3, 12, S(""), 0), QByteArray(8, ' ') + sjis);

    // Mode 1: the field holds JIS codes ("!!" is the ideographic blank, trimmed away).
    const QByteArray jisRecord = QByteArray("F;!!!!    ");
    // "F;" is the JIS code of 道. The two ideographic blanks after it and the four plain ones are
    // trimmed, then the two Shift-JIS bytes are padded to the full ten.
    EXPECT_EQ(FixedWidthField(jisRecord, 1, 10, S("L"), 1), sjis + QByteArray(8, ' '));
    // Any other mode: Shift-JIS becomes the JIS codes.
    EXPECT_EQ(FixedWidthField(record, 3, 12, S("L"), 2), QByteArray("F;") + QByteArray(8, ' '));
    // The ideographic blank becomes its codes "!!" before the trim, so it stays.
    EXPECT_EQ(FixedWidthField(platform::encodeCp932(S("　ｱ道　")), 1, 8, S("L"), 2), QByteArray("!!\xB1" "F;!! "));

    // A field past the end of a short record is padded from what is there.
    EXPECT_EQ(FixedWidthField("abc", 2, 6, S("L"), 0), QByteArray("bc   "));
    // The field starts beyond the three bytes present, so it is made of padding alone: columns 5
    // to 6 give two blanks.
    EXPECT_EQ(FixedWidthField("abc", 5, 6, S("L"), 0), QByteArray("  "));
    // An end column before the start column gives an empty field.
    EXPECT_EQ(FixedWidthField("abc", 3, 2, S("L"), 0), QByteArray());
}

// ---- Numbers and values ----------------------------------------------------------------

TEST(Vrlib, NumberReadersAndFieldFormatters)
{
    // The text must be a number as a whole, apart from outer blanks. "4x" gives 0 and not 4, and a
    // value too large for the result also gives 0.
    EXPECT_EQ(StrToIntDefZero(S("42")), 42);
    EXPECT_EQ(StrToIntDefZero(S(" -7 ")), -7);
    EXPECT_EQ(StrToIntDefZero(S("4x")), 0);
    EXPECT_EQ(StrToIntDefZero(S("99999999999")), 0);
    EXPECT_EQ(StrToIntDefZero(S("")), 0);
    EXPECT_DOUBLE_EQ(StrToFloatDefZero(S("1.25")), 1.25);
    EXPECT_DOUBLE_EQ(StrToFloatDefZero(S("-3e2")), -300.0);
    EXPECT_DOUBLE_EQ(StrToFloatDefZero(S("abc")), 0.0);
    // Some parsers accept "inf" as a number; here it counts as unreadable, so no infinite value
    // gets into later arithmetic from such text.
    EXPECT_DOUBLE_EQ(StrToFloatDefZero(S("inf")), 0.0);

    // The three formatters treat the same input differently. The integer form does not cut
    // decimals, so "1.5" gives 0 and not 1. The float form rewrites the number with up to 15
    // significant digits and switches to an exponent for very large or small values. The text form
    // keeps the input as written, outer blanks included, and replaces only blank text with 0.
    struct Row {
        const char* in;
        const char* asInt;
        const char* asFloat;
        const char* asText;
    } rows[] = {
        {"12", "12", "12", "12"},
        {"  ", "0", "0", "0"},
        {"abc", "0", "0", "abc"},
        {"1.5", "0", "1.5", "1.5"},
        {"0.1", "0", "0.1", "0.1"},
        {"1e20", "0", "1E20", "1e20"},
        {"0.000015", "0", "1.5E-5", "0.000015"},
        {"0.0001", "0", "0.0001", "0.0001"},
        {"123456789012345678", "0", "1.23456789012346E17", "123456789012345678"},
        {"-0", "0", "0", "-0"},
        {" x ", "0", "0", " x "},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FormatIntField(S(r.in), false), S(r.asInt)) << r.in;
        EXPECT_EQ(FormatFloatField(S(r.in), false), S(r.asFloat)) << r.in;
        EXPECT_EQ(FormatTextField(S(r.in), false), S(r.asText)) << r.in;
    }
    EXPECT_EQ(FormatIntField(S("5"), true), S("\"5\""));
    EXPECT_EQ(FormatFloatField(S("2.5"), true), S("\"2.5\""));
    EXPECT_EQ(FormatTextField(S("a\"b"), true), S("\"a\"b\""));
    // An empty value becomes a bare 0 even when quotes are asked for.
    EXPECT_EQ(FormatTextField(S(""), true), S("0"));
}

TEST(Vrlib, RoundDecimalHalvesGoUp)
{
    // The digit argument is one more than the number of decimals: 1 rounds to whole numbers, 3 to
    // hundredths, and 0 to tens, so 123 becomes 120. Halves go towards plus infinity, so -2.5
    // gives -2, whereas FormatFixed prints -3 for it.
    struct Row {
        double value;
        int digits;
        double expected;
    } rows[] = {
        {2.5, 1, 3.0}, {-2.4, 1, -2.0}, {-2.5, 1, -2.0}, {2.344, 3, 2.34},
        {2.345, 3, 2.35}, {123.0, 0, 120.0}, {0.0, 4, 0.0},
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(RoundDecimal(r.value, r.digits), r.expected) << r.value << " " << r.digits;
}

TEST(Vrlib, ColourText)
{
    // Red is in the third byte from the right, then green, then blue, so 0xFF010203 reads as
    // 1:2:3.
    EXPECT_EQ(ColorToRGBText(0xFFFF0000u), S("255:0:0"));
    EXPECT_EQ(ColorToRGBText(0xFF010203u), S("1:2:3"));
    EXPECT_EQ(ColorToRGBText(0x00FFFFFFu), S("255:255:255")); // alpha plays no part
}

// ---- Paths --------------------------------------------------------------------------------

TEST(Vrlib, SeparatorHelpersKeepTheFormOfThePath)
{
    // The separator to add follows the one already used in the text, and "/" is taken when there
    // is none. Of several leading separators only one is removed.
    EXPECT_EQ(AddLeadingBackslash(S("a\\b")), S("\\a\\b"));
    EXPECT_EQ(AddLeadingBackslash(S("\\a")), S("\\a"));
    EXPECT_EQ(AddLeadingBackslash(S("a/b")), S("/a/b"));
    EXPECT_EQ(AddLeadingBackslash(S("")), S("/"));
    EXPECT_EQ(RemoveLeadingBackslash(S("\\\\a")), S("\\a"));
    EXPECT_EQ(RemoveLeadingBackslash(S("/a")), S("a"));
    EXPECT_EQ(RemoveLeadingBackslash(S("a")), S("a"));
    EXPECT_EQ(AddTrailingBackslash(S("C:\\data")), S("C:\\data\\"));
    // A drive letter alone is enough to mark the path as a Windows one.
    EXPECT_EQ(AddTrailingBackslash(S("C:")), S("C:\\"));
    EXPECT_EQ(AddTrailingBackslash(S("/home/u")), S("/home/u/"));
    EXPECT_EQ(AddTrailingBackslash(S("/home/u/")), S("/home/u/"));
    // An empty path stays empty here, since a separator added to it would turn it into the root
    // folder.
    EXPECT_EQ(AddTrailingBackslash(S("")), S(""));
    EXPECT_EQ(SplitPathParts(S("\\a\\\\b/c\\")), (QStringList{S("a"), S("b"), S("c")}));
}

TEST(Vrlib, NormalizeAndAbsolutePaths)
{
    // A drive or share prefix selects backslashes for the whole result, even if the input used
    // "/". A ".." at the root is dropped, so "C:\a\..\..\b" ends as "C:\b".
    struct Norm {
        const char* in;
        const char* out;
    } norms[] = {
        {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
        {"C:\\a\\..\\..\\b", "C:\\b"},
        {"c:/a/./b", "c:\\a\\b"},
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
        {"\\\\server\\share\\..\\..\\y", "\\\\server\\share\\y"}, // never above the share
        {"/home/u/../v/./w", "/home/v/w"},
        {"/../..", "/"},
        {"C:\\", "C:\\"},
        {"a\\..\\b", "b"},
    };
    for (const Norm& n : norms)
        EXPECT_EQ(NormalizePath(S(n.in)), S(n.out)) << n.in;

    // No limit on the number of components.
    QString deep = S("C:");
    for (int i = 0; i < 300; ++i)
        deep += S("\\d") + QString::number(i);
    // The path has 300 components, one backslash before each; the final ".." removes the last one
    // and leaves 299.
    EXPECT_EQ(NormalizePath(deep + S("\\..")).count(u'\\'), 299);

    // A drive letter in the name makes the base irrelevant. A single leading backslash does not:
    // "\sub\y.shp" is still placed under the base. With a Unix base, backslashes in the name count
    // as separators and "/tmp" is absolute. A trailing separator is dropped.
    struct Abs {
        const char* base;
        const char* name;
        const char* out;
    } abs[] = {
        {"C:\\proj\\", "..\\data\\x.shp", "C:\\data\\x.shp"},
        {"C:\\proj", "..\\data\\x.shp", "C:\\data\\x.shp"},
        {"C:\\proj\\", "D:\\x\\.\\y.shp", "D:\\x\\y.shp"},
        {"C:\\proj\\", "\\sub\\y.shp", "C:\\proj\\sub\\y.shp"},
        {"C:\\proj\\", "sub\\dir\\", "C:\\proj\\sub\\dir"},
        {"/home/u/proj", "..\\data\\x.shp", "/home/u/data/x.shp"},
        {"/home/u/proj/", "./a.dm", "/home/u/proj/a.dm"},
        {"/home/u/proj", "/tmp/a/../b.dm", "/tmp/b.dm"},
    };
    for (const Abs& a : abs)
        EXPECT_EQ(GetAbsolutePath(S(a.base), S(a.name)), S(a.out)) << a.base << " + " << a.name;
}

// ---- Files ---------------------------------------------------------------------------------

TEST(Vrlib, CopyFileByStreamReplacesTheTargetOnlyWhenComplete)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(S("source.bin"));
    const QString target = dir.filePath(S("target.bin"));
    // More than two copy blocks, and a pattern that shows a shifted or repeated block.
    QByteArray ramp(251, '\0');
    // A length of 251 is prime, so a shift by any power of two bytes never lines up with the
    // pattern again and shows in the comparison.
    for (int i = 0; i < ramp.size(); ++i)
        ramp[i] = char(i);
    const QByteArray big = ramp.repeated(10000) + "tail";
    touch(source, big);
    touch(target, "old");
    // The target comes first and the source second.
    CopyFileByStream(target, source);
    EXPECT_EQ(testsupport::readFile(target), big);

    // A missing source raises and leaves the target as it was.
    try {
        CopyFileByStream(target, dir.filePath(S("missing.bin")));
        ADD_FAILURE() << "no error raised";
    } catch (const VrlibError& e) {
        EXPECT_TRUE(e.message().contains(S("missing.bin")));
    }
    EXPECT_EQ(testsupport::readFile(target), big);
    EXPECT_THROW(CopyFileByStream(dir.filePath(S("no/such/folder/x")), source), VrlibError);
    // Nothing half-written is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(Vrlib, FileSizesAreSixtyFourBit)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(S("a.dat"));
    touch(small, "12345");
    EXPECT_EQ(GetFileSizeByName(small), 5);
    EXPECT_EQ(GetFileSizeByName(dir.filePath(S("*.dat"))), 5);
    // A name with wildcards is matched without regard to case, so "?.DAT" finds a.dat.
    EXPECT_EQ(GetFileSizeByName(dir.filePath(S("?.DAT"))), 5);
    EXPECT_EQ(GetFileSizeByName(dir.filePath(S("*.shp"))), -1);
    EXPECT_EQ(GetFileSizeByName(dir.filePath(S("missing"))), -1);
    EXPECT_EQ(GetFileSizeByName(dir.path()), -1); // a folder is no file

    // A sparse file beyond 4 GiB: the low 32 bits alone would give 1.
    QFile large(dir.filePath(S("cloud.las")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    const qint64 size = (qint64(1) << 32) + 1;
    // Resizing leaves a hole instead of writing four gigabytes; a file system that refuses this
    // skips the rest of the test.
    if (!large.resize(size))
        GTEST_SKIP() << "no sparse files here";
    large.close();
    EXPECT_EQ(GetFileSizeByName(large.fileName()), size);
}

TEST(Vrlib, SetFileDateTimeKeepsContentAndEvenSeconds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(S("a.txt"));
    touch(file, "content");
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7, 890));
    ASSERT_TRUE(SetFileDateTime(file, when));
    // Seconds are cut down to an even number and milliseconds are dropped, so 05:06:07.890 becomes
    // 05:06:06. DOS file times have the same two-second step.
    EXPECT_EQ(QFileInfo(file).lastModified(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 6)));
    EXPECT_EQ(testsupport::readFile(file), QByteArray("content"));

    EXPECT_FALSE(SetFileDateTime(dir.filePath(S("missing.txt")), when));
    // A failed call must not create the file as a side effect.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(S("missing.txt"))));
    EXPECT_FALSE(SetFileDateTime(dir.path(), when));
    // The last day of 1979 is refused; DOS file times start in 1980.
    EXPECT_FALSE(SetFileDateTime(file, QDateTime(QDate(1979, 12, 31), QTime(12, 0))));
    EXPECT_FALSE(SetFileDateTime(file, QDateTime()));
}

// ---- System, processes and windows ----------------------------------------------------------

TEST(Vrlib, UserAndComputerNamesAsTheSystemGivesThem)
{
    // The start text proves that the function overwrites its argument.
    QString user = S("unchanged");
    QString computer;
    GetUserAndComputerName(user, computer);
    EXPECT_FALSE(user.isEmpty());
    EXPECT_NE(user, S("unchanged"));
    EXPECT_EQ(computer, QSysInfo::machineHostName());
}

namespace {

// Runs with no X display, so that RunOrActivate always starts the program.
class NoDisplay {
public:
    NoDisplay() : m_saved(qgetenv("DISPLAY")) { qunsetenv("DISPLAY"); }
    ~NoDisplay()
    {
        // A null array stands for a variable that was not set before; it is then left unset
        // instead of being restored as empty.
        if (!m_saved.isNull())
            qputenv("DISPLAY", m_saved);
    }

private:
    QByteArray m_saved;
};

// Waits for what a program started apart from the test writes, as long as
// the test may take.
bool waitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer patience(testsupport::kPatienceMs);
    // The condition is tested before the first sleep, so a result that is already there costs no
    // wait. It is asked once more after the loop, so a change during the last sleep still counts.
    while (!done() && !patience.hasExpired())
        QThread::msleep(10);
    return done();
}

bool waitForFile(const QString& path)
{
    // Existence says nothing about content: the program may have created the file without having
    // written to it yet.
    return waitUntil([&] { return QFileInfo::exists(path); });
}

} // namespace

TEST(Vrlib, RunOrActivateStartsWithAnArgumentListNeverAShell)
{
    // The object must live until the end of the test, because its destructor brings the display
    // variable back.
    NoDisplay noDisplay;
    QTemporaryDir dir;
    const QString touchProgram = QStandardPaths::findExecutable(S("touch"));
    ASSERT_FALSE(touchProgram.isEmpty());
    // Quotes group words; shell syntax stays literal text.
    const QString params = S("\"%1/a b.txt\" %1/$(id);x").arg(dir.path());
    // The parameters split into two arguments, one with a blank in its name and one holding
    // "$(id);x". A shell would run the substitution and end the command at the semicolon, so a
    // file with exactly that name proves that none was involved.
    RunOrActivate(touchProgram, params, S("no window has this title"));
    EXPECT_TRUE(waitForFile(dir.filePath(S("a b.txt"))));
    EXPECT_TRUE(waitForFile(dir.filePath(S("$(id);x"))));

    try {
        RunOrActivate(dir.filePath(S("no-such-program")), S(""), S(""));
        ADD_FAILURE() << "no error raised";
    } catch (const VrlibError& e) {
        EXPECT_EQ(e.message(), kProcessStartFailedMessage);
    }
    EXPECT_THROW(RunOrActivate(S(""), S("x"), S("")), VrlibError);
}

TEST(Vrlib, ShellOpenOpensDocumentsAndRefusesPrograms)
{
    QTemporaryDir dir;
    testsupport::FakeXdgOpen xdgOpen;
    const QString log = xdgOpen.log();

    const QString doc = dir.filePath(S("-報告書.pdf"));
    touch(doc, "%PDF-1.4\n");
    const QString script = dir.filePath(S("run.sh"));
    touch(script, "#!/bin/sh\necho hi\n");
    const QString desktop = dir.filePath(S("app.desktop"));
    touch(desktop, "[Desktop Entry]\nType=Application\nExec=true\n");
    const QString elf = dir.filePath(S("document.txt")); // a program whatever its name says
    // The copy of the running test program has real executable content behind a .txt name, so the
    // refusal must come from looking into the file.
    ASSERT_TRUE(QFile::copy(S("/proc/self/exe"), elf));

    EXPECT_TRUE(ShellOpen(doc));
    ASSERT_TRUE(waitForFile(log));
    EXPECT_TRUE(ShellOpen(S("https://example.jp/a?b=c d")));
    EXPECT_FALSE(ShellOpen(script));
    EXPECT_FALSE(ShellOpen(desktop));
    EXPECT_FALSE(ShellOpen(elf));
    // The script was refused as a path above; its file: URL must not be a way round that check.
    EXPECT_FALSE(ShellOpen(S("file://") + script));
    EXPECT_FALSE(ShellOpen(dir.filePath(S("missing.pdf"))));
    EXPECT_FALSE(ShellOpen(S("javascript:alert(1)")));
    EXPECT_FALSE(ShellOpen(S("")));

    // The log file may exist before both entries are in it, so the wait is for two line ends. The
    // openers run on their own and may write in either order, which is why the checks below use
    // contains and not positions.
    waitUntil([&] { return testsupport::readFile(log).count('\n') >= 2; });
    const QStringList lines = QString::fromUtf8(testsupport::readFile(log)).split(u'\n', Qt::SkipEmptyParts);
    // The document goes as a file: URL, so its leading "-" is never an option.
    EXPECT_TRUE(lines.contains(QUrl::fromLocalFile(doc).toString(QUrl::FullyEncoded))) << lines.join(u' ').toStdString();
    EXPECT_TRUE(lines.contains(S("https://example.jp/a?b=c%20d"))) << lines.join(u' ').toStdString();
    // Seven inputs were refused, and none of them may have added a line.
    EXPECT_EQ(lines.size(), 2);
}

TEST(Vrlib, PlaceFormRelativeByPlacementWord)
{
    // The reference spans 100 to 900 across and 100 to 700 down. For 右下 the form's far corner lies
    // 5 inside: 900 - 200 - 5 = 695 and 700 - 100 - 5 = 595. For 右上外 the left edge starts at 900 -
    // 5 = 895, a slight overlap. An unknown or empty word leaves the form where it was.
    const QRect reference(100, 100, 800, 600);
    const QRect form(0, 0, 200, 100);
    struct Row {
        const char* word;
        QPoint topLeft;
    } rows[] = {
        {"右下", {695, 595}}, {"右上", {695, 105}}, {"右上外", {895, 105}},
        {"左上", {100, 100}}, {"左下", {100, 595}}, {"", {0, 0}}, {"中央", {0, 0}},
    };
    for (const Row& r : rows) {
        const QRect placed = PlaceFormRelative(form, reference, S(r.word));
        EXPECT_EQ(placed.topLeft(), r.topLeft) << r.word;
        EXPECT_EQ(placed.size(), form.size()) << r.word;
        // The position (0, 0) is where the form started and no real placement leads there, so it
        // can mark the rows whose word is not a placement.
        EXPECT_EQ(IsPlacementWord(S(r.word)), r.topLeft != QPoint(0, 0)) << r.word;
    }
    // On a screen that ends at the reference's right edge the window stays visible.
    const QRect screen(0, 0, 1000, 800);
    // At x = 895 the form would reach 1095, past the screen's width of 1000, so it is moved back
    // to 1000 - 200 = 800.
    EXPECT_EQ(PlaceFormRelative(form, reference, S("右上外"), screen).topLeft(), QPoint(800, 105));
    EXPECT_EQ(PlaceFormRelative(form, reference, S("右下"), screen).topLeft(), QPoint(695, 595));
    // A form wider than the screen cannot fit on both sides; its left edge is kept visible at 0.
    EXPECT_EQ(PlaceFormRelative(QRect(0, 0, 2000, 100), reference, S("左上"), screen).topLeft(), QPoint(0, 100));

    int* none = nullptr;
    int some = 0;
    EXPECT_FALSE(FormExists(none));
    EXPECT_TRUE(FormExists(&some));
}
