// Polygon generation from line networks: a table of small networks with the
// polygons (outer areas and hole counts, smallest first) and warning lines they
// must give, written layers, and a generated sheet and a block of lots compared
// with GEOS's polygonize of the union of the same segments.
#include "tools/derive/PolygonGeneration.h"

#include "data/formats/DMReader.h"
#include "data/formats/DMTestWriter.h"
#include "data/formats/ImportedLayerList.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <ostream>
#include <random>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << s.toStdString();
}
QT_END_NAMESPACE

namespace {

using Line = std::vector<TGIS_Point>;

Line square(double x, double y, double size)
{
    return {{x, y}, {x, y + size}, {x + size, y + size}, {x + size, y}, {x, y}};
}

struct Expected {
    double area;
    int rings;
};

struct Case {
    const char* name;
    std::vector<Line> lines;
    std::vector<Expected> polygons;
    QStringList warnings;
    bool removeDoublePoints = true;
};

QString unconnected(const char* coords)
{
    return QString::fromLatin1(coords) + QStringLiteral(",接続先が不明なものがありましたのでパスしました。");
}

std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"one closed square", {square(0, 0, 10)}, {{100, 1}}, {}});
    c.push_back({"square in square", {square(0, 0, 10), square(2, 2, 2)}, {{4, 1}, {100, 2}}, {}});
    c.push_back({"adjacent squares, shared edge twice", {square(0, 0, 10), square(10, 0, 10)},
                 {{100, 1}, {100, 1}}, {}});
    c.push_back({"dangling line", {square(0, 0, 10), {{10, 10}, {15, 15}}}, {{100, 1}},
                 {unconnected("10.000,10.000,15.000,15.000")}});
    c.push_back({"face with two dangles",
                 {square(0, 0, 10), {{0, 0}, {3, 3}}, {{10, 10}, {7, 7}, {7, 6}}},
                 {{100, 1}},
                 {unconnected("0.000,0.000,3.000,3.000"), unconnected("7.000,7.000,7.000,6.000")}});
    c.push_back({"island on a bridge", {square(0, 0, 10), square(4, 4, 2), {{0, 0}, {4, 4}}},
                 {{4, 1}, {100, 2}}, {}});
    c.push_back({"hole touching its ring", {{{0, 0}, {0, 4}, {0, 10}, {10, 10}, {10, 0}, {4, 0}, {0, 0}}, {{0, 4}, {4, 4}, {4, 0}}},
                 {{16, 1}, {84, 1}}, {}});
    c.push_back({"hole touching at a vertex only", {square(0, 0, 10), {{0, 0}, {3, 2}, {2, 3}, {0, 0}}},
                 {{2.5, 1}, {100, 2}}, {}});
    c.push_back({"points equal at three decimals close",
                 {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0.0001, 0.0002}}}, {{100, 1}}, {}});
    c.push_back({"zero-length pair kept and reported",
                 {{{0, 0}, {0, 10}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}},
                 {{100, 1}},
                 {QStringLiteral("0.000,10.000,0.000,10.000,頂点が重複したのでパスしました。")},
                 false});
    // Surveyed lots: the shared edge has a vertex at (40,50) on the left lot's
    // outline only (40 m x 100 m and 45 m x 100 m).
    c.push_back({"lots sharing an edge with a vertex on one side only",
                 {{{0, 0}, {0, 100}, {40, 100}, {40, 50}, {40, 0}, {0, 0}},
                  {{40, 0}, {40, 100}, {85, 100}, {85, 0}, {40, 0}}},
                 {{4000, 1}, {4500, 1}}, {}});
    c.push_back({"divider ending on the middle of lines", {{{0, 0}, {0, 20}, {40, 20}, {40, 0}, {0, 0}}, {{20, 0}, {20, 20}}},
                 {{400, 1}, {400, 1}}, {}});
    c.push_back({"crossing lines without a shared vertex", {square(0, 0, 10), {{-5, 5}, {15, 5}}},
                 {{50, 1}, {50, 1}},
                 {unconnected("0.000,5.000,-5.000,5.000"), unconnected("10.000,5.000,15.000,5.000")}});
    c.push_back({"open line only", {{{0, 0}, {5, 0}, {5, 5}}}, {},
                 {unconnected("5.000,0.000,0.000,0.000"), unconnected("5.000,0.000,5.000,5.000")}});
    return c;
}

