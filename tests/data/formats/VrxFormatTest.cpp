/*
 * Follows VRX data through its stages: parseVrx turns bytes into rows with their file line
 * numbers, assembleVrx joins rows flagged 1, 2 and so on up to E into elements, and VrxRowWriter
 * turns shapes back into rows. An element refers to its row by index, so the parsed rows have to
 * be kept for as long as attributes are read. Sequence errors count rows while issues count file
 * lines, and the two differ once comment lines are skipped. Later tests feed the writer's output
 * back through the parser and then try malformed bytes.
 */
#include "data/formats/VrxFormat.h"

#include "ExchangeTestWriter.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace vrx;
using exchange::XYZ;
using exchangetest::fileBytes;
using exchangetest::vrxLine;
using exchangetest::vrxSequence;

namespace {

// Drops the issues and line numbers of the parse, for tests that need only the rows. assembleVrx
// can be called without line numbers.
QList<Tvrx> rowsOf(const QStringList& lines)
{
    return parseVrx(fileBytes(lines)).rows;
}

// Each inner list of parts is one run of vertices, such as a ring or its hole. Leaving value out
// gives a null string, which a text row reports as a field that couldn't be read.
VrxSourceShape src(VrxSourceShape::Kind kind, qint64 uid, const QList<QList<XYZ>>& parts, const QString& value = {})
{
    VrxSourceShape s;
    s.kind = kind;
    s.uid = uid;
    s.parts = parts;
    s.fieldValue = value;
    return s;
}

// The point flag is the second field, index 1 for section().
QStringList pntsOf(const QStringList& seq)
{
    QStringList out;
    for (const QString& l : seq)
        out << l.section(u',', 1, 1);
    return out;
}

} // namespace

// ------------------------------------------------------------------ parsing

