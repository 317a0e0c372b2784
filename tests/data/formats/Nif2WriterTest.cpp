// NIF2 rows as the format fixes them, and our reader reading them back.
#include "ExportTestSupport.h"

#include "data/formats/ConvertTable.h"
#include "data/formats/Nif2Format.h"
#include "data/formats/Nif2Writer.h"
#include "platform/TextCodec.h"
#include "support/RecordingProgress.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using exporttest::row;
using Work = exporttest::WorkBuilder;

// Decodes the bytes and drops the one empty entry that the final line end leaves behind. Further
// blank rows would stay in the list and show up in a comparison.
QStringList lines(const QByteArray& b)
{
    QStringList l = platform::decodeCp932(b).split("\r\n");
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

TEST(Nif2Writer, TextCodesByDirectionJustificationAndFont)
{
    // All three inputs must fit an entry: changing the justification from 2 to 3 loses the match
    // for font 0, and kanji in lower case is not Kanji. Code 0 means that nothing matched.
    struct Case {
        int dir, just;
        const char16_t* font;
        int code;
    } cases[] = {{0, 2, u"Kanji", 21}, {0, 2, u"0", 20}, {1, 14, u"ＭＳ ゴシック", 60}, {1, 0, u"WORKING", 22},
                 {0, 3, u"0", 0},      {0, 2, u"Arial", 0}, {0, 2, u"kanji", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(nif2::NIF2TextCode(c.dir, c.just, QString::fromUtf16(c.font)), c.code) << c.dir << " " << c.just;
}

TEST(Nif2Writer, GoldenRowsAndReadBack)
{
    Work w;
    // The last two columns of a row are ENT and LIN, here 5 and 3. The rows are created out of ENT
    // order on purpose, so that the sort has work to do.
    const int line2d = w.addRow(row({"L", "2", "", "b", "5", "3"}));
    const int line3d = w.addRow(row({"L", "3", "", "a", "5", "3"}));
    const int texts = w.addRow(row({"T", "2", "", "t", "2", "1"}));
    const int syms = w.addRow(row({"S", "2", "", "s", "1", "9"}));
    // A negative ENT keeps the elements of this row out of the result: none of the expected rows
    // belongs to it.
    const int neg = w.addRow(row({"L", "2", "", "n", "-1", "1"}));
    const int bad = w.addRow(row({"L", "2", "", "x", "E", "1"}));
    w.add(line2d, {{1, 2, 0}, {3, 4, 0}, {5, 6, 0}}, cnv::ElemLine);
    // A 3D row gives codes 101 and 102 with the height as a third number, where the 2D row above
    // gives 1 and 2 without one. The key x is not a number and is written as 0.
    w.add(line3d, {{1, 2, 9}, {3, 4, 8}, {5, 6, 7.5}}, cnv::ElemLine, "x");
    cnv::TExportText t;
    t.fontname = "Kanji";
    t.justification = 2;
    t.msString = QStringLiteral("東京");
    w.add(texts, {{100, 200, 0}}, cnv::ElemText, "12", t);
    // With tateyoko 1 the direction is turned back by 90 degrees: a rotation of 90 puts the second
    // point at (101, 200), the same place as for the unrotated text before it.
    t.tateyoko = 1;
    t.rotation = 90;
    t.fontname = "Arial";
    t.msString = "ABC";
    w.add(texts, {{100, 200, 0}}, cnv::ElemText, "12", t);
    t.tateyoko = 0;
    t.rotation = -90; // wrapped to 270 first: never the (0, 0) direction
    t.fontname = "0";
    w.add(texts, {{100, 200, 0}}, cnv::ElemText, "12", t);
    cnv::TExportText angle;
    // The second point lies one unit from the first in the direction of the angle: 180 degrees
    // takes (10, 20) to (9, 20).
    angle.rotation = 180;
    w.add(syms, {{10, 20, 0}}, cnv::ElemSymbol, "1", angle);
    w.add(neg, {{1, 1, 0}, {2, 2, 0}}, cnv::ElemLine2);
    w.add(bad, {{1, 1, 0}, {2, 2, 0}}, cnv::ElemLine2);

    // 100 and 101 are the lower left corner, 103 and 104 the width and height, and 102 the scale.
    // The first row therefore ends at -1000 + 400 = -600 and 2000.5 + 300 = 2300.5.
    const cnv::TCvhList cvh{{"100", "-1000", ""}, {"101", "2000.5", ""}, {"102", "500", ""}, {"103", "400", ""},
                            {"104", "300", ""}};
    const nif2::Nif2WriteResult r = nif2::FormatNIF2(w.work, 10, cvh);
    // The Arial text has no code. It is counted here but still written, with code 0.
    EXPECT_EQ(r.unmatchedTexts, 1);
    const QStringList expected{
        "  10  10     0   0    -1000.000     2000.500     -600.000     2300.500",
        "  14   0     0   0      500.000      500.000",
        // ENT 0 (the row whose ENT is not a number), then ENT 1, 2, 5; LIN 3 rows in list order.
        "   1   0         7   0        1.000        1.000",
        "   2   0         7   0        2.000        2.000",
        "  27   1         1   9       10.000       20.000        9.000       20.000",
        "  21   2        12   1      100.000      200.000      101.000      200.000 東京",
        "   0   2        12   1      100.000      200.000      101.000      200.000 ABC",
        "  20   2        12   1      100.000      200.000      100.000      199.000 ABC",
        "   1   5         7   3        1.000        2.000",
        "   2   5         7   3        3.000        4.000",
        "   2   5         7   3        5.000        6.000",
        " 101   5         0   3        1.000        2.000        9.000",
        " 102   5         0   3        3.000        4.000        8.000",
        " 102   5         0   3        5.000        6.000        7.500",
    };
    EXPECT_EQ(lines(r.bytes).join('\n').toStdString(), expected.join('\n').toStdString());

    // Our reader takes the same points and texts back.
    const nif2::Nif2ParseResult back = nif2::parseNif2(r.bytes);
    // An equal count also shows that the reader found a start for each continuation and inserted
    // none.
    ASSERT_EQ(back.records.size(), expected.size());
    EXPECT_EQ(back.records[5].code, 21);
    EXPECT_EQ(back.records[5].text, QStringLiteral("東京"));
    EXPECT_DOUBLE_EQ(back.records[5].x1, 100.0);
    EXPECT_DOUBLE_EQ(back.records[5].y1, 200.0);
    EXPECT_DOUBLE_EQ(back.records[13].x1, 5.0);
    const nif2::Nif2Header h = nif2::nif2HeaderOf(back.records);
    EXPECT_EQ(h.keyclm, 10);
    EXPECT_DOUBLE_EQ(h.scale, 500.0);
    EXPECT_EQ(nif2::Nif2UnmatchedTextMessage(r.unmatchedTexts), QStringLiteral("データの文字コードが検出できませんでした(1件)"));
}

// The file gets its rows as they are made, in pieces: a list of some
// megabytes of rows comes out as the rows made in memory, byte for byte; a
// write that fails stops the rows and says so, as does a file that cannot be made.
TEST(Nif2Writer, TheFileGetsTheRowsInPieces)
{
    Work w;
    const int lines2d = w.addRow(row({"L", "2", "", "b", "5", "3"}));
    const int texts = w.addRow(row({"T", "2", "", "t", "2", "1"}));
    cnv::TExportText t;
    t.fontname = "Kanji";
    t.justification = 2;
    t.msString = QStringLiteral("注記の文字");
    // A 2D line row is 48 characters and a line end, so the 80000 line rows alone make 4000000
    // bytes, above the 3145728 asked for below. The division by 7 gives coordinates that have to
    // be rounded.
    for (int i = 0; i < 40000; ++i) {
        w.add(lines2d, {{double(i), 1, 0}, {2, double(i) / 7, 0}}, cnv::ElemLine2);
        if (i % 3 == 0)
            w.add(texts, {{100, double(i), 0}}, cnv::ElemText, "12", t);
    }
    const cnv::TCvhList cvh{{"100", "0", ""}, {"101", "0", ""}, {"102", "500", ""}, {"103", "400", ""}, {"104", "300", ""}};
    const nif2::Nif2WriteResult inMemory = nif2::FormatNIF2(w.work, 10, cvh);
    ASSERT_GT(inMemory.bytes.size(), 3 << 20) << "rows over several pieces";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nig_01.dat"));
    nif2::Nif2WriteResult written;
    ASSERT_TRUE(nif2::ExportNIF2(path, w.work, 10, cvh, &written)) << written.error.toStdString();
    EXPECT_EQ(written.rows, inMemory.rows);
    // When the rows go to a file they are not kept in memory as well; the row count is still
    // filled in.
    EXPECT_TRUE(written.bytes.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A plain truth check, so that a mismatch does not print megabytes of rows.
    EXPECT_TRUE(f.readAll() == inMemory.bytes);
    f.close();

    int pieces = 0;
    // Each piece ends at a row end, so no row is split between two calls. The first call returns
    // true and the second false; a count of exactly 2 proves that no piece is offered after the
    // refusal.
    const nif2::Nif2WriteResult stopped = nif2::FormatNIF2(w.work, 10, cvh, [&](QByteArrayView rows) {
        EXPECT_TRUE(rows.endsWith("\r\n"));
        return ++pieces < 2;
    });
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(stopped.error, QStringLiteral("NIF2の作成に失敗!"));
    EXPECT_LT(stopped.rows, inMemory.rows);

    // A folder where the file should be: nothing written, and said.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    // The inner folder x keeps the blocked folder from being empty, so it cannot simply be removed
    // to make room for the file.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/x")));
    nif2::Nif2WriteResult refused;
    EXPECT_FALSE(nif2::ExportNIF2(blocked, w.work, 10, cvh, &refused));
    EXPECT_EQ(refused.error, QStringLiteral("NIF2の作成に失敗!"));
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

// The progress window is shown for the sort, follows the rows in order under
// each row's layer name, and is closed at the end, also when no file is made.
TEST(Nif2Writer, ProgressFollowsTheSortAndTheRows)
{
    Work w;
    const int roads = w.addRow(row({"L", "2", "", "roads", "5", "3"}));
    const int rivers = w.addRow(row({"L", "2", "", "rivers", "2", "1"}));
    w.add(roads, {{1, 2, 0}, {3, 4, 0}}, cnv::ElemLine2);
    w.add(rivers, {{5, 6, 0}}, cnv::ElemLine2);
    const cnv::TCvhList cvh{{"100", "0", ""}, {"101", "0", ""}, {"102", "500", ""}, {"103", "400", ""}, {"104", "300", ""}};

    QTemporaryDir dir;
    testsupport::RecordingProgress progress;
    ASSERT_TRUE(nif2::ExportNIF2(dir.filePath(QStringLiteral("nig_01.dat")), w.work, 10, cvh, nullptr, &progress));
    // The total counts elements, not rows or points: roads has two points and still advances the
    // count by one. Each update comes before its element is written, and the closing 2/2 repeats
    // the name of the last layer.
    const QStringList expected{
        QStringLiteral("show しばらくお待ちください ENTとLIN順にソートしています"),
        QStringLiteral("update しばらくお待ちください ENTとLIN順にソートしています... 0/2"),
        // ENT 2 (rivers) sorts before ENT 5 (roads).
        QStringLiteral("update rivers NIGMAS NIF2に出力しています... 0/2"),
        QStringLiteral("update roads NIGMAS NIF2に出力しています... 1/2"),
        QStringLiteral("update roads NIGMAS NIF2に出力しています... 2/2"),
        QStringLiteral("close"),
    };
    EXPECT_EQ(progress.calls.join('\n').toStdString(), expected.join('\n').toStdString());

    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/x")));
    testsupport::RecordingProgress refused;
    EXPECT_FALSE(nif2::ExportNIF2(blocked, w.work, 10, cvh, nullptr, &refused));
    // first() and last() need a list that is not empty.
    ASSERT_FALSE(refused.calls.isEmpty());
    EXPECT_EQ(refused.calls.first(), QStringLiteral("show しばらくお待ちください ENTとLIN順にソートしています"));
    // The window must be closed on the failing path too, or it would stay open after the export
    // has given up.
    EXPECT_EQ(refused.calls.last(), QStringLiteral("close"));
}

} // namespace
