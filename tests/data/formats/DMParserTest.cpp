#include "DMTestWriter.h"

#include "data/formats/DMFormat.h"
#include "data/formats/DMParser.h"
#include "platform/TextCodec.h"
#include "shared/core/jis2sjis.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace dm;
using dmtest::Element;
using dmtest::Header;

namespace {

// Returns the first issue with this severity on this line, or null when there is none. The pointer
// refers into the vector passed in, so the parse result must outlive it; calling this on a
// temporary result would leave it dangling.
const DMIssue* findIssue(const std::vector<DMIssue>& issues, TGIS_IssueSeverity s, int line)
{
    for (const DMIssue& i : issues)
        if (i.severity == s && i.line == line)
            return &i;
    return nullptr;
}

// The data count and record count are left unset here and follow from the points when the lines
// are written. Tests that need a record to announce something false set those two fields
// afterwards.
Element line2(std::vector<std::array<long, 3>> pts) // a planar E2
{
    Element e;
    e.points = std::move(pts);
    return e;
}

// An E7 with its annotation record, placed at its representative point (DM X
// repX) or, with repX 0, by the coordinates that follow.
Element textElement(int repX, int dataCount, dmtest::Annotation a, int textClass = 0)
{
    Element e;
    e.type = "E7";
    e.dataClass = 4;
    e.annClass = textClass;
    e.repX = repX;
    e.dataCount = dataCount;
    e.annotation = std::move(a);
    return e;
}

} // namespace

// ------------------------------------------------------------------ fields and units

TEST(DMFormat, NumericFieldsAllowBlanksOnlyAroundAnInteger)
{
    // An empty optional means the field is refused, which is different from 0. A blank or empty
    // field reads as 0, so an omitted value is no error, while "1a" or "1 2" must give no value
    // rather than the leading 1.
    struct Row {
        const char* field;
        std::optional<int> value;
    } rows[] = {
        {"   12", 12}, {"     ", 0}, {"", 0},      {" -3", -3},         {"+7", 7},
        {"1 ", 1},      // left-aligned as some writers do: still the number
        {"1a", {}},     {"--1", {}}, {"+", {}},   {"1 2", {}},         {"\t1", {}},
        {"\xef\xbc\x99", {}}, // a full-width digit is not a number
        {"99999999999", {}},  // beyond int
    };
    for (const Row& r : rows)
        EXPECT_EQ(parseIntField(r.field), r.value) << r.field;

    // Decimals follow the same blank rule but accept less than the usual C conversions: "1e3" and
    // "inf" have no value here, so a stray letter in a numeric column is reported instead of
    // becoming a huge number.
    struct NumRow {
        const char* field;
        std::optional<double> value;
    } nums[] = {{"  12.5", 12.5}, {"-0.25", -0.25}, {"  -17", -17}, {"  ", 0},
                {"1e3", {}},      {".", {}},        {"inf", {}},   {"1.2.3", {}}, {"- 1", {}}};
    for (const NumRow& r : nums)
        EXPECT_EQ(parseNumberField(r.field), r.value) << r.field;
}

// Columns count from 1 and include both ends. The line is nine bytes long: E2 in 1-2, 31 in 3-4,
// one kanji in 5-6, then x, y and z in 7, 8 and 9. Columns 8-12 therefore give only "yz", and
// 20-30 give an empty field instead of reading past the end.
TEST(DMFormat, FieldsAreCutByByteColumnsAndAbsentBeyondTheLine)
{
    const QByteArray line = "E2" + dmtest::num(31) + QByteArray("\x93\xb9", 2) + "xyz";
    EXPECT_EQ(fieldBytes(line, {3, 4}), QByteArrayView("31"));
    EXPECT_EQ(textField(line, {5, 6}), QStringLiteral("道")); // two bytes, one character
    EXPECT_EQ(fieldBytes(line, {8, 12}), QByteArrayView("yz"));
    EXPECT_TRUE(fieldBytes(line, {20, 30}).isEmpty());
}

// Every byte value at every place of lines of every length, and among
// Shift-JIS text: the first control code is found where it is.
TEST(DMFormat, FirstControlByteIsFoundAtAnyPlace)
{
    // States the rule a second time, independently of the function under test. Tab, line feed,
    // carriage return, form feed, ESC and 0x1A are allowed, 0x7F is not. The parameter is unsigned
    // because a byte such as 0x93 would be negative as a signed char and fail the comparison with
    // 0x20.
    const auto allowed = [](uchar b) {
        return (b >= 0x20 && b != 0x7F) || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x1B || b == 0x1A;
    };
    // Holds Shift-JIS pairs, the bytes 0xff and 0x80, and the allowed control codes, so that each
    // prefix is clean by itself and the only possible hit is the byte planted below.
    const QByteArray text = "E2 0123456789" + QByteArray("\x93\xb9\x98\x48\xff\x80", 6) + "\t\r\x1b\x1a\f abc";
    for (qsizetype length = 0; length <= text.size(); ++length) {
        const QByteArray line = text.first(length);
        EXPECT_EQ(firstControlByte(line), -1) << length;
        for (qsizetype at = 0; at < length; ++at)
            for (int b = 0; b < 256; ++b) {
                QByteArray bad = line;
                bad[at] = char(b);
                // The expected place is searched from the start rather than set to the planted
                // position, because a planted byte may be an allowed one, in which case the answer
                // stays -1.
                qsizetype expected = -1;
                for (qsizetype i = 0; i < bad.size() && expected < 0; ++i)
                    if (!allowed(uchar(bad[i])))
                        expected = i;
                ASSERT_EQ(firstControlByte(bad), expected) << length << " " << at << " " << b;
            }
    }
}

// The sub-unit part is divided according to the unit code and added to the origin. With origin
// 30000 and value 12345, code 1 divides by 1000 and gives 30012.345, code 10 divides by 100 and
// gives 30123.45, and 999 adds it whole for 42345. An unknown code such as 2 gives 0, without even
// the origin.
TEST(DMFormat, CoordinateConversionByUnitCode)
{
    struct Row {
        int unit;
        double expected;
    } rows[] = {{1, 30012.345}, {10, 30123.45}, {999, 42345}, {2, 0}, {0, 0}};
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(DMCoordinate(r.unit, 30000, 12345), r.expected) << r.unit;
    EXPECT_DOUBLE_EQ(DMValueByUnit(12345, 1), 12.345);
}

