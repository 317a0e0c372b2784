#include "data/formats/Nif2Format.h"

#include "ExchangeTestWriter.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace nif2;
using exchange::XYZ;
using exchangetest::fileBytes;
using exchangetest::nif2Header;
using exchangetest::nif2Line;

namespace {

// Reduces records to their codes, so that one comparison shows both the order and any record the
// parser has inserted.
QList<int> codesOf(const QList<Tnif2>& records)
{
    QList<int> out;
    for (const Tnif2& r : records)
        out << r.code;
    return out;
}

} // namespace

TEST(Nif2Parse, RecordsReadTheirFields)
{
    // The expected values stand in file order: code, ent, keycode, lin, two coordinate pairs,
    // text. Fields end at blanks, so the second line keeps 文字 and drops what follows. In the last
    // case the magnitude of -2147483648 does not fit an int, and the result stops at 2147483647.
    struct Case {
        QString line;
        Tnif2 expected;
    } cases[] = {
        {nif2Line(27, 3, 1234, 5, 1.5, -2.25, 3, 4), {27, 3, 1234, 5, 1.5, -2.25, 3, 4, {}}},
        {QStringLiteral("  21  1  9  2  10.5 20.5 11 20 文字 列"), {21, 1, 9, 2, 10.5, 20.5, 11, 20, QStringLiteral("文字")}},
        {QStringLiteral("1 2 3 4 5 6"), {1, 2, 3, 4, 5, 6, 0, 0, {}}}, // six fields: Z 0
        {QStringLiteral("1 2 3 4"), {1, 2, 3, 4, 0, 0, 0, 0, {}}},
        {QStringLiteral("1 2 -77 4"), {1, 2, 77, 4, 0, 0, 0, 0, {}}}, // keycode kept as its magnitude
        {QStringLiteral("1 2 -2147483648 4"), {1, 2, 2147483647, 4, 0, 0, 0, 0, {}}},
    };
    for (const Case& c : cases) {
        // A new reader for each case keeps earlier records out of the count and out of the
        // sequence rules.
        Nif2RecordReader reader;
        ASSERT_TRUE(reader.feedLine(c.line, 1)) << c.line.toStdString();
        ASSERT_EQ(reader.records().size(), 1);
        const Tnif2& r = reader.records().first();
        const Tnif2& e = c.expected;
        EXPECT_EQ(r.code, e.code);
        EXPECT_EQ(r.ent, e.ent);
        EXPECT_EQ(r.keycode, e.keycode);
        EXPECT_EQ(r.lin, e.lin);
        EXPECT_EQ(r.x1, e.x1);
        EXPECT_EQ(r.y1, e.y1);
        EXPECT_EQ(r.x2, e.x2);
        EXPECT_EQ(r.y2, e.y2);
        EXPECT_EQ(r.text, e.text);
    }
}

TEST(Nif2Parse, ConversionErrorsStopWithTheLineAndKeepWhatWasRead)
{
    struct Case {
        QString bad;
        int column;
    } cases[] = {
        {QStringLiteral("1.5 0 0 0 1 2"), 1},   // a float in the code column
        {QStringLiteral("1 0 x 0"), 3},
        {QStringLiteral("1 0 0"), 4},           // lin missing
        {QStringLiteral("1 0 0 0 1 y"), 6},
        {QStringLiteral("1 0 0 0 1 2 3 4e"), 8},
    };
    for (const Case& c : cases) {
        const QStringList lines = nif2Header() + QStringList{QString(), c.bad, nif2Line(27, 0, 0, 0)};
        const Nif2ParseResult p = parseNif2(fileBytes(lines));
        EXPECT_EQ(p.records.size(), 2) << c.bad.toStdString();
        ASSERT_EQ(p.issues.size(), 1);
        EXPECT_EQ(p.issues[0].severity, TGIS_IssueSeverity::Fatal);
        EXPECT_EQ(p.issues[0].line, 4);
        // Columns are fields counted from 1, not characters. A missing field is reported at the
        // place where it should have stood, so three fields give column 4.
        EXPECT_EQ(p.issues[0].column, c.column);
        EXPECT_FALSE(p.issues[0].message.isEmpty());
    }
}

