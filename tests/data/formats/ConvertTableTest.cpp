// The conversion table, the conversion header and the work records of small
// in-memory layers.
#include "data/formats/ConvertTable.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace cnv;

namespace {

TEST(ConvertTable, RowsFromBomOrShiftJis)
{
    const QString text = QStringLiteral("S,2,,道路,01,02,1,1,,{CODE}\r\n\r\nL,3,,Roads\r\n");
    // The same table in both encodings has to give equal rows; the byte-order mark tells them
    // apart and must not end up in the first column.
    for (const QByteArray& bytes : {platform::encodeCp932(text), QByteArray("\xEF\xBB\xBF") + text.toUtf8()}) {
        const TConvertTable rows = ParseConvertTable(bytes);
        // The line end after the last row does not open a fourth one.
        ASSERT_EQ(rows.size(), 3);
        // Columns count from 1, so the name is column 4 and {CODE} is column 10.
        EXPECT_EQ(rows[0].column(4), QStringLiteral("道路"));
        EXPECT_EQ(rows[0].layer(1), "01");
        EXPECT_EQ(rows[0].column(10), "{CODE}");
        // Asking past the last column a row has gives an empty text, so short rows need no
        // padding.
        EXPECT_TRUE(rows[0].column(19).isEmpty());
        EXPECT_TRUE(rows[1].column(1).isEmpty()); // an empty line is a row
        EXPECT_EQ(rows[2].column(2), "3");
        // The name is compared without regard to case. The result is an index from 0 that counts
        // the empty row too, hence 2 for the third line; -1 means no row.
        EXPECT_EQ(LookupConvertEntry("roads", rows), 2);
        EXPECT_EQ(LookupConvertEntry("rivers", rows), -1);
    }
}

TEST(ConvertTable, FigureClasses)
{
    // The class hangs on kind and sub-code together: S gives 20, 21 or 26 by its sub-code, and
    // kind X has a class with 0 but none with 1. Pairs outside the table, an empty sub-code
    // included, give -1.
    struct Case {
        const char* kind;
        const char* sub;
        int cls;
    } cases[] = {{"L", "0", 10}, {"A", "1", 11}, {"C", "0", 10}, {"P", "0", 12}, {"P", "1", 13}, {"S", "0", 20},
                 {"S", "1", 21}, {"S", "2", 26}, {"T", "0", 30}, {"T", "1", -1}, {"L", "2", -1}, {"X", "0", 10},
                 {"X", "1", -1}, {"S", "3", -1}, {"S", "", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(DMFigureClass(c.kind, c.sub), c.cls) << c.kind << c.sub;
}

TEST(ConvertTable, CvhEntriesAreCutByCharacters)
{
    // The entry has fixed places: three characters of code, 45 for the value, then a bar and the
    // note. The blanks around the value are padding and must be gone after the read.
    const QString line = QStringLiteral("100") + QStringLiteral("  -35000.5").leftJustified(45, ' ') + "|" +
                         QStringLiteral("原点Ｘ");
    const TCvhList e = ParseCvh(platform::encodeCp932("# comment\r\n" + line + "\r\n105 3\r\n"));
    // The line starting with # gives no entry, so two are left of three lines.
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].code, "100");
    EXPECT_EQ(e[0].value, "-35000.5");
    EXPECT_EQ(e[0].note, QStringLiteral("原点Ｘ"));
    // The second line is far shorter than the fixed width and still gives its value. Codes are
    // kept as text but looked up by number.
    EXPECT_EQ(GetHeaderValueByCode(e, 105), "3");
    EXPECT_TRUE(GetHeaderValueByCode(e, 101).isEmpty());
    EXPECT_DOUBLE_EQ(HeaderNumberByCode(e, 100), -35000.5);
    TCvhList none;
    // A file that cannot be opened gives -1, where an empty list alone could also mean a file
    // without entries.
    EXPECT_EQ(LoadCvhFile(none, "/no/such/file.cvh"), -1);
}

TEST(ConvertTable, WorkRecordsOfLayers)
{
    TGIS_LayerVector polys;
    polys.SetName("Parcels");
    polys.AddField("CODE", TGIS_FieldType::String, 10);
    TGIS_Shape* p = polys.CreateShape(TGIS_ShapeType::Polygon);
    p->AddPart();
    // The ring is closed by repeating its first point, so this triangle counts four points and the
    // square below five.
    for (const TGIS_Point& q : {TGIS_Point(0, 0), TGIS_Point(1, 0), TGIS_Point(1, 1), TGIS_Point(0, 0)})
        p->AddPoint(q);
    p->AddPart();
    for (const TGIS_Point& q :
         {TGIS_Point(5, 5), TGIS_Point(6, 5), TGIS_Point(6, 6), TGIS_Point(5, 6), TGIS_Point(5, 5)})
        p->AddPoint(q);
    p->SetField("CODE", "K1");
    TGIS_LayerVector points;
    points.SetName("marks");
    points.AddField("NAME", TGIS_FieldType::String, 10);
    TGIS_Shape* s = points.CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint(TGIS_Point(3, 4));
    s->SetField("NAME", QStringLiteral("名前"));
    TGIS_LayerVector other;
    other.SetName("Other");
    other.CreateShape(TGIS_ShapeType::Point)->AddPoint(TGIS_Point(1, 1));

    TExportWork work;
    // The first two rows match the layers Parcels and marks by name, whatever the case. The third
    // is for a layer x that is not exported here.
    work.rows = ParseConvertTable(
        platform::encodeCp932(QStringLiteral("A,2,,PARCELS,11,01,,0,,{CODE}\r\nT,2,,MARKS,61,01,,1,,,30,,1,Kanji,2,,,{NAME}\r\n"
                                             "S,2,,x,51,01,,0,,,,,,,,,,{MISSING}\r\n")));
    ASSERT_TRUE(ExportByConvertTable(work, polys, polys.Name(), QString()));
    ASSERT_TRUE(ExportByConvertTable(work, points, points.Name(), QString()));
    // A layer without a row is no failure: the call succeeds, adds no record and notes the name in
    // layersWithoutRow.
    ASSERT_TRUE(ExportByConvertTable(work, other, other.Name(), QString()));
    // One record per point: 4 and 5 for the two parts of the polygon, 1 for the text.
    ASSERT_EQ(work.records.size(), 10u);
    QStringList pnts;
    for (size_t i = 0; i < 9; ++i) {
        pnts << work.records[i].pnts();
        EXPECT_EQ(work.records[i].ggkey, 2); // the first shape of a two-part layer: 1 + 1
        EXPECT_EQ(work.records[i].elemType, ElemArea);
        EXPECT_EQ(work.records[i].allrow, int(i + 1));
    }
    // Point numbers start again at 1 in each part and its last point is marked E, while allrow
    // above runs on through both parts.
    EXPECT_EQ(pnts.join(','), "1,2,3,E,1,2,3,4,E");
    // Records point to data kept once per shape; mslink is the row's {CODE} template filled from
    // the shape's field.
    EXPECT_EQ(work.shapeOf(work.records[0]).mslink, "K1");
    const TExportRecord& t = work.records[9];
    EXPECT_EQ(t.elemType, ElemText);
    EXPECT_EQ(t.ggkey, 0);
    EXPECT_EQ(t.pnts(), "1");
    EXPECT_EQ(work.shapeOf(t).text.msString, QStringLiteral("名前"));
    EXPECT_EQ(work.shapeOf(t).text.tateyoko, 1);
    EXPECT_DOUBLE_EQ(work.shapeOf(t).text.rotation, 30.0);
    EXPECT_DOUBLE_EQ(work.shapeOf(t).text.height, 2.0);
    EXPECT_EQ(work.shapeOf(t).text.justification, 2);
    // Kind T with sub-code 1 has no figure class: the DM writer passes it over.
    EXPECT_EQ(work.figureClass(t), -1);
    EXPECT_EQ(work.layersWithoutRow, QStringList{"Other"});

    // A text template naming a field the layer lacks.
    work.rows[1].cols[17] = "{NOPE}";
    TExportWork again;
    again.rows = work.rows;
    ASSERT_TRUE(ExportByConvertTable(again, points, points.Name(), QString()));
    // The export still succeeds, and the shape carries this message in place of its text.
    EXPECT_EQ(again.shapes[0].text.msString, QStringLiteral("文字列を取得できませんでした(1)"));
    QString error;
    // The last text is a filter on the shapes. One that cannot be parsed fails the whole call and
    // gives the reason, unlike the missing field above.
    EXPECT_FALSE(ExportByConvertTable(again, points, points.Name(), "NAME = = 1", &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
