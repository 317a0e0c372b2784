#include "shared/vrmath.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace {

// "%.3f" and back, but independent of the process locale (a German LC_NUMERIC
// would otherwise print a decimal comma that does not read back).
double roundThreeDecimals(double value)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (written.ec != std::errc())
        return value;
    double back = value;
    std::from_chars(buffer, written.ptr, back);
    return back;
}

// Shared by both polar-point routines: per quadrant from the slope, as the
// stored data were computed, so results match them to the last digit.
int polarPoint(double x0, double y0, double angle, double distance, double& x, double& y)
{
    if (!std::isfinite(angle)) {
        x = x0;
        y = y0;
        return -1;
    }
    // Callers add and subtract turns freely; an angle outside [0, 360) used to
    // leave the point undefined.
    angle = std::fmod(angle, 360.0);
    if (angle < 0.0)
        angle += 360.0;
    if (angle >= 360.0)
        angle = 0.0;

    if (angle == 0.0) {
        x = x0 + distance;
        y = y0;
        return 5;
    }
    if (angle == 90.0) {
        x = x0;
        y = y0 + distance;
        return 6;
    }
    if (angle == 180.0) {
        x = x0 - distance;
        y = y0;
        return 7;
    }
    if (angle == 270.0) {
        x = x0;
        y = y0 - distance;
        return 8;
    }
    const double slope = std::tan(DegToRad(angle));
    // The square root drops the sign of a negative distance; keep it, so the
    // point lies behind the origin as it does on the axes.
    const double dx = std::copysign(std::sqrt(distance * distance / (slope * slope + 1.0)), distance);
    if (angle < 90.0) {
        x = x0 + dx;
        y = y0 + slope * dx;
        return 1;
    }
    if (angle < 180.0) {
        x = x0 - dx;
        y = y0 - slope * dx;
        return 2;
    }
    if (angle < 270.0) {
        x = x0 - dx;
        y = y0 - slope * dx;
        return 3;
    }
    x = x0 + dx;
    y = y0 + slope * dx;
    return 4;
}

template <typename Vertex>
int pointInPolygon(const Vertex* vertices, int count, const TGIS_Point& p)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const Vertex& a = vertices[i];
        const Vertex& b = vertices[i + 1 < count ? i + 1 : 0];
        // A point on the boundary is outside. The angle sum alone does not say
        // so reliably: on a vertex atan2(0, 0) is 0, and on an edge the term is
        // +-pi, which the short-pi wrap below turns either way depending on
        // the edge's direction.
        if (a.X == p.X && a.Y == p.Y)
            return 0;
        double d = std::atan2(b.Y - p.Y, b.X - p.X) - std::atan2(a.Y - p.Y, a.X - p.X);
        if (std::abs(std::abs(d) - std::numbers::pi) < 1e-9)
            return 0;
        if (std::abs(d) > kVrPi)
            d -= std::copysign(2.0 * kVrPi, d);
        sum += d;
    }
    return std::abs(std::abs(sum) - 2.0 * kVrPi) < 0.001 ? -1 : 0;
}

} // namespace

