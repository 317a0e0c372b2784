// TGIS_Topology::Polygonize: faces of a line network on GEOS's polygonizer.

#include "kernel/GisTopology.h"

#include "kernel/GisGeos_p.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// The two ends in lessPoint order, so a segment drawn in either direction has one key. Equality is
// exact, without any tolerance.
struct SegmentKey {
    double x1, y1, x2, y2;
    bool operator==(const SegmentKey& o) const
    {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

struct SegmentKeyHash {
    size_t operator()(const SegmentKey& k) const noexcept
    {
        auto h = [](double v) {
            v = v == 0.0 ? 0.0 : v; // -0 and +0 hash alike
            quint64 bits;
            std::memcpy(&bits, &v, sizeof bits);
            return bits;
        };
        // The running value is shifted and added at each step, so the order of the coordinates
        // counts.
        quint64 s = h(k.x1);
        for (quint64 b : {h(k.y1), h(k.x2), h(k.y2)})
            s ^= b + 0x9e3779b97f4a7c15ULL + (s << 6) + (s >> 2);
        return size_t(s);
    }
};

bool lessPoint(const TGIS_Point& a, const TGIS_Point& b)
{
    return a.X < b.X || (a.X == b.X && a.Y < b.Y);
}

// Shoelace sum over a closed ring, whose last point repeats the first. Counter-clockwise is
// positive with Y upwards: (0,0), (1,0), (1,1), (0,1), (0,0) sums to 2 and gives 1.
double signedArea(const std::vector<TGIS_Point>& ring)
{
    double s = 0.0;
    for (size_t i = 0; i + 1 < ring.size(); ++i)
        s += ring[i].X * ring[i + 1].Y - ring[i + 1].X * ring[i].Y;
    return s / 2.0;
}

// Copies the coordinates out as X, Y pairs without Z and M. The sequence still belongs to g and is
// not destroyed here; an empty line gives an empty list and true.
bool readLine(GEOSContextHandle_t h, const GEOSGeometry* g, std::vector<TGIS_Point>& out)
{
    out.clear();
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, g);
    unsigned int n = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &n))
        return false;
    std::vector<double> xy(size_t(n) * 2);
    if (n > 0 && !GEOSCoordSeq_copyToBuffer_r(h, seq, xy.data(), 0, 0))
        return false;
    out.reserve(n);
    for (unsigned int i = 0; i < n; ++i)
        out.push_back(TGIS_Point{xy[2 * i], xy[2 * i + 1]});
    return true;
}

// The rings of a polygon: outer clockwise, holes counter-clockwise.
bool readPolygon(GEOSContextHandle_t h, const GEOSGeometry* poly, std::vector<std::vector<TGIS_Point>>& rings)
{
    rings.clear();
    const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, poly);
    if (!shell)
        return false;
    rings.emplace_back();
    if (!readLine(h, shell, rings.back()))
        return false;
    // Reversing keeps the ring closed, as its first and last points are equal.
    if (signedArea(rings.back()) > 0)
        std::reverse(rings.back().begin(), rings.back().end());
    const int holes = GEOSGetNumInteriorRings_r(h, poly);
    if (holes < 0)
        return false;
    for (int i = 0; i < holes; ++i) {
        rings.emplace_back();
        const GEOSGeometry* ring = GEOSGetInteriorRingN_r(h, poly, i);
        if (!ring || !readLine(h, ring, rings.back()))
            return false;
        if (signedArea(rings.back()) < 0)
            std::reverse(rings.back().begin(), rings.back().end());
    }
    return true;
}

