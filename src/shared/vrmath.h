#pragma once
// Plane geometry in degrees: distances, directions, points by angle and
// distance, angle wraps, rotation about an origin, nearest vertex, ring
// reordering, point-in-polygon by angle sums, a point along a polyline and a
// latitude/longitude offset in metres. Free functions on plain values, no state.
//
// Angles are degrees counter-clockwise from +X (0 east, 90 north), except the
// bearing of OffsetLatLonByMetres (clockwise from north). Degrees become radians
// with the short pi 3.14159265358979, as the stored data and the callers'
// comparisons were made with it; OffsetLatLonByMetres alone uses the full pi.
//
// Arrays are a pointer and an element count; a count of 0 or less is an empty
// array, and the pointer is then never read.

#include "kernel/GisTypes.h"

// A point without M, for callers that keep X, Y and Z only.
struct TPointXYZ {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    friend constexpr bool operator==(const TPointXYZ&, const TPointXYZ&) = default;
};

inline constexpr double kVrPi = 3.14159265358979;

double Distance2D(double x1, double y1, double x2, double y2);

// Direction from point 1 to point 2 in [0, 360), rounded to three decimals;
// exact on the axes, 0 for two equal points.
double AzimuthDeg(double x1, double y1, double x2, double y2);

double DegToRad(double degrees);

// A second point on the line through (x0, y0) at the angle, one unit away in x
// (not in distance); on the axes one unit along the axis. 360 or more is reduced
// by 360 once; a negative angle, or one still 360 or more, gives (0, 0).
void StepPointByAngle(double& x, double& y, double x0, double y0, double angle);

// Sum of the XY segment lengths (Z ignored). Always returns 0.
int PolylineLength(const TGIS_Point3D* points, int count, double& length);

// The point at the distance from the origin in the direction, Z and M 0.
// Returns the case code: 1..4 for the open quadrants, 5/6/7/8 for exactly
// 0/90/180/270. Angles outside [0, 360) are wrapped into it first; -1 only for
// an angle that is not a finite number (the point is then the origin, Z 0).
int GetPolarPoint3D(const TGIS_Point3D& origin, TGIS_Point3D& point, double angle, double distance);
// The same for callers that hold XYZ records.
int GetPolarPoint3D2(const TPointXYZ& origin, TPointXYZ& point, double angle, double distance);

double AddQuarterTurn(double angle);
double AddHalfTurn(double angle);
double SubtractEighthTurn(double angle);
// 1 for [0, 90), 2 for [90, 180), 3 for [180, 270), 4 for everything else.
int QuadrantOfAngle(double angle);

// Rotates each point about the origin by the angle into out (count points;
// out may be points itself). A point on the origin is copied unchanged; every
// other one gets Z 0. Always returns 0.
int RotatePointsAround(TGIS_Point3D* out, const TGIS_Point3D* points, int count, const TGIS_Point3D& origin,
                       double angle);

// Index of the point nearest to the reference in XY (the first of equal ones),
// copied to nearest; -1 and nothing copied when there is none within
// 9999999999.999.
int FindNearestPoint(TPointXYZ& nearest, const TGIS_Point3D* points, const TGIS_Point& reference, int count);

// Rewrites the closed ring (last point equal to the first) of count points to
// begin at vertex start: start..count-2, then 0..start-1, then start again.
// out receives count points (X, Y, Z; M 0). Returns 0, or -1 with out untouched
// when start is not a vertex of the ring.
int ReorderRingFrom(TGIS_Point3D* out, const TGIS_Point3D* ring, int start, int count);

// First index whose X and Y equal the point's exactly; -1 when none.
int IndexOfPointXY(const TGIS_Point3D* points, int count, const TGIS_Point& point);

// -1 when the point lies inside the ring (open or closed), else 0. A winding
// test by angle sums: a point on the boundary, and a ring that winds twice
// around the point, count as outside.
int PointInPolygonXYZ(const TPointXYZ* vertices, int count, const TGIS_Point& point);
int PointInPolygonXY(const TGIS_Point* vertices, int count, const TGIS_Point& point);

// The point at the distance along the polyline from its first point, X, Y and Z
// interpolated. -1 for no points; a distance of the line's length or more gives
// the last point, a negative one the first.
int GetPointAtDistance(const TGIS_Point3D* points, int count, double distance, TPointXYZ& point);

// The latitude/longitude (degrees) reached from (latitude, longitude) after the
// distance in metres along the bearing (degrees clockwise from north), on a
// sphere of radius 6378150 m.
void OffsetLatLonByMetres(double& newLatitude, double& newLongitude, double latitude, double longitude,
                          double bearing, double distance);
