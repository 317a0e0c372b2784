/*
 * Drives ImportPointTagFile with files written to a temporary directory and checks the layer it
 * returns, the groups its sink receives and the issues it collects. The same issue list and sink
 * go in with each call, so a test can tell a clean import from one that stopped early. A row that
 * can't be read still gives a layer with the points before it, while a file that can't be opened
 * gives null and leaves the sink without a group. A caller therefore has to look at both the
 * pointer and the issues.
 */
#include "data/formats/PtgReader.h"

#include "ExchangeTestSink.h"
#include "ExchangeTestWriter.h"
#include "support/TestSupport.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace ptg;
using exchangetest::ListSink;
using exchangetest::fileBytes;
using exchangetest::ptgLine;

TEST(PtgReader, PointsWithTagsInANewPointTagGroup)
{
    QTemporaryDir dir;
    // The name has two dots to show where it is cut: at the first one, so a.b.ptg gives layer "a"
    // and the shape path a.shp beside the source, not a.b.shp.
    const QString path = dir.filePath("a.b.ptg");
    // Three lines give two points, because the # line is skipped without an issue. The last line
    // stops after Z, which is allowed.
    ASSERT_TRUE(testsupport::writeFile(
        path, fileBytes({"# survey", ptgLine(1.5, 2.5, 3.5, QStringLiteral("杭1"), QStringLiteral("境界")), "4,5,6"})));

    platform::ScopedMessageFake fake;

    TGIS_IssueList issues;
    ListSink sink;
    TGIS_LayerVector* layer = ImportPointTagFile(sink, path, &issues);
    // ASSERT ends the test here since the lines below dereference the layer; a failed EXPECT would
    // let them run.
    ASSERT_TRUE(layer);
    EXPECT_TRUE(issues.isEmpty());
    EXPECT_EQ(layer->Name(), "a");
    EXPECT_EQ(layer->Caption(), "a");
    EXPECT_EQ(layer->Path(), dir.filePath("a.shp"));
    EXPECT_EQ(layer->FieldNames(), (QStringList{"X", "Y", "Z", "TAG", "MEMO"}));
    ASSERT_EQ(sink.groups.size(), 1);
    EXPECT_EQ(sink.groups[0].name, "PointTag");

    const auto shapes = ListSink::shapesOf(*layer);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->ShapeType(), TGIS_ShapeType::Point);
    EXPECT_EQ(shapes[0]->GetPoint3D(0, 0), TGIS_Point3D(1.5, 2.5, 3.5));
    EXPECT_EQ(shapes[0]->GetField("Z").toDouble(), 3.5);
    EXPECT_EQ(shapes[0]->GetField("TAG").toString(), QStringLiteral("杭1"));
    EXPECT_EQ(shapes[0]->GetField("MEMO").toString(), QStringLiteral("境界"));
    // The row 4,5,6 has no fourth field. QString compares null and empty as equal, so either would
    // pass.
    EXPECT_EQ(shapes[1]->GetField("TAG").toString(), QString());
    const TGIS_ParamsSectionVector* p = shapes[0]->ParamsOrNull();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Marker.Size, TGIS_ParamSize::FromInt(-7));
    EXPECT_EQ(p->Marker.Style, TGIS_MarkerStyle::Circle);
    // The shape has a parameter section of its own, yet its marker color equals the layer's. A
    // change to how the layer gets its color has to reach the shapes too.
    EXPECT_EQ(p->Marker.Color.Value, layer->Params().Marker.Color.Value);

    // A second import makes a second group and layer; the viewer decides about the name.
    EXPECT_TRUE(ImportPointTagFile(sink, path, &issues));
    EXPECT_EQ(sink.groups.size(), 2);
}

