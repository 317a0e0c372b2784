#pragma once
// The camera and the light of the 3D view, as plain maths (no GL), so that the
// mouse modes, the wheel and the numbers shown to the user can be tested alone.
//
// The camera orbits a reference point: its position is (elevation, azimuth,
// distance) in radians and map units, the form in which the 3D view reports it
// (GetCameraPosition: X elevation above the horizon, Y azimuth, 0 with the camera
// south of the reference point looking north and growing counter-clockwise seen
// from above, Z the distance). Its rotation (X pitch, Y roll, Z yaw, radians)
// turns the view about the camera itself. Heights are map units times ScaleZ.
//
// Drawing works in a local frame whose origin is a point near the scene (map
// coordinates are too large for single-precision vertices): x east, y north, z up.
// Plain value type; any thread.

#include "kernel/GisTypes.h"

#include <QMatrix4x4>
#include <QPoint>
#include <QSize>
#include <QVector3D>

#include <array>
#include <optional>

struct TGIS_3DBox {
    QVector3D min;
    QVector3D max;
    bool IsEmpty() const { return min.x() > max.x(); }
    static TGIS_3DBox Empty() { return {QVector3D(1, 1, 1), QVector3D(-1, -1, -1)}; }
    void Add(const QVector3D& p);
    void Add(const TGIS_3DBox& b);
    QVector3D Center() const { return (min + max) / 2; }
    float Radius() const { return (max - min).length() / 2; }
};

class TGIS_3DCamera {
public:
    // The reference point in map units (Z in scaled heights).
    TGIS_Point3D Reference;
    double Elevation = 0.785398163; // 45 degrees
    double Azimuth = 0.0;
    double Distance = 1000.0;
    TGIS_Point3D Rotation;          // X pitch, Y roll, Z yaw
    double FieldOfView = 0.785398163;
    // When false the camera stays above the horizon (elevation >= a small angle).
    bool BelowHorizon = false;

    TGIS_Point3D Position() const { return {Elevation, Azimuth, Distance, 0}; }
    // Clamps elevation (to +-89 degrees, or from 1 degree up without BelowHorizon)
    // and keeps the distance above a small positive value.
    void SetPosition(const TGIS_Point3D& position);
    void SetRotation(const TGIS_Point3D& rotation) { Rotation = rotation; }

    // The camera in the local frame of the origin (map units; Z scaled heights).
    QVector3D Eye(const TGIS_Point3D& origin) const;
    QVector3D Target(const TGIS_Point3D& origin) const;
    QMatrix4x4 ViewMatrix(const TGIS_Point3D& origin) const;
    // Near and far planes cover the scene's box seen from the camera.
    QMatrix4x4 ProjectionMatrix(const QSize& viewport, const TGIS_3DBox& sceneLocal,
                                const TGIS_Point3D& origin) const;

    // The whole box (local frame of the origin) in view: reference at its centre,
    // the distance that fits its sphere, elevation 45 degrees, azimuth 0, no rotation.
    void FullView(const TGIS_3DBox& localBox, const TGIS_Point3D& origin);

    // Map units one pixel covers at the reference point for a viewport height.
    double UnitsPerPixel(int viewportHeight) const;

    // Mouse drags in pixels (x right, y down), for the modes of the 3D view.
    void Orbit(const QPoint& delta, int viewportHeight);       // CameraPosition
    void PanXY(const QPoint& delta, int viewportHeight);       // CameraXY; CameraXYZ horizontally
    void MoveZ(int deltaY, int viewportHeight);                // CameraXYZ vertically
    void Turn(const QPoint& delta, int viewportHeight);        // CameraRotation
    void ZoomDrag(int deltaY);                                 // Zoom: down goes nearer

    // The ray through a pixel, in the local frame; the point where it meets the
    // horizontal plane of the height (map units) is returned in map units, or
    // nothing when the ray runs away from it.
    std::optional<TGIS_Point3D> PickPlane(const QPoint& pixel, const QSize& viewport, double height,
                                          const TGIS_3DBox& sceneLocal, const TGIS_Point3D& origin) const;
};

// The sun: azimuth and elevation (radians) giving the light's direction.
struct TGIS_3DSun {
    double Azimuth = 2.356194490;  // from the south-east... 135 degrees
    double Elevation = 0.785398163;
    // Unit vector from the ground towards the sun (local frame).
    QVector3D Direction() const;
    void Drag(const QPoint& delta, int viewportHeight);
};

// Frustum culling: the six planes of a view-projection matrix, and whether a box
// (local frame) has any part inside them.
using TGIS_3DFrustum = std::array<QVector4D, 6>;
TGIS_3DFrustum Gis3DFrustum(const QMatrix4x4& viewProjection);
bool Gis3DBoxVisible(const TGIS_3DFrustum& frustum, const TGIS_3DBox& box);
