// Filling, depressions, D8 directions and accumulation on small hand-computed grids.
#include "kernel/GisHydrology.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <map>

#include <cmath>
#include <limits>

namespace {

TGIS_HydroGrid grid(int w, int h, const std::vector<float>& v)
{
    TGIS_HydroGrid g(w, h);
    g.Extent = {0, 0, double(w), double(h)};
    g.Values = v;
    return g;
}

} // namespace

TEST(GisHydrology, PitsFillToTheirSpillHeight)
{
    // A two-cell pit (5, 6) inside a rim of 10 that spills at 8 on the east edge.
    const TGIS_HydroGrid dem = grid(5, 5, {10, 10, 10, 10, 10,
                                            10, 9, 10, 10, 10,
                                            10, 5, 6, 9, 8,
                                            10, 10, 10, 10, 10,
                                            10, 10, 10, 10, 10});
    const TGIS_HydroGrid flat = TGIS_Hydrology::Fill(dem, false);
    EXPECT_EQ(flat.at(1, 2), 9.0f);
    EXPECT_EQ(flat.at(2, 2), 9.0f);
    EXPECT_EQ(flat.at(3, 2), 9.0f);
    EXPECT_EQ(flat.at(1, 1), 9.0f);
    EXPECT_EQ(flat.at(4, 2), 8.0f) << "edges stay";

    const TGIS_HydroGrid rising = TGIS_Hydrology::Fill(dem, true);
    // The pit rises in tiny steps above its spill path: every filled cell has a way down.
    EXPECT_GT(rising.at(2, 2), 9.0f);
    EXPECT_LT(rising.at(2, 2), 9.001f);
    EXPECT_EQ(rising.at(3, 2), 9.0f);
    const TGIS_HydroGrid dir = TGIS_Hydrology::FlowDirection(rising);
    for (int r = 1; r < 4; ++r)
        for (int c = 1; c < 4; ++c)
            EXPECT_NE(dir.at(c, r), 0.0f) << c << "," << r;

    const TGIS_HydroGrid sink = TGIS_Hydrology::Sink(dem);
    EXPECT_EQ(sink.at(1, 2), 5.0f);
    EXPECT_EQ(sink.at(2, 2), 6.0f);
    EXPECT_EQ(sink.at(3, 2), sink.NoData) << "9 is the spill height, not raised";
    EXPECT_EQ(sink.at(0, 0), sink.NoData);
}

