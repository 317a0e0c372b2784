/*
 * Carries geometry between the program's shapes and GEOS, in both directions, using one GEOS
 * context that also keeps the last error text. Going in, the shape's type decides whether its
 * parts become points, lines or areas; for areas the nesting of the rings is worked out from their
 * positions, since it decides which rings are shells and which are holes. Coming back, only the
 * pieces of one dimension are gathered from a possibly mixed result, and each line or ring becomes
 * a part. A failed GEOS call travels up as a null geometry, and the context then gives the reason.
 */
#include "kernel/GisGeos_p.h"

#include "kernel/GisMeasure.h"
#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// ---------------------------------------------------------------- context

GisGeosContext::GisGeosContext() : m_handle(GEOS_init_r())
{
    // GEOS keeps this pointer for its callback, so the object must stay at the same address for as
    // long as the handle is in use.
    if (m_handle)
        GEOSContext_setErrorMessageHandler_r(m_handle.get(), &GisGeosContext::onError, this);
}

GisGeosContext::~GisGeosContext() = default;

// The text goes into a fixed buffer: a longer message is cut, a later one replaces the earlier,
// and a null one leaves the buffer empty.
void GisGeosContext::onError(const char* message, void* userdata)
{
    auto* self = static_cast<GisGeosContext*>(userdata);
    std::snprintf(self->m_error, sizeof self->m_error, "%s", message ? message : "");
}

QString GisGeosContext::lastError() const
{
    if (!m_handle)
        return QStringLiteral("GEOS を初期化できませんでした");
    if (!hasError())
        return QStringLiteral("GEOS が理由を示さずに失敗しました");
    return QString::fromUtf8(m_error);
}

// ---------------------------------------------------------------- shape -> GEOS

namespace {

// With close set, the first vertex is repeated at the end when the part is not closed already, as
// GEOS accepts only closed rings. The ends are compared by X and Y alone. Null when GEOS fails;
// otherwise the caller passes the sequence on to a geometry constructor, which takes ownership.
GEOSCoordSequence* makeSequence(GisGeosContext& ctx, const TGIS_PartView& v, bool hasZ, bool close)
{
    const int dims = hasZ ? 3 : 2;
    const bool addClosing = close && v.Count > 0 && (v.x(0) != v.x(v.Count - 1) || v.y(0) != v.y(v.Count - 1));
    const int n = v.Count + (addClosing ? 1 : 0);
    // A view laid out exactly as GEOS reads a buffer needs no copy.
    if (!addClosing && v.Stride == dims && (!hasZ || v.ZOffset == 2))
        return GEOSCoordSeq_copyFromBuffer_r(ctx.handle(), v.Data, unsigned(n), hasZ ? 1 : 0, 0);
    std::vector<double> buf(size_t(n) * size_t(dims));
    for (int i = 0; i < n; ++i) {
        // For an open square of 4 vertices n is 5, and the step i = 4 reads vertex 0 again.
        const int src = i < v.Count ? i : 0;
        double* d = buf.data() + size_t(i) * size_t(dims);
        d[0] = v.x(src);
        d[1] = v.y(src);
        if (hasZ)
            d[2] = v.z(src);
    }
    return GEOSCoordSeq_copyFromBuffer_r(ctx.handle(), buf.data(), unsigned(n), hasZ ? 1 : 0, 0);
}

// GEOS takes the parts whether or not it succeeds, so they are released before the call.
GisGeosGeom makeCollection(GisGeosContext& ctx, int type, std::vector<GisGeosGeom>& parts)
{
    std::vector<GEOSGeometry*> raw;
    raw.reserve(parts.size());
    for (auto& p : parts)
        raw.push_back(p.release());
    parts.clear();
    return GisGeosOwn(ctx, GEOSGeom_createCollection_r(ctx.handle(), type, raw.data(), unsigned(raw.size())));
}

// A shape with nothing usable gives an empty geometry, not null, because null means failure to the
// callers. Lines and areas get the single kind; only a MultiPoint shape gets a multi kind here.
GisGeosGeom emptyOfKind(GisGeosContext& ctx, TGIS_ShapeType type)
{
    switch (GisGeosShapeDimension(type)) {
    case 0:
        return GisGeosOwn(ctx, type == TGIS_ShapeType::MultiPoint
                                   ? GEOSGeom_createEmptyCollection_r(ctx.handle(), GEOS_MULTIPOINT)
                                   : GEOSGeom_createEmptyPoint_r(ctx.handle()));
    case 1:
        return GisGeosOwn(ctx, GEOSGeom_createEmptyLineString_r(ctx.handle()));
    default:
        return GisGeosOwn(ctx, GEOSGeom_createEmptyPolygon_r(ctx.handle()));
    }
}

GisGeosGeom pointsFromShape(GisGeosContext& ctx, const TGIS_Shape& s, bool hasZ)
{
    // One point without Z needs no coordinate sequence. It is still wrapped in a collection unless
    // the shape is of type Point, so that a multipoint stays one.
    if (s.GetNumPoints() == 1 && !hasZ) {
        const TGIS_Point p = s.GetPoint(0, 0);
        GisGeosGeom g = GisGeosOwn(ctx, GEOSGeom_createPointFromXY_r(ctx.handle(), p.X, p.Y));
        if (!g || s.ShapeType() == TGIS_ShapeType::Point)
            return g;
        std::vector<GisGeosGeom> one;
        one.push_back(std::move(g));
        return makeCollection(ctx, GEOS_MULTIPOINT, one);
    }
    std::vector<GisGeosGeom> pts;
    pts.reserve(size_t(s.GetNumPoints()));
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        for (int i = 0; i < v.Count; ++i) {
            // The buffer holds a single point, so with hasZ 0 GEOS reads the first two values and
            // leaves the third alone.
            const double xyz[3] = {v.x(i), v.y(i), v.z(i)};
            GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(ctx.handle(), xyz, 1, hasZ ? 1 : 0, 0);
            if (!seq)
                return GisGeosOwn(ctx, nullptr);
            // The point takes over the sequence, so it must not be destroyed here, on failure
            // either.
            GisGeosGeom g = GisGeosOwn(ctx, GEOSGeom_createPoint_r(ctx.handle(), seq));
            if (!g)
                return g;
            pts.push_back(std::move(g));
        }
    }
    if (pts.empty())
        return emptyOfKind(ctx, s.ShapeType());
    if (pts.size() == 1 && s.ShapeType() == TGIS_ShapeType::Point)
        return std::move(pts.front());
    return makeCollection(ctx, GEOS_MULTIPOINT, pts);
}