// Scales from 500 to 5000 keep the header origin as it is, while 10000 and 25000 multiply it by
// 10. Scales outside those, here 50 and 0, also take the factor 10 and unit code 999, so a missing
// scale still yields defined values.
TEST(DMFormat, ScaleTables)
{
    struct Row {
        double scale;
        int originFactor, unitCode, subUnit, scaleClass;
    } rows[] = {
        {500, 1, 1, 1000, 4},  {1000, 1, 1, 1000, 5}, {2500, 1, 10, 100, 6}, {5000, 1, 10, 100, 7},
        {10000, 10, 999, 100, 8}, {25000, 10, 999, 100, 9}, {50, 10, 999, 100, 1}, {0, 10, 999, 100, 9},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(DMHeaderOriginFactor(r.scale), r.originFactor) << r.scale;
        EXPECT_EQ(DMUnitForScale(r.scale).unitCode, r.unitCode) << r.scale;
        EXPECT_EQ(DMUnitForScale(r.scale).subUnitFactor, r.subUnit) << r.scale;
        EXPECT_EQ(DMScaleClass(r.scale), r.scaleClass) << r.scale;
    }
    // A coordinate line has 84 columns and a number takes 7 of them, so six planar points (14
    // columns each) or four 3-D points (21 columns each) fill a line. Seven planar points thus
    // need two lines, as do five 3-D points.
    EXPECT_EQ(DMCoordinateLineCount(7, false), 2);
    EXPECT_EQ(DMCoordinateLineCount(6, false), 1);
    EXPECT_EQ(DMCoordinateLineCount(5, true), 2);
    EXPECT_EQ(DMCoordinateLineCount(0, true), 0);
}

// ------------------------------------------------------------------ header

TEST(DMParser, HeaderOriginFollowsTheScaleRule)
{
    struct Row {
        int scale;
        double originX, originY;
    } rows[] = {
        {500, 30000.25, -11999.5}, {1000, 30000.25, -11999.5}, {2500, 30000.25, -11999.5},
        {10000, 300000.25, -119999.5}, {25000, 300000.25, -119999.5},
    };
    // The scale factor applies to the whole part of the origin only, and the sub part is always
    // thousandths here, whatever the unit code. At scale 10000, 30000 and 250 give 300000 + 0.25.
    // The sub part is added upwards even to a negative origin: -12000 and 500 give -11999.5 at
    // scale 1000, not -12000.5.
    for (const Row& r : rows) {
        Header h;
        h.scale = r.scale;
        h.originEast = 30000;
        h.subEast = 250;
        h.originNorth = -12000;
        h.subNorth = 500;
        h.unitCode = 10;
        h.junkBefore = "junk line\r\n";
        const QByteArray bytes = dmtest::file(h, {});
        // The full parse and the header-only parse must agree, so both results go through the same
        // checks.
        for (const DMSheetHeader& got : {ParseDMBytes(bytes).header, ParseDMHeader(bytes)}) {
            EXPECT_TRUE(got.present);
            EXPECT_EQ(got.mLine, 2);
            EXPECT_DOUBLE_EQ(got.scale, r.scale);
            EXPECT_EQ(got.unitCode, 10);
            EXPECT_DOUBLE_EQ(GetDMHeaderValue(got, 100), r.originX) << r.scale;
            EXPECT_DOUBLE_EQ(GetDMHeaderValue(got, 101), r.originY) << r.scale;
            EXPECT_DOUBLE_EQ(GetDMHeaderValue(got, 102), r.scale);
            EXPECT_DOUBLE_EQ(GetDMHeaderValue(got, 200), 10);
        }
    }
}

TEST(DMParser, MissingShortOrBadHeaderWarnsAndReadsZero)
{
    // No "M " line: everything 0, one warning, elements still read.
    DMParseResult r = ParseDMBytes(dmtest::file(std::nullopt, {line2({{1, 2, 0}})}));
    EXPECT_FALSE(r.header.present);
    EXPECT_EQ(r.header.unitCode, 0);
    ASSERT_EQ(r.elements.size(), 1u);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].kind, RecordKind::SheetHeader);
    EXPECT_EQ(r.issues[0].severity, TGIS_IssueSeverity::Warning);

    // A header cut short by an element: the element is not eaten by the header.
    QByteArray m(84, ' ');
    dmtest::put(m, 1, 2, "M ", false);
    dmtest::put(m, 31, 35, "1000");
    // The header normally spans five lines, but here an element follows its first one. If the
    // header reader took its lines by count alone, the E2 record would be lost and the element
    // count would be 0.
    r = ParseDMBytes(m + "\r\n" + dmtest::elementLines(line2({{1, 2, 0}})));
    EXPECT_DOUBLE_EQ(r.header.scale, 1000);
    EXPECT_EQ(r.elements.size(), 1u);
    EXPECT_EQ(r.issues.size(), 1u);

    // A scale that is not a number: warned with its column, read as 0.
    dmtest::put(m, 31, 35, "1O00");
    r = ParseDMBytes(m);
    EXPECT_DOUBLE_EQ(r.header.scale, 0);
    ASSERT_FALSE(r.issues.empty());
    EXPECT_EQ(r.issues[0].line, 1);
    EXPECT_EQ(r.issues[0].column, 31);
}

// ------------------------------------------------------------------ each record kind

