/*
 * Converts between WGS84 degrees and an EPSG system; the kernel's geographic points are in radians
 * with longitude in X, so both directions swap axes.
 */
#include "shared/vrlatlon.h"

#include "kernel/GisCoordinateSystem.h"

double RadToDeg(double radians)
{
    return radians * 180.0 / kVrPi;
}

std::optional<TGIS_Point3D> LatLonToProjected(int epsg, const TGIS_Point3D& latLon)
{
    const TGIS_CSCoordinateSystemPtr cs = TGIS_CSFactory::ByEPSG(epsg);
    if (!cs)
        return std::nullopt;
    // Latitude 35, longitude 139 goes in as X = 139, Y = 35, in radians.
    const std::optional<TGIS_Point3D> p = cs->FromWGS3D(TGIS_Point3D(DegToRad(latLon.Y), DegToRad(latLon.X), 0.0));
    if (!p)
        return std::nullopt;
    return TGIS_Point3D(p->X, p->Y, 0.0);
}

std::optional<TGIS_Point3D> ProjectedToLatLon(int epsg, const TGIS_Point3D& projected)
{
    const TGIS_CSCoordinateSystemPtr cs = TGIS_CSFactory::ByEPSG(epsg);
    if (!cs)
        return std::nullopt;
    // The northing-first input is swapped to easting first here.
    const std::optional<TGIS_Point3D> wgs = cs->ToWGS3D(TGIS_Point3D(projected.Y, projected.X, 0.0));
    if (!wgs)
        return std::nullopt;
    return TGIS_Point3D(RadToDeg(wgs->Y), RadToDeg(wgs->X), 0.0);
}
