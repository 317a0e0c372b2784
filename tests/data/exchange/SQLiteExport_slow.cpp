/*
 * Runs expectRoundTrip for five more pairs of shape type and height flag; points must come back as
 * wkbPoint, the other types as multi geometries.
 */
#include "SQLiteExportRoundTrip.h"

using namespace sqliteexporttest;

// The geometry kinds the default run leaves out.
TEST(SQLiteExportSlow, RoundTripOfEveryOtherKind)
{
    expectRoundTrip(TGIS_ShapeType::Point, false, wkbPoint);
    expectRoundTrip(TGIS_ShapeType::Point, true, wkbPoint);
    expectRoundTrip(TGIS_ShapeType::MultiPoint, true, wkbMultiPoint);
    expectRoundTrip(TGIS_ShapeType::Arc, false, wkbMultiLineString);
    expectRoundTrip(TGIS_ShapeType::Polygon, true, wkbMultiPolygon);
}