TEST(PolygonGeneration, NetworksGiveTheirPolygonsAndWarnings)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TPolygonBuilder builder(c.removeDoublePoints, true);
        for (const Line& line : c.lines)
            for (size_t i = 1; i < line.size(); ++i)
                builder.AddLineSegment(line[i - 1], line[i]);
        std::vector<TGeneratedPolygon> polygons;
        QStringList warnings;
        ASSERT_TRUE(builder.TraceRings(polygons, warnings));
        ASSERT_EQ(polygons.size(), c.polygons.size());
        for (size_t i = 0; i < polygons.size(); ++i) {
            EXPECT_NEAR(polygons[i].Area, c.polygons[i].area, 1e-9) << i;
            EXPECT_EQ(int(polygons[i].Rings.size()), c.polygons[i].rings) << i;
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST(PolygonGeneration, DuplicateOptionsGiveTheSamePolygons)
{
    // The shared edge drawn in both directions and twice in one direction.
    for (bool dedupe : {true, false}) {
        TPolygonBuilder builder(true, dedupe);
        for (const Line& line : {square(0, 0, 10), square(10, 0, 10), Line{{10, 0}, {10, 10}}})
            for (size_t i = 1; i < line.size(); ++i)
                builder.AddLineSegment(line[i - 1], line[i]);
        EXPECT_EQ(builder.SegmentCount(), dedupe ? 7 : 9);
        std::vector<TGeneratedPolygon> polygons;
        QStringList warnings;
        ASSERT_TRUE(builder.TraceRings(polygons, warnings));
        EXPECT_EQ(polygons.size(), 2u);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
}

TEST(PolygonGeneration, WrittenPolygonsHaveTheirHolesAndShapesAreReadPartByPart)
{
    TGIS_LayerVector source;
    TGIS_Shape* frame = source.CreateShape(TGIS_ShapeType::Polygon);
    for (const Line& ring : {square(0, 0, 10), square(3, 3, 2)}) {
        frame->AddPart();
        for (const TGIS_Point& p : ring)
            frame->AddPoint(p);
    }
    TGIS_Shape* open = source.CreateShape(TGIS_ShapeType::Polygon); // stored open: closed when read
    open->AddPart();
    for (const TGIS_Point& p : {TGIS_Point(20, 0), TGIS_Point(20, 5), TGIS_Point(25, 5)})
        open->AddPoint(p);
    TGIS_Shape* point = source.CreateShape(TGIS_ShapeType::Point);
    point->AddPart();
    point->AddPoint(TGIS_Point(50, 50));

    TPolygonBuilder builder(true, true);
    for (TGIS_Shape* s : source.Loop())
        builder.AddShape(*s);
    EXPECT_EQ(builder.SegmentCount(), 11);
    std::vector<TGeneratedPolygon> polygons;
    QStringList warnings;
    ASSERT_TRUE(builder.TraceRings(polygons, warnings));
    TGIS_LayerVector out;
    int steps = 0;
    EXPECT_EQ(WriteGeneratedPolygons(out, polygons, [&](int done, int total) {
                  ++steps;
                  EXPECT_EQ(total, 3);
                  EXPECT_EQ(done, steps);
              }),
              3);
    ASSERT_EQ(out.GetLastUid(), 3);
    EXPECT_NEAR(out.GetShape(1)->Area(), 4, 1e-9);
    EXPECT_NEAR(out.GetShape(2)->Area(), 12.5, 1e-9);
    EXPECT_EQ(out.GetShape(3)->GetNumParts(), 2);
    EXPECT_NEAR(out.GetShape(3)->Area(), 96, 1e-9);
    EXPECT_TRUE(out.GetShape(3)->Contains(TGIS_Point(1, 1)));
    EXPECT_FALSE(out.GetShape(3)->Contains(TGIS_Point(4, 4)));
}

// A jittered grid of cells with islands, dangles, doubled edges and lines that
// cross without a shared vertex.
std::vector<Line> generatedSheet(int n)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<std::vector<TGIS_Point>> node(n + 1, std::vector<TGIS_Point>(n + 1));
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            node[i][j] = TGIS_Point(i * 10 + jitter(rng), j * 10 + jitter(rng));
    std::vector<Line> lines;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            if (i < n)
                lines.push_back({node[i][j], node[i + 1][j]});
            if (j < n)
                lines.push_back({node[i][j], node[i][j + 1]});
            if (i < n && j < n) {
                const TGIS_Point c(node[i][j].X + 5, node[i][j].Y + 5);
                switch ((i * 7 + j * 3) % 5) {
                case 0: lines.push_back(square(c.X - 1, c.Y - 1, 2)); break;           // island
                case 1: lines.push_back({node[i][j], c}); break;                        // dangle
                case 2: lines.push_back({node[i + 1][j], node[i][j]}); break;           // doubled edge
                case 3: lines.push_back({{c.X - 2, c.Y}, {c.X + 2, c.Y}});              // crossing pair
                        lines.push_back({{c.X, c.Y - 2}, {c.X, c.Y + 2}}); break;
                default: break;
                }
            }
        }
    return lines;
}

