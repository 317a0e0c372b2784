#pragma once
// Degrees and radians, and WGS84 latitude/longitude to and from the system of
// an EPSG code, through the kernel's coordinate systems.
//
// Latitude/longitude points here have X = latitude and Y = longitude, in
// degrees. The two point conversions are deliberately not inverses of each
// other: ProjectedToLatLon reads its input northing first (X = northing,
// Y = easting), while LatLonToProjected returns the map's order (X = easting,
// Y = northing). Callers (the VRX writer, coordinate marking) rely on both
// orders; to go back, exchange X and Y of the projected point first.

#include "kernel/GisTypes.h"
#include "shared/vrmath.h"  // DegToRad

#include <optional>

// radians * 180 / 3.14159265358979: the inverse of DegToRad, with the same short pi.
double RadToDeg(double radians);

// (X latitude, Y longitude) in degrees on WGS84 -> (X easting, Y northing, Z 0)
// in the system of the EPSG code; nullopt for an unknown code or a point the
// system cannot take.
std::optional<TGIS_Point3D> LatLonToProjected(int epsg, const TGIS_Point3D& latLon);

// (X northing, Y easting) in the system of the EPSG code -> (X latitude,
// Y longitude, Z 0) in degrees on WGS84; nullopt for an unknown code or a point
// that cannot be converted.
std::optional<TGIS_Point3D> ProjectedToLatLon(int epsg, const TGIS_Point3D& projected);
