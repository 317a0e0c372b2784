// The bulk colour tool's logic on generated layers of a map with no viewer and
// no widget header: hollow polygons without options, one section of several,
// options on a single-section layer, other shape types and a bad transparency.
#include "tools/ToolLogicFixture.h"
#include "tools/analysis/ColorPropertyLayers.h"

#include "kernel/GisParams.h"
#include "tools/analysis/ColorPropertyLogic.h"

namespace {

const TGIS_Color kRed = GisColorFromRGB(255, 0, 0);
const TGIS_Color kBlue = GisColorFromRGB(0, 0, 255);

struct ColorPropertyLogicTest : ColorPropertyFixture<ToolLogicFixture> {
    QList<TStyleNodeData> pick(std::initializer_list<std::pair<const char*, int>> which)
    {
        const QList<TStyleNodeData> all = StyleNodes(map);
        QList<TStyleNodeData> out;
        for (const auto& [name, section] : which)
            for (const TStyleNodeData& n : all)
                if (n.LayerName == QString::fromUtf8(name) && n.Section == section)
                    out.append(n);
        return out;
    }
};

TEST_F(ColorPropertyLogicTest, NodesListLayersAndTheirSections)
{
    const QList<TStyleNodeData> nodes = StyleNodes(map);
    ASSERT_EQ(nodes.size(), 6);
    EXPECT_EQ(nodes[0].LayerName, QStringLiteral("poly"));
    EXPECT_EQ(nodes[0].SectionCount, 1);
    EXPECT_EQ(nodes[1].LayerName, QStringLiteral("sec"));
    EXPECT_EQ(nodes[1].Section, -1);
    EXPECT_EQ(nodes[1].SectionCount, 3);
    EXPECT_EQ(nodes[3].Section, 1);
    EXPECT_EQ(nodes[3].Legend, QStringLiteral("道路"));
    EXPECT_EQ(nodes[3].Query, QStringLiteral("kind = 1"));
    EXPECT_EQ(nodes[3].SectionCount, 0);
    EXPECT_EQ(sections->ParamsList().Selected(), 2) << "left with its last section";
    EXPECT_EQ(nodes[5].LayerName, QStringLiteral("line"));
}

TEST_F(ColorPropertyLogicTest, StylesFollowTheShapeTypeAndTheOptions)
{
    // Without the options: a polygon becomes hollow with the colour as its outline.
    TColorOptions none;
    const TGIS_Color fillBefore = polygons->Params().Area.Color.Value;
    EXPECT_TRUE(ApplyLayerColors(map, pick({{"poly", -1}, {"line", -1}}), kRed, none).Completed);
    EXPECT_EQ(polygons->Params().Area.OutlineColor.Value, kRed);
    EXPECT_EQ(polygons->Params().Area.Pattern, TGIS_BrushStyle::Clear);
    EXPECT_EQ(polygons->Params().Area.Color.Value, fillBefore);
    EXPECT_EQ(lines->Params().Line.Color.Value, kRed);
    EXPECT_EQ(lines->Params().Marker.Color.Value, kRed);

    // Options on a single-section layer: fill, outline and pattern; the transparency stays.
    TColorOptions shown;
    shown.Shown = true;
    shown.Outline = kBlue;
    shown.Pattern = 2; // 横線
    shown.Transparency = QStringLiteral("40");
    EXPECT_TRUE(ApplyLayerColors(map, pick({{"poly", -1}}), kRed, shown).Completed);
    EXPECT_EQ(polygons->Params().Area.Color.Value, kRed);
    EXPECT_EQ(polygons->Params().Area.OutlineColor.Value, kBlue);
    EXPECT_EQ(polygons->Params().Area.Pattern, TGIS_BrushStyle::Horizontal);
    EXPECT_EQ(polygons->Transparency(), 100);

    // One section of several: only it changes, it is left selected, the transparency is set.
    const TGIS_ParamsSectionVector other = sections->ParamsList().Items(0);
    EXPECT_TRUE(ApplyLayerColors(map, pick({{"sec", 1}}), kRed, shown).Completed);
    EXPECT_EQ(sections->ParamsList().Selected(), 1);
    EXPECT_EQ(sections->ParamsList().Items(1).Area.Color.Value, kRed);
    EXPECT_TRUE(sections->ParamsList().Items(0) == other);
    EXPECT_EQ(sections->Transparency(), 40);
}

TEST_F(ColorPropertyLogicTest, ABadTransparencyChangesNothing)
{
    TColorOptions shown;
    shown.Shown = true;
    shown.Transparency = QStringLiteral("4O");
    const TGIS_ParamsList before = polygons->ParamsList();
    const TToolRunResult run = ApplyLayerColors(map, pick({{"poly", -1}, {"sec", 2}}), kRed, shown);
    EXPECT_FALSE(run.Completed);
    EXPECT_EQ(run.Texts(), QStringList{QStringLiteral("'4O' は有効な整数値ではありません")});
    EXPECT_EQ(run.Issues.front().Severity, TGIS_RunSeverity::Warning);
    EXPECT_TRUE(polygons->ParamsList() == before);
    EXPECT_NE(sections->ParamsList().Items(2).Area.Color.Value, kRed);
}

} // namespace
