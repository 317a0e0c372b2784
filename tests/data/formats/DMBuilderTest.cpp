/*
 * Feeds small DM map sheets, put together in memory by dmtest::file, through the import and checks
 * the layers, shapes, fields and messages that come out. A test fills a Header and some Elements,
 * import() hands the bytes to ImportDMBytes, and TestSink keeps the layers for inspection. The
 * DMReader tests mostly go through ImportDMFile with real files in a temporary folder, since they
 * check messages and progress. In DM coordinates X is north and Y is east, so the two swap on the
 * way into a shape.
 */
#include "DMTestWriter.h"
#include "StageRecorder.h"

#include "data/formats/DMBuilder.h"
#include "data/formats/DMReader.h"
#include "data/formats/ImportedLayerList.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/core/jis2sjis.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace dm;
using dmtest::Annotation;
using dmtest::Element;
using dmtest::Header;

namespace {

// The main window's part, for tests: layers kept here, colours in a fixed order.
class TestSink : public exchange::ImportedLayerList {
public:
    // Gets one entry per addLayers call, so a test can count the calls and also see that none
    // came.
    QStringList groups;
    QSet<QString> symbols; // what the kernel can prepare besides files
    // Number of colours given out so far, which is also the red value of the latest one.
    int colour = 0;
    readertest::StageRecorder stages;

    // progress points at a member of this same object, so each sink records the stages of its own
    // imports only.
    TestSink() { progress = &stages; }

    // The group is noted before the layers are moved on; after the move the base list owns them
    // and made must not be used.
    void addLayers(const QString& group, std::vector<std::unique_ptr<TGIS_LayerVector>> made) override
    {
        groups << group;
        ImportedLayerList::addLayers(group, std::move(made));
    }
    // Names listed in symbols count as present. Everything else goes to the base rule, which finds
    // the symbol files a test writes to disk.
    bool canPrepareSymbol(const QString& s) override { return symbols.contains(s) || DMLayerSink::canPrepareSymbol(s); }
    // Counting up makes the colours predictable: the third call gives red 3, which tells a test
    // which layer asked for it.
    TGIS_Color randomColor() override { return GisColorFromRGB(++colour, 0, 0); }

    // Gives nullptr when no layer has the name; tests use that to show that a layer was not
    // created.
    TGIS_LayerVector* layer(const QString& name) { return findLayer(name); }
};

// What a read has to tell the user, as the opener shows it.
QStringList messageTexts(const DMImportResult& r)
{
    QStringList out;
    // The messages are built from the result alone, after the import, so a test can read them
    // without a message box.
    for (const TGIS_Issue& i : DMImportMessages(r))
        out << i.Message;
    return out;
}

QStringList layerNames(const TestSink& s)
{
    // Keeps the order in which the layers were added, because the tests compare the order as well
    // as the names.
    QStringList out;
    for (const auto& l : s.layers)
        out << l->Name();
    return out;
}

// Reads from memory, so the path is never opened. It supplies the sheet name, cut at the first dot
// to "sheet", and the folder /data of the layers' paths.
DMImportResult import(TestSink& sink, const QByteArray& bytes, DMReadMode mode = DMReadMode::ByKind,
                      const QString& path = QStringLiteral("/data/sheet.old.dm"), QString programFolder = {})
{
    DMImportOptions o;
    o.mode = mode;
    o.programFolder = programFolder;
    return ImportDMBytes(sink, path, bytes, o);
}

// A missing layer gives an empty list, so a test fails on the count and not on a null pointer. The
// shapes still belong to the layer and are gone with the sink.
std::vector<TGIS_Shape*> shapes(TGIS_LayerVector* layer)
{
    std::vector<TGIS_Shape*> out;
    if (layer)
        for (qsizetype i = 0; i < layer->ShapeCount(); ++i)
            out.push_back(layer->ShapeAt(i));
    return out;
}

// Expected sizes go through the kernel's own parser, so they compare equal to what the import
// sets. The text has to parse, since the result is dereferenced at once.
TGIS_ParamSize size(const char* text) { return *TGIS_ParamSize::FromText(QString::fromUtf8(text)); }

// repX is north and repY east. Without coordinate records the data class is 0 and the
// representative point is all there is; with records it is 2.
Element point(int repX, int repY, std::vector<std::array<long, 3>> pts = {})
{
    Element e;
    e.type = "E5";
    e.dataClass = pts.empty() ? 0 : 2;
    e.repX = repX;
    e.repY = repY;
    e.points = std::move(pts);
    return e;
}

// The default position of 100 north and 200 east is not 0,0 on purpose: 0,0 counts as no position
// and sends the import to the coordinate records.
Element textElement(Annotation a, int repX = 100, int repY = 200)
{
    Element e;
    e.type = "E7";
    e.dataClass = 4;
    e.repX = repX;
    e.repY = repY;
    e.annotation = std::move(a);
    return e;
}

} // namespace

// ------------------------------------------------------------------ pure rules

TEST(DMBuilder, NamesAndPathsStayInsideTheSheetFolder)
{
    // The base name ends at the first dot, not the last, and both kinds of slash end the folder
    // part.
    EXPECT_EQ(GetFileBaseName(QStringLiteral("/x/y/sheet.old.dm")), QStringLiteral("sheet"));
    EXPECT_EQ(GetFileBaseName(QStringLiteral("C:\\maps\\A1.DM")), QStringLiteral("A1"));
    Tdm_element e;
    e.recordType = QStringLiteral("E1");
    e.layerCode = QStringLiteral("31");
    e.itemCode = QStringLiteral("01");
    // By kind, several record types share a layer: E1, E3 and E4 are polygons, E5 and E6 symbols.
    // An unknown type gives an empty name.
    struct Row {
        const char* type;
        const char* byKind;
    } rows[] = {{"E1", "s_Polygon"}, {"E3", "s_Polygon"}, {"E4", "s_Polygon"}, {"E2", "s_Line"},
                {"E5", "s_Symbol"},  {"E6", "s_Symbol"},  {"E7", "s_Text"},    {"E9", ""}};
    for (const Row& r : rows) {
        e.recordType = QLatin1String(r.type);
        EXPECT_EQ(MakeDMLayerName(QStringLiteral("s"), e, DMReadMode::ByKind), QLatin1String(r.byKind)) << r.type;
    }
    e.recordType = QStringLiteral("E1");
    // Per code, the name is the sheet, then the record type, layer code and item code run
    // together: E1, 31, 01.
    EXPECT_EQ(MakeDMLayerName(QStringLiteral("sheet"), e, DMReadMode::PerCode), QStringLiteral("sheet_E13101"));
    // Free text of columns 3-6 cannot steer the file the layer is later saved to.
    e.layerCode = QStringLiteral("/.");
    e.itemCode = QStringLiteral(".\\");
    // Each slash or backslash turns into one underscore and dots stay, so "/." and ".\" become
    // "_." and "._".
    const QString name = MakeDMLayerName(QStringLiteral("sheet"), e, DMReadMode::PerCode);
    EXPECT_EQ(name, QStringLiteral("sheet_E1_.._"));
    EXPECT_EQ(DMLayerPath(QStringLiteral("/data/dm/sheet.dm"), name), QStringLiteral("/data/dm/sheet_E1_.._.shp"));
    // With its slash replaced, "../x" is a plain file name and the path stays in the folder of the
    // sheet.
    EXPECT_EQ(DMLayerPath(QStringLiteral("/data/dm/sheet.dm"), QStringLiteral("../x")),
              QStringLiteral("/data/dm/.._x.shp"));
}