TEST(DMParser, ElementRecordFieldsLandInTheirMembers)
{
    Element e;
    e.type = "E1";
    e.layer = "31";
    e.item = "01";
    e.region = 12;
    e.info = 3456;
    e.id = 789;
    e.level = 2;
    e.figure = 18;
    e.dataClass = 2;
    e.accuracy = 15; // two digits: columns 22-23 as one value
    e.annClass = 0;
    e.transfer = 34;
    e.interruption = 1;
    e.elevation = 12345;
    e.attrClass = 56;
    e.attrFormat = "ABCDEFG";
    e.acquired = "2301";
    e.updated = "2302";
    e.deleted = "2303";
    e.freeInfo = "FREE  ";
    e.idRepeat = 3;
    // The counts are not set by hand: three points must read back as data count 3 and record count
    // 1, since up to six planar points share one line.
    e.points = {{10, 20, 0}, {30, 40, 0}, {50, 60, 0}};
    const DMParseResult r = ParseDMBytes(dmtest::file(Header{}, {e}));
    ASSERT_EQ(r.elements.size(), 1u);
    EXPECT_TRUE(r.issues.empty());
    const Tdm_element& g = r.elements[0].record;
    EXPECT_EQ(r.elements[0].line, 6);
    EXPECT_EQ(g.recordType, "E1");
    EXPECT_EQ(g.layerCode, "31");
    EXPECT_EQ(g.itemCode, "01");
    EXPECT_EQ(g.regionClass, 12);
    EXPECT_EQ(g.infoClass, 3456);
    EXPECT_EQ(g.elementId, 789);
    EXPECT_EQ(g.hierarchyLevel, 2);
    EXPECT_EQ(g.figureClass, 18);
    EXPECT_EQ(g.dataClass, 2);
    EXPECT_EQ(g.accuracyClass, 15);
    EXPECT_EQ(g.transferClass, 34);
    EXPECT_EQ(g.interruptionClass, 1);
    EXPECT_EQ(g.dataCount, 3);
    EXPECT_EQ(g.recordCount, 1);
    EXPECT_EQ(g.elevation, 12345);
    EXPECT_EQ(g.attributeClass, 56);
    EXPECT_EQ(g.attributeFormat, "ABCDEFG");
    EXPECT_EQ(g.acquired, "2301");
    EXPECT_EQ(g.updated, "2302");
    EXPECT_EQ(g.deleted, "2303");
    EXPECT_EQ(g.freeInfo, "FREE  "); // text kept with its blanks
    EXPECT_EQ(g.idRepeat, 3);
}

// Each kind is read from one file in sequence, so a kind that consumed one line too many or too
// few would also upset the elements after it.
TEST(DMParser, EveryRecordKindWithItsSubRecords)
{
    auto seq = [](int n, bool z) {
        std::vector<std::array<long, 3>> p;
        // Each point gets its own values, so the last point proves both the count and the order.
        // With n = 7 it is (106, -206), and with five 3-D points it is (104, -204, 1004).
        for (int i = 0; i < n; ++i)
            p.push_back({100L + i, -200L - i, z ? 1000L + i : 0L});
        return p;
    };
    Element area;
    area.type = "E1";
    area.points = seq(7, false); // two lines: six and one
    Element line3d;
    line3d.type = "E2";
    line3d.dataClass = 3;
    line3d.points = seq(5, true); // two lines: four and one
    Element circle;
    circle.type = "E3";
    circle.repX = 100;
    circle.repY = 200;
    circle.points = {{100, 200, 0}, {100, 300, 0}};
    Element arc;
    arc.type = "E4";
    arc.points = seq(3, false);
    Element point;
    point.type = "E5";
    point.dataClass = 0;
    point.repX = 55;
    point.repY = 66;
    Element dir;
    dir.type = "E6";
    dir.points = {{0, 0, 0}, {0, 10, 0}};
    Element text;
    text.type = "E7";
    text.dataClass = 4;
    text.repX = 5;
    text.repY = 6;
    text.dataCount = 2;
    text.annotation = dmtest::Annotation{1, -90, 25, 5, 4, QStringLiteral("道路"), {}};
    Element textAtPoint = text; // representative 0,0: the position follows the annotation record
    textAtPoint.repX = textAtPoint.repY = 0;
    textAtPoint.points = {{7, 8, 0}};

    const DMParseResult r =
        ParseDMBytes(dmtest::file(Header{}, {area, line3d, circle, arc, point, dir, text, textAtPoint}));
    // The input is well formed, so an issue of whatever severity is a failure. Printing its line
    // and message tells more than a bare count would.
    for (const DMIssue& i : r.issues)
        ADD_FAILURE() << i.line << ": " << i.message.toStdString();
    ASSERT_EQ(r.elements.size(), 8u);

    // Only the last point of each element is compared, which a skipped or repeated line would
    // change. The arc E4 is given three points but is expected to come back with none and without
    // an issue. E5 keeps its position in the representative point, and E7 has a point only when
    // that representative point is 0,0.
    struct Expect {
        const char* type;
        size_t points;
        double lastX, lastY, lastZ;
    } rows[] = {
        {"E1", 7, 106, -206, 0}, {"E2", 5, 104, -204, 1004}, {"E3", 2, 100, 300, 0}, {"E4", 0, 0, 0, 0},
        {"E5", 0, 0, 0, 0},      {"E6", 2, 0, 10, 0},        {"E7", 0, 0, 0, 0},     {"E7", 1, 7, 8, 0},
    };
    for (size_t i = 0; i < 8; ++i) {
        const DMElement& e = r.elements[i];
        EXPECT_EQ(e.record.recordType, rows[i].type) << i;
        ASSERT_EQ(e.points.size(), rows[i].points) << i;
        if (!e.points.empty()) {
            EXPECT_EQ(e.points.back().x, rows[i].lastX) << i;
            EXPECT_EQ(e.points.back().y, rows[i].lastY) << i;
            EXPECT_EQ(e.points.back().z, rows[i].lastZ) << i;
        }
    }
    EXPECT_EQ(r.elements[4].record.representativeX, 55);
    EXPECT_EQ(r.elements[4].record.representativeY, 66);
    ASSERT_TRUE(r.elements[6].annotation);
    const Tdm_annotation& a = *r.elements[6].annotation;
    EXPECT_EQ(a.vertical, 1);
    EXPECT_EQ(a.direction, -90);
    EXPECT_EQ(a.size, 25);
    EXPECT_EQ(a.spacing, 5);
    EXPECT_EQ(a.lineCode, 4);
    EXPECT_EQ(a.text.trimmed(), QStringLiteral("道路"));
    EXPECT_EQ(a.text.size(), 62); // 2 characters + 60 blanks of the 64-byte field
    EXPECT_FALSE(a.wasJis);
}