GisGeosGeom linesFromShape(GisGeosContext& ctx, const TGIS_Shape& s, bool hasZ)
{
    std::vector<GisGeosGeom> lines;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        // GEOS refuses a line of one vertex; such a part is skipped so that it does not fail the
        // whole shape.
        if (v.Count < 2)
            continue;
        GEOSCoordSequence* seq = makeSequence(ctx, v, hasZ, false);
        if (!seq)
            return GisGeosOwn(ctx, nullptr);
        GisGeosGeom l = GisGeosOwn(ctx, GEOSGeom_createLineString_r(ctx.handle(), seq));
        if (!l)
            return l;
        lines.push_back(std::move(l));
    }
    if (lines.empty())
        return emptyOfKind(ctx, s.ShapeType());
    if (lines.size() == 1)
        return std::move(lines.front());
    return makeCollection(ctx, GEOS_MULTILINESTRING, lines);
}

// Positions in the ring list and part numbers differ once a part is skipped: if part 1 of parts 0,
// 1, 2 is dropped, ring 1 has part 2. The parent is a position in the list, not a part number.
struct Ring {
    int part = 0;
    double area = 0.0;
    int depth = 0;     // how many other rings contain it
    int parent = -1;   // index of the ring that most closely contains it
};

GisGeosGeom ringFromPart(GisGeosContext& ctx, const TGIS_PartView& v, bool hasZ)
{
    GEOSCoordSequence* seq = makeSequence(ctx, v, hasZ, true);
    if (!seq)
        return GisGeosOwn(ctx, nullptr);
    return GisGeosOwn(ctx, GEOSGeom_createLinearRing_r(ctx.handle(), seq));
}