TEST(DMBuilder, AnnotationGapRule)
{
    // The gap follows spacing / size. 20/40 = 0.5 gives a narrow blank, 50/20 = 2.5 gives two wide
    // ones with the rest dropped, and 10/30 is too little for any.
    struct Row {
        int size, spacing;
        const char16_t* expected;
    } rows[] = {
        {40, 0, u"道路"},        {40, 20, u"道 路"},  {20, 50, u"道　　路"}, {30, 10, u"道路"},
        {0, 10, u"道路"}, // no size: no ratio, no gap
        {10, 7, u"道路"},        // a ratio between 0.5 and 1 gives no whole blank
    };
    // The function takes the spacing before the size, the other way round from the rows. Both are
    // integers, so a swap would compile.
    for (const Row& r : rows)
        EXPECT_EQ(DMAnnotationText(QStringLiteral("道路"), r.spacing, r.size), QString::fromUtf16(r.expected))
            << r.size << "/" << r.spacing;
    // The gap goes between characters, so a single one gets none even at a ratio of 0.5.
    EXPECT_EQ(DMAnnotationText(QStringLiteral("道"), 20, 40), QStringLiteral("道"));
    // The turn changes sign and is kept within half a circle: 270 becomes -270, which is the same
    // as 90. The label angle below is brought to 0 up to 360 instead.
    EXPECT_EQ(DMAngleToRotation(90), -90);
    EXPECT_EQ(DMAngleToRotation(270), 90);
    EXPECT_EQ(DMHorizontalLabelAngle(-30), 330);
}

// ------------------------------------------------------------------ whole sheets

