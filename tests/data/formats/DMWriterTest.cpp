// The DM writer: golden records of both layouts, the coordinate rounding, and
// round trips from sheets made by the tests' own generator through the reader,
// the conversion step and the writer, read again.
#include "DMTestWriter.h"
#include "ExportTestSupport.h"

#include "data/formats/ConvertTable.h"
#include "data/formats/DMWriter.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "support/RecordingProgress.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace dm;

namespace {

using exporttest::row;
using exporttest::WorkBuilder;

// Splits at CR LF only and drops the empty piece after the final line end, so the list size is the
// number of records. The text is decoded, so positions and sizes count characters: 東京 is two here
// but four bytes in the file, which is why a width check on such a line has to encode it again.
QStringList lines(const QByteArray& bytes)
{
    QStringList out = platform::decodeCp932(bytes).split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

cnv::TCvhList cvh(double x0, double y0, int scale, double w = 400, double h = 300)
{
    const auto n = [](double v) { return QString::number(v, 'f', 3); };
    return {{"100", n(x0), ""}, {"101", n(y0), ""}, {"102", QString::number(scale), ""},
            {"103", n(w), ""},  {"104", n(h), ""},  {"105", "0", ""}, {"106", "1201", ""}, {"107", "0312", ""}};
}

// The junk line stands before the "M " line; the expected output begins with the "M " record, so
// the writer must skip what precedes it.
QByteArray templateBytes()
{
    dmtest::Header h;
    h.junkBefore = "JUNK LINE\r\n";
    return dmtest::headerLines(h);
}

TEST(DMWriter, CoordinatesRoundAsTheSheetsAreMade)
{
    // The unit depends on the scale: 0.25 m gives 250 at 1:500 (millimetres) and 25 at 1:2500
    // (centimetres), while 12.34 m gives 12 at 1:10000 (metres). Values go down, not to the
    // nearest: -12.34 gives -13 and -0.0004 at 1:500 gives -1. A value just under a whole unit
    // still reaches it: 1.15 * 100 is 114.99999999999999 in binary, and a bare floor would write
    // 114 in place of 115.
    struct Case {
        double origin, value, scale;
        long long expected;
    } cases[] = {
        {0, 0.25, 2500, 25},     {0, 0.25, 500, 250},       {100, 100.0001, 1000, 0},
        {0, 0.1 + 0.2, 1000, 300}, {-35000, -34999.999, 1000, 1}, {0, -0.0004, 500, -1},
        {0, -0.0006, 500, -1},   {0, 1.15, 2500, 115},      {10, 9.99, 5000, -1},
        {0, 12.34, 10000, 12},   {0, -12.34, 10000, -13},   {0, 12.96, 25000, 13},
        {30000, 29999.5, 25000, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DMCoordinateToInteger(c.origin, c.value, c.scale), c.expected)
            << c.origin << " " << c.value << " " << c.scale;
}

// Whole degrees from -179 to 180; a vertical text writes its rotation less 90.
TEST(DMWriter, AnnotationAngles)
{
    // Fractions go down to the lower degree, also below zero: -0.5 gives -1, and a vertical 45.7
    // becomes -44.3 and then -45. The result is brought into the range afterwards: 271 vertical is
    // 181 and so -179, while 270 vertical stays at 180, the end that belongs to the range.
    struct Case {
        double rotation;
        bool vertical;
        long long angle;
    } cases[] = {{0, false, 0},     {-30, false, -30},  {180, false, 180},  {181, false, -179}, {270.5, false, -90},
                 {359.9, false, -1}, {-0.5, false, -1}, {720, false, 0},    {0, true, -90},     {90, true, 0},
                 {180, true, 90},    {270, true, 180},  {271, true, -179},  {0.5, true, -90},   {-200, true, 70},
                 {45.7, true, -45}};
    for (const Case& c : cases)
        EXPECT_EQ(DMAnnotationAngle(c.rotation, c.vertical), c.angle) << c.rotation << " " << c.vertical;
}

TEST(DMWriter, ReplaceColumnsAlignsAndPushesWideValues)
{
    // Columns are 1-based and both ends are included: 3 to 5 replaces "cde". A line shorter than
    // the first column is padded with blanks, as "ab" is before column 4. A value wider than its
    // columns is not cut but pushes the rest right, so a line that grows past 84 bytes shows that
    // something did not fit.
    EXPECT_EQ(ReplaceColumns("abcdefgh", 3, 5, "1", true), QByteArray("ab  1fgh"));
    EXPECT_EQ(ReplaceColumns("abcdefgh", 3, 5, "1", false), QByteArray("ab1  fgh"));
    EXPECT_EQ(ReplaceColumns("ab", 4, 5, "xy", true), QByteArray("ab xy"));
    EXPECT_EQ(ReplaceColumns("abcdefgh", 3, 4, "12345", true), QByteArray("ab12345efgh"));
}

// Every record kind of both layouts, column by column against the format.
TEST(DMWriter, GoldenRecords)
{
    // Six shapes in four layer codes. The sym and dir rows share code 51, so they come under one H
    // record although their item codes differ.
    WorkBuilder b;
    // The second column gives the dimension: "2" leaves z out of the coordinate records, "3" on
    // the line row writes it as a third number.
    const int area = b.addRow(row({"A", "2", "", "area", "11", "01", "1", "0", ""}));
    const int line = b.addRow(row({"L", "3", "", "line", "21", "02", "1", "1", ""}));
    const int sym = b.addRow(row({"S", "2", "", "sym", "51", "03", "", "0", ""}));
    const int dir = b.addRow(row({"S", "2", "", "dir", "51", "04", "1", "1", ""}));
    const int txt = b.addRow(row({"T", "2", "", "txt", "61", "05", "", "0", "7"}));
    b.add(area, {{10, 20, 0}, {11, 20, 0}, {11, 21, 0}, {10, 20, 0}}, cnv::ElemArea);
    // Coordinates are written north first: x 10.5, y 20.25, z 1.5 becomes 20250, 10500, 1500 in
    // millimetres.
    b.add(line, {{10.5, 20.25, 1.5}, {12, 22, 2}}, cnv::ElemLine2);
    // A plain symbol has no coordinate record. Its point stands in the element record itself,
    // 20.002 and 10.001 as 20002 and 10001, with the elevation 3500 after it.
    b.add(sym, {{10.001, 20.002, 3.5}}, cnv::ElemSymbol);
    cnv::TExportText angle;
    // The dir row writes its rotation as a second point. At 90 degrees that point lies 0.5 m north
    // of the first: 20000, 10000 and then 20500, 10000.
    angle.rotation = 90;
    b.add(dir, {{10, 20, 0}}, cnv::ElemSymbol, "7", angle);
    cnv::TExportText t;
    t.rotation = -30;
    // Height and spacing are written in tenths: 2.5 becomes 25 and 0.5 becomes 5.
    t.height = 2.5;
    t.space = 0.5;
    t.msString = QStringLiteral("東京");
    b.add(txt, {{10, 20, 0}}, cnv::ElemText, "7", t);
    // The data count of a text is its characters, not its bytes: 3 for AB1 and 2 for 東京. The
    // second text also gets number 2, since numbering goes on within the same layer and item code.
    t.msString = QStringLiteral("AB1");
    t.tateyoko = 1;
    t.rotation = 0;
    b.add(txt, {{10, 20, 0}}, cnv::ElemText, "7", t);

    const cnv::TCvhList codes = cvh(0, 0, 1000);
    const DMWriteResult old = FormatDM(b.work, templateBytes(), false, codes);
    ASSERT_TRUE(old.error.isEmpty()) << old.error.toStdString();
    EXPECT_TRUE(old.problems.isEmpty()) << old.problems.join('\n').toStdString();
    const QStringList l = lines(old.bytes);
    const QStringList expectedOld{
        "M TEST                         1000                                                 ",
        "      0      0    300    400        6     15  1    300      0      0    400         ",
        "                                                                                    ",
        "12010312                                                                            ",
        "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!   0   0   0   0   0   0   0   0            ",
        "H 1100     0   0 1    1    0    1    0    0    0    0    0    0    001201         0 ",
        "E11101     0   1 2 02050 00   4   1      0      0      0 0       1201              1",
        "  20000  10000  20000  11000  21000  11000  20000  10000                            ",
        "H 2100     0   0 1    1    0    0    1    0    0    0    0    0    001201         0 ",
        "E22102     0   1 2 13050 01   2   1      0      0      0 0       1201              1",
        "  20250  10500   1500  22000  12000   2000                                          ",
        "H 5100     0   0 1    2    0    0    0    0    0    1    1    0    001201         0 ",
        "E55103     0   1 2 00050 00   0   0  20002  10001   3500 0       1201              1",
        "E65104     0   1 2 12050 00   2   1      0      0      0 0       1201              1",
        "  20000  10000  20500  10000                                                        ",
        "H 6100     0   0 1    2    0    0    0    0    0    0    0    2    001201         0 ",
        "E76105     0   1 2 04051 00   2   1  20000  10000      0 0       1201              1",
        "0    -30   25    5 7El5~!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!",
        // Vertical writing: the characters of rotation 0 stand upright, so the
        // text runs south (-90); the position is one character step (字大 + 字隔,
        // 3 m at 1:1000) before the first character.
        "E76105     0   2 2 04052 00   3   1  23000  10000      0 0       1201              1",
        "1    -90   25    5 7AB1                                                             ",
    };
    const QStringList expectedExtended{
        "M TEST                         1000                                                 ",
        "      0      0    300    400        6     15  1    300      0      0    400         ",
        "                                                                                    ",
        "12010312                                                                            ",
        "                                           0   0   0   0   0   0   0   0            ",
        "H 1100         0 1    1    0    1    0    0    0    0    0    0    001201         0 ",
        "E11101 0   0   1 2 02050 00   4   1      0      0      0 0       1201              1",
        "  20000  10000  20000  11000  21000  11000  20000  10000                            ",
        "H 2100         0 1    1    0    0    1    0    0    0    0    0    001201         0 ",
        "E22102 0   0   1 2 13050 01   2   1      0      0      0 0       1201              1",
        "  20250  10500   1500  22000  12000   2000                                          ",
        "H 5100         0 1    2    0    0    0    0    0    1    1    0    001201         0 ",
        "E55103 0   0   1 2 00050 00   0   0  20002  10001   3500 0       1201              1",
        "E65104 0   0   1 2 12050 00   2   1      0      0      0 0       1201              1",
        "  20000  10000  20500  10000                                                        ",
        "H 6100         0 1    2    0    0    0    0    0    0    0    2    001201         0 ",
        "E76105 0   0   1 2 04051 00   2   1  20000  10000      0 0       1201              1",
        "0    -30   25    5 7東京                                                            ",
        "E76105 0   0   2 2 04052 00   3   1  23000  10000      0 0       1201              1",
        "1    -90   25    5 7AB1                                                             ",
    };
    EXPECT_EQ(l, expectedOld);
    const DMWriteResult ext = FormatDM(b.work, templateBytes(), true, codes);
    EXPECT_EQ(lines(ext.bytes), expectedExtended);
    for (const QString& x : lines(ext.bytes))
        EXPECT_LE(platform::encodeCp932(x).size(), 84);
}

TEST(DMWriter, NumberingWrapsAndOverWideElementsAreLeftOut)
{
    WorkBuilder b;
    const int sym = b.addRow(row({"S", "2", "", "sym", "51", "03", "", "0", ""}));
    const int sym2 = b.addRow(row({"S", "2", "", "sym2", "51", "04", "", "0", ""}));
    const int pts = b.addRow(row({"L", "2", "", "pts", "71", "01", "", "0", ""}));
    // The element number has four columns, so 9999 is the last that fits. One shape more makes the
    // writer wrap to 1 and raise the number in the last column to 2.
    for (int i = 0; i < 10000; ++i)
        b.add(sym, {{1, 2, 0}}, cnv::ElemSymbol);
    // Beyond the seven columns of the representative point: left out and listed.
    b.add(sym2, {{1, 99999, 0}}, cnv::ElemSymbol);
    b.add(sym2, {{1, 2, 0}}, cnv::ElemSymbol);
    // A point layer given a line kind writes nothing and is named.
    b.add(pts, {{1, 2, 0}}, cnv::ElemText);
    const DMWriteResult r = FormatDM(b.work, templateBytes(), false, cvh(0, 0, 1000));
    const QStringList l = lines(r.bytes);
    // Five header lines, one H record, 10000 elements of item 03 and one of item 04. The H record
    // has index 5, so element n of the first item is at index 5 + n. A plain symbol takes one
    // line, which keeps this sum simple.
    ASSERT_EQ(l.size(), 5 + 1 + 10000 + 1);
    EXPECT_EQ(l[5 + 9999].mid(12, 4), "9999");
    EXPECT_EQ(l[5 + 9999].right(1), "1");
    EXPECT_EQ(l[5 + 10000].mid(12, 4), "   1");
    EXPECT_EQ(l[5 + 10000].right(1), "2");
    // The item code changed: numbering and block start again.
    EXPECT_EQ(l[5 + 10001].mid(0, 6), "E55104");
    EXPECT_EQ(l[5 + 10001].mid(12, 4), "   1");
    EXPECT_EQ(l[5 + 10001].right(1), "1");
    // Counts are what was written: 10001 elements of layer 51, one H line, 10003 body lines.
    EXPECT_EQ(l[5].mid(18, 5), "10001");
    EXPECT_EQ(l[1].mid(31, 6), " 10001");
    // 10002 is the one H record and the 10001 elements, the 10007 lines of the file less its five
    // header lines.
    EXPECT_EQ(l[1].mid(37, 7), "  10002");
    EXPECT_EQ(r.elements, 10001);
    // The shape left out and the layer of the wrong kind each add one message, but only the first
    // counts as over-wide. WorkBuilder numbers shapes from 1 across all layers, so the shape after
    // the 10000 symbols has UID 10001.
    ASSERT_EQ(r.problems.size(), 2);
    EXPECT_EQ(r.overWide, 1);
    EXPECT_TRUE(r.problems[0].startsWith("sym2 UID 10001"));
    EXPECT_TRUE(r.problems[1].startsWith("pts:"));
    for (const QString& x : l)
        EXPECT_LE(x.size(), 84);
}

TEST(DMWriter, OneSummaryNamesTheFirstOverWideElements)
{
    WorkBuilder b;
    const int sym = b.addRow(row({"S", "2", "", "sym", "51", "03", "", "0", ""}));
    // y 99999 m at 1:1000 is 99999000 mm, eight digits for a field of seven, so none of the 60
    // shapes fits.
    for (int i = 0; i < 60; ++i)
        b.add(sym, {{1, 99999, 0}}, cnv::ElemSymbol);
    const DMWriteResult r = FormatDM(b.work, templateBytes(), true, cvh(0, 0, 1000));
    EXPECT_EQ(r.elements, 0);
    EXPECT_EQ(r.overWide, 60);
    // Fifty elements are named one by one and the last message covers the other 10; overWide still
    // counts all 60.
    ASSERT_EQ(r.problems.size(), 51);
    EXPECT_EQ(r.problems.last(), QStringLiteral("ほかに10件の要素が85バイト以上になるため出力しませんでした"));
    // Nothing written: no layer header either.
    EXPECT_EQ(lines(r.bytes).size(), 5);
}

TEST(DMWriter, HeaderTemplateAndCodeChecks)
{
    // No "M" line: no header block; an empty work list still gets its header.
    EXPECT_TRUE(FormatDM({}, "XX\r\n", false, cvh(0, 0, 1000)).bytes.isEmpty());
    const QStringList l = lines(FormatDM({}, templateBytes(), true, cvh(-35000.5, 1200.25, 10000)).bytes);
    ASSERT_EQ(l.size(), 5);
    // 1:10000: origins in 10 m units, remainders in millimetres, unit code 999.
    EXPECT_EQ(l[1].left(28), "    120  -3500    150  -3460");
    EXPECT_EQ(l[1].mid(31, 13), "     0      0");
    EXPECT_EQ(l[1].mid(44, 3), "999");
    EXPECT_EQ(l[4].mid(40, 32), " 250-500 250-500 250-500 250-500");
    cnv::TCvhList two = cvh(0, 0, 1000);
    // Index 5 is code 105, whose usual value is the single character "0". A two-character value
    // must stop the export with an error and no bytes.
    two[5].value = "12";
    const DMWriteResult r = FormatDM({}, templateBytes(), false, two);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(r.bytes.isEmpty());
}

// The progress window is shown for the sort, follows the records to the last
// and is closed at the end, also when the file cannot be made.
TEST(DMWriter, ProgressFollowsTheSortAndTheRecords)
{
    WorkBuilder b;
    const int sym = b.addRow(row({"S", "2", "", "sym", "51", "03", "", "0", ""}));
    const int line = b.addRow(row({"L", "2", "", "line", "21", "02", "1", "0", ""}));
    b.add(sym, {{10, 20, 0}}, cnv::ElemSymbol);
    // The symbol gives one record and the line one for each of its two vertices, so progress
    // counts to 3 although there are only two shapes.
    b.add(line, {{10, 20, 0}, {11, 21, 0}}, cnv::ElemLine2);

    QTemporaryDir dir;
    const QString templ = dir.filePath(QStringLiteral("sheet.dmh"));
    {
        QFile f(templ);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(templateBytes());
    }
    testsupport::RecordingProgress progress;
    DMWriteResult r;
    ASSERT_TRUE(ExportDM(dir.filePath(QStringLiteral("dm_01.dm")), b.work, templ, false, cvh(0, 0, 1000), &r, &progress))
        << r.error.toStdString();
    const QStringList expected{
        QStringLiteral("show しばらくお待ちください 処理用にソートしています"),
        QStringLiteral("update しばらくお待ちください 処理しています... 1/3"),
        QStringLiteral("update しばらくお待ちください 処理しています... 2/3"),
        QStringLiteral("update しばらくお待ちください 処理しています... 3/3"),
        QStringLiteral("close"),
    };
    EXPECT_EQ(progress.calls.join('\n').toStdString(), expected.join('\n').toStdString());

    // A folder where the file should be, or no template: nothing written, the window closed.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    // The subfolder keeps the blocking folder from being empty, so it cannot simply be removed or
    // replaced by a file of that name.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/x")));
    for (const QString& t : {templ, dir.filePath(QStringLiteral("absent.dmh"))}) {
        // A new recorder for each attempt, so the first and last calls checked below belong to
        // that attempt alone.
        testsupport::RecordingProgress refused;
        EXPECT_FALSE(ExportDM(blocked, b.work, t, false, cvh(0, 0, 1000), &r, &refused));
        EXPECT_FALSE(r.error.isEmpty());
        ASSERT_FALSE(refused.calls.isEmpty());
        EXPECT_EQ(refused.calls.first(), QStringLiteral("show しばらくお待ちください 処理用にソートしています"));
        EXPECT_EQ(refused.calls.last(), QStringLiteral("close"));
    }
}

} // namespace
