// Shape builders, vertex lists, extent helpers, the polygon clip of the export
// writers, cube faces and dimension arrows, on in-memory layers.
#include "shared/brevantLib.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/vrmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Reads a part through its view into plain points, Z included, so the tests can compare whole
// vertices. A repeated closing point is kept, which is why the sizes checked below include it.
std::vector<TGIS_Point3D> partPoints(const TGIS_Shape& s, int part)
{
    std::vector<TGIS_Point3D> out;
    const TGIS_PartView v = s.GetPartView(part);
    for (int i = 0; i < v.Count; ++i)
        out.emplace_back(v.x(i), v.y(i), v.z(i));
    return out;
}

// Outer ring of 5 points (closed square) and a hole of 4 points (open).
const TGIS_Point3D kOuter[5] = {{0, 0, 1}, {0, 10, 2}, {10, 10, 3}, {10, 0, 4}, {0, 0, 1}};
// Each Z in the two rings is different, apart from the outer ring's repeated first point, so a
// vertex taken from the wrong part or position fails the comparison.
const TGIS_Point3D kHole[4] = {{2, 2, 5}, {2, 4, 6}, {4, 4, 7}, {4, 2, 8}};

TEST(ShapeBuilders, ClosingFlagAppendsTheFirstPointOnlyWhenAsked)
{
    TGIS_LayerVector layer;
    const TGIS_Point tri[3] = {{0, 0}, {1, 0}, {0, 1}};
    // The last argument is the closing flag: 0 stores the three points as given, 1 stores a fourth
    // one equal to the first.
    TGIS_Shape* open = AddPolygonXY(layer, tri, 3, 0);
    TGIS_Shape* closed = AddPolygonXY(layer, tri, 3, 1);
    ASSERT_TRUE(open && closed);
    EXPECT_EQ(open->GetPartSize(0), 3);
    ASSERT_EQ(closed->GetPartSize(0), 4);
    EXPECT_EQ(closed->GetPoint(0, 3), closed->GetPoint(0, 0));
    EXPECT_EQ(closed->ShapeType(), TGIS_ShapeType::Polygon);
    EXPECT_EQ(closed->Dimension(), TGIS_DimensionType::XY);
    EXPECT_EQ(layer.GetLastUid(), closed->Uid());
    // No lock may be left on the layer once the builders have returned.
    EXPECT_FALSE(layer.IsLocked());

    const TGIS_Point3D line[2] = {{0, 0, 5}, {3, 4, 6}};
    TGIS_Shape* arc = AddLineXYZNoRedraw(layer, line, 2);
    ASSERT_TRUE(arc);
    EXPECT_EQ(arc->ShapeType(), TGIS_ShapeType::Arc);
    EXPECT_EQ(arc->Dimension(), TGIS_DimensionType::XYZ);
    EXPECT_DOUBLE_EQ(partPoints(*arc, 0)[1].Z, 6.0);
}

TEST(ShapeBuilders, PolygonWithHoleHasTwoPartsBothClosedByTheFlag)
{
    TGIS_LayerVector layer;
    // The flag closes each ring without looking whether it is closed already: the outer ring grows
    // from 5 to 6 points although its last point repeats the first, and the open hole from 4 to 5.
    TGIS_Shape* s = AddPolygonWithHole(layer, kOuter, 5, kHole, 4, 1);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->GetNumParts(), 2);
    EXPECT_EQ(s->GetPartSize(0), 6);
    EXPECT_EQ(s->GetPartSize(1), 5);
    EXPECT_EQ(partPoints(*s, 1).back(), kHole[0]);
    // The 10 by 10 square less the 2 by 2 hole gives 96, although both rings are listed in the
    // same turning direction. The doubled closing point adds an edge of no length and so no area.
    EXPECT_NEAR(s->Area(), 100.0 - 4.0, 1e-9);
}