TEST(DMBuilder, ByKindSheetWithEveryRecordType)
{
    // With unit code 1 the coordinates are millimetres while the origin is in metres: DM Y 10000
    // lies 10 m east of 30000.
    Header h;
    h.scale = 1000;
    h.originNorth = -12000;
    h.originEast = 30000;
    h.unitCode = 1;
    Element area;
    area.type = "E1";
    area.region = 12;
    area.acquired = "23 1";
    area.elevation = 12345; // planar: the Z of every vertex
    area.points = {{0, 0, 0}, {0, 10000, 0}, {10000, 10000, 0}, {0, 0, 0}};
    // The copy keeps the elevation of 12345. With data class 3 it has to give way to the Z values
    // of the points.
    Element area3d = area;
    area3d.dataClass = 3;
    area3d.points = {{0, 0, 1000}, {0, 10000, 2000}, {10000, 0, 3000}, {0, 0, 1000}};
    Element line;
    line.type = "E2";
    line.layer = "A1"; // not a number: no number to store
    line.points = {{1000, 2000, 0}, {3000, 4000, 0}};
    Element circle;
    circle.type = "E3";
    circle.repX = 5000;
    circle.repY = 5000;
    circle.points = {{5000, 5000, 0}, {5000, 7000, 0}}; // radius 2 m
    Element arc;
    // The points are there to show that an arc is passed over for its type and not for lack of
    // data.
    arc.type = "E4";
    arc.points = {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}};
    Element dir;
    dir.type = "E6";
    dir.points = {{0, 0, 0}, {1000, 0, 0}}; // due north
    Element text = textElement({0, 30, 25, 0, 4, QStringLiteral("道路"), {}});

    TestSink sink;
    const DMImportResult r =
        import(sink, dmtest::file(h, {area, area3d, line, circle, arc, point(100, 200), dir, text}));
    // Arcs are counted apart and do not appear among the skipped lines. Eight elements less the
    // one arc make the seven shapes.
    EXPECT_EQ(r.arcs, 1);
    EXPECT_TRUE(r.skippedElementLines.empty());
    EXPECT_EQ(r.shapes, 7);
    EXPECT_EQ(sink.groups, QStringList{QStringLiteral("sheet")});
    // Layers come in the order their first element appears. The circle goes into the polygon layer
    // made for the first area.
    EXPECT_EQ(layerNames(sink), (QStringList{QStringLiteral("sheet_Polygon"), QStringLiteral("sheet_Line"),
                                             QStringLiteral("sheet_Symbol"), QStringLiteral("sheet_Text")}));
    for (const auto& l : sink.layers) {
        EXPECT_EQ(l->CodePage(), 932);
        EXPECT_EQ(l->Path(), QStringLiteral("/data/") + l->Name() + QStringLiteral(".shp"));
    }

    // Fields: the element record's, the position, and per kind 角度 or the annotation's.
    TGIS_LayerVector* poly = sink.layer(QStringLiteral("sheet_Polygon"));
    ASSERT_TRUE(poly);
    // These 27 fields are common to the three layers whose fields are counted. The symbol layer
    // adds the angle to make 28, the text layer seven fields to make 34.
    ASSERT_EQ(poly->FieldCount(), 27);
    EXPECT_EQ(poly->FieldInfo(0).Name, QStringLiteral("レコードタイプ"));
    EXPECT_EQ(poly->FieldInfo(9).Name, QStringLiteral("精度区分"));
    EXPECT_EQ(poly->FieldInfo(9).Width, 2);
    EXPECT_EQ(poly->FieldInfo(26).Name, QStringLiteral("Ｚ値"));
    EXPECT_EQ(poly->FieldInfo(26).Decimals, 4);
    EXPECT_EQ(sink.layer(QStringLiteral("sheet_Symbol"))->FieldCount(), 28);
    TGIS_LayerVector* textLayer = sink.layer(QStringLiteral("sheet_Text"));
    ASSERT_EQ(textLayer->FieldCount(), 34);
    EXPECT_EQ(textLayer->FieldInfo(29).Name, QStringLiteral("注記"));
    EXPECT_EQ(textLayer->FieldInfo(29).Width, 64);
    EXPECT_EQ(poly->Params().Area.Pattern, TGIS_BrushStyle::Clear);

    // Areas and circles share the polygon layer.
    const auto polys = shapes(poly);
    ASSERT_EQ(polys.size(), 3u);
    const TGIS_Shape& a = *polys[0];
    EXPECT_EQ(a.ShapeType(), TGIS_ShapeType::Polygon);
    ASSERT_EQ(a.GetNumPoints(), 4);
    // Points and parts count from 0. Point 1 has DM X 0 and Y 10000, and only the shape's X moves,
    // which shows the swap of the axes.
    EXPECT_NEAR(a.GetPoint3D(0, 1).X, 30010.0, 1e-9); // DM Y 10000 mm east of 30000
    // DM X 10000 is 10 m north of the origin: -12000 + 10 = -11990.
    EXPECT_NEAR(a.GetPoint3D(0, 2).Y, -11990.0, 1e-9);
    // The element's elevation is in millimetres as well: 12345 gives 12.345 on each vertex,
    // although the points carry a Z of 0.
    EXPECT_NEAR(a.GetPoint3D(0, 3).Z, 12.345, 1e-9);
    EXPECT_EQ(a.GetField(QStringLiteral("地域区分")).toInt(), 12);
    EXPECT_EQ(a.GetField(QStringLiteral("取得年月")).toString(), QStringLiteral("23 1"));
    EXPECT_EQ(a.GetField(QStringLiteral("分類コードレイヤ")).toInt(), 31);
    // The codes are stored as numbers, so item 01 reads back as 1.
    EXPECT_EQ(a.GetField(QStringLiteral("分類コード項目")).toInt(), 1);
    EXPECT_NEAR(a.GetField(QStringLiteral("Ｘ座標")).toDouble(), 30000.0, 1e-9);
    EXPECT_NEAR(a.GetField(QStringLiteral("Ｚ値")).toDouble(), 12.345, 1e-9);
    // The third point's own 3000 mm, not the 12.345 of the element.
    EXPECT_NEAR(polys[1]->GetPoint3D(0, 2).Z, 3.0, 1e-9); // 3-D: each vertex its own Z

    const TGIS_Shape& c = *polys[2];
    // The circle keeps the shape type Arc inside the polygon layer, so code that walks this layer
    // meets two shape types.
    EXPECT_EQ(c.ShapeType(), TGIS_ShapeType::Arc);
    ASSERT_GE(c.GetNumPoints(), 100); // radius 2 m x 50
    // Checks a sample of the outline, every 17th point, against the centre: 5000 mm from the
    // origin both ways is 30005 east and -11995 north.
    for (int i = 0; i < c.GetNumPoints(); i += 17)
        EXPECT_NEAR(std::hypot(c.GetPoint(0, i).X - 30005, c.GetPoint(0, i).Y + 11995), 2.0, 1e-6);
    EXPECT_NEAR(c.GetField(QStringLiteral("Ｘ座標")).toDouble(), 30005.0, 1e-9); // circles carry their centre
    ASSERT_TRUE(c.ParamsOrNull());
    EXPECT_EQ(c.ParamsOrNull()->Line.Width, TGIS_ParamSize::FromInt(10));

    const auto lines = shapes(sink.layer(QStringLiteral("sheet_Line")));
    ASSERT_EQ(lines.size(), 1u);
    // A code that is not a number leaves the field null, not 0, and the shape is still made.
    EXPECT_TRUE(lines[0]->GetField(QStringLiteral("分類コードレイヤ")).isNull());
    EXPECT_EQ(lines[0]->GetField(QStringLiteral("レコードタイプ")).toString(), QStringLiteral("E2"));

    const auto syms = shapes(sink.layer(QStringLiteral("sheet_Symbol")));
    ASSERT_EQ(syms.size(), 2u);
    // Rep point 100,200 in millimetres: 0.2 m east of 30000 and 0.1 m north of -12000.
    EXPECT_NEAR(syms[0]->GetPoint(0, 0).X, 30000.2, 1e-9);
    EXPECT_NEAR(syms[0]->GetPoint(0, 0).Y, -11999.9, 1e-9);
    EXPECT_EQ(sink.layer(QStringLiteral("sheet_Symbol"))->Params().Marker.Size, size("SIZE:25mm"));
    // Angles run counterclockwise from east, so due north is 90. The marker's turn has the
    // opposite sign and is held in radians.
    EXPECT_NEAR(syms[1]->GetField(QStringLiteral("角度")).toDouble(), 90.0, 1e-9);
    EXPECT_NEAR(syms[1]->ParamsOrNull()->Marker.SymbolRotate.Radians, -M_PI / 2, 1e-9);

    const auto texts = shapes(textLayer);
    ASSERT_EQ(texts.size(), 1u);
    const TGIS_ParamsSectionVector& lp = *texts[0]->ParamsOrNull();
    // The label is a field reference, so the drawn text comes from the shape's own field value.
    EXPECT_EQ(lp.Labels.Value, QStringLiteral("{注記}"));
    EXPECT_EQ(lp.Labels.FontSize, size("SIZE:2.5m")); // 字大 25: 2.5 mm on the paper of 1:1000
    EXPECT_EQ(lp.Labels.Width, size("SIZE:160m"));
    EXPECT_EQ(lp.Labels.FontName, QStringLiteral("ＭＳ ゴシック"));
    EXPECT_FALSE(lp.Labels.Allocator);
    EXPECT_EQ(GisColorAlpha(lp.Labels.Color.Value), 0);
    // The text direction changes sign just as the marker's does: 30 in the field, -30 in the
    // label.
    EXPECT_NEAR(lp.Labels.Rotate.Radians, -30 * M_PI / 180, 1e-9);
    EXPECT_EQ(texts[0]->GetField(QStringLiteral("注記")).toString(), QStringLiteral("道路"));
    EXPECT_EQ(texts[0]->GetField(QStringLiteral("文字列の方向")).toInt(), 30);
}

TEST(DMBuilder, CoordinatesByUnitCodeAndHeaderScale)
{
    // The unit code sets the size of a step: 1 is a millimetre, 10 a centimetre, 999 a metre. In
    // the second row 2000 centimetres are 20 m, so x is 500 + 20. In the fourth the origin of 500
    // stands for 5000 m, and 2000 m more make 7000.
    struct Row {
        int scale, unit;
        double x, y; // of DM X 1000 (north) and DM Y 2000 (east), origin 300 north, 500 east
    } rows[] = {
        {500, 1, 502, 301},      {1000, 10, 520, 310},    {2500, 999, 2500, 1300},
        {10000, 999, 7000, 4000}, // origin in units of 10 m at 1:10000
        {1000, 2, 0, 0},          // an unknown unit: every coordinate 0
    };
    for (const Row& r : rows) {
        Header h;
        h.scale = r.scale;
        h.unitCode = r.unit;
        h.originNorth = 300;
        h.originEast = 500;
        TestSink sink;
        import(sink, dmtest::file(h, {point(1000, 2000)}));
        const auto s = shapes(sink.layer(QStringLiteral("sheet_Symbol")));
        // A sheet with an unknown unit still gives its shape; the zeros drop the origin too.
        ASSERT_EQ(s.size(), 1u);
        EXPECT_NEAR(s[0]->GetPoint(0, 0).X, r.x, 1e-9) << r.scale << "/" << r.unit;
        EXPECT_NEAR(s[0]->GetPoint(0, 0).Y, r.y, 1e-9) << r.scale << "/" << r.unit;
    }
}

