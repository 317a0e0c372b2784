// A DM sheet read, written back with the shipped conversion table and read
// again: what a surveyor corrects and sends out must go out as it came in.
// Each test makes its small sheet with the tests' generator.
#include "DMTestWriter.h"
#include "ExportTestSupport.h"

#include "data/formats/ConvertTable.h"
#include "data/formats/DMBuilder.h"
#include "data/formats/DMParser.h"
#include "data/formats/DMReader.h"
#include "data/formats/DMWriter.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "shared/core/jis2sjis.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dm;
using dmtest::Annotation;
using dmtest::Element;
using dmtest::Header;

namespace {

using Sink = exporttest::DMSink;

// A result of zero or less is recorded as a failure, yet the rows are returned as they are, so the
// calling test goes on. As the default argument of format and write it runs once per call, and
// each export gets a fresh table it can move from.
cnv::TConvertTable shippedTable()
{
    cnv::TConvertTable rows;
    EXPECT_GT(cnv::LoadConvertTable(rows, testsupport::fixturePath(QStringLiteral("../../resources/dm/dm_layers.csv"))), 0);
    return rows;
}

// The bytes come from the argument; the path is only handed to the import. An import problem or a
// skipped record fails whichever test called this, without stopping it. The returned sink holds
// the layers, so it has to outlive the shape pointers taken from it with shapesOf.
std::unique_ptr<Sink> read(const QByteArray& bytes, DMReadMode mode = DMReadMode::PerCode)
{
    auto sink = std::make_unique<Sink>();
    DMImportOptions options;
    options.mode = mode;
    const DMImportResult r = ImportDMBytes(*sink, QStringLiteral("/data/sheet.dm"), bytes, options);
    EXPECT_EQ(r.problem, DMFileProblem::None);
    EXPECT_TRUE(r.skipped.empty()) << (r.skipped.empty() ? std::string() : r.skipped[0].reason.toStdString());
    return sink;
}

// The sheet's values as a conversion header made from it would hold them.
cnv::TCvhList sheetCvh(const Header& h)
{
    // The origin is taken from the header lines as the parser reads them, not worked out from the
    // Header fields, so the list agrees with what the import uses.
    const DMSheetHeader sh = ParseDMHeader(dmtest::headerLines(h));
    // Fixed notation with three decimals. The default format of QString::number keeps six
    // significant digits, which would turn 12000.123 into 12000.1.
    const auto n = [](double v) { return QString::number(v, 'f', 3); };
    // Entries 100 to 102 follow the sheet; 103 to 105 are the same for every header passed in.
    return {{"100", n(sh.originX()), ""}, {"101", n(sh.originY()), ""}, {"102", QString::number(h.scale), ""},
            {"103", "800", ""},           {"104", "600", ""},           {"105", "0", ""}};
}

// Every layer written with the table; the header template is the sheet's own header.
DMWriteResult format(Sink& sink, const Header& h, bool extended, QByteArray headerTemplate = {},
                     cnv::TConvertTable table = shippedTable())
{
    // One work collects all layers, so a single FormatDM call sees the whole sheet and can bring
    // records of different layers together in one file.
    cnv::TExportWork work;
    work.rows = std::move(table);
    // A layer that fails to export is reported but does not end the loop, so one run shows every
    // layer that has trouble.
    for (auto& l : sink.layers)
        EXPECT_TRUE(cnv::ExportByConvertTable(work, *l, l->Name(), QString()));
    // The names are joined into the message, so a failure tells which layers have no row in the
    // table.
    EXPECT_TRUE(work.layersWithoutRow.isEmpty()) << work.layersWithoutRow.join(' ').toStdString();
    // Only a null array, the default argument, is replaced. An empty array that is not null would
    // go to FormatDM as given.
    if (headerTemplate.isNull())
        headerTemplate = dmtest::headerLines(h);
    // Problems are handed back unchecked here, because a test may expect them; write adds that
    // check for the tests that do not.
    DMWriteResult r = FormatDM(work, headerTemplate, extended, sheetCvh(h));
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    return r;
}

// ...and nothing left out or changed on the way.
DMWriteResult write(Sink& sink, const Header& h, bool extended, QByteArray headerTemplate = {},
                    cnv::TConvertTable table = shippedTable())
{
    // Use this when the sheet has to pass through whole. A case that expects placeholders calls
    // format instead, since here any reported problem is a failure.
    DMWriteResult r = format(sink, h, extended, std::move(headerTemplate), std::move(table));
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join('\n').toStdString();
    return r;
}

// Goes layer by layer, and within a layer in shape order, so the result need not follow the order
// of records in the sheet. The pointers belong to the sink's layers and are valid only while it
// lives.
std::vector<TGIS_Shape*> shapesOf(const Sink& sink, const QString& type)
{
    std::vector<TGIS_Shape*> out;
    for (const auto& l : sink.layers)
        for (qsizetype i = 0; i < l->ShapeCount(); ++i)
            if (l->ShapeAt(i)->GetFieldAsText(QStringLiteral("レコードタイプ")) == type)
                out.push_back(l->ShapeAt(i));
    return out;
}

// Makes a complete E7 element in layer 61, item 01. The class is 1; tests with one-byte text set
// annClass to 2 themselves. Sheets with several annotations also give them separate ids.
Element annotation(const QString& text, int vertical, int direction, int size, int spacing, int repX = 1000,
                   int repY = 2000)
{
    Element e;
    e.type = "E7";
    e.layer = "61";
    e.item = "01";
    e.dataClass = 4;
    e.annClass = 1;
    e.repX = repX;
    e.repY = repY;
    Annotation a;
    a.vertical = vertical;
    a.direction = direction;
    a.size = size;
    a.spacing = spacing;
    a.lineCode = 5;
    a.text = text;
    e.annotation = a;
    // Counts characters, not bytes: 豊後大野市 gives 5. A text that goes on in a second record must
    // overwrite this with the count of the whole, as the tests do with 40.
    e.dataCount = int(text.size());
    return e;
}

// Splits a written file into records for looking up lines by their start. In the old layout kanji
// are JIS pairs and come out here as plain ASCII, so kanji there have to be compared as bytes
// instead.
QStringList fileLines(const QByteArray& bytes)
{
    QStringList out = platform::decodeCp932(bytes).split(QStringLiteral("\r\n"));
    // The closing line end leaves an empty last piece. Without it the list's size is the number of
    // lines, which the tests compare with the count in the header.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// ------------------------------------------------------------------ 1: spacing

TEST(DMSheetBack, AnnotationSpacingIsDrawnButNeverWrittenIntoTheText)
{
    const QString name = QStringLiteral("豊後大野市");
    Header h;
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "old");
        // 字隔 50 on 字大 20: two ideographic blanks between the characters where the label is drawn.
        QByteArray sheet = dmtest::file(h, {annotation(name, 0, 0, 20, 50)});
        // Each trip reads what the one before wrote. Were the drawn blanks written into the text,
        // the first trip would still pass and the second would read a longer text.
        for (int trip = 0; trip < 3; ++trip) {
            const auto sink = read(sheet);
            const auto texts = shapesOf(*sink, "E7");
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0]->GetFieldAsText(QStringLiteral("注記")), name) << trip;
            EXPECT_EQ(texts[0]->GetField(QStringLiteral("字隔")).toInt(), 50) << trip;
            // Two blanks in each of the four gaps make 13 characters from 5. The label value holds
            // them, while the field checked above keeps the plain text.
            EXPECT_EQ(texts[0]->ParamsOrNull()->Labels.Value, QStringLiteral("豊　　後　　大　　野　　市"));
            sheet = write(*sink, h, extended).bytes;
        }
    }
    // A text with braces keeps them in the spaced label.
    EXPECT_EQ(DMAnnotationLabelValue(QStringLiteral("{A}"), 10, 10), QStringLiteral("{{　A　}}"));
    // Without spacing the label is a reference to the field 注記, not a copy of the text, which is
    // why braces belonging to a spaced text are doubled above.
    EXPECT_EQ(DMAnnotationLabelValue(QStringLiteral("道路"), 0, 20), QStringLiteral("{注記}"));
}

