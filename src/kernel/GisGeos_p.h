#pragma once
// Private to the kernel library: the bridge between shapes and GEOS geometries.
// This header includes geos_c.h, so no header that other libraries see may
// include it; only .cpp files of src/kernel do.
//
// Ownership: every GEOS handle is held by a unique_ptr whose deleter carries
// the context it was made in. The context must outlive every handle made with
// it; an owner therefore declares its context member before its handles.
//
// Threading: a context serves one thread at a time and is never shared between
// threads that run at once. Handles made with a context are used with it only.

#include "kernel/GisTypes.h"

#include <geos_c.h>

#include <QString>

#include <memory>
#include <type_traits>

class TGIS_Shape;
struct TGIS_PartView;

// A GEOS context that keeps the last error text. GEOS hands the message to the
// handler already formatted; the handler copies it into a fixed buffer and so
// cannot throw through GEOS.
class GisGeosContext {
public:
    GisGeosContext();
    ~GisGeosContext();
    GisGeosContext(const GisGeosContext&) = delete;
    GisGeosContext& operator=(const GisGeosContext&) = delete;

    GEOSContextHandle_t handle() const { return m_handle.get(); }
    // Forget the last message; call before a GEOS call whose failure you report.
    void clearError() { m_error[0] = '\0'; }
    bool hasError() const { return m_error[0] != '\0'; }
    // The last GEOS message, or a fallback when GEOS failed without one.
    QString lastError() const;

private:
    static void onError(const char* message, void* userdata);
    struct Finish {
        void operator()(GEOSContextHandle_t h) const noexcept { GEOS_finish_r(h); }
    };
    std::unique_ptr<std::remove_pointer_t<GEOSContextHandle_t>, Finish> m_handle;
    char m_error[1024] = {0};
};

struct GisGeosGeomDeleter {
    GEOSContextHandle_t ctx = nullptr;
    void operator()(GEOSGeometry* g) const noexcept
    {
        if (g)
            GEOSGeom_destroy_r(ctx, g);
    }
};
using GisGeosGeom = std::unique_ptr<GEOSGeometry, GisGeosGeomDeleter>;

struct GisGeosPreparedDeleter {
    GEOSContextHandle_t ctx = nullptr;
    void operator()(const GEOSPreparedGeometry* g) const noexcept
    {
        if (g)
            GEOSPreparedGeom_destroy_r(ctx, g);
    }
};
using GisGeosPrepared = std::unique_ptr<const GEOSPreparedGeometry, GisGeosPreparedDeleter>;

struct GisGeosStringDeleter {
    GEOSContextHandle_t ctx = nullptr;
    void operator()(char* s) const noexcept
    {
        if (s)
            GEOSFree_r(ctx, s);
    }
};
using GisGeosString = std::unique_ptr<char, GisGeosStringDeleter>;

struct GisGeosBufferParamsDeleter {
    GEOSContextHandle_t ctx = nullptr;
    void operator()(GEOSBufferParams* p) const noexcept
    {
        if (p)
            GEOSBufferParams_destroy_r(ctx, p);
    }
};
using GisGeosBufferParams = std::unique_ptr<GEOSBufferParams, GisGeosBufferParamsDeleter>;

struct GisGeosMakeValidParamsDeleter {
    GEOSContextHandle_t ctx = nullptr;
    void operator()(GEOSMakeValidParams* p) const noexcept
    {
        if (p)
            GEOSMakeValidParams_destroy_r(ctx, p);
    }
};
using GisGeosMakeValidParams = std::unique_ptr<GEOSMakeValidParams, GisGeosMakeValidParamsDeleter>;

inline GisGeosGeom GisGeosOwn(const GisGeosContext& ctx, GEOSGeometry* g)
{
    return GisGeosGeom(g, GisGeosGeomDeleter{ctx.handle()});
}
inline GisGeosString GisGeosOwnString(const GisGeosContext& ctx, char* s)
{
    return GisGeosString(s, GisGeosStringDeleter{ctx.handle()});
}

// Topological dimension of a shape type: 0 points, 1 lines (arcs and complex
// shapes, read as their lines), 2 areas (polygons and multipatches).
int GisGeosShapeDimension(TGIS_ShapeType type);

// The shape as a GEOS geometry.
// - Points and multipoints: a point, or a multipoint when there are several.
// - Lines: parts of fewer than two points are left out.
// - Areas: every part is a ring, closed when stored open; parts of fewer than
//   three distinct points are left out. A part nested inside an odd number of
//   other parts is a hole of the part that most closely contains it, the others
//   are outer rings (even-odd nesting, the rule the kernel measures areas by),
//   whatever the direction of the rings.
// - Z is kept for shapes whose dimension has Z; M is not passed on.
// A shape with nothing usable gives an empty geometry of its kind, not null.
// Null only when GEOS fails; the message is then in ctx.lastError().
GisGeosGeom GisGeosFromShape(GisGeosContext& ctx, const TGIS_Shape& shape);

// Points of a part once each: consecutive repeats count once and, for a ring,
// so does the closing repetition of the first point.
int GisGeosDistinctPoints(const TGIS_PartView& part, bool ring);

// Left (1) or right (-1) of the line from a to b, or on it (0), exactly: plain
// arithmetic where its rounding cannot change the sign, else GEOS's exact test.
int GisGeosOrientation(GEOSContextHandle_t h, const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& p);

// The highest topological dimension among the non-empty parts of g, -1 when
// g is empty.
int GisGeosHighestDimension(GisGeosContext& ctx, const GEOSGeometry* g);

// A free shape of the parts of g of one topological dimension (0, 1 or 2; -1:
// the highest present). Areas become Polygon shapes (outer ring, then its
// holes, polygon by polygon), lines Arc shapes (one part per line), points a
// single part of pointType (Point or MultiPoint; one point and pointType
// Unknown gives Point, several give MultiPoint). The shape is XYZ when withZ is
// set and g carries Z (missing Z read as 0), otherwise XY. Null when g has no
// part of that dimension.
std::unique_ptr<TGIS_Shape> GisGeosToShape(GisGeosContext& ctx, const GEOSGeometry* g, int dimension, bool withZ,
                                           TGIS_ShapeType pointType = TGIS_ShapeType::Unknown);