TEST(VrxParse, EveryElementKindReadsItsOwnFields)
{
    // The braced values follow the 21 common fields, so they start at index 21. What they mean
    // depends on the element type in the first argument.
    const QString cell = vrxLine(2, "1", "lv", 1, 2, 3, {"45.5", "1.5", "2.5", "2", "7", "SYM"});
    const QString fill = vrxLine(6, "1", "lv", 1, 2, 3, {"9", "30", "0.5", "8", "2", "1"});
    const QString complexShape = vrxLine(14, "1", "lv", 1, 2, 3, {"9", "30", "0.5", "8", "2", "1"});
    const QString circle = vrxLine(15, "1", "lv", 1, 2, 3, {"2.5", "1", "2", "3", "4", "15", "0.25"});
    const QString arc = vrxLine(16, "1", "lv", 1, 2, 3, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"});
    const QString text = vrxLine(17, "1", "lv", 1, 2, 3, {"90", "1", "2", "1", "2", "Kanji", "1.5", "2.5", "0.1", "1", "0.2", "表示"});

    const QList<Tvrx> rows =
        rowsOf({cell, fill, complexShape, circle, arc, text});
    ASSERT_EQ(rows.size(), 6);

    const Tvrx& c = rows[0];
    EXPECT_EQ(c.elemType, 2);
    EXPECT_EQ(c.pnts, "1");
    EXPECT_EQ(c.numelems, "0");
    EXPECT_EQ(c.level, "lv");
    // These values come from vrxLine, which gives neighboring common fields different values, so
    // that a read shifted by one column fails here.
    EXPECT_EQ(c.color, 11);
    EXPECT_EQ(c.weight, 2);
    EXPECT_EQ(c.style, "st");
    EXPECT_EQ(c.msclass, 3);
    EXPECT_EQ(c.prop, 4);
    EXPECT_EQ(c.filePos, 5u);
    EXPECT_EQ(c.mslink, "7");
    EXPECT_EQ(c.ggkey, 0);
    EXPECT_EQ(c.x, 1.0);
    EXPECT_EQ(c.y, 2.0);
    EXPECT_EQ(c.z, 3.0);
    EXPECT_EQ(c.minx, 1.0);
    EXPECT_EQ(c.maxz, 6.0);
    EXPECT_EQ(c.cell.rotation, 45.5);
    EXPECT_EQ(c.cell.rotx, 1.5);
    EXPECT_EQ(c.cell.roty, 2.5);
    EXPECT_EQ(c.cell.scale, 2.0);
    EXPECT_EQ(c.cell.celltype, 7);
    EXPECT_EQ(c.cell.cellname, "SYM");

    EXPECT_EQ(rows[1].shape.fillcolor, 9);
    EXPECT_EQ(rows[1].shape.hatangle, 30.0);
    EXPECT_EQ(rows[1].shape.hatspace, 0.5);
    EXPECT_EQ(rows[1].shape.hatcolor, 8);
    EXPECT_EQ(rows[1].shape.hatweight, 2);
    EXPECT_EQ(rows[1].shape.hatstyle, 1);
    // Type 14 carries fill fields that are not read.
    EXPECT_EQ(rows[2].shape.fillcolor, 0);
    // The row text holds 9 and 30 just as the type 6 row does, so zeros here mean the values were
    // passed over, not that they were absent.
    EXPECT_EQ(rows[2].shape.hatangle, 0.0);

    // Circles order their fill fields differently from polygons: angle and spacing come last, here
    // 15 and 0.25, while a polygon row has them second and third. One shared reading order would
    // mix them up.
    EXPECT_EQ(rows[3].circle.axis, 2.5);
    EXPECT_EQ(rows[3].circle.fillcolor, 1);
    EXPECT_EQ(rows[3].circle.hatstyle, 4);
    EXPECT_EQ(rows[3].circle.hatangle, 15.0);
    EXPECT_EQ(rows[3].circle.hatspace, 0.25);

    // The arc's 13 values equal their own positions, so 11 for sweep means it was read from the
    // eleventh place.
    EXPECT_EQ(rows[4].arc.sx, 1.0);
    EXPECT_EQ(rows[4].arc.sweep, 11.0);
    EXPECT_EQ(rows[4].arc.secondary, 13.0);

    const Tvrx_text& t = rows[5].text;
    EXPECT_EQ(t.rotation, 90.0);
    EXPECT_EQ(t.tateyoko, 1);
    EXPECT_EQ(t.justification, 2);
    EXPECT_EQ(t.fontname, "Kanji");
    EXPECT_EQ(t.height, 1.5);
    EXPECT_EQ(t.width, 2.5);
    EXPECT_EQ(t.under, 1);
    EXPECT_EQ(t.slant, 0.2);
    EXPECT_EQ(t.msString, QStringLiteral("表示"));
}

TEST(VrxParse, BadAndMissingFieldsReadZero)
{
    // Field 5 (color) is garbage, field 13 (x) not a number, texts blank, the row short.
    const QString line = QStringLiteral("2,1,, ,red,2,,3,4,5,,0,abc,2");
    QList<exchange::FormatIssue> issues;
    // A single row knows nothing of its file, so the caller passes the line number, here 9, that
    // the issues will carry.
    const Tvrx r = parseVrxRow(line, &issues, 9);
    EXPECT_EQ(r.color, 0);
    EXPECT_EQ(r.x, 0.0);
    EXPECT_EQ(r.y, 2.0);
    EXPECT_EQ(r.z, 0.0);
    // Absent text reads as the string "0", not as an empty one, whether the field is empty, blank
    // like level, or beyond the end of the row like the cell name.
    EXPECT_EQ(r.numelems, "0");
    EXPECT_EQ(r.level, "0");
    EXPECT_EQ(r.style, "0");
    EXPECT_EQ(r.mslink, "0");
    EXPECT_EQ(r.cell.cellname, "0");
    // Only the fields that hold text that is not a number are reported; missing ones are the format's rule.
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].line, 9);
    // Columns count from 1: "red" is at index 4 and is reported as 5, "abc" at index 12 as 13.
    EXPECT_EQ(issues[0].column, 5);
    EXPECT_EQ(issues[0].recordKind, "CELL");
    EXPECT_EQ(issues[1].column, 13);
    EXPECT_EQ(issues[0].severity, TGIS_IssueSeverity::Warning);
}

TEST(VrxParse, CommentsAreSkippedAndEmptyLinesAreRows)
{
    const VrxParseResult p =
        parseVrx(fileBytes({"# header", vrxLine(2, "1", "道路"), "", "#", vrxLine(17, "1", "a")}));
    ASSERT_EQ(p.rows.size(), 3);
    EXPECT_EQ(p.lineNumbers, (QList<int>{2, 3, 5}));
    EXPECT_EQ(p.rows[0].level, QStringLiteral("道路"));
    EXPECT_EQ(p.rows[1].elemType, 0);
    EXPECT_EQ(VRXElementTypeName(p.rows[1].elemType), "OTHER");

    EXPECT_TRUE(parseVrx(fileBytes({"# only", "#comments"})).rows.isEmpty());
    EXPECT_TRUE(parseVrx(QByteArray()).rows.isEmpty());

    // A UTF-8 file with a byte-order mark and LF line ends reads the same.
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + (vrxLine(2, "1", "道路") + "\n").toUtf8();
    // value(0) gives a default row when the list is empty, so a failed parse shows as a mismatch
    // instead of an access outside the list.
    EXPECT_EQ(parseVrx(utf8).rows.value(0).level, QStringLiteral("道路"));
}