TEST(GisHydrology, DirectionsOfPlanesAndEdges)
{
    struct Row {
        const char* name;
        float dx, dy; // rise per column eastward, per row southward
        float code;
        bool edges = true; // the edge cells too (a diagonal plane's edges have a straight way down inside)
    } rows[] = {
        {"rising east: flows west", 1, 0, 16},
        {"rising west: flows east", -1, 0, 1},
        {"rising south: flows north", 0, 1, 64},
        {"rising north: flows south", 0, -1, 4},
        {"rising south-east: flows north-west", 1, 1, 32, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TGIS_HydroGrid g(5, 5);
        g.Extent = {0, 0, 5, 5};
        for (int row = 0; row < 5; ++row)
            for (int c = 0; c < 5; ++c)
                g.at(c, row) = 100 + r.dx * c + r.dy * row;
        const TGIS_HydroGrid dir = TGIS_Hydrology::FlowDirection(g);
        for (int row = 0; row < 5; ++row)
            for (int c = 0; c < 5; ++c)
                if (r.edges || (c > 0 && row > 0 && c < 4 && row < 4))
                    EXPECT_EQ(dir.at(c, row), r.code) << c << "," << row;
        EXPECT_EQ(dir.at(0, 0), r.code) << "a corner drains off the grid down the slope";
    }
    // No-data cells get the no-data direction; flat cells beside them drain off.
    TGIS_HydroGrid g = grid(3, 1, {5, 5, 5});
    g.at(1, 0) = g.NoData;
    const TGIS_HydroGrid dir = TGIS_Hydrology::FlowDirection(g);
    EXPECT_EQ(dir.at(1, 0), kDirectionNoData);
    EXPECT_NE(dir.at(0, 0), 0.0f);
    EXPECT_NE(dir.at(2, 0), 0.0f);
    EXPECT_EQ(TGIS_Hydrology::FlowAccumulation(dir).at(1, 0), -1.0f);
    int dc = 0, dr = 0;
    ASSERT_TRUE(TGIS_Hydrology::Step(2, dc, dr));
    EXPECT_EQ(dc, 1);
    EXPECT_EQ(dr, 1);
    EXPECT_FALSE(TGIS_Hydrology::Step(3, dc, dr));
}

TEST(GisHydrology, AccumulationOfAValleyCountsEveryUpstreamCell)
{
    // Sides fall 10 per column to the middle column, which falls 1 per row to the south.
    TGIS_HydroGrid g(5, 5);
    g.Extent = {0, 0, 5, 5};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            g.at(c, r) = 10.0f * std::abs(c - 2) + float(4 - r);
    const TGIS_HydroGrid dir = TGIS_Hydrology::FlowDirection(g);
    EXPECT_EQ(dir.at(0, 1), 1.0f);
    EXPECT_EQ(dir.at(4, 1), 16.0f);
    EXPECT_EQ(dir.at(2, 1), 4.0f);
    EXPECT_NE(dir.at(2, 4), 0.0f) << "the outlet drains off the south edge";
    const TGIS_HydroGrid acc = TGIS_Hydrology::FlowAccumulation(dir);
    const float middle[5] = {4, 9, 14, 19, 24};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(acc.at(2, r), middle[r]) << r;
        EXPECT_EQ(acc.at(0, r), 0.0f);
        EXPECT_EQ(acc.at(1, r), 1.0f);
    }
}

