#include "kernel/GisSpatial.h"

#include "kernel/GisMeasure.h"
#include "kernel/GisShape.h"

#include <geos_c.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// ---------------------------------------------------------------- GEOS context

// One context per thread (a context must not be shared between threads). The
// message handler only records the text: it must never throw through GEOS.
struct GeosContext {
    struct Finish {
        void operator()(GEOSContextHandle_t h) const { GEOS_finish_r(h); }
    };
    std::unique_ptr<std::remove_pointer_t<GEOSContextHandle_t>, Finish> handle;
    char lastError[512] = {0};

    GeosContext() : handle(GEOS_init_r())
    {
        GEOSContext_setErrorMessageHandler_r(handle.get(), &GeosContext::onError, this);
    }
    static void onError(const char* message, void* userdata)
    {
        auto* self = static_cast<GeosContext*>(userdata);
        std::snprintf(self->lastError, sizeof self->lastError, "%s", message ? message : "");
    }
};

GEOSContextHandle_t ctx()
{
    thread_local GeosContext context;
    return context.handle.get();
}

struct GeomDeleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const
    {
        if (g)
            GEOSGeom_destroy_r(h, g);
    }
};
using GeomPtr = std::unique_ptr<GEOSGeometry, GeomDeleter>;

struct GeosStringDeleter {
    GEOSContextHandle_t h;
    void operator()(char* s) const
    {
        if (s)
            GEOSFree_r(h, s);
    }
};

GeomPtr own(GEOSGeometry* g)
{
    return GeomPtr(g, GeomDeleter{ctx()});
}

// ---------------------------------------------------------------- shape -> GEOS

bool isAreal(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Polygon || t == TGIS_ShapeType::MultiPatch;
}

GEOSCoordSequence* sequence(const TGIS_PartView& v, bool hasZ, bool close)
{
    const bool needClose = close && v.Count > 0 && (v.x(0) != v.x(v.Count - 1) || v.y(0) != v.y(v.Count - 1));
    const int n = v.Count + (needClose ? 1 : 0);
    const int dims = hasZ ? 3 : 2;
    std::vector<double> buf(size_t(n) * size_t(dims));
    for (int i = 0; i < n; ++i) {
        const int src = i < v.Count ? i : 0;
        buf[size_t(i * dims)] = v.x(src);
        buf[size_t(i * dims + 1)] = v.y(src);
        if (hasZ)
            buf[size_t(i * dims + 2)] = v.z(src);
    }
    return GEOSCoordSeq_copyFromBuffer_r(ctx(), buf.data(), unsigned(n), hasZ ? 1 : 0, 0);
}

int distinctPoints(const TGIS_PartView& v)
{
    int n = v.Count;
    if (n > 1 && v.x(0) == v.x(n - 1) && v.y(0) == v.y(n - 1))
        --n;
    return n;
}

GeomPtr collection(int type, std::vector<GeomPtr>& parts)
{
    std::vector<GEOSGeometry*> raw;
    raw.reserve(parts.size());
    for (auto& p : parts)
        raw.push_back(p.get());
    GEOSGeometry* g = GEOSGeom_createCollection_r(ctx(), type, raw.data(), unsigned(raw.size()));
    if (g)
        for (auto& p : parts)
            (void)p.release(); // the collection owns them now
    return own(g);
}

