/*
 * Checks the text export of a layer's attributes, from single values up to the macro command. Most
 * format tests build a layer in memory, get its bytes through format(), which decodes them, and
 * compare the text line by line with linesOf(). Values that may hold line breaks go through
 * parseQuoted() instead, as linesOf() would cut them. The later tests write real files into a
 * temporary folder and compare return code, file content, status texts and the messages caught by
 * ScopedMessageFake. That fake has to exist before the export runs, or its messages would not be
 * caught.
 */
#include "data/exchange/AttributeExport.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "support/RecordingProgress.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A layer with a column of each kind, "UID" first, and two records: one full of
// awkward text, one empty/null.
struct SampleLayer {
    TGIS_LayerVector layer;

    // The order of the AddField calls is the column order in the expected rows, so a field added
    // or moved here changes the expected text of several tests.
    explicit SampleLayer(const QString& name = QStringLiteral("roads"))
    {
        layer.SetName(name);
        layer.AddField("UID", TGIS_FieldType::Number, 9);
        layer.AddField("NAME", TGIS_FieldType::String, 80);
        layer.AddField("CODE", TGIS_FieldType::Number, 9);
        layer.AddField("RATIO", TGIS_FieldType::Float);
        layer.AddField("DAY", TGIS_FieldType::Date);
        layer.AddField("FLAG", TGIS_FieldType::Boolean);
        TGIS_Shape* a = line({{0, 0}, {3, 4}});
        // The stored 7 does not appear in the expected rows: under "UID" the export gives 1 for
        // this record and 2 for the next.
        a->SetField("UID", 7);
        // One value holds the double quote, the comma and non-ASCII text, so it tests quote
        // doubling, the delimiter and the encoding at once.
        a->SetField("NAME", QStringLiteral("東京 \"本社\", 1F"));
        a->SetField("CODE", 12);
        a->SetField("RATIO", 0.5);
        a->SetField("DAY", QDateTime(QDate(2024, 3, 4), QTime(0, 0)));
        a->SetField("FLAG", true);
        TGIS_Shape* b = line({{10, 10}, {10, 12}});
        // CODE, RATIO, DAY and FLAG stay unset. Mode "1" therefore gives 2,"",,,"", for this
        // record: the text and the date become an empty pair of quotes, the numbers and the
        // boolean nothing.
        b->SetField("NAME", QString(""));
    }
    TGIS_Shape* line(const QList<TGIS_Point>& pts)
    {
        // AddPart comes before the points, which go into that part. The shape is returned so that
        // the caller can set its fields.
        TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        for (const TGIS_Point& p : pts)
            s->AddPoint(p);
        return s;
    }
};

// Checks the byte order mark while decoding: encoding 1 must start with the three UTF-8 mark
// bytes, which are cut off so that the first column compares cleanly. Other values are read as
// code page 932.
QString decode(const QByteArray& bytes, int encoding)
{
    if (encoding == 1) {
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        return QString::fromUtf8(bytes.mid(3));
    }
    return platform::decodeCp932(bytes);
}

// Each line must end with CR LF, the last one too. "a\r\nb\r\n" splits into "a", "b" and an empty
// string, and removing that last piece leaves the two lines. Empty text gives an empty list.
QStringList linesOf(const QString& text)
{
    EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n")));
    QStringList l = text.split(QStringLiteral("\r\n"));
    l.removeLast();
    return l;
}

// A refused export is recorded as a test failure with its error text and gives an empty string, so
// the caller's comparison fails instead of reading a result that is not there.
QString format(const TGIS_LayerVector& layer, const TAttributeExportFormat& f, const QString& query = {})
{
    QString error;
    const auto bytes = FormatLayerAttributes(layer, query, f, &error);
    EXPECT_TRUE(bytes) << error.toStdString();
    return bytes ? decode(*bytes, f.Encoding) : QString();
}

// Reads delimited text as a program that understands the quote would: a quote
// opens a value, a doubled quote inside it is one quote, delimiters and line
// breaks inside are part of the value.
QList<QStringList> parseQuoted(const QString& text, QChar quote, const QString& delimiter)
{
    // A row is added when its CR LF is met, so text after the last line break would be missing
    // from the result and show up as a wrong row count.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // Looks one character ahead to tell a doubled quote from a closing one. With the
            // double quote as quote, "a""b" gives a"b: the first of the middle pair is kept and
            // the second skipped.
            if (c == quote && i + 1 < text.size() && text[i + 1] == quote) {
                cell += quote;
                ++i;
            } else if (c == quote) {
                inQuotes = false;
            } else {
                cell += c;
            }
        } else if (c == quote) {
            inQuotes = true;
        } else if (QStringView(text).mid(i).startsWith(delimiter)) {
            row << cell;
            cell.clear();
            // The loop adds one itself, so a delimiter of n characters needs n - 1 more here: none
            // for a comma, one for "||".
            i += delimiter.size() - 1;
        } else if (QStringView(text).mid(i).startsWith(u"\r\n")) {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    return rows;
}

} // namespace

