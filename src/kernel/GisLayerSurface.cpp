#include "kernel/GisLayerSurface.h"

#include "kernel/GisGeos_p.h"
#include "kernel/GisShape.h"

#include <QVariant>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

struct Site {
    TGIS_Point P;
    const TGIS_Shape* Owner = nullptr;
};

struct PointKey {
    std::uint64_t x, y;
    bool operator==(const PointKey&) const = default;
};
struct PointKeyHash {
    size_t operator()(const PointKey& k) const noexcept { return size_t(k.x * 0x9E3779B97F4A7C15ull ^ (k.y + (k.x << 6))); }
};

PointKey keyOf(const TGIS_Point& p)
{
    // +0.0 and -0.0 are one position.
    return {std::bit_cast<std::uint64_t>(p.X + 0.0), std::bit_cast<std::uint64_t>(p.Y + 0.0)};
}

bool inside(const TGIS_Extent& e, double x, double y)
{
    return x >= e.XMin && x <= e.XMax && y >= e.YMin && y <= e.YMax;
}

bool within(const TGIS_Extent& e, const TGIS_Extent& box)
{
    return e.XMin >= box.XMin && e.YMin >= box.YMin && e.XMax <= box.XMax && e.YMax <= box.YMax;
}

// A triangle by its sites, counter-clockwise.
using Triangle = std::array<std::uint32_t, 3>;

// 64-bit keys to 32-bit values in one array (open addressing): a
// triangulation's hundreds of thousands of edges without a node each.
class FlatTable {
public:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t(0), kGone = ~std::uint64_t(0) - 1;

    explicit FlatTable(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity <<= 1;
        m_keys.assign(capacity, kEmpty);
        m_values.resize(capacity);
        m_mask = capacity - 1;
    }
    const std::uint32_t* find(std::uint64_t key) const
    {
        for (size_t i = slot(key);; i = (i + 1) & m_mask) {
            if (m_keys[i] == key)
                return &m_values[i];
            if (m_keys[i] == kEmpty)
                return nullptr;
        }
    }
    void set(std::uint64_t key, std::uint32_t value)
    {
        size_t free = m_keys.size();
        for (size_t i = slot(key);; i = (i + 1) & m_mask) {
            if (m_keys[i] == key) {
                m_values[i] = value;
                return;
            }
            if (m_keys[i] == kGone && free == m_keys.size())
                free = i;
            if (m_keys[i] == kEmpty) {
                if (free == m_keys.size())
                    free = i;
                break;
            }
        }
        if (m_keys[free] == kEmpty && (m_used + 1) * 4 > m_keys.size() * 3) {
            grow(); // the slot found was one of the old array's
            set(key, value);
            return;
        }
        if (m_keys[free] == kEmpty)
            ++m_used;
        m_keys[free] = key;
        m_values[free] = value;
    }
    void erase(std::uint64_t key)
    {
        for (size_t i = slot(key);; i = (i + 1) & m_mask) {
            if (m_keys[i] == key) {
                m_keys[i] = kGone;
                return;
            }
            if (m_keys[i] == kEmpty)
                return;
        }
    }
    template <class F>
    void forEach(F&& f) const
    {
        for (size_t i = 0; i < m_keys.size(); ++i)
            if (m_keys[i] != kEmpty && m_keys[i] != kGone)
                f(m_keys[i], m_values[i]);
    }

private:
    size_t slot(std::uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 17) & m_mask; }
    void grow()
    {
        FlatTable bigger(m_keys.size());
        forEach([&](std::uint64_t k, std::uint32_t v) { bigger.set(k, v); });
        *this = std::move(bigger);
    }

    std::vector<std::uint64_t> m_keys;
    std::vector<std::uint32_t> m_values;
    size_t m_mask = 0;
    size_t m_used = 0;
};