TEST(Nif2Parse, NumberedLinesWithoutAStartGetOne)
{
    // 1/2 of lin 1, then code 2 of lin 2 without its code 1: a start is added at
    // the previous record's point, carrying the new record's other values.
    const QStringList lines = nif2Header() + QStringList{nif2Line(1, 3, 5, 1, 0, 0), nif2Line(2, 3, 5, 1, 10, 0),
                                                         nif2Line(2, 4, 6, 2, 20, 5, 7, 0, "t")};
    const Nif2ParseResult p = parseNif2(fileBytes(lines));
    // Five lines give six records. The last line is code 2 with lin 2 while lin 1 is current, so a
    // code 1 is put in before it.
    ASSERT_EQ(codesOf(p.records), (QList<int>{10, 14, 1, 2, 1, 2}));
    const Tnif2& added = p.records[4];
    EXPECT_EQ(added.x1, 10.0);
    EXPECT_EQ(added.y1, 0.0);
    EXPECT_EQ(added.ent, 4);
    EXPECT_EQ(added.keycode, 6);
    EXPECT_EQ(added.lin, 2);
    EXPECT_EQ(added.x2, 7.0);
    EXPECT_EQ(added.text, "t");
    EXPECT_EQ(p.lineNumbers[4], 5);

    // Historical: the added start does not make its lin current, so every further
    // record of that lin gets its own start: a chain of two-point lines.
    const QStringList chain = nif2Header() + QStringList{nif2Line(101, 0, 0, 1), nif2Line(102, 0, 0, 2, 1, 1),
                                                         nif2Line(102, 0, 0, 2, 2, 2), nif2Line(62, 0, 0, 9, 3, 3)};
    // After 101, each 102 of lin 2 brings its own 101, and 62 of lin 9 brings a 61: the start code
    // is one below the code of the continuation.
    EXPECT_EQ(codesOf(parseNif2(fileBytes(chain)).records), (QList<int>{10, 14, 101, 101, 102, 101, 102, 61, 62}));

    // Before any numbered start, a continuation always gets one (from the previous point).
    const Nif2ParseResult first = parseNif2(fileBytes(nif2Header() + QStringList{nif2Line(2, 0, 0, 0, 1, 1)}));
    EXPECT_EQ(codesOf(first.records), (QList<int>{10, 14, 1, 2}));
    EXPECT_EQ(first.records[2].x1, 500.0); // the scale record's x1
}

TEST(Nif2Parse, IdentifyAndTextTable)
{
    EXPECT_TRUE(identifyNif2(fileBytes(nif2Header())));
    // A leading empty line and leading blanks do not matter, and four integer fields are enough;
    // the next check shows that three are not.
    EXPECT_TRUE(identifyNif2(fileBytes({"", "  10 0 0 0"})));
    EXPECT_FALSE(identifyNif2(fileBytes({"10 0 0"})));
    EXPECT_FALSE(identifyNif2(fileBytes({"a,b,c,d"})));
    EXPECT_FALSE(identifyNif2(QByteArray()));

    const auto& table = InitNIF2CodeTable();
    EXPECT_EQ(table[0].code, 37);
    EXPECT_EQ(table[1].flag1, 1);
    // Entries 17 and 18 are neighbours that differ in flag2, so a row added or lost before them
    // would show here.
    EXPECT_EQ(table[17].flag2, 0);
    EXPECT_EQ(table[18].code, 22);
    EXPECT_EQ(table[18].flag2, 1);
    EXPECT_EQ(IndexOfNIF2TextCode(60), 35);
    EXPECT_EQ(IndexOfNIF2TextCode(32), -1);

    // Codes a hundred higher can share a kind, as 27 and 127 do. 32 sits between the text codes 31
    // and 33 and is still a circle, so the kinds cannot be tested as plain ranges.
    const std::pair<int, const char*> kinds[] = {
        {1, "LINE"},  {8, "LINE"},  {102, "LINE"}, {61, "POLY"},   {162, "POLY"}, {32, "CIRCLE"}, {27, "CELL"},
        {127, "CELL"}, {10, "HEADER"}, {14, "HEADER"}, {20, "TEXT"}, {31, "TEXT"}, {33, "TEXT"}, {60, "TEXT"},
        {24, ""},     {32 + 100, ""}, {0, ""},      {-1, ""}};
    for (const auto& [code, name] : kinds)
        EXPECT_EQ(NIF2KindName(code), QString::fromLatin1(name)) << code;
}

