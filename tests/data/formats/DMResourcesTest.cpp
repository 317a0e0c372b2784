/*
 * Pins how a DM map scale turns into resource codes and names, how a sorted resource list is
 * searched, and how resource folders are listed. Plain values are checked first, then a mixed list
 * is sorted and each entry looked up again, then a temporary folder tree is read through
 * LoadDMResources. The zero-padded scale text links the three: it forms part of the library name,
 * the search key and the folder name.
 */
#include "data/formats/DMFormat.h"
#include "data/formats/DMResources.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dm;

TEST(DMResources, ScaleTextsCodesAndTablesByScale)
{
    struct Row {
        double scale;
        const char* text;
        const char* width;
        double size;
    } rows[] = {
        {500, "0500", "SIZE: 0.5m", 2.5},    {1000, "1000", "SIZE: 1.0m", 2.5},
        {2500, "2500", "SIZE: 2.5m", 7.5},   {5000, "5000", "SIZE: 5.0m", 7.5},
        {10000, "10000", "SIZE: 10.0m", 12.5}, {25000, "25000", "SIZE: 10.0m", 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(DMScaleText(r.scale), QLatin1String(r.text));
        EXPECT_EQ(DMLineWidthForScale(r.scale), QLatin1String(r.width));
        // Exact comparison of doubles holds here because 2.5, 7.5, 12.5 and 0 have exact binary
        // forms.
        EXPECT_EQ(DMSizeForScale(r.scale), r.size);
    }
    Tdm_element e;
    e.layerCode = QStringLiteral("61");
    e.itemCode = QStringLiteral("21");
    e.figureClass = 5;
    // Layer 61, item 21 and figure class 5 padded to 05 give 612105; the closing 00 comes with the
    // fields left at their defaults.
    EXPECT_EQ(DMSymbolCode(e), QStringLiteral("61210500"));
    EXPECT_EQ(DMLibrarySymbolName(500, DMSymbolCode(e)), QStringLiteral("LIBSVG:vrdmsym0500:61210500"));
    EXPECT_EQ(DMLibraryLineName(25000, QStringLiteral("x")), QStringLiteral("LIBSVG:vrdmlin25000:x"));
}

TEST(DMResources, BinarySearchAgreesWithTheSort)
{
    EXPECT_EQ(FindDMResource({}, QStringLiteral("a"), QStringLiteral("SVG"), QStringLiteral("0500")), -1);
    // Names that locale collation and code-point order sort differently.
    std::vector<Tdm_resource> list;
    for (const char* n : {"b", "B", "a", "_x", "310101 00", "31010100", "ä", "A1"})
        list.push_back({QString::fromUtf8(n), QStringLiteral("SVG"), QStringLiteral("1000"), {}});
    list.push_back({QStringLiteral("b"), QStringLiteral("CGM"), QStringLiteral("1000"), {}});
    // The search works only on a list in CompareDMResource order, so the sort must use that same
    // comparison.
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return CompareDMResource(a, b) < 0; });
    // The nine keys all differ, since the two b entries have different kinds, so each lookup has
    // one right index.
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(FindDMResource(list, list[i].name, list[i].kind, list[i].scaleText), int(i)) << i;
    EXPECT_EQ(FindDMResource(list, QStringLiteral("b"), QStringLiteral("SVG"), QStringLiteral("0500")), -1);
    EXPECT_EQ(FindDMResource(list, QStringLiteral("c"), QStringLiteral("SVG"), QStringLiteral("1000")), -1);
}

TEST(DMResources, FoldersAreListedForTheScaleWithSvgFilesOnly)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir root(tmp.path());
    // Folder names in another case than the program asks for.
    ASSERT_TRUE(root.mkpath(QStringLiteral("DMRSC/Line/0500")));
    // A folder whose name ends in .svg must not be taken for a symbol.
    ASSERT_TRUE(root.mkpath(QStringLiteral("DMRSC/SYM/0500/dir.svg")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("DMRSC/SYM/1000")));
    const auto touch = [&](const QString& rel) { ASSERT_TRUE(testsupport::writeFile(root.filePath(rel), "<svg/>")); };
    touch(QStringLiteral("DMRSC/Line/0500/31010100.svg"));
    touch(QStringLiteral("DMRSC/Line/0500/31010100.cgm")); // no decoder: not listed
    touch(QStringLiteral("DMRSC/Line/0500/readme.txt"));
    touch(QStringLiteral("DMRSC/SYM/0500/61210500.SVG"));
    touch(QStringLiteral("DMRSC/SYM/1000/other.svg"));

    const DMResourceLists r = LoadDMResources(tmp.path(), 500);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].name, QStringLiteral("31010100"));
    EXPECT_EQ(r.lines[0].kind, QStringLiteral("SVG"));
    EXPECT_EQ(r.lines[0].scaleText, QStringLiteral("0500"));
    EXPECT_TRUE(r.lines[0].path.endsWith(QStringLiteral("/31010100.svg")));
    ASSERT_EQ(r.symbols.size(), 1u);
    EXPECT_EQ(r.symbols[0].name, QStringLiteral("61210500"));

    // A scale with no folder, a missing root and a null path each give an empty result instead of
    // a failure.
    EXPECT_TRUE(LoadDMResources(tmp.path(), 2500).lines.empty());
    EXPECT_TRUE(LoadDMResources(tmp.path() + QStringLiteral("/missing"), 500).symbols.empty());
    EXPECT_TRUE(LoadDMResources(QString(), 500).symbols.empty());
}
