#include "kernel/GisLayerSurface.h"

#include "kernel/GisGeos_p.h"
#include "kernel/GisShape.h"

#include <QVariant>

#include <bit>
#include <cstdint>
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