TEST(ShapeBuilders, PointShapeTakesFieldAndOwnStyle)
{
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    TGIS_ParamsSectionVector style;
    style.Marker.Color = GisColorFromRGB(255, 0, 0);
    TGIS_Shape* s = AddPointShape(layer, {3, 4}, QStringLiteral("NAME"), QStringLiteral("駅"), &style);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("駅"));
    // A null here would mean that the shape has no style of its own, so this must hold before the
    // marker colour is read.
    ASSERT_TRUE(s->ParamsOrNull());
    EXPECT_EQ(s->ParamsOrNull()->Marker.Color.Value, GisColorFromRGB(255, 0, 0));
    EXPECT_EQ(s->GetPoint(0, 0), TGIS_Point(3, 4));
}

TEST(ShapeBuilders, SquareAroundPointResults)
{
    TGIS_LayerVector layer;
    TGIS_Shape* shape = nullptr;
    // A size of zero is refused before anything is created: the layer's last uid stays 0 and the
    // caller's pointer keeps its null.
    EXPECT_EQ(AddSquareAroundPoint(shape, layer, 0.0, {5, 5}), -1);
    EXPECT_EQ(layer.GetLastUid(), 0);
    EXPECT_EQ(shape, nullptr);

    // The size is the distance from the centre to each side, not the full side: 5 - 2 = 3 and 5 +
    // 2 = 7 give the corners (3,3) and (7,7). The fifth point closes the ring.
    ASSERT_EQ(AddSquareAroundPoint(shape, layer, 2.0, {5, 5}), 0);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape, layer.GetShape(layer.GetLastUid()));
    const auto pts = partPoints(*shape, 0);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts[0], TGIS_Point3D(3, 3, 0));
    EXPECT_EQ(pts[2], TGIS_Point3D(7, 7, 0));
    EXPECT_EQ(pts[4], pts[0]);

    // The size passed next is valid, so -2 can only come from the layer being read-only; -1 stays
    // reserved for a bad size.
    layer.SetReadOnly(true);
    EXPECT_EQ(AddSquareAroundPoint(shape, layer, 1.0, {0, 0}), -2);
}

TEST(VertexLists, PerPartSinglePartAndFirstPart)
{
    TGIS_LayerVector layer;
    // With the closing flag 0 the parts keep 5 and 4 points, which gives the 9 records expected
    // from both list forms.
    TGIS_Shape* s = AddPolygonWithHole(layer, kOuter, 5, kHole, 4, 0);
    ASSERT_TRUE(s);

    TVertexList perPart;
    EXPECT_EQ(ShapeToVertexList(perPart, *s), 9);
    // Parts count from 0 but vertex numbers from 1, and the numbering starts again in the next
    // part.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(perPart[size_t(i)], (TVertexRec{0, i + 1, kOuter[i].X, kOuter[i].Y, kOuter[i].Z}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(perPart[size_t(5 + i)], (TVertexRec{1, i + 1, kHole[i].X, kHole[i].Y, kHole[i].Z}));

    TVertexList single;
    EXPECT_EQ(SinglePartVertexList(single, *s), 9);
    // Here all vertices fall into part 0 and the numbers run on from 1 to 9 across the ring
    // boundary, so the hole's first vertex is record 6, at index 5.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(single[size_t(i)].Part, 0);
        EXPECT_EQ(single[size_t(i)].VertexNo, i + 1);
    }
    EXPECT_EQ(single[5].X, kHole[0].X);

    TVertexList first;
    EXPECT_EQ(FirstPartToVertexList(first, *s), 5);
    EXPECT_EQ(first.back(), (TVertexRec{0, 5, 0, 0, 1}));
    // Appends to what the list holds and counts all of it.
    EXPECT_EQ(FirstPartToVertexList(first, *s), 10);

    std::vector<TGIS_Point> xy;
    VertexListToPoints(xy, perPart);
    ASSERT_EQ(xy.size(), 9u);
    // Index 6 is past the 5 outer vertices and one more, thus the second vertex of the hole.
    EXPECT_EQ(xy[6], TGIS_Point(2, 4));
    FreeRecordList(perPart);
    EXPECT_TRUE(perPart.empty());

    // A shape without Z lists Z 0.
    const TGIS_Point line[2] = {{1, 2}, {3, 4}};
    TVertexList flat;
    ShapeToVertexList(flat, *AddLineXY(layer, line, 2));
    EXPECT_EQ(flat[1], (TVertexRec{0, 2, 3, 4, 0}));
}

