/*
 * Checks the parser of comma-separated point rows (X, Y, Z, tag, memo), both over whole bytes with
 * parsePtg and piecewise with PtgParser. Rows come out in file order until the first bad one,
 * which ends the read with a single fatal issue and leaves the earlier rows in place. The
 * piecewise parser is fed, drained with next() until it gives nothing, then finished and drained
 * again; the tests hold its result against the whole parse. The rest covers identification, layer
 * naming and fields, and hostile input.
 */
#include "data/formats/PtgFormat.h"

#include "ExchangeTestWriter.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace ptg;
using exchangetest::fileBytes;
using exchangetest::ptgLine;

TEST(PtgParse, RowsCommentsAndShortRows)
{
    const PtgParseResult p = parsePtg(fileBytes({"# X,Y,Z,TAG,MEMO", ptgLine(1.5, -2, 3, QStringLiteral("杭1"), "memo"),
                                                 "10,20,30", "4, 5 ,6,only tag", "7,8,9,t,m,extra"}));
    EXPECT_TRUE(p.issues.isEmpty());
    ASSERT_EQ(p.records.size(), 4);
    EXPECT_EQ(p.records[0].x, 1.5);
    EXPECT_EQ(p.records[0].y, -2.0);
    EXPECT_EQ(p.records[0].z, 3.0);
    EXPECT_EQ(p.records[0].tag, QStringLiteral("杭1"));
    EXPECT_EQ(p.records[0].memo, "memo");
    EXPECT_EQ(p.records[0].line, 2);
    EXPECT_EQ(p.records[1].tag, QString());
    EXPECT_EQ(p.records[1].memo, QString());
    // Blanks around a number are dropped: " 5 " reads as 5.
    EXPECT_EQ(p.records[2].y, 5.0);
    EXPECT_EQ(p.records[2].tag, "only tag");
    EXPECT_EQ(p.records[3].memo, "m"); // fields after the fifth are not read
}

TEST(PtgParse, ABadRowStopsTheReadWithItsLineAndKeepsTheRowsBefore)
{
    // The column is the number of the first field that fails, counted from 1, not a character
    // position: "1,2" has no third field, so it gives 3.
    struct Case {
        const char* name;
        QString bad;
        int column;
        QString message;
    } cases[] = {
        {"header line", "X,Y,Z,TAG,MEMO", 1, QStringLiteral("Xの「X」は数値ではありません")},
        {"empty line", "", 1, QStringLiteral("Xがありません")},
        {"z missing", "1,2", 3, QStringLiteral("Zがありません")},
        {"y not a number", "1,abc,3", 2, QStringLiteral("Yの「abc」は数値ではありません")},
        {"locale comma", "1;5,2,3", 1, QStringLiteral("Xの「1;5」は数値ではありません")},
    };
    for (const Case& c : cases) {
        const PtgParseResult p = parsePtg(fileBytes({"1,2,3,a,b", "#c", c.bad, "4,5,6,c,d"}));
        ASSERT_EQ(p.records.size(), 1) << c.name;
        ASSERT_EQ(p.issues.size(), 1) << c.name;
        EXPECT_EQ(p.issues[0].severity, TGIS_IssueSeverity::Fatal);
        EXPECT_EQ(p.issues[0].line, 3) << c.name;
        EXPECT_EQ(p.issues[0].column, c.column) << c.name;
        EXPECT_EQ(p.issues[0].message, c.message) << c.name;
    }
}

TEST(PtgParse, IdentifyNameAndFields)
{
    // A leading comment does not decide; the first row after it does.
    EXPECT_TRUE(identifyPtg(fileBytes({"#c", "1,2,3"})));
    EXPECT_FALSE(identifyPtg(fileBytes({"X,Y,Z"})));
    EXPECT_FALSE(identifyPtg(QByteArray()));
    // The name ends at the first dot, so "a.b.ptg" gives "a" and not "a.b".
    EXPECT_EQ(ptgLayerName("/data/a.b.ptg"), "a");
    EXPECT_EQ(QString::fromUtf16(PtgGroupName), "PointTag");
    const auto f = ptgLayerFields();
    ASSERT_EQ(f.size(), 5);
    EXPECT_EQ(f[2].name, "Z");
    EXPECT_EQ(f[2].kind, exchange::FieldKind::Float);
    EXPECT_EQ(f[2].decimals, 4);
    EXPECT_EQ(f[4].name, "MEMO");
    EXPECT_EQ(f[4].width, 255);
}

TEST(PtgHostile, GarbageTruncatedAndOverlongInputNeverBreaks)
{
    QList<QByteArray> inputs;
    // The order matters: inputs[4], the long field, is read again at the end of the test, so new
    // inputs belong after it. The single 0x81 is the first half of a CP932 character with no
    // second half.
    inputs << QByteArray() << QByteArray("\r\n") << QByteArray("\x81", 1) << QByteArray(100000, ',')
           << QByteArray("1,2,3,") + QByteArray(300000, 'x');
    const QByteArray good = fileBytes({ptgLine(1, 2, 3, "a", "b"), ptgLine(4, 5, 6, "c", "d")});
    // Every proper prefix of a good file, so the end falls once at each byte, inside numbers and
    // line ends too.
    for (qsizetype cut = 0; cut < good.size(); ++cut)
        inputs << good.left(cut);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (int i = 0; i < 50; ++i) {
        QByteArray b(int(rng.bounded(1, 2000)), '\0');
        for (char& c : b)
            c = char(rng.bounded(256));
        inputs << b;
    }
    for (const QByteArray& in : inputs) {
        const PtgParseResult p = parsePtg(in);
        // Reading stops at the first bad row, so even garbage yields one issue at most.
        EXPECT_LE(p.issues.size(), 1);
        identifyPtg(in);
    }
    // A long memo is kept whole.
    EXPECT_EQ(parsePtg(inputs[4]).records.value(0).tag.size(), 300000);
}