TEST(DMBuilder, PointPositionsAndDirections)
{
    // The second point minus the first gives the direction. Y grows to the east and X to the
    // north, so 0,1000 points east and -1000,0 south. A single point gives no direction and falls
    // back to angle 0.
    Element dirEast, dirSouth, dirOne;
    dirEast.type = dirSouth.type = dirOne.type = "E6";
    dirEast.points = {{0, 0, 0}, {0, 1000, 0}};
    dirSouth.points = {{0, 0, 0}, {-1000, 0, 0}};
    dirOne.points = {{5, 5, 0}};
    TestSink sink;
    // A default header puts the origin at 0,0 with millimetres on a 1:1000 sheet, so the expected
    // values are the coordinates divided by 1000.
    const DMImportResult r = import(sink, dmtest::file(Header{}, {
                                                                  point(0, 0, {{1000, 2000, 0}}), // first point
                                                                  point(0, 3000),                 // X 0, Y not
                                                                  point(0, 0), // no coordinates: the origin
                                                                  dirEast, dirSouth, dirOne,
                                                              }));
    EXPECT_TRUE(r.skippedElementLines.empty());
    const auto s = shapes(sink.layer(QStringLiteral("sheet_Symbol")));
    ASSERT_EQ(s.size(), 6u);
    // With neither representative point nor records the shape lands on the sheet origin and is not
    // skipped.
    EXPECT_EQ(s[2]->GetPoint(0, 0).X, 0.0);
    EXPECT_EQ(s[2]->GetPoint(0, 0).Y, 0.0);
    EXPECT_NEAR(s[0]->GetPoint(0, 0).X, 2.0, 1e-9);
    EXPECT_NEAR(s[0]->GetPoint(0, 0).Y, 1.0, 1e-9);
    // Only 0 in both counts as no position. Here X is 0 but Y is 3000, so the representative point
    // is used.
    EXPECT_NEAR(s[1]->GetPoint(0, 0).X, 3.0, 1e-9);
    // Each row has the shape's index, the angle stored in the field and the turn of the marker.
    // South is 270 in the field and 90 as a turn, since -270 and 90 are the same.
    struct Dir {
        size_t i;
        double angle, rotationDeg;
    } dirs[] = {{3, 0, 0}, {4, 270, 90}, {5, 0, 0}};
    for (const Dir& d : dirs) {
        EXPECT_NEAR(s[d.i]->GetField(QStringLiteral("角度")).toDouble(), d.angle, 1e-9) << d.i;
        EXPECT_NEAR(s[d.i]->ParamsOrNull()->Marker.SymbolRotate.Radians, d.rotationDeg * M_PI / 180, 1e-9) << d.i;
    }
}

TEST(DMBuilder, AnnotationsHorizontalVerticalAndJis)
{
    const QByteArray sjis = platform::encodeCp932(QStringLiteral("測量"));
    // Builds the JIS form two bytes at a time, which works because both characters take two bytes
    // in CP932.
    QByteArray jis;
    for (qsizetype i = 0; i + 1 < sjis.size(); i += 2)
        jis += SjisToJisChar(uchar(sjis[i]), uchar(sjis[i + 1]));

    // Size and spacing are tenths of a millimetre on paper. In the first row 20 + 5 make a step of
    // 2.5 mm, or 2.5 m at 1:1000, and the first character already stands one step from the
    // position. At 1:25000 the same step is 62.5 m.
    struct Row {
        int scale;
        Annotation a;
        int repX, repY;
        std::vector<std::array<long, 3>> pts;
        QStringList texts;
        std::vector<double> distances; // from the position, vertical only
        const char* fontSize;
    } rows[] = {
        {1000, {1, 0, 20, 5, 4, QStringLiteral(" 道路名"), {}}, 1000, 1000, {},
         {QStringLiteral("道"), QStringLiteral("路"), QStringLiteral("名")}, {2.5, 5.0, 7.5}, "SIZE:2m"},
        // Every scale draws at its sheet size, one that has no unit table row too.
        {25000, {1, -90, 20, 5, 4, QStringLiteral("道路"), {}}, 1000, 1000, {},
         {QStringLiteral("道"), QStringLiteral("路")}, {62.5, 125.0}, "SIZE:50m"},
        // The spacing is drawn, not written into 注記.
        {5000, {0, 0, 40, 20, 4, QStringLiteral("道路"), {}}, 1000, 1000, {}, {QStringLiteral("道路")}, {},
         "SIZE:20m"},
        {500, {0, 0, 10, 0, 4, {}, jis}, 1000, 1000, {}, {QStringLiteral("測量")}, {}, "SIZE:0.5m"},
        // Representative point 0,0: the position is the coordinate record after the annotation.
        {1000, {0, 0, 10, 0, 4, QStringLiteral("x"), {}}, 0, 0, {{1000, 1000, 0}}, {QStringLiteral("x")}, {},
         "SIZE:1m"},
    };
    for (const Row& r : rows) {
        Header h;
        h.scale = r.scale;
        // Millimetres at every scale keep the position at 1 m for all rows, so only the text sizes
        // and steps change with the scale.
        h.unitCode = 1;
        Element e = textElement(r.a, r.repX, r.repY);
        e.points = r.pts;
        TestSink sink;
        const DMImportResult res = import(sink, dmtest::file(h, {e}));
        EXPECT_TRUE(res.skippedElementLines.empty());
        const auto s = shapes(sink.layer(QStringLiteral("sheet_Text")));
        // A vertical text becomes one shape per character and a horizontal one stays whole. The
        // leading blank of the first row makes no shape and takes no step.
        ASSERT_EQ(s.size(), size_t(r.texts.size())) << r.scale;
        for (size_t k = 0; k < s.size(); ++k) {
            EXPECT_EQ(s[k]->GetField(QStringLiteral("注記")).toString(), r.texts[qsizetype(k)]) << r.scale;
            EXPECT_EQ(s[k]->ParamsOrNull()->Labels.FontSize, size(r.fontSize)) << r.scale;
            // The field holds the position of the whole text, so each character of a vertical text
            // has the same value although its point has moved.
            EXPECT_NEAR(s[k]->GetField(QStringLiteral("Ｘ座標")).toDouble(), 1.0, 1e-9);
            if (r.a.vertical == 1) {
                const TGIS_Point p = s[k]->GetPoint(0, 0);
                // The distance alone is checked, as the rows run in different directions. The
                // direction is tested after the loop.
                EXPECT_NEAR(std::hypot(p.X - 1.0, p.Y - 1.0), r.distances[k], 1e-9) << r.scale << " " << k;
                EXPECT_EQ(s[k]->GetPoint3D(0, 0).Z, 0.0);
                // The characters of a vertical text get no font name, whereas the horizontal text
                // of the sheet above names one.
                EXPECT_TRUE(s[k]->ParamsOrNull()->Labels.FontName.isEmpty());
            }
        }
    }
    // Direction 0 vertical: characters run east (d = 0), labels turned by r = 90.
    TestSink sink;
    import(sink, dmtest::file(Header{}, {textElement({1, 0, 20, 0, 4, QStringLiteral("道路"), {}}, 1000, 1000)}));
    const auto s = shapes(sink.layer(QStringLiteral("sheet_Text")));
    ASSERT_EQ(s.size(), 2u);
    // With no spacing the step is the size, 2 mm on paper or 2 m on the ground. The second
    // character stands two steps from 1.0, hence the 4.0.
    EXPECT_NEAR(s[1]->GetPoint(0, 0).X, 1.0 + 4.0, 1e-9);
    EXPECT_NEAR(s[1]->GetPoint(0, 0).Y, 1.0, 1e-9);
    EXPECT_NEAR(s[1]->ParamsOrNull()->Labels.Rotate.Radians, -M_PI / 2, 1e-9);
    // 角度 is the text's angle as drawn: the characters' 90 here, the writing
    // direction of a horizontal text (-30 as 330).
    for (const TGIS_Shape* c : s)
        EXPECT_DOUBLE_EQ(c->GetField(QStringLiteral("角度")).toDouble(), 90.0);
    TestSink across;
    import(across, dmtest::file(Header{}, {textElement({0, -30, 20, 0, 4, QStringLiteral("道路"), {}, 0, {}}, 1000, 1000),
                                           textElement({1, -90, 20, 0, 4, QStringLiteral("川"), {}, 0, {}}, 1000, 1000)}));
    const auto t = shapes(across.layer(QStringLiteral("sheet_Text")));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_DOUBLE_EQ(t[0]->GetField(QStringLiteral("角度")).toDouble(), 330.0);
    // A vertical character is turned by its direction plus 90: -90 gives 0, upright, just as 0
    // gave 90 above.
    EXPECT_DOUBLE_EQ(t[1]->GetField(QStringLiteral("角度")).toDouble(), 0.0);
}