// A blank seven-column field ends the reading of its line, even if numbers stand further right.
// The next coordinate line is then read as usual, so an early end on one line does not end the
// element.
TEST(DMParser, CoordinateLinesEndEarlyAtSevenBlanksOrAtTheLineEnd)
{
    // The third field of the first line is blank: one point there, the rest follows.
    QByteArray first(84, ' ');
    dmtest::put(first, 1, 7, "1");
    dmtest::put(first, 8, 14, "2");
    dmtest::put(first, 22, 28, "999"); // after the blank field: not read
    QByteArray second = "      3      4      5      6"; // trailing blanks trimmed away
    // The element starts without points because its two coordinate lines are added by hand, so
    // both counts must be set here. One point from the first line and two from the second make up
    // the announced 3.
    Element e = line2({});
    e.dataCount = 3;
    e.recordCount = 2;
    const QByteArray bytes = dmtest::elementLines(e) + first + "\r\n" + second + "\n";
    const DMParseResult r = ParseDMBytes(bytes);
    ASSERT_EQ(r.elements.size(), 1u);
    const auto& p = r.elements[0].points;
    ASSERT_EQ(p.size(), 3u); // the 4th point on the second line is beyond データ数
    EXPECT_EQ(p[0].x, 1);
    EXPECT_EQ(p[0].y, 2);
    EXPECT_EQ(p[1].x, 3);
    EXPECT_EQ(p[2].y, 6);
}

TEST(DMParser, AnnotationTextsInShiftJisAndSevenBitJis)
{
    // Raw JIS of "測量" padded with "!" as the old layout writes it.
    const QByteArray sjis = platform::encodeCp932(QStringLiteral("測量"));
    QByteArray jis;
    // Converts two bytes at a time, which holds only because the text consists of double-byte
    // characters. A one-byte character in it would shift the pairs after it.
    for (qsizetype i = 0; i + 1 < sjis.size(); i += 2)
        jis += SjisToJisChar(uchar(sjis[i]), uchar(sjis[i + 1]));
    Element jisText;
    jisText.type = "E7";
    jisText.dataClass = 4;
    jisText.repX = 1;
    jisText.annotation = dmtest::Annotation{0, 0, 10, 0, 4, {}, jis};

    // A text that runs past column 84 keeps its characters, up to 64.
    Element longText = jisText;
    // At two bytes a character this is 140 bytes of text, far beyond the 64 that fit in columns
    // 21-84. The limit then counts characters, so 64 of the 70 remain, not 32.
    longText.annotation = dmtest::Annotation{0, 0, 10, 0, 4, QString(70, QChar(u'あ')), {}};
    // Few "!" in a Shift-JIS text: not JIS.
    Element bangs = jisText;
    bangs.annotation = dmtest::Annotation{0, 0, 10, 0, 4, QStringLiteral("注意!!"), {}};

    const DMParseResult r = ParseDMBytes(dmtest::file(Header{}, {jisText, longText, bangs}));
    ASSERT_EQ(r.elements.size(), 3u);
    // No sheet name marks this file as JIS. The four code bytes and their long "!" fill decide it,
    // whereas the two "!" of the third text must not.
    EXPECT_TRUE(r.elements[0].annotation->wasJis);
    EXPECT_TRUE(r.elements[0].annotation->text.startsWith(QStringLiteral("測量")));
    EXPECT_EQ(r.elements[1].annotation->text, QString(64, QChar(u'あ')));
    EXPECT_FALSE(r.elements[2].annotation->wasJis);
    EXPECT_TRUE(r.elements[2].annotation->text.startsWith(QStringLiteral("注意!!")));
}

// A file that a converter turned from CP932 into UTF-8 character for character:
// its numeric columns stay where they were, texts keep their characters.
TEST(DMParser, Utf8FileConvertedFromCp932KeepsItsNumericColumns)
{
    Element e;
    e.type = "E7";
    e.dataClass = 4;
    e.repX = 1;
    e.annotation = dmtest::Annotation{0, 0, 10, 0, 4, QStringLiteral("測量"), {}};
    const QByteArray cp932 = dmtest::file(Header{}, {e});
    // The two kanji take 4 bytes in CP932 but 6 in UTF-8, so the annotation line grows by 2 bytes.
    // The numeric fields stand before the text and must still be cut at their old columns, and the
    // byte order mark must not shift the first line.
    const QByteArray utf8 = "\xEF\xBB\xBF" + platform::decodeCp932(cp932).toUtf8();
    const DMParseResult r = ParseDMBytes(utf8);
    ASSERT_EQ(r.elements.size(), 1u);
    EXPECT_TRUE(r.elements[0].annotation->text.startsWith(QStringLiteral("測量")));
    EXPECT_DOUBLE_EQ(r.header.scale, 1000);
}

// The codes come as characters, and Latin-1 stores each of them as one byte. A kanji so becomes
// two 7-bit bytes that can be placed in a record unchanged.
QByteArray jisCodes(const QString& text) { return ToJisCodes(text).toLatin1(); }