// A line longer than any point row is a bad row like the others: reading stops
// there, the rows before it stay, and the line is never held whole.
TEST(PtgHostile, AnOverlongLineIsABadRow)
{
    // "1,2,3," takes 6 bytes, so this line is exactly PtgMaxLineBytes long. It is accepted with CR
    // LF behind it: the line end does not count towards the limit.
    const QByteArray longest = QByteArray("1,2,3,") + QByteArray(PtgMaxLineBytes - 6, 'x');
    const PtgParseResult ok = parsePtg(fileBytes({"1,2,3"}) + longest + "\r\n");
    EXPECT_TRUE(ok.issues.isEmpty());
    ASSERT_EQ(ok.records.size(), 2);
    EXPECT_EQ(ok.records[1].tag.size(), PtgMaxLineBytes - 6);

    // The added "y" goes one byte over the limit. With the empty line end, the following "4,5,6"
    // merely continues the long line; with CR LF it is a row of its own, which must stay unread.
    for (const char* eol : {"\r\n", ""}) {
        SCOPED_TRACE(eol);
        const PtgParseResult p =
            parsePtg(fileBytes({"1,2,3,a", "#c"}) + longest + "y" + eol + fileBytes({"4,5,6"}));
        ASSERT_EQ(p.records.size(), 1);
        ASSERT_EQ(p.issues.size(), 1);
        EXPECT_EQ(p.issues[0].severity, TGIS_IssueSeverity::Fatal);
        EXPECT_EQ(p.issues[0].line, 3);
        EXPECT_EQ(p.issues[0].message, QStringLiteral("行が長すぎます（1048576 バイトを超えています）"));
    }
}

// Bytes that arrive in pieces (a file read in blocks) give the rows that the
// whole bytes give, wherever the pieces are cut: inside a CR LF, a CP932
// character, the byte-order mark.
TEST(PtgParse, PiecesGiveTheSameRowsAsTheWhole)
{
    // Mixes the line ends CR LF, a lone CR and LF. The false leaves off the last line end, so the
    // lone CR closes "7,8,9,t"; with a CR LF before it, it would make an empty line and stop the
    // read a row early.
    const QByteArray cp932 = fileBytes({"# c", ptgLine(1.5, 2, 3, QStringLiteral("杭1"), QStringLiteral("境界")),
                                        "4,5,6", "7,8,9,t"}, "\r\n", false) +
                             "\r10,11,12\n\n";
    // Has no line end after the last row, so that row depends on finish().
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + QStringLiteral("1,2,3,杭\r\n4,5,6,境界").toUtf8();
    for (const QByteArray& bytes : {cp932, utf8}) {
        const PtgParseResult whole = parsePtg(bytes);
        // Pieces of one byte cut at every possible place; the larger ones move the cuts about and
        // let one piece hold parts of two lines.
        for (qsizetype piece = 1; piece <= 7; ++piece) {
            SCOPED_TRACE(piece);
            PtgParser parser;
            QList<PtgRecord> rows;
            for (qsizetype at = 0; at < bytes.size(); at += piece) {
                parser.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
                while (auto r = parser.next())
                    rows.append(*r);
            }
            // Tells the parser that no more bytes will come, so an unended last line counts as
            // complete. The second drain is needed to collect it.
            parser.finish();
            while (auto r = parser.next())
                rows.append(*r);
            ASSERT_EQ(rows.size(), whole.records.size());
            for (qsizetype i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].line, whole.records[i].line);
                EXPECT_EQ(rows[i].x, whole.records[i].x);
                EXPECT_EQ(rows[i].tag, whole.records[i].tag);
                EXPECT_EQ(rows[i].memo, whole.records[i].memo);
            }
            // The parser holds its one issue as an optional, the whole parse as a list, so the
            // empty list has to match nullopt.
            EXPECT_EQ(parser.issue(), whole.issues.isEmpty() ? std::nullopt : std::optional(whole.issues[0]));
        }
    }
    // Fixed counts for the whole parse: without them the comparison above would also pass if both
    // ways read nothing.
    EXPECT_EQ(parsePtg(cp932).records.size(), 4);
    EXPECT_EQ(parsePtg(cp932).issues.size(), 1); // the empty last line
    EXPECT_EQ(parsePtg(utf8).records.value(1).tag, QStringLiteral("境界"));
}

// Coordinates read the numbers the general number reader takes, and only those.
TEST(PtgParse, CoordinatesTakeThePlainNumberFormsOnly)
{
    const char* const texts[] = {"1.5", "+1.5", "-2", " 7 ", "1e3", "2E-2", ".5", "5.", "-0", "00012",
                                 "1e400", "0x10", "inf", "nan", "1e", "+", "-", "+-1", "--1", "1.2.3", "1 2", ""};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const PtgParseResult p = parsePtg(QByteArray(t) + ",0,0\r\n");
        // The expected value comes from the general reader and not from a table here, so a change
        // to the forms it takes must be matched by the row parser.
        const std::optional<double> expected = exchange::parseReal(QString::fromLatin1(t));
        // A refused X is a bad row, which leaves no record.
        ASSERT_EQ(p.records.size(), expected ? 1 : 0);
        if (expected)
            EXPECT_EQ(p.records[0].x, *expected);
    }
}
