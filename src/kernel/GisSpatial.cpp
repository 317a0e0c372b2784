#include "kernel/GisSpatial.h"

#include "kernel/GisGeos_p.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Clipping runs in render workers as well as on the UI thread, and a GEOS
// context must never serve two threads at once.
GisGeosContext& threadContext()
{
    thread_local GisGeosContext context;
    return context;
}

int dimensionOf(TGIS_ShapeType t)
{
    return GisGeosShapeDimension(t);
}

// Whether the shape converts to a non-empty geometry, by the conversion's own
// rules for parts that are left out; answered without GEOS.
bool hasUsableGeometry(const TGIS_Shape& s)
{
    const int d = dimensionOf(s.ShapeType());
    if (d == 0)
        return s.GetNumPoints() > 0;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        if (d == 1 ? v.Count >= 2 : GisGeosDistinctPoints(v, true) >= 3)
            return true;
    }
    return false;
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

// The layer's relation filter. Candidates apart from the reference by extent
// and single points against an area get their matrix without GEOS (a point's
// place in the area fixes it); every other candidate goes to the topology
// unit's prepared reference, which beats a full relate per candidate by far
// for lines and areas but loses to the banded area for points. Both helpers are
// made on first use, so a filter that never needs one does not pay for it.
class DefaultRelate final : public TGIS_RelatePredicate {
public:
    DefaultRelate(const TGIS_Shape& reference, QString pattern)
        : m_ref(reference), m_pattern(std::move(pattern)), m_extent(reference.Extent()),
          m_refDim(dimensionOf(reference.ShapeType())), m_refBoundary(boundaryCell(reference))
    {
    }

    bool Matches(const TGIS_Shape& c) const override
    {
        if (c.GetNumPoints() == 0)
            return false;
        const TGIS_Extent ce = c.Extent();
        if (!ce.intersects(m_extent)) {
            // Apart: only the exterior cells are set, from the dimensions alone.
            const int cd = dimensionOf(c.ShapeType());
            const char m[9] = {'F', 'F', dimCell(cd), 'F', 'F', boundaryCell(c), dimCell(m_refDim), m_refBoundary, '2'};
            return matrixMatches(m, m_pattern);
        }
        if (m_refDim == 2 && c.ShapeType() == TGIS_ShapeType::Point && c.GetNumPoints() == 1)
            return pointInArea(c.GetPoint(0, 0));
        const TGIS_RelatePredicate* prepared = preparedReference();
        return prepared && prepared->Matches(c);
    }

private:
    // A point against an area: the matrix follows from where the point lies.
    bool pointInArea(const TGIS_Point& p) const
    {
        if (!m_area)
            m_area = std::make_unique<BandedArea>(m_ref);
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

    // Null when GEOS could not prepare the reference; the candidates it would
    // have answered then do not match, and it is not tried again.
    const TGIS_RelatePredicate* preparedReference() const
    {
        if (!m_prepared && !m_preparedFailed) {
            m_prepared = TGIS_Topology::RelateFactory()(m_ref, m_pattern, nullptr);
            m_preparedFailed = !m_prepared;
        }
        return m_prepared.get();
    }

    TGIS_Shape m_ref;
    QString m_pattern;
    TGIS_Extent m_extent;
    int m_refDim;
    char m_refBoundary;
    mutable std::unique_ptr<BandedArea> m_area;
    mutable std::unique_ptr<TGIS_RelatePredicate> m_prepared;
    mutable bool m_preparedFailed = false;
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
    if (!hasUsableGeometry(reference)) {
        if (error)
            *error = QStringLiteral("比較に使う図形に有効な座標がありません");
        return nullptr;
    }
    return std::make_unique<DefaultRelate>(reference, pattern);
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
    GisGeosContext& ctx = threadContext();
    GisGeosGeom g = GisGeosFromShape(ctx, shape);
    if (!g)
        return std::nullopt;
    GisGeosGeom rect =
        GisGeosOwn(ctx, GEOSGeom_createRectangle_r(ctx.handle(), extent.XMin, extent.YMin, extent.XMax, extent.YMax));
    if (!rect)
        return std::nullopt;
    GisGeosGeom cut = GisGeosOwn(ctx, GEOSIntersection_r(ctx.handle(), g.get(), rect.get()));
    if (!cut)
        return std::nullopt;
    // Edges and corners that the cut leaves of an area are not kept: only
    // parts of the shape's own dimension.
    const std::unique_ptr<TGIS_Shape> piece =
        GisGeosToShape(ctx, cut.get(), dim, GisDimensionHasZ(shape.Dimension()));
    if (!piece || piece->GetNumPoints() == 0)
        return std::nullopt;
    out.CopyGeometry(*piece);
    return out;
}