// ------------------------------------------------------------------ 2: two records

TEST(DMSheetBack, TwoRecordAnnotationIsJoinedInBothReadModes)
{
    const QString first = QStringLiteral("これは四十文字の注記を二つのレコードに分けて書いた一例で分割結合");
    const QString rest = QStringLiteral("の検証に用いる。");
    // The first part must fill its record exactly: 32 characters of two bytes are 64 bytes. If
    // someone edits the sentence to another length, the test stops here and not at a puzzling
    // join.
    ASSERT_EQ(first.size(), 32);
    Element e = annotation(first, 0, 0, 20, 0);
    // annotation() counted the 32 characters of the first part; the element declares all 40, the 8
    // of the second record included.
    e.dataCount = 40;
    // The second record repeats the annotation head and then holds its own text: 8 characters take
    // 16 bytes, and 48 blanks fill them up to the same 64 as in the first.
    e.annotation->more = {dmtest::annotationHead(*e.annotation) + platform::encodeCp932(rest) +
                          QByteArray(48, ' ')};
    for (const DMReadMode mode : {DMReadMode::ByKind, DMReadMode::PerCode}) {
        const auto sink = read(dmtest::file(Header{}, {e}), mode);
        const auto texts = shapesOf(*sink, "E7");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->GetFieldAsText(QStringLiteral("注記")), first + rest) << int(mode);
    }
}

// ------------------------------------------------------------------ 3: heights

TEST(DMSheetBack, HeightsOfPlanarLinesAndAreasAreWritten)
{
    // The type is left at the generator's default, which reads back as E2, as the checks by type
    // below rely on.
    Element contour;
    contour.layer = "71";
    contour.item = "01";
    contour.elevation = 605000; // 605 m in millimetres
    contour.points = {{100, 200, 0}, {300, 400, 0}, {500, 100, 0}};
    // The copy takes over item, class and the other values from the contour; type, layer, height
    // and points are then replaced.
    Element area = contour;
    area.type = "E1";
    area.layer = "31";
    // A height below zero, so that a lost sign shows: -1250 mm has to come back as -1.25 m.
    area.elevation = -1250;
    // The first point is repeated at the end to close the ring.
    area.points = {{0, 0, 0}, {0, 900, 0}, {900, 900, 0}, {0, 0, 0}};
    Header h;
    for (const bool extended : {false, true}) {
        const auto first = read(dmtest::file(h, {contour, area}));
        const QByteArray written = write(*first, h, extended).bytes;
        const DMParseResult p = ParseDMBytes(written);
        ASSERT_EQ(p.elements.size(), 2u);
        // The height is picked by record type, so the check does not depend on the order in which
        // the writer puts the two elements.
        for (const DMElement& el : p.elements)
            EXPECT_EQ(el.record.elevation, el.record.recordType == u"E2" ? 605000 : -1250) << extended;
        const auto again = read(written);
        // The points themselves carry a Z of 0 in the sheet, so a Z of 605 at the third one can
        // only come from the element's height: 605000 mm / 1000.
        EXPECT_NEAR(shapesOf(*again, "E2").at(0)->GetPoint3D(0, 2).Z, 605.0, 1e-9);
        EXPECT_NEAR(shapesOf(*again, "E1").at(0)->GetPoint3D(0, 1).Z, -1.25, 1e-9);
    }
}

