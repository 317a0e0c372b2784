/*
 * Answers geometric questions about shapes (overlay, relations, buffers, hulls, splitting,
 * validity) by turning them into GEOS geometries, running GEOS and converting the result back.
 * TGIS_Topology does one-off work: its operations share one GEOS context and one error text, which
 * each call clears first, so an error must be read before the next call. TGIS_PreparedShape keeps
 * one shape converted and indexed in a context of its own, so that many other shapes or points can
 * be tested against it. RelateFactory joins the two for layer filtering: it prepares the reference
 * once and hands out a predicate that is asked about each candidate. Failures are not thrown; they
 * come back as null, false or an empty result, with the error text telling them from a plain
 * negative answer.
 */
#include "kernel/GisTopology.h"

#include "kernel/GisGeos_p.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The detail is read from the context, so build the message before clearError runs again on it.
QString conversionError(const GisGeosContext& ctx)
{
    return QStringLiteral("図形を変換できませんでした：%1").arg(ctx.lastError());
}

QString operationError(const GisGeosContext& ctx)
{
    return QStringLiteral("図形の演算に失敗しました：%1").arg(ctx.lastError());
}

QString relationError(const GisGeosContext& ctx)
{
    return QStringLiteral("空間関係を判定できませんでした：%1").arg(ctx.lastError());
}

QString patternError(const QString& pattern)
{
    return QStringLiteral("空間関係の指定（DE-9IM）に誤りがあります：%1").arg(pattern);
}

// The code below relies on 0 for points, 1 for lines and 2 for areas; minimum point counts and
// result dimensions are computed from these numbers.
int dimensionOf(const TGIS_Shape& s)
{
    return GisGeosShapeDimension(s.ShapeType());
}

bool hasZ(const TGIS_Shape& s)
{
    return GisDimensionHasZ(s.Dimension());
}

bool isPointKind(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Point || t == TGIS_ShapeType::MultiPoint;
}

// 'T' accepts a non-empty intersection of whatever dimension. The default branch is an exact
// comparison, so 'F' matches only 'F' and '1' only '1'.
bool cellMatches(char value, char want)
{
    switch (want) {
    case '*':
        return true;
    case 'T':
        return value == '0' || value == '1' || value == '2';
    default:
        return value == want;
    }
}

// pattern: normalized (nine cells of T F 0 1 2 *).
bool matrixMatches(const char* matrix, const QString& pattern)
{
    // A missing or short matrix counts as no match, which keeps the loop below within its nine
    // cells.
    if (!matrix || std::strlen(matrix) < 9 || pattern.size() != 9)
        return false;
    for (int i = 0; i < 9; ++i)
        if (!cellMatches(matrix[i], char(pattern[i].unicode())))
            return false;
    return true;
}

// The matrix of b to a from the matrix of a to b.
QString transposed(const QString& pattern)
{
    // Cell (r, c) moves to (c, r), with cells numbered r * 3 + c. The pattern of "contains",
    // T*****FF*, has F in cells 6 and 7; they move to 2 and 5 and give T*F**F***, the pattern of
    // "within".
    QString t = pattern;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t[c * 3 + r] = pattern[r * 3 + c];
    return t;
}

// What a GEOS predicate returns when it fails.
constexpr char kPredicateFailed = 2;

// Segment p-q against segment a-b: the parameters along p-q (0..1) where they
// meet; a collinear overlap gives both of its ends.
void segmentCuts(const TGIS_Point3D& p, const TGIS_Point3D& q, const TGIS_Point3D& a, const TGIS_Point3D& b,
                 std::vector<double>& out)
{
    const double rx = q.X - p.X, ry = q.Y - p.Y;
    const double sx = b.X - a.X, sy = b.Y - a.Y;
    const double apx = a.X - p.X, apy = a.Y - p.Y;
    const double denom = rx * sy - ry * sx;
    const double rr = rx * rx + ry * ry;
    // A zero-length p-q has no direction to measure along, and rr is a divisor further down.
    if (rr == 0.0)
        return;
    // Tolerances relative to the segments' size absorb the rounding of
    // coordinates that were snapped onto the other line.
    const double scale = std::max({std::abs(rx), std::abs(ry), std::abs(sx), std::abs(sy), 1e-300});
    // The cross products grow with the square of the coordinates' differences, so eps is
    // multiplied by scale twice. For segments 10 long the limit is 1e-12 * 100 = 1e-10.
    const double eps = 1e-12;
    const double cross = apx * ry - apy * rx; // (a - p) x r
    if (std::abs(denom) <= eps * scale * scale) {
        if (std::abs(cross) > eps * scale * scale)
            return; // parallel, apart
        // Collinear: the overlap of [0, 1] with a and b projected on p-q.
        const double ta = (apx * rx + apy * ry) / rr;
        const double tb = ((b.X - p.X) * rx + (b.Y - p.Y) * ry) / rr;
        // With p-q from (0,0) to (10,0) and a-b from (4,0) to (14,0), ta is 0.4 and tb is 1.4, so
        // the overlap runs from 0.4 to 1.0. The min and max also cover an a-b that runs the other
        // way.
        const double lo = std::max(0.0, std::min(ta, tb));
        const double hi = std::min(1.0, std::max(ta, tb));
        // Collinear but apart: a-b from (12,0) to (14,0) gives lo 1.2 and hi 1.0.
        if (lo > hi)
            return;
        // Segments that only share an end have lo equal to hi and give a single parameter.
        out.push_back(lo);
        if (hi > lo)
            out.push_back(hi);
        return;
    }
    // Solves p + t*r = a + u*s. For p-q from (0,0) to (10,0) and a-b from (4,-5) to (4,5), denom
    // is 100 and cross is 50, so t is 0.4 and u is 0.5: the lines meet at (4,0), halfway along
    // a-b.
    const double t = (apx * sy - apy * sx) / denom;
    const double u = cross / denom;
    const double tol = 1e-12;
    // Both parameters must lie in 0..1, or the lines meet beyond the end of a segment. The
    // tolerance keeps a cut that falls on an end but was rounded slightly past it.
    if (t < -tol || t > 1.0 + tol || u < -tol || u > 1.0 + tol)
        return;
    // Clamping brings a value within the tolerance back to exactly 0 or 1, for which lerp returns
    // the vertex itself.
    out.push_back(std::clamp(t, 0.0, 1.0));
}

TGIS_Point3D lerp(const TGIS_Point3D& p, const TGIS_Point3D& q, double t)
{
    // The ends are returned as they are, not computed, because p + (q - p) * 1 may round to
    // something other than q, and samePlace would then take a cut at a vertex for a new point.
    if (t <= 0.0)
        return p;
    if (t >= 1.0)
        return q;
    return TGIS_Point3D(p.X + (q.X - p.X) * t, p.Y + (q.Y - p.Y) * t, p.Z + (q.Z - p.Z) * t, p.M + (q.M - p.M) * t);
}

bool samePlace(const TGIS_Point3D& a, const TGIS_Point3D& b)
{
    // Exact comparison without a tolerance; Z and M are ignored, so points one above the other
    // count as the same place.
    return a.X == b.X && a.Y == b.Y;
}

// One edge with its XY box, which lets splitLine skip most pairs of edges without computing an
// intersection.
struct Segment {
    TGIS_Point3D a, b;
    TGIS_Extent box;
};

// Edges join neighbouring points of one part only; the end of a part is never joined to the start
// of the next. A part with fewer than two points gives none.
std::vector<Segment> segmentsOf(const TGIS_Shape& s)
{
    std::vector<Segment> out;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const int n = s.GetPartSize(p);
        for (int i = 0; i + 1 < n; ++i) {
            Segment seg{s.GetPoint3D(p, i), s.GetPoint3D(p, i + 1), GisNoWorld()};
            seg.box.include(seg.a.toPoint());
            seg.box.include(seg.b.toPoint());
            out.push_back(seg);
        }
    }
    return out;
}