TEST(Extents, PointsExtentRingSortAndScale)
{
    // With no points the minimum is plus infinity and the maximum minus infinity, so the first
    // finite point merged by min and max replaces both.
    const TGIS_Extent none = GetPointsExtent(nullptr, 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.XMin, std::numeric_limits<double>::infinity());
    EXPECT_EQ(none.XMax, -std::numeric_limits<double>::infinity());
    // Coordinates beyond the old fixed bounds of 999999999.999 still count.
    const TGIS_Point far[2] = {{2e9, -3e9}, {-1, 5}};
    const TGIS_Extent e = GetPointsExtent(far, 2);
    EXPECT_EQ(e.XMax, 2e9);
    EXPECT_EQ(e.YMin, -3e9);

    // The ring starts at the minimum corner and goes up the left side first: (1,2), (1,4), (3,4),
    // (3,2), then the first corner again.
    const auto ring = ExtentToRing(TGIS_Extent(1, 2, 3, 4));
    EXPECT_EQ(ring[1], TGIS_Point(1, 4));
    EXPECT_EQ(ring[3], TGIS_Point(3, 2));
    EXPECT_EQ(ring[4], ring[0]);

    double x0, y0, x1, y1;
    // Each axis is sorted by itself. Neither given corner is the lower left one, so swapping whole
    // points would not be enough: X gives 2 and 5, Y gives 1 and 7.
    SortCorners(x0, y0, x1, y1, {5, 1}, {2, 7});
    EXPECT_EQ(TGIS_Extent(x0, y0, x1, y1), TGIS_Extent(2, 1, 5, 7));

    struct Row {
        double percent;
        TGIS_Extent expected;
    };
    // Scaling keeps the centre (5,10). At 50 percent the half sizes 5 and 10 become 2.5 and 5,
    // giving 2.5 to 7.5 and 5 to 15; at 0 the extent shrinks to the centre point.
    const Row rows[] = {{100, {0, 0, 10, 20}}, {50, {2.5, 5, 7.5, 15}}, {200, {-5, -10, 15, 30}}, {0, {5, 10, 5, 10}}};
    for (const Row& r : rows) {
        const TGIS_Extent s = ScaleExtent(TGIS_Extent(0, 0, 10, 20), r.percent);
        EXPECT_NEAR(s.XMin, r.expected.XMin, 1e-9) << r.percent;
        EXPECT_NEAR(s.YMin, r.expected.YMin, 1e-9) << r.percent;
        EXPECT_NEAR(s.XMax, r.expected.XMax, 1e-9) << r.percent;
        EXPECT_NEAR(s.YMax, r.expected.YMax, 1e-9) << r.percent;
    }
}

TEST(Extents, PointInPolygonHasNoVertexLimit)
{
    // A circle of 5000 vertices: far more than the old room for 1001.
    std::vector<TGIS_Point> circle;
    // The loop stops before the angle of a full turn, so the ring is left open and the edge from
    // the last vertex to the first must be implied by the test function.
    for (int i = 0; i < 5000; ++i) {
        const double a = 2 * M_PI * i / 5000;
        circle.emplace_back(100 * std::cos(a), 100 * std::sin(a));
    }
    // Inside is reported as -1 and outside as 0, so callers must not compare the result with 1.
    EXPECT_EQ(IsPointInPolygonXY({99, 0}, circle.data(), int(circle.size())), -1);
    EXPECT_EQ(IsPointInPolygonXY({101, 0}, circle.data(), int(circle.size())), 0);
    EXPECT_EQ(IsPointInPolygonXY({0, -99.9}, circle.data(), int(circle.size())), -1);
}

