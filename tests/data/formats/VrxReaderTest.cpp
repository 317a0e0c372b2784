/*
 * Feeds small VRX texts, built by the exchange test helpers, to importVrxBytes or, from disk, to
 * ImportVRXFile, and checks the layers and shapes that arrive in a ListSink. The sink takes the
 * place of the map: it records groups, layer names and layers, so passing one sink to several
 * imports shows how a later import meets the layers of an earlier one. The tests on bytes need no
 * disk, since the path given with them only supplies names. The tests of the file entry work in a
 * temporary folder, and read problems from the issue list and from the report written beside the
 * file.
 */
#include "data/formats/VrxReader.h"

#include "ExchangeTestSink.h"
#include "ExchangeTestWriter.h"
#include "support/TestSupport.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace vrx;
using exchangetest::ListSink;
using exchangetest::fileBytes;
using exchangetest::vrxLine;
using exchangetest::vrxSequence;

namespace {

// The second dot matters: the group and layer names stop at the first one, so this path gives
// "sheet" and not "sheet.v1".
const QString kPath = QStringLiteral("/data/sheet.v1.vrx");

// One input for each layer the reader can make: type 2 goes to CELL, 4 to LINE, 6 to POLY, 15 to
// CIRCLE, 16 to ARC, 17 to TEXT, and the empty last line to OTHER. The first test expects the
// layers in this same order, so moving a row here changes its expectations.
QStringList everyKind()
{
    return QStringList{vrxLine(2, "1", "lv", 1, 2, 3, {"0", "0", "0", "1", "0", "SYM"})} +
           vrxSequence(4, {{0, 0}, {5, 0}, {5, 5}}) + vrxSequence(6, {{0, 0}, {10, 0}, {10, 10}}) +
           QStringList{vrxLine(15, "1", "lv", 50, 50, 2, {"10"}),
                       vrxLine(16, "1"),
                       vrxLine(17, "1", "lv", 7, 8, 9, {"0", "0", "0", "0", "2", "Kanji", "1", "1", "0", "0", "0", "駅前"}),
                       QString()};
}

// Returns a reference, so the fallback for a shape without parameters of its own must be static.
// With it an expectation is compared against default values instead of dereferencing null.
const TGIS_ParamsSectionVector& paramsOf(const TGIS_Shape* s)
{
    static const TGIS_ParamsSectionVector none;
    return s && s->ParamsOrNull() ? *s->ParamsOrNull() : none;
}

} // namespace