TEST(DMBuilder, CirclesAreBoundedAndDegenerateElementsSkipped)
{
    // At 50 points for each metre of radius this circle would need about half a million points.
    Element huge;
    huge.type = "E3";
    huge.dataClass = 2;
    huge.repX = 1;
    huge.repY = 1;
    huge.points = {{1, 1, 0}, {1, 9999999, 0}}; // 10 km at mm
    Element tiny = huge;
    tiny.points = {{1, 1, 0}, {1, 2, 0}}; // 1 mm
    // The only point is the centre itself, so there is no radius to draw with.
    Element single = huge;
    single.points = {{1, 1, 0}};
    Element empty; // a line without a single point
    TestSink sink;
    const DMImportResult r = import(sink, dmtest::file(Header{}, {huge, tiny, single, empty}));
    // The header takes five lines. Each circle takes two, its element and one coordinate record,
    // so they start at 6, 8 and 10, and the empty line follows at 12.
    EXPECT_EQ(r.skippedElementLines, (std::vector<int>{10, 12}));
    // The layer is not created when its only element is skipped.
    EXPECT_EQ(sink.layer(QStringLiteral("sheet_Line")), nullptr);
    const auto s = shapes(sink.layer(QStringLiteral("sheet_Polygon")));
    ASSERT_EQ(s.size(), 2u);
    // The number of points is held between bounds: a very large radius does not raise it past this
    // limit, and a radius of 1 mm still gets 16 points to look round.
    EXPECT_LE(s[0]->GetNumPoints(), 2049);
    EXPECT_GE(s[1]->GetNumPoints(), 16);
}