// Reduces an intersection result to points by walking down its collections. A point gives itself,
// a line its first and last vertex, and a polygon is replaced by its boundary and walked again.
void collectCrossings(GisGeosContext& ctx, const GEOSGeometry* g, bool withZ, std::vector<TGIS_Point3D>& out)
{
    auto add = [&](const GEOSCoordSequence* seq, unsigned index) {
        double xyz[3] = {0.0, 0.0, 0.0};
        if (!GEOSCoordSeq_getXY_r(ctx.handle(), seq, index, &xyz[0], &xyz[1]))
            return;
        // A Z that is missing or not finite becomes 0, so no NaN gets into the results.
        if (withZ && (!GEOSCoordSeq_getZ_r(ctx.handle(), seq, index, &xyz[2]) || !std::isfinite(xyz[2])))
            xyz[2] = 0.0;
        const TGIS_Point3D p(xyz[0], xyz[1], withZ ? xyz[2] : 0.0);
        // Duplicates are judged by XY alone and the first one found stays, with its Z. Each new
        // point is compared with all those kept so far, so the cost grows with the square of their
        // number.
        if (std::none_of(out.begin(), out.end(), [&](const TGIS_Point3D& o) { return samePlace(o, p); }))
            out.push_back(p);
    };
    // A failed query also gives a non-zero answer here, so a geometry that cannot be examined is
    // passed over like an empty one.
    if (GEOSisEmpty_r(ctx.handle(), g) != 0)
        return;
    const int type = GEOSGeomTypeId_r(ctx.handle(), g);
    if (type == GEOS_POINT || type == GEOS_LINESTRING || type == GEOS_LINEARRING) {
        const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx.handle(), g);
        unsigned size = 0;
        if (!seq || !GEOSCoordSeq_getSize_r(ctx.handle(), seq, &size) || size == 0)
            return;
        // A shared stretch is reported by its two ends. For a closed line they coincide, and add
        // drops the second.
        add(seq, 0);
        if (size > 1)
            add(seq, size - 1);
        return;
    }
    if (type == GEOS_POLYGON) {
        GisGeosGeom ring = GisGeosOwn(ctx, GEOSBoundary_r(ctx.handle(), g));
        if (ring)
            collectCrossings(ctx, ring.get(), withZ, out);
        return;
    }
    const int n = GEOSGetNumGeometries_r(ctx.handle(), g);
    for (int i = 0; i < n; ++i)
        collectCrossings(ctx, GEOSGetGeometryN_r(ctx.handle(), g, i), withZ, out);
}

QString reasonInJapanese(const QString& geosReason)
{
    static const struct {
        const char* geos;
        const char* text;
    } table[] = {
        {"Ring Self-intersection", "リングが自己交差しています"},
        {"Self-intersection", "自己交差があります"},
        {"Hole lies outside shell", "穴が外周の外にあります"},
        {"Holes are nested", "穴が入れ子になっています"},
        {"Interior is disconnected", "内部が分断されています"},
        {"Nested shells", "外周が入れ子になっています"},
        {"Duplicate Rings", "同じリングが重複しています"},
        {"Too few distinct points in geometry component", "構成点が足りません"},
        {"Invalid Coordinate", "座標値が正しくありません"},
        {"Ring is not closed", "リングが閉じていません"},
        {"Repeated Point", "同じ点が続いています"},
    };
    // Matched by prefix, ignoring case, so text after the known phrase does no harm. A reason not
    // in the table is returned untranslated, so that it is not lost.
    for (const auto& row : table)
        if (geosReason.startsWith(QLatin1String(row.geos), Qt::CaseInsensitive))
            return QString::fromUtf8(row.text);
    return geosReason;
}

QString coordinateText(double x, double y)
{
    // Fifteen significant digits are as many as a double reliably carries, so 139.7 prints as
    // 139.7 without a tail of binary rounding.
    return QStringLiteral("（%1, %2）").arg(QString::number(x, 'g', 15), QString::number(y, 'g', 15));
}

// The structure method keeps the area a polygon's rings enclose (a bow-tie
// becomes two triangles) where the linework method could turn holes into
// shells; parts that collapse are dropped rather than kept as lines.
GisGeosGeom makeValidGeometry(GisGeosContext& ctx, const GEOSGeometry* g)
{
    // Null if the parameters cannot be created or set, or if the repair itself fails; callers
    // handle both the same way and take the detail from the context.
    GEOSContextHandle_t h = ctx.handle();
    GisGeosMakeValidParams params(GEOSMakeValidParams_create_r(h), GisGeosMakeValidParamsDeleter{h});
    if (!params || !GEOSMakeValidParams_setMethod_r(h, params.get(), GEOS_MAKE_VALID_STRUCTURE) ||
        !GEOSMakeValidParams_setKeepCollapsed_r(h, params.get(), 0))
        return GisGeosOwn(ctx, nullptr);
    return GisGeosOwn(ctx, GEOSMakeValidWithParams_r(h, g, params.get()));
}

} // namespace

// ---------------------------------------------------------------- TGIS_Topology

TGIS_Topology::TGIS_Topology() : m_ctx(std::make_unique<GisGeosContext>()) {}

// Defined here because the unique_ptr can delete the context only where GisGeosContext is a
// complete type.
TGIS_Topology::~TGIS_Topology() = default;

// Returns false so that bool methods can store the error and leave in one statement. Methods with
// another return type call it and then return their own empty value.
bool TGIS_Topology::fail(const QString& what)
{
    m_error = what;
    return false;
}

// Both shapes are converted, overlaid by GEOS and converted back. Null always comes with an error
// text if conversion or overlay failed. The order of a and b matters only for Difference, which
// takes b away from a, and for the choice of point type at the end.
std::unique_ptr<TGIS_Shape> TGIS_Topology::Combine(const TGIS_Shape& a, const TGIS_Shape& b,
                                                   TGIS_TopologyCombineType op)
{
    m_error.clear();
    m_ctx->clearError();
    GisGeosGeom ga = GisGeosFromShape(*m_ctx, a);
    // b is converted only once a has succeeded, so the error reported is that of the first
    // failure.
    GisGeosGeom gb = ga ? GisGeosFromShape(*m_ctx, b) : GisGeosGeom();
    if (!ga || !gb) {
        fail(conversionError(*m_ctx));
        return nullptr;
    }
    GEOSContextHandle_t h = m_ctx->handle();
    GEOSGeometry* r = nullptr;
    // The dimension asked of the result follows from the operation. An area (2) and a line (1)
    // give 2 for a union and 1 for an intersection; a difference keeps the dimension of a.
    int dim = 0;
    const int da = dimensionOf(a), db = dimensionOf(b);
    switch (op) {
    case TGIS_TopologyCombineType::Union:
        r = GEOSUnion_r(h, ga.get(), gb.get());
        dim = std::max(da, db);
        break;
    case TGIS_TopologyCombineType::Intersection:
        r = GEOSIntersection_r(h, ga.get(), gb.get());
        dim = std::min(da, db);
        break;
    case TGIS_TopologyCombineType::Difference:
        r = GEOSDifference_r(h, ga.get(), gb.get());
        dim = da;
        break;
    case TGIS_TopologyCombineType::SymmetricalDifference:
        r = GEOSSymDifference_r(h, ga.get(), gb.get());
        dim = std::max(da, db);
        break;
    }
    // Ownership is taken before the check, so r needs no freeing on the paths below. An op that
    // matches no case leaves r null and ends up as an operation error.
    GisGeosGeom result = GisGeosOwn(*m_ctx, r);
    if (!result) {
        fail(operationError(*m_ctx));
        return nullptr;
    }
    // If either input is of a point kind its type is passed on, that of a first; with no point
    // input it is Unknown.
    const TGIS_ShapeType pointType = isPointKind(a.ShapeType())   ? a.ShapeType()
                                     : isPointKind(b.ShapeType()) ? b.ShapeType()
                                                                  : TGIS_ShapeType::Unknown;
    return GisGeosToShape(*m_ctx, result.get(), dim, hasZ(a) || hasZ(b), pointType);
}

