// The overlap selection on a map alone.
#include "tools/checks/OverlapFixture.h"

namespace {

using OverlapLogicTest = OverlapFixture<OverlayLogicFixture>;

} // namespace

TEST_F(OverlapLogicTest, PatternTableAndCopyOrder)
{
    addBox(*overlay, 0, 0, 10, 10, {{"kind", "a"}});
    addBox(*overlay, 20, 0, 30, 10, {{"kind", "b"}});
    struct Row {
        const char* name;
        TGIS_ShapeType type;
        std::vector<OverlayPart> parts;
    };
    // The first overlay box spans 0 to 10 both ways, the second 20 to 30 across. A shape counts
    // when the interiors meet and it also reaches outside the overlay box. Lying wholly inside,
    // containing the box, sharing an edge or running along one does not count, so only
    // "overlapping", "both" and "line across" qualify.
    const std::vector<Row> rows = {
        {"inside", TGIS_ShapeType::Polygon, {overlayBox(2, 2, 4, 4)}},
        {"overlapping", TGIS_ShapeType::Polygon, {overlayBox(5, 5, 15, 15)}},
        {"containing", TGIS_ShapeType::Polygon, {overlayBox(-5, -5, 15, 15)}},
        {"touching", TGIS_ShapeType::Polygon, {overlayBox(10, 0, 12, 10)}},
        {"both", TGIS_ShapeType::Polygon, {overlayBox(8, 2, 22, 4)}},
        {"line across", TGIS_ShapeType::Arc, {{{-5, 5}, {5, 5}}}},
        {"line inside", TGIS_ShapeType::Arc, {{{1, 1}, {2, 2}}}},
        {"line on the edge", TGIS_ShapeType::Arc, {{{0, -5}, {0, 15}}}},
        {"far", TGIS_ShapeType::Polygon, {overlayBox(50, 50, 60, 60)}},
    };
    for (const Row& r : rows)
        addShape(*input, r.type, r.parts, {{"name", r.name}});
    // Counts copies, not input shapes: three shapes match, and "both" is copied once for each
    // overlay box.
    EXPECT_EQ(RunOverlapSelection(map, params(), feedback).Copied, 4);
    // Overlay order first, then input order: "both" overlaps both overlay shapes.
    EXPECT_EQ(copiedNames(), (QStringList{"overlapping", "both", "line across", "both"}));
    TGIS_LayerVector* out = vectorLayer("_overlap");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FindField("name"), 0);

    // A second run adds the copies again; the queries limit both sides.
    TOverlapParams p = params();
    p.OverlayQuery = "kind = 'b'";
    p.InputQuery = "name <> 'x'";
    // With the overlay limited to the second box, "both" (8 to 22 across) is the one shape that
    // reaches it; its copy joins the four already in the output.
    EXPECT_EQ(RunOverlapSelection(map, p, feedback).Copied, 1);
    EXPECT_EQ(copiedNames().size(), 5);
    EXPECT_TRUE(fake.messages().isEmpty());
}

TEST_F(OverlapLogicTest, MissingNamesChangeNothing)
{
    addBox(*overlay, 0, 0, 10, 10);
    addBox(*input, 5, 5, 15, 15);
    QStringList told;
    // Runs one refused set of parameters and gathers its texts in told, so the order of the calls
    // below is the order of the messages.
    auto run = [&](const TOverlapParams& p) {
        const TOverlapResult r = RunOverlapSelection(map, p, feedback);
        EXPECT_FALSE(r.Completed);
        for (const TGIS_RunIssue& issue : r.Issues)
            EXPECT_EQ(issue.Severity, TGIS_RunSeverity::Warning);
        told << r.Texts();
        return r.Copied;
    };
    TOverlapParams p = params();
    p.InputLayer = "nosuch";
    EXPECT_EQ(run(p), -1);
    p = params();
    p.OverlayLayer = "";
    EXPECT_EQ(run(p), -1);
    p = params();
    p.InputQuery = "name = = 1";
    EXPECT_EQ(run(p), -1);
    // The third text reports the query and is covered by the count alone.
    EXPECT_EQ(told.mid(0, 2), (QStringList{"対象のレイヤーを選択してください", "オーバーレイのレイヤーを選択してください"}));
    EXPECT_EQ(told.size(), 3);
    EXPECT_TRUE(fake.messages().isEmpty());
    EXPECT_EQ(layersNamed("_overlap"), 0);
}

TEST_F(OverlapLogicTest, OverlayShapesAreTakenIntoTheInputSystem)
{
    ASSERT_TRUE(overlay->SetCSByEPSG(4326));
    ASSERT_TRUE(input->SetCSByEPSG(3857));
    addBox(*overlay, 139.69, 35.69, 139.71, 35.71); // degrees
    // In degrees this box spans about 139.70 to 139.72 by 35.695 to 35.705, so its western half
    // lies in the overlay box and its eastern half outside. The raw metre values are nowhere near
    // the overlay's degrees, so without the conversion nothing would be copied.
    addBox(*input, 15551332.86, 4258734.59, 15553559.25, 4260105.38, {{"name", "half over"}}); // metres
    EXPECT_EQ(RunOverlapSelection(map, params(), feedback).Copied, 1);
    EXPECT_EQ(copiedNames(), QStringList{"half over"});
}