TEST(PtgReader, ABadRowStopsWithItsLineAndKeepsThePointsBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pts.csv");
    // The blank third line is the bad row. Unlike a # line it isn't skipped but counts as a row
    // without X, and 7,8,9 after it is never read, so two points remain.
    ASSERT_TRUE(testsupport::writeFile(path, fileBytes({"1,2,3,a,b", "4,5,6", "", "7,8,9"})));
    platform::ScopedMessageFake fake;
    TGIS_IssueList issues;
    ListSink sink;
    TGIS_LayerVector* layer = ImportPointTagFile(sink, path, &issues);
    ASSERT_TRUE(layer);
    EXPECT_EQ(ListSink::shapesOf(*layer).size(), 2u);
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].Severity, TGIS_IssueSeverity::Error);
    EXPECT_EQ(issues[0].Message,
              QStringLiteral("PTGファイル(") + path + QStringLiteral(")の3行目が読み込めません: Xがありません"));
}

TEST(PtgReader, AMissingFileMakesNothing)
{
    QTemporaryDir dir;
    platform::ScopedMessageFake fake;
    TGIS_IssueList issues;
    ListSink sink;
    const QString path = dir.filePath("none.ptg");
    EXPECT_EQ(ImportPointTagFile(sink, path, &issues), nullptr);
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].Message, QStringLiteral("PTGファイル(") + path + QStringLiteral(")が開けません!"));
    // A group made before the file is known to open would be left behind empty in the sink.
    EXPECT_TRUE(sink.groups.isEmpty());
}

// A file larger than the blocks it is read in: every row arrives once, in
// order; a line too long to be a point row ends the import with its line.
TEST(PtgReader, LargeFilesAreReadInBlocksAndAnOverlongLineIsAnErrorRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("many.ptg");
    QByteArray bytes;
    const int rows = 80000; // about 2.5 MB: three blocks
    // Each row carries its own index in X and in the tag, so a row lost, doubled or moved where
    // two blocks meet shows up as a mismatch. The tag's first character takes two bytes in CP932,
    // so a block may also end inside a character.
    for (int i = 0; i < rows; ++i)
        bytes += QByteArray::number(i) + ",2.5,-3," + platform::encodeCp932(QStringLiteral("杭")) +
                 QByteArray::number(i) + ",memo of row\r\n";
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
    {
        platform::ScopedMessageFake fake;
        TGIS_IssueList issues;
        ListSink sink;
        TGIS_LayerVector* layer = ImportPointTagFile(sink, path, &issues);
        ASSERT_TRUE(layer);
        EXPECT_TRUE(issues.isEmpty());
        const auto shapes = ListSink::shapesOf(*layer);
        ASSERT_EQ(shapes.size(), size_t(rows));
        // The first and last rows are checked, and one about 1.03 MB into the file, shortly before
        // the 1048576-byte mark. The size check above covers the rows between.
        for (int i : {0, 31000, rows - 1}) {
            EXPECT_EQ(shapes[size_t(i)]->GetPoint3D(0, 0), TGIS_Point3D(i, 2.5, -3));
            EXPECT_EQ(shapes[size_t(i)]->GetField("TAG").toString(), QStringLiteral("杭%1").arg(i));
        }
    }

    const QString longPath = dir.filePath("long.ptg");
    // The third line holds 3 MiB of x after its coordinates. Its X, Y and Z alone would be
    // readable, but the line makes no point, and the valid row after it isn't reached.
    ASSERT_TRUE(testsupport::writeFile(longPath, fileBytes({"1,2,3", "4,5,6"}) + "7,8,9," +
                                                     QByteArray(3 * 1024 * 1024, 'x') + "\r\n10,11,12\r\n"));
    platform::ScopedMessageFake fake;
    TGIS_IssueList issues;
    ListSink sink;
    TGIS_LayerVector* layer = ImportPointTagFile(sink, longPath, &issues);
    ASSERT_TRUE(layer);
    EXPECT_EQ(ListSink::shapesOf(*layer).size(), 2u);
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].Message, QStringLiteral("PTGファイル(") + longPath +
                                           QStringLiteral(")の3行目が読み込めません: 行が長すぎます（1048576 バイトを超えています）"));
}
