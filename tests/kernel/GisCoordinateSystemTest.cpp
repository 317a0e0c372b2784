/*
 * Checks that coordinate systems built by the factory, from an EPSG code or from WKT, identify
 * themselves, survive being written out and read back, and convert points both ways. Points on the
 * WGS side hold longitude and latitude in radians, while a geographic system gives degrees and a
 * projected one its own plane units, so the tests scale with kDeg wherever the two meet. A factory
 * or conversion that fails gives an empty result; the tests assert on it before using it. Later
 * tests convert from one system to another, singly, in bulk and from several threads at once.
 */
#include "kernel/GisCoordinateSystem.h"

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Multiplying by this turns degrees into radians: 139.767125 becomes about 2.4394.
constexpr double kDeg = std::numbers::pi / 180.0;

// Takes longitude before latitude and scales only those two; z is a height, so it passes through
// as given.
TGIS_Point3D wgsRadians(double lonDeg, double latDeg, double z = 0.0)
{
    return {lonDeg * kDeg, latDeg * kDeg, z};
}

// Two flags rather than one, so a system that reports itself as both kinds, or as neither, fails
// its case.
struct SystemCase {
    int code;
    bool geographic;
    bool projected;
};

class CSByEpsgTest : public ::testing::TestWithParam<SystemCase> {};

TEST_P(CSByEpsgTest, KindAndWktRoundTrip)
{
    const SystemCase c = GetParam();
    TGIS_CSCoordinateSystemPtr cs = TGIS_CSFactory::ByEPSG(c.code);
    // ASSERT rather than EXPECT: the lines below dereference the pointer, so a null must end the
    // test here.
    ASSERT_TRUE(cs);
    EXPECT_EQ(cs->EPSG(), c.code);
    EXPECT_EQ(cs->IsGeographic(), c.geographic);
    EXPECT_EQ(cs->IsProjected(), c.projected);
    EXPECT_FALSE(cs->Name().isEmpty());
    EXPECT_FALSE(cs->WKT().contains(QLatin1Char('\n')));

    // Written out and read back, it is identified again and converts alike.
    TGIS_CSCoordinateSystemPtr back = TGIS_CSFactory::ByWKT(cs->WKT());
    ASSERT_TRUE(back) << cs->WKT().toStdString();
    EXPECT_EQ(back->EPSG(), c.code);
    EXPECT_EQ(back->IsGeographic(), c.geographic);
    EXPECT_EQ(back->IsProjected(), c.projected);
    // The kind and code alone would not show a lost parameter or swapped axes after the round
    // trip, so the same point goes through both systems. The tolerance is in each system's own
    // units: a micrometre where they are metres, about 0.1 m on the ground where they are degrees.
    const TGIS_Point3D p = wgsRadians(139.5, 35.5);
    const auto a = cs->FromWGS3D(p);
    const auto b = back->FromWGS3D(p);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->X, b->X, 1e-6);
    EXPECT_NEAR(a->Y, b->Y, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Systems, CSByEpsgTest,
                         ::testing::Values(SystemCase{4326, true, false}, SystemCase{6668, true, false},
                                           SystemCase{4612, true, false}, SystemCase{2443, false, true},
                                           SystemCase{6677, false, true}, SystemCase{3857, false, true},
                                           SystemCase{6697, true, false}));

TEST(CSFactoryTest, UnknownOrInvalidInputGivesNull)
{
    // None of these names a coordinate system; 7019 shows that a code which does exist, but for
    // another kind of object, is refused too.
    for (int code : {0, -1, 1, 999999, 7019 /* an ellipsoid, not a system */})
        EXPECT_FALSE(TGIS_CSFactory::ByEPSG(code)) << code;
    // ByWKT takes WKT only: a code string or a PROJ string is refused although each describes a
    // system, and so is a well-formed SPHEROID, which is only a part of one.
    for (const char* wkt : {"", "   ", "not wkt", "PROJCS[\"broken\"", "EPSG:4326", "+proj=longlat +datum=WGS84",
                            "SPHEROID[\"GRS 1980\",6378137,298.257222101]"})
        EXPECT_FALSE(TGIS_CSFactory::ByWKT(QString::fromLatin1(wkt))) << wkt;
}

TEST(CSFactoryTest, SameCodeGivesSameSystem)
{
    TGIS_CSCoordinateSystemPtr a = TGIS_CSFactory::ByEPSG(2451);
    TGIS_CSCoordinateSystemPtr b = TGIS_CSFactory::ByEPSG(2451);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->SameDefinition(*b));
    // Both codes are zone IX of the Japanese plane rectangular system, on JGD2000 and on JGD2011.
    // Their projections agree, so SameDefinition must take the datum into account to tell them
    // apart.
    EXPECT_FALSE(a->SameDefinition(*TGIS_CSFactory::ByEPSG(6677)));
}