GeomPtr toGeos(const TGIS_Shape& s)
{
    const TGIS_ShapeType t = s.ShapeType();
    const bool hasZ = GisDimensionHasZ(s.Dimension());
    if (t == TGIS_ShapeType::Point || t == TGIS_ShapeType::MultiPoint) {
        std::vector<GeomPtr> pts;
        for (int p = 0; p < s.GetNumParts(); ++p) {
            const TGIS_PartView v = s.GetPartView(p);
            for (int i = 0; i < v.Count; ++i) {
                GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(ctx(), v.Data + size_t(i) * size_t(v.Stride),
                                                                       1, 0, 0);
                if (hasZ && seq)
                    GEOSCoordSeq_setZ_r(ctx(), seq, 0, v.z(i));
                GeomPtr g = own(seq ? GEOSGeom_createPoint_r(ctx(), seq) : nullptr);
                if (g)
                    pts.push_back(std::move(g));
            }
        }
        if (pts.empty())
            return own(nullptr);
        if (pts.size() == 1 && t == TGIS_ShapeType::Point)
            return std::move(pts.front());
        return collection(GEOS_MULTIPOINT, pts);
    }
    if (isAreal(t)) {
        // Outer rings and holes by nesting, whatever their orientation.
        struct Ring {
            int part;
            int depth;
            double area;
        };
        std::vector<Ring> rings;
        for (int p = 0; p < s.GetNumParts(); ++p) {
            const TGIS_PartView v = s.GetPartView(p);
            if (distinctPoints(v) >= 3)
                rings.push_back({p, 0, std::abs(GisRingSignedArea(v))});
        }
        if (rings.empty())
            return own(nullptr);
        for (Ring& r : rings) {
            const TGIS_PartView v = s.GetPartView(r.part);
            for (const Ring& o : rings) {
                if (o.part == r.part)
                    continue;
                const TGIS_PartView w = s.GetPartView(o.part);
                for (int i = 0; i < v.Count; ++i) {
                    const GisPointLocation loc = GisPointInRing(w, TGIS_Point(v.x(i), v.y(i)));
                    if (loc == GisPointLocation::Boundary)
                        continue;
                    if (loc == GisPointLocation::Inside)
                        ++r.depth;
                    break;
                }
            }
        }
        std::vector<GeomPtr> polys;
        for (const Ring& outer : rings) {
            if (outer.depth % 2 != 0)
                continue;
            GeomPtr shell = own(GEOSGeom_createLinearRing_r(ctx(), sequence(s.GetPartView(outer.part), hasZ, true)));
            if (!shell)
                return own(nullptr);
            std::vector<GeomPtr> holes;
            const TGIS_PartView ov = s.GetPartView(outer.part);
            for (const Ring& h : rings) {
                if (h.depth != outer.depth + 1 || h.area >= outer.area)
                    continue;
                const TGIS_PartView hv = s.GetPartView(h.part);
                // The hole goes to this shell when one of its vertices lies inside it.
                bool inside = false;
                for (int i = 0; i < hv.Count; ++i) {
                    const GisPointLocation loc = GisPointInRing(ov, TGIS_Point(hv.x(i), hv.y(i)));
                    if (loc == GisPointLocation::Boundary)
                        continue;
                    inside = loc == GisPointLocation::Inside;
                    break;
                }
                if (!inside)
                    continue;
                // The smallest such shell: no other even-depth ring between them.
                bool nearer = false;
                for (const Ring& o : rings) {
                    if (o.part == outer.part || o.depth != outer.depth || o.area >= outer.area || o.area <= h.area)
                        continue;
                    const TGIS_PartView wv = s.GetPartView(o.part);
                    if (GisPointInRing(wv, TGIS_Point(hv.x(0), hv.y(0))) == GisPointLocation::Inside)
                        nearer = true;
                }
                if (nearer)
                    continue;
                GeomPtr ring = own(GEOSGeom_createLinearRing_r(ctx(), sequence(hv, hasZ, true)));
                if (ring)
                    holes.push_back(std::move(ring));
            }
            std::vector<GEOSGeometry*> raw;
            for (auto& h : holes)
                raw.push_back(h.get());
            GEOSGeometry* poly = GEOSGeom_createPolygon_r(ctx(), shell.get(), raw.data(), unsigned(raw.size()));
            if (!poly)
                return own(nullptr);
            (void)shell.release();
            for (auto& h : holes)
                (void)h.release();
            polys.push_back(own(poly));
        }
        if (polys.size() == 1)
            return std::move(polys.front());
        return collection(GEOS_MULTIPOLYGON, polys);
    }
    // Lines (and complex shapes, read as their lines).
    std::vector<GeomPtr> lines;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        if (v.Count < 2)
            continue;
        GeomPtr l = own(GEOSGeom_createLineString_r(ctx(), sequence(v, hasZ, false)));
        if (l)
            lines.push_back(std::move(l));
    }
    if (lines.empty())
        return own(nullptr);
    if (lines.size() == 1)
        return std::move(lines.front());
    return collection(GEOS_MULTILINESTRING, lines);
}

// ---------------------------------------------------------------- GEOS -> shape