// ------------------------------------------------------------------ 4: vertical text

TEST(DMSheetBack, VerticalAnnotationIsWrittenBackAsOneElement)
{
    Header h;
    // Direction, spacing and the northing or easting are uneven or negative on purpose; a default
    // value put in by the writer would not match them.
    const Element e = annotation(QStringLiteral("大野川"), 1, -45, 20, 5, 12345, -6789);
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "old");
        QByteArray sheet = dmtest::file(h, {e});
        for (int trip = 0; trip < 2; ++trip) {
            const auto sink = read(sheet);
            // The import splits the text, so the writer has to bring three shapes together again.
            // Without that the file would hold three elements of one character.
            ASSERT_EQ(shapesOf(*sink, "E7").size(), 3u); // one shape per character
            sheet = write(*sink, h, extended).bytes;
            const DMParseResult p = ParseDMBytes(sheet);
            ASSERT_EQ(p.elements.size(), 1u);
            const DMElement& w = p.elements[0];
            // The characters are drawn a step away from the element's position, so this value
            // cannot be the place of any of the three shapes; it must be the original one, to the
            // unit.
            EXPECT_EQ(w.record.representativeX, 12345);
            EXPECT_EQ(w.record.representativeY, -6789);
            // The count is that of the joined text, not of a single character's shape.
            EXPECT_EQ(w.record.dataCount, 3);
            ASSERT_TRUE(w.annotation);
            EXPECT_EQ(w.annotation->vertical, 1);
            EXPECT_EQ(w.annotation->direction, -45);
            EXPECT_EQ(w.annotation->size, 20);
            EXPECT_EQ(w.annotation->spacing, 5);
            EXPECT_EQ(w.annotation->text.trimmed(), QStringLiteral("大野川"));
        }
    }
}

// ------------------------------------------------------------------ 5: sheet records

TEST(DMSheetBack, RecordsBeforeTheHeaderAndIGTRecordsAreKept)
{
    Header h;
    // The generator puts this line ahead of the header, so headerLines(h) already holds it and the
    // sheet below needs no extra step.
    h.junkBefore = "X  BEFORE THE SHEET HEADER\r\n";
    const QByteArray records = "I 09 ZONE 9\r\nG 0001 GRID\r\nT 0001 " + platform::encodeCp932(QStringLiteral("大分県")) +
                               "\r\n";
    Element line;
    line.points = {{1, 2, 0}, {3, 4, 0}};
    const QByteArray headerOnly = dmtest::headerLines(h);
    const QByteArray sheet = headerOnly + records + dmtest::elementLines(line);
    const DMParseResult parsed = ParseDMBytes(sheet);
    // The line before the header plus the I, G and T records. The element is not among them.
    ASSERT_EQ(parsed.kept.size(), 4u);
    EXPECT_TRUE(parsed.kept[0].beforeHeader);
    // Kept bytes are without their line end; the writer has to supply it.
    EXPECT_EQ(parsed.kept[1].bytes, "I 09 ZONE 9");

    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "old");
        const auto sink = read(sheet);
        // Checked before writing, so that records lost on import are told apart from records lost
        // on export.
        ASSERT_FALSE(DMSourceRecordsFromVariant(sink->layers.at(0)->SourceRecords()).isEmpty());
        // The template holds the header only: the kept records come from the layers.
        Header bare = h;
        // With the junk line still in the template, its appearance in the output would prove
        // nothing about the layers.
        bare.junkBefore.clear();
        const QByteArray written = write(*sink, h, extended, dmtest::headerLines(bare)).bytes;
        const QStringList l = fileLines(written);
        // One line before the header, five header lines at 1 to 5, then the three kept records at
        // 6, 7 and 8.
        ASSERT_GE(l.size(), 9);
        EXPECT_EQ(l[0], QStringLiteral("X  BEFORE THE SHEET HEADER"));
        EXPECT_TRUE(l[1].startsWith(QStringLiteral("M ")));
        EXPECT_EQ(l[6], QStringLiteral("I 09 ZONE 9"));
        EXPECT_EQ(l[7], QStringLiteral("G 0001 GRID"));
        // Taken from the raw bytes, since the two layouts encode the kanji differently. The split
        // is at the line feed, so one carriage return has to be cut off.
        const QByteArray t = written.split('\n').at(8).chopped(1);
        EXPECT_EQ(t, extended ? "T 0001 " + platform::encodeCp932(QStringLiteral("大分県"))
                              : "T 0001 " + ToJisCodes(QStringLiteral("大分県")).toLatin1());
        // ...and read again they are kept once more, and written once, not twice.
        const auto again = read(written);
        // Equal bytes mean that a second pass neither loses nor doubles a record, even though the
        // records travel with the layers.
        const QByteArray twice = write(*again, h, extended, dmtest::headerLines(bare)).bytes;
        EXPECT_EQ(twice, written);
    }
}

