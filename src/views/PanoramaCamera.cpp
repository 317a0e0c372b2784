/*
 * Maps between view angles, screen points and places on an equirectangular picture wrapped around
 * a sphere centred on the origin. Heading, pitch and roll become an orthonormal basis; a screen
 * point becomes a ray from an eye set back along the view direction, and the ray's exit from the
 * sphere gives the texel. The view and projection matrices describe the same eye and angle, so
 * both drawing paths agree. For CPU drawing, the reprojection stores the texels of a heading 0
 * view and turns that view by shifting u.
 */
#include "views/PanoramaCamera.h"

#include <QtConcurrent/QtConcurrentMap>

#include <cmath>
#include <numbers>
#include <vector>

namespace pano {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline QVector3D toQ(V3 a) { return QVector3D(float(a.x), float(a.y), float(a.z)); }

// The camera basis in doubles: forward, right, up with the roll applied.
struct Basis {
    V3 f, r, u;
};

// Heading 0 looks along -z and heading 90 along +x; positive pitch looks towards +y. The unrolled
// right vector depends on heading alone, so the basis stays defined even looking straight up. Roll
// then turns right and up about the forward axis: at 90, right becomes the old up.
Basis basisOf(const TPanoramaCamera& c)
{
    const double h = c.heading * kDeg, p = c.pitch * kDeg, q = c.roll * kDeg;
    const double sh = std::sin(h), ch = std::cos(h), sp = std::sin(p), cp = std::cos(p);
    const V3 f{cp * sh, sp, -cp * ch};
    const V3 r0{ch, 0, sh};
    const V3 u0{-sp * sh, cp, sp * ch};
    const double sq = std::sin(q), cq = std::cos(q);
    return {f, r0 * cq + u0 * sq, u0 * cq + r0 * -sq};
}

// Half extents of the image plane at distance 1 along the view direction.
void halfExtents(const TPanoramaCamera& c, int width, int height, double& tx, double& ty)
{
    // The angle of view is vertical and the width follows from the aspect: 90 degrees on 200 x 100
    // gives ty = 1, tx = 2.
    ty = std::tan(c.angleOfView * 0.5 * kDeg);
    tx = height > 0 ? ty * double(width) / double(height) : ty;
}

// Takes edge coordinates, so x = 0 and x = width are the borders and a pixel's centre lies at
// +0.5. Screen y runs downwards, hence the flipped sign. The result is not normalised.
V3 rayOf(const Basis& b, double tx, double ty, double x, double y, int width, int height)
{
    const double sx = width > 0 ? (2.0 * x / width - 1.0) * tx : 0.0;
    const double sy = height > 0 ? (1.0 - 2.0 * y / height) * ty : 0.0;
    return b.f + b.r * sx + b.u * sy;
}

// Where the ray from the eye leaves the sphere (the eye is inside, so the far root).
inline V3 sphereHit(V3 eye, V3 d)
{
    // Solves |eye + t * d| = radius with the halved linear term. Dividing by a makes any non-zero
    // length of d acceptable, so callers can pass rays unnormalised.
    const double a = dot(d, d), bb = dot(eye, d);
    const double c = dot(eye, eye) - kSphereRadius * kSphereRadius;
    const double disc = std::max(bb * bb - a * c, 0.0);
    const double t = (-bb + std::sqrt(disc)) / a;
    return eye + d * t;
}

// The picture's left edge is heading 90 and its top is straight up: heading 0 on the horizon gives
// u = -0.25, wrapped to 0.75, and v = 0.5.
inline TPanoTexel texelOf(V3 p)
{
    const double len = std::sqrt(dot(p, p));
    if (len <= 0)
        return {0.5, 0.5};
    const double heading = std::atan2(p.x, -p.z) / kDeg;
    // Rounding could push the ratio just past 1, where asin returns NaN.
    const double elevation = std::asin(std::clamp(p.y / len, -1.0, 1.0)) / kDeg;
    double u = (heading - 90.0) / 360.0;
    u -= std::floor(u);
    return {u, 0.5 - elevation / 180.0};
}

// Runs rows [y0, y1) in bands on the worker threads when the image is large.
template <class Rows>
void forRowBands(int height, qint64 pixels, Rows&& rows)
{
    // A 200 x 200 view (40000 pixels) runs on the calling thread; 256 x 256 is already split.
    if (pixels < 64 * 1024) {
        rows(0, height);
        return;
    }
    constexpr int kBand = 16;
    std::vector<int> bands;
    for (int y = 0; y < height; y += kBand)
        bands.push_back(y);
    // Blocks until the bands are done, which keeps the captured references valid. Bands run
    // concurrently, so rows must write only inside its own range.
    QtConcurrent::blockingMap(bands, [&](int y) { rows(y, std::min(y + kBand, height)); });
}

} // namespace

// trunc rounds towards zero, so a negative angle stays negative until the turn is added: -90 gives
// 270, 725 gives 5.
double ReduceAngle(double degrees)
{
    double r = degrees - 360.0 * std::trunc(degrees * (1.0 / 360.0));
    if (r < 0)
        r += 360.0;
    return r;
}

