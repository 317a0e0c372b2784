// Routing and key lookup on a generated 5x5 street grid.
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisShortestPath.h"

#include <gtest/gtest.h>

namespace {

// Nodes at (100 i, 100 j), i, j = 0..4; one line per link, named "h<i><j>" (from
// (i, j) to (i + 1, j)) or "v<i><j>" (from (i, j) to (i, j + 1)).
std::unique_ptr<TGIS_LayerVector> grid()
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->AddField(QStringLiteral("name"), TGIS_FieldType::String, 10);
    auto add = [&](const QString& name, TGIS_Point a, TGIS_Point b) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint(a);
        s->AddPoint(b);
        s->SetField(QStringLiteral("name"), name);
        return s;
    };
    // The order of creation fixes the Uids: for i = 0, j = 0 comes h00 (Uid 1), then v00 (2), then
    // for j = 1 h01 (3). The key lookup test below relies on these numbers.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            // The two conditions leave out links that would run off the grid, so 5 x 5 nodes give
            // 4 x 5 horizontal and 5 x 4 vertical links, 40 in total.
            if (i < 4)
                add(QStringLiteral("h%1%2").arg(i).arg(j), {i * 100.0, j * 100.0}, {(i + 1) * 100.0, j * 100.0});
            if (j < 4)
                add(QStringLiteral("v%1%2").arg(i).arg(j), {i * 100.0, j * 100.0}, {i * 100.0, (j + 1) * 100.0});
        }
    layer->RecalcExtent();
    return layer;
}

// Sums the geometry of the links found, so that Cost() is checked against a figure the router did
// not compute itself.
double routeLength(const TGIS_ShortestPath& sp)
{
    double len = 0;
    for (const TGIS_ShortestPathLink& l : sp.Links())
        len += l.Layer->GetShape(l.Uid)->Length();
    return len;
}

} // namespace

TEST(GisShortestPath, RoutesOverTheGrid)
{
    auto layer = grid();
    TGIS_ShortestPath sp;
    sp.LoadTheData(*layer);
    EXPECT_EQ(sp.NodeCount(), 25);
    EXPECT_EQ(sp.LinkCount(), 40);
    const struct {
        TGIS_Point from, to;
        int links;
        double length;
    } rows[] = {
        {{0, 0}, {400, 400}, 8, 800},
        {{0, 0}, {100, 0}, 1, 100},
        {{210, 190}, {0, 400}, 4, 400}, // snapped to (200, 200)
        {{300, 100}, {300, 100}, 0, 0},
    };
    for (const auto& r : rows) {
        // A route from a node to itself still counts as found, with no links and no cost. From
        // (200, 200) to (0, 400) it takes two links left and two up, 400 in total.
        ASSERT_TRUE(sp.Find(r.from, r.to));
        EXPECT_EQ(sp.ItemsCount(), r.links);
        EXPECT_DOUBLE_EQ(routeLength(sp), r.length);
        EXPECT_DOUBLE_EQ(sp.Cost(), r.length);
    }
    // Links come in route order: each one meets the next.
    ASSERT_TRUE(sp.Find({0, 0}, {400, 400}));
    for (int i = 1; i < sp.ItemsCount(); ++i) {
        const TGIS_Shape* a = layer->GetShape(sp.Links()[size_t(i - 1)].Uid);
        const TGIS_Shape* b = layer->GetShape(sp.Links()[size_t(i)].Uid);
        EXPECT_TRUE(a->Intersect(*b)) << i;
    }
    // Modifiers scale the cost, not the route.
    sp.CostModifiers[0] = 10.0 / 11.0;
    // The modifier takes effect at the next Find, without loading again: 800 * 10 / 11 is about
    // 727.27.
    ASSERT_TRUE(sp.Find({0, 0}, {400, 400}));
    EXPECT_NEAR(sp.Cost(), 800 * 10.0 / 11.0, 1e-9);
    EXPECT_EQ(sp.ItemsCount(), 8);
}

TEST(GisShortestPath, NodesJoinWithinAMillimetreAndGapsBreakTheRoute)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    auto add = [&](TGIS_Point a, TGIS_Point b) {
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint(a);
        s->AddPoint(b);
    };
    add({0, 0}, {100, 0});
    add({100.0004, 0.0003}, {200, 0}); // within 1 mm: joined
    add({200.002, 0}, {300, 0});       // 2 mm off: a gap
    TGIS_ShortestPath sp;
    sp.LoadTheData(*layer);
    // Six line ends make five nodes: (100, 0) and (100.0004, 0.0003) lie 0.5 mm apart and merge,
    // while (200, 0) and (200.002, 0) stay separate.
    EXPECT_EQ(sp.NodeCount(), 5);
    ASSERT_TRUE(sp.Find({0, 0}, {200, 0}));
    EXPECT_EQ(sp.ItemsCount(), 2);
    EXPECT_FALSE(sp.Find({0, 0}, {300, 0}));
    // A failed search must also clear the two links left by the route before it.
    EXPECT_EQ(sp.ItemsCount(), 0);
    // A shortcut added later is found once the data is updated.
    add({0, 0}, {300, 0});
    // Find works on the network built at loading, so the new line stays unknown until
    // UpdateTheData.
    EXPECT_FALSE(sp.Find({0, 0}, {300, 0}));
    sp.UpdateTheData();
    ASSERT_TRUE(sp.Find({0, 0}, {300, 0}));
    EXPECT_EQ(sp.ItemsCount(), 1);
}

TEST(GisGeocoding, KeysMatchTheTrimmedTextOfTheFirstLine)
{
    auto layer = grid();
    // Uid 3 was h01; the blanks around its new name check that stored text is trimmed too, not
    // just the key.
    layer->GetShape(3)->SetField(QStringLiteral("name"), QStringLiteral(" h00 ")); // a second "h00", later
    TGIS_Geocoding geo(*layer);
    geo.RoadName = QStringLiteral("name");
    ASSERT_EQ(geo.Parse(QStringLiteral("v12 ")), 1);
    EXPECT_EQ(geo.Query[0], QStringLiteral("v12"));
    // The point given is the middle of the line: v12 runs from (100, 200) to (100, 300).
    EXPECT_EQ(geo.Point[0], TGIS_Point(100, 250));
    ASSERT_EQ(geo.Parse(QStringLiteral("h00")), 1);
    // Uids 1 and 3 both match once trimmed, and the lower one wins.
    EXPECT_EQ(geo.Uid[0], 1);
    EXPECT_EQ(geo.Parse(QStringLiteral("H00")), 0) << "exact text";
    EXPECT_EQ(geo.Parse(QStringLiteral("nothing")), 0);
    EXPECT_TRUE(geo.Point.empty());
    // The layer has no field of this name; the key is matched against the shape's own Uid.
    geo.RoadName = QStringLiteral("GIS_UID");
    ASSERT_EQ(geo.Parse(QStringLiteral("2")), 1);
    EXPECT_EQ(geo.Uid[0], 2);
}
