/*
 * Finds the place in a layer that an edited point should snap to. A search copies the vertices and
 * edges near the position into two plain lists, turns them into candidates according to the snap
 * type, and passes each to a running best that keeps the nearest. The tolerance works twice: as a
 * square while gathering and as a circle at the end. Nothing is kept between calls, and the grid
 * rounding does not use the layer.
 */
#include "kernel/GisSnap.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Segment {
    TGIS_Point A;
    TGIS_Point B;
};

double dist(const TGIS_Point& a, const TGIS_Point& b)
{
    return std::hypot(a.X - b.X, a.Y - b.Y);
}

// Projects p onto the edge's line and clamps the position t to the edge. For an edge (0,0)-(10,0),
// p (3,4) gives t = 0.3 and (3,0); p (12,5) gives 1.2, clamped to 1, so the end B.
TGIS_Point nearestOnSegment(const Segment& s, const TGIS_Point& p)
{
    const double dx = s.B.X - s.A.X;
    const double dy = s.B.Y - s.A.Y;
    const double len2 = dx * dx + dy * dy;
    // A zero-length edge would divide by zero below.
    if (len2 <= 0.0)
        return s.A;
    const double t = std::clamp(((p.X - s.A.X) * dx + (p.Y - s.A.Y) * dy) / len2, 0.0, 1.0);
    // The ends exactly, so that a point at an end is recognised as that vertex.
    if (t <= 0.0)
        return s.A;
    if (t >= 1.0)
        return s.B;
    return {s.A.X + t * dx, s.A.Y + t * dy};
}

// Solves for the positions t and u along both edges by cross products; *out is written only on
// true. For (0,0)-(4,4) and (0,4)-(4,0), den is -32, t and u are 0.5, and the point is (2,2).
bool crossing(const Segment& s, const Segment& r, TGIS_Point* out)
{
    const double d1x = s.B.X - s.A.X, d1y = s.B.Y - s.A.Y;
    const double d2x = r.B.X - r.A.X, d2y = r.B.Y - r.A.Y;
    const double den = d1x * d2y - d1y * d2x;
    if (den == 0.0)
        return false; // parallel or collinear: no single crossing point
    const double ex = r.A.X - s.A.X, ey = r.A.Y - s.A.Y;
    const double t = (ex * d2y - ey * d2x) / den;
    const double u = (ex * d1y - ey * d1x) / den;
    // The ends count, so edges that merely touch also cross.
    if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0)
        return false;
    *out = {s.A.X + t * d1x, s.A.Y + t * d1y};
    return true;
}

TGIS_Extent segmentBox(const Segment& s)
{
    return {std::min(s.A.X, s.B.X), std::min(s.A.Y, s.B.Y), std::max(s.A.X, s.B.X), std::max(s.A.Y, s.B.Y)};
}

// Vertices and edges of the candidates that can lie within the square.
void collect(const TGIS_LayerVector& layer, const GisSnapQuery& q, const TGIS_Extent& box,
             std::vector<TGIS_Point>& vertices, std::vector<Segment>& segments)
{
    for (TGIS_Shape* shp : layer.Loop(box)) {
        if (shp->IsHidden() || shp->Uid() == q.SkipUid)
            continue;
        const TGIS_ShapeType type = shp->ShapeType();
        const bool hasEdges = type == TGIS_ShapeType::Arc || type == TGIS_ShapeType::Polygon ||
                              type == TGIS_ShapeType::MultiPatch || type == TGIS_ShapeType::Complex;
        const bool ring = type == TGIS_ShapeType::Polygon || type == TGIS_ShapeType::MultiPatch;
        for (int part = 0; part < shp->GetNumParts(); ++part) {
            const TGIS_PartView v = shp->GetPartView(part);
            for (int i = 0; i < v.Count; ++i) {
                const TGIS_Point p(v.x(i), v.y(i));
                // A shape reaching into the square can still have vertices far outside it.
                if (box.contains(p))
                    vertices.push_back(p);
            }
            if (!hasEdges || v.Count < 2)
                continue;
            const int n = v.Count;
            // A ring that does not repeat its first vertex gets a closing edge: four distinct
            // vertices give four edges, and so do five with the last equal to the first. Closing
            // the latter again would add a zero-length edge, whose middle is a vertex.
            const bool closeIt = ring && (v.x(0) != v.x(n - 1) || v.y(0) != v.y(n - 1));
            const int edges = closeIt ? n : n - 1;
            for (int i = 0; i < edges; ++i) {
                const int j = (i + 1) % n;
                const Segment s{{v.x(i), v.y(i)}, {v.x(j), v.y(j)}};
                // A coarse test: a slanted edge may pass by a corner of the square. The final
                // distance check drops what lies too far.
                if (segmentBox(s).intersects(box))
                    segments.push_back(s);
            }
        }
    }
}