// How many sites are corners of their convex hull (a monotone chain; sites
// on a hull edge between two corners are not counted).
size_t convexHullCorners(GEOSContextHandle_t h, const std::vector<Site>& sites)
{
    std::vector<TGIS_Point> sorted;
    sorted.reserve(sites.size());
    for (const Site& s : sites)
        sorted.push_back(s.P);
    std::sort(sorted.begin(), sorted.end(),
              [](const TGIS_Point& a, const TGIS_Point& b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); });
    std::vector<TGIS_Point> chain;
    size_t corners = 0;
    for (int pass = 0; pass < 2; ++pass) {
        chain.clear();
        for (const TGIS_Point& p : sorted) {
            while (chain.size() >= 2 && GisGeosOrientation(h, chain[chain.size() - 2], chain.back(), p) <= 0)
                chain.pop_back();
            chain.push_back(p);
        }
        corners += chain.size() - 1; // each half's last corner is the other's first
        std::reverse(sorted.begin(), sorted.end());
    }
    return corners;
}

// The triangles of a triangulation over its sites, with each directed edge's triangle.
class TriangleMesh {
public:
    TriangleMesh(std::vector<Triangle> triangles, const std::vector<Site>& sites, GEOSContextHandle_t h)
        : m_triangles(std::move(triangles)), m_sites(sites), m_h(h), m_edges(m_triangles.size() * 3 + 64)
    {
        for (std::uint32_t t = 0; t < m_triangles.size(); ++t)
            addEdges(t);
    }

    const std::vector<Triangle>& triangles() const { return m_triangles; }

    // GisGeosOrientation() of the sites a, b and p.
    int orient(std::uint32_t a, std::uint32_t b, std::uint32_t p) const
    {
        return GisGeosOrientation(m_h, m_sites[a].P, m_sites[b].P, m_sites[p].P);
    }

    // Closes the concave corners of the region the triangles cover with new
    // triangles, until its boundary is the convex hull of the sites. False
    // (nothing changed) when the boundary is not one simple ring; *added: the
    // triangles made.
    bool closeConcaveCorners(size_t* added)
    {
        *added = 0;
        std::unordered_map<std::uint32_t, std::uint32_t> next, prev; // along the boundary, counter-clockwise
        bool simple = true;
        m_edges.forEach([&](std::uint64_t key, std::uint32_t) {
            const std::uint32_t a = std::uint32_t(key >> 32), b = std::uint32_t(key);
            if (!m_edges.find(keyOf(b, a)) && (!next.emplace(a, b).second || !prev.emplace(b, a).second))
                simple = false; // a site twice on the boundary
        });
        if (!simple || next.empty())
            return false;
        size_t ring = 0;
        for (std::uint32_t v = next.begin()->first;;) {
            const auto on = next.find(v);
            if (on == next.end())
                return false; // a boundary that does not close
            v = on->second;
            ++ring;
            if (v == next.begin()->first || ring > next.size())
                break;
        }
        if (ring != next.size())
            return false; // more than one ring
        // Sites no triangle has (none, as a rule) must not end up inside a new one either.
        std::vector<bool> used(m_sites.size(), false);
        for (const Triangle& r : m_triangles)
            for (const std::uint32_t v : r)
                used[v] = true;
        std::vector<std::uint32_t> loose;
        for (std::uint32_t v = 0; v < used.size(); ++v)
            if (!used[v])
                loose.push_back(v);
        std::vector<std::uint32_t> work;
        work.reserve(next.size());
        for (const auto& [v, w] : next)
            work.push_back(v);
        while (!work.empty()) {
            const std::uint32_t v = work.back();
            work.pop_back();
            const auto at = next.find(v);
            if (at == next.end() || next.size() <= 3)
                continue; // no longer on the boundary, or a triangle is all that is left of it
            const std::uint32_t u = prev.at(v), w = at->second;
            if (orient(u, v, w) >= 0)
                continue; // convex, or straight
            // A concave corner: the triangle u w v closes it unless a boundary site lies in it.
            const auto inEar = [&](std::uint32_t p) {
                return p != u && p != v && p != w && orient(u, w, p) >= 0 && orient(w, v, p) >= 0 && orient(v, u, p) >= 0;
            };
            bool blocked = std::any_of(loose.begin(), loose.end(), inEar);
            for (auto q = next.begin(); q != next.end() && !blocked; ++q)
                blocked = inEar(q->first);
            if (blocked)
                continue;
            m_triangles.push_back({u, w, v});
            addEdges(std::uint32_t(m_triangles.size() - 1));
            m_added.push_back(std::uint32_t(m_triangles.size() - 1));
            ++*added;
            next.erase(v);
            prev.erase(v);
            next[u] = w;
            prev[w] = u;
            work.push_back(u);
            work.push_back(w);
        }
        return true;
    }