void addSequence(TGIS_Shape& out, const GEOSCoordSequence* seq)
{
    unsigned size = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(ctx(), seq, &size) || size == 0)
        return;
    const bool hasZ = GisDimensionHasZ(out.Dimension());
    std::vector<double> buf(size_t(size) * (hasZ ? 3 : 2));
    if (!GEOSCoordSeq_copyToBuffer_r(ctx(), seq, buf.data(), hasZ ? 1 : 0, 0))
        return;
    out.AddPart();
    if (!hasZ) {
        out.AddPointsXY(buf);
        return;
    }
    for (unsigned i = 0; i < size; ++i)
        out.AddPoint3D(TGIS_Point3D(buf[i * 3], buf[i * 3 + 1], std::isnan(buf[i * 3 + 2]) ? 0.0 : buf[i * 3 + 2]));
}

// Adds the parts of g of the wanted dimension (0 points, 1 lines, 2 polygons).
void collect(TGIS_Shape& out, const GEOSGeometry* g, int dim)
{
    const int type = GEOSGeomTypeId_r(ctx(), g);
    switch (type) {
    case GEOS_POINT:
        if (dim == 0 && !GEOSisEmpty_r(ctx(), g)) {
            const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx(), g);
            if (out.GetNumParts() == 0 || out.ShapeType() == TGIS_ShapeType::MultiPoint ||
                out.ShapeType() == TGIS_ShapeType::Point) {
                unsigned size = 0;
                if (seq && GEOSCoordSeq_getSize_r(ctx(), seq, &size) && size > 0) {
                    double x = 0, y = 0, z = 0;
                    GEOSCoordSeq_getXY_r(ctx(), seq, 0, &x, &y);
                    if (GisDimensionHasZ(out.Dimension()))
                        GEOSCoordSeq_getZ_r(ctx(), seq, 0, &z);
                    if (out.GetNumParts() == 0)
                        out.AddPart();
                    out.AddPoint3D(TGIS_Point3D(x, y, std::isnan(z) ? 0.0 : z));
                }
            }
        }
        break;
    case GEOS_LINESTRING:
    case GEOS_LINEARRING:
        if (dim == 1)
            addSequence(out, GEOSGeom_getCoordSeq_r(ctx(), g));
        break;
    case GEOS_POLYGON:
        if (dim == 2 && !GEOSisEmpty_r(ctx(), g)) {
            addSequence(out, GEOSGeom_getCoordSeq_r(ctx(), GEOSGetExteriorRing_r(ctx(), g)));
            const int holes = GEOSGetNumInteriorRings_r(ctx(), g);
            for (int i = 0; i < holes; ++i)
                addSequence(out, GEOSGeom_getCoordSeq_r(ctx(), GEOSGetInteriorRingN_r(ctx(), g, i)));
        }
        break;
    default: {
        const int n = GEOSGetNumGeometries_r(ctx(), g);
        for (int i = 0; i < n; ++i)
            collect(out, GEOSGetGeometryN_r(ctx(), g, i), dim);
        break;
    }
    }
}

int dimensionOf(TGIS_ShapeType t)
{
    if (isAreal(t))
        return 2;
    if (t == TGIS_ShapeType::Arc || t == TGIS_ShapeType::Complex)
        return 1;
    return 0;
}

// ---------------------------------------------------------------- DE-9IM

bool cellMatches(char value, QChar want)
{
    switch (want.unicode()) {
    case '*':
        return true;
    case 'T':
        return value == '0' || value == '1' || value == '2';
    case 'F':
        return value == 'F';
    default:
        return value == char(want.unicode());
    }
}

bool matrixMatches(const char* matrix, const QString& pattern)
{
    for (int i = 0; i < 9; ++i)
        if (!cellMatches(matrix[i], pattern[i]))
            return false;
    return true;
}

// Dimension of a shape's boundary as a matrix cell: polygons 1, lines 0 unless
// every end point is shared by an even number of ends (mod-2 rule), points F.
char boundaryCell(const TGIS_Shape& s)
{
    const int d = dimensionOf(s.ShapeType());
    if (d == 2)
        return '1';
    if (d == 0)
        return 'F';
    std::vector<TGIS_Point> ends;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const int n = s.GetPartSize(p);
        if (n < 2)
            continue;
        ends.push_back(s.GetPoint(p, 0));
        ends.push_back(s.GetPoint(p, n - 1));
    }
    for (const TGIS_Point& e : ends)
        if (std::count(ends.begin(), ends.end(), e) % 2 != 0)
            return '0';
    return 'F';
}