// Merges all shapes in a single union over one collection instead of adding them pair by pair.
// Null entries are skipped. Null with no error text means there was nothing to merge; null with
// one means a failure. One shape that cannot be converted fails the whole call.
std::unique_ptr<TGIS_Shape> TGIS_Topology::UnionOnList(const std::vector<const TGIS_Shape*>& shapes)
{
    m_error.clear();
    m_ctx->clearError();
    std::vector<GisGeosGeom> parts;
    int dim = -1;
    bool z = false;
    for (const TGIS_Shape* s : shapes) {
        if (!s)
            continue;
        GisGeosGeom g = GisGeosFromShape(*m_ctx, *s);
        if (!g) {
            fail(conversionError(*m_ctx));
            return nullptr;
        }
        // Taken before the check for emptiness, so an empty shape still counts towards the
        // dimension and Z of the result.
        dim = std::max(dim, dimensionOf(*s));
        z = z || hasZ(*s);
        // GEOS 3.11's union of points and areas crashes on an empty point; an
        // empty member adds nothing anyway.
        if (GEOSisEmpty_r(m_ctx->handle(), g.get()) == 0)
            parts.push_back(std::move(g));
    }
    if (parts.empty())
        return nullptr;
    std::vector<GEOSGeometry*> raw;
    // The collection takes over the geometries it is built from, so the smart pointers must let go
    // of them first; otherwise each would be freed twice.
    for (auto& p : parts)
        raw.push_back(p.release());
    GisGeosGeom all = GisGeosOwn(
        *m_ctx, GEOSGeom_createCollection_r(m_ctx->handle(), GEOS_GEOMETRYCOLLECTION, raw.data(), unsigned(raw.size())));
    if (!all) {
        fail(operationError(*m_ctx));
        return nullptr;
    }
    GisGeosGeom result = GisGeosOwn(*m_ctx, GEOSUnaryUnion_r(m_ctx->handle(), all.get()));
    if (!result) {
        fail(operationError(*m_ctx));
        return nullptr;
    }
    return GisGeosToShape(*m_ctx, result.get(), dim, z);
}

// Finds where the linework of two shapes meets, as points without duplicates. An empty list is a
// normal answer when they do not meet; only the error text marks a failure.
std::vector<TGIS_Point3D> TGIS_Topology::GetCrossings(const TGIS_Shape& a, const TGIS_Shape& b)
{
    m_error.clear();
    m_ctx->clearError();
    std::vector<TGIS_Point3D> out;
    auto linework = [this](const TGIS_Shape& s) {
        GisGeosGeom g = GisGeosFromShape(*m_ctx, s);
        // Areas are replaced by their outlines, since intersecting the areas themselves would give
        // the shared region. Squares from 0 to 10 and from 5 to 15 on both axes thus give (10,5)
        // and (5,10). A failed conversion passes through as null.
        if (!g || dimensionOf(s) < 2)
            return g;
        return GisGeosOwn(*m_ctx, GEOSBoundary_r(m_ctx->handle(), g.get()));
    };
    GisGeosGeom la = linework(a);
    GisGeosGeom lb = la ? linework(b) : GisGeosGeom();
    if (!la || !lb) {
        fail(conversionError(*m_ctx));
        return out;
    }
    GisGeosGeom meet = GisGeosOwn(*m_ctx, GEOSIntersection_r(m_ctx->handle(), la.get(), lb.get()));
    if (!meet) {
        fail(operationError(*m_ctx));
        return out;
    }
    collectCrossings(*m_ctx, meet.get(), hasZ(a) || hasZ(b), out);
    return out;
}

// False means either that the pattern does not match or that the test failed; the error text tells
// which.
bool TGIS_Topology::Relate(const TGIS_Shape& a, const TGIS_Shape& b, const QString& de9im)
{
    m_error.clear();
    // The pattern is checked first, so a malformed one is reported before either shape is
    // converted. matrixMatches needs this normalized form.
    const QString pattern = GisNormalizeDE9IM(de9im);
    if (pattern.isEmpty())
        return fail(patternError(de9im));
    // RelateMatrix clears and sets the error text itself, so an empty matrix is simply passed on
    // as false.
    const QString matrix = RelateMatrix(a, b);
    if (matrix.isEmpty())
        return false;
    return matrixMatches(matrix.toLatin1().constData(), pattern);
}

// Rows stand for the interior, boundary and exterior of a, columns for those of b. An empty string
// means failure, since a successful call returns nine characters.
QString TGIS_Topology::RelateMatrix(const TGIS_Shape& a, const TGIS_Shape& b)
{
    m_error.clear();
    m_ctx->clearError();
    GisGeosGeom ga = GisGeosFromShape(*m_ctx, a);
    GisGeosGeom gb = ga ? GisGeosFromShape(*m_ctx, b) : GisGeosGeom();
    if (!ga || !gb) {
        fail(conversionError(*m_ctx));
        return {};
    }
    GisGeosString m = GisGeosOwnString(*m_ctx, GEOSRelate_r(m_ctx->handle(), ga.get(), gb.get()));
    if (!m || std::strlen(m.get()) < 9) {
        fail(relationError(*m_ctx));
        return {};
    }
    return QString::fromLatin1(m.get(), 9);
}

bool TGIS_Topology::Test(const TGIS_Shape& a, const TGIS_Shape& b, TGIS_TopologyRelation relation)
{
    m_error.clear();
    m_ctx->clearError();
    GisGeosGeom ga = GisGeosFromShape(*m_ctx, a);
    GisGeosGeom gb = ga ? GisGeosFromShape(*m_ctx, b) : GisGeosGeom();
    if (!ga || !gb)
        return fail(conversionError(*m_ctx));
    GEOSContextHandle_t h = m_ctx->handle();
    // Starting from the failure value makes a relation that matches no case report an error rather
    // than a plain false.
    char r = kPredicateFailed;
    switch (relation) {
    case TGIS_TopologyRelation::Equals:
        r = GEOSEquals_r(h, ga.get(), gb.get());
        break;
    case TGIS_TopologyRelation::Disjoint:
        r = GEOSDisjoint_r(h, ga.get(), gb.get());
        break;
    case TGIS_TopologyRelation::Intersects:
        r = GEOSIntersects_r(h, ga.get(), gb.get());
        break;
    case TGIS_TopologyRelation::Touches:
        r = GEOSTouches_r(h, ga.get(), gb.get());
        break;
    case TGIS_TopologyRelation::Crosses:
        r = GEOSCrosses_r(h, ga.get(), gb.get());
        break;
    case TGIS_TopologyRelation::Within:
        r = GEOSWithin_r(h, ga.get(), gb.get());
        break;
    case TGIS_TopologyRelation::Contains:
        r = GEOSContains_r(h, ga.get(), gb.get());
        break;
    case TGIS_TopologyRelation::Overlaps:
        r = GEOSOverlaps_r(h, ga.get(), gb.get());
        break;
    }
    // Checked before the value is turned into a bool: a failure is 2, neither true nor false.
    if (r == kPredicateFailed)
        return fail(relationError(*m_ctx));
    return r == 1;
}

