/*
 * Checks the import of NIF2 data into layers, with a sink that collects the groups, layers and
 * stages in place of a real project. importNif2Bytes works on bytes in memory and uses the path
 * for naming, while ImportNIF2File reads a file and reports problems to an issue list. Both make a
 * group named after the file, and layers are found by name, so a later import can add to those
 * already in the sink. The tests follow header values, geometry and drawing parameters through to
 * the finished shapes.
 */
#include "data/formats/Nif2Reader.h"

#include "ExchangeTestSink.h"
#include "ExchangeTestWriter.h"
#include "support/TestSupport.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace nif2;
using exchangetest::ListSink;
using exchangetest::fileBytes;
using exchangetest::nif2Header;
using exchangetest::nif2Line;

namespace {

// No such file is needed: the group name, the layer names and the layer paths are derived from
// this text.
const QString kPath = QStringLiteral("/cad/draw.nif2");

// Twelve records that give six shapes, one of each kind: a line of three points, an area of three,
// a circle, a text, a cell, and a second code 10 that is drawn because it stands after the header.
QStringList sample()
{
    return nif2Header(12, 1, 2, 3, 4, 500) +
           QStringList{nif2Line(1, 3, 100, 1, 0, 0, 5), nif2Line(2, 3, 100, 1, 10, 0), nif2Line(2, 3, 100, 1, 10, 10),
                       nif2Line(61, 4, 200, 2, 0, 0), nif2Line(62, 4, 200, 2, 5, 0), nif2Line(62, 4, 200, 2, 5, 5),
                       nif2Line(32, 3, 0, 0, 50, 50, 1), nif2Line(21, 3, -9, 0, 7, 8, 7, 18, "駅 前"),
                       nif2Line(27, 3, 0, 0, 1, 1), nif2Line(10, 3, 0, 0, 2, 2)};
}

// Returns an empty section when a shape has no parameters, so a test fails on a comparison and not
// on a null pointer. It is static because the caller receives a reference.
const TGIS_ParamsSectionVector& paramsOf(const TGIS_Shape* s)
{
    static const TGIS_ParamsSectionVector none;
    return s && s->ParamsOrNull() ? *s->ParamsOrNull() : none;
}

} // namespace

TEST(Nif2Reader, LayersByKindWithRecordAndHeaderValues)
{
    ListSink sink;
    const Nif2ImportResult r = importNif2Bytes(sink, fileBytes(sample()), kPath, false);
    EXPECT_EQ(r.shapeCount, 6);
    EXPECT_EQ(r.errorCount, 0);
    EXPECT_FALSE(r.fatal);
    ASSERT_EQ(sink.groups.size(), 1);
    EXPECT_EQ(sink.groups[0].name, "draw");
    // The names stand in the order in which the sample first uses each kind.
    EXPECT_EQ(sink.layerNames(), (QStringList{"draw_LINE", "draw_POLY", "draw_CIRCLE", "draw_TEXT", "draw_CELL", "draw_HEADER"}));

    TGIS_LayerVector* line = sink.layer("draw_LINE");
    // The path joins the folder of the imported file, the layer name and .shp.
    EXPECT_EQ(line->Path(), "/cad/draw_LINE.shp");
    EXPECT_EQ(line->CodePage(), 932);
    EXPECT_EQ(line->FieldCount(), 16);
    EXPECT_FALSE(line->CS());
    const auto lines = ListSink::shapesOf(*line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->ShapeType(), TGIS_ShapeType::Arc);
    ASSERT_EQ(lines[0]->GetNumPoints(), 3);
    EXPECT_EQ(lines[0]->GetPoint3D(0, 0), TGIS_Point3D(0, 0, 5));
    // A shape made of several records takes its fields from the first one: code 1, not the 2 of
    // the continuations. keyclm, zy2 and scale come from the file header and are repeated on the
    // shape.
    EXPECT_EQ(lines[0]->GetField("code").toInt(), 1);
    EXPECT_EQ(lines[0]->GetField("keycode").toInt(), 100);
    EXPECT_EQ(lines[0]->GetField("keyclm").toInt(), 12);
    EXPECT_EQ(lines[0]->GetField("zy2").toDouble(), 4.0);
    EXPECT_EQ(lines[0]->GetField("scale").toDouble(), 500.0);

    const auto polys = ListSink::shapesOf(*sink.layer("draw_POLY"));
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0]->ShapeType(), TGIS_ShapeType::Polygon);
    // Three records give four points, because the first is added again at the end.
    EXPECT_EQ(polys[0]->GetPartSize(0), 4); // closed
    EXPECT_EQ(paramsOf(polys[0]).Area.Pattern, TGIS_BrushStyle::BDiagonal);

    const auto circles = ListSink::shapesOf(*sink.layer("draw_CIRCLE"));
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0]->GetNumPoints(), 51);

    const auto texts = ListSink::shapesOf(*sink.layer("draw_TEXT"));
    ASSERT_EQ(texts.size(), 1u);
    // The blank inside the text ends the field, so the second character is lost; keycode -9 is
    // stored as 9.
    EXPECT_EQ(texts[0]->GetField("text").toString(), QStringLiteral("駅"));
    EXPECT_EQ(texts[0]->GetField("keycode").toInt(), 9);
    EXPECT_EQ(texts[0]->GetField("rotate").toDouble(), 90.0); // due north
    const TGIS_ParamsSectionVector& tp = paramsOf(texts[0]);
    EXPECT_EQ(tp.Labels.Value, "{text}");
    EXPECT_EQ(tp.Labels.FontSize, TGIS_ParamSize::FromInt(-10));
    EXPECT_EQ(tp.Labels.Color.Value, TGIS_Color(0));
    // The font colour is the colour of the layer made last (the text layer itself here).
    EXPECT_EQ(tp.Labels.FontColor.Value, sink.layer("draw_TEXT")->Params().Marker.Color.Value);
    EXPECT_FALSE(tp.Labels.Allocator);

    const auto headers = ListSink::shapesOf(*sink.layer("draw_HEADER"));
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(paramsOf(headers[0]).Marker.Size, TGIS_ParamSize::FromInt(-8));
    EXPECT_EQ(paramsOf(headers[0]).Marker.Style, TGIS_MarkerStyle::Circle);
}