GisGeosGeom polygonFromRings(GisGeosContext& ctx, GisGeosGeom shell, std::vector<GisGeosGeom>& holes)
{
    std::vector<GEOSGeometry*> raw;
    raw.reserve(holes.size());
    for (auto& h : holes)
        raw.push_back(h.release());
    holes.clear();
    return GisGeosOwn(ctx, GEOSGeom_createPolygon_r(ctx.handle(), shell.release(), raw.data(), unsigned(raw.size())));
}

// Rings are sorted out by nesting depth, not by their direction. With A around B around C, the
// depths are 0, 1 and 2: A becomes a polygon with the hole B, and C, at an even depth again, a
// polygon of its own.
GisGeosGeom areasFromShape(GisGeosContext& ctx, const TGIS_Shape& s, bool hasZ)
{
    std::vector<Ring> rings;
    std::vector<TGIS_PartView> views;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        // Fewer than three distinct vertices enclose no area. The two lists are filled together,
        // because the containers found for the views are used as positions in the ring list.
        if (GisGeosDistinctPoints(v, true) < 3)
            continue;
        Ring r;
        r.part = p;
        r.area = std::abs(GisRingSignedArea(v));
        rings.push_back(r);
        views.push_back(v);
    }
    if (rings.empty())
        return emptyOfKind(ctx, s.ShapeType());

    if (rings.size() > 1) {
        // Depth and nearest container: the containing ring of the greatest depth is
        // the closest one, so containers are collected first and resolved after.
        const std::vector<std::vector<int>> containers = GisRingContainers(views);
        // Every depth must be set before the next loop, which compares the depths of other rings.
        for (size_t i = 0; i < rings.size(); ++i)
            rings[i].depth = int(containers[i].size());
        for (size_t i = 0; i < rings.size(); ++i) {
            int best = -1;
            // Among containers of equal depth the one with the smaller area is taken as the
            // closer.
            for (int j : containers[i])
                if (best < 0 || rings[size_t(j)].depth > rings[size_t(best)].depth ||
                    (rings[size_t(j)].depth == rings[size_t(best)].depth &&
                     rings[size_t(j)].area < rings[size_t(best)].area))
                    best = j;
            rings[i].parent = best;
        }
    }

    std::vector<GisGeosGeom> polys;
    for (size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].depth % 2 != 0)
            continue;
        GisGeosGeom shell = ringFromPart(ctx, s.GetPartView(rings[i].part), hasZ);
        if (!shell)
            return shell;
        std::vector<GisGeosGeom> holes;
        for (size_t j = 0; j < rings.size(); ++j) {
            // Only the nearest container gets the hole. A hole D inside C above lies in A, B and
            // C, whose depths are 0, 1 and 2, so it goes to C and not to A.
            if (rings[j].parent != int(i) || rings[j].depth % 2 == 0)
                continue;
            GisGeosGeom hole = ringFromPart(ctx, s.GetPartView(rings[j].part), hasZ);
            if (!hole)
                return hole;
            holes.push_back(std::move(hole));
        }
        GisGeosGeom poly = polygonFromRings(ctx, std::move(shell), holes);
        if (!poly)
            return poly;
        polys.push_back(std::move(poly));
    }
    if (polys.size() == 1)
        return std::move(polys.front());
    return makeCollection(ctx, GEOS_MULTIPOLYGON, polys);
}

// ---------------------------------------------------------------- GEOS -> shape

void addSequence(GisGeosContext& ctx, TGIS_Shape& out, const GEOSCoordSequence* seq, bool withZ)
{
    unsigned size = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(ctx.handle(), seq, &size) || size == 0)
        return;
    std::vector<double> buf(size_t(size) * (withZ ? 3 : 2));
    // The part is added only after the copy has worked, so a failed read leaves no empty part in
    // the shape.
    if (!GEOSCoordSeq_copyToBuffer_r(ctx.handle(), seq, buf.data(), withZ ? 1 : 0, 0))
        return;
    out.AddPart();
    if (!withZ) {
        out.AddPointsXY(buf);
        return;
    }
    for (unsigned i = 0; i < size; ++i) {
        // GEOS marks a missing height with NaN, which is stored as 0.
        const double z = buf[i * 3 + 2];
        out.AddPoint3D(TGIS_Point3D(buf[i * 3], buf[i * 3 + 1], std::isfinite(z) ? z : 0.0));
    }
}