// The builder's polygons (count, areas, ring counts) equal GEOS's polygonize
// of the union of the same segments (the union nodes them), as a user would
// check it with any GIS.
void expectEqualsGeosOfTheUnion(const TPolygonBuilder& builder, size_t atLeast, QStringList& warnings)
{
    std::vector<TGeneratedPolygon> polygons;
    ASSERT_TRUE(builder.TraceRings(polygons, warnings));

    GEOSContextHandle_t h = GEOS_init_r();
    std::vector<GEOSGeometry*> geoms;
    const auto& ends = builder.SegmentEnds();
    for (size_t k = 0; k < ends.size(); k += 2) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, 2, 2);
        GEOSCoordSeq_setXY_r(h, seq, 0, ends[k].X, ends[k].Y);
        GEOSCoordSeq_setXY_r(h, seq, 1, ends[k + 1].X, ends[k + 1].Y);
        geoms.push_back(GEOSGeom_createLineString_r(h, seq));
    }
    GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, geoms.data(), unsigned(geoms.size()));
    geoms.clear();
    GEOSGeometry* noded = GEOSUnaryUnion_r(h, all);
    ASSERT_NE(noded, nullptr);
    GEOSGeometry* faces = GEOSPolygonize_r(h, &noded, 1);
    GEOSGeom_destroy_r(h, noded);
    GEOSGeom_destroy_r(h, all);
    ASSERT_NE(faces, nullptr);
    std::vector<std::pair<double, int>> direct;
    for (int i = 0; i < GEOSGetNumGeometries_r(h, faces); ++i) {
        const GEOSGeometry* p = GEOSGetGeometryN_r(h, faces, i);
        double area = 0;
        GEOSArea_r(h, p, &area);
        direct.push_back({area, 1 + GEOSGetNumInteriorRings_r(h, p)});
    }
    GEOSGeom_destroy_r(h, faces);
    for (GEOSGeometry* g : geoms)
        GEOSGeom_destroy_r(h, g);
    GEOS_finish_r(h);

    std::vector<std::pair<double, int>> ours;
    // Outer ring less its holes, as GEOS measures (also where rings overlap).
    auto ringArea = [](const std::vector<TGIS_Point>& r) {
        double a = 0;
        for (size_t i = 0; i + 1 < r.size(); ++i)
            a += r[i].X * r[i + 1].Y - r[i + 1].X * r[i].Y;
        return std::abs(a) / 2;
    };
    for (const TGeneratedPolygon& p : polygons) {
        double area = ringArea(p.Rings.front());
        for (size_t k = 1; k < p.Rings.size(); ++k)
            area -= ringArea(p.Rings[k]);
        ours.push_back({area, int(p.Rings.size())});
    }
    std::sort(direct.begin(), direct.end());
    std::sort(ours.begin(), ours.end());
    ASSERT_EQ(ours.size(), direct.size());
    EXPECT_GE(ours.size(), atLeast);
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i].first, direct[i].first, 1e-9 * direct[i].first) << i;
        EXPECT_EQ(ours[i].second, direct[i].second) << i;
    }
}