// A larger zoom value widens the view: 0 is 25 degrees, 100 is 75.
double ZoomToAngleOfView(double zoom) { return zoom * 0.5 + 25.0; }
double AngleOfViewToZoom(double angleOfView) { return (angleOfView - 25.0) * 2.0; }

double LevelRoll(double roll, double tiltDegrees)
{
    const double r = ReduceAngle(roll - tiltDegrees);
    // A tiny negative difference wraps to almost a full turn; -0.001 becomes 359.999, which rounds
    // to 360.00 and is returned as level.
    if (std::round(r * 100.0) == 36000.0)
        return 0;
    return r;
}

double DirectionHeading(const QVector3D& d)
{
    return ReduceAngle(std::atan2(double(d.x()), -double(d.z())) / kDeg);
}

double DirectionElevation(const QVector3D& d)
{
    const double len = d.length();
    return len > 0 ? std::asin(std::clamp(double(d.y()) / len, -1.0, 1.0)) / kDeg : 0.0;
}

TPanoTexel DirectionToTexel(const QVector3D& d) { return texelOf({d.x(), d.y(), d.z()}); }

// Inverse of texelOf, scaled to the sphere's surface: u = 0, v = 0.5 lies on the +x axis.
QVector3D TexelToSpherePoint(double u, double v)
{
    const double h = (90.0 + 360.0 * u) * kDeg, e = (90.0 - 180.0 * v) * kDeg;
    return toQ(V3{std::sin(h) * std::cos(e), std::sin(e), -std::cos(h) * std::cos(e)} * kSphereRadius);
}

void TPanoramaCamera::SetZoom(double zoom)
{
    angleOfView = ZoomToAngleOfView(std::clamp(zoom, 0.0, 100.0));
}

QVector3D TPanoramaCamera::Forward() const { return toQ(basisOf(*this).f); }
QVector3D TPanoramaCamera::Right() const { return toQ(basisOf(*this).r); }
QVector3D TPanoramaCamera::Up() const { return toQ(basisOf(*this).u); }

double TPanoramaCamera::HorizonTilt() const
{
    TPanoramaCamera level = *this;
    level.roll = 0;
    const V3 r = basisOf(level).r;
    return std::atan2(r.y, std::hypot(r.x, r.z)) / kDeg;
}

QVector3D TPanoramaCamera::RayDirection(double x, double y, int width, int height) const
{
    double tx, ty;
    halfExtents(*this, width, height, tx, ty);
    return toQ(rayOf(basisOf(*this), tx, ty, x, y, width, height));
}

// Because the eye is behind the sphere's centre, this differs from DirectionToTexel of the same
// ray except where the ray runs along the view direction.
TPanoTexel TPanoramaCamera::TexelAt(double x, double y, int width, int height) const
{
    double tx, ty;
    halfExtents(*this, width, height, tx, ty);
    const Basis b = basisOf(*this);
    return texelOf(sphereHit(b.f * -kCameraDistance, rayOf(b, tx, ty, x, y, width, height)));
}

namespace {

// One ray-origin length: the camera's local position (0, 0, -100) with w = 1.
const double kRayLength = std::sqrt(kCameraDistance * kCameraDistance + 1.0);

V3 unitRay(const TPanoramaCamera& c, double x, double y, int width, int height)
{
    double tx, ty;
    halfExtents(c, width, height, tx, ty);
    const V3 d = rayOf(basisOf(c), tx, ty, x, y, width, height);
    return d * (1.0 / std::sqrt(dot(d, d)));
}

} // namespace

// Measures between the two top corners, with both rays cut to the same length rather than to a
// common plane. At 90 degrees and a square view the corners lie at -0.577 and 0.577 along right,
// giving 1.155 times kRayLength.
double TPanoramaCamera::ViewWidth(int width, int height) const
{
    const V3 r = basisOf(*this).r;
    return kRayLength * (dot(unitRay(*this, width, 0, width, height), r) - dot(unitRay(*this, 0, 0, width, height), r));
}

double TPanoramaCamera::ViewHeight(int width, int height) const
{
    // Camera-local y points down the screen.
    const V3 u = basisOf(*this).u;
    return kRayLength * (dot(unitRay(*this, 0, 0, width, height), u) - dot(unitRay(*this, 0, height, width, height), u));
}

QMatrix4x4 TPanoramaCamera::ViewMatrix() const
{
    const Basis b = basisOf(*this);
    const V3 eye = b.f * -kCameraDistance;
    QMatrix4x4 m;
    m.lookAt(toQ(eye), QVector3D(0, 0, 0), toQ(b.u));
    return m;
}

QMatrix4x4 TPanoramaCamera::ProjectionMatrix(int width, int height) const
{
    QMatrix4x4 m;
    // The far plane must stay beyond kSphereRadius + kCameraDistance, the distance to the sphere
    // straight ahead, or the picture is clipped.
    m.perspective(float(angleOfView), height > 0 ? float(width) / float(height) : 1.0f, 1.0f, 2000.0f);
    return m;
}

