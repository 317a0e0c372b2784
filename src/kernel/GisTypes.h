#pragma once
// Value types of the GIS kernel layer: points, extents, shape and field kinds,
// viewer modes and ARGB colours. Plain values; no Qt widgets, no third-party types.

#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <limits>

struct TGIS_Point {
    double X = 0.0;
    double Y = 0.0;

    constexpr TGIS_Point() = default;
    constexpr TGIS_Point(double x, double y) : X(x), Y(y) {}
    friend constexpr bool operator==(const TGIS_Point&, const TGIS_Point&) = default;
};

struct TGIS_Point3D {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    double M = 0.0;

    constexpr TGIS_Point3D() = default;
    constexpr TGIS_Point3D(double x, double y, double z = 0.0, double m = 0.0) : X(x), Y(y), Z(z), M(m) {}
    constexpr TGIS_Point toPoint() const { return {X, Y}; }
    friend constexpr bool operator==(const TGIS_Point3D&, const TGIS_Point3D&) = default;
};

// An axis-aligned rectangle in map units. An extent whose XMin > XMax is empty
// (GisNoWorld()); growing an empty extent by a point gives that point.
struct TGIS_Extent {
    double XMin = 0.0;
    double YMin = 0.0;
    double XMax = 0.0;
    double YMax = 0.0;

    constexpr TGIS_Extent() = default;
    constexpr TGIS_Extent(double xmin, double ymin, double xmax, double ymax)
        : XMin(xmin), YMin(ymin), XMax(xmax), YMax(ymax) {}

    constexpr bool isEmpty() const { return XMin > XMax || YMin > YMax; }
    constexpr double width() const { return isEmpty() ? 0.0 : XMax - XMin; }
    constexpr double height() const { return isEmpty() ? 0.0 : YMax - YMin; }
    constexpr TGIS_Point center() const { return {(XMin + XMax) / 2.0, (YMin + YMax) / 2.0}; }

    constexpr bool contains(const TGIS_Point& p) const
    {
        return !isEmpty() && p.X >= XMin && p.X <= XMax && p.Y >= YMin && p.Y <= YMax;
    }
    constexpr bool intersects(const TGIS_Extent& o) const
    {
        return !isEmpty() && !o.isEmpty() && o.XMin <= XMax && o.XMax >= XMin && o.YMin <= YMax && o.YMax >= YMin;
    }
    constexpr void include(const TGIS_Point& p)
    {
        if (isEmpty()) {
            XMin = XMax = p.X;
            YMin = YMax = p.Y;
            return;
        }
        XMin = p.X < XMin ? p.X : XMin;
        YMin = p.Y < YMin ? p.Y : YMin;
        XMax = p.X > XMax ? p.X : XMax;
        YMax = p.Y > YMax ? p.Y : YMax;
    }
    constexpr void include(const TGIS_Extent& e)
    {
        if (e.isEmpty())
            return;
        include(TGIS_Point{e.XMin, e.YMin});
        include(TGIS_Point{e.XMax, e.YMax});
    }
    friend constexpr bool operator==(const TGIS_Extent&, const TGIS_Extent&) = default;
};

// The empty extent.
constexpr TGIS_Extent GisNoWorld()
{
    return {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
}

// The whole plane.
constexpr TGIS_Extent GisWholeWorld()
{
    return {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
            std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
}

// Shape types with the ordinals the callers store and compare.
enum class TGIS_ShapeType : int {
    Unknown = 0,
    Deleted = 1,
    Point = 2,
    MultiPoint = 3,
    Arc = 4,
    Polygon = 5,
    Complex = 6,
    MultiPatch = 7,
};

enum class TGIS_DimensionType : int { Unknown = 0, XY = 1, XYZ = 2, XYM = 3, XYZM = 4 };

constexpr bool GisDimensionHasZ(TGIS_DimensionType d)
{
    return d == TGIS_DimensionType::XYZ || d == TGIS_DimensionType::XYZM;
}
constexpr bool GisDimensionHasM(TGIS_DimensionType d)
{
    return d == TGIS_DimensionType::XYM || d == TGIS_DimensionType::XYZM;
}

// Shape identifiers: unique within a layer, increasing in the order shapes were
// added, never reused while the layer is open. 0 and below mean "no shape".
using TGIS_Uid = qint64;

enum class TGIS_FieldType : int { String = 0, Number = 1, Float = 2, Boolean = 3, Date = 4 };

// Mouse modes of the map viewer.
enum class TGIS_ViewerMode : int { Select = 0, Drag = 1, Zoom = 2, ZoomEx = 3, Edit = 4, UserDefined = 5 };

// Mouse modes of the 3D view.
enum class TGIS_Viewer3DMode : int {
    CameraPosition = 0,
    CameraXYZ = 1,
    CameraXY = 2,
    CameraRotation = 3,
    SunPosition = 4,
    Zoom = 5,
    Select = 6,
};

// Marker styles 0..7 and brush styles 0..7 as stored in parameters.
enum class TGIS_MarkerStyle : int { Box = 0, Circle = 1, Cross = 2, DiagCross = 3, TriangleUp = 4, TriangleDown = 5, TriangleLeft = 6, TriangleRight = 7 };
enum class TGIS_BrushStyle : int { Solid = 0, Clear = 1, Horizontal = 2, Vertical = 3, FDiagonal = 4, BDiagonal = 5, Cross = 6, DiagCross = 7 };

// Kernel colours: 32-bit ARGB, alpha in the high byte. Colours the system makes are opaque.
using TGIS_Color = std::uint32_t;

constexpr TGIS_Color GisColorFromRGB(int r, int g, int b, int a = 255)
{
    return (std::uint32_t(a & 0xFF) << 24) | (std::uint32_t(r & 0xFF) << 16) | (std::uint32_t(g & 0xFF) << 8) |
           std::uint32_t(b & 0xFF);
}
constexpr int GisColorRed(TGIS_Color c) { return int((c >> 16) & 0xFF); }
constexpr int GisColorGreen(TGIS_Color c) { return int((c >> 8) & 0xFF); }
constexpr int GisColorBlue(TGIS_Color c) { return int(c & 0xFF); }
constexpr int GisColorAlpha(TGIS_Color c) { return int((c >> 24) & 0xFF); }