TEST(VrxParse, KindsByElementType)
{
    // Several types share one kind: 3, 4 and 12 are lines, 6 and 14 polygons, 2 and 35 cells.
    // Numbers without a kind, such as 0 and 5, become OTHER. The names also become part of the
    // layer names, so renaming one renames layers.
    const std::pair<int, const char*> kinds[] = {{2, "CELL"},  {3, "LINE"},   {4, "LINE"},  {6, "POLY"},
                                                 {12, "LINE"}, {14, "POLY"},  {15, "CIRCLE"}, {16, "ARC"},
                                                 {17, "TEXT"}, {35, "CELL"},  {0, "OTHER"}, {5, "OTHER"}};
    for (const auto& [type, name] : kinds)
        EXPECT_EQ(VRXElementTypeName(type), QString::fromLatin1(name)) << type;
}

TEST(VrxParse, IdentifyLooksAtTheFirstRow)
{
    // Blank lines before the first row are passed over here, although parseVrx makes rows of them.
    EXPECT_TRUE(identifyVrx(fileBytes({"# c", "", vrxLine(3)})));
    EXPECT_FALSE(identifyVrx(fileBytes({"1,2,3"})));
    // This row has the full 21 fields and fails only on its type, which is not a number; the one
    // before it fails with three fields.
    EXPECT_FALSE(identifyVrx(fileBytes({"x,1,0,lv,0,1,0,0,0,0,7,0,1,2,3,0,0,0,0,0,0"})));
    EXPECT_FALSE(identifyVrx(QByteArray()));
    // The length is given because the literal starts with a zero byte, where QByteArray would
    // otherwise stop and see an empty text.
    EXPECT_FALSE(identifyVrx(QByteArray("\x00\xff\xfe garbage", 12)));
}

// ------------------------------------------------------------------ sequences and assembly

TEST(VrxAssemble, SequenceErrorsAreReportedInTheirWords)
{
    // Which row is blamed depends on the error: for two starts it is the earlier one, row 1, and
    // for two ends the later one, row 3. A cell between a start and its end counts as a second
    // start, since it carries flag 1 as well.
    struct Case {
        const char* name;
        QStringList lines;
        // Each text holds the row number, the type and X and Y with three decimals, so the row at
        // 5.25, -1 appears as X:5.250,-1.000. An empty list means the sequence is accepted.
        QStringList errors;
    } cases[] = {
        {"end first", {vrxLine(3, "E"), vrxLine(3, "1"), vrxLine(3, "E")},
         {"1行目 type:3,X:0.000,0.000 １点目からいきなり終点です"}},
        {"two ends", {vrxLine(3, "1"), vrxLine(3, "E"), vrxLine(4, "E", "lv", 5.25, -1)},
         {"3行目 type:4,X:5.250,-1.000 終点が連続しています"}},
        {"start last", {vrxLine(3, "1"), vrxLine(3, "E"), vrxLine(6, "1")},
         {"3行目 type:6,X:0.000,0.000 最終点が始点になっています"}},
        {"two starts", {vrxLine(3, "1"), vrxLine(3, "1"), vrxLine(3, "E")},
         {"1行目 type:3,X:0.000,0.000 始点が連続しています"}},
        {"start then cell", {vrxLine(3, "1"), vrxLine(2, "1"), vrxLine(3, "E")},
         {"1行目 type:3,X:0.000,0.000 始点が連続しています"}},
        {"middle first", {vrxLine(3, "2", "lv", 1, 1), vrxLine(3, "1"), vrxLine(3, "E")},
         {"1行目 type:3,X:1.000,1.000 始点がないため読み飛ばしました"}},
        {"well formed", vrxSequence(3, {{0, 0}, {1, 1}, {2, 0}}), {}},
    };
    for (const Case& c : cases) {
        const VrxParseResult p = parseVrx(fileBytes(c.lines));
        const VrxAssembly a = assembleVrx(p.rows, p.lineNumbers);
        EXPECT_EQ(a.errors, c.errors) << c.name;
        // Each error text is matched by one issue, so neither list may be filled without the
        // other.
        EXPECT_EQ(a.issues.size(), c.errors.size()) << c.name;
    }
}