// Expects a non-empty picture with 32-bit pixels. Columns wrap, so u may lie outside 0..1, while
// rows are clamped at the poles. With 4 columns, u = 0 gives fx = -0.5 and blends columns 3 and 0
// equally, hiding the seam.
QRgb SampleBilinear(const QImage& picture, double u, double v)
{
    const int w = picture.width(), h = picture.height();
    const double fx = u * w - 0.5, fy = std::clamp(v * h - 0.5, 0.0, double(h - 1));
    const double x0f = std::floor(fx), y0f = std::floor(fy);
    const double ax = fx - x0f, ay = fy - y0f;
    int x0 = int(x0f) % w;
    if (x0 < 0)
        x0 += w;
    const int x1 = x0 + 1 == w ? 0 : x0 + 1;
    const int y0 = int(y0f), y1 = std::min(y0 + 1, h - 1);
    const auto* r0 = reinterpret_cast<const QRgb*>(picture.constScanLine(y0));
    const auto* r1 = reinterpret_cast<const QRgb*>(picture.constScanLine(y1));
    const QRgb p00 = r0[x0], p10 = r0[x1], p01 = r1[x0], p11 = r1[x1];
    const double w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
    auto mix = [&](int shift) {
        const double c = ((p00 >> shift) & 0xff) * w00 + ((p10 >> shift) & 0xff) * w10 +
                         ((p01 >> shift) & 0xff) * w01 + ((p11 >> shift) & 0xff) * w11;
        return quint32(std::lround(c)) & 0xff;
    };
    return 0xff000000u | (mix(16) << 16) | (mix(8) << 8) | mix(0);
}

void TPanoReprojection::prepare(const TPanoramaCamera& camera, int width, int height)
{
    // Heading is left out of the key on purpose: turning about the vertical axis moves each
    // texel's u by the same amount, so a rotating view reuses the tables. A change of size, pitch,
    // roll or angle rebuilds them.
    if (width == m_width && height == m_height && camera.pitch == m_pitch && camera.roll == m_roll &&
        camera.angleOfView == m_angleOfView && !m_u.empty())
        return;
    m_width = width;
    m_height = height;
    m_pitch = camera.pitch;
    m_roll = camera.roll;
    m_angleOfView = camera.angleOfView;
    m_u.assign(size_t(width) * size_t(height), 0.0f);
    m_v.assign(size_t(width) * size_t(height), 0.0f);
    TPanoramaCamera north = camera;
    north.heading = 0;
    double tx, ty;
    halfExtents(north, width, height, tx, ty);
    const Basis b = basisOf(north);
    const V3 eye = b.f * -kCameraDistance;
    // The ray grows linearly along a row: start plus x times a step.
    const V3 stepX = b.r * (2.0 * tx / width);
    forRowBands(height, qint64(width) * height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // Starts at the centre of the row's first pixel, and stepX advances by exactly one
            // pixel.
            const V3 rowStart = rayOf(b, tx, ty, 0.5, y + 0.5, width, height);
            float* u = m_u.data() + size_t(y) * size_t(width);
            float* v = m_v.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                const TPanoTexel t = texelOf(sphereHit(eye, rowStart + stepX * double(x)));
                u[x] = float(t.u);
                v[x] = float(t.v);
            }
        }
    });
}

void TPanoReprojection::Render(const TPanoramaCamera& camera, const QImage& picture, QImage& target, QRgb fill)
{
    if (target.isNull())
        return;
    // Replaces the caller's image, since the loop below writes whole 32-bit pixels.
    if (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32)
        target = target.convertToFormat(QImage::Format_RGB32);
    const int width = target.width(), height = target.height();
    if (picture.isNull()) {
        target.fill(fill);
        return;
    }
    const QImage src = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                           ? picture
                           : picture.convertToFormat(QImage::Format_RGB32);
    prepare(camera, width, height);
    // Heading 90 adds 0.25: the level centre pixel, stored as u = 0.75, reaches 1.0 and wraps to
    // the left edge, where heading 90 belongs. The sum is left unreduced because SampleBilinear
    // wraps it.
    const double shift = ReduceAngle(camera.heading) / 360.0;
    forRowBands(height, qint64(width) * height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            auto* line = reinterpret_cast<QRgb*>(target.scanLine(y));
            const float* u = m_u.data() + size_t(y) * size_t(width);
            const float* v = m_v.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x)
                line[x] = SampleBilinear(src, u[x] + shift, v[x]);
        }
    });
}

void RenderPanorama(const TPanoramaCamera& camera, const QImage& picture, QImage& target, QRgb fill)
{
    // The temporary discards its tables after one picture; repeated drawing should keep a
    // TPanoReprojection instead.
    TPanoReprojection().Render(camera, picture, target, fill);
}

} // namespace pano
