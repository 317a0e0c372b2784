/*
 * Checks the plane geometry helpers with small inputs whose results can be worked out by hand,
 * mostly as tables of cases run through one loop. Angles are in degrees, counted from the X axis
 * towards Y, except for the offset in latitude and longitude, where 0 is north and 90 is east.
 * Output variables are often preset to -1 or another odd value, so that a test can tell a result
 * that was written from one left alone.
 */
#include "shared/vrmath.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(VrMathTest, Distance2D)
{
    EXPECT_DOUBLE_EQ(Distance2D(0, 0, 3, 4), 5.0);
    EXPECT_DOUBLE_EQ(Distance2D(-1, -1, -1, -1), 0.0);
}

TEST(VrMathTest, AzimuthDeg)
{
    // The result is rounded to three decimals, which is why 26.565 is compared as an exact value.
    // Two equal points have no direction and give 0.
    struct Case {
        double x1, y1, x2, y2, expected;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 0},       {0, 0, 0, 1, 90},      {0, 0, -1, 0, 180},   {0, 0, 0, -1, 270},
        {5, 5, 5, 5, 0},       {0, 0, 1, 1, 45},      {0, 0, -1, -1, 225},  {0, 0, 1, -1, 315},
        {0, 0, -1, 1, 135},    {0, 0, 2, 1, 26.565},  // atan(0.5) = 26.56505...
        // Just below 360: "%.3f" gives 360.000, which must come back as 0.
        {0, 0, 1, -1e-6, 0},   {0, 0, 1, 1e-6, 0},
    };
    for (const Case& c : cases) {
        const double a = AzimuthDeg(c.x1, c.y1, c.x2, c.y2);
        EXPECT_DOUBLE_EQ(a, c.expected) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        // The range is half open. An angle of about 359.99994 rounds up to 360.000, so the wrap to
        // 0 has to come after the rounding.
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, 360.0);
    }
}

TEST(VrMathTest, StepPointByAngle)
{
    // A step moves by 1 along each axis involved, so 45 degrees goes from (10, 20) to (11, 21) and
    // not by a length of 1. 405 still counts as 45, but -30, 720 and NaN give (0, 0), not the
    // starting point.
    struct Case {
        double angle, x, y;
    };
    const Case cases[] = {
        {0, 11, 20},   {90, 10, 21},  {180, 9, 20},  {270, 10, 19}, {45, 11, 21},  {135, 9, 21},
        {225, 9, 19},  {315, 11, 19}, {360, 11, 20}, {405, 11, 21}, {-30, 0, 0},   {720, 0, 0},
        {kNaN, 0, 0},
    };
    for (const Case& c : cases) {
        double x = -1, y = -1;
        StepPointByAngle(x, y, 10, 20, c.angle);
        EXPECT_NEAR(x, c.x, 1e-9) << c.angle;
        EXPECT_NEAR(y, c.y, 1e-9) << c.angle;
    }
}

TEST(VrMathTest, PolylineLength)
{
    // Only X and Y count: 5 for the first segment, 0 for the one that changes Z alone and 4 for
    // the last, 9 in all.
    const std::vector<TGIS_Point3D> line{{0, 0, 100}, {3, 4, -50}, {3, 4, 7}, {3, 0}};
    double length = -1;
    EXPECT_EQ(PolylineLength(line.data(), int(line.size()), length), 0);
    EXPECT_DOUBLE_EQ(length, 9.0);
    EXPECT_EQ(PolylineLength(line.data(), 1, length), 0);
    EXPECT_DOUBLE_EQ(length, 0.0);
    // With a count of zero the pointer may be null; the length is still set to 0 and the call
    // succeeds.
    EXPECT_EQ(PolylineLength(nullptr, 0, length), 0);
    EXPECT_DOUBLE_EQ(length, 0.0);
}