TEST(AttributeExport, DelimiterArgument)
{
    // An empty argument means a comma, "#T" in either case means a tab, and other text is taken as
    // it stands, even when longer than one character.
    EXPECT_EQ(CsvDelimiter(""), ",");
    EXPECT_EQ(CsvDelimiter("#T"), "\t");
    EXPECT_EQ(CsvDelimiter("#t"), "\t");
    EXPECT_EQ(CsvDelimiter(";"), ";");
    EXPECT_EQ(CsvDelimiter("||"), "||");
}

// Every quote mode against the file it must give, field by field.
TEST(AttributeExport, QuoteModesGiveTheDocumentedRows)
{
    // Modes "1" and "3" quote the header, text and dates but leave numbers and booleans bare; "2"
    // and "4" quote those too. The first pair of digits uses the double quote and the second the
    // apostrophe. A quote inside a value is doubled when it is the quoting character, so 本社 keeps
    // single double quotes in "3" and "4". An empty mode and the unlisted "7" give the same rows
    // as "0".
    struct Case {
        const char* mode;
        const char16_t* header;
        const char16_t* full;
        const char16_t* empty;
    } cases[] = {
        {"0", u"UID,NAME,CODE,RATIO,DAY,FLAG", u"1,東京 \"本社\", 1F,12,0.5,2024/03/04,True", u"2,,,,,"},
        {"", u"UID,NAME,CODE,RATIO,DAY,FLAG", u"1,東京 \"本社\", 1F,12,0.5,2024/03/04,True", u"2,,,,,"},
        {"1", u"\"UID\",\"NAME\",\"CODE\",\"RATIO\",\"DAY\",\"FLAG\"",
         u"1,\"東京 \"\"本社\"\", 1F\",12,0.5,\"2024/03/04\",True", u"2,\"\",,,\"\","},
        {"2", u"\"UID\",\"NAME\",\"CODE\",\"RATIO\",\"DAY\",\"FLAG\"",
         u"\"1\",\"東京 \"\"本社\"\", 1F\",\"12\",\"0.5\",\"2024/03/04\",\"True\"", u"\"2\",\"\",\"\",\"\",\"\",\"\""},
        {"3", u"'UID','NAME','CODE','RATIO','DAY','FLAG'", u"1,'東京 \"本社\", 1F',12,0.5,'2024/03/04',True",
         u"2,'',,,'',"},
        {"4", u"'UID','NAME','CODE','RATIO','DAY','FLAG'",
         u"'1','東京 \"本社\", 1F','12','0.5','2024/03/04','True'", u"'2','','','','',''"},
        {"7", u"UID,NAME,CODE,RATIO,DAY,FLAG", u"1,東京 \"本社\", 1F,12,0.5,2024/03/04,True", u"2,,,,,"},
    };
    SampleLayer s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TAttributeExportFormat f;
        f.QuoteMode = QString::fromLatin1(c.mode);
        f.Header = "0";
        const QStringList lines = linesOf(format(s.layer, f));
        EXPECT_EQ(lines, (QStringList{QString::fromUtf16(c.header), QString::fromUtf16(c.full),
                                      QString::fromUtf16(c.empty)}));
    }
}