TEST(DMSheetBack, RecordsAfterALayerHeaderStayInThatLayersGroup)
{
    Header h;
    h.sheetName = platform::encodeCp932(QStringLiteral("大分県"));
    // Builds a blank record of 84 columns with "H " in columns 1 and 2 and the layer code in 3 and
    // 4, so code 22 starts the line "H 22".
    const auto layerHeader = [](const QByteArray& code) {
        QByteArray l(84, ' ');
        dmtest::put(l, 1, 2, "H ", false);
        dmtest::put(l, 3, 4, code, false);
        return l + "\r\n";
    };
    Element road;
    road.layer = "22";
    road.points = {{1, 2, 0}, {3, 4, 0}};
    Element contour;
    contour.layer = "71";
    contour.points = {{5, 6, 0}, {7, 8, 0}};
    const QByteArray grid = "G 0022 GRID";
    const QByteArray note = "T 0071 " + platform::encodeCp932(QStringLiteral("等高線"));
    // The order matters: I 02 stands before any layer header, the G record between its layer
    // header and the road, and the T record after the contour, still inside group 71.
    const QByteArray sheet = dmtest::headerLines(h) + "I 02\r\n" + layerHeader("22") + grid + "\r\n" +
                             dmtest::elementLines(road) + layerHeader("71") + dmtest::elementLines(contour) + note +
                             "\r\n";
    const DMParseResult parsed = ParseDMBytes(sheet);
    // The I record; in their groups the layer headers, the G and the T record.
    ASSERT_EQ(parsed.kept.size(), 5u);
    // A layer code of -1 marks a record that belongs to no group.
    EXPECT_EQ(parsed.kept[0].layerCode, -1);
    EXPECT_TRUE(parsed.kept[1].layerHeader);
    EXPECT_EQ(parsed.kept[1].layerCode, 22);
    EXPECT_FALSE(parsed.kept[2].layerHeader);
    EXPECT_EQ(parsed.kept[2].layerCode, 22);
    EXPECT_TRUE(parsed.kept[3].layerHeader);
    EXPECT_EQ(parsed.kept[3].layerCode, 71);
    EXPECT_EQ(parsed.kept[4].layerCode, 71);
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "old");
        // The first write happens outside the loop because it may move records inside their group;
        // only from then on are the bytes expected to stay the same.
        QByteArray written = write(*read(sheet), h, extended).bytes;
        for (int trip = 0; trip < 2; ++trip) {
            const QStringList l = fileLines(written);
            // Gives the index of the first line with this start, or -1 when there is none.
            const auto at = [&](const QString& start) {
                for (qsizetype i = 0; i < l.size(); ++i)
                    if (l[i].startsWith(start))
                        return i;
                return qsizetype(-1);
            };
            // Both headers must be found before positions are compared: with a missing header at
            // -1, "one after it" would be index 0 and the check below would mislead.
            ASSERT_GE(at(QStringLiteral("H 22")), 0) << trip;
            ASSERT_GE(at(QStringLiteral("H 71")), 0) << trip;
            EXPECT_EQ(at(QStringLiteral("I 02")), 5) << trip; // after the sheet header, outside every group
            // A kept record of a group is written directly below the layer header, ahead of the
            // elements.
            EXPECT_EQ(at(QStringLiteral("G 0022")), at(QStringLiteral("H 22")) + 1) << trip;
            // In the source sheet this record came after the contour. It keeps its group but moves
            // up to the header, so its exact place within the group is not preserved.
            EXPECT_EQ(at(QStringLiteral("T 0071")), at(QStringLiteral("H 71")) + 1) << trip;
            // The header counts the body's lines, the G and T records in it too.
            EXPECT_EQ(l[1].mid(37, 7).trimmed().toInt(), l.size() - at(QStringLiteral("H 22"))) << trip;
            const DMParseResult back = ParseDMBytes(written);
            ASSERT_EQ(back.kept.size(), 5u) << trip;
            // The order is still I, H 22, G, H 71, T, so the last one is the T record, in
            // Shift-JIS or as JIS codes depending on the layout.
            EXPECT_EQ(back.kept[4].bytes, extended ? note : "T 0071 " + ToJisCodes(QStringLiteral("等高線")).toLatin1());
            const QByteArray again = write(*read(written), h, extended).bytes;
            EXPECT_EQ(again, written) << trip;
            written = again;
        }
    }
}

TEST(DMSheetBack, SymbolAndTextAtTheSheetOriginComeBack)
{
    Header h;
    // The origin is far from zero, so a point put at the ground's 0, 0 is clearly different from
    // one at the sheet's origin.
    h.originNorth = -35000;
    h.originEast = 12000;
    Element symbol;
    // The representative point stays at the generator's default, which the check below expects at
    // the sheet's origin. Zeros there are a real position and must not be taken for missing
    // coordinates.
    symbol.type = "E5";
    symbol.layer = "51";
    symbol.dataClass = 0;
    Element text = annotation(QStringLiteral("原点"), 0, 0, 20, 0, 0, 0);
    text.id = 2;
    // 40 equal characters, cut into 32 for the first record and 8 for the second, so the continued
    // form is tried at the origin as well.
    const QString longText(40, QChar(u'原'));
    Element twoRecords = annotation(longText.left(32), 0, 0, 20, 0, 0, 0);
    twoRecords.id = 3;
    twoRecords.dataCount = 40;
    twoRecords.annotation->more = {dmtest::annotationHead(*twoRecords.annotation) +
                                   platform::encodeCp932(longText.mid(32)) + QByteArray(48, ' ')};
    const QByteArray sheet = dmtest::file(h, {symbol, text, twoRecords});
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "old");
        QByteArray bytes = sheet;
        for (int trip = 0; trip < 3; ++trip) {
            const auto sink = read(bytes);
            const auto symbols = shapesOf(*sink, "E5");
            const auto texts = shapesOf(*sink, "E7");
            ASSERT_EQ(symbols.size(), 1u) << trip;
            ASSERT_EQ(texts.size(), 2u) << trip;
            for (TGIS_Shape* s : {symbols[0], texts[0], texts[1]}) {
                // A zero offset leaves the origin itself: X is the easting, 12000, and Y the
                // northing, -35000.
                EXPECT_NEAR(s->GetPoint(0, 0).X, 12000.0, 1e-9) << trip;
                EXPECT_NEAR(s->GetPoint(0, 0).Y, -35000.0, 1e-9) << trip;
            }
            QStringList got{texts[0]->GetFieldAsText(QStringLiteral("注記")),
                            texts[1]->GetFieldAsText(QStringLiteral("注記"))};
            QStringList want{QStringLiteral("原点"), longText};
            // Both lists are sorted because the order in which the two texts come back is not part
            // of what is tested.
            got.sort();
            want.sort();
            EXPECT_EQ(got, want) << trip;
            bytes = write(*sink, h, extended).bytes;
        }
    }
}

