/*
 * Exercises single shapes through their public calls: how points and parts are stored and edited,
 * how length, area, centroid and containment are measured, and how copies, field values and own
 * style behave. Free shapes are built by hand or with a small ring helper, while tests that need
 * fields, style or a coordinate system let an in-memory layer create the shape. Steps within a
 * test build on each other, so an expected value often depends on the edits before it. The last
 * test checks the ring nesting search against a brute-force version written out in the test
 * itself.
 */
#include "kernel/GisLayerVector.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Each inner list becomes one part, in the order given. Rings are passed on as written, neither
// closed nor reversed, so callers can feed open, closed, clockwise and counter-clockwise input.
TGIS_Shape polygon(std::initializer_list<std::initializer_list<TGIS_Point>> rings)
{
    TGIS_Shape s(TGIS_ShapeType::Polygon);
    for (const auto& r : rings) {
        s.AddPart();
        for (const TGIS_Point& p : r)
            s.AddPoint(p);
    }
    return s;
}

} // namespace

TEST(GisShape, PointKeepsZOnlyWhenTheDimensionHasIt)
{
    TGIS_Shape flat(TGIS_ShapeType::Point, TGIS_DimensionType::XY);
    flat.AddPart();
    flat.AddPoint3D({1, 2, 3});
    // The point goes into the part that AddPart started, so there is one part and not an empty one
    // followed by a second.
    EXPECT_EQ(flat.GetNumParts(), 1);
    EXPECT_EQ(flat.GetNumPoints(), 1);
    // An XY shape has no room for Z, so the 3 passed in reads back as 0.
    EXPECT_EQ(flat.GetPoint3D(0, 0), TGIS_Point3D(1, 2, 0));

    TGIS_Shape deep(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    deep.AddPoint3D({1, 2, 3, 4}); // a part is started when there is none
    // XYZ keeps Z but not the measure: the fourth value, 4, reads back as 0.
    EXPECT_EQ(deep.GetPoint3D(0, 0), TGIS_Point3D(1, 2, 3, 0));
    // A second point moves the shape out of its compact form without losing the first.
    deep.AddPoint3D({5, 6, 7});
    EXPECT_EQ(deep.GetNumPoints(), 2);
    EXPECT_EQ(deep.GetPoint3D(0, 0), TGIS_Point3D(1, 2, 3, 0));
    EXPECT_EQ(deep.GetPoint3D(0, 1), TGIS_Point3D(5, 6, 7, 0));

    TGIS_Shape measured(TGIS_ShapeType::MultiPoint, TGIS_DimensionType::XYZM);
    measured.AddPoint3D({1, 2, 3, 4});
    EXPECT_EQ(measured.GetPoint3D(0, 0), TGIS_Point3D(1, 2, 3, 4));
    EXPECT_EQ(measured.GetPoint3D(0, 7), TGIS_Point3D()); // out of range: origin, no crash
    EXPECT_EQ(measured.GetPoint3D(3, 0), TGIS_Point3D());
}

// Two parts of different length are used so that an edit in the first shows whether the start of
// the second is kept in step.
TEST(GisShape, PartsAndVertexEdits)
{
    TGIS_Shape s(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
    s.AddPart();
    s.AddPoint3D({0, 0, 1});
    s.AddPoint3D({10, 0, 2});
    s.AddPart();
    s.AddPoint3D({0, 5, 3});
    s.AddPoint3D({0, 9, 4});
    s.AddPoint3D({0, 12, 5});
    ASSERT_EQ(s.GetNumParts(), 2);
    EXPECT_EQ(s.GetPartSize(0), 2);
    EXPECT_EQ(s.GetPartSize(1), 3);
    // Length is planar and summed per part: 10 along X, then 4 + 3 along Y. The changes in Z add
    // nothing, and neither does the gap from (10, 0) to (0, 5) between the parts.
    EXPECT_DOUBLE_EQ(s.Length(), 10 + 7);

    // The new vertex takes index 1 and pushes (10, 0, 2) to index 2 of the same part.
    s.InsertPoint3D(0, 1, {5, 0, 9});
    EXPECT_EQ(s.GetPartSize(0), 3);
    EXPECT_EQ(s.GetPoint3D(0, 1), TGIS_Point3D(5, 0, 9));
    EXPECT_EQ(s.GetPoint3D(1, 0), TGIS_Point3D(0, 5, 3)); // the next part moved along
    // Removing the first vertex of the second part moves (0, 9, 4) down to index 0; the part
    // itself stays.
    s.DeletePoint(1, 0);
    EXPECT_EQ(s.GetPartSize(1), 2);
    EXPECT_EQ(s.GetPoint3D(1, 0), TGIS_Point3D(0, 9, 4));
    s.SetPoint3D(1, 1, {1, 1, 1});
    EXPECT_EQ(s.GetPoint3D(1, 1), TGIS_Point3D(1, 1, 1));
    // Reset drops the parts as well as the points, and the extent goes back to empty instead of
    // keeping the old bounds.
    s.Reset();
    EXPECT_EQ(s.GetNumParts(), 0);
    EXPECT_EQ(s.GetNumPoints(), 0);
    EXPECT_TRUE(s.Extent().isEmpty());
}

// The same square with a hole is given with different closure, direction and ring order. A hole is
// therefore recognised by lying inside another ring, not by its orientation or its place in the
// list.
TEST(GisShape, PolygonMeasuresDoNotDependOnClosureOrOrientation)
{
    const TGIS_Point a(0, 0), b(10, 0), c(10, 10), d(0, 10);
    const TGIS_Point h1(2, 2), h2(4, 2), h3(4, 4), h4(2, 4);
    struct Case {
        const char* name;
        TGIS_Shape shape;
    } cases[] = {
        {"open ccw outer, cw hole", polygon({{a, b, c, d}, {h1, h4, h3, h2}})},
        {"closed cw outer, ccw hole", polygon({{a, d, c, b, a}, {h1, h2, h3, h4, h1}})},
        {"both ccw", polygon({{a, b, c, d, a}, {h1, h2, h3, h4}})},
        {"hole first", polygon({{h1, h2, h3, h4}, {a, b, c, d}})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // 10 x 10 outside less 2 x 2 for the hole: 100 - 4 = 96.
        EXPECT_DOUBLE_EQ(k.shape.Area(), 96.0);
        // The perimeter includes the hole's outline, 4 x 2 = 8. An open ring still counts its
        // closing edge, and a repeated first point adds an edge of length zero.
        EXPECT_DOUBLE_EQ(k.shape.Length(), 40.0 + 8.0);
        EXPECT_TRUE(k.shape.Contains({1, 1}));
        EXPECT_FALSE(k.shape.Contains({3, 3})); // in the hole
        EXPECT_TRUE(k.shape.Contains({10, 5}));  // boundary counts
        EXPECT_FALSE(k.shape.Contains({11, 5}));
        const TGIS_Point ctr = k.shape.Centroid();
        // Area-weighted: the hole pulls the centroid away from (3, 3).
        EXPECT_NEAR(ctr.X, (100 * 5 - 4 * 3) / 96.0, 1e-9);
        EXPECT_NEAR(ctr.Y, (100 * 5 - 4 * 3) / 96.0, 1e-9);
        // The nearest edge is x = 10, so (15, 5) is 5 away. A point in the filled area has
        // distance 0, not its distance to the outline.
        EXPECT_DOUBLE_EQ(k.shape.DistanceTo({15, 5}), 5.0);
        EXPECT_DOUBLE_EQ(k.shape.DistanceTo({5, 5}), 0.0);
    }
}

TEST(GisShape, PointOnShapeLiesInsideAConcavePolygon)
{
    // A "U": its centroid falls in the notch.
    const TGIS_Shape u = polygon({{{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}}});
    // The full square has area 81 and the notch 18 around (4.5, 6), so the centroid's Y is (81 *
    // 4.5 - 18 * 6) / 63, about 4.07. That is above the notch's floor at 3, hence outside the
    // shape.
    EXPECT_FALSE(u.Contains(u.Centroid()) && u.Centroid().Y > 3.0);
    const TGIS_Point p = u.PointOnShape();
    // Inside is stricter than Contains, which also accepts the boundary: a point on the outline
    // would fail here.
    EXPECT_EQ(GisPointInPolygon(u, p), GisPointLocation::Inside);

    TGIS_Shape line(TGIS_ShapeType::Arc);
    line.AddPoint({0, 0});
    line.AddPoint({10, 0});
    line.AddPoint({10, 10});
    EXPECT_EQ(line.PointOnShape(), TGIS_Point(10, 0)); // half of the length
}

// A positive request is the number of segments for the whole sweep, up to a maximum. Zero or a
// negative number selects the default, which is per full turn and so is halved for a sweep of pi.
// An open run of segments has one point more than it has segments.
TEST(GisShape, StrokeArcSegmentCountsAreBounded)
{
    struct Case {
        int asked;
        double sweep;
        int points;
    } cases[] = {
        {8, 2 * std::numbers::pi, 9},
        {0, 2 * std::numbers::pi, GisDefaultArcSegmentsPerTurn + 1},
        {-5, std::numbers::pi, GisDefaultArcSegmentsPerTurn / 2 + 1},
        {2000000000, 2 * std::numbers::pi, GisMaxArcSegments + 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.asked);
        TGIS_Shape s(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
        s.AddPart();
        s.StrokeArc({100, 200, 7}, 10, 5, 0, k.sweep, 0, k.asked);
        ASSERT_EQ(s.GetNumPoints(), k.points);
        // At angle 0 the point lies one X radius from the centre, 100 + 10 = 110, and takes its Z
        // from the centre.
        EXPECT_EQ(s.GetPoint3D(0, 0), TGIS_Point3D(110, 200, 7));
        // Only the full turns pass this test, as pi is about 3.14. The comparison is exact: sine
        // and cosine of a rounded 2 pi would leave the last point slightly off the first.
        if (k.sweep > 6) { // a full turn closes exactly
            EXPECT_EQ(s.GetPoint3D(0, k.points - 1), s.GetPoint3D(0, 0));
        }
    }
    // Rotation turns the ellipse about its centre.
    TGIS_Shape r(TGIS_ShapeType::Arc);
    // One segment gives just the two ends of a quarter ellipse. Unrotated they are (10, 0) and (0,
    // 5); a quarter turn takes them to (0, 10) and (-5, 0).
    r.StrokeArc({0, 0, 0}, 10, 5, 0, std::numbers::pi / 2, std::numbers::pi / 2, 1);
    ASSERT_EQ(r.GetNumPoints(), 2);
    EXPECT_NEAR(r.GetPoint(0, 0).X, 0, 1e-12);
    EXPECT_NEAR(r.GetPoint(0, 0).Y, 10, 1e-12);
    EXPECT_NEAR(r.GetPoint(0, 1).X, -5, 1e-12);
}

TEST(GisShape, CopiesShareUntilOneChanges)
{
    TGIS_Shape a(TGIS_ShapeType::Arc);
    a.AddPoint({0, 0});
    a.AddPoint({1, 1});
    const TGIS_Shape snapshot(a);
    // Three kinds of edit follow, a changed vertex, an added one and a move of the whole shape,
    // and none may reach the copy taken before. Vertex 1 ends at (5 + 1, 5) = (6, 5).
    a.SetPoint3D(0, 1, {5, 5});
    a.AddPoint({6, 6});
    a.Move(1, 0);
    EXPECT_EQ(snapshot.GetNumPoints(), 2);
    EXPECT_EQ(snapshot.GetPoint(0, 1), TGIS_Point(1, 1));
    EXPECT_EQ(a.GetPoint(0, 1), TGIS_Point(6, 5));

    // A shape with a single point is stored differently from a longer one, so its copies are
    // checked separately. Half a turn about the origin takes (3, 4) to (-3, -4).
    TGIS_Shape p(TGIS_ShapeType::Point);
    p.AddPoint({3, 4});
    const auto copy = p.CreateCopy();
    p.Rotate({0, 0}, std::numbers::pi);
    EXPECT_EQ(copy->GetPoint(0, 0), TGIS_Point(3, 4));
    EXPECT_NEAR(p.GetPoint(0, 0).X, -3, 1e-12);
}

TEST(GisShape, GeodesicMeasuresOnTheEllipsoid)
{
    // With geographic set, coordinates are read as longitude and latitude in degrees, and results
    // come out in metres on the given ellipsoid.
    GisMeasureSystem geo;
    geo.geographic = true;
    geo.semiMajor = 6378137.0;
    geo.flattening = 1 / 298.257223563;
    TGIS_Shape meridian(TGIS_ShapeType::Arc);
    meridian.AddPoint({135, 0});
    meridian.AddPoint({135, 1});
    EXPECT_NEAR(GisShapeLength(meridian, geo), 110574.39, 0.5); // one degree of latitude at the equator

    // A one-degree cell at 35N: about 10,066 km^2 on WGS84.
    const TGIS_Shape cell = polygon({{{139, 35}, {140, 35}, {140, 36}, {139, 36}}});
    EXPECT_NEAR(GisShapeArea(cell, geo) / 1e6, 10066.27, 1.0);

    // Here the coordinates are planar and only scaled to metres: length by the factor once, 40 *
    // 0.3048 = 12.192, area by its square, 100 * 0.09290304.
    GisMeasureSystem feet;
    feet.unitToMetre = 0.3048;
    const TGIS_Shape square = polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    EXPECT_NEAR(GisShapeArea(square, feet), 100 * 0.3048 * 0.3048, 1e-9);
    EXPECT_NEAR(GisShapeLength(square, feet), 40 * 0.3048, 1e-9);
}

TEST(GisShape, FieldsConvertToTheFieldType)
{
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    layer.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 10);
    layer.AddField(QStringLiteral("H"), TGIS_FieldType::Float, 10, 3);
    layer.AddField(QStringLiteral("OK"), TGIS_FieldType::Boolean);
    layer.AddField(QStringLiteral("DAY"), TGIS_FieldType::Date);
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Point);
    ASSERT_TRUE(s);

    // The rows run in order on one shape, so the text after a refused value is what the last
    // accepted row left: "abc" fails and CODE still reads 8, which came from rounding 7.6. Field
    // names match regardless of case, and GIS_UID can be read but not set.
    struct Case {
        const char* field;
        QVariant in;
        bool ok;
        QString text;
    } cases[] = {
        {"NAME", QStringLiteral("東京"), true, QStringLiteral("東京")},
        {"name", 12.5, true, QStringLiteral("12.5")},
        {"CODE", QStringLiteral(" 42 "), true, QStringLiteral("42")},
        {"CODE", 7.6, true, QStringLiteral("8")},
        {"CODE", QStringLiteral("abc"), false, QStringLiteral("8")},
        {"CODE", QStringLiteral(""), true, QString()},
        {"H", QStringLiteral("0.1"), true, QStringLiteral("0.1")},
        {"H", QStringLiteral("1,5"), false, QStringLiteral("0.1")},
        {"OK", QStringLiteral("true"), true, QStringLiteral("True")},
        {"OK", 0, true, QStringLiteral("False")},
        {"DAY", QStringLiteral("2024/03/05"), true, QStringLiteral("2024/03/05")},
        {"DAY", QStringLiteral("2024-03-05 10:20:30"), true, QStringLiteral("2024/03/05 10:20:30")},
        {"DAY", QStringLiteral("yesterday"), false, QStringLiteral("2024/03/05 10:20:30")},
        {"NOPE", 1, false, QString()},
        {"GIS_UID", 99, false, QStringLiteral("1")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.field);
        EXPECT_EQ(s->SetField(QLatin1String(k.field), k.in), k.ok);
        EXPECT_EQ(s->GetFieldAsText(QLatin1String(k.field)), k.text);
    }
    // An empty string clears a number field to null; it is neither an error nor 0.
    EXPECT_EQ(s->GetField(QStringLiteral("CODE")).typeId(), QMetaType::UnknownType); // null after ""
    EXPECT_EQ(s->GetField(QStringLiteral("DAY")).toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)));

    // Values move by field name between layers, converting on the way.
    TGIS_LayerVector other;
    other.AddField(QStringLiteral("code"), TGIS_FieldType::String, 5);
    other.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 5);
    TGIS_Shape* t = other.CreateShape(TGIS_ShapeType::Point);
    // CODE was left null by the table above, so it needs a value before the copy can show a number
    // turning into text.
    s->SetField(QStringLiteral("CODE"), 12);
    t->CopyFields(*s);
    EXPECT_EQ(t->GetFieldAsText(QStringLiteral("CODE")), QStringLiteral("12"));
    // 12.5 was stored by the "name" row of the table and fits the target's width of 5.
    EXPECT_EQ(t->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("12.5"));
}