// The result is always an area without Z. A radius that is NaN or infinite is refused before any
// conversion; a negative one shrinks an area.
std::unique_ptr<TGIS_Shape> TGIS_Topology::Buffer(const TGIS_Shape& shape, double radius, int segments, bool merge)
{
    m_error.clear();
    m_ctx->clearError();
    if (!std::isfinite(radius)) {
        fail(QStringLiteral("バッファの距離が正しくありません"));
        return nullptr;
    }
    if (segments <= 0)
        segments = 32;
    segments = std::min(segments, GisMaxArcSegments);
    // segments counts a full circle while GEOS wants a quarter, so it is divided by four and
    // rounded up: 32 gives 8, and 10 gives 3, which draws 12 per circle.
    const int quadrantSegments = std::max(1, (segments + 3) / 4);

    GisGeosGeom g = GisGeosFromShape(*m_ctx, shape);
    if (!g) {
        fail(conversionError(*m_ctx));
        return nullptr;
    }
    GEOSContextHandle_t h = m_ctx->handle();
    GisGeosBufferParams params(GEOSBufferParams_create_r(h), GisGeosBufferParamsDeleter{h});
    if (!params || !GEOSBufferParams_setQuadrantSegments_r(h, params.get(), quadrantSegments)) {
        fail(operationError(*m_ctx));
        return nullptr;
    }
    GisGeosGeom result = GisGeosOwn(*m_ctx, GEOSBufferWithParams_r(h, g.get(), params.get(), radius));
    // Without merge only the band between the outline and the buffer is kept. The symmetric
    // difference serves both directions: a 10 by 10 square with radius -1 shrinks to 8 by 8 and
    // leaves a band of 100 - 64 = 36. Points and lines have no area to take out, so merge makes no
    // difference to them.
    if (result && !merge && dimensionOf(shape) == 2)
        result = GisGeosOwn(*m_ctx, GEOSSymDifference_r(h, result.get(), g.get()));
    if (!result) {
        fail(operationError(*m_ctx));
        return nullptr;
    }
    return GisGeosToShape(*m_ctx, result.get(), 2, false);
}

std::unique_ptr<TGIS_Shape> TGIS_Topology::ConvexHull(const TGIS_Shape& shape)
{
    // The alpha passed here is not used, because hull reads it only for a concave hull.
    return hull({&shape}, false, 1.0);
}

std::unique_ptr<TGIS_Shape> TGIS_Topology::ConvexHull(const std::vector<const TGIS_Shape*>& shapes)
{
    return hull(shapes, false, 1.0);
}

std::unique_ptr<TGIS_Shape> TGIS_Topology::ConcaveHull(const TGIS_Shape& shape, double alpha)
{
    return hull({&shape}, true, alpha);
}

std::unique_ptr<TGIS_Shape> TGIS_Topology::ConcaveHull(const std::vector<const TGIS_Shape*>& shapes, double alpha)
{
    return hull(shapes, true, alpha);
}

// Shared body of the hull methods: gathers all shapes into one collection and wraps it in a single
// hull. Null entries and empty shapes are left out; if nothing remains, the result is null without
// an error text.
std::unique_ptr<TGIS_Shape> TGIS_Topology::hull(const std::vector<const TGIS_Shape*>& shapes, bool concave,
                                                double alpha)
{
    m_error.clear();
    m_ctx->clearError();
    if (concave && !(alpha >= 0.0)) { // also NaN
        fail(QStringLiteral("凹包のアルファ値が正しくありません"));
        return nullptr;
    }
    std::vector<GisGeosGeom> parts;
    for (const TGIS_Shape* s : shapes) {
        if (!s)
            continue;
        GisGeosGeom g = GisGeosFromShape(*m_ctx, *s);
        if (!g) {
            fail(conversionError(*m_ctx));
            return nullptr;
        }
        if (GEOSisEmpty_r(m_ctx->handle(), g.get()) == 0)
            parts.push_back(std::move(g));
    }
    if (parts.empty())
        return nullptr;
    std::vector<GEOSGeometry*> raw;
    // As in UnionOnList, the collection becomes the owner, so the pointers are released before it
    // is created.
    for (auto& p : parts)
        raw.push_back(p.release());
    GEOSContextHandle_t h = m_ctx->handle();
    GisGeosGeom all =
        GisGeosOwn(*m_ctx, GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, raw.data(), unsigned(raw.size())));
    if (!all) {
        fail(operationError(*m_ctx));
        return nullptr;
    }
    // GEOS takes a ratio from 0 (tightest) to 1 (the convex hull), so an alpha of 2.5 is treated
    // as 1. The final 0 forbids holes in the concave hull.
    GisGeosGeom result = GisGeosOwn(
        *m_ctx, concave ? GEOSConcaveHull_r(h, all.get(), std::min(alpha, 1.0), 0) : GEOSConvexHull_r(h, all.get()));
    if (!result) {
        fail(operationError(*m_ctx));
        return nullptr;
    }
    // A hull can be a point or a line as well as an area (two points give a line), so no dimension
    // from 0 to 2 is prescribed. Z is dropped.
    return GisGeosToShape(*m_ctx, result.get(), -1, false);
}

// Checks the cutting line, then picks the method by the dimension of the shape. The helpers do not
// clear the error text themselves and rely on it being cleared here. Where the line does not cut,
// the result still holds the uncut geometry; an empty list means failure.
std::vector<std::unique_ptr<TGIS_Shape>> TGIS_Topology::SplitByArc(const TGIS_Shape& shape, const TGIS_Shape& arc,
                                                                   bool fixShape)
{
    m_error.clear();
    std::vector<std::unique_ptr<TGIS_Shape>> none;
    // The cutter must be a line with at least one part that has two distinct points; otherwise it
    // has no length to cut with. The loop stops at the first such part.
    bool usableArc = dimensionOf(arc) == 1;
    if (usableArc) {
        usableArc = false;
        for (int p = 0; p < arc.GetNumParts() && !usableArc; ++p)
            usableArc = GisGeosDistinctPoints(arc.GetPartView(p), false) >= 2;
    }
    if (!usableArc) {
        fail(QStringLiteral("分割線が正しくありません"));
        return none;
    }
    switch (dimensionOf(shape)) {
    case 1:
        return splitLine(shape, arc);
    case 2:
        return splitPolygon(shape, arc, fixShape);
    default:
        fail(QStringLiteral("点の図形は分割できません"));
        return none;
    }
}

// Walks each part from start to end, copying vertices into the current piece and starting a new
// piece at every cut. A line from (0,0) to (10,0) crossed at x = 4 gives (0,0)-(4,0) and
// (4,0)-(10,0). Each piece has a single part, so parts that are not cut come back as separate
// shapes.
std::vector<std::unique_ptr<TGIS_Shape>> TGIS_Topology::splitLine(const TGIS_Shape& shape, const TGIS_Shape& arc)
{
    std::vector<std::unique_ptr<TGIS_Shape>> pieces;
    if (shape.GetNumPoints() == 0) {
        fail(QStringLiteral("分割する図形に座標がありません"));
        return pieces;
    }
    const std::vector<Segment> cutter = segmentsOf(arc);
    // One box around the whole cutter rejects distant edges of the shape with a single test,
    // before the boxes of its single edges are tried.
    TGIS_Extent cutterBox = GisNoWorld();
    for (const Segment& s : cutter)
        cutterBox.include(s.box);

    TGIS_Point3D end; // last point of the piece being built
    // Sets end together with the first point; every place that adds a point must keep the two in
    // step, because cutAt and the loop use end to avoid repeated vertices.
    auto startPiece = [&](const TGIS_Point3D& at) {
        pieces.push_back(std::make_unique<TGIS_Shape>(shape.ShapeType(), shape.Dimension()));
        pieces.back()->AddPart();
        pieces.back()->AddPoint3D(at);
        end = at;
    };
    // A cut where the piece begins (the part's start, a cut met twice through a
    // vertex shared by two segments of either line) cuts nothing off.
    auto cutAt = [&](const TGIS_Point3D& at) {
        TGIS_Shape& piece = *pieces.back();
        if (!samePlace(at, end)) {
            piece.AddPoint3D(at);
            end = at;
        }
        // A piece that still has only its first point is carried on instead of being closed. A cut
        // at a vertex already copied adds no point but does start the next piece there.
        if (piece.GetNumPoints() >= 2)
            startPiece(at);
    };
    std::vector<double> cuts;
    for (int part = 0; part < shape.GetNumParts(); ++part) {
        const int n = shape.GetPartSize(part);
        if (n < 2)
            continue;
        startPiece(shape.GetPoint3D(part, 0));
        for (int i = 0; i + 1 < n; ++i) {
            const TGIS_Point3D p = shape.GetPoint3D(part, i);
            const TGIS_Point3D q = shape.GetPoint3D(part, i + 1);
            TGIS_Extent box = GisNoWorld();
            box.include(p.toPoint());
            box.include(q.toPoint());
            cuts.clear();
            if (box.intersects(cutterBox))
                for (const Segment& s : cutter)
                    if (box.intersects(s.box))
                        segmentCuts(p, q, s.a, s.b, cuts);
            // Cuts are found in the order of the cutter's edges, but pieces must be built in the
            // order along p-q. Unsorted, the piece would run back and forth.
            std::sort(cuts.begin(), cuts.end());
            for (double t : cuts) {
                // Z and M at the cut are interpolated between p and q; the cutter's own Z and M
                // are not used.
                const TGIS_Point3D at = lerp(p, q, t);
                // A cut at the very end of the part would only start a piece with nothing after
                // it.
                if (i + 2 == n && samePlace(at, q))
                    continue; // the part's end
                cutAt(at);
            }
            // q is already in place if the last cut fell on it, or if the shape repeats a vertex.
            if (!samePlace(q, end)) {
                pieces.back()->AddPoint3D(q);
                end = q;
            }
        }
        // The part ended where it was last cut.
        if (pieces.back()->GetNumPoints() < 2)
            pieces.pop_back();
    }
    return pieces;
}