TEST(Extents, NearestVertexToScreenPoint)
{
    TGIS_ViewerWnd viewer;
    viewer.resize(100, 100);
    TGIS_LayerVector layer;
    const TGIS_Point line[3] = {{0, 0}, {50, 50}, {100, 100}};
    TGIS_Shape* s = AddLineXY(layer, line, 3);
    // The viewer itself converts the map point to pixels, so the test does not depend on the scale
    // it happens to show. From (48,47) the middle vertex is about 3.6 units away, the others more
    // than 67.
    const QPoint px = viewer.MapToScreen({48, 47});
    TGIS_Point3D nearest;
    ASSERT_TRUE(NearestVertexToScreenPoint(nearest, viewer, *s, px.x(), px.y()));
    EXPECT_EQ(nearest.toPoint(), TGIS_Point(50, 50));
    // A shape without parts has no vertex to offer, which is reported by the return value.
    TGIS_Shape empty(TGIS_ShapeType::Arc);
    EXPECT_FALSE(NearestVertexToScreenPoint(nearest, viewer, empty, 0, 0));
}

// The layers are built anew for each test. The clip is an open ring of four points covering 0 to
// 10 on both axes.
struct ExtractFixture : ::testing::Test {
    TGIS_LayerVector source;
    TGIS_LayerVector target;
    const TGIS_Point clip[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};

    void SetUp() override
    {
        source.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
        // The structure is taken over after the field was added, so the target has a NAME field to
        // receive the values of extracted shapes.
        target.ImportStructure(source);
    }
};

TEST_F(ExtractFixture, PointsAreKeptWholeByCentroidWithTheirFields)
{
    AddPointShape(source, {5, 5}, QStringLiteral("NAME"), QStringLiteral("in"));
    AddPointShape(source, {15, 5}, QStringLiteral("NAME"), QStringLiteral("out"));
    AddPointShape(source, {2, 8}, QStringLiteral("NAME"), QStringLiteral("skip"));
    // Only the first point passes both tests: the second lies outside the clip, and the third lies
    // inside but is dropped by the query. The result counts the shapes written to the target.
    EXPECT_EQ(ExtractShapesInPolygon(target, source, QStringLiteral("NAME <> 'skip'"), clip, 4), 1);
    TGIS_Shape* kept = target.GetShape(target.GetLastUid());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("in"));
    EXPECT_EQ(kept->GetPoint(0, 0), TGIS_Point(5, 5));
}

TEST_F(ExtractFixture, LinesAreCutToThePolygonAndKeepFields)
{
    const TGIS_Point crossing[2] = {{-5, 5}, {15, 5}};
    const TGIS_Point outside[2] = {{20, 20}, {30, 30}};
    AddLineXY(source, crossing, 2)->SetFieldAsText(QStringLiteral("NAME"), QStringLiteral("road"));
    AddLineXY(source, outside, 2);
    // The crossing line is 20 long and keeps its stretch from X 0 to 10. The other line leaves
    // nothing behind and is not counted.
    ASSERT_EQ(ExtractShapesInPolygon(target, source, QString(), clip, 4), 1);
    TGIS_Shape* cut = target.GetShape(target.GetLastUid());
    ASSERT_TRUE(cut);
    EXPECT_NEAR(cut->Length(), 10.0, 1e-9);
    EXPECT_EQ(cut->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("road"));
}