// The sheet name stands before the scale field, and its six kanji take 18 bytes in UTF-8 but 12 in
// CP932 or JIS. Column 31 is correct only if fields are cut in the bytes of the file's own
// encoding, not after conversion to another. A pure ASCII file reports Cp932.
TEST(DMParser, EncodingIsDecidedOncePerFileAndColumnsAreCutInItsBytes)
{
    const QString sheet = QStringLiteral("東京都測量図");
    const QString text = QStringLiteral("測量");
    struct Row {
        const char* name;
        QByteArray bom;
        QByteArray sheetName, annotation, freeInfo;
        DMEncoding encoding;
        QString text, freeText;
    } rows[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF", sheet.toUtf8(), text.toUtf8(), QStringLiteral("空き").toUtf8(),
         DMEncoding::Utf8, text, QStringLiteral("空き")},
        {"UTF-8 without mark", {}, sheet.toUtf8(), text.toUtf8(), QStringLiteral("空き").toUtf8(), DMEncoding::Utf8,
         text, QStringLiteral("空き")},
        {"CP932", {}, platform::encodeCp932(sheet), platform::encodeCp932(text),
         platform::encodeCp932(QStringLiteral("空き")), DMEncoding::Cp932, text, QStringLiteral("空き  ")},
        // Raw JIS kanji padded with blanks, not "!": known by the sheet name alone.
        {"7-bit JIS", {}, jisCodes(sheet), jisCodes(text), "FREE", DMEncoding::Jis7, text, QStringLiteral("FREE  ")},
        {"ASCII", {}, "SHEET-01", "ABC", "FREE", DMEncoding::Cp932, QStringLiteral("ABC"), QStringLiteral("FREE  ")},
    };
    for (const Row& r : rows) {
        Header h;
        h.scale = 1000;
        h.originEast = 30000;
        h.sheetName = r.sheetName;
        Element e;
        e.type = "E7";
        e.dataClass = 4;
        e.repX = 1000;
        e.repY = 2000;
        e.freeInfo = r.freeInfo;
        e.annotation = dmtest::Annotation{0, 0, 25, 0, 4, {}, r.annotation, ' ', {}};
        // The doubled text has a different length and byte pattern. It would expose a decoder that
        // decides anew for each annotation instead of using the choice made for the file.
        Element second = e; // every text of the file is decoded the same way
        second.annotation->raw = r.annotation + r.annotation;
        const DMParseResult p = ParseDMBytes(r.bom + dmtest::file(h, {e, second}));
        EXPECT_EQ(p.encoding, r.encoding) << r.name;
        EXPECT_DOUBLE_EQ(p.header.scale, 1000) << r.name; // the kanji before column 31 do not move it
        EXPECT_EQ(p.header.unitCode, 1) << r.name;
        EXPECT_DOUBLE_EQ(p.header.originX(), 30000) << r.name;
        for (const DMIssue& i : p.issues)
            ADD_FAILURE() << r.name << " " << i.line << ": " << i.message.toStdString();
        ASSERT_EQ(p.elements.size(), 2u) << r.name;
        EXPECT_EQ(p.elements[0].record.representativeY, 2000) << r.name;
        EXPECT_EQ(p.elements[0].annotation->text.trimmed(), r.text) << r.name;
        EXPECT_EQ(p.elements[1].annotation->text.trimmed(), r.text + r.text) << r.name;
        // This field is six bytes wide and keeps its blanks. The two characters fill it in UTF-8
        // (3 + 3 bytes), while in CP932 they take four and two blanks follow. In the JIS file
        // "FREE" must stay plain letters, although its bytes could also be read as two pairs.
        EXPECT_EQ(p.elements[0].record.freeInfo, r.freeText) << r.name;
    }
    // A plain name of letters and digits is not taken for JIS pairs.
    EXPECT_FALSE(looksLikeRawJis("TEST0001"));
    // In JIS a pair of "!" is the full-width space. A field holding nothing but fill must
    // therefore not count as evidence of JIS text.
    EXPECT_FALSE(looksLikeRawJis("!!!!"));
    EXPECT_TRUE(looksLikeRawJis(jisCodes(QStringLiteral("東京")) + "    "));
}

// Class 2 reads the text as single bytes and class 1 as pairs, while 0 falls back to the encoding
// found for the file. Without the class, "640" in a JIS sheet could be paired up into a kanji.
TEST(DMParser, SevenBitAnnotationFollowsItsTextClass)
{
    // A 7-bit sheet (its name in JIS pairs) holds one-byte texts too: 注記区分 2
    // says so, and no "!" fill or JIS-looking digits make pairs of them.
    const QByteArray jisSheet = jisCodes(QStringLiteral("大分県"));
    struct Row {
        const char* name;
        QByteArray sheetName;
        int textClass;
        QByteArray raw;
        char pad;
        int dataCount;
        QString text;
    } rows[] = {
        {"contour height, blank fill", jisSheet, 2, "640", ' ', 3, QStringLiteral("640")},
        {"control point, \"!\" fill", jisSheet, 2, "617.7", '!', 5, QStringLiteral("617.7")},
        {"one-byte text ending in \"!\"", jisSheet, 2, "STOP!", '!', 5, QStringLiteral("STOP!")},
        {"\"!\" fill without a count", jisSheet, 2, "617.7", '!', 0, QStringLiteral("617.7")},
        {"double-byte text in pairs", jisSheet, 1, jisCodes(QStringLiteral("大野川")), '!', 3, QStringLiteral("大野川")},
        {"no class: the file's code", jisSheet, 0, jisCodes(QStringLiteral("大野川")), ' ', 3, QStringLiteral("大野川")},
        {"ASCII sheet, \"!\" fill", "SHEET-01", 2, "640", '!', 3, QStringLiteral("640")},
    };
    for (const Row& r : rows) {
        Header h;
        h.sheetName = r.sheetName;
        const Element e = textElement(100, r.dataCount, {0, 0, 20, 0, 4, {}, r.raw, r.pad, {}}, r.textClass);
        const DMParseResult p = ParseDMBytes(dmtest::file(h, {e}));
        ASSERT_EQ(p.elements.size(), 1u) << r.name;
        EXPECT_EQ(p.elements[0].annotation->text.trimmed(), r.text) << r.name;
        // Trimming does not remove "!", so this checks the fill separately. For "617.7" none may
        // be left, with or without a data count, but the mark that belongs to "STOP!" must
        // survive; its count of 5 tells it from the fill after it.
        EXPECT_EQ(p.elements[0].annotation->text.contains(u'!'), r.text.contains(u'!')) << r.name;
    }
}