// Splits by rebuilding faces: the outline and the cutting line are merged into one noded set of
// lines, polygonized, and the faces that lie in the original area are kept. A cutting line that
// ends inside the area closes no face there and so does not split it.
std::vector<std::unique_ptr<TGIS_Shape>> TGIS_Topology::splitPolygon(const TGIS_Shape& shape, const TGIS_Shape& arc,
                                                                     bool fixShape)
{
    std::vector<std::unique_ptr<TGIS_Shape>> pieces;
    m_ctx->clearError();
    GEOSContextHandle_t h = m_ctx->handle();
    GisGeosGeom g = GisGeosFromShape(*m_ctx, shape);
    GisGeosGeom cut = g ? GisGeosFromShape(*m_ctx, arc) : GisGeosGeom();
    if (!g || !cut) {
        fail(conversionError(*m_ctx));
        return pieces;
    }
    if (GEOSisEmpty_r(h, g.get()) != 0) {
        fail(QStringLiteral("分割する図形に座標がありません"));
        return pieces;
    }
    const char valid = GEOSisValid_r(h, g.get());
    if (valid == kPredicateFailed) {
        fail(operationError(*m_ctx));
        return pieces;
    }
    // Outlines that cross themselves would give faces that do not match the area, so an invalid
    // shape is either repaired or refused, as fixShape says.
    if (valid == 0) {
        if (!fixShape) {
            QString reason;
            // IsValid clears both the error text and the context's error, so fail has to come
            // after it.
            IsValid(shape, &reason);
            fail(QStringLiteral("分割する図形が正しくありません：%1").arg(reason));
            return pieces;
        }
        g = makeValidGeometry(*m_ctx, g.get());
        if (!g) {
            fail(operationError(*m_ctx));
            return pieces;
        }
    }
    // The boundary includes the rings of holes, so the cutting line is noded against them as well.
    GisGeosGeom outline = GisGeosOwn(*m_ctx, GEOSBoundary_r(h, g.get()));
    // The union nodes the outline and the cutting line at every crossing.
    GisGeosGeom noded = outline ? GisGeosOwn(*m_ctx, GEOSUnion_r(h, outline.get(), cut.get())) : GisGeosGeom();
    const GEOSGeometry* lines[1] = {noded.get()};
    GisGeosGeom faces = noded ? GisGeosOwn(*m_ctx, GEOSPolygonize_r(h, lines, 1)) : GisGeosGeom();
    // Each step runs only if the one before succeeded, so a null here stands for a failure
    // anywhere in the chain and one check covers them all.
    GisGeosPrepared prepared(faces ? GEOSPrepare_r(h, g.get()) : nullptr, GisGeosPreparedDeleter{h});
    if (!prepared) {
        fail(operationError(*m_ctx));
        return pieces;
    }
    // A 10 by 10 square cut along x = 5 gives two faces. A ring around a hole also closes a face,
    // which the test below rejects. Separate parts of a shape are separate faces, whether or not
    // the line touches them.
    const int n = GEOSGetNumGeometries_r(h, faces.get());
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* face = GEOSGetGeometryN_r(h, faces.get(), i);
        // Faces inside holes or outside the polygon lie outside it as a whole.
        GisGeosGeom inner = GisGeosOwn(*m_ctx, GEOSPointOnSurface_r(h, face));
        // A failure on any face discards the pieces found so far, so a caller never gets an
        // incomplete split.
        if (!inner) {
            fail(operationError(*m_ctx));
            return {};
        }
        // One point from inside the face decides for all of it, since no outline runs through a
        // face. Testing the whole face could fail on edges that noding moved by a rounding error.
        const char inside = GEOSPreparedContains_r(h, prepared.get(), inner.get());
        if (inside == kPredicateFailed) {
            fail(operationError(*m_ctx));
            return {};
        }
        if (inside == 1)
            if (auto piece = GisGeosToShape(*m_ctx, face, 2, hasZ(shape)))
                pieces.push_back(std::move(piece));
    }
    // With at most one face nothing was divided, so the caller gets a copy of the shape as passed
    // in, with its own type and vertices, instead of the rebuilt face.
    if (pieces.size() <= 1) {
        pieces.clear();
        auto whole = std::make_unique<TGIS_Shape>(shape.ShapeType(), shape.Dimension());
        whole->CopyGeometry(shape);
        pieces.push_back(std::move(whole));
    }
    return pieces;
}

// False means invalid or not testable. The error text is set only if conversion or the GEOS check
// failed; a shape found to be invalid leaves it empty and explains itself through reason, which
// may be null.
bool TGIS_Topology::IsValid(const TGIS_Shape& shape, QString* reason)
{
    m_error.clear();
    m_ctx->clearError();
    auto invalid = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (reason)
        reason->clear();
    if (shape.GetNumPoints() == 0)
        return invalid(QStringLiteral("図形に座標がありません"));
    const int dim = dimensionOf(shape);
    // A line needs 2 distinct points and an area 3, which is dim + 1; points need no such check.
    // Doing this before the conversion gives a message that names the part, counted from 1.
    for (int p = 0; p < shape.GetNumParts() && dim > 0; ++p) {
        const TGIS_PartView v = shape.GetPartView(p);
        if (GisGeosDistinctPoints(v, dim == 2) < dim + 1)
            return invalid(QStringLiteral("構成点が足りません（パート %1）").arg(p + 1));
    }
    GisGeosGeom g = GisGeosFromShape(*m_ctx, shape);
    if (!g) {
        fail(conversionError(*m_ctx));
        return invalid(m_error);
    }
    char* why = nullptr;
    GEOSGeometry* where = nullptr;
    const char ok = GEOSisValidDetail_r(m_ctx->handle(), g.get(), 0, &why, &where);
    // Both outputs are allocated by GEOS for the caller, so they are given owners at once, before
    // any return can skip freeing them.
    GisGeosString whyText = GisGeosOwnString(*m_ctx, why);
    GisGeosGeom location = GisGeosOwn(*m_ctx, where);
    if (ok == kPredicateFailed) {
        fail(operationError(*m_ctx));
        return invalid(m_error);
    }
    if (ok == 1)
        return true;
    QString text = reasonInJapanese(QString::fromUtf8(whyText ? whyText.get() : ""));
    double x = 0.0, y = 0.0;
    // The place is optional: if GEOS gives none, or its coordinates cannot be read, the reason
    // stands alone.
    if (location && GEOSGeomGetX_r(m_ctx->handle(), location.get(), &x) &&
        GEOSGeomGetY_r(m_ctx->handle(), location.get(), &y))
        text += coordinateText(x, y);
    return invalid(text);
}