double Distance2D(double x1, double y1, double x2, double y2)
{
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

double AzimuthDeg(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    if (dy == 0.0)
        return dx < 0.0 ? 180.0 : 0.0;
    if (dx == 0.0)
        return dy > 0.0 ? 90.0 : 270.0;
    double angle = std::atan2(dy, dx) * 180.0 / kVrPi;
    if (dy < 0.0)
        angle += 360.0;
    angle = roundThreeDecimals(angle);
    // Just under 360 rounds up to 360.000, which is 0 again.
    return angle >= 360.0 ? angle - 360.0 : angle;
}

double DegToRad(double degrees)
{
    return degrees * kVrPi / 180.0;
}

void StepPointByAngle(double& x, double& y, double x0, double y0, double angle)
{
    if (angle >= 360.0)
        angle -= 360.0;
    if (angle < 0.0 || angle >= 360.0 || !std::isfinite(angle)) {
        x = 0.0;
        y = 0.0;
        return;
    }
    if (angle == 0.0) {
        x = x0 + 1.0;
        y = y0;
    } else if (angle == 90.0) {
        x = x0;
        y = y0 + 1.0;
    } else if (angle == 180.0) {
        x = x0 - 1.0;
        y = y0;
    } else if (angle == 270.0) {
        x = x0;
        y = y0 - 1.0;
    } else if (angle > 90.0 && angle < 270.0) {
        x = x0 - 1.0;
        y = y0 - std::tan(DegToRad(angle));
    } else {
        x = x0 + 1.0;
        y = y0 + std::tan(DegToRad(angle));
    }
}

int PolylineLength(const TGIS_Point3D* points, int count, double& length)
{
    length = 0.0;
    for (int i = 1; i < count; ++i)
        length += Distance2D(points[i - 1].X, points[i - 1].Y, points[i].X, points[i].Y);
    return 0;
}

int GetPolarPoint3D(const TGIS_Point3D& origin, TGIS_Point3D& point, double angle, double distance)
{
    double x = 0.0;
    double y = 0.0;
    const int code = polarPoint(origin.X, origin.Y, angle, distance, x, y);
    point = TGIS_Point3D(x, y, 0.0, 0.0);
    return code;
}

int GetPolarPoint3D2(const TPointXYZ& origin, TPointXYZ& point, double angle, double distance)
{
    double x = 0.0;
    double y = 0.0;
    const int code = polarPoint(origin.X, origin.Y, angle, distance, x, y);
    point = TPointXYZ{x, y, 0.0};
    return code;
}

double AddQuarterTurn(double angle)
{
    const double sum = angle + 90.0;
    return sum >= 360.0 ? sum - 360.0 : sum;
}

double AddHalfTurn(double angle)
{
    const double sum = angle + 180.0;
    return sum >= 360.0 ? sum - 360.0 : sum;
}

double SubtractEighthTurn(double angle)
{
    const double difference = angle - 45.0;
    return difference < 0.0 ? difference + 360.0 : difference;
}

int QuadrantOfAngle(double angle)
{
    if (angle >= 0.0 && angle < 90.0)
        return 1;
    if (angle >= 90.0 && angle < 180.0)
        return 2;
    if (angle >= 180.0 && angle < 270.0)
        return 3;
    return 4;
}

int RotatePointsAround(TGIS_Point3D* out, const TGIS_Point3D* points, int count, const TGIS_Point3D& origin,
                       double angle)
{
    for (int i = 0; i < count; ++i) {
        const TGIS_Point3D p = points[i];
        if (p.X == origin.X && p.Y == origin.Y) {
            out[i] = p;
            continue;
        }
        const double distance = Distance2D(origin.X, origin.Y, p.X, p.Y);
        double direction = AzimuthDeg(origin.X, origin.Y, p.X, p.Y) + angle;
        if (direction < 0.0)
            direction += 360.0;
        else if (direction > 360.0)
            direction -= 360.0;
        else if (direction == 360.0)
            direction = 0.0;
        GetPolarPoint3D(origin, out[i], direction, distance);
    }
    return 0;
}

int FindNearestPoint(TPointXYZ& nearest, const TGIS_Point3D* points, const TGIS_Point& reference, int count)
{
    double best = 9999999999.999;
    int found = -1;
    for (int i = 0; i < count; ++i) {
        const double d = Distance2D(points[i].X, points[i].Y, reference.X, reference.Y);
        if (d < best) {
            best = d;
            found = i;
        }
    }
    if (found >= 0)
        nearest = TPointXYZ{points[found].X, points[found].Y, points[found].Z};
    return found;
}

int ReorderRingFrom(TGIS_Point3D* out, const TGIS_Point3D* ring, int start, int count)
{
    if (count <= 0)
        return 0;
    // Any other start index reads outside the ring.
    if (start < 0 || start >= count)
        return -1;
    int k = 0;
    auto copy = [&](const TGIS_Point3D& p) { out[k++] = TGIS_Point3D(p.X, p.Y, p.Z, 0.0); };
    for (int i = start; i <= count - 2; ++i)
        copy(ring[i]);
    for (int i = 0; i < start; ++i)
        copy(ring[i]);
    copy(ring[start]);
    return 0;
}

int IndexOfPointXY(const TGIS_Point3D* points, int count, const TGIS_Point& point)
{
    for (int i = 0; i < count; ++i) {
        if (points[i].X == point.X && points[i].Y == point.Y)
            return i;
    }
    return -1;
}

int PointInPolygonXYZ(const TPointXYZ* vertices, int count, const TGIS_Point& point)
{
    return pointInPolygon(vertices, count, point);
}

int PointInPolygonXY(const TGIS_Point* vertices, int count, const TGIS_Point& point)
{
    return pointInPolygon(vertices, count, point);
}

int GetPointAtDistance(const TGIS_Point3D* points, int count, double distance, TPointXYZ& point)
{
    if (count <= 0)
        return -1;
    // The walk below never reaches a segment for these; it used to run past the array.
    if (!(distance > 0.0)) {
        point = TPointXYZ{points[0].X, points[0].Y, points[0].Z};
        return 0;
    }
    double walked = 0.0;
    for (int i = 1; i < count; ++i) {
        const TGIS_Point3D& a = points[i - 1];
        const TGIS_Point3D& b = points[i];
        const double length = Distance2D(a.X, a.Y, b.X, b.Y);
        if (walked + length > distance) {
            // length > 0 here: a zero-length segment cannot take the walk past distance.
            const double t = (distance - walked) / length;
            point = TPointXYZ{a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y), a.Z + t * (b.Z - a.Z)};
            return 0;
        }
        walked += length;
    }
    const TGIS_Point3D& last = points[count - 1];
    point = TPointXYZ{last.X, last.Y, last.Z};
    return 0;
}

void OffsetLatLonByMetres(double& newLatitude, double& newLongitude, double latitude, double longitude,
                          double bearing, double distance)
{
    constexpr double pi = std::numbers::pi;
    constexpr double circumference = 2.0 * pi * 6378150.0;
    const double b = bearing * pi / 180.0;
    newLatitude = latitude + distance * std::cos(b) * 360.0 / circumference;
    newLongitude = longitude + distance * std::sin(b) * 360.0 / (circumference * std::cos(newLatitude * pi / 180.0));
}
