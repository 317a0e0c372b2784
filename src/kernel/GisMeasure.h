#pragma once
// Planar and ellipsoidal measures of shapes: lengths, areas, centroids, point
// location and distances. Polygon parts count as closed whether or not their
// last point repeats the first; holes are found by nesting (even-odd), not by
// ring orientation, so rings in either direction measure the same.

#include "kernel/GisTypes.h"

#include <limits>
#include <vector>

class TGIS_Shape;
class TGIS_CSCoordinateSystem;
struct TGIS_PartView;

enum class GisPointLocation { Outside, Boundary, Inside };

// How a coordinate system measures: on the ellipsoid (coordinates in degrees,
// X longitude) or planar in units of unitToMetre metres.
struct GisMeasureSystem {
    bool geographic = false;
    double semiMajor = 6378137.0;
    double flattening = 1.0 / 298.257223563;
    double unitToMetre = 1.0;
};
// Planar in metres when the system is null. Geographic systems measure on
// WGS84 after their points are converted to it (see GisShapeLengthCS).
GisMeasureSystem GisMeasureSystemOf(const TGIS_CSCoordinateSystem* cs);

double GisPartLength(const TGIS_PartView& part, bool closed);
// Signed area of a ring (counter-clockwise positive, Y up), closed implicitly.
double GisRingSignedArea(const TGIS_PartView& part);
GisPointLocation GisPointInRing(const TGIS_PartView& ring, const TGIS_Point& p);
// For every ring, the indexes of the other rings that contain it, in
// increasing order: a ring lies inside another when its extent does and its
// first vertex off the other's outline is inside it (rings that share every
// vertex do not contain each other). Quick also for thousands of rings.
std::vector<std::vector<int>> GisRingContainers(const std::vector<TGIS_PartView>& rings);
// Even-odd over every part of the shape; the boundary of any part is Boundary.
GisPointLocation GisPointInPolygon(const TGIS_Shape& shape, const TGIS_Point& p);
// Outer areas minus holes; parts nested an odd number of times are holes.
double GisPolygonArea(const TGIS_Shape& shape);
TGIS_Point GisShapeCentroid(const TGIS_Shape& shape);
TGIS_Point GisPointOnShape(const TGIS_Shape& shape);
// +infinity for a shape without points.
double GisDistanceToShape(const TGIS_Shape& shape, const TGIS_Point& p);
double GisDistanceToSegment(const TGIS_Point& p, const TGIS_Point& a, const TGIS_Point& b);

double GisShapeLengthCS(const TGIS_Shape& shape, const TGIS_CSCoordinateSystem* cs);
double GisShapeAreaCS(const TGIS_Shape& shape, const TGIS_CSCoordinateSystem* cs);
double GisShapeLength(const TGIS_Shape& shape, const GisMeasureSystem& ms);
double GisShapeArea(const TGIS_Shape& shape, const GisMeasureSystem& ms);
