#pragma once
// Shapes to and from Well-Known Binary, the geometry form of the native SQLite
// store and the form in which shapes pass to and from GDAL.
//
// Writing gives ISO WKB, little-endian, with the shape's dimension (Z: +1000,
// M: +2000, ZM: +3000):
//   Point with one point      -> Point;  with several -> MultiPoint
//   MultiPoint                -> MultiPoint (every point of every part)
//   Arc                       -> MultiLineString (one line per part)
//   Polygon                   -> MultiPolygon: parts are grouped by nesting,
//                                even-odd (a part inside an odd number of others
//                                is a hole of the smallest part around it);
//                                rings are closed where the part is not
//   MultiPatch                -> PolyhedralSurface, one single-ring polygon per part
//   Complex                   -> GeometryCollection: one-point parts as Points,
//                                the others as LineStrings
// A shape without points gives an empty array (stored as no geometry).
//
// Reading takes ISO and EWKB-style (flag bits, optional SRID) WKB in either
// byte order: Point, LineString, Polygon, the Multi kinds, collections,
// PolyhedralSurface, TIN and Triangle. Lines and polygon rings become parts
// (rings as stored, closed); a collection of one kind takes that kind, a
// mixed one becomes Complex. Input is checked throughout: counts past the
// end, nesting deeper than 32 and unknown types are errors, never reads
// outside the buffer.

#include "kernel/GisTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

class TGIS_Shape;

QByteArray GisShapeToWkb(const TGIS_Shape& shape);

// The shape type and dimension a WKB geometry reads as (the type comes from a
// scan of collections; an empty collection is Unknown). False with *error for
// WKB that cannot be read.
bool GisWkbShapeKind(QByteArrayView wkb, TGIS_ShapeType* type, TGIS_DimensionType* dim, QString* error);
// Adds the geometry's points to the shape as parts (see above). False with
// *error, and the shape possibly holding part of the geometry, for bad WKB.
bool GisWkbAppendToShape(QByteArrayView wkb, TGIS_Shape& shape, QString* error);

// The parts of a polygon shape grouped into polygons: each entry lists part
// indexes, the outer ring first, then its holes (see the nesting rule above).
// Parts with fewer than three points are left out.
std::vector<std::vector<int>> GisOrganizePolygonParts(const TGIS_Shape& shape);