TEST(VrxAssemble, CheckRowNumbersCountRowsNotCommentLines)
{
    const VrxParseResult p = parseVrx(fileBytes({"# c", "# c", vrxLine(3, "E")}));
    const VrxAssembly a = assembleVrx(p.rows, p.lineNumbers);
    ASSERT_EQ(a.errors.size(), 1);
    EXPECT_TRUE(a.errors[0].startsWith("1行目"));
    EXPECT_EQ(a.issues[0].line, 3); // the issue keeps the file line
    QStringList errors;
    // For the same end row the result depends on the letter passed: E gives 2 and S gives 1. An
    // unknown letter gives 0, and so does index 5, past the single row, instead of reading outside
    // the list.
    EXPECT_EQ(CheckVRXSequence(errors, p.rows, 0, u'E'), 2);
    EXPECT_EQ(CheckVRXSequence(errors, p.rows, 0, u'S'), 1);
    EXPECT_EQ(CheckVRXSequence(errors, p.rows, 0, u'X'), 0);
    EXPECT_EQ(CheckVRXSequence(errors, p.rows, 5, u'S'), 0);
}

TEST(VrxAssemble, SequencesBecomeElements)
{
    // Two cases differ in what a lone E row does: after a closed polygon it adds a fourth point,
    // but after a cell it is dropped and the cell keeps its single point.
    struct Case {
        const char* name;
        QStringList lines;
        // The length of this list also checks how many elements are made. Cells and texts have one
        // point. A circle of axis 10 has 41, because its 40 segments need one point more than
        // their number.
        QList<int> pointCounts; // per element
    } cases[] = {
        {"line", vrxSequence(4, {{0, 0}, {1, 0}, {1, 1}}), {3}},
        // A new start closes the open element instead of leaving it unfinished.
        {"start while open", QStringList{vrxLine(3, "1"), vrxLine(3, "2")} + vrxSequence(6, {{0, 0}, {1, 0}, {1, 1}}),
         {2, 3}},
        // The end of the file closes an open element.
        {"unterminated", {vrxLine(3, "1"), vrxLine(3, "2"), vrxLine(3, "3")}, {3}},
        // A lone end row after a closed element extends it, as the old reader did.
        {"single E part", vrxSequence(6, {{0, 0}, {1, 0}, {1, 1}}) + QStringList{vrxLine(6, "E", "lv", 9, 9)}, {4}},
        {"orphan end skipped", {vrxLine(2, "1"), vrxLine(3, "E")}, {1}},
        {"arcs and others make nothing", {vrxLine(16, "1"), vrxLine(99, "1"), QString()}, {}},
        {"cells texts circles", {vrxLine(2, "1"), vrxLine(35, "1"), vrxLine(17, "1"), vrxLine(15, "1", "lv", 0, 0, 0, {"10"})},
         {1, 1, 1, 41}},
    };
    for (const Case& c : cases) {
        const VrxAssembly a = assembleVrx(rowsOf(c.lines));
        QList<int> counts;
        for (const VrxElement& e : a.elements)
            counts << int(e.points.size());
        EXPECT_EQ(counts, c.pointCounts) << c.name;
    }
}

