/*
 * Turns an orbit position (two angles and a distance around Reference) into an eye point and the
 * view and projection matrices, and leads a pixel back to a map point. Orbit and ZoomDrag write
 * through SetPosition, which keeps the limits, while the other drags change Reference or Rotation
 * directly. PickPlane inverts the product of both matrices, so its viewport and origin must be
 * those of the picture the pixel was taken from. The frustum functions work on a combined matrix
 * alone and reject boxes that lie outside it.
 */
#include "kernel/Gis3DCamera.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// Short of 90 degrees, because ViewMatrix takes z as the up vector and lookAt needs a view
// direction that is not parallel to it.
constexpr double kMaxElevation = 89.0 * kPi / 180.0;
constexpr double kMinElevationAbove = 1.0 * kPi / 180.0;
constexpr double kMinDistance = 1e-3;

// Subtracts in double and narrows afterwards; narrowing first would cost large map coordinates
// their low digits.
QVector3D local(const TGIS_Point3D& p, const TGIS_Point3D& origin)
{
    return QVector3D(float(p.X - origin.X), float(p.Y - origin.Y), float(p.Z - origin.Z));
}

} // namespace

void TGIS_3DBox::Add(const QVector3D& p)
{
    // Empty() has min 1 and max -1. Merging with those marks would give (5, 5, 5) a minimum of 1,
    // so the first point replaces both corners.
    if (IsEmpty()) {
        min = max = p;
        return;
    }
    min = QVector3D(std::min(min.x(), p.x()), std::min(min.y(), p.y()), std::min(min.z(), p.z()));
    max = QVector3D(std::max(max.x(), p.x()), std::max(max.y(), p.y()), std::max(max.z(), p.z()));
}

void TGIS_3DBox::Add(const TGIS_3DBox& b)
{
    if (b.IsEmpty())
        return;
    Add(b.min);
    Add(b.max);
}

void TGIS_3DCamera::SetPosition(const TGIS_Point3D& p)
{
    // A component that is not finite leaves the old value. The azimuth is folded into -pi..pi, so
    // 350 degrees is stored as -10.
    const double low = BelowHorizon ? -kMaxElevation : kMinElevationAbove;
    Elevation = std::isfinite(p.X) ? std::clamp(p.X, low, kMaxElevation) : Elevation;
    Azimuth = std::isfinite(p.Y) ? std::remainder(p.Y, 2 * kPi) : Azimuth;
    Distance = std::isfinite(p.Z) ? std::max(p.Z, kMinDistance) : Distance;
}

QVector3D TGIS_3DCamera::Target(const TGIS_Point3D& origin) const
{
    return local(Reference, origin);
}

QVector3D TGIS_3DCamera::Eye(const TGIS_Point3D& origin) const
{
    const double ce = std::cos(Elevation);
    const QVector3D offset(float(Distance * ce * std::sin(Azimuth)), float(-Distance * ce * std::cos(Azimuth)),
                           float(Distance * std::sin(Elevation)));
    return Target(origin) + offset;
}

QMatrix4x4 TGIS_3DCamera::ViewMatrix(const TGIS_Point3D& origin) const
{
    QMatrix4x4 look;
    look.lookAt(Eye(origin), Target(origin), QVector3D(0, 0, 1));
    QMatrix4x4 turn;
    turn.rotate(float(Rotation.X * 180.0 / kPi), 1, 0, 0);
    turn.rotate(float(Rotation.Y * 180.0 / kPi), 0, 0, 1);
    turn.rotate(float(Rotation.Z * 180.0 / kPi), 0, 1, 0);
    // The turn acts after look, in eye space, so it pivots about the camera and not about
    // Reference. Within it the last call acts first: yaw, roll, pitch.
    return turn * look;
}

QMatrix4x4 TGIS_3DCamera::ProjectionMatrix(const QSize& viewport, const TGIS_3DBox& scene,
                                           const TGIS_Point3D& origin) const
{
    const float aspect = viewport.height() > 0 ? float(viewport.width()) / float(viewport.height()) : 1.0f;
    float farPlane = float(Distance) * 4.0f;
    if (!scene.IsEmpty())
        farPlane = std::max(farPlane, (Eye(origin) - scene.Center()).length() + scene.Radius() * 2.0f);
    // Tying near to far limits their ratio to 100000 and so preserves depth precision. Distance
    // 1000 with a small scene gives far 4000 and near max(0.04, 1) = 1.
    const float nearPlane = std::max(farPlane * 1e-5f, float(Distance) * 1e-3f);
    QMatrix4x4 m;
    m.perspective(float(FieldOfView * 180.0 / kPi), aspect, nearPlane, farPlane);
    return m;
}

void TGIS_3DCamera::FullView(const TGIS_3DBox& box, const TGIS_Point3D& origin)
{
    Rotation = {};
    Azimuth = 0.0;
    Elevation = kPi / 4;
    // An empty box resets the angles only; Reference and Distance stay.
    if (box.IsEmpty())
        return;
    const QVector3D c = box.Center();
    Reference = {origin.X + c.x(), origin.Y + c.y(), origin.Z + c.z(), 0};
    const double r = std::max(double(box.Radius()), 1e-6);
    // Sine rather than tangent, since the sphere has to touch the edge of the view cone: radius
    // 100 at 45 degrees gives 261 * 1.05, about 274.
    Distance = r / std::sin(FieldOfView / 2) * 1.05;
}