    // Flips each edge of the new triangles whose opposite site lies inside
    // the circle of the triangle on its other side, and so on from the edges a
    // flip makes, until none does (the edges between the triangles GEOS made
    // are Delaunay ones already). A bound on the flips guards against rounding.
    void makeDelaunay()
    {
        std::vector<std::uint64_t> edges;
        for (const std::uint32_t t : m_added)
            for (int i = 0; i < 3; ++i)
                edges.push_back(keyOf(m_triangles[t][size_t(i)], m_triangles[t][size_t((i + 1) % 3)]));
        size_t flips = 0;
        const size_t maxFlips = 10 * m_triangles.size() + 100;
        while (!edges.empty() && flips < maxFlips) {
            const std::uint64_t key = edges.back();
            edges.pop_back();
            const std::uint32_t a = std::uint32_t(key >> 32), b = std::uint32_t(key);
            const std::uint32_t* e1 = m_edges.find(keyOf(a, b));
            const std::uint32_t* e2 = m_edges.find(keyOf(b, a));
            if (!e1 || !e2)
                continue;
            const std::uint32_t t1 = *e1, t2 = *e2;
            const std::uint32_t c = third(t1, a, b), d = third(t2, b, a);
            if (!inCircle(a, b, c, d) || orient(a, d, c) <= 0 || orient(d, b, c) <= 0)
                continue;
            removeEdges(t1);
            removeEdges(t2);
            m_triangles[t1] = {a, d, c};
            m_triangles[t2] = {d, b, c};
            addEdges(t1);
            addEdges(t2);
            ++flips;
            for (const std::uint64_t k : {keyOf(a, d), keyOf(d, b), keyOf(b, c), keyOf(c, a)})
                edges.push_back(k);
        }
    }

private:
    static std::uint64_t keyOf(std::uint32_t a, std::uint32_t b) { return (std::uint64_t(a) << 32) | b; }

    void addEdges(std::uint32_t t)
    {
        const Triangle& r = m_triangles[t];
        for (int i = 0; i < 3; ++i)
            m_edges.set(keyOf(r[size_t(i)], r[size_t((i + 1) % 3)]), t);
    }
    void removeEdges(std::uint32_t t)
    {
        const Triangle& r = m_triangles[t];
        for (int i = 0; i < 3; ++i)
            m_edges.erase(keyOf(r[size_t(i)], r[size_t((i + 1) % 3)]));
    }
    // The site of triangle t that is neither a nor b.
    std::uint32_t third(std::uint32_t t, std::uint32_t a, std::uint32_t b) const
    {
        for (const std::uint32_t v : m_triangles[t])
            if (v != a && v != b)
                return v;
        return a;
    }
    // Whether d lies inside the circle through the counter-clockwise a, b, c.
    bool inCircle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) const
    {
        const TGIS_Point& pd = m_sites[d].P;
        const auto row = [&](std::uint32_t v) {
            const long double x = (long double)m_sites[v].P.X - pd.X, y = (long double)m_sites[v].P.Y - pd.Y;
            return std::array<long double, 3>{x, y, x * x + y * y};
        };
        const auto ra = row(a), rb = row(b), rc = row(c);
        const long double det = ra[0] * (rb[1] * rc[2] - rb[2] * rc[1]) - ra[1] * (rb[0] * rc[2] - rb[2] * rc[0]) +
                                ra[2] * (rb[0] * rc[1] - rb[1] * rc[0]);
        return det > 0;
    }

    std::vector<Triangle> m_triangles;
    std::vector<std::uint32_t> m_added; // the triangles closing concave corners
    const std::vector<Site>& m_sites;
    GEOSContextHandle_t m_h;
    FlatTable m_edges; // directed edge (a << 32 | b) to its triangle
};

} // namespace

