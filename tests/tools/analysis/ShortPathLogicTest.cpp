// Shortest routes between key values on a generated 5x5 street grid in a map
// with no viewer and no widget header: the route layer, its length, missing
// keys, reruns, a bad offset, query sections and another coordinate system.
#include "tools/ToolLogicFixture.h"
#include "tools/analysis/ShortPathGrid.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisParams.h"
#include "shared/core/vrlib.h"

namespace {

using ShortPathLogicTest = ShortPathFixture<ToolLogicFixture>;

// Every row runs on the same map, so the second and third runs also show that an earlier route is
// cleared: leftover shapes would break the count of links plus two.
TEST_F(ShortPathLogicTest, RoutesBetweenKeysAndReplacesTheLastRoute)
{
    const struct {
        const char* from;
        const char* to;
        int links;
        const char* length;
    } rows[] = {
        // h00's middle (50, 0) is as near (0, 0) as (100, 0): the node made first wins.
        {"h00", "h33", 6, "600.000m"},
        {"v12", "v12", 0, "0.000m"},
        {" v40", "h03 ", 7, "700.000m"}, // (400, 0) to (0, 300): keys trimmed
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from);
        const TShortPathResult r =
            RunShortPath(map, request(QString::fromUtf8(row.from), QString::fromUtf8(row.to)));
        // These are fatal assertions because the lines below dereference the route layer and index
        // its shapes.
        ASSERT_TRUE(r.Completed) << r.Texts().join(' ').toStdString();
        ASSERT_TRUE(r.Issues.isEmpty());
        ASSERT_TRUE(r.StartFound && r.EndFound && r.Routed);
        EXPECT_EQ(r.StartQuery, QString::fromUtf8(row.from).trimmed());
        ASSERT_TRUE(r.Route);
        // The lookup spells the name in lower case, so it also shows that layer names match
        // without regard to case.
        EXPECT_EQ(map.Get(QStringLiteral("_routedisplay")), r.Route) << "one route layer, reused";
        const auto got = shapes(*r.Route);
        // The route layer holds the links first, then the start point, then the end point. With 6
        // links that makes 8 shapes and the start is at index 6; with no links the start is at
        // index 0.
        ASSERT_EQ(int(got.size()), row.links + 2);
        EXPECT_EQ(got[size_t(row.links)]->ShapeType(), TGIS_ShapeType::Point);
        ASSERT_TRUE(got[size_t(row.links)]->ParamsOrNull());
        EXPECT_EQ(got[size_t(row.links)]->ParamsOrNull()->Marker.Color.Value, TGIS_Color(0xFF008000));
        // The end point has no parameters of its own and so takes the layer's marker, while the
        // start point carries its own colour.
        EXPECT_FALSE(got.back()->HasParams());
        EXPECT_EQ(FormatFixed(SumRouteLength(map, QStringLiteral("_RouteDisplay")), 3) + u'm',
                  QString::fromUtf8(row.length));
    }
    const TGIS_LayerVector* route = static_cast<TGIS_LayerVector*>(map.Get(QStringLiteral("_RouteDisplay")));
    EXPECT_EQ(route->Caption(), QStringLiteral("最短経路"));
    EXPECT_EQ(route->Params().Line.Color.Value, TGIS_Color(0xFFFF0000));
    EXPECT_EQ(route->Params().Line.Width.AsInt(), -3);
    EXPECT_EQ(route->Params().Marker.Size.AsInt(), -10);
    // Three runs leave two layers, the roads and a single route layer.
    EXPECT_EQ(map.LayerCount(), 2);
}