TEST(PolygonGeneration, GeneratedSheetEqualsGeosPolygonizeOfTheUnion)
{
    TPolygonBuilder builder(true, true);
    for (const Line& line : generatedSheet(30))
        for (size_t i = 1; i < line.size(); ++i)
            builder.AddLineSegment(line[i - 1], line[i]);
    QStringList warnings;
    expectEqualsGeosOfTheUnion(builder, 900, warnings);
    EXPECT_FALSE(warnings.isEmpty()); // the dangles
}

TEST(PolygonGeneration, LotsAndDividersEqualGeosPolygonizeOfTheUnion)
{
    // A block of lots as surveyed: a road edge drawn as one line across the
    // lots' fronts, lot boundaries ending on it and on the block's back line,
    // and one boundary with a vertex that its neighbour's outline lacks.
    const std::vector<Line> block = {
        {{0, 0}, {120, 0}},                                // road edge, no vertex at the lots' corners
        {{0, 0}, {0, 60}, {120, 60}, {120, 0}},            // block outline
        {{30, 0}, {30, 25}, {30, 60}},                     // boundary with a vertex at (30,25)
        {{30, 0}, {70, 0}, {70, 60}, {30, 60}, {30, 0}},   // the neighbour's outline, none there
        {{95, 0}, {95, 60}},                               // divider from line to line
        {{70, 30}, {95, 30}},                              // and one between two dividers
    };
    TPolygonBuilder builder(true, true);
    for (const Line& line : block)
        for (size_t i = 1; i < line.size(); ++i)
            builder.AddLineSegment(line[i - 1], line[i]);
    QStringList warnings;
    expectEqualsGeosOfTheUnion(builder, 5, warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST(PolygonGeneration, DMSheetEqualsGeosPolygonizeOfTheUnion)
{
    // Lines of the generated sheet in millimetres as DM line elements, and a
    // few area elements on top (an island and a square over a cell corner).
    std::vector<dmtest::Element> elements;
    for (const Line& line : generatedSheet(12)) {
        dmtest::Element e;
        e.type = "E2";
        for (const TGIS_Point& p : line)
            e.points.push_back({long(std::lround(p.Y * 1000)), long(std::lround(p.X * 1000)), 0});
        elements.push_back(e);
    }
    for (long north : {15000L, 52000L}) {
        dmtest::Element e;
        e.type = "E1";
        e.points = {{north, 15000, 0}, {north, 18000, 0}, {north + 3000, 18000, 0}, {north + 3000, 15000, 0},
                    {north, 15000, 0}};
        elements.push_back(e);
    }
    exchange::ImportedLayerList sink;
    dm::DMImportOptions options;
    const dm::DMImportResult r =
        dm::ImportDMBytes(sink, QStringLiteral("/data/network.dm"), dmtest::file(dmtest::Header(), elements), options);
    ASSERT_EQ(r.shapes, int(elements.size()));
    TPolygonBuilder builder(true, true);
    for (auto& layer : sink.layers)
        for (TGIS_Shape* s : layer->Loop())
            builder.AddShape(*s);
    QStringList warnings;
    expectEqualsGeosOfTheUnion(builder, 150, warnings);
    EXPECT_FALSE(warnings.isEmpty());
}

} // namespace
