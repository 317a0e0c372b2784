// Map-tip templates: filling, the last entry winning, the file's encodings, and
// templates that would never finish with a rescanning fill.
#include "shared/unit_maptip.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// MapTipList is global, so it is cleared both before and after each test; otherwise entries from
// one test could match the layer of another.
struct MapTipFixture : ::testing::Test {
    TGIS_LayerVector layer;
    TGIS_Shape* shape = nullptr;

    void SetUp() override
    {
        MapTipList.clear();
        layer.SetName(QStringLiteral("Stations"));
        layer.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 40);
        layer.AddField(QStringLiteral("AREA"), TGIS_FieldType::Float, 10, 2);
        shape = layer.CreateShape(TGIS_ShapeType::Point);
        shape->AddPart();
        shape->AddPoint(TGIS_Point(1, 2));
        shape->SetField(QStringLiteral("NAME"), QStringLiteral("駅"));
        shape->SetField(QStringLiteral("AREA"), 12.5);
    }
    void TearDown() override { MapTipList.clear(); }
};

TEST_F(MapTipFixture, FillsFieldsAndLineBreaks)
{
    // The templates hold a backslash followed by n as two characters, and the fill turns the pair
    // into a single carriage return. Unknown fields vanish, while brackets that form no pair stay
    // as text.
    struct Case {
        const char* what;
        QString templ;
        QString expected;
    } cases[] = {
        {"two fields and a line break", QStringLiteral("名称:[NAME]\\n面積:[AREA]"), QStringLiteral("名称:駅\r面積:12.5")},
        {"the same placeholder twice", QStringLiteral("[NAME]/[NAME]"), QStringLiteral("駅/駅")},
        {"a field the layer lacks", QStringLiteral("x[NOPE]y"), QStringLiteral("xy")},
        {"field names ignore case", QStringLiteral("[name]"), QStringLiteral("駅")},
        {"a [ without ]", QStringLiteral("a[NAME"), QStringLiteral("a[NAME")},
        {"a ] before the first [", QStringLiteral("a]b[NAME]"), QStringLiteral("a]b駅")},
        {"no placeholder", QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillTemplateFields(*shape, c.templ), c.expected) << c.what;
}

TEST_F(MapTipFixture, InsertedValuesAreNeverReadAsPlaceholders)
{
    // The value itself looks like a placeholder and a line break. Both must come out unchanged,
    // which holds only if inserted text is not scanned again; a rescanning fill would replace
    // [NAME] with itself forever.
    shape->SetField(QStringLiteral("NAME"), QStringLiteral("[NAME]\\n"));
    EXPECT_EQ(FillTemplateFields(*shape, QStringLiteral("<[NAME]>")), QStringLiteral("<[NAME]\\n>"));
}

TEST_F(MapTipFixture, LastEntryOfTheLayerWinsWithBracesAsBrackets)
{
    // Two entries match "Stations" when case is ignored, and the later one is used. The final
    // entry has an empty name and must not act as a wildcard.
    MapTipList = {{QStringLiteral("STATIONS"), QStringLiteral("first [NAME]")},
                  {QStringLiteral("Other"), QStringLiteral("other")},
                  {QStringLiteral("stations"), QStringLiteral("last {NAME}")},
                  {QString(), QStringLiteral("never")}};
    EXPECT_EQ(GetMapTipText(*shape), QStringLiteral("last 駅"));

    // The layer's name is looked up at the time of the call, so renaming it leaves the same shape
    // without a template.
    layer.SetName(QStringLiteral("NoTemplate"));
    EXPECT_TRUE(GetMapTipText(*shape).isEmpty());
}

TEST_F(MapTipFixture, LoadsCp932AndBomFilesKeepingEarlierEntries)
{
    QTemporaryDir dir;
    const QString cp932 = dir.filePath("tips.txt");
    // Anything after the second @ is dropped. The blank line counts as an entry, but the final
    // line end does not start another, hence 3 below.
    ASSERT_TRUE(testsupport::writeFile(cp932, platform::encodeCp932(QStringLiteral("駅@名称:[NAME]@ignored\r\n\r\nOther@x\r\n"))));
    const QString bom = dir.filePath("bom.txt");
    // The byte order mark is what marks this file as UTF-8 and not CP932.
    ASSERT_TRUE(testsupport::writeFile(bom, QByteArray("\xEF\xBB\xBF") + QStringLiteral("線路@区間{NAME}").toUtf8()));

    EXPECT_EQ(LoadMapTipTemplates(cp932), 3);
    EXPECT_EQ(LoadMapTipTemplates(bom), 1);
    // The second load appends, so the total is 3 + 1; stopping here on a mismatch protects the
    // indexing below.
    ASSERT_EQ(MapTipList.size(), 4);
    EXPECT_EQ(MapTipList[0].LayerName, QStringLiteral("駅"));
    EXPECT_EQ(MapTipList[0].Template, QStringLiteral("名称:[NAME]"));
    EXPECT_TRUE(MapTipList[1].LayerName.isEmpty());
    EXPECT_EQ(MapTipList[3].LayerName, QStringLiteral("線路"));
    // Braces are stored as read; they become brackets only when the tip text is built.
    EXPECT_EQ(MapTipList[3].Template, QStringLiteral("区間{NAME}"));

    // A file that cannot be read gives -1 and leaves the entries already loaded in place.
    EXPECT_EQ(LoadMapTipTemplates(dir.filePath("missing.txt")), -1);
    EXPECT_EQ(MapTipList.size(), 4);
    FreeMapTipTemplates();
    EXPECT_TRUE(MapTipList.isEmpty());
}

} // namespace
