/*
 * Tells whether a shape lies inside, outside or near the outline of a flattened polygon geometry,
 * so that callers can spare clear cases the full overlay. build() must succeed first: it sorts the
 * edges into a grid of cells, for finding edges close to a segment, and into horizontal bands, for
 * the even-odd test of a point. place() looks for contact through the cells, then for rings lying
 * within the shape, and only then locates one vertex per part through the bands. Whatever is
 * touching, mixed or undecided comes back as Near.
 */
#include "kernel/GisOverlay_p.h"

#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>

namespace gisoverlay {

namespace {

// Twice the signed area of the triangle abc: positive when c lies left of the line from a to b.
// For a (0,0), b (4,0), c (1,2) it is 4*2 - 0*1 = 8.
double orient(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& c)
{
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

} // namespace

bool FrameOutline::build(const FlatGeom& f, std::vector<char> seam)
{
    // Only a pointer into f's coordinates is kept, so f must outlive this object and its
    // coordinates must not be reallocated.
    m_coords = f.coords.data();
    m_stride = f.z ? 3 : 2;
    m_seam = std::move(seam);
    // The rings' first points (in points), and the last ring's end.
    for (size_t at = 0, point = 0; at < f.layout.size();) {
        // An entry is a type and a count, and for a polygon the count is followed by that many
        // ring sizes. Polygon, 2, 5, 4 gives ring starts 0 and 5, and 9 is added below as the end.
        const int type = f.layout[at++];
        const int n = f.layout[at++];
        if (type != GEOS_POLYGON)
            continue;
        for (int r = 0; r < n; ++r) {
            const int size = f.layout[at++];
            m_ringStart.push_back(quint32(point));
            point += size_t(size);
        }
    }
    const quint32 points = quint32(f.coords.size() / size_t(m_stride));
    m_ringStart.push_back(points);
    size_t edges = 0, outlineEdges = 0;
    m_box = GisNoWorld();
    forEachEdge([&](quint32 k) {
        ++edges;
        outlineEdges += isSeam(k) ? 0 : 1;
        m_box.include(pointAt(k));
        m_box.include(pointAt(k + 1));
    });
    if (edges == 0)
        return false;
    // Where each ring's runs of outline edges start (a ring without seams: its first point).
    m_ringChain.assign(1, 0);
    for (size_t r = 0; r + 1 < m_ringStart.size(); ++r) {
        const quint32 first = m_ringStart[r], end = m_ringStart[r + 1];
        bool anySeam = false;
        for (quint32 k = first; k + 1 < end && !anySeam; ++k)
            anySeam = isSeam(k);
        if (!anySeam) {
            m_chainStart.push_back(first);
        } else {
            for (quint32 k = first; k + 1 < end; ++k) {
                // Rings are closed, so the edge before the first one is the last, which starts at
                // end - 2. In a ring of points 0 to 4 with a seam at edge 1, only edge 2 starts a
                // run, and that run goes on through 3 to 0. A ring made of seams alone has no run.
                const quint32 before = k == first ? end - 2 : k - 1;
                if (!isSeam(k) && isSeam(before))
                    m_chainStart.push_back(k);
            }
        }
        m_ringChain.push_back(quint32(m_chainStart.size()));
    }
    // Widened by the tolerance, so that a point just off an extreme edge is still looked at, and a
    // flat outline still has a box with height and width.
    m_box = {m_box.XMin - kOnOutline, m_box.YMin - kOnOutline, m_box.XMax + kOnOutline, m_box.YMax + kOnOutline};

    // Cells of a few edges each for the edge tests; horizontal bands for
    // the even-odd count of a point.
    m_cols = m_rows = std::clamp(int(std::sqrt(double(outlineEdges) / 4.0)), 1, 1024);
    m_cw = m_box.width() / m_cols;
    m_ch = m_box.height() / m_rows;
    m_bands = std::clamp(int(edges / 32), 1, 1 << 16);
    m_bh = m_box.height() / m_bands;
    // Written as a negation so that NaN sizes are refused too.
    if (!(m_cw > 0 && m_ch > 0 && m_bh > 0))
        return false;
    m_cellStart.assign(size_t(m_cols) * size_t(m_rows) + 1, 0);
    m_bandStart.assign(size_t(m_bands) + 1, 0);
    std::vector<quint32> cellFill, bandFill;
    // Pass 0 counts the edges of a cell one slot further on, running sums turn the counts into
    // starts, and pass 1 writes the edges. Counts 2, 0, 3 become starts 0, 2, 2, 5. An edge is
    // listed in every cell its widened box touches.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            for (size_t c = 1; c < m_cellStart.size(); ++c)
                m_cellStart[c] += m_cellStart[c - 1];
            for (size_t b = 1; b < m_bandStart.size(); ++b)
                m_bandStart[b] += m_bandStart[b - 1];
            m_cellEdges.resize(m_cellStart.back());
            m_bandEdges.resize(m_bandStart.back());
            cellFill.assign(m_cellStart.begin(), m_cellStart.end() - 1);
            bandFill.assign(m_bandStart.begin(), m_bandStart.end() - 1);
        }
        forEachEdge([&](quint32 k) {
            const TGIS_Extent e = boxOf(pointAt(k), pointAt(k + 1));
            // Seams are left out of the cells: a shape that crosses one
            // is not near the outline for it.
            for (int r = row(e.YMin); r <= row(e.YMax) && !isSeam(k); ++r)
                for (int c = col(e.XMin); c <= col(e.XMax); ++c) {
                    const size_t cell = size_t(r) * size_t(m_cols) + size_t(c);
                    if (pass == 0)
                        ++m_cellStart[cell + 1];
                    else
                        m_cellEdges[cellFill[cell]++] = k;
                }
            // Seams do go into the bands: the even-odd count needs the complete closed rings, and
            // a left-out edge would flip the result for points beside it.
            for (int b = band(e.YMin); b <= band(e.YMax); ++b) {
                if (pass == 0)
                    ++m_bandStart[size_t(b) + 1];
                else
                    m_bandEdges[bandFill[size_t(b)]++] = k;
            }
        });
    }
    return true;
}

