#include "shared/vrlatlon.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Origins of the 19 plane rectangular zones (I..XIX), latitude and longitude in degrees.
struct ZoneOrigin {
    double lat;
    double lon;
};
constexpr ZoneOrigin kOrigins[19] = {
    {33, 129.5},        {33, 131},  {36, 132 + 10 / 60.0}, {33, 133.5},        {36, 134 + 20 / 60.0},
    {36, 136},          {36, 137 + 10 / 60.0}, {36, 138.5}, {36, 139 + 50 / 60.0}, {40, 140 + 50 / 60.0},
    {44, 140.25},       {44, 142.25}, {44, 144.25},       {26, 142},          {26, 127.5},
    {26, 124},          {26, 131},  {20, 136},          {26, 154},
};

// Length of the GRS80 meridian between two latitudes (degrees), by Simpson's rule:
// an independent check that northing is Y and carries the zones' scale 0.9999.
double meridianArc(double lat1, double lat2)
{
    const double a = 6378137.0;
    const double f = 1 / 298.257222101;
    const double e2 = f * (2 - f);
    const int n = 2000;
    const double p1 = lat1 * std::numbers::pi / 180, p2 = lat2 * std::numbers::pi / 180;
    const double h = (p2 - p1) / n;
    auto m = [&](double p) { return a * (1 - e2) / std::pow(1 - e2 * std::sin(p) * std::sin(p), 1.5); };
    double sum = m(p1) + m(p2);
    for (int i = 1; i < n; ++i)
        sum += m(p1 + i * h) * (i % 2 ? 4 : 2);
    return sum * h / 3;
}

struct Zone {
    int epsg;
    ZoneOrigin origin;
};

std::vector<Zone> allZones()
{
    std::vector<Zone> zones;
    for (int i = 0; i < 19; ++i)
        zones.push_back({2443 + i, kOrigins[i]});  // JGD2000
    for (int i = 0; i < 19; ++i)
        zones.push_back({6669 + i, kOrigins[i]});  // JGD2011
    return zones;
}

class PlaneRectangularZoneTest : public ::testing::TestWithParam<Zone> {};

TEST_P(PlaneRectangularZoneTest, OriginMeridianAndRoundTrip)
{
    const Zone z = GetParam();
    const auto origin = LatLonToProjected(z.epsg, TGIS_Point3D(z.origin.lat, z.origin.lon, 123.0));
    ASSERT_TRUE(origin);
    EXPECT_NEAR(origin->X, 0.0, 1e-5);
    EXPECT_NEAR(origin->Y, 0.0, 1e-5);
    EXPECT_EQ(origin->Z, 0.0);

    // Half a degree north on the central meridian: easting 0, northing the scaled arc.
    const auto north = LatLonToProjected(z.epsg, TGIS_Point3D(z.origin.lat + 0.5, z.origin.lon));
    ASSERT_TRUE(north);
    EXPECT_NEAR(north->X, 0.0, 1e-5);
    EXPECT_NEAR(north->Y, 0.9999 * meridianArc(z.origin.lat, z.origin.lat + 0.5), 1e-3);
    const auto east = LatLonToProjected(z.epsg, TGIS_Point3D(z.origin.lat, z.origin.lon + 0.5));
    ASSERT_TRUE(east);
    EXPECT_GT(east->X, 40000.0);

    // Back again only with X and Y exchanged in between.
    const TGIS_Point3D latLon(z.origin.lat - 0.3, z.origin.lon + 0.4);
    const auto projected = LatLonToProjected(z.epsg, latLon);
    ASSERT_TRUE(projected);
    const auto back = ProjectedToLatLon(z.epsg, TGIS_Point3D(projected->Y, projected->X, 55.0));
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->X, latLon.X, 1e-9);
    EXPECT_NEAR(back->Y, latLon.Y, 1e-9);
    EXPECT_EQ(back->Z, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Jgd2000AndJgd2011, PlaneRectangularZoneTest, ::testing::ValuesIn(allZones()),
                         [](const ::testing::TestParamInfo<Zone>& info) {
                             return "EPSG" + std::to_string(info.param.epsg);
                         });

TEST(VrLatLonTest, ControlPointInZoneIX)
{
    // Tokyo Station, JGD2011 zone IX, from PROJ's cs2cs.
    const auto p = LatLonToProjected(6677, TGIS_Point3D(35.681236, 139.767125));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->X, -5992.919570, 1e-5);
    EXPECT_NEAR(p->Y, -35363.237745, 1e-5);

    const auto ll = ProjectedToLatLon(6677, TGIS_Point3D(-35363.237745, -5992.919570));
    ASSERT_TRUE(ll);
    EXPECT_NEAR(ll->X, 35.681236, 1e-9);
    EXPECT_NEAR(ll->Y, 139.767125, 1e-9);

    // Fed straight back, the kernel order is read as northing first: a point
    // far from where it started. Callers must exchange X and Y.
    const auto unswapped = ProjectedToLatLon(6677, *p);
    ASSERT_TRUE(unswapped);
    EXPECT_GT(std::abs(unswapped->X - 35.681236) + std::abs(unswapped->Y - 139.767125), 0.01);
}

TEST(VrLatLonTest, UnknownCodeFails)
{
    for (int code : {0, -6677, 1, 999999}) {
        EXPECT_FALSE(LatLonToProjected(code, TGIS_Point3D(35, 139))) << code;
        EXPECT_FALSE(ProjectedToLatLon(code, TGIS_Point3D(0, 0))) << code;
    }
}

TEST(VrLatLonTest, DegreesAndRadians)
{
    EXPECT_DOUBLE_EQ(RadToDeg(DegToRad(180)), 180.0);
    EXPECT_DOUBLE_EQ(RadToDeg(3.14159265358979), 180.0);
    EXPECT_EQ(RadToDeg(0), 0.0);
    EXPECT_DOUBLE_EQ(RadToDeg(DegToRad(-45.5)), -45.5);
}

} // namespace