// The first call to Params() on a shape gives it a style section of its own, filled from the
// layer's. Until then HasParams() is false.
TEST(GisShape, OwnParamsStartFromTheLayerSection)
{
    TGIS_LayerVector layer;
    layer.Params().Marker.Color = GisColorFromRGB(1, 2, 3);
    TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Point);
    EXPECT_FALSE(s->HasParams());
    s->Params().Marker.Size = TGIS_ParamSize::FromInt(-10);
    EXPECT_TRUE(s->HasParams());
    // Only the size was written on the shape, so the colour shows that the other values were taken
    // over from the layer.
    EXPECT_EQ(s->ParamsOrNull()->Marker.Color.Value, GisColorFromRGB(1, 2, 3));
    EXPECT_EQ(layer.Params().Marker.Size, TGIS_ParamSize::FromInt(150)); // the layer's stays
    const TGIS_Shape copy(*s);
    // Writing after the copy was made must give this shape its own section first, or the copy
    // would change to -20 too.
    s->Params().Marker.Size = TGIS_ParamSize::FromInt(-20);
    EXPECT_EQ(copy.ParamsOrNull()->Marker.Size.AsInt(), -10);
}

TEST(GisShape, MeasuresInTheLayersSystem)
{
    TGIS_LayerVector plane;
    ASSERT_TRUE(plane.SetCSByEPSG(6677)); // JGD2011 plane rectangular IX, metres
    TGIS_Shape* sq = plane.CreateShape(TGIS_ShapeType::Polygon);
    for (const TGIS_Point& p : {TGIS_Point(0, 0), TGIS_Point(100, 0), TGIS_Point(100, 100), TGIS_Point(0, 100)})
        sq->AddPoint(p);
    // The layer's system is in metres, so the results equal the planar ones: 100 x 100 and 4 x
    // 100, with the open ring's closing edge counted.
    EXPECT_DOUBLE_EQ(sq->AreaCS(), 10000.0);
    EXPECT_DOUBLE_EQ(sq->LengthCS(), 400.0);

    TGIS_LayerVector geo;
    ASSERT_TRUE(geo.SetCSByEPSG(6668)); // JGD2011 geographic
    TGIS_Shape* line = geo.CreateShape(TGIS_ShapeType::Arc);
    line->AddPoint({135, 0});
    line->AddPoint({135, 1});
    // The same two points measure about 110.6 km along the ellipsoid with LengthCS and 1.0 with
    // Length, which works on the raw degrees.
    EXPECT_NEAR(line->LengthCS(), 110574.39, 1.0);
    EXPECT_DOUBLE_EQ(line->Length(), 1.0); // planar in degrees stays available
}