TEST(DMBuilder, CirclesThroughThreePointsOrFromCentreAndPoint)
{
    // Millimetres on a 1:1000 sheet at the origin; the circle of radius 5 m about
    // east 10 m, north 20 m, and points on it at 0, 90 and 200 degrees.
    const auto on = [](double deg) -> std::array<long, 3> {
        const double a = deg * M_PI / 180.0;
        return {20000L + std::lround(5000 * std::sin(a)), 10000L + std::lround(5000 * std::cos(a)), 0L};
    };
    // Three points settle the circle, with or without a representative point. With fewer, the
    // representative point is the centre and the first point away from it sets the radius. Without
    // one the first of two points is the centre: 10000 to 13000 east is a radius of 3 m. Three
    // points on one line, or one point alone, give no circle.
    struct Row {
        const char* name;
        int repX, repY;
        std::vector<std::array<long, 3>> points;
        double centreX, centreY, radius; // 0 radius: skipped
    } rows[] = {
        {"three points on the circle", 0, 0, {on(0), on(90), on(200)}, 10, 20, 5},
        {"three points and a representative point", 20000, 10000, {on(0), on(90), on(200)}, 10, 20, 5},
        {"further points are on it too", 0, 0, {on(0), on(90), on(200), on(300)}, 10, 20, 5},
        {"centre and one point on the circle", 20000, 10000, {on(45)}, 10, 20, 5},
        {"centre, then the centre again and a point", 20000, 10000, {{20000, 10000, 0}, on(45)}, 10, 20, 5},
        {"no centre: the first point is the centre", 0, 0, {{20000, 10000, 0}, {20000, 13000, 0}}, 10, 20, 3},
        {"three points on one line", 0, 0, {{0, 0, 0}, {1000, 1000, 0}, {2000, 2000, 0}}, 0, 0, 0},
        {"no centre and one point", 0, 0, {on(0)}, 0, 0, 0},
    };
    // On a sheet at the origin and on one 150 km east, 90 km south of it: the
    // circle is found just as well among large coordinates.
    for (const auto& [east, north] : {std::pair{0, 0}, std::pair{150000, -90000}}) {
        for (const Row& r : rows) {
            Header h;
            // The same points are used for both sheets, so the expected centre moves by exactly
            // the origin.
            h.originEast = east;
            h.originNorth = north;
            Element c;
            c.type = "E3";
            c.repX = r.repX;
            c.repY = r.repY;
            c.points = r.points;
            TestSink sink;
            const DMImportResult res = import(sink, dmtest::file(h, {c}));
            const auto s = shapes(sink.layer(QStringLiteral("sheet_Polygon")));
            // No circle must mean both no shape and one skip with a reason; a silent loss would
            // fail here.
            if (r.radius == 0) {
                EXPECT_TRUE(s.empty()) << r.name;
                ASSERT_EQ(res.skipped.size(), 1u) << r.name;
                // The element follows the five header lines. The number is that of the element
                // record, not of its points.
                EXPECT_EQ(res.skipped[0].line, 6) << r.name;
                EXPECT_FALSE(res.skipped[0].reason.isEmpty()) << r.name;
                continue;
            }
            ASSERT_EQ(s.size(), 1u) << r.name;
            const TGIS_Shape& circle = *s[0];
            EXPECT_EQ(circle.ShapeType(), TGIS_ShapeType::Arc) << r.name;
            EXPECT_EQ(circle.ParamsOrNull()->Line.Width, TGIS_ParamSize::FromInt(10)) << r.name;
            // 50 points for each metre again: at least 250 for a radius of 5 m and 150 for 3 m.
            ASSERT_GE(circle.GetNumPoints(), int(r.radius * 50)) << r.name;
            for (int i = 0; i < circle.GetNumPoints(); i += 7) {
                const TGIS_Point p = circle.GetPoint(0, i);
                // The tolerance is 2 mm because the input points were rounded to whole
                // millimetres, which shifts the computed centre and radius a little.
                EXPECT_NEAR(std::hypot(p.X - east - r.centreX, p.Y - north - r.centreY), r.radius, 2e-3) << r.name;
            }
            // The fields carry the computed centre even where the representative point in the file
            // is 0,0.
            EXPECT_NEAR(circle.GetField(QStringLiteral("Ｘ座標")).toDouble(), east + r.centreX, 2e-3) << r.name;
            EXPECT_NEAR(circle.GetField(QStringLiteral("Ｙ座標")).toDouble(), north + r.centreY, 2e-3) << r.name;
        }
    }
}

TEST(DMBuilder, Utf8SheetWithKanjiInTheHeaderIsPlacedAndSizedByItsColumns)
{
    Header h;
    h.scale = 1000;
    h.originNorth = -12000;
    h.originEast = 30000;
    // A kanji takes three bytes in UTF-8 and two in CP932, so counting bytes as if they were
    // columns would misplace what follows the name.
    h.sheetName = QStringLiteral("東京都測量図").toUtf8();
    Annotation a{0, 0, 25, 0, 4, {}, QStringLiteral("道路").toUtf8(), ' ', {}};
    // The encoding has to be recognised without the byte-order mark too, and both runs must give
    // the same place, size and text.
    for (const QByteArray& bom : {QByteArray("\xEF\xBB\xBF"), QByteArray()}) {
        TestSink sink;
        const DMImportResult r = import(sink, bom + dmtest::file(h, {textElement(a, 1000, 2000)}));
        EXPECT_EQ(r.encoding, DMEncoding::Utf8);
        const auto s = shapes(sink.layer(QStringLiteral("sheet_Text")));
        ASSERT_EQ(s.size(), 1u);
        // DM Y 2000 is 2 m east of 30000, and DM X 1000 below is 1 m north of -12000. A header cut
        // at the wrong place would spoil both.
        EXPECT_NEAR(s[0]->GetPoint(0, 0).X, 30002.0, 1e-9);
        EXPECT_NEAR(s[0]->GetPoint(0, 0).Y, -11999.0, 1e-9);
        EXPECT_EQ(s[0]->ParamsOrNull()->Labels.FontSize, size("SIZE:2.5m"));
        EXPECT_EQ(s[0]->GetField(QStringLiteral("注記")).toString(), QStringLiteral("道路"));
    }
}

TEST(DMBuilder, PerCodeLayersAreStyledBySymbolFilesOrLibrary)
{
    // Stands in for the program folder and is deleted with its files when the test ends.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir root(tmp.path());
    // Symbol files are looked up by kind, line or sym, and then by the sheet's scale, so the
    // folder name has to match h.scale.
    ASSERT_TRUE(root.mkpath(QStringLiteral("dmrsc/line/2500")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("dmrsc/sym/2500")));
    // The name starts with layer code, item code and the figure in two digits: 31, 01, 00 here,
    // and 61, 21, 05 for the symbol below.
    ASSERT_TRUE(testsupport::writeFile(root.filePath(QStringLiteral("dmrsc/line/2500/31010000.svg")), "<svg/>"));
    ASSERT_TRUE(testsupport::writeFile(root.filePath(QStringLiteral("dmrsc/sym/2500/61210500.svg")), "<svg/>"));

    Header h;
    h.scale = 2500;
    h.unitCode = 10;
    // A fresh Element is a line record with layer 31 and item 01, so only the points are needed.
    // The two copies change just the layer code.
    Element lineFile; // 31 01, figure 0: a file
    lineFile.points = {{1, 2, 0}, {3, 4, 0}};
    Element lineLib = lineFile; // 32 01: the library has it
    lineLib.layer = "32";
    Element linePlain = lineFile; // 33 01: nobody has it
    linePlain.layer = "33";
    Element symFile = point(10, 10);
    symFile.layer = "61";
    symFile.item = "21";
    symFile.figure = 5;
    Element symNone = point(10, 10);
    symNone.layer = "62";

    TestSink sink;
    // The sink answers yes for this one name, which stands for a symbol of the library. The other
    // library names are left to the base rule.
    sink.symbols << QStringLiteral("LIBSVG:vrdmlin2500:32010000");
    const DMImportResult r = import(sink, dmtest::file(h, {lineFile, lineLib, linePlain, symFile, symNone}),
                                    DMReadMode::PerCode, QStringLiteral("/data/sheet.dm"), tmp.path());
    EXPECT_EQ(layerNames(sink),
              (QStringList{QStringLiteral("sheet_E23101"), QStringLiteral("sheet_E23201"),
                           QStringLiteral("sheet_E23301"), QStringLiteral("sheet_E56121"), QStringLiteral("sheet_E56201")}));

    const TGIS_ParamsSectionVector& f = sink.layer(QStringLiteral("sheet_E23101"))->Params();
    // Only the end of the path is compared, as the temporary folder differs from run to run.
    EXPECT_TRUE(f.Line.Symbol.endsWith(QStringLiteral("dmrsc/line/2500/31010000.svg")));
    EXPECT_EQ(f.Line.Width, size("SIZE: 2.5m"));
    const TGIS_ParamsSectionVector& lib = sink.layer(QStringLiteral("sheet_E23201"))->Params();
    // With no file for 32 01 the library is asked next, and the layer gets the library name with a
    // thin line.
    EXPECT_EQ(lib.Line.Symbol, QStringLiteral("LIBSVG:vrdmlin2500:32010000"));
    EXPECT_EQ(lib.Line.Width, size("SIZE:0.1pt"));
    const TGIS_ParamsSectionVector& plain = sink.layer(QStringLiteral("sheet_E23301"))->Params();
    // With neither file nor library symbol the line is drawn plain, in the sink's colour. Red 3
    // shows that each of the first three layers drew one colour.
    EXPECT_TRUE(plain.Line.Symbol.isEmpty());
    EXPECT_EQ(plain.Line.Color.Value, GisColorFromRGB(3, 0, 0)); // the colour of its own creation

    const TGIS_LayerVector* symLayer = sink.layer(QStringLiteral("sheet_E56121"));
    EXPECT_TRUE(symLayer->Params().Marker.Symbol.endsWith(QStringLiteral("61210500.svg")));
    EXPECT_EQ(symLayer->Params().Marker.Size, size("SIZE:7.5 m"));
    // The symbol is set on the shape as well as on the layer, and the two have to agree.
    EXPECT_EQ(shapes(sink.layer(QStringLiteral("sheet_E56121")))[0]->ParamsOrNull()->Marker.Symbol,
              symLayer->Params().Marker.Symbol);
    const TGIS_LayerVector* none = sink.layer(QStringLiteral("sheet_E56201"));
    // Without a symbol the point falls back to a small circle, so it stays visible.
    EXPECT_TRUE(none->Params().Marker.Symbol.isEmpty());
    EXPECT_EQ(none->Params().Marker.Size, size("SIZE:5.0 pt"));
    EXPECT_EQ(none->Params().Marker.Style, TGIS_MarkerStyle::Circle);
    EXPECT_EQ(r.missingSymbols, QStringList{QStringLiteral("LIBSVG:vrdmsym2500:62010000")});
}