char dimCell(int d)
{
    return char('0' + d);
}

// Point location in an area by horizontal bands of edges: a point is tested
// only against the edges whose Y range meets its band, with the same crossing
// and boundary rules as GisPointInPolygon (even-odd over every part).
class BandedArea {
public:
    explicit BandedArea(const TGIS_Shape& s)
    {
        const TGIS_Extent e = s.Extent();
        m_ymin = e.YMin;
        for (int p = 0; p < s.GetNumParts(); ++p) {
            const TGIS_PartView v = s.GetPartView(p);
            for (int i = 0, j = v.Count - 1; i < v.Count; j = i++)
                m_edges.push_back({v.x(j), v.y(j), v.x(i), v.y(i)});
        }
        const size_t bands = std::clamp<size_t>(m_edges.size() / 4, 1, 4096);
        m_height = e.height() > 0 ? e.height() / double(bands) : 1.0;
        m_bands.resize(bands);
        for (quint32 k = 0; k < m_edges.size(); ++k) {
            const Edge& g = m_edges[k];
            const size_t lo = band(std::min(g.ay, g.by));
            const size_t hi = band(std::max(g.ay, g.by));
            for (size_t b = lo; b <= hi; ++b)
                m_bands[b].push_back(k);
        }
    }

    GisPointLocation locate(const TGIS_Point& p) const
    {
        if (p.Y < m_ymin - 1e-9 || p.Y > m_ymin + m_height * double(m_bands.size()) + 1e-9)
            return GisPointLocation::Outside;
        bool inside = false;
        for (quint32 k : m_bands[band(p.Y)]) {
            const Edge& g = m_edges[k];
            const TGIS_Point a(g.ax, g.ay), b(g.bx, g.by);
            if (std::min(a.X, b.X) - 1e-9 <= p.X && p.X <= std::max(a.X, b.X) + 1e-9 &&
                std::min(a.Y, b.Y) - 1e-9 <= p.Y && p.Y <= std::max(a.Y, b.Y) + 1e-9 &&
                GisDistanceToSegment(p, a, b) <= 1e-9)
                return GisPointLocation::Boundary;
            if ((b.Y > p.Y) != (a.Y > p.Y)) {
                const double x = b.X + (p.Y - b.Y) * (a.X - b.X) / (a.Y - b.Y);
                if (p.X < x)
                    inside = !inside;
            }
        }
        return inside ? GisPointLocation::Inside : GisPointLocation::Outside;
    }

private:
    struct Edge {
        double ax, ay, bx, by;
    };
    size_t band(double y) const
    {
        const double f = std::floor((y - m_ymin) / m_height);
        if (!(f > 0))
            return 0;
        return std::min(m_bands.size() - 1, size_t(f));
    }
    std::vector<Edge> m_edges;
    std::vector<std::vector<quint32>> m_bands;
    double m_ymin = 0;
    double m_height = 1;
};

class GeosRelate final : public TGIS_RelatePredicate {
public:
    GeosRelate(const TGIS_Shape& reference, GeomPtr geom, QString pattern)
        : m_ref(reference), m_geom(std::move(geom)), m_pattern(std::move(pattern)), m_extent(reference.Extent()),
          m_refDim(dimensionOf(reference.ShapeType())), m_refBoundary(boundaryCell(reference))
    {
        if (m_refDim == 2)
            m_area = std::make_unique<BandedArea>(reference);
    }

