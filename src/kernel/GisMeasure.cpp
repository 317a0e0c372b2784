/*
 * Measures shapes (length, area, centroid, distance, point location) on the plane, or on an
 * ellipsoid with the geodesic library. The functions ending in CS work out a GisMeasureSystem from
 * the coordinate system, turn geographic points into WGS84 degrees and hand over to their plain
 * counterparts. Whether a part adds or removes area follows from how deeply it is nested, not from
 * the direction of its vertices. Ring tests share one edge test, edgeTouches, whether the edges
 * are walked in turn or picked from the bands of a BandedRing, so both ways must keep using it.
 */
#include "kernel/GisMeasure.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisRTree.h"
#include "kernel/GisShape.h"

#include <QRegularExpression>

#include <geodesic.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

bool isAreal(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Polygon || t == TGIS_ShapeType::MultiPatch;
}

bool isLinear(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Arc || t == TGIS_ShapeType::Complex;
}

// Points on a segment closer than this (in map units) count as on it; far
// below any survey precision, above the rounding of the products below.
constexpr double kOnSegment = 1e-9;

// Nesting depth of every part: how many other parts contain it. A part's
// probe vertex is the first one that is not on the other ring's boundary.
std::vector<int> nestingDepths(const TGIS_Shape& s)
{
    const int n = s.GetNumParts();
    std::vector<int> depth(static_cast<size_t>(n), 0);
    // A lone part has nothing to be nested in, so its depth of 0 needs no extents.
    if (n < 2)
        return depth;
    std::vector<TGIS_Extent> ext(static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        TGIS_Extent e = GisNoWorld();
        for (int i = 0; i < v.Count; ++i)
            e.include(TGIS_Point(v.x(i), v.y(i)));
        ext[size_t(p)] = e;
    }
    for (int p = 0; p < n; ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        if (v.Count == 0)
            continue;
        for (int q = 0; q < n; ++q) {
            // A part can only lie inside another if their extents meet. This cheap test spares
            // most of the vertex walks when many parts lie apart.
            if (q == p || !ext[size_t(q)].intersects(ext[size_t(p)]))
                continue;
            const TGIS_PartView w = s.GetPartView(q);
            for (int i = 0; i < v.Count; ++i) {
                const GisPointLocation loc = GisPointInRing(w, TGIS_Point(v.x(i), v.y(i)));
                // A vertex on the other ring says nothing about the side the part lies on, as when
                // a hole touches its outer ring, so the next vertex is asked.
                if (loc == GisPointLocation::Boundary)
                    continue;
                if (loc == GisPointLocation::Inside)
                    ++depth[size_t(p)];
                // One clear vertex decides for the whole part, which assumes that rings do not
                // cross. If every vertex is on the boundary the depth is not raised, so two
                // identical rings both stay at 0.
                break;
            }
        }
    }
    return depth;
}

double segLen(const TGIS_PartView& v, int i, int j)
{
    return std::hypot(v.x(j) - v.x(i), v.y(j) - v.y(i));
}

bool ringClosed(const TGIS_PartView& v)
{
    // The comparison is exact: ends that differ by rounding count as open, and callers then add
    // the short closing edge. A single vertex is not a closed ring.
    return v.Count > 1 && v.x(0) == v.x(v.Count - 1) && v.y(0) == v.y(v.Count - 1);
}

// Mean of the segment midpoints, each weighted by its segment's length. For (0,0), (4,0), (4,2)
// the midpoints (2,0) and (4,1) weigh 4 and 2, which gives (16/6, 2/6).
TGIS_Point lineCentroid(const TGIS_Shape& s, bool closed)
{
    double sx = 0, sy = 0, total = 0;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        // An open ring gets one segment more, which the modulo below leads back to vertex 0. An
        // empty part gives 0 or -1, so the loop and its modulo are not reached.
        const int segs = closed && !ringClosed(v) ? v.Count : v.Count - 1;
        for (int i = 0; i < segs; ++i) {
            const int j = (i + 1) % v.Count;
            const double l = segLen(v, i, j);
            sx += (v.x(i) + v.x(j)) / 2 * l;
            sy += (v.y(i) + v.y(j)) / 2 * l;
            total += l;
        }
    }
    if (total > 0)
        return {sx / total, sy / total};
    // With no length to weigh by (single points, or vertices that all coincide), the plain mean of
    // the vertices is taken.
    double ax = 0, ay = 0;
    int count = 0;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        for (int i = 0; i < v.Count; ++i, ++count) {
            ax += v.x(i);
            ay += v.y(i);
        }
    }
    return count ? TGIS_Point(ax / count, ay / count) : TGIS_Point();
}