TEST(GisShape, CopiesInOtherForms)
{
    const TGIS_Shape sq = polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    const auto arc = sq.AsArc();
    EXPECT_EQ(arc->ShapeType(), TGIS_ShapeType::Arc);
    // The four corners plus the first one repeated, since an arc has no implied closing edge;
    // without it the length would be 30.
    EXPECT_EQ(arc->GetPartSize(0), 5); // closed
    EXPECT_DOUBLE_EQ(arc->Length(), 40.0);

    EXPECT_TRUE(sq.Intersect(polygon({{{10, 10}, {20, 10}, {20, 20}}}))); // touching at a corner
    // This triangle lies wholly within the square and no edges cross, so an edge test alone would
    // miss it.
    EXPECT_TRUE(sq.Intersect(polygon({{{2, 2}, {3, 2}, {3, 3}}})));
    EXPECT_FALSE(sq.Intersect(polygon({{{11, 0}, {20, 0}, {20, 5}}})));

    TGIS_LayerVector wgs;
    ASSERT_TRUE(wgs.SetCSByEPSG(4326));
    TGIS_Shape* p = wgs.CreateShape(TGIS_ShapeType::Point);
    p->AddPoint({139.0 + 50.0 / 60.0, 36.0}); // the origin of plane system IX
    const auto plane = p->CreateCopyCS(TGIS_CSFactory::ByEPSG(6677));
    ASSERT_TRUE(plane);
    EXPECT_NEAR(plane->GetPoint(0, 0).X, 0.0, 0.01);
    EXPECT_NEAR(plane->GetPoint(0, 0).Y, 0.0, 0.01);
    EXPECT_EQ(p->GetPoint(0, 0), TGIS_Point(139.0 + 50.0 / 60.0, 36.0));
    // A null target system still yields a copy, with its coordinates unconverted.
    EXPECT_EQ(p->CreateCopyCS(nullptr)->GetPoint(0, 0), p->GetPoint(0, 0));
}