TEST_F(ExtractFixture, ClipIsThePolygonGivenWhateverSystemLayersHold)
{
    // A tool left a shape in the buffers layer; the clip must not be that shape.
    TGIS_ViewerWnd viewer;
    TGIS_LayerVector* buffers = nullptr;
    EnsureSystemLayer(buffers, viewer, QStringLiteral("_SelectMulti_Buffers"));
    ASSERT_TRUE(buffers);
    // This square is far from the line, so taking it for the clip would extract nothing and the
    // count of 1 below would fail.
    const TGIS_Point elsewhere[4] = {{100, 100}, {100, 110}, {110, 110}, {110, 100}};
    AddPolygonXY(*buffers, elsewhere, 4, 1);

    const TGIS_Point line[2] = {{-5, 5}, {15, 5}};
    AddLineXY(source, line, 2);
    EXPECT_EQ(ExtractShapesInPolygon(target, source, QString(), clip, 4), 1);
    EXPECT_EQ(buffers->GetLastUid(), 1);
    EXPECT_TRUE(buffers->GetShape(1));

    QString error;
    // An incomplete query gives -1 with an error text, which callers can tell apart from 0 shapes
    // extracted.
    EXPECT_EQ(ExtractShapesInPolygon(target, source, QStringLiteral("NAME = "), clip, 4, &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

TEST(CubeAndArrow, CubeTopFaceAndUnknownKey)
{
    std::array<TGIS_Point3D, 5> face{};
    int count = 0;
    // The edge length 2 puts the faces 1 from the centre. The top lies at Y = 1, so Y is the
    // upward axis here, and the fifth point closes the ring.
    EXPECT_EQ(GetCubeFace(face, count, QStringLiteral("TOP"), 2.0, {0, 0, 0}), 5);
    EXPECT_EQ(count, 5);
    const std::array<TGIS_Point3D, 5> top = {
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}};
    EXPECT_EQ(face, top);

    const std::array<TGIS_Point3D, 5> before = face;
    // Reset so that the 5 can only come from the next call. For that key the array keeps its
    // earlier points while the return value and count are still 5.
    count = 0;
    EXPECT_EQ(GetCubeFace(face, count, QStringLiteral("FRONT"), 2.0, {0, 0, 0}), 5);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(face, before);

    // FROMT is the spelling that writes points: from the centre (10,20,30) the first is (10 - 1,
    // 20 - 1, 30 + 1).
    EXPECT_EQ(GetCubeFace(face, count, QStringLiteral("FROMT"), 2.0, {10, 20, 30}), 5);
    EXPECT_EQ(face[0], TGIS_Point3D(9, 19, 31));
    EXPECT_EQ(GetCubeFace(face, count, QStringLiteral("LEFT"), 2.0, {10, 20, 30}), 5);
    EXPECT_EQ(face[1], TGIS_Point3D(9, 21, 31));

    TGIS_LayerVector layer;
    AddCube(layer, {0, 0, 0}, 2.0);
    EXPECT_EQ(layer.GetLastUid(), 6);
    // The cube adds one shape per face, and this check fixes the order: the top is the third one
    // created.
    EXPECT_EQ(partPoints(*layer.GetShape(3), 0), std::vector<TGIS_Point3D>(top.begin(), top.end()));
}

TEST(CubeAndArrow, ArrowHeadsPointBackAlongTheShaft)
{
    TGIS_LayerVector shaft, heads;
    AddArrowShape(shaft, heads, {0, 0}, {10, 0}, 1.0, 30.0);
    ASSERT_EQ(shaft.GetLastUid(), 1);
    EXPECT_EQ(shaft.GetShape(1)->GetPoint(0, 1), TGIS_Point(10, 0));
    ASSERT_EQ(heads.GetLastUid(), 2);

    struct Row {
        TGIS_Uid uid;
        TGIS_Point tip;
        double first, second;
    };
    // The angles are measured from the X axis. Seen from the first tip the shaft runs at 0, so its
    // barbs lie at 30 and 330; from the second it runs at 180, giving 210 and 150.
    const Row rows[] = {{1, {0, 0}, 30, 330}, {2, {10, 0}, 210, 150}};
    for (const Row& r : rows) {
        const TGIS_Shape* h = heads.GetShape(r.uid);
        ASSERT_EQ(h->GetPartSize(0), 3);
        // A head is one line of three points with the tip in the middle and a barb end on either
        // side.
        EXPECT_EQ(h->GetPoint(0, 1), r.tip);
        const TGIS_Point p1 = h->GetPoint(0, 0), p2 = h->GetPoint(0, 2);
        EXPECT_NEAR(AzimuthDeg(r.tip.X, r.tip.Y, p1.X, p1.Y), r.first, 1e-3) << r.uid;
        EXPECT_NEAR(AzimuthDeg(r.tip.X, r.tip.Y, p2.X, p2.Y), r.second, 1e-3) << r.uid;
        EXPECT_NEAR(Distance2D(r.tip.X, r.tip.Y, p1.X, p1.Y), 1.0, 1e-9);
    }
}

} // namespace