TEST(GisHydrology, StrahlerOrderAtJunctionsAndWatersheds)
{
    // Directions drawn by hand on a 5x5 grid (0: no flow). Two first-order
    // branches from the top corners join at (2, 2) and run south off the grid; a
    // third single-cell branch joins at (2, 3).
    //   row 0:  SE  .  .  .  SW
    //   row 1:  .  SE  .  SW  .
    //   row 2:  .   .  S  .   .
    //   row 3:  .   .  S  W  W      (4,3) -> (3,3) -> (2,3)
    //   row 4:  .   .  S  .   .
    const float o = 0, SE = 2, S = 4, SW = 8, W = 16;
    const TGIS_HydroGrid dir = grid(5, 5, {SE, o, o, o, SW,
                                           o, SE, o, SW, o,
                                           o, o, S, o, o,
                                           o, o, S, W, W,
                                           o, o, S, o, o});
    const TGIS_HydroGrid acc = TGIS_Hydrology::FlowAccumulation(dir);
    EXPECT_EQ(acc.at(2, 2), 4.0f);
    EXPECT_EQ(acc.at(2, 4), 8.0f);
    const TGIS_HydroGrid order = TGIS_Hydrology::StreamOrder(dir, acc, 0);
    EXPECT_EQ(order.at(0, 0), 1.0f);
    EXPECT_EQ(order.at(3, 1), 1.0f);
    EXPECT_EQ(order.at(2, 2), 2.0f) << "two first-order branches meet";
    EXPECT_EQ(order.at(4, 3), 1.0f);
    EXPECT_EQ(order.at(2, 3), 2.0f) << "a lower order joining keeps the order";
    EXPECT_EQ(order.at(2, 4), 2.0f);
    // A threshold leaves the sources off the channels.
    const TGIS_HydroGrid trunk = TGIS_Hydrology::StreamOrder(dir, acc, 1);
    EXPECT_EQ(trunk.at(0, 0), 0.0f);
    EXPECT_EQ(trunk.at(1, 1), 1.0f);
    EXPECT_EQ(trunk.at(2, 2), 2.0f);
    EXPECT_EQ(trunk.at(3, 3), 1.0f);

    // Basins: one per channel link (sources (1, 1), (3, 1), (3, 3); junctions (2, 2), (2, 3)).
    const TGIS_HydroGrid basin = TGIS_Hydrology::Basin(dir, acc, 1);
    const struct {
        int c, r;
        float link;
    } cells[] = {{1, 1, 1}, {0, 0, 1}, {3, 1, 2}, {4, 0, 2}, {2, 2, 3}, {2, 3, 4}, {2, 4, 4}, {3, 3, 5}, {4, 3, 5}, {1, 0, 0}};
    for (const auto& cell : cells)
        EXPECT_EQ(basin.at(cell.c, cell.r), cell.link) << cell.c << "," << cell.r;

    // Stream lines: one per link through the cell centres (cells 1 wide, row 0 at y 4.5).
    TGIS_LayerVector streams;
    EXPECT_EQ(TGIS_Hydrology::StreamToPolyline(dir, trunk, streams, QStringLiteral("オーダー")), 5);
    std::map<int, int> byOrder;
    for (const TGIS_Shape* l : streams.Loop())
        ++byOrder[l->GetField(QStringLiteral("オーダー")).toInt()];
    EXPECT_EQ(byOrder[1], 3);
    EXPECT_EQ(byOrder[2], 2);
    const TGIS_Shape* first = streams.GetShape(1); // from (1, 1) to the junction (2, 2)
    ASSERT_EQ(first->GetPartSize(0), 2);
    EXPECT_EQ(first->GetPoint(0, 0), TGIS_Point(1.5, 3.5));
    EXPECT_EQ(first->GetPoint(0, 1), TGIS_Point(2.5, 2.5));
    const TGIS_Shape* outlet = streams.GetShape(4); // from (2, 3) off the south edge
    ASSERT_EQ(outlet->GetPartSize(0), 2);
    EXPECT_EQ(outlet->GetPoint(0, 1), TGIS_Point(2.5, 0.5));

    // Watersheds: the cells above (2, 2) drain to outlet 1, the east branch to outlet 2.
    const TGIS_HydroGrid shed = TGIS_Hydrology::Watershed(dir, {{2, 2}, {3, 3}, {9, 9}});
    EXPECT_EQ(shed.at(0, 0), 1.0f);
    EXPECT_EQ(shed.at(4, 0), 1.0f);
    EXPECT_EQ(shed.at(4, 3), 2.0f);
    EXPECT_EQ(shed.at(2, 4), 0.0f) << "below both outlets";
    EXPECT_EQ(shed.at(1, 0), 0.0f) << "a cell that drains nowhere";
}

TEST(GisHydrology, PolygonsOfEqualValuesAreFourConnected)
{
    // Two 1-cells touching only at a corner stay two polygons; so do the two arms
    // of 2-cells that meet only across the no-data corner.
    TGIS_HydroGrid g = grid(3, 3, {1, 2, 2,
                                   2, 1, 2,
                                   2, 2, 2});
    g.Extent = {100, 200, 130, 230}; // cells 10 wide
    g.at(2, 2) = g.NoData;
    TGIS_LayerVector layer;
    QString error;
    ASSERT_TRUE(TGIS_GridToPolygon::Generate(g, layer, QStringLiteral("盆地番号"), &error)) << error.toStdString();
    std::map<int, std::vector<double>> areas;
    for (const TGIS_Shape* s : layer.Loop())
        areas[s->GetField(QStringLiteral("盆地番号")).toInt()].push_back(s->Area());
    ASSERT_EQ(areas[1].size(), 2u);
    EXPECT_DOUBLE_EQ(areas[1][0], 100.0);
    ASSERT_EQ(areas[2].size(), 2u);
    EXPECT_DOUBLE_EQ(areas[2][0] + areas[2][1], 600.0) << "six cells; the no-data corner left out";
    EXPECT_DOUBLE_EQ(areas[2][0], 300.0);
    EXPECT_EQ(layer.Extent().XMin, 100.0);
    EXPECT_EQ(layer.Extent().YMax, 230.0);
}