TEST(Nif2Assemble, HeaderComesFromTheFirstTwoRecords)
{
    const Nif2ParseResult p = parseNif2(fileBytes(nif2Header(12, 1, 2, 3, 4, 250)));
    // keyclm is taken from the ent field of the first record and zx1 to zy2 from its coordinates;
    // the scale is x1 of the second record.
    const Nif2Header h = nif2HeaderOf(p.records);
    EXPECT_EQ(h.keyclm, 12);
    EXPECT_EQ(h.zx1, 1.0);
    EXPECT_EQ(h.zy2, 4.0);
    EXPECT_EQ(h.scale, 250.0);

    // Fewer than two records: the missing header reads as zeros.
    const Nif2Header one = nif2HeaderOf(parseNif2(fileBytes({nif2Line(10, 9, 0, 0, 1, 1, 1, 1)})).records);
    EXPECT_EQ(one.keyclm, 9);
    EXPECT_EQ(one.scale, 0.0);
    EXPECT_EQ(nif2HeaderOf({}).keyclm, 0);
    EXPECT_TRUE(assembleNif2({}).shapes.isEmpty());
}

TEST(Nif2Assemble, RecordsBecomeShapes)
{
    // Each case lists the expected shapes in order, with their point counts. Codes 7/8 and 161/162
    // carry no lin and extend the latest line or area; when there is none, each such record counts
    // as one error and gives no shape. The circle of radius 1 has 50 segments and a closing point,
    // hence 51. Code 10 in the body and the unknown 99 both end up as markers.
    struct Case {
        const char* name;
        QStringList body;
        QList<Nif2Geometry> geometries;
        QList<int> pointCounts;
        int errors;
    } cases[] = {
        {"line of three then an area start",
         {nif2Line(1, 0, 0, 1), nif2Line(2, 0, 0, 1, 1), nif2Line(2, 0, 0, 1, 2), nif2Line(61, 0, 0, 2)},
         {Nif2Geometry::Line, Nif2Geometry::Polygon}, {3, 1}, 0},
        {"unnumbered line and area", {nif2Line(7, 0, 0, 0), nif2Line(8, 0, 0, 0), nif2Line(161, 0, 0, 0), nif2Line(162, 0, 0, 0)},
         {Nif2Geometry::Line, Nif2Geometry::Polygon}, {2, 2}, 0},
        {"continuation before any start", {nif2Line(8, 0, 0, 0), nif2Line(162, 0, 0, 0), nif2Line(27, 0, 0, 0)},
         {Nif2Geometry::Marker}, {1}, 2},
        {"circle text cell header unknown",
         {nif2Line(32, 0, 0, 0, 0, 0, 1), nif2Line(21, 0, 0, 0, 0, 0, 0, 1, "A"), nif2Line(127, 0, 0, 0),
          nif2Line(10, 0, 0, 0), nif2Line(99, 0, 0, 0)},
         {Nif2Geometry::Circle, Nif2Geometry::Text, Nif2Geometry::Marker, Nif2Geometry::Marker, Nif2Geometry::Marker},
         {51, 1, 1, 1, 1}, 0},
        // After another record a continuation still extends the last line.
        {"line interrupted", {nif2Line(7, 0, 0, 0), nif2Line(27, 0, 0, 0), nif2Line(8, 0, 0, 0)},
         {Nif2Geometry::Line, Nif2Geometry::Marker}, {2, 1}, 0},
    };
    for (const Case& c : cases) {
        const Nif2ParseResult p = parseNif2(fileBytes(nif2Header() + c.body));
        // Parsing has to be free of issues, so that the errors counted below come from assembly.
        ASSERT_TRUE(p.issues.isEmpty()) << c.name;
        const Nif2Assembly a = assembleNif2(p.records, p.lineNumbers);
        QList<Nif2Geometry> geometries;
        QList<int> counts;
        for (const Nif2Shape& s : a.shapes) {
            geometries << s.geometry;
            counts << int(s.points.size());
            // record is an index into the parsed records; the two header records at 0 and 1 give
            // no shape.
            EXPECT_GE(s.record, 2);
        }
        EXPECT_EQ(geometries, c.geometries) << c.name;
        EXPECT_EQ(counts, c.pointCounts) << c.name;
        EXPECT_EQ(a.errorCount, c.errors) << c.name;
        EXPECT_EQ(a.issues.size(), c.errors) << c.name;
    }
}