TEST_F(ShortPathLogicTest, MissingKeysBadOffsetsAndQueries)
{
    ASSERT_TRUE(RunShortPath(map, request(QStringLiteral("h00"), QStringLiteral("h33"))).Routed);
    const auto* route = static_cast<TGIS_LayerVector*>(map.Get(QStringLiteral("_RouteDisplay")));
    // Taken after a good run and compared after the failed ones, to show that a run with a missing
    // key adds nothing to the route.
    const TGIS_Uid last = route->GetLastUid();

    TShortPathResult r = RunShortPath(map, request(QStringLiteral("h99"), QStringLiteral("h33")));
    EXPECT_FALSE(r.StartFound);
    // The capital H is the only difference from a key that exists: key values are matched by case,
    // unlike layer names.
    r = RunShortPath(map, request(QStringLiteral("h00"), QStringLiteral("H33")));
    EXPECT_TRUE(r.StartFound);
    EXPECT_FALSE(r.EndFound);
    EXPECT_EQ(route->GetLastUid(), last) << "the route stays as it was";

    TShortPathRequest bad = request(QStringLiteral("h00"), QStringLiteral("h33"));
    bad.Offset = QStringLiteral("0.0001x");
    bad.Query = QStringLiteral("name = 'h00'");
    EXPECT_EQ(RunShortPath(map, bad).Texts(), QStringList{QStringLiteral("'0.0001x' は有効な浮動小数点数値ではありません")});
    // The request carries a query too, so a count still at 1 shows that the offset is checked
    // before the query's section is added to the roads.
    EXPECT_EQ(roads->ParamsList().Count(), 1) << "nothing changes";

    bad.Offset = QStringLiteral("0.5");
    ASSERT_TRUE(RunShortPath(map, bad).Routed);
    ASSERT_TRUE(RunShortPath(map, bad).Routed);
    // The layer's own section plus one for each of the two runs makes 3. The same query twice is
    // not merged, so index 2 belongs to the second run.
    ASSERT_EQ(roads->ParamsList().Count(), 3) << "a section per run with a query";
    EXPECT_EQ(roads->ParamsList().Items(2).Query, QStringLiteral("name = 'h00'"));

    TShortPathRequest noField = request(QStringLiteral("h00"), QStringLiteral("h33"));
    noField.FieldName.clear();
    const TShortPathResult refused = RunShortPath(map, noField);
    EXPECT_FALSE(refused.Completed);
    EXPECT_EQ(refused.Texts(), QStringList{QStringLiteral("対象のレイヤーとフィールドを正しく選択してください")});
    EXPECT_EQ(refused.Issues.front().Severity, TGIS_RunSeverity::Warning);
    TShortPathRequest gone = request(QStringLiteral("h00"), QStringLiteral("h33"));
    gone.LayerName = QStringLiteral("none");
    EXPECT_EQ(RunShortPath(map, gone).Texts(), QStringList{QStringLiteral("対象レイヤーを正しく選択してください")});

    // By GIS_UID: shape 1 is h00, shape 2 v00.
    TShortPathRequest byUid = request(QStringLiteral("1"), QStringLiteral("2"));
    // GIS_UID is not among the fields the fixture adds, yet it is accepted as a key field. Both
    // links have (0, 0) as the nearest node made first, and a route without links still counts as
    // routed.
    byUid.FieldName = QStringLiteral("GIS_UID");
    r = RunShortPath(map, byUid);
    EXPECT_TRUE(r.Routed);
}

TEST_F(ShortPathLogicTest, RoutesAreDrawnInTheMapsSystem)
{
    // Setting the system leaves the coordinates alone: the grid keeps its 0..400 values, now read
    // in the zone of 6677, while the map draws in the neighbouring zone of 6676.
    roads->SetCS(TGIS_CSFactory::ByEPSG(6677));
    map.SetCS(TGIS_CSFactory::ByEPSG(6676));
    TShortPathRequest r = request(QStringLiteral("h00"), QStringLiteral("h33"));
    r.FitDisplay = false;
    const TShortPathResult res = RunShortPath(map, r);
    ASSERT_TRUE(res.Routed);
    ASSERT_TRUE(res.Route->CS());
    EXPECT_TRUE(res.Route->CS()->SameDefinition(*map.CS()));
    const auto got = shapes(*res.Route);
    ASSERT_EQ(got.size(), 8u);
    TGIS_Point3D start{50, 0, 0};
    // The point is transformed in place, so from here on it holds the expected map position of
    // h00's middle. The start mark sits at that middle, not at the node the route leaves from.
    ASSERT_TRUE(TransformPoints(std::span<TGIS_Point3D>(&start, 1), *roads->CS(), *map.CS()));
    EXPECT_NEAR(got[6]->GetPoint(0, 0).X, start.X, 1e-6);
    EXPECT_NEAR(got[6]->GetPoint(0, 0).Y, start.Y, 1e-6);
    // If both systems gave the same numbers, the two checks above would pass without any
    // transformation.
    EXPECT_GT(std::abs(start.X - 50), 1000.0) << "a real move";
    double len = 0;
    for (size_t i = 0; i < 6; ++i)
        len += got[i]->Length();
    // Only the six links are summed. The tolerance allows for the small change of scale between
    // the two projections.
    EXPECT_NEAR(len, 600, 0.5);
}

} // namespace