TEST(CSFactoryTest, EsriAndTowgs84WktAreRecognised)
{
    // As GML/CityGML .prj files and ESRI tools write them.
    TGIS_CSCoordinateSystemPtr jgd2000 = TGIS_CSFactory::ByWKT(QStringLiteral(
        "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
        "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"));
    ASSERT_TRUE(jgd2000);
    EXPECT_TRUE(jgd2000->IsGeographic());
    // The text carries no AUTHORITY entry, so the code has to be found from the definition itself.
    EXPECT_EQ(jgd2000->EPSG(), 4612);

    TGIS_CSCoordinateSystemPtr jgd2011 = TGIS_CSFactory::ByWKT(QStringLiteral(
        "GEOGCS[\"Japanese_Geodetic_Datum_2011\",DATUM[\"Japanese_Geodetic_Datum_2011\",SPHEROID[\"GRS_1980\","
        "6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],TOWGS84[0,0,0,0,0,0,0],AUTHORITY[\"EPSG\",\"1128\"]],"
        "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"Degree\",0.0174532925199433,"
        "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"6668\"]]"));
    ASSERT_TRUE(jgd2011);
    EXPECT_TRUE(jgd2011->IsGeographic());
    EXPECT_FALSE(jgd2011->IsProjected());
    // Codes stand at several levels of this text (7019, 1128, 8901, 9122 and 6668); the one wanted
    // is that of the whole system, not of a part.
    EXPECT_EQ(jgd2011->EPSG(), 6668);
    const auto lonlat = jgd2011->FromWGS3D(wgsRadians(139.0, 35.0));
    ASSERT_TRUE(lonlat);
    // Degrees, longitude first.
    EXPECT_NEAR(lonlat->X, 139.0, 1e-9);
    EXPECT_NEAR(lonlat->Y, 35.0, 1e-9);
}

TEST(CSConversionTest, PlaneRectangularControlPointIsEastingNorthing)
{
    // Tokyo Station in zone IX of JGD2011, from PROJ's cs2cs (which prints
    // northing first, as the system defines its axes).
    TGIS_CSCoordinateSystemPtr zone9 = TGIS_CSFactory::ByEPSG(6677);
    ASSERT_TRUE(zone9);
    const auto p = zone9->FromWGS3D(wgsRadians(139.767125, 35.681236, 12.5));
    ASSERT_TRUE(p);
    // Both values are negative because the point lies west and south of the zone's origin at 36 N,
    // 139 degrees 50 minutes E. With the axes swapped, each check would be off by some 29 km.
    EXPECT_NEAR(p->X, -5992.919570, 1e-5);
    EXPECT_NEAR(p->Y, -35363.237745, 1e-5);
    EXPECT_DOUBLE_EQ(p->Z, 12.5);

    const auto back = zone9->ToWGS3D(*p);
    ASSERT_TRUE(back);
    // The way back gives radians again; 1e-12 of a radian is about 6 micrometres on the ground.
    EXPECT_NEAR(back->X, 139.767125 * kDeg, 1e-12);
    EXPECT_NEAR(back->Y, 35.681236 * kDeg, 1e-12);
}

TEST(CSConversionTest, WebMercatorAgainstItsFormula)
{
    TGIS_CSCoordinateSystemPtr merc = TGIS_CSFactory::ByEPSG(3857);
    ASSERT_TRUE(merc);
    const double r = 6378137.0;
    const double lon = 139.6917, lat = 35.6895;
    const auto p = merc->FromWGS3D(wgsRadians(lon, lat));
    ASSERT_TRUE(p);
    // On the sphere of radius r, X is the longitude's arc along the equator: here about 15,550,409
    // m.
    EXPECT_NEAR(p->X, r * lon * kDeg, 1e-4);
    // Y follows ln(tan(pi/4 + lat/2)). At 95 degrees the angle inside is 92.5 degrees, where the
    // tangent is negative and the logarithm has no real value, hence the failure expected below.
    EXPECT_NEAR(p->Y, r * std::log(std::tan(std::numbers::pi / 4 + lat * kDeg / 2)), 1e-4);
    // A latitude beyond the pole: a failure, not infinity.
    EXPECT_FALSE(merc->FromWGS3D(wgsRadians(0.0, 95.0)));
}