void offer(GisSnapResult& best, const TGIS_Point& p, double d, TGIS_EditorSnapResultType kind)
{
    // Strictly nearer only: the first kind offered keeps a tie.
    if (!best.Found || d < best.Distance) {
        best.Found = true;
        best.Point = p;
        best.Distance = d;
        best.Kind = kind;
    }
}

} // namespace

GisSnapResult GisFindSnapPoint(const TGIS_LayerVector& layer, const GisSnapQuery& q)
{
    GisSnapResult none;
    // Written as a negation so that a NaN tolerance is refused too.
    if (!(q.Tolerance > 0.0) || !std::isfinite(q.At.X) || !std::isfinite(q.At.Y))
        return none;
    const double r = q.Tolerance;
    const TGIS_Extent box{q.At.X - r, q.At.Y - r, q.At.X + r, q.At.Y + r};
    std::vector<TGIS_Point> vertices;
    std::vector<Segment> segments;
    collect(layer, q, box, vertices, segments);

    GisSnapResult best;
    switch (q.Type) {
    case TGIS_EditorSnapType::Point:
        for (const TGIS_Point& p : vertices)
            offer(best, p, dist(p, q.At), TGIS_EditorSnapResultType::Vertex);
        break;
    case TGIS_EditorSnapType::Midpoint:
        for (const Segment& s : segments) {
            const TGIS_Point m((s.A.X + s.B.X) / 2.0, (s.A.Y + s.B.Y) / 2.0);
            offer(best, m, dist(m, q.At), TGIS_EditorSnapResultType::Midpoint);
        }
        break;
    case TGIS_EditorSnapType::Line: {
        // Capped, or a vertex in a corner of the square (6.9 away at tolerance 5) could win here
        // and then be dropped, hiding an edge within reach.
        const double corner = std::min(q.CornerTolerance, r);
        GisSnapResult near;
        for (const TGIS_Point& p : vertices)
            offer(near, p, dist(p, q.At), TGIS_EditorSnapResultType::Vertex);
        // Crossings of two edges; edges meeting at a shared vertex give that
        // vertex, which was offered first and keeps the tie.
        for (size_t i = 0; i < segments.size(); ++i)
            for (size_t j = i + 1; j < segments.size(); ++j) {
                // Pairs grow with the square of the edge count: 100 edges make 4,950 tests.
                TGIS_Point x;
                if (crossing(segments[i], segments[j], &x))
                    offer(near, x, dist(x, q.At), TGIS_EditorSnapResultType::Intersection);
            }
        if (near.Found && near.Distance <= corner) {
            best = near;
            break;
        }
        for (const Segment& s : segments) {
            const TGIS_Point p = nearestOnSegment(s, q.At);
            // Exact comparison works because nearestOnSegment returns the end itself when clamped.
            const bool atEnd = p == s.A || p == s.B;
            offer(best, p, dist(p, q.At), atEnd ? TGIS_EditorSnapResultType::Vertex : TGIS_EditorSnapResultType::Edge);
        }
        if (!best.Found) // points and multipoints have no edges
            for (const TGIS_Point& p : vertices)
                offer(best, p, dist(p, q.At), TGIS_EditorSnapResultType::Vertex);
        break;
    }
    }
    // Corners of the square lie up to about 1.41 times the tolerance away.
    if (!best.Found || best.Distance > r)
        return none;
    return best;
}

// Halves round away from zero: with spacing 0.5, 1.3 becomes 1.5 and -1.25 becomes -1.5.
TGIS_Point GisSnapToGrid(const TGIS_Point& p, double spacing)
{
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        return p;
    return {std::round(p.X / spacing) * spacing, std::round(p.Y / spacing) * spacing};
}