TGIS_LayerSurface::TGIS_LayerSurface(bool delaunay) : m_delaunay(delaunay)
{
    SetDefaultShapeType(TGIS_ShapeType::Polygon);
    SetDefaultDimension(TGIS_DimensionType::XY);
}

bool TGIS_LayerSurface::ImportLayer(const TGIS_LayerVector& source, const TGIS_Extent& extent,
                                    TGIS_ShapeType shapeType, const QString& query, bool)
{
    setLastError(QString());
    m_siteCount = 0;
    // The vertices, each position once.
    std::vector<Site> sites;
    std::unordered_map<PointKey, size_t, PointKeyHash> seen;
    TGIS_Extent box{0, 0, 0, 0};
    for (const TGIS_Shape* shape : source.Loop(extent, query)) {
        if (shapeType != TGIS_ShapeType::Unknown && shape->ShapeType() != shapeType)
            continue;
        for (int part = 0; part < shape->GetNumParts(); ++part) {
            const TGIS_PartView v = shape->GetPartView(part);
            for (int i = 0; i < v.Count; ++i) {
                const TGIS_Point p(v.x(i), v.y(i));
                if (!inside(extent, p.X, p.Y) || !seen.emplace(keyOf(p), sites.size()).second)
                    continue;
                if (sites.empty())
                    box = {p.X, p.Y, p.X, p.Y};
                box = {std::min(box.XMin, p.X), std::min(box.YMin, p.Y), std::max(box.XMax, p.X),
                       std::max(box.YMax, p.Y)};
                sites.push_back({p, shape});
            }
        }
    }
    if (!source.LastQueryError().isEmpty()) {
        setLastError(source.LastQueryError());
        return false;
    }
    m_siteCount = int(sites.size());

    Lock();
    clearShapes();
    clearFields();
    SetCS(source.CS());
    if (!m_delaunay)
        ImportStructure(source);
    struct Unlocker {
        TGIS_LayerSurface& l;
        ~Unlocker()
        {
            l.RecalcExtent();
            l.Unlock();
        }
    } unlocker{*this};
    if (sites.size() < (m_delaunay ? 3u : 2u))
        return true;

    GisGeosContext ctx;
    GEOSContextHandle_t h = ctx.handle();
    std::vector<GEOSGeometry*> points;
    points.reserve(sites.size());
    for (const Site& s : sites)
        points.push_back(GEOSGeom_createPointFromXY_r(h, s.P.X, s.P.Y));
    GisGeosGeom multi = GisGeosOwn(
        ctx, GEOSGeom_createCollection_r(h, GEOS_MULTIPOINT, points.data(), unsigned(points.size())));
    if (!multi) {
        setLastError(ctx.lastError());
        return false;
    }
    const auto fail = [&] {
        setLastError(ctx.lastError());
        return false;
    };

    if (m_delaunay) {
        GisGeosGeom tris = GisGeosOwn(ctx, GEOSDelaunayTriangulation_r(h, multi.get(), 0.0, 0));
        if (!tris)
            return fail();
        const int n = GEOSGetNumGeometries_r(h, tris.get());
        // GEOS (before 3.12) can leave out thin triangles along the convex hull
        // where sites lie close to it; the triangles then do not cover the
        // hull. Its corners are closed and the triangulation made Delaunay
        // again; the rings keep GEOS's direction.
        // A triangulation over the whole hull has 2 n - 2 - h triangles for n
        // sites, h of them corners of the hull: then there is nothing to close.
        const size_t hullCorners = convexHullCorners(h, sites);
        const bool whole = hullCorners >= 3 && qint64(n) == 2 * qint64(sites.size()) - 2 - qint64(hullCorners);
        if (!whole && n > 0) {
            std::vector<Triangle> indexed;
            indexed.reserve(size_t(n));
            // The sites by position, for the triangles' corners (the map of the
            // sites' positions is slow to ask six hundred thousand times).
            const auto mixed = [](const PointKey& k) {
                const std::uint64_t v = (k.x * 0x9E3779B97F4A7C15ull) ^ (k.y * 0xC2B2AE3D27D4EB4Full + (k.x >> 29));
                return v >= FlatTable::kGone ? v - 2 : v;
            };
            FlatTable where(sites.size());
            for (std::uint32_t i = 0; i < sites.size(); ++i)
                where.set(mixed(keyOf(sites[i].P)), i);
            const auto siteAt = [&](const TGIS_Point& p) -> std::optional<std::uint32_t> {
                const PointKey k = keyOf(p);
                if (const std::uint32_t* at = where.find(mixed(k)); at && keyOf(sites[*at].P) == k)
                    return *at;
                if (const auto at = seen.find(k); at != seen.end())
                    return std::uint32_t(at->second);
                return std::nullopt;
            };
            bool clockwise = false;
            for (int i = 0; i < n && indexed.size() == size_t(i); ++i) {
                const GEOSGeometry* g = GEOSGetGeometryN_r(h, tris.get(), i);
                const GEOSGeometry* ring = g ? GEOSGetExteriorRing_r(h, g) : nullptr;
                const GEOSCoordSequence* seq = ring ? GEOSGeom_getCoordSeq_r(h, ring) : nullptr;
                unsigned int size = 0;
                if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size) || size != 4)
                    break;
                Triangle t{};
                bool known = true;
                for (unsigned int k = 0; k < 3 && known; ++k) {
                    double x = 0, y = 0;
                    GEOSCoordSeq_getXY_r(h, seq, k, &x, &y);
                    const std::optional<std::uint32_t> at = siteAt({x, y});
                    known = at.has_value();
                    t[k] = known ? *at : 0;
                }
                if (!known)
                    break;
                const TGIS_Point &a = sites[t[0]].P, &b = sites[t[1]].P, &c = sites[t[2]].P;
                const int turn = GisGeosOrientation(h, a, b, c);
                if (turn == 0 || turn == 2)
                    break;
                if (turn < 0)
                    std::swap(t[1], t[2]);
                if (i == 0)
                    clockwise = turn < 0;
                indexed.push_back(t);
            }
            size_t added = 0;
            if (indexed.size() == size_t(n)) {
                TriangleMesh mesh(std::move(indexed), sites, h);
                if (mesh.closeConcaveCorners(&added) && added > 0) {
                    mesh.makeDelaunay();
                    for (Triangle t : mesh.triangles()) {
                        if (clockwise)
                            std::swap(t[1], t[2]);
                        TGIS_Shape* shape = CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
                        if (!shape)
                            continue;
                        shape->AddPart();
                        for (const std::uint32_t v : {t[0], t[1], t[2], t[0]})
                            shape->AddPoint(sites[v].P);
                    }
                    return true;
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            // Each triangle straight from its ring's coordinates into a new shape.
            const GEOSGeometry* g = GEOSGetGeometryN_r(h, tris.get(), i);
            const GEOSGeometry* ring = g ? GEOSGetExteriorRing_r(h, g) : nullptr;
            const GEOSCoordSequence* seq = ring ? GEOSGeom_getCoordSeq_r(h, ring) : nullptr;
            unsigned int size = 0;
            if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size) || size < 4)
                continue;
            TGIS_Shape* shape = CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
            if (!shape)
                continue;
            shape->AddPart();
            for (unsigned int k = 0; k < size; ++k) {
                double x = 0, y = 0;
                GEOSCoordSeq_getXY_r(h, seq, k, &x, &y);
                shape->AddPoint({x, y});
            }
        }
        return true;
    }

    // Voronoi cells, clipped to the grown extent and matched to their vertex.
    const double dx = std::max((box.XMax - box.XMin) * 0.1, 0.0);
    const double dy = std::max((box.YMax - box.YMin) * 0.1, 0.0);
    // A degenerate extent (all vertices on one line parallel to an axis) grows by the other side.
    const double gx = dx > 0 ? dx : dy, gy = dy > 0 ? dy : dx;
    const TGIS_Extent clip{box.XMin - gx, box.YMin - gy, box.XMax + gx, box.YMax + gy};
    GisGeosGeom env = GisGeosOwn(ctx, GEOSGeom_createRectangle_r(h, clip.XMin, clip.YMin, clip.XMax, clip.YMax));
    GisGeosGeom cells = GisGeosOwn(ctx, GEOSVoronoiDiagram_r(h, multi.get(), env.get(), 0.0, 0));
    if (!cells)
        return fail();

    GEOSSTRtree* tree = GEOSSTRtree_create_r(h, 10);
    if (!tree)
        return fail();
    struct TreeFree {
        GEOSContextHandle_t h;
        GEOSSTRtree* t;
        ~TreeFree() { GEOSSTRtree_destroy_r(h, t); }
    } treeFree{h, tree};
    for (size_t i = 0; i < sites.size(); ++i)
        GEOSSTRtree_insert_r(h, tree, GEOSGetGeometryN_r(h, multi.get(), int(i)), reinterpret_cast<void*>(i));

    const int n = GEOSGetNumGeometries_r(h, cells.get());
    // The source's slot of each of this layer's fields, to copy values without names.
    std::vector<std::pair<int, int>> fieldSlots;
    for (int f = 0; f < FieldCount(); ++f) {
        const int from = source.FindField(FieldInfo(f).Name);
        if (from >= 0)
            fieldSlots.emplace_back(FieldInfo(f).Slot, source.FieldInfo(from).Slot);
    }
    struct CellSearch {
        const TGIS_Shape* cell;
        const std::vector<Site>* sites;
        long found = -1;
    };
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* cell = GEOSGetGeometryN_r(h, cells.get(), i);
        std::unique_ptr<TGIS_Shape> shape = GisGeosToShape(ctx, cell, 2, false);
        if (shape && !within(shape->Extent(), clip)) {
            GisGeosGeom clipped =
                GisGeosOwn(ctx, GEOSClipByRect_r(h, cell, clip.XMin, clip.YMin, clip.XMax, clip.YMax));
            if (!clipped)
                return fail();
            shape = GisGeosToShape(ctx, clipped.get(), 2, false);
        }
        if (!shape)
            continue;
        // The site of a cell is the one vertex inside it (the tree gives those near it).
        CellSearch q{shape.get(), &sites};
        GEOSSTRtree_query_r(
            h, tree, cell,
            [](void* item, void* data) {
                auto* q = static_cast<CellSearch*>(data);
                if (q->found >= 0)
                    return;
                const auto index = reinterpret_cast<size_t>(item);
                if (q->cell->Contains((*q->sites)[index].P))
                    q->found = long(index);
            },
            &q);
        TGIS_Shape* added = AddShape(*shape, false);
        if (!added || q.found < 0)
            continue;
        const TGIS_Shape& owner = *sites[size_t(q.found)].Owner;
        for (const auto& [to, from] : fieldSlots)
            added->SetFieldBySlot(to, owner.GetFieldBySlot(from));
    }
    return true;
}