TEST(VrxReader, EveryKindGetsItsLayerFieldsAndShapes)
{
    ListSink sink;
    const VrxImportResult r = importVrxBytes(sink, fileBytes(everyKind()), kPath, false);
    EXPECT_EQ(r.groupName, "sheet");
    // Seven inputs but five shapes: the type 16 row and the empty line each make a layer and put
    // nothing in it.
    EXPECT_EQ(r.shapeCount, 5);
    EXPECT_TRUE(r.errors.isEmpty());
    ASSERT_EQ(sink.groups.size(), 1);
    EXPECT_EQ(sink.groups[0].name, "sheet");
    // Layers are listed in the order in which their first row was met.
    EXPECT_EQ(sink.groups[0].layers, (QStringList{"sheet_CELL", "sheet_LINE", "sheet_POLY", "sheet_CIRCLE", "sheet_ARC",
                                                  "sheet_TEXT", "sheet_OTHER"}));

    TGIS_LayerVector* line = sink.layer("sheet_LINE");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Caption(), "sheet_LINE");
    // The layer's path is made from the folder of the imported file and the layer's name, with the
    // extension .shp. The test on bytes writes no such file.
    EXPECT_EQ(line->Path(), "/data/sheet_LINE.shp");
    EXPECT_EQ(line->CodePage(), 932);
    EXPECT_EQ(line->FieldCount(), 21);
    EXPECT_FALSE(line->Params().Labels.Allocator);
    // The ARC layer is bare: it has neither the fields nor the code page 932 that the LINE layer
    // gets.
    EXPECT_EQ(sink.layer("sheet_ARC")->FieldCount(), 0);
    EXPECT_EQ(sink.layer("sheet_ARC")->CodePage(), 0);
    EXPECT_EQ(ListSink::shapesOf(*sink.layer("sheet_ARC")).size(), 0u);
    EXPECT_EQ(ListSink::shapesOf(*sink.layer("sheet_OTHER")).size(), 0u);

    const auto lines = ListSink::shapesOf(*line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->ShapeType(), TGIS_ShapeType::Arc);
    EXPECT_EQ(lines[0]->GetNumPoints(), 3);
    EXPECT_EQ(lines[0]->GetField("level").toString(), "lv");
    EXPECT_EQ(lines[0]->GetField("mslink").toString(), "7");
    EXPECT_EQ(lines[0]->GetField("color").toInt(), 11);
    EXPECT_EQ(lines[0]->GetField("maxz").toDouble(), 6.0);
    EXPECT_EQ(paramsOf(lines[0]).Line.Width, TGIS_ParamSize::FromInt(-1));

    const auto polys = ListSink::shapesOf(*sink.layer("sheet_POLY"));
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0]->ShapeType(), TGIS_ShapeType::Polygon);
    EXPECT_EQ(polys[0]->GetPartSize(0), 4); // closed
    // The type 6 sequence gave three vertices, (0,0), (10,0) and (10,10), so the reader has to
    // append a copy of the first as the fourth. The comparison covers Z too.
    EXPECT_EQ(polys[0]->GetPoint3D(0, 3), polys[0]->GetPoint3D(0, 0));
    EXPECT_EQ(paramsOf(polys[0]).Area.Pattern, TGIS_BrushStyle::BDiagonal);

    const auto cells = ListSink::shapesOf(*sink.layer("sheet_CELL"));
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0]->ShapeType(), TGIS_ShapeType::Point);
    EXPECT_EQ(cells[0]->GetPoint3D(0, 0), TGIS_Point3D(1, 2, 3));
    EXPECT_EQ(cells[0]->GetField("cellname").toString(), "SYM");
    EXPECT_EQ(paramsOf(cells[0]).Marker.Size, TGIS_ParamSize::FromInt(-7));
    EXPECT_EQ(paramsOf(cells[0]).Marker.Style, TGIS_MarkerStyle::Circle);
    // The shape carries its colour in its own parameters; for the first shape of a new layer it
    // equals the layer's colour.
    EXPECT_EQ(paramsOf(cells[0]).Marker.Color.Value, sink.layer("sheet_CELL")->Params().Marker.Color.Value);

    const auto circles = ListSink::shapesOf(*sink.layer("sheet_CIRCLE"));
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0]->ShapeType(), TGIS_ShapeType::Arc);
    // The row holds only a centre (50, 50, 2) and an axis of 10. The reader turns that into a line
    // of 41 points, not a polygon, and takes their height from the centre, as the first point
    // shows.
    EXPECT_EQ(circles[0]->GetNumPoints(), 41);
    EXPECT_EQ(circles[0]->GetPoint3D(0, 0).Z, 2.0);
    EXPECT_EQ(circles[0]->GetField("axis").toDouble(), 10.0);

    const auto texts = ListSink::shapesOf(*sink.layer("sheet_TEXT"));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->GetField("msString").toString(), QStringLiteral("駅前"));
    const TGIS_ParamsLabels& lab = paramsOf(texts[0]).Labels;
    // The label names the field in braces and does not repeat the text, so what it displays comes
    // from msString.
    EXPECT_EQ(lab.Value, "{msString}");
    EXPECT_EQ(lab.FontSize, *TGIS_ParamSize::FromText("SIZE:1000.0 mm"));
    EXPECT_EQ(lab.Width, *TGIS_ParamSize::FromText("SIZE:50000.0 mm"));
    EXPECT_EQ(lab.FontName, QStringLiteral("ＭＳ ゴシック"));
    EXPECT_EQ(lab.Color.Value, TGIS_Color(0));
    EXPECT_FALSE(lab.Allocator);
    EXPECT_EQ(paramsOf(texts[0]).Marker.Size, TGIS_ParamSize::FromInt(0));
}