TEST(Nif2Reader, SplitByEntityNumber)
{
    ListSink sink;
    importNif2Bytes(sink, fileBytes(sample()), kPath, true);
    // The number at the end is the ent field. The area records carry 4 and the others 3.
    EXPECT_EQ(sink.layerNames(), (QStringList{"draw_LINE_3", "draw_POLY_4", "draw_CIRCLE_3", "draw_TEXT_3",
                                               "draw_CELL_3", "draw_HEADER_3"}));
    // A second import finds the layers again (names compared without case).
    importNif2Bytes(sink, fileBytes(sample()), QStringLiteral("/cad/DRAW.nif2"), true);
    EXPECT_EQ(sink.layers.size(), 6u);
    // The second import adds its line beside the first and does not replace it.
    EXPECT_EQ(ListSink::shapesOf(*sink.layer("draw_LINE_3")).size(), 2u);
}

TEST(Nif2Reader, TheFileEntryReportsWhatItCouldNotRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("draw.dat");
    const QStringList lines = nif2Header() + QStringList{nif2Line(8, 0, 0, 0, 1, 1), nif2Line(162, 0, 0, 0, 2, 2),
                                                         nif2Line(27, 0, 0, 0, 3, 3), "27 0 0 0 1,5 2",
                                                         nif2Line(27, 0, 0, 0, 4, 4)};
    ASSERT_TRUE(testsupport::writeFile(path, fileBytes(lines)));

    // Has to live through the import, so that messages go to the fake and open no dialog.
    platform::ScopedMessageFake fake;

    TGIS_IssueList issues;
    ListSink sink;
    // A file that breaks off at a bad line still counts as imported.
    ASSERT_TRUE(ImportNIF2File(sink, path, 0, &issues));
    EXPECT_TRUE(sink.stages.StageText().isEmpty()); // every stage ended
    EXPECT_GE(sink.stages.ended, 1);
    // The cell before the bad line is kept; the layers of the skipped records exist.
    EXPECT_EQ(ListSink::shapesOf(*sink.layer("draw_CELL")).size(), 1u);
    EXPECT_TRUE(sink.layer("draw_LINE"));
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].Severity, TGIS_IssueSeverity::Error);
    EXPECT_TRUE(issues[0].Message.contains(QStringLiteral("の6行目が読み込めません")));
    EXPECT_EQ(issues[1].Severity, TGIS_IssueSeverity::Information);
    EXPECT_EQ(issues[1].Message, QStringLiteral("2件のエラーが発見されました!"));
}

TEST(Nif2Reader, MissingOrTinyFiles)
{
    QTemporaryDir dir;
    platform::ScopedMessageFake fake;
    TGIS_IssueList issues;
    ListSink sink;
    const QString missing = dir.filePath("none.nif");
    EXPECT_FALSE(ImportNIF2File(sink, missing, 0, &issues));
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].Message, QStringLiteral("NIF2ファイル(") + missing + QStringLiteral(")が開けません!"));
    ASSERT_EQ(sink.groups.size(), 1); // the empty group, as before
    EXPECT_EQ(sink.groups[0].name, "none");

    // Fewer than two records: no header to read, nothing drawn, no failure.
    for (const QByteArray& bytes : {QByteArray(), fileBytes({nif2Line(10, 1, 0, 0)})}) {
        ListSink tiny;
        const Nif2ImportResult r = importNif2Bytes(tiny, bytes, kPath, false);
        EXPECT_EQ(r.shapeCount, 0);
        EXPECT_TRUE(tiny.layers.empty());
        EXPECT_EQ(tiny.groups.size(), 1);
    }
}