// ------------------------------------------------------------------ 6: 7-bit old layout

TEST(DMSheetBack, EveryLineOfTheOldLayoutIsSevenBit)
{
    Header h;
    QByteArray templ = dmtest::headerLines(h);
    // Shift-JIS in the copied line 3 and in two lines after line 5.
    QList<QByteArray> lines = templ.split('\n');
    // Splitting at the line feed left each piece its carriage return. The replaced line needs one
    // again, or this record would end differently from its neighbours.
    lines[2] = platform::encodeCp932(QStringLiteral("第三行　測量")) + "\r";
    // The header text ends with a line feed, so joining restores it and the two added lines start
    // on lines of their own, at index 5 and 6.
    templ = lines.join('\n') + platform::encodeCp932(QStringLiteral("X 作業機関 ｱｲ 株式会社\r\nY 作業者 山田\r\n"));
    Element line;
    line.points = {{1, 2, 0}, {3, 4, 0}};
    const auto sink = read(dmtest::file(h, {line, annotation(QStringLiteral("川"), 0, 0, 20, 0)}));
    const QByteArray old = write(*sink, h, false, templ).bytes;
    // The whole file is checked byte by byte, header, template lines and elements alike; a single
    // byte of 0x80 or more ends the test.
    for (const char c : old)
        ASSERT_LT(uchar(c), 0x80u);
    const QList<QByteArray> out = old.split('\n');
    // Column for column: each kanji is its JIS pair, each half-width kana the full-width one's.
    EXPECT_EQ(out[5].chopped(1), ("X " + ToJisCodes(QStringLiteral("作業機関")) + " " + ToJisCodes(QStringLiteral("アイ")) +
                                   " " + ToJisCodes(QStringLiteral("株式会社")))
                                      .toLatin1());
    EXPECT_EQ(out[2].chopped(1), ToJisCodes(QStringLiteral("第三行　測量")).toLatin1());
    // The extended layout keeps Shift-JIS as the template has it.
    const QByteArray ext = write(*sink, h, true, templ).bytes;
    EXPECT_TRUE(ext.contains(platform::encodeCp932(QStringLiteral("Y 作業者 山田"))));
}

TEST(DMSheetBack, OldLayoutWritesACharacterItCannotHoldAsOnePlaceholder)
{
    Header h;
    h.sheetName = platform::encodeCp932(QStringLiteral("大分県"));
    // 髙, 﨑 and ① are CP932's own, not JIS X 0208's; half-width kana have full-width twins.
    const QString mixed = QStringLiteral("髙橋 﨑 ― ①1");
    // In half-width kana a voiced sound is two characters. ｶﾞ and ﾄﾞ each become one full-width
    // character, so these 8 characters come back as 6 in the old layout.
    const QString kana = QStringLiteral("ｶﾞｲﾄﾞ 12");
    Element first = annotation(mixed, 0, 0, 20, 0, 100, 200);
    Element second = annotation(kana, 0, 0, 20, 0, 300, 400);
    second.annClass = 2;
    second.id = 2;
    const auto sink = read(dmtest::file(h, {first, second}));
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "old");
        // format, not write: the old layout reports a problem here, and write would count that as
        // a failure.
        const DMWriteResult w = format(*sink, h, extended);
        QStringList texts;
        for (const DMElement& e : ParseDMBytes(w.bytes).elements)
            texts << e.annotation->text.trimmed();
        texts.sort();
        if (extended) {
            // Shift-JIS can hold all of these characters, so the extended layout must neither
            // replace nor widen any of them.
            EXPECT_EQ(w.placeholders, 0);
            EXPECT_TRUE(w.problems.isEmpty());
            QStringList want{kana, mixed};
            want.sort();
            EXPECT_EQ(texts, want);
        } else {
            // Each character in its place, the one the layout lacks as 〓.
            QStringList want{QStringLiteral("ガイド　１２"), QStringLiteral("〓橋　〓　―　〓１")};
            want.sort();
            EXPECT_EQ(texts, want);
            // 髙, 﨑 and ① are counted over the whole file. The kana text adds none, since each of
            // its characters has a full-width form.
            EXPECT_EQ(w.placeholders, 3);
            // One message covers all replaced characters and gives their number, instead of a
            // message for each.
            ASSERT_EQ(w.problems.size(), 1);
            EXPECT_TRUE(w.problems[0].contains(QStringLiteral("3文字"))) << w.problems[0].toStdString();
        }
    }
}

// ------------------------------------------------------------------ 7: sizes