TEST(VrxReader, SplitByLevelMakesALayerPerLevel)
{
    // Levels run a, b, a, so that the third sequence has to go back to a layer made earlier
    // instead of the one used last.
    const QStringList lines = vrxSequence(3, {{0, 0}, {1, 1}}, "a") + vrxSequence(3, {{0, 0}, {1, 1}}, "b") +
                              vrxSequence(3, {{0, 0}, {1, 1}}, "a");
    ListSink byKind;
    importVrxBytes(byKind, fileBytes(lines), kPath, false);
    // With the last argument false the level plays no part in the name, and all three sequences
    // share one layer.
    EXPECT_EQ(byKind.layerNames(), QStringList{"sheet_LINE"});
    EXPECT_EQ(ListSink::shapesOf(*byKind.layer("sheet_LINE")).size(), 3u);

    ListSink byLevel;
    importVrxBytes(byLevel, fileBytes(lines), kPath, true);
    EXPECT_EQ(byLevel.layerNames(), (QStringList{"sheet_LINE_a", "sheet_LINE_b"}));
    // The third sequence joined the first in "sheet_LINE_a"; a further layer for the repeated
    // level would leave one shape here.
    EXPECT_EQ(ListSink::shapesOf(*byLevel.layer("sheet_LINE_a")).size(), 2u);
}

TEST(VrxReader, EmptyLinesAndCommentOnlyFiles)
{
    // An empty line is not skipped: it counts as a row of no known kind and creates OTHER. Lines
    // starting with # are skipped before any layer is chosen, which is why the second half expects
    // a group without layers.
    ListSink blank;
    importVrxBytes(blank, fileBytes({""}), kPath, false);
    EXPECT_EQ(blank.layerNames(), QStringList{"sheet_OTHER"});

    ListSink comments;
    importVrxBytes(comments, fileBytes({"# one", "#two"}), kPath, false);
    ASSERT_EQ(comments.groups.size(), 1); // only the group
    EXPECT_TRUE(comments.groups[0].layers.isEmpty());
    EXPECT_TRUE(comments.layers.empty());
}

TEST(VrxReader, ASecondImportFillsTheLayersOfTheFirst)
{
    ListSink sink;
    // One line sequence and one bare cell row, so each import adds one shape to each of two
    // layers.
    const QByteArray bytes = fileBytes(vrxSequence(3, {{0, 0}, {1, 1}}) + QStringList{vrxLine(2, "1")});
    EXPECT_EQ(importVrxBytes(sink, bytes, kPath, false).newLayerCount, 2);
    // The first row finds "sheet_LINE" too: no second layer of that name.
    const VrxImportResult again = importVrxBytes(sink, bytes, kPath, false);
    EXPECT_EQ(again.newLayerCount, 0);
    EXPECT_EQ(sink.layerNames(), (QStringList{"sheet_LINE", "sheet_CELL"}));
    EXPECT_EQ(ListSink::shapesOf(*sink.layer("sheet_LINE")).size(), 2u);
    // A layer name differing only in case is the same layer.
    importVrxBytes(sink, bytes, QStringLiteral("/data/SHEET.vrx"), false);
    EXPECT_EQ(sink.layers.size(), 2u);
    // Three imports have run by now, each adding one cell to the same layer.
    EXPECT_EQ(ListSink::shapesOf(*sink.layer("sheet_CELL")).size(), 3u);
}