TEST(CSTransformTest, BetweenSystemsKeepsMAndMatchesTheWgsRoute)
{
    TGIS_CSCoordinateSystemPtr zone1 = TGIS_CSFactory::ByEPSG(2443);
    TGIS_CSCoordinateSystemPtr geo = TGIS_CSFactory::ByEPSG(6668);
    TGIS_CSCoordinateSystemPtr zone2 = TGIS_CSFactory::ByEPSG(6670);
    ASSERT_TRUE(zone1 && geo && zone2);

    // The fourth value is M, a measure that no projection touches; it must come out as 42.
    const TGIS_Point3D p(1000.0, -2000.0, 5.0, 42.0);
    const auto lonlat = Transform(p, *zone1, *geo);
    ASSERT_TRUE(lonlat);
    // A coarse check that the point lands near the zone's origin: 1000 m east and 2000 m south of
    // it is about 129.511, 32.982.
    EXPECT_NEAR(lonlat->X, 129.5, 0.1);
    EXPECT_NEAR(lonlat->Y, 33.0, 0.1);
    EXPECT_DOUBLE_EQ(lonlat->M, 42.0);

    const auto inZone2 = Transform(p, *zone1, *zone2);
    const auto viaWgs = zone1->ToWGS3D(p);
    ASSERT_TRUE(inZone2 && viaWgs);
    const auto expected = zone2->FromWGS3D(*viaWgs);
    ASSERT_TRUE(expected);
    EXPECT_NEAR(inZone2->X, expected->X, 1e-4);
    EXPECT_NEAR(inZone2->Y, expected->Y, 1e-4);

    const auto same = Transform(p, *zone1, *zone1);
    ASSERT_TRUE(same);
    // Compared exactly, not within a tolerance: a trip through radians and back could alter the
    // last digits, so equal systems must return the point as it is.
    EXPECT_EQ(*same, p);
}

TEST(CSTransformTest, ManyPointsAllOrNothing)
{
    TGIS_CSCoordinateSystemPtr geo = TGIS_CSFactory::ByEPSG(4326);
    TGIS_CSCoordinateSystemPtr merc = TGIS_CSFactory::ByEPSG(3857);
    ASSERT_TRUE(geo && merc);

    std::vector<TGIS_Point3D> pts{{139.0, 35.0, 1.0, 7.0}, {140.0, 36.0}, {-10.0, -20.0}};
    std::vector<TGIS_Point3D> one;
    // The single results are collected first, because TransformPoints overwrites its input.
    for (const TGIS_Point3D& p : pts)
        one.push_back(*Transform(p, *geo, *merc));
    ASSERT_TRUE(TransformPoints(pts, *geo, *merc));
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_NEAR(pts[i].X, one[i].X, 1e-6);
        EXPECT_NEAR(pts[i].Y, one[i].Y, 1e-6);
        EXPECT_DOUBLE_EQ(pts[i].M, one[i].M);
    }

    // The bad point comes second, after one that converts, so a loop that wrote each result as it
    // went would leave the first point changed.
    std::vector<TGIS_Point3D> withBad{{139.0, 35.0}, {0.0, 95.0}};
    const std::vector<TGIS_Point3D> before = withBad;
    EXPECT_FALSE(TransformPoints(withBad, *geo, *merc));
    EXPECT_EQ(withBad, before);
    // No points to convert counts as success.
    EXPECT_TRUE(TransformPoints(std::span<TGIS_Point3D>(), *geo, *merc));
}

TEST(CSTransformTest, ConcurrentThreadsGetTheSameResults)
{
    TGIS_CSCoordinateSystemPtr zone9 = TGIS_CSFactory::ByEPSG(6677);
    ASSERT_TRUE(zone9);
    const TGIS_Point3D p = wgsRadians(139.767125, 35.681236);
    const TGIS_Point3D expected = *zone9->FromWGS3D(p);

    // Each thread counts in its own element, so the counters need no lock.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them, since they are joined below. Threads 0 and 2 ask
        // for 6677, 1 and 3 for 6678.
        threads.emplace_back([&, t] {
            // Each thread also asks the factory, racing on the cache.
            TGIS_CSCoordinateSystemPtr cs = TGIS_CSFactory::ByEPSG(6677 + (t % 2));
            for (int i = 0; i < 200; ++i) {
                const auto q = zone9->FromWGS3D(p);
                if (!q || std::abs(q->X - expected.X) > 1e-9 || std::abs(q->Y - expected.Y) > 1e-9)
                    ++failures[t];
                if (!cs || !cs->FromWGS3D(p))
                    ++failures[t];
            }
        });
    }
    // The counters may be read only after every thread has been joined.
    for (std::thread& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

} // namespace