TGIS_Point pointAlongHalf(const TGIS_Shape& s)
{
    double total = 0;
    for (int p = 0; p < s.GetNumParts(); ++p)
        total += GisPartLength(s.GetPartView(p), false);
    // want is the distance still to go and shrinks by each segment passed. With lengths 2 and 6 it
    // starts at 4, is 2 after the first segment, and the point lies at t = 2/6 of the second.
    double want = total / 2;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        const TGIS_PartView v = s.GetPartView(p);
        for (int i = 0; i + 1 < v.Count; ++i) {
            const double l = segLen(v, i, i + 1);
            // The second condition keeps a zero-length segment from dividing by zero once want is
            // 0.
            if (l >= want && l > 0) {
                const double t = want / l;
                return {v.x(i) + (v.x(i + 1) - v.x(i)) * t, v.y(i) + (v.y(i + 1) - v.y(i)) * t};
            }
            want -= l;
        }
    }
    return s.GetNumPoints() ? s.GetPoint(0, 0) : TGIS_Point();
}

} // namespace

double GisDistanceToSegment(const TGIS_Point& p, const TGIS_Point& a, const TGIS_Point& b)
{
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    const double len2 = dx * dx + dy * dy;
    double t = 0;
    // The clamp keeps the foot of the perpendicular on the segment. For p (5,3) and the segment
    // (0,0)-(4,0), t = 20/16 becomes 1 and the distance is taken to (4,0). A segment without
    // length keeps t at 0 and is measured as the point a.
    if (len2 > 0)
        t = std::clamp(((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

double GisPartLength(const TGIS_PartView& v, bool closed)
{
    double sum = 0;
    for (int i = 0; i + 1 < v.Count; ++i)
        sum += segLen(v, i, i + 1);
    // Two vertices get no closing edge, since it would count the same segment a second time.
    if (closed && v.Count > 2 && !ringClosed(v))
        sum += segLen(v, v.Count - 1, 0);
    return sum;
}

double GisRingSignedArea(const TGIS_PartView& v)
{
    if (v.Count < 3)
        return 0;
    // Relative to the first vertex: plane coordinates of 1e5 m and more would
    // otherwise lose the small ring's area in the products' rounding.
    const double ox = v.x(0);
    const double oy = v.y(0);
    double sum = 0;
    // The edge back to vertex 0 is part of the sum; if the ring already repeats that vertex, the
    // extra term is zero. For (0,0), (2,0), (2,2), (0,2) the terms are 0, 4, 4, 0 and the area is
    // 4, positive because the ring runs counter-clockwise with Y upwards.
    for (int i = 0; i < v.Count; ++i) {
        const int j = (i + 1) % v.Count;
        sum += (v.x(i) - ox) * (v.y(j) - oy) - (v.x(j) - ox) * (v.y(i) - oy);
    }
    return sum / 2;
}

namespace {

// One edge of a ring (from a to b) against a probe point: true when the point
// lies on it, else the crossing of a ray to the right flips inside.
bool edgeTouches(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& p, bool& inside)
{
    // The padded box is checked first, so that the distance, which costs more, is worked out only
    // for edges close to the point.
    if (std::min(a.X, b.X) - kOnSegment <= p.X && p.X <= std::max(a.X, b.X) + kOnSegment &&
        std::min(a.Y, b.Y) - kOnSegment <= p.Y && p.Y <= std::max(a.Y, b.Y) + kOnSegment &&
        GisDistanceToSegment(p, a, b) <= kOnSegment)
        return true;
    // An end exactly at the probe's height counts as below it. A ray through the vertex shared by
    // edges 0 to 1 and 1 to 2 at height 1 thus flips only on the second, and a horizontal edge
    // never flips, so the division below cannot be by zero.
    if ((b.Y > p.Y) != (a.Y > p.Y)) {
        const double x = b.X + (p.Y - b.Y) * (a.X - b.X) / (a.Y - b.Y);
        if (p.X < x)
            inside = !inside;
    }
    return false;
}

// A ring probed by many points: its edges sorted into horizontal bands, so
// that a probe meets only the edges of its own band. Every edge that can touch
// a probe or cross its ray lies in the probe's band, and each is tested as
// GisPointInRing tests it, so the answers are the same.
class BandedRing {
public:
    explicit BandedRing(const TGIS_PartView& v) : m_view(v)
    {
        const int n = v.Count;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int i = 0; i < n; ++i) {
            lo = std::min(lo, v.y(i));
            hi = std::max(hi, v.y(i));
        }
        // The range is widened by the tolerance so that a probe just above or below the ring can
        // still be found on its boundary.
        m_y0 = lo - kOnSegment;
        m_y1 = hi + kOnSegment;
        // About one band for every two edges: 64 vertices give 32 bands. The upper limit bounds
        // the memory for very large rings.
        m_bands = std::clamp(n / 2, 1, 1 << 16);
        m_height = (m_y1 - m_y0) / m_bands;
        // At large coordinates the tolerance can vanish in rounding, and a flat ring then has no
        // height. One band holding every edge keeps band() from dividing by zero; the negated test
        // catches NaN too.
        if (!(m_height > 0)) {
            m_bands = 1;
            m_height = 1;
        }
        // Counts go one slot further than their band, so that the running sum turns them into
        // starts: bands with 2, 1 and 3 edges give 0, 2, 3, 6.
        m_start.assign(size_t(m_bands) + 1, 0);
        // Lists an edge under every band its height covers, widened by the tolerance. Both passes
        // must use the same span, or the second would write outside the room counted by the first.
        auto span = [&](int i, int& first, int& last) {
            const int j = i == 0 ? n - 1 : i - 1;
            first = band(std::min(v.y(i), v.y(j)) - kOnSegment);
            last = band(std::max(v.y(i), v.y(j)) + kOnSegment);
        };
        for (int i = 0; i < n; ++i) {
            int first = 0, last = 0;
            span(i, first, last);
            for (int b = first; b <= last; ++b)
                ++m_start[size_t(b) + 1];
        }
        for (int b = 0; b < m_bands; ++b)
            m_start[size_t(b) + 1] += m_start[size_t(b)];
        m_edges.resize(size_t(m_start.back()));
        // A copy of the starts moves forward as edges are placed, which leaves m_start intact for
        // locate.
        std::vector<int> fill(m_start.begin(), m_start.end() - 1);
        for (int i = 0; i < n; ++i) {
            int first = 0, last = 0;
            span(i, first, last);
            for (int b = first; b <= last; ++b)
                m_edges[size_t(fill[size_t(b)]++)] = i;
        }
    }

    GisPointLocation locate(const TGIS_Point& p) const
    {
        // Written as a negation so that a NaN height is answered as Outside and does not reach the
        // conversion to int in band().
        if (!(p.Y >= m_y0 && p.Y <= m_y1))
            return GisPointLocation::Outside;
        const int b = band(p.Y);
        const int n = m_view.Count;
        bool inside = false;
        // Only one band is read, in which an edge is listed once. Reading a neighbouring band as
        // well could flip inside twice for the same edge.
        for (int k = m_start[size_t(b)]; k < m_start[size_t(b) + 1]; ++k) {
            const int i = m_edges[size_t(k)];
            const int j = i == 0 ? n - 1 : i - 1;
            if (edgeTouches(TGIS_Point(m_view.x(j), m_view.y(j)), TGIS_Point(m_view.x(i), m_view.y(i)), p, inside))
                return GisPointLocation::Boundary;
        }
        return inside ? GisPointLocation::Inside : GisPointLocation::Outside;
    }

private:
    // A height equal to m_y1 comes out as m_bands, one past the end, and is brought back into the
    // last band.
    int band(double y) const { return std::clamp(int(std::floor((y - m_y0) / m_height)), 0, m_bands - 1); }

    TGIS_PartView m_view;
    double m_y0 = 0, m_y1 = 0, m_height = 1;
    int m_bands = 1;
    std::vector<int> m_start; // edges of band b: m_edges[m_start[b] .. m_start[b + 1])
    std::vector<int> m_edges; // index i of the edge from vertex i - 1 (the last for 0) to vertex i
};

bool extentWithin(const TGIS_Extent& inner, const TGIS_Extent& outer)
{
    // Equal sides count as within, so rings of the same extent are candidates for each other and
    // the vertex test has to decide.
    return inner.XMin >= outer.XMin && inner.XMax <= outer.XMax && inner.YMin >= outer.YMin &&
           inner.YMax <= outer.YMax;
}

TGIS_Extent ringExtent(const TGIS_PartView& v)
{
    TGIS_Extent e = GisNoWorld();
    for (int i = 0; i < v.Count; ++i)
        e.include(TGIS_Point(v.x(i), v.y(i)));
    return e;
}

} // namespace

GisPointLocation GisPointInRing(const TGIS_PartView& v, const TGIS_Point& p)
{
    if (v.Count == 0)
        return GisPointLocation::Outside;
    bool inside = false;
    // j trails i and starts at the last vertex, so the closing edge is tested whether or not the
    // ring repeats its first vertex; a repeated one only adds an edge without length, which cannot
    // flip inside.
    for (int i = 0, j = v.Count - 1; i < v.Count; j = i++)
        if (edgeTouches(TGIS_Point(v.x(j), v.y(j)), TGIS_Point(v.x(i), v.y(i)), p, inside))
            return GisPointLocation::Boundary;
    return inside ? GisPointLocation::Inside : GisPointLocation::Outside;
}

std::vector<std::vector<int>> GisRingContainers(const std::vector<TGIS_PartView>& rings)
{
    const size_t n = rings.size();
    std::vector<std::vector<int>> containers(n);
    if (n < 2)
        return containers;
    std::vector<TGIS_Extent> extents(n);
    for (size_t i = 0; i < n; ++i)
        extents[i] = ringExtent(rings[i]);

    // Pairs (ring, possible container) whose extents nest: all pairs for a few
    // rings, else through a tree of the rings' extents.
    std::vector<std::vector<int>> candidates(n);
    // Per ring, how many others will be tested against it; this decides below whether building its
    // bands pays off.
    std::vector<int> probes(n, 0);
    auto consider = [&](size_t i, size_t j) {
        if (i != j && extentWithin(extents[i], extents[j])) {
            candidates[i].push_back(int(j));
            ++probes[j];
        }
    };
    if (n <= 32) {
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
                consider(i, j);
    } else {
        GisRTree tree;
        std::vector<GisRTree::Entry> entries;
        entries.reserve(n);
        // Rings with an empty extent stay out of the tree but keep their index, since the entry
        // carries i and not its own position.
        for (size_t i = 0; i < n; ++i)
            if (!extents[i].isEmpty())
                entries.push_back({GisRTree::boxOf(extents[i]), quint32(i)});
        tree.build(std::move(entries));
        std::vector<quint32> hits;
        for (size_t i = 0; i < n; ++i) {
            if (extents[i].isEmpty())
                continue;
            hits.clear();
            tree.query(extents[i], hits);
            // A hit carries the kPartial flag along with the ring's index, so the flag is masked
            // off before use. consider then drops the ring itself and hits whose extent does not
            // enclose this one.
            for (quint32 h : hits)
                consider(i, h & ~GisRTree::kPartial);
        }
    }

    // A ring probed by many others is searched through its bands.
    constexpr int kBandedVertices = 64, kBandedProbes = 4;
    std::vector<std::unique_ptr<BandedRing>> banded(n);
    for (size_t j = 0; j < n; ++j)
        if (probes[j] >= kBandedProbes && rings[j].Count >= kBandedVertices)
            banded[j] = std::make_unique<BandedRing>(rings[j]);
    for (size_t i = 0; i < n; ++i) {
        const TGIS_PartView& r = rings[i];
        for (int j : candidates[i]) {
            const BandedRing* fast = banded[size_t(j)].get();
            for (int k = 0; k < r.Count; ++k) {
                const TGIS_Point p(r.x(k), r.y(k));
                const GisPointLocation loc = fast ? fast->locate(p) : GisPointInRing(rings[size_t(j)], p);
                if (loc == GisPointLocation::Boundary)
                    continue;
                // Up to 32 rings the containers come in ascending order; beyond that they follow
                // the order of the tree's hits, so callers should not rely on either.
                if (loc == GisPointLocation::Inside)
                    containers[i].push_back(j);
                break;
            }
        }
    }
    return containers;
}

GisPointLocation GisPointInPolygon(const TGIS_Shape& s, const TGIS_Point& p)
{
    bool inside = false;
    for (int part = 0; part < s.GetNumParts(); ++part) {
        const GisPointLocation loc = GisPointInRing(s.GetPartView(part), p);
        if (loc == GisPointLocation::Boundary)
            return loc;
        // Even-odd over all parts, without nesting depths: a point in a hole is flipped in by the
        // outer ring and out again by the hole, in whatever order the parts come.
        if (loc == GisPointLocation::Inside)
            inside = !inside;
    }
    return inside ? GisPointLocation::Inside : GisPointLocation::Outside;
}

double GisPolygonArea(const TGIS_Shape& s)
{
    const int n = s.GetNumParts();
    if (n == 1)
        return std::abs(GisRingSignedArea(s.GetPartView(0)));
    const std::vector<int> depth = nestingDepths(s);
    double sum = 0;
    for (int p = 0; p < n; ++p) {
        const double a = std::abs(GisRingSignedArea(s.GetPartView(p)));
        // Even depths add and odd ones subtract: an outer ring of 100, a hole of 16 and an island
        // of 4 inside it give 88.
        sum += depth[size_t(p)] % 2 == 0 ? a : -a;
    }
    return std::max(0.0, sum);
}

TGIS_Point GisShapeCentroid(const TGIS_Shape& s)
{
    const TGIS_ShapeType t = s.ShapeType();
    if (isAreal(t)) {
        const std::vector<int> depth = nestingDepths(s);
        double cx = 0, cy = 0, total = 0;
        for (int p = 0; p < s.GetNumParts(); ++p) {
            const TGIS_PartView v = s.GetPartView(p);
            if (v.Count < 3)
                continue;
            // Working relative to the first vertex keeps the products small, for the same reason
            // as in GisRingSignedArea; the offset is added back to the ring's centroid.
            const double ox = v.x(0);
            const double oy = v.y(0);
            double a2 = 0, sx = 0, sy = 0;
            for (int i = 0; i < v.Count; ++i) {
                const int j = (i + 1) % v.Count;
                const double xi = v.x(i) - ox, yi = v.y(i) - oy;
                const double xj = v.x(j) - ox, yj = v.y(j) - oy;
                const double c = xi * yj - xj * yi;
                a2 += c;
                sx += (xi + xj) * c;
                sy += (yi + yj) * c;
            }
            // A ring folded onto itself has no area to divide by and no weight either, so it is
            // left out.
            if (a2 == 0)
                continue;
            // a2 is twice the signed area, so the usual divisor of six areas is 3 * a2. Sums and
            // divisor change sign together, so the ring's direction does not matter.
            const double rx = ox + sx / (3 * a2);
            const double ry = oy + sy / (3 * a2);
            // Holes weigh negatively and push the centroid away. A 10 by 10 square centred at x =
            // 5 with a 2 by 2 hole centred at x = 8 gives (500 - 32) / 96 = 4.875.
            const double w = std::abs(a2) / 2 * (depth[size_t(p)] % 2 == 0 ? 1 : -1);
            cx += rx * w;
            cy += ry * w;
            total += w;
        }
        if (total != 0)
            return {cx / total, cy / total};
        // Without any net area the polygon is treated as its outline, closing edges included.
        return lineCentroid(s, true);
    }
    if (isLinear(t))
        return lineCentroid(s, false);
    return lineCentroid(s, false); // points: their mean (no segments have length)
}

TGIS_Point GisPointOnShape(const TGIS_Shape& s)
{
    const TGIS_ShapeType t = s.ShapeType();
    if (s.GetNumPoints() == 0)
        return {};
    if (isLinear(t))
        return pointAlongHalf(s);
    if (!isAreal(t))
        return s.GetPoint(0, 0);
    const TGIS_Point c = GisShapeCentroid(s);
    // The centroid of a C-shaped polygon can lie outside it, and that of a ring-shaped one in the
    // hole; a centroid on the boundary is not accepted either.
    if (GisPointInPolygon(s, c) == GisPointLocation::Inside)
        return c;
    // Scan line through the centroid (then the extent's middle): the middle of
    // the widest inside interval is inside, whatever the polygon's shape.
    const TGIS_Extent e = s.Extent();
    for (double y : {c.Y, (e.YMin + e.YMax) / 2, e.YMin + (e.YMax - e.YMin) * 0.37}) {
        std::vector<double> xs;
        for (int p = 0; p < s.GetNumParts(); ++p) {
            const TGIS_PartView v = s.GetPartView(p);
            for (int i = 0, j = v.Count - 1; i < v.Count; j = i++) {
                const double ya = v.y(j), yb = v.y(i);
                // The same half-open rule as in edgeTouches: each ring is crossed an even number
                // of times, also when the line meets a vertex.
                if ((yb > y) != (ya > y))
                    xs.push_back(v.x(i) + (y - yb) * (v.x(j) - v.x(i)) / (ya - yb));
            }
        }
        std::sort(xs.begin(), xs.end());
        double best = -1, bx = 0;
        // Once sorted, the crossings of all parts pair up into inside intervals, with holes
        // falling between pairs. Crossings at 0, 3, 5 and 10 give 0 to 3 and 5 to 10; the second
        // is wider, so x is 7.5.
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            if (xs[i + 1] - xs[i] > best) {
                best = xs[i + 1] - xs[i];
                bx = (xs[i] + xs[i + 1]) / 2;
            }
        }
        // A height that crosses nothing, or only intervals without width, is given up for the next
        // one.
        if (best > 0)
            return {bx, y};
    }
    // No height gave an interval, as for a polygon without area; its first vertex is at least on
    // the shape.
    return s.GetPoint(0, 0);
}

double GisDistanceToShape(const TGIS_Shape& s, const TGIS_Point& p)
{
    const TGIS_ShapeType t = s.ShapeType();
    if (isAreal(t) && GisPointInPolygon(s, p) != GisPointLocation::Outside)
        return 0;
    // Stays infinite for a shape without points, so callers that compare distances see it as the
    // farthest.
    double best = std::numeric_limits<double>::infinity();
    const bool segments = isAreal(t) || isLinear(t);
    for (int part = 0; part < s.GetNumParts(); ++part) {
        const TGIS_PartView v = s.GetPartView(part);
        // A part of one vertex has no segment and is measured as a point, even in a line or
        // polygon.
        if (!segments || v.Count == 1) {
            for (int i = 0; i < v.Count; ++i)
                best = std::min(best, std::hypot(p.X - v.x(i), p.Y - v.y(i)));
            continue;
        }
        const int segs = isAreal(t) && !ringClosed(v) ? v.Count : v.Count - 1;
        for (int i = 0; i < segs; ++i) {
            const int j = (i + 1) % v.Count;
            best = std::min(best, GisDistanceToSegment(p, TGIS_Point(v.x(i), v.y(i)), TGIS_Point(v.x(j), v.y(j))));
        }
    }
    return best;
}

double GisShapeLength(const TGIS_Shape& s, const GisMeasureSystem& ms)
{
    if (!ms.geographic)
        return s.Length() * ms.unitToMetre;
    const TGIS_ShapeType t = s.ShapeType();
    if (!isAreal(t) && !isLinear(t))
        return 0;
    geod_geodesic g;
    geod_init(&g, ms.semiMajor, ms.flattening);
    double sum = 0;
    for (int part = 0; part < s.GetNumParts(); ++part) {
        const TGIS_PartView v = s.GetPartView(part);
        // Two-vertex rings are not closed, as in GisPartLength, so the length is not doubled.
        const int segs = isAreal(t) && v.Count > 2 && !ringClosed(v) ? v.Count : v.Count - 1;
        for (int i = 0; i < segs; ++i) {
            const int j = (i + 1) % v.Count;
            double d = 0;
            // The library takes latitude before longitude, in degrees, hence y before x. The
            // distance comes back in the unit of semiMajor; the azimuths are not wanted.
            geod_inverse(&g, v.y(i), v.x(i), v.y(j), v.x(j), &d, nullptr, nullptr);
            sum += d;
        }
    }
    return sum;
}

double GisShapeArea(const TGIS_Shape& s, const GisMeasureSystem& ms)
{
    if (!isAreal(s.ShapeType()))
        return 0;
    // The factor applies once per dimension: with a unit of 0.3048 m, an area of 100 becomes about
    // 9.29 square metres.
    if (!ms.geographic)
        return s.Area() * ms.unitToMetre * ms.unitToMetre;
    geod_geodesic g;
    geod_init(&g, ms.semiMajor, ms.flattening);
    const std::vector<int> depth = nestingDepths(s);
    double sum = 0;
    for (int part = 0; part < s.GetNumParts(); ++part) {
        const TGIS_PartView v = s.GetPartView(part);
        // geod_polygonarea closes the ring by itself, so a repeated last vertex is dropped before
        // counting whether three real ones remain.
        int n = ringClosed(v) ? v.Count - 1 : v.Count;
        if (n < 3)
            continue;
        std::vector<double> lats(static_cast<size_t>(n)), lons(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            lats[size_t(i)] = v.y(i);
            lons[size_t(i)] = v.x(i);
        }
        double area = 0, perimeter = 0;
        geod_polygonarea(&g, lats.data(), lons.data(), n, &area, &perimeter);
        // The library's sign follows the ring's direction, so it is removed and the nesting depth
        // sets the sign.
        sum += depth[size_t(part)] % 2 == 0 ? std::abs(area) : -std::abs(area);
    }
    return std::max(0.0, sum);
}

namespace {

// The shape with its points in WGS84 degrees, for measuring on that ellipsoid.
// A point the system cannot convert keeps its own coordinates (they are
// degrees of a nearby datum already, so the measure stays close).
TGIS_Shape toWgsDegrees(const TGIS_Shape& s, const TGIS_CSCoordinateSystem& cs)
{
    TGIS_Shape out(s.ShapeType(), TGIS_DimensionType::XY);
    constexpr double deg = 180.0 / 3.14159265358979323846;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        // A part is added even when it has no points, so part numbers stay the same as in the
        // source shape. Heights and measures are not carried over.
        out.AddPart();
        const TGIS_PartView v = s.GetPartView(p);
        for (int i = 0; i < v.Count; ++i) {
            // The conversion answers in radians, hence the factor deg on both coordinates.
            const auto w = cs.ToWGS3D(TGIS_Point3D(v.x(i), v.y(i)));
            out.AddPoint(w ? TGIS_Point(w->X * deg, w->Y * deg) : TGIS_Point(v.x(i), v.y(i)));
        }
    }
    return out;
}

// The length unit of a projected system from its WKT: the last UNIT (WKT1) or
// LENGTHUNIT (WKT2) is the one of the projected axes.
double unitToMetreOf(const QString& wkt)
{
    static const QRegularExpression unit(QStringLiteral(R"((?:LENGTHUNIT|UNIT)\[\s*"[^"]*"\s*,\s*([0-9.eE+-]+))"));
    double factor = 1.0;
    auto it = unit.globalMatch(wkt);
    // Later matches overwrite earlier ones: UNIT["degree",0.0174532925] followed by
    // UNIT["foot",0.3048] gives 0.3048. Numbers that do not parse or are not positive are passed
    // over, and without a usable one the factor stays 1.
    while (it.hasNext()) {
        bool ok = false;
        const double f = it.next().captured(1).toDouble(&ok);
        if (ok && f > 0)
            factor = f;
    }
    return factor;
}

} // namespace

double GisShapeLengthCS(const TGIS_Shape& s, const TGIS_CSCoordinateSystem* cs)
{
    const GisMeasureSystem ms = GisMeasureSystemOf(cs);
    // Only geographic shapes are converted; projected ones are measured in their own plane
    // coordinates and scaled to metres.
    if (ms.geographic && cs)
        return GisShapeLength(toWgsDegrees(s, *cs), ms);
    return GisShapeLength(s, ms);
}

double GisShapeAreaCS(const TGIS_Shape& s, const TGIS_CSCoordinateSystem* cs)
{
    const GisMeasureSystem ms = GisMeasureSystemOf(cs);
    if (ms.geographic && cs)
        return GisShapeArea(toWgsDegrees(s, *cs), ms);
    return GisShapeArea(s, ms);
}

GisMeasureSystem GisMeasureSystemOf(const TGIS_CSCoordinateSystem* cs)
{
    GisMeasureSystem ms;
    // Without a coordinate system the defaults of GisMeasureSystem apply.
    if (!cs)
        return ms;
    // The ellipsoid stays at the struct's defaults and is not read from cs, which is why the CS
    // functions convert the points first. The WKT is not searched here, since its unit would be an
    // angle.
    if (cs->IsGeographic()) {
        ms.geographic = true;
        return ms;
    }
    ms.unitToMetre = unitToMetreOf(cs->WKT());
    return ms;
}
