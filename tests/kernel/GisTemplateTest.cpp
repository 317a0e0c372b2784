// Page templates (".tpl"): what the reader makes of bytes, what it refuses, and
// that the writer's output reads back as the same document.
#include "kernel/GisTemplate.h"
#include "kernel/GisTemplatePrint.h"
#include "platform/TextCodec.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using K = TGIS_TemplateElementKind;

// One text covers the reader's tolerance: lower-case section names and values, spaces after
// commas, a comment line, an unknown section and a repeated one.
TEST(GisTemplate, ReadsPageAndElementsInFileOrder)
{
    const QByteArray text = "; sample\r\n"
                            "[PAGE]\r\nSIZE=a3\r\nORIENTATION=landscape\r\n"
                            "[TEXT2]\r\nRECT=10,5,100,8\r\nTEXT=表題\r\nALIGN=center\r\nFONTSIZE=14\r\nBOLD=1\r\n"
                            "[map1]\r\nRECT=10, 20, 380, 250\r\nFRAME=1\r\nFRAMEWIDTH=0.5\r\n"
                            "[SCALEBAR1]\r\nRECT=10,275,80,12\r\nMAP=1\r\nCOLOR=#ff0000\r\n"
                            "[NORTHARROW1]\r\nRECT=370,22,15,15\r\n"
                            "[UNKNOWN1]\r\nRECT=1,1,1,1\r\n"
                            "[IMAGE1]\r\nRECT=300,270,40,20\r\nPATH=logo.png\r\n"
                            "[MAP1]\r\nRECT=0,0,1,1\r\n";
    TGIS_TemplateDocument doc;
    QString error;
    ASSERT_TRUE(GisReadTemplate(text, doc, &error)) << error.toStdString();
    EXPECT_EQ(doc.Page.SizeName, QStringLiteral("A3"));
    EXPECT_TRUE(doc.Page.Landscape);
    // A3 is 297 by 420 mm upright; landscape swaps the sides.
    EXPECT_EQ(doc.Page.LaidOut(), QSizeF(420, 297));
    ASSERT_EQ(doc.Elements.size(), 5u); // unknown section skipped, second MAP1 ignored
    EXPECT_EQ(doc.Elements[0].Kind, K::Text);
    // The index is the number in the section's name, not the position in the file: TEXT2 comes
    // first but keeps 2.
    EXPECT_EQ(doc.Elements[0].Index, 2);
    EXPECT_EQ(doc.Elements[0].Text, QStringLiteral("表題"));
    // ALIGN sets only the horizontal part; the vertical centring comes with it.
    EXPECT_EQ(doc.Elements[0].Align, Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_TRUE(doc.Elements[0].Bold);
    EXPECT_DOUBLE_EQ(doc.Elements[0].FontSize, 14.0);
    EXPECT_EQ(doc.Elements[1].Kind, K::Map);
    EXPECT_EQ(doc.Elements[1].Rect, QRectF(10, 20, 380, 250));
    EXPECT_TRUE(doc.Elements[1].Frame);
    EXPECT_DOUBLE_EQ(doc.Elements[1].FrameWidth, 0.5);
    EXPECT_EQ(doc.Elements[2].Color, QColor(255, 0, 0));
    EXPECT_EQ(doc.Elements[3].Kind, K::NorthArrow);
    EXPECT_EQ(doc.Elements[4].Path, QStringLiteral("logo.png"));
}

// Nothing in the file names its encoding. The reader has to recognise CP932 bytes by itself, as it
// takes UTF-8 in the test above.
TEST(GisTemplate, ReadsCp932Text)
{
    const QByteArray bytes = "[PAGE]\r\n[TEXT1]\r\nRECT=1,1,10,5\r\nTEXT=" + platform::encodeCp932(QStringLiteral("図面名")) + "\r\n";
    TGIS_TemplateDocument doc;
    ASSERT_TRUE(GisReadTemplate(bytes, doc));
    ASSERT_EQ(doc.Elements.size(), 1u);
    EXPECT_EQ(doc.Elements[0].Text, QStringLiteral("図面名"));
}

TEST(GisTemplate, RefusesWhatIsNotATemplateOfOurs)
{
    struct Case {
        const char* name;
        // A byte array and not a C string, because the binary case starts with a zero byte and
        // needs its length of 7 given.
        QByteArray bytes;
    };
    // Each row has a single reason to be refused. "0x100" is a custom size of width 0 by height
    // 100, and the last rectangle has a width of 0.
    const Case cases[] = {
        {"empty", ""},
        {"binary", QByteArray("\x00\x01\x02PK\x03\x04", 7)},
        {"no page section", "[MAP1]\r\nRECT=1,1,10,10\r\n"},
        {"unknown paper", "[PAGE]\r\nSIZE=A9\r\n"},
        {"bad custom size", "[PAGE]\r\nSIZE=0x100\r\n"},
        {"rect missing", "[PAGE]\r\n[MAP1]\r\nFRAME=1\r\n"},
        {"rect not numbers", "[PAGE]\r\n[MAP1]\r\nRECT=a,b,c,d\r\n"},
        {"rect without size", "[PAGE]\r\n[TEXT1]\r\nRECT=1,1,0,5\r\n"},
    };
    for (const Case& c : cases) {
        TGIS_TemplateDocument doc;
        // A mark in the caller's document: a refused read must leave it as it was, not half
        // filled.
        doc.Page.SizeName = QStringLiteral("untouched");
        QString error;
        EXPECT_FALSE(GisReadTemplate(c.bytes, doc, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(doc.Page.SizeName, QStringLiteral("untouched")) << c.name;
    }
}

TEST(GisTemplate, WrittenDocumentReadsBackTheSameThroughAFile)
{
    TGIS_TemplateDocument doc;
    // Without a paper name the page is described by Size alone, here with a fraction that the
    // written text has to keep.
    doc.Page.SizeName.clear();
    doc.Page.Size = QSizeF(200.5, 300);
    doc.Page.Landscape = true;
    TGIS_TemplateElement map;
    map.Kind = K::Map;
    map.Rect = QRectF(10.25, 20, 150, 100);
    map.Frame = true;
    TGIS_TemplateElement legend;
    legend.Kind = K::Legend;
    // The document holds no map with index 2; the reference must come back as it is, without being
    // checked or corrected.
    legend.Map = 2;
    legend.Rect = QRectF(1, 2, 3, 4);
    legend.Font = QStringLiteral("Noto Sans CJK JP");
    TGIS_TemplateElement text;
    text.Kind = K::Text;
    text.Index = 7;
    text.Rect = QRectF(5, 5, 50, 9);
    // The value contains "=" and ";", which also separate keys and start comments in the format,
    // so only the first "=" of a line may split it.
    text.Text = QStringLiteral("測量図 = 1/500; 「確認」");
    text.Align = Qt::AlignRight | Qt::AlignVCenter;
    text.Color = QColor(0, 0, 128);
    TGIS_TemplateElement image;
    image.Kind = K::Image;
    image.Rect = QRectF(9, 9, 9, 9);
    image.Path = QStringLiteral("画像/logo.png");
    // The order differs from the order of creation, and the comparison below covers it, since the
    // elements are compared as a sequence.
    doc.Elements = {text, map, legend, image};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.tpl"));
    QString error;
    ASSERT_TRUE(GisSaveTemplate(path, doc, &error)) << error.toStdString();
    TGIS_TemplateDocument back;
    ASSERT_TRUE(GisLoadTemplate(path, back, &error)) << error.toStdString();
    EXPECT_EQ(back, doc);
    // The lowest free number is given, not the highest plus one: with only TEXT7 present it is 1,
    // and with MAP1 taken it is 2.
    EXPECT_EQ(doc.NextIndex(K::Text), 1);
    EXPECT_EQ(doc.NextIndex(K::Map), 2);
    EXPECT_FALSE(GisLoadTemplate(dir.filePath(QStringLiteral("missing.tpl")), back, &error));
}

// Reads the templates delivered with the program, so an edit that breaks one of them shows up
// here.
TEST(GisTemplate, ShippedSamplesRead)
{
    struct Case {
        const char* file;
        QSizeF page;
    };
    // The sizes are those after orientation: A4 stands upright, A3 lies on its side.
    for (const Case& c : {Case{"A4.tpl", {210, 297}}, Case{"A3.tpl", {420, 297}}}) {
        TGIS_TemplateDocument doc;
        QString error;
        const QString path = testsupport::fixturePath(QStringLiteral("../../resources/print/") + QString::fromLatin1(c.file));
        ASSERT_TRUE(GisLoadTemplate(path, doc, &error)) << c.file << " " << error.toStdString();
        EXPECT_EQ(doc.Page.LaidOut(), c.page) << c.file;
        // Index 1 of each of these kinds must be there; an image is not required.
        for (K kind : {K::Map, K::Legend, K::ScaleBar, K::NorthArrow, K::Text})
            EXPECT_NE(doc.Find(kind, 1), nullptr) << c.file << " " << GisTemplateKindName(kind).toStdString();
        for (const TGIS_TemplateElement& e : doc.Elements)
            EXPECT_TRUE(QRectF(QPointF(0, 0), c.page).contains(e.Rect)) << c.file << " " << e.SectionName().toStdString();
    }
}

// Sets properties from text, as an editing table does: a good value changes the element, a bad one
// is refused and changes nothing.
TEST(GisTemplate, ElementPropertiesReadOrRefuse)
{
    struct Case {
        const char* key;
        const char* text;
        bool ok;
    };
    // Keys match in either case. A position may be negative, but a width of 0 is refused, as are a
    // map number of 0 and a key that does not exist.
    const Case cases[] = {{"LEFT", "12.5", true},  {"top", "-3", true},   {"WIDTH", "0", false},   {"HEIGHT", "x", false},
                          {"FRAME", "1", true},    {"FRAME", "yes", false}, {"COLOR", "#00ff00", true}, {"COLOR", "nope", false},
                          {"MAP", "2", true},      {"MAP", "0", false},   {"ALIGN", "right", true}, {"ALIGN", "middle", false},
                          {"FONTSIZE", "8", true}, {"FONTSIZE", "-1", false}, {"TEXT", "題", true},   {"SHAPE", "1", false}};
    // One element goes through all rows, so the accepted values add up and are checked together
    // after the loop.
    TGIS_TemplateElement e;
    e.Kind = K::Text;
    e.Rect = QRectF(1, 2, 3, 4);
    for (const Case& c : cases) {
        const TGIS_TemplateElement before = e;
        EXPECT_EQ(GisSetTemplateElementProperty(e, QString::fromLatin1(c.key), QString::fromUtf8(c.text)), c.ok) << c.key;
        if (!c.ok)
            EXPECT_EQ(e, before) << c.key;
    }
    // LEFT and TOP move the rectangle and keep its size: 1, 2, 3, 4 becomes 12.5, -3, 3, 4.
    EXPECT_EQ(e.Rect, QRectF(12.5, -3, 3, 4));
    EXPECT_EQ(e.Color, QColor(0, 255, 0));
    EXPECT_EQ(e.Align, Qt::AlignRight | Qt::AlignVCenter);
    // What the table shows is what reads back.
    TGIS_TemplateElement copy;
    // Set directly, because the copy has to be a text element like e before the values are put in
    // and compared.
    copy.Kind = K::Text;
    for (const auto& [key, text] : GisTemplateElementProperties(e))
        EXPECT_TRUE(GisSetTemplateElementProperty(copy, key, text)) << key.toStdString();
    copy.Map = e.Map; // a text describes no map: the table leaves MAP out
    EXPECT_EQ(copy, e);
}

// The bar takes the longest length of 1, 2 or 5 times a power of ten that fits the room: 58 gives
// 50, 290 gives 200, and 100 fits exactly.
TEST(GisTemplate, ScaleBarLengthsAreRoundAndFit)
{
    struct Case {
        double room, length;
        const char* label;
    };
    // The unit follows the length: 1000 is shown as 1 km and 0.2 as 20 cm. Room of zero or less
    // gives length 0.
    const Case cases[] = {{58, 50, "50 m"},   {290, 200, "200 m"}, {100, 100, "100 m"}, {9.99, 5, "5 m"},
                          {1500, 1000, "1 km"}, {0.3, 0.2, "20 cm"}, {0, 0, ""},          {-1, 0, ""}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(GisRoundScaleBarLength(c.room), c.length) << c.room;
        // A length of 0 means no bar, so there is no label to compare.
        if (c.length > 0)
            EXPECT_EQ(GisScaleBarLabel(c.length), QString::fromUtf8(c.label)) << c.room;
    }
}

} // namespace