// Repairs the shape whether or not it is valid already, and asks for a result of the input's
// dimension, so an area is not handed back as lines.
std::unique_ptr<TGIS_Shape> TGIS_Topology::MakeValid(const TGIS_Shape& shape)
{
    m_error.clear();
    m_ctx->clearError();
    GisGeosGeom g = GisGeosFromShape(*m_ctx, shape);
    if (!g) {
        fail(conversionError(*m_ctx));
        return nullptr;
    }
    GisGeosGeom result = makeValidGeometry(*m_ctx, g.get());
    if (!result) {
        fail(operationError(*m_ctx));
        return nullptr;
    }
    return GisGeosToShape(*m_ctx, result.get(), dimensionOf(shape), hasZ(shape), shape.ShapeType());
}

// ---------------------------------------------------------------- TGIS_PreparedShape

struct TGIS_PreparedShape::Impl {
    GisGeosContext ctx; // first: the handles below are destroyed with it still alive
    GisGeosGeom geom;
    GisGeosPrepared prepared;
    int dim = 0;
    // Stays true until the constructor has converted the shape, so a failed conversion never
    // counts as having content.
    bool empty = true;

    // The deleters need the context's handle, which exists by now because ctx is declared first
    // and so built first. The one given to prepared stays in use, since the constructor later
    // fills that pointer by reset.
    Impl()
        : geom(nullptr, GisGeosGeomDeleter{ctx.handle()}), prepared(nullptr, GisGeosPreparedDeleter{ctx.handle()})
    {
    }

    // 1, 0, or kPredicateFailed.
    char test(const GEOSGeometry* g, TGIS_TopologyRelation relation) const
    {
        // The prepared shape is always the left operand: Contains asks whether it contains g,
        // Within whether it lies in g.
        GEOSContextHandle_t h = ctx.handle();
        const GEOSPreparedGeometry* pg = prepared.get();
        switch (relation) {
        // GEOS has no prepared form of equality, so this case compares the plain geometries.
        case TGIS_TopologyRelation::Equals:
            return GEOSEquals_r(h, geom.get(), g);
        case TGIS_TopologyRelation::Disjoint:
            return GEOSPreparedDisjoint_r(h, pg, g);
        case TGIS_TopologyRelation::Intersects:
            return GEOSPreparedIntersects_r(h, pg, g);
        case TGIS_TopologyRelation::Touches:
            return GEOSPreparedTouches_r(h, pg, g);
        case TGIS_TopologyRelation::Crosses:
            return GEOSPreparedCrosses_r(h, pg, g);
        case TGIS_TopologyRelation::Within:
            return GEOSPreparedWithin_r(h, pg, g);
        case TGIS_TopologyRelation::Contains:
            return GEOSPreparedContains_r(h, pg, g);
        case TGIS_TopologyRelation::Overlaps:
            return GEOSPreparedOverlaps_r(h, pg, g);
        }
        return kPredicateFailed;
    }

    // Whether the interiors meet. They do exactly when the shapes meet without
    // merely touching. Where this is a valid area and the other shape a valid
    // one, its interior reaching this one's is also seen without the
    // (unprepared) touch test: the shape lies in the interior, a vertex of it
    // does, a vertex of this area lies in its interior (for an area), or an
    // edge of each crosses the other.
    char interiorsMeet(const GEOSGeometry* g) const
    {
        GEOSContextHandle_t h = ctx.handle();
        const char meet = GEOSPreparedIntersects_r(h, prepared.get(), g);
        // No contact at all (0) and failure both end here; only shapes that meet need the finer
        // question.
        if (meet != 1)
            return meet;
        if (GEOSisEmpty_r(h, g) == 0) {
            // Contained properly means g lies wholly in the interior, which settles the answer. A
            // failure is also returned here, and only 0 goes on.
            const char inside = GEOSPreparedContainsProperly_r(h, prepared.get(), g);
            if (inside != 0)
                return inside;
            // These checks can prove that interiors meet but never that they do not, so a miss
            // goes on to the touch test. validArea must come before the others because it fills
            // the lists they search.
            if (dim == 2 && validArea() && GEOSisValid_r(h, g) == 1 &&
                (vertexInInterior(g) || ownVertexInside(g) || edgesCross(g)))
                return 1;
        }
        // Meeting is already known, so the answer is the opposite of touching. Two squares that
        // share only an edge touch, which gives 0.
        const char touches = GEOSPreparedTouches_r(h, prepared.get(), g);
        return touches == kPredicateFailed ? touches : char(touches == 0 ? 1 : 0);
    }

    // Calls take with each coordinate sequence of g (a point's, a line's, a
    // ring's), until it returns true.
    template <class Take>
    bool anySequence(const GEOSGeometry* g, const Take& take) const
    {
        // A callback that always returns false visits every sequence; validArea gathers its data
        // that way.
        GEOSContextHandle_t h = ctx.handle();
        switch (GEOSGeomTypeId_r(h, g)) {
        case GEOS_POINT:
        case GEOS_LINESTRING:
        case GEOS_LINEARRING:
            return take(GEOSGeom_getCoordSeq_r(h, g));
        case GEOS_POLYGON: {
            if (take(GEOSGeom_getCoordSeq_r(h, GEOSGetExteriorRing_r(h, g))))
                return true;
            const int holes = GEOSGetNumInteriorRings_r(h, g);
            for (int i = 0; i < holes; ++i)
                if (take(GEOSGeom_getCoordSeq_r(h, GEOSGetInteriorRingN_r(h, g, i))))
                    return true;
            return false;
        }
        default: {
            const int n = GEOSGetNumGeometries_r(h, g);
            for (int i = 0; i < n; ++i) {
                const GEOSGeometry* part = GEOSGetGeometryN_r(h, g, i);
                // The comparison with g stops an endless recursion if a geometry lists itself as
                // its only part.
                if (part && part != g && anySequence(part, take))
                    return true;
            }
            return false;
        }
        }
    }