TEST(DMBuilder, ReimportAppendsToTheLayersOfTheSameName)
{
    TestSink sink;
    const QByteArray bytes = dmtest::file(Header{}, {point(1, 1)});
    import(sink, bytes);
    import(sink, bytes);
    ASSERT_EQ(sink.layers.size(), 1u);
    // The second read finds sheet_Symbol by name and adds its point there, so the layer grows and
    // no twin of it appears.
    EXPECT_EQ(sink.layers[0]->ShapeCount(), 2);
    // addLayers runs for each import, also for the second one that brings no new layer.
    EXPECT_EQ(sink.groups.size(), 2);
}

// ------------------------------------------------------------------ reader

TEST(DMReader, FileImportReportsSkipsAndArcsOnceAndClosesProgress)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    Element bad = point(1, 1);
    // Overwrites column 13 of the record, where the element number stands, with a letter. The
    // reader has to drop the element with that reason and go on with the next.
    bad.patches = {{13, "x"}};
    Element arc;
    arc.type = "E4";
    const QString path = tmp.filePath(QStringLiteral("sheet.dm"));
    ASSERT_TRUE(testsupport::writeFile(path, dmtest::file(Header{}, {point(1, 1), bad, arc, bad})));

    // Catches message boxes for as long as it lives, so it has to be in place before the import
    // starts.
    platform::ScopedMessageFake fake;
    TestSink sink;
    const DMImportResult r = ImportDMFile(sink, path, DMImportOptions{});
    EXPECT_EQ(r.shapes, 1);
    EXPECT_EQ(r.skippedElementLines, (std::vector<int>{7, 9}));
    ASSERT_FALSE(sink.stages.begun.isEmpty());
    EXPECT_EQ(sink.stages.begun.first(), QStringLiteral("DMデータ読み込み中"));
    // Exactly one end: a second would be as wrong as none.
    EXPECT_EQ(sink.stages.ended, 1);
    EXPECT_TRUE(fake.texts().isEmpty()); // the reader shows nothing itself
    const TGIS_IssueList told = DMImportMessages(r);
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0].Severity, TGIS_IssueSeverity::Information);
    EXPECT_EQ(told[1].Severity, TGIS_IssueSeverity::Information);
    const QStringList texts = messageTexts(r);
    // The counts of circles and arcs come first, before the elements that could not be read.
    EXPECT_EQ(texts[0], QStringLiteral("円データが 0個、円弧データが 1個ありましたのでパスしました。\r"
                                       "現在対応予定中(線分化するなどを提案)"));
    // The message gives the number, then the path, then one reason for each line, separated by
    // carriage returns.
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("読み込めない要素が 2件 ありましたのでパスしました\r") + path + u'\r'))
        << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("7行目: 要素識別番号が数値ではありません")));
    EXPECT_TRUE(texts[1].contains(QStringLiteral("9行目: ")));

    // A file that cannot be read: one error, progress closed, nothing added.
    fake.clear();
    TestSink none;
    const DMImportResult missing = ImportDMFile(none, tmp.filePath(QStringLiteral("absent.dm")), DMImportOptions{});
    EXPECT_FALSE(missing.opened);
    // The progress is closed on the failing way out too; otherwise it would stay open on the
    // user's screen.
    EXPECT_EQ(none.stages.ended, 1);
    EXPECT_TRUE(none.layers.empty());
    EXPECT_TRUE(fake.texts().isEmpty());
    const TGIS_IssueList notRead = DMImportMessages(missing);
    ASSERT_EQ(notRead.size(), 1);
    // A file that could not be read is a warning, while elements passed over in a file that was
    // read are information.
    EXPECT_EQ(notRead[0].Severity, TGIS_IssueSeverity::Warning);
    EXPECT_TRUE(notRead[0].Message.startsWith(QStringLiteral("DMファイルを読み込めません")));
}