TEST(DMSheetBack, LabelsAreDrawnAtTheirSheetSize)
{
    // The size is in tenths of a millimetre on paper, multiplied by the scale: 25 at 1:5000 is 2.5
    // mm x 5000 = 12.5 m. The step uses 25 + 5 = 30, so 3 mm x 5000 = 15 m.
    struct Case {
        int scale, unitCode;
        double size;  // 字大 25 on the ground, metres
        double step;  // characters of a vertical text (字大 25 + 字隔 5) apart
    } cases[] = {{1000, 1, 2.5, 3.0}, {5000, 10, 12.5, 15.0}, {500, 1, 1.25, 1.5}, {25000, 999, 62.5, 75.0}};
    for (const Case& c : cases) {
        Header h;
        h.scale = c.scale;
        h.unitCode = c.unitCode;
        // The unit code changes with the cases, but the expected sizes follow the scale alone;
        // DMAnnotationGroundSize is not even given a unit.
        const auto sink = read(dmtest::file(h, {annotation(QStringLiteral("道路"), 0, 0, 25, 0),
                                                annotation(QStringLiteral("川原"), 1, 0, 25, 5)}));
        const auto texts = shapesOf(*sink, "E7");
        // One shape for the horizontal text and one for each character of the vertical one. The
        // indexes below rely on this order.
        ASSERT_EQ(texts.size(), 3u);
        const TGIS_ParamsSectionVector& p = *texts[0]->ParamsOrNull();
        EXPECT_EQ(p.Labels.FontSize, TGIS_ParamSize::Of(c.size, TGIS_SizeUnit::M)) << c.scale;
        // The label's width grows with the text size, so it must be a ground distance too and not
        // a fixed number of pixels.
        EXPECT_EQ(p.Labels.Width, TGIS_ParamSize::Of(64 * c.size, TGIS_SizeUnit::M)) << c.scale;
        EXPECT_NEAR(DMAnnotationGroundSize(25, c.scale), c.size, 1e-12);
        // The vertical text's characters one step apart, the first one step from its position.
        const double origin = texts[1]->GetField(QStringLiteral("Ｘ座標")).toDouble();
        EXPECT_NEAR(texts[1]->GetPoint(0, 0).X - origin, c.step, 1e-9) << c.scale;
        EXPECT_NEAR(texts[2]->GetPoint(0, 0).X - texts[1]->GetPoint(0, 0).X, c.step, 1e-9) << c.scale;
    }

    // The writer's way back from a height on the ground to 字大: 2.5 m at 1:1000
    // is 25, and a table that hands it 字大 itself as the height gets ten times it.
    for (const auto& [height, expected] : {std::pair{2.5, 25}, std::pair{25.0, 250}}) {
        // The work is put together by hand, without an import, so the height reaches the writer
        // exactly as given.
        exporttest::WorkBuilder b;
        const int r = b.addRow(exporttest::row({"T", "2", "", "texts", "61", "01", "1", "0", "5"}));
        cnv::TExportText t;
        t.height = height;
        t.msString = QStringLiteral("川");
        b.add(r, {{10, 20, 0}}, cnv::ElemText, "0", t);
        const DMParseResult p = ParseDMBytes(FormatDM(b.work, dmtest::headerLines({}), true, sheetCvh({})).bytes);
        ASSERT_EQ(p.elements.size(), 1u);
        EXPECT_EQ(p.elements[0].annotation->size, expected);
    }
}

// ------------------------------------------------------------------ 8 and the whole sheet

// A sheet of every element kind, with the element values a table must carry.
std::vector<Element> everyKind()
{
    // Ids, heights and dates differ between most elements, so a value that slips from one element
    // to another shows up in the compared record text.
    std::vector<Element> e;
    Element area;
    area.type = "E1";
    area.layer = "31";
    area.item = "01";
    area.id = 17;
    area.idRepeat = 1;
    area.accuracy = 5;
    area.elevation = 12000;
    area.acquired = "0903";
    area.updated = "1204";
    // A closed ring around the sheet origin, with corners on the negative side of both axes.
    area.points = {{-1200, -3400, 0}, {500, -3400, 0}, {500, 2100, 0}, {-1200, 2100, 0}, {-1200, -3400, 0}};
    e.push_back(area);
    Element contour;
    contour.layer = "71";
    contour.item = "01";
    contour.id = 3;
    contour.elevation = 605000;
    contour.points = {{0, 0, 0}, {-1, 1, 0}, {10, -10, 0}, {999, 1001, 0}, {-5000, 7, 0}, {3, 3, 0}, {4, -4, 0}};
    e.push_back(contour);
    // A second item of layer 71, with the class, break and deletion date set that the plain
    // contour leaves alone. The copied height is put back to 0.
    Element broken = contour;
    broken.item = "02";
    broken.id = 4;
    broken.figure = 1;
    broken.interruption = 1;
    broken.deleted = "1311";
    broken.elevation = 0;
    broken.points = {{100, 100, 0}, {200, 250, 0}};
    e.push_back(broken);
    Element line3d;
    line3d.layer = "22";
    line3d.id = 9;
    line3d.dataClass = 3;
    // Each point has its own height, among them a negative one and a zero, so a single height for
    // the whole line would not pass.
    line3d.points = {{10, 20, 1500}, {30, 40, -250}, {50, 60, 0}, {70, 80, 12}, {90, 100, 7}};
    e.push_back(line3d);
    Element symbol;
    symbol.type = "E5";
    symbol.layer = "51";
    symbol.id = 5;
    symbol.dataClass = 0;
    symbol.repX = 1234;
    symbol.repY = -567;
    symbol.elevation = 8800;
    e.push_back(symbol);
    Element atOrigin = symbol; // at the sheet origin, without coordinates
    atOrigin.id = 8;
    atOrigin.repX = atOrigin.repY = 0;
    e.push_back(atOrigin);
    Element directed;
    directed.type = "E6";
    directed.layer = "52";
    directed.id = 6;
    directed.figure = 1;
    // 600 and 800 units apart: recordText gives this as atan2(600, 800), a direction of 36.9
    // degrees.
    directed.points = {{100, 200, 0}, {700, 1000, 0}};
    e.push_back(directed);
    Element horizontal = annotation(QStringLiteral("東京都千代田区"), 0, 30, 30, 15, 300, -300);
    horizontal.id = 1;
    e.push_back(horizontal);
    Element latin = annotation(QStringLiteral("ABC-12"), 0, -45, 25, 0, 310, -310);
    latin.annClass = 2;
    latin.id = 2;
    e.push_back(latin);
    // One-byte texts that read as JIS pairs if taken for them: a contour's height
    // and a control point's.
    Element height = annotation(QStringLiteral("640"), 0, 0, 20, 0, 350, -350);
    height.annClass = 2;
    height.id = 6;
    e.push_back(height);
    Element point = annotation(QStringLiteral("617.7"), 0, 0, 20, 0, 360, -360);
    point.annClass = 2;
    point.id = 7;
    e.push_back(point);
    // The import cuts this text into one shape per character. The record comparison then demands a
    // single element with the original position, direction and spacing.
    Element vertical = annotation(QStringLiteral("大野川"), 1, -45, 20, 5, 320, -320);
    vertical.id = 3;
    e.push_back(vertical);
    Element upright = annotation(QStringLiteral("祖母山"), 1, 90, 20, 0, 330, -330);
    upright.id = 4;
    e.push_back(upright);
    const QString first = QStringLiteral("これは四十文字の注記を二つのレコードに分けて書いた一例で分割結合");
    const QString rest = QStringLiteral("の検証に用いる。");
    Element twoRecords = annotation(first, 0, 0, 20, 0, 340, -340);
    twoRecords.id = 5;
    twoRecords.dataCount = 40;
    twoRecords.annotation->more = {dmtest::annotationHead(*twoRecords.annotation) + platform::encodeCp932(rest) +
                                   QByteArray(48, ' ')};
    e.push_back(twoRecords);
    // recordText compares the repeat number as well, so elements left at the generator's 0 start
    // out with 1. The area has set its own above and keeps it.
    for (Element& x : e)
        if (x.idRepeat == 0)
            x.idRepeat = 1;
    return e;
}