double TGIS_3DCamera::UnitsPerPixel(int viewportHeight) const
{
    return 2.0 * Distance * std::tan(FieldOfView / 2) / std::max(viewportHeight, 1);
}

void TGIS_3DCamera::Orbit(const QPoint& delta, int h)
{
    const double perPixel = kPi / std::max(h, 1);
    SetPosition({Elevation + delta.y() * perPixel, Azimuth - delta.x() * perPixel, Distance, 0});
}

void TGIS_3DCamera::PanXY(const QPoint& delta, int h)
{
    // The map follows the pointer: the reference point moves against the drag.
    const double upp = UnitsPerPixel(h);
    const double rx = std::cos(Azimuth), ry = std::sin(Azimuth);   // screen right on the ground
    const double fx = -std::sin(Azimuth), fy = std::cos(Azimuth);  // screen up on the ground
    Reference.X += (-delta.x() * rx + delta.y() * fx) * upp;
    Reference.Y += (-delta.x() * ry + delta.y() * fy) * upp;
}

void TGIS_3DCamera::MoveZ(int deltaY, int h)
{
    Reference.Z += deltaY * UnitsPerPixel(h);
}

void TGIS_3DCamera::Turn(const QPoint& delta, int h)
{
    // Half the rate of Orbit: a drag over the whole viewport height turns the view by 90 degrees.
    const double perPixel = kPi / std::max(h, 1) / 2;
    Rotation.X = std::clamp(Rotation.X + delta.y() * perPixel, -kPi / 2, kPi / 2);
    Rotation.Z = std::remainder(Rotation.Z + delta.x() * perPixel, 2 * kPi);
}

void TGIS_3DCamera::ZoomDrag(int deltaY)
{
    // Equal drags scale by equal factors: 100 pixels down multiplies the distance by exp(-0.5),
    // about 0.61.
    SetPosition({Elevation, Azimuth, Distance * std::exp(-deltaY * 0.005), 0});
}

std::optional<TGIS_Point3D> TGIS_3DCamera::PickPlane(const QPoint& pixel, const QSize& viewport, double height,
                                                     const TGIS_3DBox& scene, const TGIS_Point3D& origin) const
{
    const QMatrix4x4 inv = (ProjectionMatrix(viewport, scene, origin) * ViewMatrix(origin)).inverted();
    // The half pixel aims at the pixel's centre; ny is flipped because pixel rows run down.
    const float nx = 2.0f * (float(pixel.x()) + 0.5f) / float(std::max(viewport.width(), 1)) - 1.0f;
    const float ny = 1.0f - 2.0f * (float(pixel.y()) + 0.5f) / float(std::max(viewport.height(), 1));
    const QVector4D a = inv * QVector4D(nx, ny, -1, 1);
    const QVector4D b = inv * QVector4D(nx, ny, 1, 1);
    if (a.w() == 0 || b.w() == 0)
        return std::nullopt;
    const QVector3D p0 = a.toVector3DAffine(), p1 = b.toVector3DAffine();
    const QVector3D dir = p1 - p0;
    const double z = height - origin.Z;
    if (std::fabs(dir.z()) < 1e-12)
        return std::nullopt;
    // t is 0 on the near plane and 1 on the far plane. Larger values are accepted, so hits beyond
    // the far plane count.
    const double t = (z - p0.z()) / dir.z();
    if (t < 0)
        return std::nullopt;
    return TGIS_Point3D{origin.X + p0.x() + t * dir.x(), origin.Y + p0.y() + t * dir.y(), height, 0};
}

QVector3D TGIS_3DSun::Direction() const
{
    const double ce = std::cos(Elevation);
    return QVector3D(float(ce * std::sin(Azimuth)), float(-ce * std::cos(Azimuth)), float(std::sin(Elevation)))
        .normalized();
}

void TGIS_3DSun::Drag(const QPoint& delta, int h)
{
    const double perPixel = kPi / std::max(h, 1);
    Azimuth = std::remainder(Azimuth - delta.x() * perPixel, 2 * kPi);
    Elevation = std::clamp(Elevation + delta.y() * perPixel, 0.0, kPi / 2);
}

TGIS_3DFrustum Gis3DFrustum(const QMatrix4x4& m)
{
    const QVector4D r0 = m.row(0), r1 = m.row(1), r2 = m.row(2), r3 = m.row(3);
    // A point is inside when -w <= x, y, z <= w in clip space, which makes each plane a sum or
    // difference with the last row. Dividing by the normal's length turns the plane value into a
    // distance.
    TGIS_3DFrustum f{r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (QVector4D& p : f) {
        const float len = p.toVector3D().length();
        if (len > 0)
            p /= len;
    }
    return f;
}

bool Gis3DBoxVisible(const TGIS_3DFrustum& frustum, const TGIS_3DBox& box)
{
    if (box.IsEmpty())
        return false;
    for (const QVector4D& p : frustum) {
        // The corner furthest along the plane's normal.
        const QVector3D v(p.x() >= 0 ? box.max.x() : box.min.x(), p.y() >= 0 ? box.max.y() : box.min.y(),
                          p.z() >= 0 ? box.max.z() : box.min.z());
        // If even this corner is behind one plane, the whole box is. The test errs towards
        // visible: a box near a frustum corner can pass without being seen.
        if (QVector3D::dotProduct(p.toVector3D(), v) + p.w() < 0)
            return false;
    }
    return true;
}