// Many rings take the banded search: it must find the containers the plain
// vertex-by-vertex rule finds, also where rings share vertices and edges.
TEST(GisShape, RingContainersOfManyRingsFollowThePlainRule)
{
    TGIS_Shape s(TGIS_ShapeType::Polygon);
    // Adds one more part to the shape. The rings are left open, and their order here gives the
    // indexes that the results refer to.
    auto ring = [&s](const std::vector<TGIS_Point>& pts) {
        s.AddPart();
        for (const TGIS_Point& p : pts)
            s.AddPoint(p);
    };
    // A wavy frame of 800 vertices, a square hole in each of 12 x 12 cells
    // (some holding an island), holes touching the frame's waves, holes
    // sharing an edge, a hole repeated, and a ring that starts on another's edge.
    std::vector<TGIS_Point> frame;
    // The four loops follow the bottom, right, top and left sides in turn, 200 vertices each at
    // steps of 0.6, making one counter-clockwise outline.
    for (int i = 0; i < 200; ++i)
        frame.push_back({i * 0.6, -1.0 + 0.5 * std::sin(i * 0.7)});
    for (int i = 0; i < 200; ++i)
        frame.push_back({120.0 + 0.5 * std::sin(i * 0.3), i * 0.6});
    for (int i = 0; i < 200; ++i)
        frame.push_back({120.0 - i * 0.6, 120.0 + 0.5 * std::cos(i * 0.5)});
    for (int i = 0; i < 200; ++i)
        frame.push_back({-1.0 + 0.4 * std::sin(i * 0.9), 120.0 - i * 0.6});
    ring(frame);
    for (int gx = 0; gx < 12; ++gx) {
        for (int gy = 0; gy < 12; ++gy) {
            // Cells are 9.8 apart, so a hole of width 9.8 reaches the next cell and one of width 6
            // stands clear. Cell (1, 2) has (1 + 2) % 3 == 0 and spans 11.8 to 21.6 in X, where
            // the next column starts.
            const double x = 2 + gx * 9.8, y = 2 + gy * 9.8, w = (gx + gy) % 3 == 0 ? 9.8 : 6.0;
            ring({{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}});
            // The island is 2 x 2 and set in by 1, so it fits strictly inside either hole width.
            if ((gx * 7 + gy) % 4 == 0)
                ring({{x + 1, y + 1}, {x + 3, y + 1}, {x + 3, y + 3}, {x + 1, y + 3}});
        }
    }
    ring({{2, 2}, {8, 2}, {8, 8}, {2, 8}});            // the first cell's hole again
    ring({{5, 2}, {6, 3}, {7, 2.5}});                  // starts on a hole's edge
    ring({{frame[10].X, frame[10].Y}, {10, 1}, {8, 1}}); // starts on the frame's outline
    ring({{200, 200}, {210, 200}, {205, 210}});          // outside everything

    std::vector<TGIS_PartView> views;
    for (int p = 0; p < s.GetNumParts(); ++p)
        views.push_back(s.GetPartView(p));
    ASSERT_GT(views.size(), 32u);
    const std::vector<std::vector<int>> got = GisRingContainers(views);
    ASSERT_EQ(got.size(), views.size());
    size_t nested = 0;
    // For each pair, the first vertex of ring i that is not on the outline of ring j decides
    // whether j contains i.
    for (size_t i = 0; i < views.size(); ++i) {
        std::vector<int> want;
        for (size_t j = 0; j < views.size(); ++j) {
            if (i == j)
                continue;
            for (int k = 0; k < views[i].Count; ++k) {
                const GisPointLocation loc = GisPointInRing(views[j], TGIS_Point(views[i].x(k), views[i].y(k)));
                // A vertex on the outline says nothing about which side the ring lies on, so the
                // next one is asked. If all lie on it, as with two identical rings, j is not
                // listed.
                if (loc == GisPointLocation::Boundary)
                    continue;
                if (loc == GisPointLocation::Inside)
                    want.push_back(int(j));
                break;
            }
        }
        // The vectors are compared as they stand, so containers have to be listed in ascending
        // ring order, as the inner loop collects them.
        EXPECT_EQ(got[i], want) << "ring " << i;
        nested += want.size();
    }
    EXPECT_GT(nested, views.size()); // islands are inside two rings
    // The last ring was placed at 200 and beyond, far from the frame, and the first is the frame
    // itself, which nothing encloses.
    EXPECT_TRUE(got.back().empty());
    EXPECT_EQ(got.front().size(), 0u);
}