// An element as the reader sees it, for comparing sheets record by record.
QString recordText(const DMElement& e, double scale)
{
    // The numbers are the raw record values, not ground coordinates, so a rounding error of one
    // unit is enough to make two texts differ.
    const Tdm_element& r = e.record;
    QString s = QStringLiteral("%1 %2%3 id %4/%5 fig %6 data %7 acc %8 break %9 n %10")
                    .arg(r.recordType, r.layerCode, r.itemCode)
                    .arg(r.elementId)
                    .arg(r.idRepeat)
                    .arg(r.figureClass)
                    .arg(r.dataClass)
                    .arg(r.accuracyClass)
                    .arg(r.interruptionClass)
                    .arg(r.dataCount);
    s += QStringLiteral(" rep %1,%2 z %3 dates [%4|%5|%6]")
             .arg(r.representativeX)
             .arg(r.representativeY)
             .arg(r.elevation)
             .arg(r.acquired.trimmed(), r.updated.trimmed(), r.deleted.trimmed());
    // Any other number of points falls through to the plain list, where a missing or additional
    // point shows.
    if (r.recordType == u"E6" && e.points.size() == 2) {
        // Direction symbols keep their direction; the second point is the writer's.
        const double a = std::atan2(e.points[1].x - e.points[0].x, e.points[1].y - e.points[0].y) * 180 / M_PI;
        // The start point is compared exactly and the direction to a tenth of a degree. The length
        // is left out, as the writer may place the second point nearer or farther.
        s += QStringLiteral(" at %1,%2 dir %3").arg(e.points[0].x).arg(e.points[0].y).arg(a, 0, 'f', 1);
    } else {
        for (const DMPoint& p : e.points)
            s += QStringLiteral(" %1,%2,%3").arg(p.x).arg(p.y).arg(p.z);
    }
    if (e.annotation) {
        const Tdm_annotation& a = *e.annotation;
        s += QStringLiteral(" [%1] v%2 d%3 s%4 sp%5 l%6")
                 .arg(a.text.trimmed())
                 .arg(a.vertical)
                 .arg(a.direction)
                 .arg(a.size)
                 .arg(a.spacing)
                 .arg(a.lineCode);
    }
    Q_UNUSED(scale);
    return s;
}

// Sorted, because the writer gathers elements by layer and may change their order. Equal records
// stay in the list as often as they occur, so a lost or doubled element is still noticed.
QStringList records(const QByteArray& bytes, double scale)
{
    const DMParseResult p = ParseDMBytes(bytes);
    EXPECT_TRUE(p.skipped.empty());
    QStringList out;
    for (const DMElement& e : p.elements)
        out << recordText(e, scale);
    out.sort();
    return out;
}

TEST(DMSheetBack, ShippedTableNamesEveryLayerTheReaderMakes)
{
    const cnv::TConvertTable table = shippedTable();
    Element circle;
    circle.type = "E3";
    circle.layer = "41";
    circle.repX = 1000;
    circle.repY = 1000;
    // The circle is added only here; everyKind has no E3 element, so the round trip of the whole
    // sheet does not cover it.
    circle.points = {{1000, 1000, 0}, {1000, 3000, 0}};
    std::vector<Element> all = everyKind();
    all.push_back(circle);
    for (const DMReadMode mode : {DMReadMode::ByKind, DMReadMode::PerCode}) {
        const auto sink = read(dmtest::file(Header{}, all), mode);
        // By code there are eight: 31, 71 with items 01 and 02, 22, 51, 52, 61 and the circle's
        // 41. Elements sharing type, layer and item share a layer, such as both symbols and all
        // annotations.
        EXPECT_EQ(sink->layers.size(), mode == DMReadMode::ByKind ? 4u : 8u);
        for (const auto& l : sink->layers)
            EXPECT_GE(cnv::LookupConvertEntry(l->Name(), table), 0) << l->Name().toStdString();
    }
    // Each question mark stands for exactly one character and letter case is ignored: _e2 is
    // followed by the four characters 7101. The next name has five there, and the one after it is
    // of type E1.
    EXPECT_TRUE(cnv::ConvertLayerPatternMatches(QStringLiteral("*_E2????"), QStringLiteral("sheet_e27101")));
    EXPECT_FALSE(cnv::ConvertLayerPatternMatches(QStringLiteral("*_E2????"), QStringLiteral("sheet_E271011")));
    EXPECT_FALSE(cnv::ConvertLayerPatternMatches(QStringLiteral("*_E2????"), QStringLiteral("sheet_E17101")));
    // A row that names the layer itself comes before a pattern.
    cnv::TConvertTable mine = table;
    // Appended behind the shipped rows, so it can only be found if an exact name wins over a
    // pattern that stands earlier. The lookup below also uses capitals, so case must not matter
    // for exact names either.
    mine.append(exporttest::row({"L", "2", "", "sheet_E27101", "99", "01", "1", "0"}));
    EXPECT_EQ(cnv::LookupConvertEntry(QStringLiteral("SHEET_E27101"), mine), int(mine.size()) - 1);
}