TEST(VrxReader, ReturningToALayerKeepsTheColourDrawnLast)
{
    ListSink sink;
    // Line, polygon, line: the third sequence returns to a layer that already exists. Creating a
    // layer sets the colour for the shapes that follow, but going back to one does not, so the
    // second line is drawn in the polygon's colour while the LINE layer's own parameters stay as
    // they were.
    const QStringList lines =
        vrxSequence(3, {{0, 0}, {1, 1}}) + vrxSequence(6, {{0, 0}, {1, 0}, {1, 1}}) + vrxSequence(3, {{5, 5}, {6, 6}});
    importVrxBytes(sink, fileBytes(lines), kPath, false);
    const auto lineShapes = ListSink::shapesOf(*sink.layer("sheet_LINE"));
    ASSERT_EQ(lineShapes.size(), 2u);
    const TGIS_Color lineColor = sink.layer("sheet_LINE")->Params().Line.Color.Value;
    const TGIS_Color polyColor = sink.layer("sheet_POLY")->Params().Area.Color.Value;
    // Without two different colours the last two checks could not tell which layer a shape took
    // its colour from.
    EXPECT_NE(lineColor, polyColor);
    EXPECT_EQ(paramsOf(lineShapes[0]).Line.Color.Value, lineColor);
    EXPECT_EQ(paramsOf(lineShapes[1]).Line.Color.Value, polyColor);
}

TEST(VrxReader, TheFileEntryReportsSequenceErrorsBesideTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("図面.vrx");
    const QString errPath = dir.filePath("図面.err.txt");
    // The rows are end, start, start, end. Row 1 ends a line that never began, and rows 2 and 3
    // are two starts in a row; the report names row 2 for that, the earlier of the pair.
    ASSERT_TRUE(testsupport::writeFile(path, fileBytes({vrxLine(3, "E"), vrxLine(3, "1"), vrxLine(3, "1"), vrxLine(3, "E")})));

    platform::ScopedMessageFake fake;

    TGIS_IssueList issues;
    ListSink sink;
    // Sequence errors do not make the import fail: it returns true, adds one warning for both
    // errors, and still fills the layer with two shapes. The 0 groups by kind; 1 would split by
    // level.
    ASSERT_TRUE(ImportVRXFile(sink, path, 0, &issues));
    EXPECT_TRUE(sink.stages.StageText().isEmpty()); // every stage ended
    EXPECT_GE(sink.stages.ended, 1);
    // The report is CP932 text with CRLF line ends, named after the imported file with .err.txt in
    // place of .vrx.
    EXPECT_EQ(platform::decodeCp932(testsupport::readFile(errPath)),
              QStringLiteral("1行目 type:3,X:0.000,0.000 １点目からいきなり終点です\r\n"
                             "2行目 type:3,X:0.000,0.000 始点が連続しています\r\n"));
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].Severity, TGIS_IssueSeverity::Warning);
    EXPECT_EQ(issues[0].Message, QStringLiteral("2件のエラーが発見されました!\r") + errPath +
                                           QStringLiteral("に内容を書き出しました"));
    EXPECT_EQ(ListSink::shapesOf(*sink.layer("図面_LINE")).size(), 2u);

    // A clean import leaves the report of an earlier one as it was.
    ASSERT_TRUE(testsupport::writeFile(path, fileBytes(vrxSequence(3, {{0, 0}, {1, 1}}))));
    issues.clear();
    ASSERT_TRUE(ImportVRXFile(sink, path, 1, &issues));
    EXPECT_TRUE(issues.isEmpty());
    EXPECT_TRUE(platform::decodeCp932(testsupport::readFile(errPath)).startsWith("1行目"));
}

TEST(VrxReader, AMissingFileIsReportedAndMakesNothing)
{
    platform::ScopedMessageFake fake;
    TGIS_IssueList issues;
    ListSink sink;
    QTemporaryDir dir;
    const QString path = dir.filePath("none.vrx");
    EXPECT_FALSE(ImportVRXFile(sink, path, 0, &issues));
    EXPECT_FALSE(ImportVRXFile(sink, dir.path(), 0, &issues)); // a folder is no file either
    // Both calls append to the same list, so each failure leaves exactly one issue.
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].Severity, TGIS_IssueSeverity::Error);
    EXPECT_EQ(issues[0].Message, QStringLiteral("Vrxファイル(") + path + QStringLiteral(")が開けません!"));
    // The file is opened before the sink is touched, so a failed import leaves no empty group
    // behind.
    EXPECT_TRUE(sink.groups.isEmpty());
}