FrameOutline::Place FrameOutline::place(const TGIS_Shape& s, std::vector<quint32>& seen) const
{
    std::vector<TGIS_PartView> parts;
    parts.reserve(size_t(s.GetNumParts()));
    for (int p = 0; p < s.GetNumParts(); ++p)
        parts.push_back(s.GetPartView(p));
    return place(GisGeosShapeDimension(s.ShapeType()), parts, s.Extent(), seen);
}

FrameOutline::Place FrameOutline::place(int dim, const std::vector<TGIS_PartView>& parts, const TGIS_Extent& e,
                                         std::vector<quint32>& seen) const
{
    // Their vertices and edges against the outline's edges near them.
    for (const TGIS_PartView& v : parts) {
        // Single points are tested as segments of zero length.
        if (v.Count == 1 || dim == 0) {
            for (int i = 0; i < v.Count; ++i)
                if (meetsOutline(TGIS_Point(v.x(i), v.y(i)), TGIS_Point(v.x(i), v.y(i))))
                    return Place::Near;
            continue;
        }
        // Areas also get the closing edge from the last vertex to the first: four vertices make
        // four edges, but only three for a line.
        const int edges = dim == 2 ? v.Count : v.Count - 1;
        for (int i = 0; i < edges; ++i) {
            const int j = i + 1 < v.Count ? i + 1 : 0;
            if (meetsOutline(TGIS_Point(v.x(i), v.y(i)), TGIS_Point(v.x(j), v.y(j))))
                return Place::Near;
        }
    }
    // A ring of the frame within an area: with the outline clear of the
    // area's edges, any vertex of the ring tells.
    if (dim == 2) {
        // The caller's scratch buffer, overwritten here. It collects the rings with outline edges
        // in the cells under the area's extent, and a ring within the area must be among them.
        seen.clear();
        for (int r = row(e.YMin); r <= row(e.YMax); ++r)
            for (int c = col(e.XMin); c <= col(e.XMax); ++c) {
                const size_t cell = size_t(r) * size_t(m_cols) + size_t(c);
                for (quint32 k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k)
                    seen.push_back(ringOf(m_cellEdges[k]));
            }
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        for (quint32 r : seen)
            for (quint32 c = m_ringChain[r]; c < m_ringChain[r + 1]; ++c) {
                const TGIS_Point a = pointAt(m_chainStart[c]);
                if (e.contains(a) && withinParts(parts, a))
                    return Place::Near;
            }
    }
    // Clear of the outline, each part lies wholly on one side of it.
    int inside = 0, outside = 0;
    for (const TGIS_PartView& v : parts) {
        const int points = dim == 0 ? v.Count : std::min(v.Count, 1);
        for (int i = 0; i < points; ++i) {
            switch (locate(TGIS_Point(v.x(i), v.y(i)))) {
            case GisPointLocation::Inside:
                ++inside;
                break;
            case GisPointLocation::Outside:
                ++outside;
                break;
            case GisPointLocation::Boundary:
                return Place::Near;
            }
        }
    }
    if (inside > 0 && outside == 0)
        return Place::Inside;
    if (outside > 0 && inside == 0)
        return Place::Outside;
    // Parts on both sides, or no parts at all.
    return Place::Near;
}