// In every quoting mode, with either delimiter and either encoding, a reader
// that knows the quote gets each value back whole.
TEST(AttributeExport, QuotedValuesReadBackWhole)
{
    // The values hold, in turn, a double quote with a comma, an apostrophe, a tab, a line break,
    // nothing, and half-width kana with 髙, a character that code page 932 has beyond basic
    // Shift-JIS.
    const QStringList awkward{QStringLiteral("東京 \"本社\", 1F"), QStringLiteral("O'Neil"), QStringLiteral("a\tb"),
                              QStringLiteral("1行目\r\n2行目"), QStringLiteral(""), QStringLiteral("半角ｶﾅ・髙")};
    TGIS_LayerVector layer;
    layer.AddField("NAME", TGIS_FieldType::String, 80);
    for (const QString& v : awkward)
        layer.CreateShape(TGIS_ShapeType::Point)->SetField("NAME", v);

    for (const char* mode : {"1", "2", "3", "4"})
        for (const char* delimiter : {",", "#t"})
            for (int encoding : {0, 1}) {
                SCOPED_TRACE(QStringLiteral("mode %1 delimiter %2 encoding %3").arg(mode, delimiter).arg(encoding).toStdString());
                TAttributeExportFormat f;
                f.QuoteMode = QString::fromLatin1(mode);
                f.Delimiter = QString::fromLatin1(delimiter);
                f.Header = "0";
                f.Encoding = encoding;
                // The six end point columns follow the value under test. If its quoting broke, the
                // cells after it would shift and the count of seven would no longer hold.
                f.EndPoints = "1";
                const QChar quote = (f.QuoteMode == u"1" || f.QuoteMode == u"2") ? u'"' : u'\'';
                const auto rows = parseQuoted(format(layer, f), quote, CsvDelimiter(f.Delimiter));
                // Six values and the header give seven rows. The line break inside 1行目/2行目 must
                // not add an eighth.
                ASSERT_EQ(rows.size(), awkward.size() + 1);
                EXPECT_EQ(rows[0], (QStringList{"NAME", "_sx", "_sy", "_sz", "_ex", "_ey", "_ez"}));
                for (qsizetype i = 0; i < awkward.size(); ++i) {
                    ASSERT_EQ(rows[i + 1].size(), 7);
                    EXPECT_EQ(rows[i + 1][0], awkward[i]);
                }
            }
}

TEST(AttributeExport, ModeZeroWritesValuesUnchanged)
{
    TGIS_LayerVector layer;
    layer.AddField("A", TGIS_FieldType::String);
    layer.AddField("B", TGIS_FieldType::String);
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Point);
    s->SetField("A", QStringLiteral("x\ty"));
    s->SetField("B", QStringLiteral("\"z\""));
    // QuoteMode is left at its default, so this test also fixes that a new format object writes
    // bare values.
    TAttributeExportFormat f;
    f.Delimiter = "#T";
    f.Header = "1";
    // The tab inside the value shifts the row's columns, as the mode documents.
    EXPECT_EQ(linesOf(format(layer, f)), QStringList{QStringLiteral("x\ty\t\"z\"")});
}