// Gives one point list per member, in the collection's order. A null collection is an empty
// result, not a failure; of a polygon only the outer ring is taken.
bool readLines(GEOSContextHandle_t h, const GEOSGeometry* collection, std::vector<std::vector<TGIS_Point>>& out)
{
    out.clear();
    if (!collection)
        return true;
    const int n = GEOSGetNumGeometries_r(h, collection);
    if (n < 0)
        return false;
    out.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* g = GEOSGetGeometryN_r(h, collection, i);
        if (!g)
            return false;
        const int type = GEOSGeomTypeId_r(h, g);
        if (type == GEOS_POLYGON) {
            const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, g);
            if (!shell || !readLine(h, shell, out[size_t(i)]))
                return false;
        } else if (!readLine(h, g, out[size_t(i)])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Takes the points in pairs, each pair one segment. Segments are made unique, split where they
// meet, then joined to faces; what closes no face comes back as dangles, cuts or invalid rings.
bool TGIS_Topology::Polygonize(const std::vector<TGIS_Point>& ends, TGIS_PolygonizeResult& result)
{
    m_error.clear();
    result = TGIS_PolygonizeResult();
    GEOSContextHandle_t h = m_ctx->handle();
    m_ctx->clearError();

    std::unordered_set<SegmentKey, SegmentKeyHash> seen;
    seen.reserve(ends.size() / 2 + 1);
    std::vector<GEOSGeometry*> lines;
    lines.reserve(ends.size() / 2);
    // The lines are raw GEOS objects owned here until the collection takes them, so a failure
    // before that has to free them by hand.
    auto dropLines = [&] {
        for (GEOSGeometry* g : lines)
            GEOSGeom_destroy_r(h, g);
        lines.clear();
    };
    // An odd point at the end has no partner and is ignored: 5 points make 2 segments.
    for (size_t k = 0; k + 1 < ends.size(); k += 2) {
        TGIS_Point a = ends[k];
        TGIS_Point b = ends[k + 1];
        if (a.X == b.X && a.Y == b.Y)
            continue;
        // Only the key uses the sorted ends; the line itself is built below in the direction
        // given.
        if (lessPoint(b, a))
            std::swap(a, b);
        if (!seen.insert(SegmentKey{a.X, a.Y, b.X, b.Y}).second)
            continue;
        const double xy[4] = {ends[k].X, ends[k].Y, ends[k + 1].X, ends[k + 1].Y};
        GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(h, xy, 2, 0, 0);
        GEOSGeometry* line = seq ? GEOSGeom_createLineString_r(h, seq) : nullptr;
        if (!line) {
            dropLines();
            return fail(QStringLiteral("図形の演算に失敗しました：%1").arg(m_ctx->lastError()));
        }
        lines.push_back(line);
    }
    // No usable segment is a success with an empty result.
    if (lines.empty())
        return true;

    GisGeosGeom input = GisGeosOwn(*m_ctx, GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, lines.data(),
                                                                       unsigned(lines.size())));
    if (!input) {
        dropLines();
        return fail(QStringLiteral("図形の演算に失敗しました：%1").arg(m_ctx->lastError()));
    }
    lines.clear(); // owned by the collection now

    // Surveyed outlines often share a stretch that has a vertex on one side
    // only, and dividers end on the middle of another line; the polygonizer
    // sees a meeting only at shared ends, so the network is noded first.
    GisGeosGeom noded = GisGeosOwn(*m_ctx, GEOSNode_r(h, input.get()));
    // A line ending at (5,0) on a segment from (0,0) to (10,0) comes back with that segment as two
    // pieces meeting there.
    std::vector<std::vector<TGIS_Point>> pieces;
    if (!noded || !readLines(h, noded.get(), pieces))
        return fail(QStringLiteral("線の交点を求められませんでした"));
    // Flattens the pieces to pairs as in the input: a piece of three points gives two segments,
    // its middle point stored twice.
    for (const auto& piece : pieces)
        for (size_t i = 1; i < piece.size(); ++i) {
            result.Segments.push_back(piece[i - 1]);
            result.Segments.push_back(piece[i]);
        }

    GEOSGeometry* cuts = nullptr;
    GEOSGeometry* dangles = nullptr;
    GEOSGeometry* invalid = nullptr;
    GisGeosGeom faces = GisGeosOwn(*m_ctx, GEOSPolygonize_full_r(h, noded.get(), &cuts, &dangles, &invalid));
    // These are taken over before faces is tested, so they are released even when the polygonizer
    // fails.
    GisGeosGeom ownCuts = GisGeosOwn(*m_ctx, cuts);
    GisGeosGeom ownDangles = GisGeosOwn(*m_ctx, dangles);
    GisGeosGeom ownInvalid = GisGeosOwn(*m_ctx, invalid);
    if (!faces)
        return fail(QStringLiteral("図形の演算に失敗しました：%1").arg(m_ctx->lastError()));

    // GEOS answers -1 on failure; max keeps that from becoming a huge size in resize.
    const int n = GEOSGetNumGeometries_r(h, faces.get());
    bool ok = n >= 0;
    result.Polygons.resize(size_t(std::max(n, 0)));
    for (int i = 0; ok && i < n; ++i) {
        const GEOSGeometry* poly = GEOSGetGeometryN_r(h, faces.get(), i);
        ok = poly && readPolygon(h, poly, result.Polygons[size_t(i)]);
    }
    ok = ok && readLines(h, ownDangles.get(), result.Dangles) && readLines(h, ownCuts.get(), result.Cuts) &&
         readLines(h, ownInvalid.get(), result.InvalidRings);
    if (!ok) {
        // A list that broke off halfway must not pass for the whole, so everything read so far is
        // dropped with the failure.
        result = TGIS_PolygonizeResult();
        return fail(QStringLiteral("図形の演算に失敗しました：%1").arg(m_ctx->lastError()));
    }
    return true;
}