TEST(Nif2Assemble, PointsCarryX2AsHeightAndCirclesAreFlat)
{
    const Nif2ParseResult p = parseNif2(fileBytes(
        nif2Header() + QStringList{nif2Line(1, 0, 0, 1, 1, 2, 3), nif2Line(2, 0, 0, 1, 4, 5), nif2Line(32, 0, 0, 0, 10, 10, 2, 9)}));
    const Nif2Assembly a = assembleNif2(p.records);
    ASSERT_EQ(a.shapes.size(), 2);
    // x2 of each record becomes z: 3 for the first, and 0 for the second, which leaves it out.
    EXPECT_EQ(a.shapes[0].points, (QList<XYZ>{{1, 2, 3}, {4, 5, 0}}));
    const QList<XYZ>& ring = a.shapes[1].points;
    // For a circle x2 is the radius, not a height. Radius 2 gives 100 segments plus the closing
    // point, the ring starts due east at 10 + 2, and z stays 0. The 9 in y2 has no effect.
    EXPECT_EQ(ring.size(), 101);
    EXPECT_EQ(ring.first(), ring.last());
    EXPECT_EQ(ring.first(), (XYZ{12, 10, 0}));
}

TEST(Nif2Assemble, CircleSegmentsAreBounded)
{
    // The number grows by 50 for each unit of radius and ignores the sign. Zero is raised to the
    // minimum, and a huge radius is held at the maximum so that a bad value cannot demand an
    // endless ring.
    EXPECT_EQ(nif2CircleSegments(1.0), 50);
    EXPECT_EQ(nif2CircleSegments(-1.0), 50);
    EXPECT_EQ(nif2CircleSegments(0.0), exchange::MinCircleSegments);
    EXPECT_EQ(nif2CircleSegments(1e12), exchange::MaxCircleSegments);
}

TEST(Nif2Layers, NamesFieldsAndValues)
{
    Tnif2 r;
    r.code = 1;
    r.ent = 3;
    EXPECT_EQ(MakeNIF2LayerName("/d/draw.nif2", r), "draw_LINE");
    EXPECT_EQ(MakeNIF2LayerNameByEnt("/d/draw.nif2", r), "draw_LINE_3");
    r.code = 99;
    // The file name is cut at its first dot, so draw.x.nif2 gives draw. Code 99 has no kind, which
    // leaves nothing after the underscore.
    EXPECT_EQ(nif2LayerName("/d/draw.x.nif2", r, false), "draw_");
    EXPECT_EQ(nif2LayerName("/d/draw.nif2", r, true), "draw__3");

    const auto fields = nif2LayerFields();
    ASSERT_EQ(fields.size(), 16);
    EXPECT_EQ(fields[3].name, "line");
    EXPECT_EQ(fields[12].name, "text");
    EXPECT_EQ(fields[12].width, 255);
    EXPECT_EQ(fields[15].name, "rotate");
    EXPECT_EQ(fields[15].decimals, 3);

    const Nif2Header h{7, 1, 2, 3, 4, 500};
    // A text whose direction point lies due north gets rotate 90; a line gets 0.
    const Tnif2 text{21, 1, 2, 3, 10, 10, 10, 20, QStringLiteral("北")};
    // Values are matched to nif2LayerFields() by position, so both lists must change together.
    // Here index 3 is lin, 7 is y2, 8 is zx1, 12 the text, 13 the scale and 14 keyclm.
    const QList<QVariant> v = SetNIF2Values(text, h);
    ASSERT_EQ(v.size(), 16);
    EXPECT_EQ(v[0].toInt(), 21);
    EXPECT_EQ(v[3].toInt(), 3);
    EXPECT_EQ(v[7].toDouble(), 20.0);
    EXPECT_EQ(v[8].toDouble(), 1.0);
    EXPECT_EQ(v[12].toString(), QStringLiteral("北"));
    EXPECT_EQ(v[13].toDouble(), 500.0);
    EXPECT_EQ(v[14].toInt(), 7);
    EXPECT_EQ(v[15].toDouble(), 90.0);
    const Tnif2 line{1, 1, 2, 3, 10, 10, 10, 20, {}};
    EXPECT_EQ(SetNIF2Values(line, h)[15].toDouble(), 0.0);
    // The second point is a position, not an offset: from (0, 0) to (-1, 0) is due west, 180
    // degrees. Cells are turned like texts.
    const Tnif2 cell{27, 1, 2, 3, 0, 0, -1, 0, {}};
    EXPECT_EQ(SetNIF2Values(cell, h)[15].toDouble(), 180.0);
}