TEST(AttributeExport, EncodingsHeaderAndUidColumn)
{
    SampleLayer s;
    TAttributeExportFormat f;
    f.Header = "0";
    f.OmitUid = 1;

    QString error;
    const QByteArray sjis = *FormatLayerAttributes(s.layer, {}, f, &error);
    // The expected bytes are spelled out, so this check does not lean on the project's own code
    // page 932 encoder.
    EXPECT_TRUE(sjis.contains(QByteArray("\x93\x8C\x8B\x9E"))) << "東京 in Shift-JIS";
    EXPECT_FALSE(sjis.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(sjis.startsWith("NAME,CODE,RATIO,DAY,FLAG\r\n"));

    f.Encoding = 1;
    f.Header = "1";
    f.OmitUid = 0;
    const QByteArray utf8 = *FormatLayerAttributes(s.layer, {}, f, &error);
    // The literal is split because a hex escape takes all the hex digits that follow: joined,
    // \xBF1 would be read as one escape and not as the byte BF and the digit 1.
    EXPECT_TRUE(utf8.startsWith("\xEF\xBB\xBF" "1,"));
    EXPECT_TRUE(utf8.contains(QStringLiteral("東京").toUtf8()));
    EXPECT_EQ(linesOf(decode(utf8, 1)).size(), 2) << "no header row";

    // A layer whose only field is "UID", left out: empty header and rows, plus the extra columns.
    TGIS_LayerVector onlyUid;
    onlyUid.AddField("UID", TGIS_FieldType::Number);
    onlyUid.CreateShape(TGIS_ShapeType::Point)->AddPoint({1, 2});
    // Puts all options back to their defaults, so that the UTF-8 encoding set above does not carry
    // over.
    f = {};
    f.Header = "0";
    f.OmitUid = 1;
    EXPECT_EQ(linesOf(format(onlyUid, f)), (QStringList{"", ""}));
    f.LengthAndArea = "1";
    // The leading comma is the delimiter between the empty field part and the extra columns. A
    // point has neither length nor area, hence the two zeros.
    EXPECT_EQ(linesOf(format(onlyUid, f)), (QStringList{",GIS_LENGTH,GIS_AREA", ",0,0"}));
}

// Lengths and areas in metres: planar in a projected system, on the ellipsoid
// in a geographic one; written also when the last field is "UID".
TEST(AttributeExport, LengthsAndAreasInProjectedAndGeographicSystems)
{
    // The tolerance is a share of the expected value. The 40 by 30 m rectangle must give 2 * (40 +
    // 30) = 140 and 40 * 30 = 1200 almost exactly, while 0.001 of 4438.7 allows about 4.4 m on the
    // ellipsoid.
    struct Case {
        int epsg;
        QList<TGIS_Point> ring;
        double perimeter, area, tolerance;
    } cases[] = {
        {6677, {{0, 0}, {40, 0}, {40, 30}, {0, 30}, {0, 0}}, 140.0, 1200.0, 1e-9},
        // 0.01 degree square on the equator: about 1113 m by 1106 m.
        {4326, {{0, 0}, {0.01, 0}, {0.01, 0.01}, {0, 0.01}, {0, 0}}, 4438.7, 1.2308e6, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epsg);
        TGIS_LayerVector layer;
        layer.SetCS(TGIS_CSFactory::ByEPSG(c.epsg));
        layer.AddField("NAME", TGIS_FieldType::String);
        layer.AddField("UID", TGIS_FieldType::Number);
        TGIS_Shape* p = layer.CreateShape(TGIS_ShapeType::Polygon);
        p->AddPart();
        for (const TGIS_Point& pt : c.ring)
            p->AddPoint(pt);
        TAttributeExportFormat f;
        f.Header = "0";
        f.LengthAndArea = "1";
        f.QuoteMode = "2"; // the measures stay bare even when everything else is quoted
        const QStringList lines = linesOf(format(layer, f));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "\"NAME\",\"UID\",GIS_LENGTH,GIS_AREA");
        // A plain split is enough because no value in this row contains a comma.
        const QStringList cols = lines[1].split(u',');
        ASSERT_EQ(cols.size(), 4);
        EXPECT_EQ(cols[0], "\"\"");
        EXPECT_NEAR(cols[2].toDouble(), c.perimeter, c.perimeter * c.tolerance);
        EXPECT_NEAR(cols[3].toDouble(), c.area, c.area * c.tolerance);
        EXPECT_EQ(cols[2], QString::number(p->LengthCS(), 'g', 15)) << "general format, 15 digits";
    }
}

TEST(AttributeExport, EndPointColumns)
{
    TGIS_LayerVector layer;
    TGIS_Shape* pt = layer.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    pt->AddPoint3D({1.23456, -2.5, 3});
    // A line in two parts: the start comes from the first point of the first part and the end from
    // the last point of the last part, so (5, 5, 2) must not appear.
    TGIS_Shape* ln = layer.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
    ln->AddPart();
    ln->AddPoint3D({0, 0, 1});
    ln->AddPoint3D({5, 5, 2});
    ln->AddPart();
    ln->AddPoint3D({7, 8, 9.87654});
    // A point is its own start and end, so its coordinates come twice. Four decimals are written
    // with rounding: 1.23456 becomes 1.2346.
    EXPECT_EQ(FormatCsvEndPoints(*pt, ",", "0"), "1.2346,-2.5000,3.0000,1.2346,-2.5000,3.0000");
    EXPECT_EQ(FormatCsvEndPoints(*ln, "\t", "1"), "0.0000\t0.0000\t1.0000\t7.0000\t8.0000\t9.8765");
    EXPECT_EQ(FormatCsvEndPoints(*ln, ",", "4"), "'0.0000','0.0000','1.0000','7.0000','8.0000','9.8765'");

    TAttributeExportFormat f;
    f.Header = "0";
    f.EndPoints = "1";
    f.QuoteMode = "3";
    // The layer has no fields, so the header starts with the delimiter. Unlike GIS_LENGTH and
    // GIS_AREA, these names follow the quote mode.
    EXPECT_EQ(linesOf(format(layer, f)).first(), ",'_sx','_sy','_sz','_ex','_ey','_ez'");
}