    // The points of a sequence; empty when it cannot be read.
    std::vector<TGIS_Point> pointsOf(const GEOSCoordSequence* seq) const
    {
        GEOSContextHandle_t h = ctx.handle();
        unsigned size = 0;
        std::vector<TGIS_Point> out;
        if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size))
            return out;
        out.resize(size);
        // One unreadable point empties the whole list, so callers never work on partly filled
        // coordinates.
        for (unsigned i = 0; i < size; ++i)
            if (!GEOSCoordSeq_getXY_r(h, seq, i, &out[i].X, &out[i].Y))
                return {};
        return out;
    }

    // Whether the point lies in the interior of the prepared area (or of area).
    bool inInterior(double x, double y, const GEOSPreparedGeometry* area) const
    {
        GisGeosGeom pt(GEOSGeom_createPointFromXY_r(ctx.handle(), x, y), GisGeosGeomDeleter{ctx.handle()});
        // A failure counts as false, meaning "not proven"; the callers then fall back on the touch
        // test.
        return pt && GEOSPreparedContainsProperly_r(ctx.handle(), area, pt.get()) == 1;
    }

    // A vertex of g in the interior of this area: every point of a valid shape
    // has points of the shape's own interior about it (a point is its own
    // interior). At most 64 vertices a sequence are tried, spread over it.
    bool vertexInInterior(const GEOSGeometry* g) const
    {
        constexpr size_t kChecks = 64;
        return anySequence(g, [&](const GEOSCoordSequence* seq) {
            const std::vector<TGIS_Point> pts = pointsOf(seq);
            // Rounded up so that no more than 64 are tried: 200 points give a step of 4 and 50
            // tries, 65 points a step of 2 and 33. An empty sequence gives step 0, but the loop
            // does not run then.
            const size_t step = (pts.size() + kChecks - 1) / kChecks;
            for (size_t i = 0; i < pts.size(); i += step)
                if (inInterior(pts[i].X, pts[i].Y, prepared.get()))
                    return true;
            return false;
        });
    }

    // A vertex of this area in the interior of g, an area: only the vertices
    // within g's extent are tried, at most 256 of them.
    bool ownVertexInside(const GEOSGeometry* g) const
    {
        constexpr size_t kChecks = 256;
        GEOSContextHandle_t h = ctx.handle();
        const int type = GEOSGeomTypeId_r(h, g);
        TGIS_Extent e;
        if ((type != GEOS_POLYGON && type != GEOS_MULTIPOLYGON) || !extentOf(g, e))
            return false;
        // vertices is sorted by X, so the search starts at the left side of g's extent and stops
        // once past its right side.
        auto it = std::lower_bound(vertices.begin(), vertices.end(), e.XMin,
                                   [](const TGIS_Point& p, double x) { return p.X < x; });
        GisGeosPrepared area(nullptr, GisGeosPreparedDeleter{h});
        for (size_t tried = 0; it != vertices.end() && it->X <= e.XMax && tried < kChecks; ++it) {
            if (it->Y < e.YMin || it->Y > e.YMax)
                continue;
            // Only vertices within the extent in Y as well use up the limit.
            ++tried;
            // Preparing g costs time, so it waits until a first candidate vertex turns up and is
            // then used for the rest.
            if (!area)
                area.reset(GEOSPrepare_r(h, g));
            if (!area)
                return false;
            if (inInterior(it->X, it->Y, area.get()))
                return true;
        }
        return false;
    }

    // An edge of g that crosses an edge of this area at a point inside both
    // (not at an end of either, and not along it): there each interior
    // reaches into the other's. At most 4,096 pairs of edges are tried.
    bool edgesCross(const GEOSGeometry* g) const
    {
        constexpr size_t kPairs = 4096;
        // Counted across all sequences of g. Once the limit is passed, the loops for later
        // sequences end at once.
        size_t pairs = 0;
        return anySequence(g, [&](const GEOSCoordSequence* seq) {
            const std::vector<TGIS_Point> pts = pointsOf(seq);
            for (size_t i = 1; i < pts.size() && pairs <= kPairs; ++i) {
                const TGIS_Point& a = pts[i - 1];
                const TGIS_Point& b = pts[i];
                const double xmin = std::min(a.X, b.X), xmax = std::max(a.X, b.X);
                const double ymin = std::min(a.Y, b.Y), ymax = std::max(a.Y, b.Y);
                // The edges are sorted by xmin, but one that starts further left can still reach
                // a-b. None is wider than widestEdge: with 5 and an xmin of 20 the search starts
                // at 15, since an edge starting at 14 ends by 19.
                auto it = std::lower_bound(edges.begin(), edges.end(), xmin - widestEdge,
                                           [](const Edge& e, double x) { return e.xmin < x; });
                for (; it != edges.end() && it->xmin <= xmax; ++it) {
                    if (it->xmax < xmin || it->ymax < ymin || it->ymin > ymax)
                        continue;
                    if (++pairs > kPairs)
                        return false; // too many to try: the touch test decides
                    if (crossProperly(a, b, it->from, it->to))
                        return true;
                }
            }
            return false;
        });
    }

    bool crossProperly(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& c, const TGIS_Point& d) const
    {
        // c and d must lie on opposite sides of a-b, and a and b on opposite sides of c-d. For a-b
        // from (0,0) to (10,10) and c-d from (0,10) to (10,0) both hold. A zero means three points
        // in line, so a shared end or an overlap is not a proper crossing.
        GEOSContextHandle_t h = ctx.handle();
        const int t1 = GisGeosOrientation(h, a, b, c), t2 = GisGeosOrientation(h, a, b, d);
        const int t3 = GisGeosOrientation(h, c, d, a), t4 = GisGeosOrientation(h, c, d, b);
        return t1 != 0 && t2 != 0 && t3 != 0 && t4 != 0 && t1 != t2 && t3 != t4;
    }

    bool extentOf(const GEOSGeometry* g, TGIS_Extent& e) const
    {
        GEOSContextHandle_t h = ctx.handle();
        // When this returns false, e may be filled only in part and must not be used.
        return GEOSGeom_getXMin_r(h, g, &e.XMin) && GEOSGeom_getXMax_r(h, g, &e.XMax) &&
               GEOSGeom_getYMin_r(h, g, &e.YMin) && GEOSGeom_getYMax_r(h, g, &e.YMax);
    }

    // Whether this area is valid (every point of its outline then has points
    // of its interior about it). Its vertices and edges, sorted by their least
    // X, are gathered with the answer.
    bool validArea() const
    {
        if (validity >= 0)
            return validity == 1;
        // A check that fails is stored as 0 like an invalid area, so it is not repeated and the
        // shortcuts stay off for this shape.
        validity = GEOSisValid_r(ctx.handle(), geom.get()) == 1 ? 1 : 0;
        if (validity == 1) {
            anySequence(geom.get(), [&](const GEOSCoordSequence* seq) {
                const std::vector<TGIS_Point> pts = pointsOf(seq);
                // Outer rings and holes go into the same lists; for finding a meeting point it
                // does not matter which ring a vertex or edge belongs to.
                vertices.insert(vertices.end(), pts.begin(), pts.end());
                for (size_t i = 1; i < pts.size(); ++i) {
                    const TGIS_Point& a = pts[i - 1];
                    const TGIS_Point& b = pts[i];
                    edges.push_back({a, b, std::min(a.X, b.X), std::max(a.X, b.X), std::min(a.Y, b.Y),
                                     std::max(a.Y, b.Y)});
                    widestEdge = std::max(widestEdge, edges.back().xmax - edges.back().xmin);
                }
                return false;
            });
            // ownVertexInside and edgesCross search these lists by bisection, which needs exactly
            // this order.
            std::sort(vertices.begin(), vertices.end(),
                      [](const TGIS_Point& a, const TGIS_Point& b) { return a.X < b.X; });
            std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.xmin < b.xmin; });
        }
        return validity == 1;
    }

    // An edge with its box worked out beforehand, so that edgesCross can reject most pairs by
    // comparing numbers.
    struct Edge {
        TGIS_Point from, to;
        double xmin, xmax, ymin, ymax;
    };
    // Gathered when first needed (validArea): -1 not yet, 0 invalid, 1 valid.
    mutable int validity = -1;
    // Filled through const calls without a lock, so one prepared shape must not be queried from
    // several threads at once.
    mutable std::vector<TGIS_Point> vertices;
    mutable std::vector<Edge> edges;
    // The greatest extent in X, not the greatest length; edgesCross uses it to decide how far left
    // to start.
    mutable double widestEdge = 0;
};

// Converts the shape and builds the GEOS index once. A failure is not thrown but leaves the
// prepared handle null and the error text set, so callers should ask IsPrepared first; the query
// methods check the handle too.
TGIS_PreparedShape::TGIS_PreparedShape(const TGIS_Shape& shape) : d(std::make_unique<Impl>()), m_extent(shape.Extent())
{
    d->dim = dimensionOf(shape);
    d->geom = GisGeosFromShape(d->ctx, shape);
    if (!d->geom) {
        m_error = conversionError(d->ctx);
        return;
    }
    d->empty = GEOSisEmpty_r(d->ctx.handle(), d->geom.get()) != 0;
    d->prepared.reset(GEOSPrepare_r(d->ctx.handle(), d->geom.get()));
    if (!d->prepared)
        m_error = operationError(d->ctx);
}

// Must stand after the definition of Impl, which the unique_ptr needs in order to delete it.
TGIS_PreparedShape::~TGIS_PreparedShape() = default;