TEST(Nif2Hostile, GarbageTruncatedAndOverlongInputNeverBreaks)
{
    QList<QByteArray> inputs;
    // The single byte 0x81 is the first half of a two-byte CP932 character with its second half
    // missing.
    inputs << QByteArray() << QByteArray("\n\n") << QByteArray("        ") << QByteArray("\x81", 1)
           << QByteArray(100000, '2') << QByteArray(100000, ' ');
    // The radius of 1e200 leads to an enormous segment count unless it is limited. The cuts below,
    // five bytes apart, break this text inside numbers and between fields.
    const QByteArray good = fileBytes(nif2Header() + QStringList{nif2Line(1, 0, 0, 1), nif2Line(2, 0, 0, 1, 1, 1),
                                                                 nif2Line(32, 0, 0, 0, 0, 0, 1e200)});
    for (qsizetype cut = 0; cut < good.size(); cut += 5)
        inputs << good.left(cut);
    QString wide = QStringLiteral("2 0 0 5");
    for (int i = 0; i < 50000; ++i)
        wide += QStringLiteral(" 1");
    inputs << wide.toLatin1();
    // A fixed seed repeats the same inputs in each run, so a failure can be reproduced.
    QRandomGenerator rng(99);
    for (int i = 0; i < 50; ++i) {
        QByteArray b(int(rng.bounded(1, 2000)), '\0');
        for (char& c : b)
            c = char(rng.bounded(256));
        inputs << b;
    }
    // Valid records in random order exercise the sequence rules.
    for (int i = 0; i < 20; ++i) {
        // The bound of 16 used below has to equal the length of this list. These inputs have no
        // header in front, lin changes among 0, 1 and 2 to trigger inserted starts, and x2 runs
        // from -1 up to 1, so negative radii occur as well.
        static const int codes[] = {1, 2, 7, 8, 61, 62, 101, 102, 161, 162, 32, 27, 21, 10, 14, 99};
        QStringList lines;
        for (int k = 0; k < 40; ++k)
            lines << nif2Line(codes[rng.bounded(16)], int(rng.bounded(3)), 0, int(rng.bounded(3)), rng.bounded(10.0),
                              rng.bounded(10.0), rng.bounded(2.0) - 1.0);
        inputs << fileBytes(lines);
    }
    // No particular result is expected. What must hold for any input is that records and line
    // numbers are equally many and that each shape points at an existing record; identifyNif2 just
    // has to return.
    for (const QByteArray& in : inputs) {
        const Nif2ParseResult p = parseNif2(in);
        const Nif2Assembly a = assembleNif2(p.records, p.lineNumbers);
        EXPECT_EQ(p.records.size(), p.lineNumbers.size());
        for (const Nif2Shape& s : a.shapes)
            EXPECT_LT(s.record, p.records.size());
        identifyNif2(in);
    }
}