// A record holds 64 bytes of text, here 32 characters, and the remaining 8 come from the lines
// after it to reach the count of 40. Texts are compared untrimmed, so blanks or "!" fill taken in
// after the 40th character would fail the test.
TEST(DMParser, AnnotationOverSeveralRecordsIsJoinedUpToItsDataCount)
{
    const QString first(32, QChar(u'あ')); // 64 bytes: one record's worth
    const QString rest(8, QChar(u'い'));
    const dmtest::Annotation base{0, 0, 10, 0, 4, first, {}, 0, {}};
    // Continuation lines may repeat these leading columns, leave them blank or start straight with
    // text. The repeated head must be recognised and dropped, or its digits would end up inside
    // the joined text.
    const QByteArray head = dmtest::annotationHead(base);
    const QByteArray restCp932 = platform::encodeCp932(rest);
    const QByteArray restJis = jisCodes(rest);
    struct Row {
        const char* name;
        QByteArray sheetName;
        QByteArray firstRaw;       // empty: `first` in CP932
        std::vector<QByteArray> more;
        int repX;                  // 0: placed by the coordinate line after the text
        QString text;
        bool shortWarning;
        int dataCount = 40;
    } rows[] = {
        {"continuation repeats the head", {}, {}, {head + restCp932 + QByteArray(20, ' ')}, 5, first + rest, false},
        {"continuation is text from column 1", {}, {}, {restCp932}, 5, first + rest, false},
        {"continuation leaves columns 1-20 blank", {}, {}, {QByteArray(20, ' ') + restCp932 + QByteArray(48, ' ')}, 5,
         first + rest, false},
        {"raw JIS after blank columns", jisCodes(QStringLiteral("図葉")), jisCodes(first),
         {QByteArray(20, ' ') + restJis + QByteArray(48, '!')}, 5, first + rest, false},
        {"blank columns and too few characters", {}, {}, {QByteArray(20, ' ') + platform::encodeCp932(rest.left(5))}, 5,
         first + rest.left(5), true},
        {"the file holds fewer characters", {}, {}, {}, 5, first, true},
        {"continuation before the coordinates", {}, {}, {head + restCp932}, 0, first + rest, false},
        {"raw JIS", jisCodes(QStringLiteral("図葉")), jisCodes(first), {head + restJis + "  "}, 5, first + rest, false},
        {"continuation beginning with a letter", {}, QByteArray(64, 'x'), {"Eabc"}, 5,
         QString(64, u'x') + QStringLiteral("Eabc"), false, 68},
    };
    for (const Row& r : rows) {
        Header h;
        h.sheetName = r.sheetName;
        Element e = textElement(r.repX, r.dataCount, base);
        e.annotation->raw = r.firstRaw;
        e.annotation->more = r.more;
        if (r.repX == 0)
            e.points = {{7, 8, 0}};
        // The plain element that follows guards the end of the text. When only 37 or 32 of the 40
        // characters exist, the reader must stop at the E2 record with a warning and not take it
        // as more text. Yet "Eabc" in the last row starts with E and is text.
        const DMParseResult p = ParseDMBytes(dmtest::file(h, {e, line2({{1, 2, 0}})}));
        ASSERT_EQ(p.elements.size(), 2u) << r.name;
        EXPECT_EQ(p.elements[0].annotation->text, r.text) << r.name;
        EXPECT_EQ(p.elements[0].points.size(), r.repX == 0 ? 1u : 0u) << r.name;
        // The shortage is a warning on the element's own line, not an error: the element is kept
        // with the characters found.
        EXPECT_EQ(findIssue(p.issues, TGIS_IssueSeverity::Warning, 6) != nullptr, r.shortWarning) << r.name;
        EXPECT_EQ(p.elements[1].points.at(0).x, 1) << r.name; // the next element is where it was
    }
}

// A coordinate line before the last one must have all 84 columns, while the last may lose trailing
// blanks but not part of an announced point. With 8 planar points the second line needs 28 columns
// for points 7 and 8: cut at 28 it is kept, cut at 14 the element is skipped.
TEST(DMParser, ShortCoordinateRecordsAreElementErrors)
{
    auto seq = [](int n) {
        std::vector<std::array<long, 3>> p;
        for (int i = 0; i < n; ++i)
            p.push_back({1000L + i, 2000L + i, 300L + i});
        return p;
    };
    struct Row {
        const char* name;
        int points;
        bool threeD;
        int line;      // coordinate line to shorten, from 1
        int keep;      // columns kept of it
        bool skipped;
    } rows[] = {
        {"a full record that lost a column", 7, false, 1, 83, true},
        {"a full 3-D record that lost a field", 5, true, 1, 77, true},
        {"the last record cut inside its last point", 7, false, 2, 13, true},
        {"the last record without an announced point", 8, false, 2, 14, true},
        {"the last record trimmed after its last point", 8, false, 2, 28, false},
        {"a single record trimmed after its points", 3, false, 1, 42, false},
    };
    for (const Row& r : rows) {
        Element e = line2(seq(r.points));
        e.dataClass = r.threeD ? 3 : 2;
        QByteArray lines = dmtest::elementLines(e);
        QList<QByteArray> split = lines.split('\n');
        // Index 0 is the element record, so the row's line number, counted from 1, picks the
        // coordinate line directly. Splitting at the line feed leaves the carriage return on each
        // piece; the cut removes it, and it is put back to keep the line end intact.
        QByteArray& cut = split[r.line];
        cut = cut.left(r.keep) + "\r";
        lines = split.join('\n');
        const DMParseResult p = ParseDMBytes(dmtest::headerLines(Header{}) + lines + dmtest::elementLines(line2({{9, 9, 0}})));
        EXPECT_EQ(p.skippedElementLines, r.skipped ? std::vector<int>{6} : std::vector<int>{}) << r.name;
        ASSERT_EQ(p.elements.size(), r.skipped ? 1u : 2u) << r.name;
        EXPECT_EQ(p.elements.back().points.at(0).x, 9) << r.name;
        if (r.skipped) {
            ASSERT_EQ(p.skipped.size(), 1u);
            // The reason must tell where to look: the column at which the line ends and its number
            // in the file. For the second coordinate line kept to 13 columns these are 13 and 6 +
            // 2 = 8.
            EXPECT_TRUE(p.skipped[0].reason.contains(QStringLiteral("%1桁で終わっています").arg(r.keep))) << r.name;
            EXPECT_TRUE(p.skipped[0].reason.contains(QStringLiteral("%1行目").arg(6 + r.line))) << r.name;
        } else {
            EXPECT_EQ(int(p.elements[0].points.size()), r.points) << r.name;
        }
    }
}