bool TGIS_PreparedShape::IsPrepared() const
{
    return d->prepared != nullptr;
}

// Points on the outline count only if boundary is true. A failure is reported as outside and so
// gives false; the error text shows the difference.
bool TGIS_PreparedShape::ContainsPoint(const TGIS_Point& p, bool boundary)
{
    const GisPointLocation at = locate(p);
    return at == GisPointLocation::Inside || (boundary && at == GisPointLocation::Boundary);
}

GisPointLocation TGIS_PreparedShape::locate(const TGIS_Point& p)
{
    m_error.clear();
    if (!d->prepared) {
        m_error = QStringLiteral("図形を準備できていません");
        return GisPointLocation::Outside;
    }
    // A cheap test that answers for distant points without creating a GEOS geometry.
    if (!m_extent.contains(p))
        return GisPointLocation::Outside;
    d->ctx.clearError();
    GisGeosGeom pt = GisGeosOwn(d->ctx, GEOSGeom_createPointFromXY_r(d->ctx.handle(), p.X, p.Y));
    if (!pt) {
        m_error = conversionError(d->ctx);
        return GisPointLocation::Outside;
    }
    // Asked first because a yes settles the matter. A point that is not in the interior but still
    // intersects the shape can only be on its boundary, which is what the second test finds.
    char r = GEOSPreparedContainsProperly_r(d->ctx.handle(), d->prepared.get(), pt.get());
    if (r == 1)
        return GisPointLocation::Inside;
    if (r == 0)
        r = GEOSPreparedIntersects_r(d->ctx.handle(), d->prepared.get(), pt.get());
    // Covers a failure of either test, since r holds the result of the last one run.
    if (r == kPredicateFailed) {
        m_error = relationError(d->ctx);
        return GisPointLocation::Outside;
    }
    return r == 1 ? GisPointLocation::Boundary : GisPointLocation::Outside;
}

// The relation reads from the prepared shape to other: Contains asks whether the prepared shape
// contains other.
bool TGIS_PreparedShape::Test(const TGIS_Shape& other, TGIS_TopologyRelation relation)
{
    m_error.clear();
    if (!d->prepared) {
        m_error = QStringLiteral("図形を準備できていません");
        return false;
    }
    d->ctx.clearError();
    GisGeosGeom g = GisGeosFromShape(d->ctx, other);
    if (!g) {
        m_error = conversionError(d->ctx);
        return false;
    }
    const char r = d->test(g.get(), relation);
    if (r == kPredicateFailed) {
        m_error = relationError(d->ctx);
        return false;
    }
    return r == 1;
}

bool TGIS_PreparedShape::Relate(const TGIS_Shape& other, const QString& de9im)
{
    const QString pattern = GisNormalizeDE9IM(de9im);
    if (pattern.isEmpty()) {
        m_error = patternError(de9im);
        return false;
    }
    // relateNormalized clears the error text itself, so none is left over from an earlier call.
    return relateNormalized(other, pattern);
}

// The pattern must already be normalized, because it is compared as text with the named patterns
// below. It reads with the prepared shape first. The quickest way is chosen: point location, then
// a prepared predicate, then the full matrix.
bool TGIS_PreparedShape::relateNormalized(const TGIS_Shape& other, const QString& pattern)
{
    m_error.clear();
    if (!d->prepared) {
        m_error = QStringLiteral("図形を準備できていません");
        return false;
    }
    // A single point against an area: its place (inside, on the outline,
    // outside) fixes the whole matrix, and the prepared area finds it fast.
    if (d->dim == 2 && !d->empty && other.ShapeType() == TGIS_ShapeType::Point && other.GetNumPoints() == 1) {
        const GisPointLocation at = locate(other.GetPoint(0, 0));
        // locate answers Outside when it fails, so the error has to be checked before its result
        // is trusted.
        if (!m_error.isEmpty())
            return false;
        // Rows belong to the area, columns to the point. The point's interior falls in the area's
        // interior (cell 0), on its boundary (cell 3) or in its exterior (cell 6), and that cell
        // holds the 0. The middle column is F in all three, as a point has no boundary.
        const char* matrix = at == GisPointLocation::Inside     ? "0F2FF1FF2"
                             : at == GisPointLocation::Boundary ? "FF20F1FF2"
                                                                : "FF2FF10F2";
        return matrixMatches(matrix, pattern);
    }
    d->ctx.clearError();
    GisGeosGeom g = GisGeosFromShape(d->ctx, other);
    if (!g) {
        m_error = conversionError(d->ctx);
        return false;
    }
    // Patterns that are exactly a named relation use the prepared test.
    char r = kPredicateFailed;
    bool named = true;
    if (pattern == QLatin1String("T*****FF*"))
        r = d->test(g.get(), TGIS_TopologyRelation::Contains);
    else if (pattern == QLatin1String("T*F**F***"))
        r = d->test(g.get(), TGIS_TopologyRelation::Within);
    else if (pattern == QLatin1String("FF*FF****"))
        r = d->test(g.get(), TGIS_TopologyRelation::Disjoint);
    else if (pattern == QLatin1String("T********"))
        r = d->interiorsMeet(g.get());
    else
        named = false;
    if (named) {
        if (r == kPredicateFailed)
            m_error = relationError(d->ctx);
        // A failure gives false here too, after its error has been stored.
        return r == 1;
    }
    // Other patterns need the full matrix, which GEOS computes from the plain geometry without the
    // prepared index.
    GisGeosString m = GisGeosOwnString(d->ctx, GEOSRelate_r(d->ctx.handle(), d->geom.get(), g.get()));
    if (!m) {
        m_error = relationError(d->ctx);
        return false;
    }
    return matrixMatches(m.get(), pattern);
}

// ---------------------------------------------------------------- layer relation filter

// The layer asks for the candidate's relation to the reference; the prepared
// reference answers the reverse relation, so the pattern is transposed once.
class GisPreparedRelate final : public TGIS_RelatePredicate {
public:
    // A layer that asks for candidates within the reference passes T*F**F***; transposed it is
    // T*****FF*, which relateNormalized answers with the prepared Contains test.
    GisPreparedRelate(std::unique_ptr<TGIS_PreparedShape> reference, const QString& pattern)
        : m_reference(std::move(reference)), m_pattern(transposed(pattern))
    {
    }
    bool Matches(const TGIS_Shape& candidate) const override
    {
        // A candidate without points never matches, not even a pattern such as disjoint that an
        // empty shape would meet.
        if (candidate.GetNumPoints() == 0)
            return false;
        return m_reference->relateNormalized(candidate, m_pattern);
    }

private:
    std::unique_ptr<TGIS_PreparedShape> m_reference;
    QString m_pattern;
};

// The returned function checks its input, prepares the reference once and gives the predicate
// ownership of it. Null means that no filter could be made, with the reason in error if the caller
// passed one.
TGIS_RelateFactory TGIS_Topology::RelateFactory()
{
    return [](const TGIS_Shape& reference, const QString& normalizedPattern,
              QString* error) -> std::unique_ptr<TGIS_RelatePredicate> {
        if (reference.GetNumPoints() == 0) {
            if (error)
                *error = QStringLiteral("比較に使う図形に有効な座標がありません");
            return nullptr;
        }
        // Normalized again although the parameter is named as normalized already, because
        // transposing and matching both depend on the nine-cell form.
        const QString pattern = GisNormalizeDE9IM(normalizedPattern);
        if (pattern.isEmpty()) {
            if (error)
                *error = patternError(normalizedPattern);
            return nullptr;
        }
        auto prepared = std::make_unique<TGIS_PreparedShape>(reference);
        // The constructor does not throw, so this is where a failed preparation is noticed and its
        // message passed on.
        if (!prepared->IsPrepared()) {
            if (error)
                *error = prepared->LastError();
            return nullptr;
        }
        return std::make_unique<GisPreparedRelate>(std::move(prepared), pattern);
    };
}