TEST(VrMathTest, GetPolarPoint3D)
{
    // The code tells where the angle lies: 1 to 4 for the open quadrants, 5 to 8 for the axes at
    // 0, 90, 180 and 270. It follows the angle and not the resulting point, so distance -2 at
    // angle 0 ends at X 8 but keeps code 5.
    struct Case {
        double angle, distance, x, y;
        int code;
    };
    // The offset on each axis at 45 degrees for distance 2, about 1.414.
    const double s = std::sqrt(0.5) * 2;
    const Case cases[] = {
        {0, 2, 12, 20, 5},     {90, 2, 10, 22, 6},     {180, 2, 8, 20, 7},     {270, 2, 10, 18, 8},
        {45, 2, 10 + s, 20 + s, 1}, {135, 2, 10 - s, 20 + s, 2}, {225, 2, 10 - s, 20 - s, 3},
        {315, 2, 10 + s, 20 - s, 4},
        // Wrapped into [0, 360) first, keeping the codes of the wrapped angle.
        {360, 2, 12, 20, 5},   {-90, 2, 10, 18, 8},    {450, 2, 10, 22, 6},    {-315, 2, 10 + s, 20 + s, 1},
        {765, 2, 10 + s, 20 + s, 1},
        // A negative distance points backwards, off the axes as on them.
        {0, -2, 8, 20, 5},     {45, -2, 10 - s, 20 - s, 1},
        {30, 0, 10, 20, 1},
    };
    for (const Case& c : cases) {
        TGIS_Point3D p(-1, -1, -1, -1);
        EXPECT_EQ(GetPolarPoint3D(TGIS_Point3D(10, 20, 5, 6), p, c.angle, c.distance), c.code) << c.angle;
        EXPECT_NEAR(p.X, c.x, 1e-9) << c.angle;
        EXPECT_NEAR(p.Y, c.y, 1e-9) << c.angle;
        EXPECT_EQ(p.Z, 0.0);

        // The variant for the plain struct must agree with the first one in code and position, and
        // sets Z to 0 as well.
        TPointXYZ q{-1, -1, -1};
        EXPECT_EQ(GetPolarPoint3D2(TPointXYZ{10, 20, 5}, q, c.angle, c.distance), c.code);
        EXPECT_EQ(q, (TPointXYZ{p.X, p.Y, 0.0}));
    }
    TGIS_Point3D p;
    EXPECT_EQ(GetPolarPoint3D(TGIS_Point3D(0, 0), p, 30, 2), 1);
    EXPECT_NEAR(p.X, std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(p.Y, 1.0, 1e-12);
    // A NaN angle is an error, yet the output is still written: it gets the centre's X and Y with
    // Z 0.
    EXPECT_EQ(GetPolarPoint3D(TGIS_Point3D(1, 2, 3), p, kNaN, 2), -1);
    EXPECT_EQ(p, TGIS_Point3D(1, 2, 0));
}

TEST(VrMathTest, TurnsAndQuadrants)
{
    // Sums wrap into [0, 360): 300 + 90 = 390 becomes 30, and a result of exactly 360 becomes 0.
    // Going down, 10 - 45 = -35 becomes 325.
    EXPECT_DOUBLE_EQ(AddQuarterTurn(300), 30);
    EXPECT_DOUBLE_EQ(AddQuarterTurn(270), 0);
    EXPECT_DOUBLE_EQ(AddQuarterTurn(10), 100);
    EXPECT_DOUBLE_EQ(AddHalfTurn(180), 0);
    EXPECT_DOUBLE_EQ(AddHalfTurn(90), 270);
    EXPECT_DOUBLE_EQ(SubtractEighthTurn(10), 325);
    EXPECT_DOUBLE_EQ(SubtractEighthTurn(45), 0);
    // Each quadrant includes its lower bound. The angle is not wrapped first, so 360, -5 and NaN
    // all end in quadrant 4.
    const std::pair<double, int> quadrants[] = {{0, 1}, {89.999, 1}, {90, 2}, {180, 3}, {269.9, 3},
                                                {270, 4}, {359.9, 4}, {360, 4}, {-5, 4}, {kNaN, 4}};
    for (auto [angle, q] : quadrants)
        EXPECT_EQ(QuadrantOfAngle(angle), q) << angle;
}

TEST(VrMathTest, RotatePointsAround)
{
    const TGIS_Point3D origin(10, 10, 99);
    // The second point lies on the origin and has both Z and M, to show that it is passed through
    // untouched.
    const std::vector<TGIS_Point3D> pts{{20, 10, 5}, {10, 10, 7, 8}, {10, 20, 1}, {0, 10}};
    struct Case {
        double angle;
        std::vector<TGIS_Point> expected;
    };
    // Positive angles turn from X towards Y: (20, 10) is 10 to the right of the origin, and after
    // 90 degrees it is 10 above it, at (10, 20). The turns by -90, 270 and -450 must agree.
    const Case cases[] = {
        {90, {{10, 20}, {10, 10}, {0, 10}, {10, 0}}},
        {-90, {{10, 0}, {10, 10}, {20, 10}, {10, 20}}},
        {270, {{10, 0}, {10, 10}, {20, 10}, {10, 20}}},
        {360, {{20, 10}, {10, 10}, {10, 20}, {0, 10}}},
        {-450, {{10, 0}, {10, 10}, {20, 10}, {10, 20}}},  // wraps once to -90 + 360 ... still defined
    };
    for (const Case& c : cases) {
        std::vector<TGIS_Point3D> out(pts.size());
        EXPECT_EQ(RotatePointsAround(out.data(), pts.data(), int(pts.size()), origin, c.angle), 0);
        for (size_t i = 0; i < pts.size(); ++i) {
            EXPECT_NEAR(out[i].X, c.expected[i].X, 1e-9) << c.angle << " #" << i;
            EXPECT_NEAR(out[i].Y, c.expected[i].Y, 1e-9) << c.angle << " #" << i;
        }
        // The point on the origin keeps everything; the others lose Z.
        EXPECT_EQ(out[1], pts[1]);
        EXPECT_EQ(out[0].Z, 0.0);
    }
    // In place.
    std::vector<TGIS_Point3D> inPlace = pts;
    // Source and destination may be the same array. Half a turn about (10, 10) takes (20, 10) to
    // (0, 10) and (10, 20) to (10, 0).
    RotatePointsAround(inPlace.data(), inPlace.data(), int(inPlace.size()), origin, 180);
    EXPECT_NEAR(inPlace[0].X, 0, 1e-9);
    EXPECT_NEAR(inPlace[2].Y, 0, 1e-9);
    EXPECT_EQ(RotatePointsAround(nullptr, nullptr, 0, origin, 45), 0);
}

TEST(VrMathTest, FindNearestPoint)
{
    // The second and fourth points share X and Y and differ in Z, so Z shows which of them was
    // chosen.
    const std::vector<TGIS_Point3D> pts{{0, 10, 1}, {10, 0, 2}, {3, 3, 3}, {10, 0, 4}};
    TPointXYZ got{-1, -1, -1};
    EXPECT_EQ(FindNearestPoint(got, pts.data(), TGIS_Point(4, 4), int(pts.size())), 2);
    EXPECT_EQ(got, (TPointXYZ{3, 3, 3}));
    // Equal distances: the first.
    EXPECT_EQ(FindNearestPoint(got, pts.data(), TGIS_Point(0, 0), 2), 0);
    EXPECT_EQ(FindNearestPoint(got, pts.data(), TGIS_Point(10, 0), int(pts.size())), 1);
    EXPECT_EQ(got.Z, 2.0);

    // Preset again because the two failing calls below must leave the output as it was.
    got = TPointXYZ{-1, -1, -1};
    EXPECT_EQ(FindNearestPoint(got, pts.data(), TGIS_Point(0, 0), 0), -1);
    // The search has an upper limit on distance: a point 2e10 away is not found even when it is
    // the only one.
    const TGIS_Point3D far(2e10, 0);
    EXPECT_EQ(FindNearestPoint(got, &far, TGIS_Point(0, 0), 1), -1);
    EXPECT_EQ(got, (TPointXYZ{-1, -1, -1}));
}

TEST(VrMathTest, ReorderRingFrom)
{
    // The ring is closed, its last vertex repeating the first. The M of 9 is there to show that M
    // is not carried over.
    const std::vector<TGIS_Point3D> ring{{0, 0, 1, 9}, {1, 0, 2}, {1, 1, 3}, {0, 1, 4}, {0, 0, 1}};
    struct Case {
        int start;
        std::vector<double> zOrder;  // Z identifies the vertex
    };
    // The repeated vertex is left out while going round and the new start is added at the end:
    // from 2 the order is 3, 4, 1, 2 and again 3. Starting at index 4, the closing vertex, is the
    // same as starting at 0.
    const Case cases[] = {
        {0, {1, 2, 3, 4, 1}},
        {2, {3, 4, 1, 2, 3}},
        {3, {4, 1, 2, 3, 4}},
        {4, {1, 2, 3, 4, 1}},
    };
    for (const Case& c : cases) {
        std::vector<TGIS_Point3D> out(ring.size());
        ASSERT_EQ(ReorderRingFrom(out.data(), ring.data(), c.start, int(ring.size())), 0);
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].Z, c.zOrder[i]) << c.start << " #" << i;
            EXPECT_EQ(out[i].M, 0.0);
        }
        EXPECT_EQ(out.front(), out.back());
    }
    // Filled with a marker value so that a refused start index, here 5 and -1 for five points, can
    // be seen to write nothing.
    std::vector<TGIS_Point3D> out(ring.size(), TGIS_Point3D(7, 7));
    EXPECT_EQ(ReorderRingFrom(out.data(), ring.data(), 5, int(ring.size())), -1);
    EXPECT_EQ(ReorderRingFrom(out.data(), ring.data(), -1, int(ring.size())), -1);
    EXPECT_EQ(out[0], TGIS_Point3D(7, 7));
    EXPECT_EQ(ReorderRingFrom(out.data(), ring.data(), 0, 0), 0);
    // A single point has no ring to turn and is simply copied.
    EXPECT_EQ(ReorderRingFrom(out.data(), ring.data(), 0, 1), 0);
    EXPECT_EQ(out[0], TGIS_Point3D(0, 0, 1));
}