TEST(AttributeExport, WritesFileWithQueryAndStatus)
{
    SampleLayer s;
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    platform::ScopedMessageFake fake;
    QStringList status;
    ASSERT_EQ(ExportLayerAttributes(path, s.layer, "CODE = 12", ",", "0", "1", "0", "0", 1, 1,
                                    [&](const QString& t) { status << t; }),
              0);
    EXPECT_TRUE(fake.messages().isEmpty());
    const QStringList lines = linesOf(decode(testsupport::readFile(path), 1));
    // The header and the one record with CODE 12. "UID" is left out, so that row starts with the
    // quoted NAME.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("\"東京 "));
    EXPECT_EQ(status, (QStringList{"出力中...(1/2)", ""}));
}

// A write that cannot happen says so, returns failure and leaves what was there.
TEST(AttributeExport, FailedWriteKeepsTheOldFile)
{
    SampleLayer s;
    QTemporaryDir dir;
    platform::ScopedMessageFake fake;

    const QString missing = dir.filePath("no/such/folder/out.csv");
    EXPECT_EQ(ExportLayerAttributes(missing, s.layer, {}, ",", "0", "0", "0", "0", 0, 0), 1);
    // Exactly one message, naming the path. The missing folders are not created for the export
    // either.
    EXPECT_EQ(fake.texts(), QStringList{"出力ファイル" + missing + "の作成に失敗!"});
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A folder where the file should go.
    const QString folder = dir.filePath("taken.csv");
    // The folder has something in it, so an export that cleared the way by deleting it would be
    // noticed below.
    ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
    EXPECT_EQ(ExportLayerAttributes(folder, s.layer, {}, ",", "0", "0", "0", "0", 0, 0), 1);
    EXPECT_TRUE(QFileInfo(folder + "/inside").isDir());

    // A file in the way of the folder.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("plain"), "x"));
    EXPECT_EQ(ExportLayerAttributes(dir.filePath("plain/out.csv"), s.layer, {}, ",", "0", "0", "0", "0", 0, 0), 1);
    EXPECT_EQ(testsupport::readFile(dir.filePath("plain")), "x");

    // An existing file whose temporary neighbour cannot be made (the name is at
    // the length limit): the old content stays.
    const QString longName = dir.filePath(QString(251, u'a') + ".csv");
    ASSERT_TRUE(testsupport::writeFile(longName, "old"));
    EXPECT_EQ(ExportLayerAttributes(longName, s.layer, {}, ",", "0", "0", "0", "0", 0, 0), 1);
    EXPECT_EQ(testsupport::readFile(longName), "old");

    // A query that cannot be used writes nothing either.
    fake.clear();
    EXPECT_EQ(ExportLayerAttributes(longName, s.layer, "NOSUCH = 1", ",", "0", "0", "0", "0", 0, 0), 1);
    EXPECT_EQ(fake.messages().size(), 1);
    EXPECT_EQ(testsupport::readFile(longName), "old");
}

using testsupport::RecordingProgress;