// A scale of 0 is reported at column 31 and a unit code other than 1, 10 or 999 at column 45. Such
// a unit would turn coordinates into 0, so the user is warned, but the elements are still read.
TEST(DMParser, HeaderValuesThatPlaceOrSizeNothingAreWarned)
{
    struct Row {
        int scale, unitCode;
        int column; // of the warning; 0 none
    } rows[] = {{1000, 1, 0}, {0, 1, 31}, {1000, 0, 45}, {1000, 2, 45}, {2500, 10, 0}, {10000, 999, 0}};
    for (const Row& r : rows) {
        Header h;
        h.scale = r.scale;
        h.unitCode = r.unitCode;
        const DMParseResult p = ParseDMBytes(dmtest::file(h, {line2({{1, 2, 0}})}));
        if (r.column == 0) {
            EXPECT_TRUE(p.issues.empty()) << r.scale << " " << r.unitCode;
            continue;
        }
        ASSERT_EQ(p.issues.size(), 1u) << r.scale << " " << r.unitCode;
        EXPECT_EQ(p.issues[0].severity, TGIS_IssueSeverity::Warning);
        EXPECT_EQ(p.issues[0].column, r.column);
        EXPECT_EQ(p.elements.size(), 1u);
    }
}

TEST(DMParser, CrOnlyLineEndsSplitTheFile)
{
    QByteArray bytes = dmtest::file(Header{}, {line2({{1, 2, 0}}), line2({{3, 4, 0}})});
    bytes.replace("\r\n", "\r");
    const DMParseResult p = ParseDMBytes(bytes);
    EXPECT_DOUBLE_EQ(p.header.scale, 1000);
    ASSERT_EQ(p.elements.size(), 2u);
    EXPECT_EQ(p.elements[1].line, 8);
    EXPECT_EQ(p.elements[1].points.at(0).y, 4);
}

// ------------------------------------------------------------------ malformed elements

TEST(DMParser, MalformedElementsAreSkippedWithTheirLineAndTheRestIsRead)
{
    // The issue column is where the faulty field begins, not where the bad character stands. The
    // line offset is 0 when the element record itself is at fault and 1 when it is the record
    // after it.
    struct Case {
        const char* name;
        std::function<QByteArray()> bad; // the malformed element's lines
        int column;                      // of the issue
        RecordKind kind;
        int issueLineOffset;             // from the element line
    };
    const Case cases[] = {
        {"non-numeric element field",
         [] {
             Element e = line2({{1, 2, 0}});
             e.patches = {{13, "12a4"}};
             return dmtest::elementLines(e);
         },
         13, RecordKind::Element, 0},
        {"non-numeric coordinate",
         [] {
             QByteArray l = dmtest::elementLines(line2({{1, 2, 0}, {3, 4, 0}}));
             // Swaps seven bytes for seven, so the other columns stay in place. The value is the x
             // of the second point, whose field begins at column 15.
             return l.replace("      3", "     x3");
         },
         15, RecordKind::Coordinate, 1},
        {"fewer points than announced",
         [] {
             Element e = line2({{1, 2, 0}, {3, 4, 0}});
             // Two points against an announced five is blamed on the count field at column 28,
             // since no single coordinate is wrong.
             e.dataCount = 5;
             return dmtest::elementLines(e);
         },
         28, RecordKind::Element, 0},
        {"fewer coordinate lines than announced",
         [] {
             Element e = line2({{1, 2, 0}});
             // Only one coordinate line follows, so the second one sought is already the next
             // element record. The reader must stop there and leave that record to be read as an
             // element.
             e.recordCount = 3;
             return dmtest::elementLines(e);
         },
         32, RecordKind::Element, 0},
        {"non-numeric annotation field",
         [] {
             Element e;
             e.type = "E7";
             e.dataClass = 4;
             e.repX = 1;
             e.annotation = dmtest::Annotation{0, 0, 10, 0, 4, QStringLiteral("x"), {}};
             QByteArray l = dmtest::elementLines(e);
             // Finds the start of the annotation line after the element record. The byte changed
             // below is its column 11, inside the field that begins at column 9.
             const qsizetype at = l.indexOf("\r\n") + 2;
             l[at + 10] = '?';
             return l;
         },
         9, RecordKind::Annotation, 1},
        {"unknown record type",
         [] {
             Element e = line2({{1, 2, 0}});
             e.type = "E9";
             return dmtest::elementLines(e);
         },
         1, RecordKind::Element, 0},
        {"3-D class with planar-looking data but wrong data class",
         [] {
             Element e = line2({{1, 2, 0}});
             e.dataClass = 5; // no points can be read
             return dmtest::elementLines(e);
         },
         28, RecordKind::Element, 0},
    };
    for (const Case& c : cases) {
        const Element good = line2({{7, 8, 0}});
        const QByteArray bytes = dmtest::headerLines(Header{}) + c.bad() + dmtest::elementLines(good);
        const DMParseResult r = ParseDMBytes(bytes);
        ASSERT_EQ(r.elements.size(), 1u) << c.name;
        EXPECT_EQ(r.elements[0].points.at(0).x, 7) << c.name;
        ASSERT_EQ(r.skippedElementLines, std::vector<int>{6}) << c.name;
        const DMIssue* issue = findIssue(r.issues, TGIS_IssueSeverity::Error, 6 + c.issueLineOffset);
        ASSERT_NE(issue, nullptr) << c.name;
        EXPECT_EQ(issue->column, c.column) << c.name;
        EXPECT_EQ(issue->kind, c.kind) << c.name;
        EXPECT_FALSE(issue->message.isEmpty());
    }
}