    bool Matches(const TGIS_Shape& c) const override
    {
        if (c.GetNumPoints() == 0)
            return false;
        const TGIS_Extent ce = c.Extent();
        const int cd = dimensionOf(c.ShapeType());
        if (!ce.intersects(m_extent)) {
            // Apart: only the exterior cells are set, from the dimensions alone.
            const char m[9] = {'F', 'F', dimCell(cd), 'F', 'F', boundaryCell(c), dimCell(m_refDim), m_refBoundary, '2'};
            return matrixMatches(m, m_pattern);
        }
        if (c.ShapeType() == TGIS_ShapeType::Point && c.GetNumPoints() == 1 && m_area)
            return pointInArea(c.GetPoint(0, 0));
        GeomPtr g = toGeos(c);
        if (!g)
            return false;
        std::unique_ptr<char, GeosStringDeleter> matrix(GEOSRelate_r(ctx(), g.get(), m_geom.get()),
                                                        GeosStringDeleter{ctx()});
        return matrix && std::strlen(matrix.get()) >= 9 && matrixMatches(matrix.get(), m_pattern);
    }

private:
    // A point against an area: the matrix follows from where the point lies.
    bool pointInArea(const TGIS_Point& p) const
    {
        switch (m_area->locate(p)) {
        case GisPointLocation::Inside:
            return matrixMatches("0FFFFF212", m_pattern);
        case GisPointLocation::Boundary:
            return matrixMatches("F0FFFF212", m_pattern);
        case GisPointLocation::Outside:
            break;
        }
        return matrixMatches("FF0FFF212", m_pattern);
    }

    TGIS_Shape m_ref;
    GeomPtr m_geom;
    std::unique_ptr<BandedArea> m_area;
    QString m_pattern;
    TGIS_Extent m_extent;
    int m_refDim;
    char m_refBoundary;
};

TGIS_RelateFactory& factory()
{
    static TGIS_RelateFactory f;
    return f;
}

} // namespace

QString GisNormalizeDE9IM(const QString& pattern)
{
    const QString p = pattern.trimmed().toUpper();
    if (p.isEmpty() || p.size() > 9)
        return {};
    for (QChar c : p)
        if (!QStringLiteral("TF012*").contains(c))
            return {};
    return p.leftJustified(9, u'*');
}

std::unique_ptr<TGIS_RelatePredicate> GisCreateRelatePredicate(const TGIS_Shape& reference, const QString& de9im,
                                                               QString* error)
{
    const QString pattern = GisNormalizeDE9IM(de9im);
    if (pattern.isEmpty()) {
        if (error)
            *error = QStringLiteral("空間関係の指定（DE-9IM）に誤りがあります：%1").arg(de9im);
        return nullptr;
    }
    if (factory())
        return factory()(reference, pattern, error);
    GeomPtr g = toGeos(reference);
    if (!g) {
        if (error)
            *error = QStringLiteral("比較に使う図形に有効な座標がありません");
        return nullptr;
    }
    return std::make_unique<GeosRelate>(reference, std::move(g), pattern);
}

void GisSetRelateFactory(TGIS_RelateFactory f)
{
    factory() = std::move(f);
}

std::optional<TGIS_Shape> GisClipShapeToExtent(const TGIS_Shape& shape, const TGIS_Extent& extent)
{
    if (extent.isEmpty() || shape.GetNumPoints() == 0 || !shape.Extent().intersects(extent))
        return std::nullopt;
    const int dim = dimensionOf(shape.ShapeType());
    TGIS_Shape out(shape.ShapeType(), shape.Dimension());
    if (dim == 0) {
        for (int p = 0; p < shape.GetNumParts(); ++p)
            for (int i = 0; i < shape.GetPartSize(p); ++i) {
                const TGIS_Point3D pt = shape.GetPoint3D(p, i);
                if (extent.contains(pt.toPoint())) {
                    if (out.GetNumParts() == 0)
                        out.AddPart();
                    out.AddPoint3D(pt);
                }
            }
        if (out.GetNumPoints() == 0)
            return std::nullopt;
        return out;
    }
    GeomPtr g = toGeos(shape);
    GeomPtr rect = own(GEOSGeom_createRectangle_r(ctx(), extent.XMin, extent.YMin, extent.XMax, extent.YMax));
    if (!g || !rect)
        return std::nullopt;
    GeomPtr cut = own(GEOSIntersection_r(ctx(), g.get(), rect.get()));
    if (!cut || GEOSisEmpty_r(ctx(), cut.get()))
        return std::nullopt;
    collect(out, cut.get(), dim);
    if (out.GetNumPoints() == 0)
        return std::nullopt;
    return out;
}