TEST(VrMathTest, IndexOfPointXY)
{
    // The first and last points differ only in Z, which is ignored, so the first index is
    // returned.
    const std::vector<TGIS_Point3D> pts{{1, 2, 3}, {4, 5}, {1, 2, 9}};
    EXPECT_EQ(IndexOfPointXY(pts.data(), int(pts.size()), TGIS_Point(1, 2)), 0);
    EXPECT_EQ(IndexOfPointXY(pts.data(), int(pts.size()), TGIS_Point(4, 5)), 1);
    // The comparison is exact: a difference of 1e-7 is already no match.
    EXPECT_EQ(IndexOfPointXY(pts.data(), int(pts.size()), TGIS_Point(4, 5.0000001)), -1);
    EXPECT_EQ(IndexOfPointXY(pts.data(), 0, TGIS_Point(1, 2)), -1);
}

// Inside is -1, and 0 stands for outside as well as for the boundary, so the result must not be
// read as an ordinary truth value without that in mind.
TEST(VrMathTest, PointInPolygon)
{
    const std::vector<TGIS_Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<TGIS_Point> closed = square;
    closed.push_back(square.front());
    // The same square in the other direction, since the result must not depend on the order of the
    // vertices.
    std::vector<TGIS_Point> clockwise(square.rbegin(), square.rend());
    // Twice around the same square.
    std::vector<TGIS_Point> twice = square;
    twice.insert(twice.end(), square.begin(), square.end());
    // Three points on one line enclose no area, so nothing is inside.
    const std::vector<TGIS_Point> degenerate{{0, 0}, {1, 1}, {2, 2}};
    // An L shape: (1.5, 1.5) lies within its bounding box but in the notch, so a box test alone
    // would get it wrong.
    const std::vector<TGIS_Point> ell{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

    struct Case {
        const std::vector<TGIS_Point>* ring;
        TGIS_Point p;
        int expected;
    };
    const Case cases[] = {
        {&square, {0.5, 0.5}, -1},  {&closed, {0.5, 0.5}, -1}, {&clockwise, {0.5, 0.5}, -1},
        {&square, {1.5, 0.5}, 0},   {&square, {-3, -3}, 0},
        // On the boundary: every edge (each direction of the wrap) and a vertex.
        {&square, {0.5, 0}, 0},     {&square, {1, 0.5}, 0},    {&square, {0.5, 1}, 0},
        {&square, {0, 0.5}, 0},     {&clockwise, {0.5, 0}, 0}, {&clockwise, {0, 0.25}, 0},
        {&square, {0, 0}, 0},       {&square, {1, 1}, 0},
        {&ell, {0.5, 1.5}, -1},     {&ell, {1.5, 1.5}, 0},     {&ell, {1, 1}, 0},  // the reflex corner
        {&twice, {0.5, 0.5}, 0},    {&degenerate, {1, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointInPolygonXY(c.ring->data(), int(c.ring->size()), c.p), c.expected)
            << c.p.X << "," << c.p.Y << " n=" << c.ring->size();
        // The same ring with a constant Z must give the same answer through the other overload.
        std::vector<TPointXYZ> xyz;
        for (const TGIS_Point& v : *c.ring)
            xyz.push_back({v.X, v.Y, 42.0});
        EXPECT_EQ(PointInPolygonXYZ(xyz.data(), int(xyz.size()), c.p), c.expected);
    }
    EXPECT_EQ(PointInPolygonXY(nullptr, 0, TGIS_Point(0, 0)), 0);
    // A ring of one point is accepted and contains nothing.
    EXPECT_EQ(PointInPolygonXY(square.data(), 1, TGIS_Point(0.5, 0.5)), 0);
}

TEST(VrMathTest, GetPointAtDistance)
{
    // Distances are measured in X and Y, so the line is 10 + 0 + 10 = 20 long although Z jumps
    // from 10 to 99 in the middle.
    const std::vector<TGIS_Point3D> line{{0, 0, 0}, {10, 0, 10}, {10, 0, 99}, {10, 10, 20}};
    struct Case {
        double distance;
        TPointXYZ expected;
    };
    // X, Y and Z are interpolated together: 15 is halfway along the last segment, so Z is 99 + (20
    // - 99) / 2 = 59.5.
    const Case cases[] = {
        {15, {10, 5, 59.5}}, {5, {5, 0, 5}},     {0, {0, 0, 0}},      {9.999999, {9.999999, 0, 9.999999}},
        // The zero-length segment between the two (10, 0) points is skipped.
        {10, {10, 0, 99}},
        // At or beyond the end: the last point; before the start: the first.
        {20, {10, 10, 20}}, {1e9, {10, 10, 20}}, {-5, {0, 0, 0}},  {kNaN, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TPointXYZ p{-1, -1, -1};
        EXPECT_EQ(GetPointAtDistance(line.data(), int(line.size()), c.distance, p), 0) << c.distance;
        EXPECT_NEAR(p.X, c.expected.X, 1e-9) << c.distance;
        EXPECT_NEAR(p.Y, c.expected.Y, 1e-9) << c.distance;
        EXPECT_NEAR(p.Z, c.expected.Z, 1e-9) << c.distance;
    }
    TPointXYZ p{-1, -1, -1};
    // Without points there is no position to give, so the call fails and the output keeps its
    // values.
    EXPECT_EQ(GetPointAtDistance(line.data(), 0, 1, p), -1);
    EXPECT_EQ(p, (TPointXYZ{-1, -1, -1}));
    const TGIS_Point3D single(3, 4, 5);
    EXPECT_EQ(GetPointAtDistance(&single, 1, 2, p), 0);
    EXPECT_EQ(p, (TPointXYZ{3, 4, 5}));
    // When no segment has a length, the last point is the answer, as its Z of 2 shows.
    const std::vector<TGIS_Point3D> allSame{{1, 1, 1}, {1, 1, 2}};
    EXPECT_EQ(GetPointAtDistance(allSame.data(), 2, 0.5, p), 0);
    EXPECT_EQ(p, (TPointXYZ{1, 1, 2}));
}

TEST(VrMathTest, OffsetLatLonByMetres)
{
    double lat = 0, lon = 0;
    OffsetLatLonByMetres(lat, lon, 35, 139, 0, 1000);
    // One degree of latitude is about 111.3 km, so 1000 m comes to about 0.00898 degrees.
    EXPECT_NEAR(lat - 35, 0.00898, 1e-5);
    EXPECT_DOUBLE_EQ(lon, 139);

    OffsetLatLonByMetres(lat, lon, 35, 139, 90, 1000);
    EXPECT_NEAR(lat, 35, 1e-12);
    // Circles of latitude shrink with the cosine: at 35 degrees the same 1000 m covers 0.00898 /
    // 0.819, about 0.01097 degrees of longitude.
    EXPECT_NEAR(lon - 139, 0.00898 / std::cos(35 * 3.141592653589793 / 180), 1e-5);

    OffsetLatLonByMetres(lat, lon, 35, 139, 180, 1000);
    EXPECT_NEAR(35 - lat, 0.00898, 1e-5);
}

TEST(VrMathTest, DegToRadUsesTheShortPi)
{
    // An exact comparison on purpose: the constant has 14 decimals and is a different double from
    // the full value of pi, so replacing it with the library's constant would fail here.
    EXPECT_EQ(DegToRad(180), 3.14159265358979);
    EXPECT_EQ(DegToRad(0), 0.0);
}

} // namespace