TEST(AttributeExport, MultiLayerExportStaysInsideTheFolder)
{
    // Two of the names contain path separators, and one starts with "..", so used unchanged they
    // would lead out of the folder or into subfolders.
    SampleLayer roads("../roads.shp"), rivers("a/b\\rivers"), skipped("skipped");
    rivers.layer.SetCaption("川");
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    // Layers are found by Name(), not by caption. "gone" gives a null pointer, which the export
    // passes over without a message and still returns 0.
    auto lookup = [&](const QString& name) -> TGIS_Layer* {
        for (SampleLayer* l : {&roads, &rivers, &skipped})
            if (l->layer.Name() == name)
                return &l->layer;
        return nullptr;
    };
    const QList<TExportLayerNode> tree{{"../roads.shp", true}, {"skipped", false}, {"a/b\\rivers", true}, {"gone", true}};
    RecordingProgress progress;
    platform::ScopedMessageFake fake;
    EXPECT_EQ(ExportLayersAttributes(out, {}, "CODE = 12", lookup, tree, ",", "0", "0", "0", "0", 2, 3, 0, 0, &progress),
              0);
    EXPECT_TRUE(fake.messages().isEmpty());
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"___roads.csv", "a_b_rivers.csv"}));
    // Looks at the parent of the output folder, where "../roads" would have landed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"out"});
    // The copy has lost "UID"; the query chose one record.
    EXPECT_EQ(linesOf(platform::decodeCp932(testsupport::readFile(out + "/a_b_rivers.csv"))),
              (QStringList{"NAME,CODE,RATIO,DAY,FLAG", "東京 \"本社\", 1F,12,0.5,2024/03/04,True"}));
    // The count covers all four tree nodes, so the unselected second one gets no update but leaves
    // a gap from 1/4 to 3/4. The arguments 2 and 3 appear as (2/3), and the caption 川 stands in
    // for the layer name.
    EXPECT_EQ(progress.calls, (QStringList{"show 出力中 しばらくお待ちください", "update ../roads.shp 出力中...(2/3) 1/4",
                                           "update 川 出力中...(2/3) 3/4", "update gone 出力中...(2/3) 4/4", "close"}));

    // A layer that cannot be written is reported and does not stop the next one.
    QFile::remove(out + "/___roads.csv");
    QFile::remove(out + "/a_b_rivers.csv");
    // A folder at the first layer's file name makes that write fail. The result is then 1, though
    // the second file is still written.
    ASSERT_TRUE(QDir().mkpath(out + "/___roads.csv"));
    EXPECT_EQ(ExportLayersAttributes(out, {}, {}, lookup, tree, ",", "0", "0", "0", "0", 1, 1, 0, 0), 1);
    EXPECT_EQ(fake.messages().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(out + "/a_b_rivers.csv"));

    // The clip step decides which shapes go.
    int clipCalls = 0;
    // The callback fills the target layer itself and returns true to let the export go on. The
    // counter shows that it runs once for the one selected layer.
    auto clipFirstOnly = [&](TGIS_LayerVector& target, const TGIS_LayerVector& source, const QString&) {
        ++clipCalls;
        target.AddShape(*source.GetShape(1));
        return true;
    };
    QFile::remove(out + "/a_b_rivers.csv");
    EXPECT_EQ(ExportLayersAttributes(out, clipFirstOnly, {}, lookup, {{"a/b\\rivers", true}}, ",", "0", "1", "0", "0",
                                     1, 1, 0, 0),
              0);
    EXPECT_EQ(clipCalls, 1);
    EXPECT_EQ(linesOf(platform::decodeCp932(testsupport::readFile(out + "/a_b_rivers.csv"))).size(), 1);
}

TEST(AttributeExport, MacroCommand)
{
    SampleLayer s;
    QTemporaryDir dir;
    platform::ScopedMessageFake fake;
    QStringList status;
    auto record = [&](const QString& t) { status << t; };
    // The viewer knows the layer under the upper-case name used in the command, while the layer's
    // own name is "roads".
    auto viewer = [&](const QString& name) -> TGIS_Layer* { return name == "ROADS" ? &s.layer : nullptr; };

    // f9 "1": UTF-8 without a header; the empty fields give commas and no quotes.
    TExportAttributeCommand c{"ROADS", dir.filePath("a.csv"), {}, {}, {}, {}, {}, "1", {}};
    ASSERT_EQ(RunExportAttributeCommand(c, viewer, record), 0);
    QStringList lines = linesOf(decode(testsupport::readFile(c.File), 1));
    EXPECT_EQ(lines, (QStringList{"1,東京 \"本社\", 1F,12,0.5,2024/03/04,True", "2,,,,,"}));
    EXPECT_EQ(status.last(), "レイヤー属性をエクスポート > ROADS のエクスポートが終了しました");

    // Empty f9 and f10 count as "0": header, Shift-JIS; the upper-cased path finds the folder.
    QDir(dir.path()).mkdir("sub");
    // The folder on disk is "sub": it is found regardless of case, while the new file keeps the
    // name B.CSV as given.
    c.File = dir.filePath("SUB/B.CSV");
    c.HeaderAndEncoding.clear();
    c.OmitUid = "1";
    ASSERT_EQ(RunExportAttributeCommand(c, viewer, record), 0);
    EXPECT_TRUE(testsupport::readFile(dir.filePath("sub/B.CSV")).startsWith("NAME,"));

    // Not integers, or no layer: failure and nothing written.
    status.clear();
    c.File = dir.filePath("c.csv");
    c.HeaderAndEncoding = "X";
    EXPECT_EQ(RunExportAttributeCommand(c, viewer, record), 1);
    c.HeaderAndEncoding = "0";
    c.OmitUid = "Y";
    EXPECT_EQ(RunExportAttributeCommand(c, viewer, record), 1);
    c.OmitUid = "0";
    c.Layer = "NONE";
    EXPECT_EQ(RunExportAttributeCommand(c, viewer, record), 1);
    EXPECT_FALSE(QFileInfo::exists(c.File));
    EXPECT_TRUE(status.isEmpty());
    // The single text belongs to the unknown layer. The values "X" and "Y" make the command fail
    // without a message.
    EXPECT_EQ(fake.texts(), QStringList{"正しいレイヤー名を指定してください"});
}
