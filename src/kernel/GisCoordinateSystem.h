#pragma once
// Coordinate systems of the kernel, on PROJ.
//
// A coordinate system is an immutable object handed out by TGIS_CSFactory as a
// shared pointer to const; layers, shapes and render jobs may share one freely,
// across threads. A null pointer means "no (known) coordinate system".
//
// Axis order is always the map's: X = easting or longitude, Y = northing or
// latitude, whatever the system's own definition says (the Japanese plane
// rectangular systems, for one, define northing first).
//
// Units: points in a system are in that system's own units (metres for the
// projected systems, degrees for the geographic ones). The WGS84 side of
// FromWGS3D / ToWGS3D is in radians (X = longitude, Y = latitude), as the
// callers expect. Z is carried through (height transformations where the
// systems define them); M is copied unchanged.
//
// Threading: every function here may be called from any thread. Transformations
// are built once per pair of systems and per thread, and cached.

#include "kernel/GisTypes.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>

class TGIS_CSCoordinateSystem;
using TGIS_CSCoordinateSystemPtr = std::shared_ptr<const TGIS_CSCoordinateSystem>;

class TGIS_CSCoordinateSystem {
public:
    class Impl;
    // Only TGIS_CSFactory can make the Impl; use the factory.
    explicit TGIS_CSCoordinateSystem(std::unique_ptr<const Impl> impl);
    ~TGIS_CSCoordinateSystem();
    TGIS_CSCoordinateSystem(const TGIS_CSCoordinateSystem&) = delete;
    TGIS_CSCoordinateSystem& operator=(const TGIS_CSCoordinateSystem&) = delete;

    // EPSG code of the system; for a system read from WKT, the code that the
    // EPSG database identifies it as, or 0 when it matches none.
    int EPSG() const;
    QString Name() const;
    // One-line WKT: WKT1 (GDAL flavour, what .prj files and most programs read)
    // where the system can be written so, else WKT2:2019.
    QString WKT() const;
    bool IsGeographic() const;
    bool IsProjected() const;

    // From WGS84 (radians: X longitude, Y latitude, Z ellipsoidal height) into
    // this system; nullopt when the point cannot be converted.
    std::optional<TGIS_Point3D> FromWGS3D(const TGIS_Point3D& wgsRadians) const;
    // From this system to WGS84 in radians (X longitude, Y latitude).
    std::optional<TGIS_Point3D> ToWGS3D(const TGIS_Point3D& point) const;

    // Made from the same definition (cheap: equal definitions share one
    // identity, and the transformation between them is the identity).
    bool SameDefinition(const TGIS_CSCoordinateSystem& other) const;

private:
    friend std::optional<TGIS_Point3D> Transform(const TGIS_Point3D&, const TGIS_CSCoordinateSystem&,
                                                 const TGIS_CSCoordinateSystem&);
    friend bool TransformPoints(std::span<TGIS_Point3D>, const TGIS_CSCoordinateSystem&,
                                const TGIS_CSCoordinateSystem&);
    std::unique_ptr<const Impl> m_impl;
};

class TGIS_CSFactory {
public:
    // The system of an EPSG code; null for a code that is not a coordinate
    // system in PROJ's EPSG database (0, negative, unknown, an ellipsoid...).
    static TGIS_CSCoordinateSystemPtr ByEPSG(int code);
    // A system from WKT (WKT1, ESRI WKT or WKT2); null for text that is not the
    // WKT of a coordinate system.
    static TGIS_CSCoordinateSystemPtr ByWKT(const QString& wkt);
};

// A point from one system into another, in each system's own units; nullopt
// when the point lies outside what the transformation can convert.
std::optional<TGIS_Point3D> Transform(const TGIS_Point3D& point, const TGIS_CSCoordinateSystem& from,
                                      const TGIS_CSCoordinateSystem& to);

// An extent of one system as the extent it covers in another: the bounding box
// of a 5 x 5 grid of its points (a projected rectangle bends); the points that
// cannot be converted are left out; empty when none can.
TGIS_Extent TransformExtent(const TGIS_Extent& extent, const TGIS_CSCoordinateSystem& from,
                            const TGIS_CSCoordinateSystem& to);

// Many points in place (one PROJ call). Returns false, leaving every point as it
// was, when any of them cannot be converted.
bool TransformPoints(std::span<TGIS_Point3D> points, const TGIS_CSCoordinateSystem& from,
                     const TGIS_CSCoordinateSystem& to);