bool FrameOutline::withinParts(const std::vector<TGIS_PartView>& parts, const TGIS_Point& p)
{
    // Parts count even-odd, so a point in a shell and also in its hole is toggled twice and ends
    // outside. A point on any border counts as within, which leads the caller to the cautious
    // answer Near.
    bool inside = false;
    for (const TGIS_PartView& v : parts) {
        const GisPointLocation loc = GisPointInRing(v, p);
        if (loc == GisPointLocation::Boundary)
            return true;
        if (loc == GisPointLocation::Inside)
            inside = !inside;
    }
    return inside;
}

quint32 FrameOutline::ringOf(quint32 k) const
{
    // The ring is the one before the first start greater than k: with starts 0, 5, 9, point 6
    // finds 9 at index 2 and so belongs to ring 1.
    return quint32(std::upper_bound(m_ringStart.begin(), m_ringStart.end(), k) - m_ringStart.begin() - 1);
}

TGIS_Extent FrameOutline::boxOf(const TGIS_Point& a, const TGIS_Point& b)
{
    return {std::min(a.X, b.X) - kOnOutline, std::min(a.Y, b.Y) - kOnOutline, std::max(a.X, b.X) + kOnOutline,
            std::max(a.Y, b.Y) + kOnOutline};
}

int FrameOutline::col(double x) const
{
    // The clamp puts the box's right edge, which divides to m_cols, into the last column.
    return std::clamp(int(std::floor((x - m_box.XMin) / m_cw)), 0, m_cols - 1);
}

int FrameOutline::row(double y) const
{
    return std::clamp(int(std::floor((y - m_box.YMin) / m_ch)), 0, m_rows - 1);
}

int FrameOutline::band(double y) const
{
    return std::clamp(int(std::floor((y - m_box.YMin) / m_bh)), 0, m_bands - 1);
}

bool FrameOutline::segmentsMeet(const TGIS_Point& p, const TGIS_Point& q, const TGIS_Point& a, const TGIS_Point& b)
{
    // Catches touches and near misses within the tolerance; the signs below find crossings whose
    // ends are all farther away. Segments (0,0)-(4,4) and (0,4)-(4,0) give -16 and 16, then 16 and
    // -16: each has its ends on both sides of the other.
    if (GisDistanceToSegment(p, a, b) <= kOnOutline || GisDistanceToSegment(q, a, b) <= kOnOutline ||
        GisDistanceToSegment(a, p, q) <= kOnOutline || GisDistanceToSegment(b, p, q) <= kOnOutline)
        return true;
    const double d1 = orient(a, b, p), d2 = orient(a, b, q);
    const double d3 = orient(p, q, a), d4 = orient(p, q, b);
    return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) && ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
}

bool FrameOutline::meetsOutline(const TGIS_Point& p, const TGIS_Point& q) const
{
    const TGIS_Extent e = boxOf(p, q);
    if (!e.intersects(m_box))
        return false;
    for (int r = row(e.YMin); r <= row(e.YMax); ++r)
        for (int c = col(e.XMin); c <= col(e.XMax); ++c) {
            const size_t cell = size_t(r) * size_t(m_cols) + size_t(c);
            for (quint32 k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
                const TGIS_Point a = pointAt(m_cellEdges[k]), b = pointAt(m_cellEdges[k] + 1);
                // The box test must come first and is more than a shortcut: for collinear segments
                // lying apart all four orientations are 0, which segmentsMeet would take for a
                // meeting.
                if (e.intersects(boxOf(a, b)) && segmentsMeet(p, q, a, b))
                    return true;
            }
        }
    return false;
}

GisPointLocation FrameOutline::locate(const TGIS_Point& p) const
{
    if (!m_box.contains(p))
        return GisPointLocation::Outside;
    const int b = band(p.Y);
    bool inside = false;
    // A ray from p towards greater X can cross only edges that span p.Y, and those are all listed
    // in this band, once each.
    for (quint32 k = m_bandStart[size_t(b)]; k < m_bandStart[size_t(b) + 1]; ++k) {
        const TGIS_Point s = pointAt(m_bandEdges[k]), t = pointAt(m_bandEdges[k] + 1);
        if (boxOf(s, t).contains(p) && GisDistanceToSegment(p, s, t) <= kOnOutline)
            return GisPointLocation::Boundary;
        // Counting one end as above only if strictly greater makes a vertex at p's height count
        // once and skips horizontal edges, so the division is never by zero. For p (1,1) and the
        // edge (2,0)-(4,4), x is 2.5, so the edge toggles the state.
        if ((t.Y > p.Y) != (s.Y > p.Y)) {
            const double x = t.X + (p.Y - t.Y) * (s.X - t.X) / (s.Y - t.Y);
            if (p.X < x)
                inside = !inside;
        }
    }
    return inside ? GisPointLocation::Inside : GisPointLocation::Outside;
}

} // namespace gisoverlay