// Goes down through nested collections; lines and polygons met on the way give no points.
void collectPoints(GisGeosContext& ctx, const GEOSGeometry* g, bool withZ, std::vector<TGIS_Point3D>& out)
{
    const int type = GEOSGeomTypeId_r(ctx.handle(), g);
    if (type == GEOS_POINT) {
        if (GEOSisEmpty_r(ctx.handle(), g) != 0)
            return;
        const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx.handle(), g);
        double xyz[3] = {0.0, 0.0, 0.0};
        if (seq && GEOSCoordSeq_copyToBuffer_r(ctx.handle(), seq, xyz, withZ ? 1 : 0, 0))
            out.emplace_back(xyz[0], xyz[1], withZ && std::isfinite(xyz[2]) ? xyz[2] : 0.0);
        return;
    }
    if (type == GEOS_MULTIPOINT || type == GEOS_GEOMETRYCOLLECTION) {
        const int n = GEOSGetNumGeometries_r(ctx.handle(), g);
        for (int i = 0; i < n; ++i)
            collectPoints(ctx, GEOSGetGeometryN_r(ctx.handle(), g, i), withZ, out);
    }
}

// Takes only pieces of the dimension asked for: with dim 2, a collection of a polygon and a line
// gives the polygon's rings alone. A polygon with two holes adds three parts, shell first, and
// nothing records which is which; areasFromShape finds that again from the nesting.
void collectParts(GisGeosContext& ctx, const GEOSGeometry* g, int dim, bool withZ, TGIS_Shape& out)
{
    switch (GEOSGeomTypeId_r(ctx.handle(), g)) {
    case GEOS_LINESTRING:
    case GEOS_LINEARRING:
        if (dim == 1 && GEOSisEmpty_r(ctx.handle(), g) == 0)
            addSequence(ctx, out, GEOSGeom_getCoordSeq_r(ctx.handle(), g), withZ);
        break;
    case GEOS_POLYGON:
        if (dim == 2 && GEOSisEmpty_r(ctx.handle(), g) == 0) {
            addSequence(ctx, out, GEOSGeom_getCoordSeq_r(ctx.handle(), GEOSGetExteriorRing_r(ctx.handle(), g)),
                        withZ);
            const int holes = GEOSGetNumInteriorRings_r(ctx.handle(), g);
            for (int i = 0; i < holes; ++i)
                addSequence(ctx, out,
                            GEOSGeom_getCoordSeq_r(ctx.handle(), GEOSGetInteriorRingN_r(ctx.handle(), g, i)), withZ);
        }
        break;
    case GEOS_MULTILINESTRING:
    case GEOS_MULTIPOLYGON:
    case GEOS_GEOMETRYCOLLECTION: {
        const int n = GEOSGetNumGeometries_r(ctx.handle(), g);
        for (int i = 0; i < n; ++i)
            collectParts(ctx, GEOSGetGeometryN_r(ctx.handle(), g, i), dim, withZ, out);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Counts the vertices that differ in X or Y from the one before, so only repeats in a row are
// dropped. For a ring the closing vertex is left out first: A, B, B, C, A becomes A, B, B, C and
// gives 3.
int GisGeosDistinctPoints(const TGIS_PartView& v, bool ring)
{
    int n = v.Count;
    if (ring && n > 1 && v.x(0) == v.x(n - 1) && v.y(0) == v.y(n - 1))
        --n;
    int distinct = n > 0 ? 1 : 0;
    for (int i = 1; i < n; ++i)
        if (v.x(i) != v.x(i - 1) || v.y(i) != v.y(i - 1))
            ++distinct;
    return distinct;
}

int GisGeosShapeDimension(TGIS_ShapeType type)
{
    switch (type) {
    case TGIS_ShapeType::Polygon:
    case TGIS_ShapeType::MultiPatch:
        return 2;
    case TGIS_ShapeType::Arc:
    case TGIS_ShapeType::Complex:
        return 1;
    default:
        return 0;
    }
}

GisGeosGeom GisGeosFromShape(GisGeosContext& ctx, const TGIS_Shape& shape)
{
    if (!ctx.handle())
        return GisGeosOwn(ctx, nullptr);
    const bool hasZ = GisDimensionHasZ(shape.Dimension());
    switch (GisGeosShapeDimension(shape.ShapeType())) {
    case 0:
        return pointsFromShape(ctx, shape, hasZ);
    case 1:
        return linesFromShape(ctx, shape, hasZ);
    default:
        return areasFromShape(ctx, shape, hasZ);
    }
}

// Gives 1 when p is left of the line from a to b, -1 when right, 0 when on it. The plain cross
// product decides when it clearly exceeds its rounding error: for a (0,0), b (10,0), p (5,2), l is
// 20 and r is 0, so the result is 1. For p (5,0) both are 0, and the slower robust test of GEOS
// decides.
int GisGeosOrientation(GEOSContextHandle_t h, const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& p)
{
    const double l = (b.X - a.X) * (p.Y - a.Y), r = (b.Y - a.Y) * (p.X - a.X);
    const double det = l - r, bound = 1e-14 * (std::abs(l) + std::abs(r));
    if (det > bound)
        return 1;
    if (det < -bound)
        return -1;
    return GEOSOrientationIndex_r(h, a.X, a.Y, b.X, b.Y, p.X, p.Y);
}

int GisGeosHighestDimension(GisGeosContext& ctx, const GEOSGeometry* g)
{
    // GEOSisEmpty_r returns 2 on an error, so a geometry that cannot be examined counts as empty.
    if (!g || GEOSisEmpty_r(ctx.handle(), g) != 0)
        return -1;
    switch (GEOSGeomTypeId_r(ctx.handle(), g)) {
    case GEOS_POINT:
    case GEOS_MULTIPOINT:
        return 0;
    case GEOS_LINESTRING:
    case GEOS_LINEARRING:
    case GEOS_MULTILINESTRING:
        return 1;
    case GEOS_POLYGON:
    case GEOS_MULTIPOLYGON:
        return 2;
    default: {
        int best = -1;
        const int n = GEOSGetNumGeometries_r(ctx.handle(), g);
        for (int i = 0; i < n; ++i)
            best = std::max(best, GisGeosHighestDimension(ctx, GEOSGetGeometryN_r(ctx.handle(), g, i)));
        return best;
    }
    }
}

// A negative dimension means the highest one found in the geometry. Null comes back when nothing
// of the chosen dimension is there, for example for lines asked of a lone polygon.
std::unique_ptr<TGIS_Shape> GisGeosToShape(GisGeosContext& ctx, const GEOSGeometry* g, int dimension, bool withZ,
                                           TGIS_ShapeType pointType)
{
    if (!g)
        return nullptr;
    if (dimension < 0)
        dimension = GisGeosHighestDimension(ctx, g);
    if (dimension < 0 || dimension > 2)
        return nullptr;
    // GEOSHasZ_r returns 2 on an error, hence the comparison with 1. Without heights in the
    // geometry the shape is XY even when withZ is set.
    const bool z = withZ && GEOSHasZ_r(ctx.handle(), g) == 1;
    const TGIS_DimensionType dim = z ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY;
    if (dimension == 0) {
        std::vector<TGIS_Point3D> pts;
        collectPoints(ctx, g, z, pts);
        if (pts.empty())
            return nullptr;
        TGIS_ShapeType type = pointType;
        // A Point or MultiPoint type from the caller is used as given; for another type the number
        // of points decides.
        if (type != TGIS_ShapeType::Point && type != TGIS_ShapeType::MultiPoint)
            type = pts.size() == 1 ? TGIS_ShapeType::Point : TGIS_ShapeType::MultiPoint;
        auto out = std::make_unique<TGIS_Shape>(type, dim);
        out->AddPart();
        for (const TGIS_Point3D& p : pts)
            out->AddPoint3D(p);
        return out;
    }
    auto out = std::make_unique<TGIS_Shape>(dimension == 2 ? TGIS_ShapeType::Polygon : TGIS_ShapeType::Arc, dim);
    collectParts(ctx, g, dimension, z, *out);
    if (out->GetNumParts() == 0)
        return nullptr;
    return out;
}