TEST(DMParser, RecordsRunningPastTheEndOfTheFile)
{
    Element e = line2({{1, 2, 0}});
    e.recordCount = 4;
    const DMParseResult r = ParseDMBytes(dmtest::file(Header{}, {line2({{5, 6, 0}}), e}));
    EXPECT_EQ(r.elements.size(), 1u);
    EXPECT_EQ(r.skippedElementLines, std::vector<int>{8});
    EXPECT_NE(findIssue(r.issues, TGIS_IssueSeverity::Error, 8), nullptr);
}

TEST(DMParser, TruncatedAtEveryByteNeverCrashesAndKeepsWhatWasComplete)
{
    Element text;
    text.type = "E7";
    text.dataClass = 4;
    text.repX = 3;
    text.annotation = dmtest::Annotation{0, 0, 10, 0, 4, QStringLiteral("道路"), {}};
    Element area;
    area.type = "E1";
    area.dataClass = 3;
    area.points = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 2, 3}, {9, 9, 9}};
    const QByteArray full = dmtest::file(Header{}, {area, text, line2({{1, 1, 0}, {2, 2, 0}})});
    const DMParseResult whole = ParseDMBytes(full);
    ASSERT_EQ(whole.elements.size(), 3u);
    // Each prefix, from the empty one to the whole file, must parse without a crash and never
    // yield more elements than the full file.
    for (qsizetype cut = 0; cut <= full.size(); ++cut) {
        const DMParseResult r = ParseDMBytes(full.first(cut));
        ASSERT_LE(r.elements.size(), whole.elements.size());
        // Every element but the last one read is exactly as in the whole file (the
        // last may be an element record cut inside a number).
        for (size_t i = 0; i + 1 < r.elements.size(); ++i) {
            EXPECT_EQ(r.elements[i].line, whole.elements[i].line);
            EXPECT_EQ(r.elements[i].points.size(), whole.elements[i].points.size());
        }
    }
}

TEST(DMParser, NulBytesStopWithWhatWasRead)
{
    // The length 10 is given explicitly, since a string taken up to its first zero byte would end
    // after "E2".
    const QByteArray bytes = dmtest::file(Header{}, {line2({{1, 2, 0}})}) + QByteArray("E2\0garbage", 10) +
                             dmtest::elementLines(line2({{3, 4, 0}}));
    const DMParseResult r = ParseDMBytes(bytes);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.elements.size(), 1u);
    ASSERT_FALSE(r.issues.empty());
    EXPECT_EQ(r.issues.back().severity, TGIS_IssueSeverity::Fatal);
    EXPECT_EQ(r.issues.back().line, 8);
    EXPECT_EQ(r.issues.back().column, 3);
}

TEST(DMParser, GarbageIsReadToTheEndWithBoundedIssues)
{
    // A fixed seed makes each run use the same bytes, so a failure can be repeated.
    QRandomGenerator rng(4711);
    // Random bytes, random "E" lines with random digits, and a flood of bad elements.
    // Printable and high bytes with line ends: text, so it is read to the end.
    QByteArray garbage(1 << 20, '\0');
    for (char& c : garbage) {
        const int b = int(rng.bounded(0x20, 0xFF)); // 0x20..0xFE without 0x7F
        // Values from 0x7F up move by one, so 0x7E stays, 0x7F becomes 0x80 and 0xFE becomes 0xFF.
        // The control code 0x7F thus cannot occur, which would stop the reading that this input
        // needs to reach the end. About one byte in 64 is a line end.
        c = rng.bounded(64) == 0 ? '\n' : char(b >= 0x7F ? b + 1 : b);
    }
    QByteArray lines;
    for (int i = 0; i < 20000; ++i) {
        QByteArray l(int(rng.bounded(0, 100)), ' ');
        // The alphabet mixes digits with characters that spoil a number, so fields fail in many
        // ways. Making about half of the lines start with E sends them to the element reader.
        for (char& c : l)
            c = "E0123456789 -.x"[rng.bounded(15)];
        if (!l.isEmpty() && rng.bounded(2))
            l[0] = 'E';
        lines += l + "\n";
    }
    for (const QByteArray& input : {garbage, lines}) {
        const DMParseResult r = ParseDMBytes(input);
        // Thousands of bad lines must not grow the list without limit. Reaching the limit is also
        // no reason to stop, as the next check shows.
        EXPECT_LE(int(r.issues.size()), DMParser::MaxKeptIssues);
        EXPECT_FALSE(r.stopped);
    }
    // Any byte at all: the first control code stops reading, with one fatal issue.
    QByteArray binary(1 << 16, '\0');
    for (char& c : binary)
        c = char(rng.bounded(1, 256));
    const DMParseResult r = ParseDMBytes(binary);
    EXPECT_TRUE(r.stopped);
    ASSERT_FALSE(r.issues.empty());
    EXPECT_EQ(r.issues.back().severity, TGIS_IssueSeverity::Fatal);
}

// ------------------------------------------------------------------ identify

TEST(DMFormat, IdentifyLooksAtTheFirstBytesOnly)
{
    // Element records without a header are accepted too, in line with the parser, which only warns
    // about a missing header. A leading byte order mark is skipped, while a line that merely
    // starts with "M " is not enough.
    EXPECT_TRUE(IdentifyDM(dmtest::file(Header{}, {line2({{1, 2, 0}})})));
    EXPECT_TRUE(IdentifyDM(dmtest::elementLines(line2({{1, 2, 0}}))));
    EXPECT_TRUE(IdentifyDM("\xEF\xBB\xBF" + dmtest::headerLines(Header{})));
    EXPECT_FALSE(IdentifyDM(QByteArray("\x00\x00\x27\x0a\x00\x00", 6))); // a shapefile's start
    EXPECT_FALSE(IdentifyDM("name,x,y\nA,1,2\n"));
    EXPECT_FALSE(IdentifyDM("M not a header"));
    EXPECT_FALSE(IdentifyDM(QByteArray()));
}
