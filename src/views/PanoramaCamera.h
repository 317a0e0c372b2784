#pragma once
// The camera of the panorama viewer as plain maths, shared by the GL drawing and
// the CPU reprojection so both show the same picture for the same angles.
//
// The scene: a sphere of radius 500 around the origin carries the picture on its
// inside; the camera sits 100 units behind the centre along its view direction
// and looks through the centre. World axes: +Y up, heading 0 looks along -Z, a
// larger heading turns right (clockwise seen from above), a larger pitch looks
// up. The orientation is heading about Y, then pitch about the camera's own X,
// then roll about the view direction, so the horizon stays level for any heading
// and pitch and the level roll is 0.
//
// The picture is equirectangular: column 0 .. width runs once round the horizon
// from heading 90 (left edge) to 450 (right edge), so heading 270 at pitch 0 sees
// the centre column; row 0 is straight up, the bottom row straight down. Seen from
// inside it is not mirrored: turning right moves towards larger columns.
//
// Angles are degrees. Plain value type, any thread.

#include <QImage>
#include <QMatrix4x4>
#include <QVector3D>

#include <vector>

namespace pano {

inline constexpr double kSphereRadius = 500.0;
inline constexpr double kCameraDistance = 100.0;
inline constexpr double kDefaultAngleOfView = 50.0;

// Reduction into [0, 360): subtract 360 times the truncated quotient, then add
// 360 when negative.
double ReduceAngle(double degrees);

// Zoom 0..100 <-> vertical angle of view 25..75 degrees.
double ZoomToAngleOfView(double zoom);
double AngleOfViewToZoom(double angleOfView);

// The roll that levels the horizon: r = roll - tilt reduced into [0, 360), and 0
// when r rounds to 360.00 (tilt: the angle of the camera's x axis against the
// horizontal, degrees).
double LevelRoll(double roll, double tiltDegrees);

// A direction's place on the picture: u 0..1 left to right (wrapping), v 0..1 top
// to bottom.
struct TPanoTexel {
    double u = 0;
    double v = 0;
};
// Heading and elevation (degrees) of a direction from the sphere's centre.
double DirectionHeading(const QVector3D& direction);
double DirectionElevation(const QVector3D& direction);
TPanoTexel DirectionToTexel(const QVector3D& direction);
// The point of the sphere for a picture place (inverse of DirectionToTexel times
// the radius).
QVector3D TexelToSpherePoint(double u, double v);

class TPanoramaCamera {
public:
    double heading = 270;  // CameraY as stored
    double pitch = 0;      // CameraX as stored
    double roll = 0;       // CameraZ as stored
    double angleOfView = kDefaultAngleOfView; // vertical, degrees

    double Zoom() const { return AngleOfViewToZoom(angleOfView); }
    // Clamped to 0..100.
    void SetZoom(double zoom);

    // The camera's unit axes in world coordinates (forward into the screen, right,
    // up), roll applied.
    QVector3D Forward() const;
    QVector3D Right() const;
    QVector3D Up() const;
    QVector3D Eye() const { return Forward() * float(-kCameraDistance); }
    // The tilt of the camera's x axis against the horizontal before any roll
    // (0 by construction; kept for the level-roll rule).
    double HorizonTilt() const;

    // The ray through a viewport point (x, y in pixels, 0..width, 0..height; pixel
    // centres are at +0.5), not normalised: Forward + Right*sx + Up*sy.
    QVector3D RayDirection(double x, double y, int width, int height) const;
    // Where that ray leaves the sphere, as a picture place.
    TPanoTexel TexelAt(double x, double y, int width, int height) const;

    // The visible extent as the viewer reports it: points one ray-origin length
    // (camera distance with w = 1) along the corner rays, differences of their
    // camera-local x (top corners) and y (left corners). About the angle of view
    // in degrees for the default distance; the radar draws it as an angle.
    double ViewWidth(int width, int height) const;
    double ViewHeight(int width, int height) const;

    // View and projection matrices for GL (column vectors, OpenGL clip space).
    QMatrix4x4 ViewMatrix() const;
    QMatrix4x4 ProjectionMatrix(int width, int height) const;
};

// The picture sampled bilinearly at a place (u wraps, v clamps); the image must be
// Format_RGB32 or Format_ARGB32.
QRgb SampleBilinear(const QImage& picture, double u, double v);

// The CPU reprojection: the view of `picture` through `camera` into `target`
// (its size is the viewport), filled with `fill` where there is no picture.
// Splits rows over worker threads when the image is large.
//
// A heading only shifts the picture's columns, so the object keeps each pixel's
// place on the picture for heading 0 and reuses it while pitch, roll, angle of
// view and size stay: turning (auto-rotation, horizontal drags) costs only the
// sampling. One object per drawing surface; not for concurrent calls.
class TPanoReprojection {
public:
    void Render(const TPanoramaCamera& camera, const QImage& picture, QImage& target, QRgb fill);

private:
    void prepare(const TPanoramaCamera& camera, int width, int height);

    double m_pitch = 0, m_roll = 0, m_angleOfView = 0;
    int m_width = 0, m_height = 0;
    std::vector<float> m_u; // place at heading 0, per pixel
    std::vector<float> m_v;
};

void RenderPanorama(const TPanoramaCamera& camera, const QImage& picture, QImage& target, QRgb fill);

} // namespace pano
