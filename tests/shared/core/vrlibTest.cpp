#include "shared/core/vrlib.h"

#include "platform/TextCodec.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

void touch(const QString& path, const QByteArray& bytes = "x")
{
    ASSERT_TRUE(testsupport::writeFile(path, bytes)) << path.toStdString();
}

} // namespace

// ---- Text ----------------------------------------------------------------------

TEST(Vrlib, CollapseSpacesTrimsAndJoinsBlankRunsOnly)
{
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
    EXPECT_EQ(PadLeft(S("5"), 3, S("ab")), S("abab5"));
    EXPECT_EQ(PadLeft(S(""), 3, S(" ")), S("   "));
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
    EXPECT_EQ(MakeUniqueFileName(folder + S("/"), S("layer"), S(".shp")), folder + S("/layer_01.shp"));
    touch(folder + S("/layer_01.shp"));
    touch(folder + S("/layer_02.shp"));
    EXPECT_EQ(MakeUniqueFileName(folder, S("layer"), S(".shp")), folder + S("/layer_03.shp"));
    // Another extension is another name; a dangling link counts as taken.
    EXPECT_EQ(MakeUniqueFileName(folder, S("layer"), S(".dbf")), folder + S("/layer_01.dbf"));
    ASSERT_TRUE(QFile::link(folder + S("/nowhere"), folder + S("/layer_03.shp")));
    EXPECT_EQ(MakeUniqueFileName(folder, S("layer"), S(".shp")), folder + S("/layer_04.shp"));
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
    ASSERT_TRUE(QDir(f).mkdir(S("sub.txt")));
    const QString before = QDir::currentPath();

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
    if (!QFileInfo::exists(brevant))
        GTEST_SKIP() << "brevant not built";
    EXPECT_EQ(GetFileVersionValue(brevant, 9), S("brevant"));
    EXPECT_EQ(GetFileVersionValue(brevant, 7), S("brevant"));
    EXPECT_FALSE(GetFileVersionValue(brevant, 3).isEmpty());
    EXPECT_EQ(GetFileVersionValue(brevant, 3), GetFileVersionValue(brevant, 10));
    EXPECT_EQ(GetFileVersionValue(brevant, 12), S(""));
}