// Sends one sheet through both read modes and both layouts, four combinations in all. A failed
// ASSERT leaves only this helper, so the calling test still goes on to its next sheet name.
void expectEveryKindComesBack(const QByteArray& sheetName)
{
    Header h;
    h.sheetName = sheetName;
    h.scale = 1000;
    h.originNorth = -35000;
    h.originEast = 12000;
    h.subNorth = 250;
    h.junkBefore = "X  BEFORE THE SHEET HEADER\r\n";
    // Records outside every layer group, and one in the group of layer 31.
    QByteArray layer31(84, ' ');
    // Columns 1 to 4 at once; the record has no line end yet, which is added where the sheet is
    // put together.
    dmtest::put(layer31, 1, 4, "H 31", false);
    const QByteArray kept = "I 09\r\nT 0001 " + platform::encodeCp932(QStringLiteral("大分県")) + "\r\n" + layer31 +
                            "\r\nG 0031 " + platform::encodeCp932(QStringLiteral("図郭線")) + "\r\n";
    QByteArray sheet = dmtest::headerLines(h) + kept;
    // The elements follow without layer headers of their own. The writer makes those, so they are
    // left out when kept records are compared.
    for (const Element& e : everyKind())
        sheet += dmtest::elementLines(e);
    // The expected text comes from parsing the generated sheet, not from the Element values, so
    // both sides pass through the same parser.
    const QStringList original = records(sheet, h.scale);
    const DMSheetHeader originalHeader = ParseDMHeader(sheet);
    // As the template lacks the line before the header, finding it in the output shows that it
    // travelled with the layers.
    Header bare = h;
    bare.junkBefore.clear();
    for (const DMReadMode mode : {DMReadMode::PerCode, DMReadMode::ByKind}) {
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(int(mode)).arg(extended ? "extended" : "old").toStdString());
            const auto first = read(sheet, mode);
            const DMWriteResult w = write(*first, h, extended, dmtest::headerLines(bare));
            // Joined into one text so that a failure prints the differing records and not just two
            // list sizes.
            EXPECT_EQ(records(w.bytes, h.scale).join('\n').toStdString(), original.join('\n').toStdString());
            const DMSheetHeader back = ParseDMHeader(w.bytes);
            EXPECT_EQ(back.scale, originalHeader.scale);
            EXPECT_EQ(back.unitCode, originalHeader.unitCode);
            EXPECT_NEAR(back.originX(), originalHeader.originX(), 1e-9);
            EXPECT_NEAR(back.originY(), originalHeader.originY(), 1e-9);
            // The records besides the layer headers (which the writer makes anew).
            const auto keptOf = [](const QByteArray& bytes) {
                const DMParseResult p = ParseDMBytes(bytes);
                std::vector<DMKeptRecord> out;
                for (const DMKeptRecord& k : p.kept)
                    if (!k.layerHeader)
                        out.push_back(k);
                return std::pair{out, p.encoding};
            };
            const auto [keptBack, backEncoding] = keptOf(w.bytes);
            const auto [kept, encoding] = keptOf(sheet);
            // Checks the test's own sheet: the G record must have been read as part of group 31,
            // or the comparison of layer codes below would say little.
            ASSERT_EQ(kept.back().layerCode, 31);
            ASSERT_EQ(keptBack.size(), kept.size());
            for (size_t i = 0; i < keptBack.size(); ++i) {
                EXPECT_EQ(keptBack[i].beforeHeader, kept[i].beforeHeader);
                EXPECT_EQ(keptBack[i].layerCode, kept[i].layerCode);
                // The old layout's records are 7-bit, kanji as their JIS pairs.
                const QString text = decodeText(kept[i].bytes, encoding);
                EXPECT_EQ(keptBack[i].bytes, extended ? platform::encodeCp932(text) : DMSevenBitText(text));
            }
            // Read again and written again: the same bytes.
            const auto second = read(w.bytes, mode);
            // The first trip may reorder records or change their encoding. From the second on
            // nothing may change, so any slow drift would be seen here.
            EXPECT_EQ(write(*second, h, extended, dmtest::headerLines(bare)).bytes.toStdString(), w.bytes.toStdString());
        }
    }
}

TEST(DMSheetBack, SheetOfEveryKindComesBackRecordByRecordInBothLayoutsAndModes)
{
    // With no name given, nothing in the sheet name tells the reader that an old layout file holds
    // kanji as JIS codes; the kept T and G records must come back all the same.
    expectEveryKindComesBack({});
    // A sheet named in kanji makes the old layout's file 7-bit JIS throughout.
    SCOPED_TRACE("kanji sheet name");
    expectEveryKindComesBack(platform::encodeCp932(QStringLiteral("大分県")));
}

} // namespace