TEST(DMReader, FilesWithNothingToReadGetOneMessageNamingThem)
{
    QByteArray binary(4096, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char& c : binary)
        c = char(rng.bounded(1, 256)); // no NUL anywhere
    // Each row has the file's content, the problem the reader must find and a piece of the text
    // the user must see. The last row is well formed apart from its missing sheet header.
    struct Row {
        const char* name;
        QByteArray bytes;
        DMFileProblem problem;
        const char* says;
    } rows[] = {
        {"empty", {}, DMFileProblem::Empty, "空です"},
        {"byte-order mark only", "\xEF\xBB\xBF", DMFileProblem::Empty, "空です"},
        {"blank lines", "\r\n    \r\n\t\n\n", DMFileProblem::BlankLines, "空白の行しかありません"},
        {"binary without NUL", binary, DMFileProblem::NotText, "テキストではない"},
        {"text that is no DM", "name,x,y\nA,1,2\n", DMFileProblem::NotDM, "レコード"},
        {"no M record", dmtest::file(std::nullopt, {point(1, 1)}), DMFileProblem::NoSheetHeader, "図郭ヘッダ（Mレコード）"},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (const Row& r : rows) {
        // The row name becomes the file name, with underscores for blanks, so a message that
        // quotes the path also tells the case.
        const QString path = tmp.filePath(QStringLiteral("%1.dm").arg(QString::fromLatin1(r.name).replace(u' ', u'_')));
        ASSERT_TRUE(testsupport::writeFile(path, r.bytes));
        platform::ScopedMessageFake fake;
        TestSink sink;
        const DMImportResult res = ImportDMFile(sink, path, DMImportOptions{});
        EXPECT_EQ(res.problem, r.problem) << r.name;
        // These files exist and can be opened on disk; opened means that a sheet could be read
        // from them.
        EXPECT_FALSE(res.opened) << r.name;
        EXPECT_TRUE(sink.layers.empty()) << r.name;
        EXPECT_TRUE(sink.groups.isEmpty()) << r.name; // not even an empty group
        EXPECT_EQ(sink.stages.ended, 1) << r.name;
        EXPECT_TRUE(fake.texts().isEmpty()) << r.name;
        const QStringList texts = messageTexts(res);
        // One message and no more: the reason must not be followed by a list of skipped lines.
        ASSERT_EQ(texts.size(), 1) << r.name;
        EXPECT_TRUE(texts[0].contains(path)) << r.name;
        EXPECT_TRUE(texts[0].contains(QString::fromUtf8(r.says))) << r.name << texts[0].toStdString();
    }
}

TEST(DMReader, SkipReasonsAndWarningsReachTheUserInOneBoxEach)
{
    std::vector<Element> elements{point(1, 1)};
    // More bad elements than the message lists one by one, so that the cut at 20 is tested.
    for (int i = 0; i < 25; ++i) {
        Element bad = point(1, 1);
        bad.patches = {{13, "x"}};
        elements.push_back(bad);
    }
    Element shortText = textElement({0, 0, 10, 0, 4, QString(32, QChar(u'あ')), {}, 0, {}});
    shortText.dataCount = 40; // more characters than the file holds
    elements.push_back(shortText);
    QByteArray bytes = dmtest::file(Header{}, elements);
    // Done on the finished sheet, so the records themselves are the same as with normal line ends.
    bytes.replace("\r\n", "\r"); // old Macintosh line ends

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("sheet.dm"));
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
    platform::ScopedMessageFake fake;
    TestSink sink;
    const DMImportResult r = ImportDMFile(sink, path, DMImportOptions{});
    EXPECT_TRUE(r.crLineEnds);
    // The good point and the short annotation. The annotation is kept with the characters it has
    // and gives a warning, not a skip.
    EXPECT_EQ(r.shapes, 2);
    ASSERT_EQ(r.skipped.size(), 25u);
    EXPECT_TRUE(fake.texts().isEmpty());
    const QStringList texts = messageTexts(r);
    ASSERT_EQ(texts.size(), 2);
    // Skipped elements: the first 20 with their reasons, then how many more.
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("読み込めない要素が 25件 ありましたのでパスしました")));
    EXPECT_TRUE(texts[0].contains(path));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("7行目: 要素識別番号が数値ではありません")));
    // Counts the lines with a reason: 20 of the 25 are written out, and the last line of the
    // message tells of the other 5.
    EXPECT_EQ(texts[0].count(QStringLiteral("行目: ")), 20);
    EXPECT_TRUE(texts[0].endsWith(QStringLiteral("ほか5件")));
    // The warnings, last, in one box: the line ends and the short annotation.
    EXPECT_TRUE(texts[1].contains(path));
    EXPECT_TRUE(texts[1].contains(QStringLiteral("CRだけ")));
    EXPECT_TRUE(texts[1].contains(QStringLiteral("行目: 注記の文字がデータ数 40 に対して 32文字しかありません")));

    // A NUL part-way: what came before stays, and the stop is told in the box.
    fake.clear();
    const QByteArray stopped = dmtest::file(Header{}, {point(1, 1)}) + QByteArray("E5\0", 3) + "\r\n";
    ASSERT_TRUE(testsupport::writeFile(path, stopped));
    TestSink s2;
    const DMImportResult r2 = ImportDMFile(s2, path, DMImportOptions{});
    EXPECT_TRUE(r2.stopped);
    EXPECT_EQ(r2.shapes, 1);
    ASSERT_EQ(messageTexts(r2).size(), 1);
    EXPECT_TRUE(messageTexts(r2)[0].contains(QStringLiteral("7行目: NUL文字があるため")));
}

TEST(DMReader, ProgressIsThrottledAndGarbageNeverCrashes)
{
    std::vector<Element> many;
    for (int i = 0; i < 3000; ++i) {
        // Each line differs in number and place. Numbers start at 1 and could not pass 9999 even
        // with a longer loop.
        Element e;
        e.id = i % 9999 + 1;
        e.points = {{i, i, 0}, {i + 1, i + 2, 0}, {i + 3, i + 4, 0}};
        many.push_back(e);
    }
    const QByteArray bytes = dmtest::file(Header{}, many);
    TestSink sink;
    const DMImportResult r = import(sink, bytes);
    EXPECT_EQ(r.shapes, 3000);
    // Updates come by the clock, not one a record: a tenth of the records would
    // take a read of 15 s at one update per 50 ms.
    EXPECT_GE(sink.stages.reports.size(), 1);
    EXPECT_LT(sink.stages.reports.size(), 300);

    // Starts from a good sheet, so the damage falls on records the reader would otherwise accept,
    // in the header or in any element.
    QByteArray garbage = bytes;
    QRandomGenerator rng(99);
    // Overwrites up to 1500 bytes at places drawn from a fixed seed. The values start at 1,
    // because a NUL would stop the read early and leave most of the damage untested.
    for (int i = 0; i < 1500; ++i)
        garbage[qsizetype(rng.bounded(int(garbage.size())))] = char(rng.bounded(1, 256));
    TestSink g;
    const DMImportResult gr = import(g, garbage);
    EXPECT_EQ(g.stages.ended, 1);
    // The sheet has 3000 elements, so some outlive the damage, and the reader has to carry on past
    // the broken ones to reach them.
    EXPECT_GT(gr.shapes, 0);
}