TEST(VrxAssemble, ElementsKeepTheirAttributeRowAndPoints)
{
    const QStringList lines = QStringList{vrxLine(2, "1", "a", 5, 6, 7)} +
                              vrxSequence(6, {{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    const QList<Tvrx> rows = rowsOf(lines);
    const VrxAssembly a = assembleVrx(rows);
    ASSERT_EQ(a.elements.size(), 2);
    EXPECT_EQ(a.elements[0].kind, VrxKind::Cell);
    EXPECT_EQ(a.elements[0].points, (QList<XYZ>{{5, 6, 7}}));
    EXPECT_EQ(a.elements[1].kind, VrxKind::Poly);
    // row is the index of the element's first row, the one its attributes are read from. The cell
    // takes row 0, so the polygon's four rows begin at 1.
    EXPECT_EQ(a.elements[1].row, 1);
    // The closing vertex, equal to the first, is kept and not merged.
    EXPECT_EQ(a.elements[1].points.size(), 4);
    EXPECT_EQ(a.elements[1].points[2], (XYZ{10, 10, 0}));
}

TEST(VrxAssemble, CircleSegmentsAreBounded)
{
    // Small circles are raised to the minimum and huge ones held at the maximum, so a single row
    // with an axis of 1e9 can't ask for an enormous point list. Between the limits the number
    // follows the size: 10 gives 40.
    EXPECT_EQ(vrxCircleSegments(0.1), exchange::MinCircleSegments);
    EXPECT_EQ(vrxCircleSegments(10.0), 40);
    EXPECT_EQ(vrxCircleSegments(1e9), exchange::MaxCircleSegments);
    const VrxAssembly a = assembleVrx(rowsOf({vrxLine(15, "1", "lv", 1, 2, 3, {"0.1"})}));
    ASSERT_EQ(a.elements.size(), 1);
    EXPECT_EQ(a.elements[0].points.size(), exchange::MinCircleSegments + 1);
    // The outline is computed in X and Y, while Z is taken from the row.
    EXPECT_EQ(a.elements[0].points[0].z, 3.0);
}

// ------------------------------------------------------------------ layers

TEST(VrxLayers, NamesByKindAndLevel)
{
    Tvrx r;
    r.elemType = 4;
    r.level = QStringLiteral("road");
    // The last argument decides whether the level is appended; the kind is part of the name either
    // way.
    EXPECT_EQ(vrxLayerName("sheet", r, false), "sheet_LINE");
    EXPECT_EQ(vrxLayerName("sheet", r, true), "sheet_LINE_road");
    // The level is free text that later names a file beside the source.
    r.level = QStringLiteral("../../etc/x");
    // The slashes become underscores and the dots stay, so the result is one path component and
    // can't lead to another directory.
    EXPECT_EQ(VRXLayerNameWithLevel("sheet", r), "sheet_LINE_.._.._etc_x");
    r.elemType = 0;
    EXPECT_EQ(VRXLayerName("sheet", r), "sheet_OTHER");
}

TEST(VrxLayers, FieldsAndValuesLineUp)
{
    // The rows stand in the same order as the kinds in sizes below, and the loop pairs them by
    // index. A new kind needs an entry in both, and the loop bound raised.
    const QList<Tvrx> rows = rowsOf({vrxLine(2, "1", "a", 0, 0, 0, {"1", "2", "3", "4", "5", "N"}),
                                     vrxLine(17, "1", "a", 0, 0, 0, {"1", "2", "3", "1", "2", "F", "1", "2", "3", "4", "5", "S"}),
                                     vrxLine(6, "1"), vrxLine(15, "1"), vrxLine(3, "1")});
    // Each number is the 21 common fields plus those of the kind: 6 for cells, 12 for texts, 6 for
    // polygons, 7 for circles and none for lines.
    const std::pair<VrxKind, int> sizes[] = {{VrxKind::Cell, 27}, {VrxKind::Text, 33}, {VrxKind::Poly, 27},
                                             {VrxKind::Circle, 28}, {VrxKind::Line, 21}};
    for (int i = 0; i < 5; ++i) {
        const auto [kind, n] = sizes[i];
        const auto fields = vrxLayerFields(kind);
        EXPECT_EQ(fields.size(), n);
        // Values and fields are matched by position, so a field added to one list alone would
        // shift or lose attributes.
        EXPECT_EQ(vrxAttributeValues(rows[i], kind).size(), n);
    }
    // Kinds without fields get no layer; this fits assembleVrx, which makes no elements from arc
    // rows or unknown types.
    EXPECT_TRUE(vrxLayerFields(VrxKind::Arc).isEmpty());
    EXPECT_TRUE(vrxLayerFields(VrxKind::Other).isEmpty());

    const auto textFields = vrxLayerFields(VrxKind::Text);
    const auto textValues = vrxAttributeValues(rows[1], VrxKind::Text);
    EXPECT_EQ(textFields[2].name, "numElems");
    // Index 25 is the fifth text field, 21 + 4, and the fifth value in the row above is 2.
    EXPECT_EQ(textFields[25].name, "justify");
    EXPECT_EQ(textValues[25].toInt(), 2);
    EXPECT_EQ(textFields[30].name, "under");
    // The layer field is a float, although the text row gives under as a whole number.
    EXPECT_EQ(textFields[30].kind, exchange::FieldKind::Float);
    EXPECT_EQ(textValues[32].toString(), "S");
    EXPECT_EQ(textFields[32].width, 255);
}

TEST(VrxLayers, ErrorReportFile)
{
    // Only a dot in the last path component starts an extension. The one in the directory a.b
    // stays, and a name without extension just gets .err.txt added.
    EXPECT_EQ(vrxErrorFilePath("/d/a.b/sheet.vrx"), "/d/a.b/sheet.err.txt");
    EXPECT_EQ(vrxErrorFilePath("/d/a.b/sheet"), "/d/a.b/sheet.err.txt");
    // Each line ends with CR LF, the last one too.
    EXPECT_EQ(formatVrxErrorReport({"1行目", "x"}), platform::encodeCp932("1行目\r\nx\r\n"));
}

// ------------------------------------------------------------------ writing

TEST(VrxWrite, DigitsOptionIsAWholeNumberFrom0To15)
{
    // A whole number outside the range is moved to the nearer limit, so 16 gives 15 and -1 gives
    // 0. Text that isn't a whole number, 2.5 included, falls back to 3, and surrounding blanks are
    // accepted.
    const std::pair<const char*, int> cases[] = {{"3", 3}, {"0", 0}, {"15", 15}, {"16", 15}, {"-1", 0},
                                                 {"", 3},  {"%s%n", 3}, {"2.5", 3}, {" 6 ", 6}};
    for (const auto& [text, digits] : cases)
        EXPECT_EQ(parseVrxDigits(QString::fromLatin1(text)), digits) << text;
}

TEST(VrxWrite, LineRowsMatchTheFormat)
{
    // The braces hold the decimals, how points are written, and a name that serves as cell name or
    // as field name depending on that choice. The second argument is the level.
    VrxRowWriter w({3, VrxPointType::Cell, {}}, "road");
    ASSERT_TRUE(w.add(src(VrxSourceShape::Kind::Line, 7, {{{10, 20, 0}, {30, 40, 0}}})));
    // The uid 7 goes to index 10, where it is read back as mslink. The six extent fields at the
    // end are written as zeros and not computed.
    EXPECT_EQ(w.bytes(), QByteArray("3,1,0,road,0,1,0,0,0,0,7,0,10.000,20.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000\r\n"
                                    "3,E,0,road,0,1,0,0,0,0,7,0,30.000,40.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000\r\n"));
}

TEST(VrxWrite, ElementTypesAndPointFlags)
{
    using K = VrxSourceShape::Kind;
    auto part = [](int n) {
        QList<XYZ> p;
        for (int i = 0; i < n; ++i)
            p.append({double(i), 0, 0});
        return p;
    };
    struct Case {
        K kind;
        QList<QList<XYZ>> parts;
        // The type depends on the vertex count as well as the kind: a line is 3 with two points, 4
        // with four and 12 with 5001, and a polygon goes from 6 to 14.
        int type;
        // Empty means the flags aren't compared, which spares the 5001-point cases a list of that
        // length. A part with one point gets only E and no start; on reading, such a row extends
        // the element closed before it.
        QStringList pnts;
    } cases[] = {
        {K::Line, {part(2)}, 3, {"1", "E"}},
        {K::Line, {part(4)}, 4, {"1", "2", "3", "E"}},
        {K::Line, {part(5001)}, 12, {}},
        {K::Polygon, {part(4)}, 6, {"1", "2", "3", "E"}},
        {K::Polygon, {part(5001)}, 14, {}},
        {K::MultiPatch, {part(3)}, 6, {"1", "2", "E"}},
        {K::Polygon, {part(3), part(1)}, 6, {"1", "2", "E", "E"}},
    };
    for (const Case& c : cases) {
        VrxRowWriter w({2, VrxPointType::Cell, {}}, "L");
        ASSERT_TRUE(w.add(src(c.kind, 1, c.parts)));
        // The output ends with a line end, which would otherwise give an empty last entry.
        const QStringList lines = QString::fromLatin1(w.bytes()).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first().section(u',', 0, 0).toInt(), c.type);
        if (!c.pnts.isEmpty()) {
            EXPECT_EQ(pntsOf(lines), c.pnts);
        }
        // Polygons end with the six fill fields, multipatches do not.
        EXPECT_EQ(lines.first().endsWith(",-1,-1.00,-1.000,-1,-1,-1"), c.kind == K::Polygon);
    }
}

TEST(VrxWrite, MultiPartShapesShareANumberedGraphicGroup)
{
    using K = VrxSourceShape::Kind;
    const QList<XYZ> ring{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    VrxRowWriter w({0, VrxPointType::Cell, {}}, "L");
    ASSERT_TRUE(w.add(src(K::Polygon, 1, {ring, ring})));
    ASSERT_TRUE(w.add(src(K::Line, 2, {ring})));
    ASSERT_TRUE(w.add(src(K::Line, 3, {ring, ring})));
    const QStringList lines = QString::fromLatin1(w.bytes()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 20);
    QList<int> keys;
    for (const QString& l : lines)
        keys << l.section(u',', 11, 11).toInt();
    // Five rings of four vertices make 20 rows. Both parts of a shape share one number,
    // single-part shapes get 0 and use up none, so the third shape gets 2. The number is the
    // writer's own count, not the uid, which is 3 there.
    EXPECT_EQ(keys, (QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2}));
}

TEST(VrxWrite, PointsAsCellsOrTexts)
{
    using K = VrxSourceShape::Kind;
    VrxRowWriter cells({1, VrxPointType::Cell, "SYM"}, "pts");
    ASSERT_TRUE(cells.add(src(K::Point, 4, {{{1, 2, 3}}})));
    // The one decimal asked for applies to the coordinates and extents only; the rotation and
    // scale fields after them keep their fixed formats.
    EXPECT_EQ(cells.bytes(), QByteArray("2,1,0,pts,0,1,0,0,0,0,4,0,1.0,2.0,3.0,0.0,0.0,0.0,0.0,0.0,0.0,"
                                        "0.00,0.000,0.000,1.000,0,SYM\r\n"));

    VrxRowWriter texts({1, VrxPointType::Text, "NAME"}, "pts");
    ASSERT_TRUE(texts.add(src(K::Point, 5, {{{1, 2, 3}}}, QStringLiteral("駅"))));
    ASSERT_TRUE(texts.add(src(K::Point, 6, {{{1, 2, 3}}}, QString())));
    ASSERT_TRUE(texts.add(src(K::Point, 7, {}))); // no vertex: nothing to write
    // A shape that has nothing to write is not a failure: add returns true and leaves no row, so
    // four calls give two lines.
    ASSERT_TRUE(texts.add(src(K::Other, 8, {{{1, 2, 3}}})));
    const QStringList lines = platform::decodeCp932(texts.bytes()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("17,1,0,pts,0,1,0,0,0,0,5,0,1.0,2.0,3.0,0.0,0.0,0.0,0.0,0.0,0.0,"
                                       "0.00,0.000,0.000,0,2,Kanji,1.000,1.000,0.000,0,0.000,駅"));
    // A null value is replaced by a message naming the field, so the row keeps its full number of
    // fields.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",NAMEは取得できませんでした")));
}

TEST(VrxWrite, TextValuesNeverSplitARow)
{
    using K = VrxSourceShape::Kind;
    VrxRowWriter w({0, VrxPointType::Text, "F"}, QStringLiteral("a,b"));
    ASSERT_TRUE(w.add(src(K::Point, 1, {{{0, 0, 0}}}, QStringLiteral("x,y\r\nz %1 %s"))));
    const QString line = platform::decodeCp932(w.bytes()).chopped(2);
    // Commas inside values become full-width ones and the CR LF becomes one space; otherwise the
    // level and the text would add fields or start a new row. The %1 has to come through as it is,
    // so values must not be inserted before a further arg() call.
    EXPECT_EQ(line.count(u','), 32); // 33 fields
    EXPECT_EQ(line.section(u',', 3, 3), QStringLiteral("a，b"));
    EXPECT_EQ(line.section(u',', 32, 32), QStringLiteral("x，y z %1 %s"));
}

TEST(VrxWrite, AConversionFailureWritesNothingOfTheShape)
{
    using K = VrxSourceShape::Kind;
    int calls = 0;
    // Fails on the second call, after the first vertex has already been converted. The bytes must
    // still be empty afterwards, so no row may be written before the whole shape is converted.
    VrxRowWriter w({3, VrxPointType::Cell, {}}, "L", [&](const XYZ& p) -> std::optional<XYZ> {
        if (++calls == 2)
            return std::nullopt;
        return XYZ{p.y, p.x, 0};
    });
    EXPECT_FALSE(w.add(src(K::Line, 1, {{{1, 2, 3}, {4, 5, 6}}})));
    EXPECT_TRUE(w.bytes().isEmpty());
    // The writer stays usable after a failure. The converter swaps X and Y and clears Z, so 1,2,3
    // is written as 2.000,1.000,0.000.
    ASSERT_TRUE(w.add(src(K::Point, 1, {{{1, 2, 3}}})));
    EXPECT_TRUE(w.bytes().startsWith("2,1,0,L,0,1,0,0,0,0,1,0,2.000,1.000,0.000,"));
}

TEST(VrxWrite, RoundTripKeepsVerticesLevelAndUid)
{
    using K = VrxSourceShape::Kind;
    const QList<XYZ> line{{-12345.678, 98765.432, 1.5}, {0.001, -0.002, 0}, {3, 4, 5}};
    const QList<XYZ> ring{{0, 0, 0}, {10, 0, 0}, {10, 10, 2}, {0, 0, 0}};
    const QList<XYZ> hole{{2, 2, 0}, {3, 2, 0}, {3, 3, 0}, {2, 2, 0}};
    VrxRowWriter w({3, VrxPointType::Cell, "C"}, QStringLiteral("道路"));
    ASSERT_TRUE(w.add(src(K::Line, 41, {line})));
    ASSERT_TRUE(w.add(src(K::Polygon, 42, {ring, hole})));
    ASSERT_TRUE(w.add(src(K::Point, 43, {{{7, 8, 9}}})));

    const VrxParseResult p = parseVrx(w.bytes());
    const VrxAssembly a = assembleVrx(p.rows, p.lineNumbers);
    EXPECT_TRUE(a.errors.isEmpty());
    ASSERT_EQ(a.elements.size(), 4); // the hole comes back as a shape of its own
    const QList<QList<XYZ>> expected{line, ring, hole, {{7, 8, 9}}};
    // The polygon's uid appears twice, once for the ring and once for the hole.
    const QStringList uids{"41", "42", "42", "43"};
    for (int e = 0; e < 4; ++e) {
        const Tvrx& r = p.rows.at(a.elements[e].row);
        EXPECT_EQ(r.level, QStringLiteral("道路"));
        EXPECT_EQ(r.mslink, uids[e]);
        ASSERT_EQ(a.elements[e].points.size(), expected[e].size());
        for (qsizetype i = 0; i < expected[e].size(); ++i) {
            // Half a unit of the third decimal, the largest error that rounding to three digits
            // can cause.
            EXPECT_NEAR(a.elements[e].points[i].x, expected[e][i].x, 5e-4);
            EXPECT_NEAR(a.elements[e].points[i].y, expected[e][i].y, 5e-4);
            EXPECT_NEAR(a.elements[e].points[i].z, expected[e][i].z, 5e-4);
        }
    }
    // Besides the uid, this shared group number is what still ties the hole to its ring after
    // reading.
    EXPECT_EQ(p.rows.at(a.elements[1].row).ggkey, p.rows.at(a.elements[2].row).ggkey);
    EXPECT_EQ(p.rows.at(a.elements[1].row).shape.fillcolor, -1);
    EXPECT_EQ(a.elements[3].kind, VrxKind::Cell);
    EXPECT_EQ(p.rows.at(a.elements[3].row).cell.cellname, "C");
}

// ------------------------------------------------------------------ hostile input

TEST(VrxHostile, GarbageTruncatedAndOverlongInputNeverBreaks)
{
    QList<QByteArray> inputs;
    // These are edge shapes of input: no bytes, line ends alone, separators alone, the first half
    // of a two-byte character, a byte-order mark with nothing after it, and very long single
    // lines.
    inputs << QByteArray() << QByteArray("\r\n\r\n\n") << QByteArray(",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,")
           << QByteArray("\x81", 1) << QByteArray("\xEF\xBB\xBF") << QByteArray(5000, ',')
           << QByteArray(200000, 'E');
    const QByteArray good = fileBytes(vrxSequence(6, {{0, 0}, {1, 0}, {1, 1}}) + QStringList{vrxLine(17, "1")});
    // Cutting every 7 bytes ends the file at many different places, such as inside a number,
    // within a row or between the points of an open element.
    for (qsizetype cut = 0; cut < good.size(); cut += 7)
        inputs << good.left(cut);
    QString wide = vrxLine(2, "1");
    for (int i = 0; i < 100000; ++i)
        wide += QStringLiteral(",9");
    inputs << wide.toLatin1();
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    QRandomGenerator rng(1234);
    for (int i = 0; i < 50; ++i) {
        QByteArray b(int(rng.bounded(1, 2000)), '\0');
        for (char& c : b)
            c = char(rng.bounded(256));
        inputs << b;
    }
    for (const QByteArray& in : inputs) {
        const VrxParseResult p = parseVrx(in);
        const VrxAssembly a = assembleVrx(p.rows, p.lineNumbers);
        // Input with bad fields by the thousand must not fill the list without limit.
        EXPECT_LE(p.issues.size(), MaxReportedIssues);
        // Attributes are fetched with rows.at(e.row), so an index past the end would break the
        // caller.
        for (const VrxElement& e : a.elements)
            EXPECT_LT(e.row, p.rows.size());
        // The result is ignored, since random bytes have no expected answer; what counts is that
        // the call returns.
        identifyVrx(in);
    }
}
