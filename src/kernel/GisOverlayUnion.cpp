#include "kernel/GisOverlay_p.h"

#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <unordered_map>

using namespace gisoverlay;

namespace {

// A group of more members than this is united in chunks of kUnionChunk
// neighbouring members first (on several workers), then the chunks' unions in
// pairs. Small chunks keep every worker busy from the start, and their unions
// are cheap: most of the cost lies in the last levels of pairs anyway.
constexpr size_t kUnionWhole = 64;
constexpr size_t kUnionChunk = 8;

// Interleaved bits of the extent centre's place in the box: neighbours in
// the plane get near codes.
quint64 mortonCode(const TGIS_Extent& e, const TGIS_Extent& box)
{
    const TGIS_Point c = e.center();
    const double fx = box.width() > 0 ? (c.X - box.XMin) / box.width() : 0.0;
    const double fy = box.height() > 0 ? (c.Y - box.YMin) / box.height() : 0.0;
    const auto x = quint32(std::clamp(fx, 0.0, 1.0) * 65535.0), y = quint32(std::clamp(fy, 0.0, 1.0) * 65535.0);
    quint64 code = 0;
    for (int b = 15; b >= 0; --b)
        code = (code << 2) | (quint64((y >> b) & 1u) << 1) | quint64((x >> b) & 1u);
    return code;
}

// Polygons that form a coverage (they share edges vertex for vertex and
// overlap nowhere, as the provinces of one country do) unite by dropping the
// edges they share, far faster than the general union. GEOS refuses inputs
// that are not noded alike or overlap by more than a millionth of their area;
// the result is kept only when it is also valid and holds the members' area
// to 1e-9, so any other input takes the general union and gives what it
// always gave. Null when the members are no such coverage (nothing is
// reported then).
// Whether an edge of one member is also an edge of another (the same two
// vertices, in either direction). The members of a coverage share their
// common borders so; polygons digitized apart share none, and on them GEOS's
// coverage union only fails, after a search longer than the general union.
bool shareAnEdge(const std::vector<const TGIS_Shape*>& members)
{
    // Only an edge within another member's extent can be that member's too.
    std::vector<TGIS_Extent> extents;
    size_t edges = 0;
    for (const TGIS_Shape* s : members) {
        extents.push_back(s->Extent());
        edges += size_t(s->GetNumPoints());
    }
    auto elsewhere = [&](size_t m, const TGIS_Point& a, const TGIS_Point& b) {
        for (size_t o = 0; o < extents.size(); ++o)
            if (o != m && extents[o].contains(a) && extents[o].contains(b))
                return true;
        return false;
    };
    std::unordered_map<FlatEdge, size_t, FlatEdgeHash> owner;
    owner.reserve(std::min<size_t>(edges, 1u << 16));
    for (size_t m = 0; m < members.size(); ++m) {
        const TGIS_Shape& s = *members[m];
        for (int p = 0; p < s.GetNumParts(); ++p) {
            const TGIS_PartView v = s.GetPartView(p);
            for (int i = 0; i < v.Count; ++i) {
                const int j = i + 1 < v.Count ? i + 1 : 0;
                FlatEdge e{v.x(i), v.y(i), v.x(j), v.y(j)};
                if ((e.ax == e.bx && e.ay == e.by) || !elsewhere(m, {e.ax, e.ay}, {e.bx, e.by}))
                    continue;
                if (std::tie(e.bx, e.by) < std::tie(e.ax, e.ay))
                    e = {e.bx, e.by, e.ax, e.ay};
                const auto [at, added] = owner.try_emplace(e, m);
                if (!added && at->second != m)
                    return true;
            }
        }
    }
    return false;
}

std::unique_ptr<TGIS_Shape> coverageUnion(GisGeosContext& ctx, const std::vector<const TGIS_Shape*>& members)
{
    if (members.size() < 2)
        return nullptr;
    for (const TGIS_Shape* s : members)
        if (s->ShapeType() != TGIS_ShapeType::Polygon || hasZ(*s))
            return nullptr;
    if (!shareAnEdge(members))
        return nullptr;
    GEOSContextHandle_t h = ctx.handle();
    std::vector<GEOSGeometry*> raw;
    raw.reserve(members.size());
    double areas = 0.0;
    bool ok = true;
    for (const TGIS_Shape* s : members) {
        GisGeosGeom g = GisGeosFromShape(ctx, *s);
        double a = 0.0;
        if (!g || GEOSisEmpty_r(h, g.get()) != 0 || GEOSArea_r(h, g.get(), &a) == 0) {
            ok = false;
            break;
        }
        areas += a;
        raw.push_back(g.release());
    }
    if (!ok) {
        for (GEOSGeometry* g : raw)
            GEOSGeom_destroy_r(h, g);
        return nullptr;
    }
    GisGeosGeom all = GisGeosOwn(ctx, GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, raw.data(), unsigned(raw.size())));
    if (!all) {
        for (GEOSGeometry* g : raw)
            GEOSGeom_destroy_r(h, g);
        ctx.clearError();
        return nullptr;
    }
    GisGeosGeom united = GisGeosOwn(ctx, GEOSCoverageUnion_r(h, all.get()));
    double area = 0.0;
    const bool kept = united && GEOSArea_r(h, united.get(), &area) != 0 &&
                      std::abs(area - areas) <= 1e-9 * std::max(1.0, std::abs(areas)) && GEOSisValid_r(h, united.get()) == 1;
    ctx.clearError();
    if (!kept)
        return nullptr;
    return GisGeosToShape(ctx, united.get(), 2, false);
}

// The general union of polygon members, with the holes that nothing else
// reaches set aside and given back to the result: a hole whose closed area no
// other polygon of any member meets stays a hole of the union just as it is,
// so the overlay need not node it. Members united before in chunks (countries
// digitized apart leave thousands of sliver holes along their borders) then
// bring to the overlay only the holes along the seams between the chunks.
// Null when no hole can be set aside or a step fails; the plain union then
// gives the same area.
std::unique_ptr<TGIS_Shape> unionSettingHolesAside(GisGeosContext& ctx, const std::vector<const TGIS_Shape*>& members)
{
    if (members.size() < 2)
        return nullptr;
    bool anyHole = false;
    for (const TGIS_Shape* s : members) {
        if (s->ShapeType() != TGIS_ShapeType::Polygon || hasZ(*s))
            return nullptr;
        anyHole = anyHole || s->GetNumParts() > 1;
    }
    if (!anyHole)
        return nullptr;
    GEOSContextHandle_t h = ctx.handle();
    auto boxOf = [h](const GEOSGeometry* g) {
        TGIS_Extent e = GisNoWorld();
        if (GEOSGeom_getXMin_r(h, g, &e.XMin) && GEOSGeom_getYMin_r(h, g, &e.YMin) &&
            GEOSGeom_getXMax_r(h, g, &e.XMax) && GEOSGeom_getYMax_r(h, g, &e.YMax))
            return e;
        return GisNoWorld();
    };
    auto areaOfRing = [&](const GEOSGeometry* ring) {
        return GisGeosOwn(ctx, GEOSGeom_createPolygon_r(h, GEOSGeom_clone_r(h, ring), nullptr, 0));
    };

    // Every polygon of every member, members in their order.
    struct Poly {
        size_t member;
        const GEOSGeometry* geom;
        TGIS_Extent box;
        // Made when first asked: its outline tells whether it reaches a hole.
        FlatGeom flat;
        std::unique_ptr<FrameOutline> outline;
        std::vector<char> keep; // by hole: it goes through the overlay
    };
    std::vector<GisGeosGeom> geoms;
    std::vector<Poly> polys;
    for (const TGIS_Shape* s : members) {
        GisGeosGeom g = GisGeosFromShape(ctx, *s);
        if (!g) {
            ctx.clearError();
            return nullptr;
        }
        if (GEOSisEmpty_r(h, g.get()) != 0)
            continue;
        const int type = GEOSGeomTypeId_r(h, g.get());
        if (type == GEOS_POLYGON) {
            polys.push_back({geoms.size(), g.get(), boxOf(g.get())});
        } else if (type == GEOS_MULTIPOLYGON) {
            for (int k = 0; k < GEOSGetNumGeometries_r(h, g.get()); ++k) {
                const GEOSGeometry* part = GEOSGetGeometryN_r(h, g.get(), k);
                polys.push_back({geoms.size(), part, boxOf(part)});
            }
        } else {
            return nullptr;
        }
        geoms.push_back(std::move(g));
    }
    if (geoms.size() < 2)
        return nullptr;

    struct Aside {
        const GEOSGeometry* ring;
        TGIS_Extent box;
    };
    std::vector<Aside> aside;
    std::vector<double> ringXY;
    std::vector<quint32> seen;
    for (size_t q = 0; q < polys.size(); ++q) {
        const int holes = GEOSGetNumInteriorRings_r(h, polys[q].geom);
        polys[q].keep.assign(size_t(std::max(holes, 0)), 1);
        for (int r = 0; r < holes; ++r) {
            const GEOSGeometry* ring = GEOSGetInteriorRingN_r(h, polys[q].geom, r);
            const TGIS_Extent box = boxOf(ring);
            if (box.isEmpty())
                continue;
            std::vector<TGIS_PartView> area;
            bool reached = false;
            for (size_t o = 0; o < polys.size() && !reached; ++o) {
                if (o == q || !polys[o].box.intersects(box))
                    continue;
                if (area.empty()) {
                    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, ring);
                    unsigned size = 0;
                    if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size) || size == 0)
                        return nullptr;
                    ringXY.resize(size_t(size) * 2);
                    if (!GEOSCoordSeq_copyToBuffer_r(h, seq, ringXY.data(), 0, 0))
                        return nullptr;
                    area.push_back({ringXY.data(), 2, -1, -1, int(size)});
                }
                if (!polys[o].outline) {
                    polys[o].flat = flatten(ctx, polys[o].geom);
                    polys[o].outline = std::make_unique<FrameOutline>();
                    if (polys[o].flat.empty() || !polys[o].outline->build(polys[o].flat))
                        return nullptr;
                }
                // Near or inside: the hole goes through the overlay.
                reached = polys[o].outline->place(2, area, box, seen) != FrameOutline::Place::Outside;
            }
            if (!reached) {
                polys[q].keep[size_t(r)] = 0;
                aside.push_back({ring, box});
            }
        }
    }
    ctx.clearError();
    if (aside.empty())
        return nullptr;

    // The members without those holes, in their own form, united as the plain
    // union unites them.
    auto rebuild = [&](const GEOSGeometry* shell, const std::vector<const GEOSGeometry*>& holes) {
        std::vector<GEOSGeometry*> raw;
        raw.reserve(holes.size());
        for (const GEOSGeometry* r : holes)
            raw.push_back(GEOSGeom_clone_r(h, r));
        GEOSGeometry* outer = GEOSGeom_clone_r(h, shell);
        if (!outer || std::find(raw.begin(), raw.end(), nullptr) != raw.end()) {
            for (GEOSGeometry* g : raw)
                if (g)
                    GEOSGeom_destroy_r(h, g);
            if (outer)
                GEOSGeom_destroy_r(h, outer);
            return GisGeosOwn(ctx, nullptr);
        }
        return GisGeosOwn(ctx, GEOSGeom_createPolygon_r(h, outer, raw.data(), unsigned(raw.size())));
    };
    // GEOS takes the members whether or not it succeeds.
    auto collection = [&](int type, std::vector<GisGeosGeom>& members) {
        std::vector<GEOSGeometry*> raw;
        for (GisGeosGeom& m : members)
            raw.push_back(m.release());
        members.clear();
        return GisGeosOwn(ctx, GEOSGeom_createCollection_r(h, type, raw.data(), unsigned(raw.size())));
    };
    std::vector<GisGeosGeom> lean;
    for (size_t m = 0, q = 0; m < geoms.size(); ++m) {
        std::vector<GisGeosGeom> parts;
        const bool multi = GEOSGeomTypeId_r(h, geoms[m].get()) == GEOS_MULTIPOLYGON;
        for (; q < polys.size() && polys[q].member == m; ++q) {
            std::vector<const GEOSGeometry*> kept;
            for (size_t r = 0; r < polys[q].keep.size(); ++r)
                if (polys[q].keep[r])
                    kept.push_back(GEOSGetInteriorRingN_r(h, polys[q].geom, int(r)));
            if (!(parts.emplace_back(rebuild(GEOSGetExteriorRing_r(h, polys[q].geom), kept))))
                return nullptr;
        }
        if (!(lean.emplace_back(multi ? collection(GEOS_MULTIPOLYGON, parts) : std::move(parts.front()))))
            return nullptr;
    }
    polys.clear();
    GisGeosGeom all = collection(GEOS_GEOMETRYCOLLECTION, lean);
    GisGeosGeom united = all ? GisGeosOwn(ctx, GEOSUnaryUnion_r(h, all.get())) : nullptr;
    if (!united) {
        ctx.clearError();
        return nullptr;
    }

    // Each hole set aside goes back into the polygon of the union that holds it.
    std::vector<const GEOSGeometry*> outs;
    const int type = GEOSGeomTypeId_r(h, united.get());
    if (type == GEOS_POLYGON)
        outs.push_back(united.get());
    else if (type == GEOS_MULTIPOLYGON)
        for (int k = 0; k < GEOSGetNumGeometries_r(h, united.get()); ++k)
            outs.push_back(GEOSGetGeometryN_r(h, united.get(), k));
    else
        return nullptr;
    std::vector<TGIS_Extent> outBox;
    for (const GEOSGeometry* p : outs)
        outBox.push_back(boxOf(p));
    std::vector<GisGeosPrepared> outPrepared(outs.size());
    std::vector<std::vector<const GEOSGeometry*>> holesOf(outs.size());
    for (size_t k = 0; k < outs.size(); ++k)
        for (int r = 0; r < GEOSGetNumInteriorRings_r(h, outs[k]); ++r)
            holesOf[k].push_back(GEOSGetInteriorRingN_r(h, outs[k], r));
    std::vector<size_t> candidates;
    for (const Aside& a : aside) {
        candidates.clear();
        for (size_t k = 0; k < outs.size(); ++k)
            if (outBox[k].XMin <= a.box.XMin && outBox[k].YMin <= a.box.YMin && outBox[k].XMax >= a.box.XMax &&
                outBox[k].YMax >= a.box.YMax)
                candidates.push_back(k);
        if (candidates.size() > 1) {
            // The polygon that covers the hole's area (it lies in exactly one).
            GisGeosGeom area = areaOfRing(a.ring);
            if (!area)
                return nullptr;
            std::vector<size_t> covering;
            for (size_t k : candidates) {
                if (!outPrepared[k])
                    outPrepared[k] = GisGeosPrepared(GEOSPrepare_r(h, outs[k]), GisGeosPreparedDeleter{h});
                if (outPrepared[k] && GEOSPreparedCovers_r(h, outPrepared[k].get(), area.get()) == 1)
                    covering.push_back(k);
            }
            candidates.swap(covering);
        }
        if (candidates.size() != 1) {
            ctx.clearError();
            return nullptr;
        }
        holesOf[candidates.front()].push_back(a.ring);
    }
    std::vector<GisGeosGeom> done;
    for (size_t k = 0; k < outs.size(); ++k)
        if (!(done.emplace_back(rebuild(GEOSGetExteriorRing_r(h, outs[k]), holesOf[k]))))
            return nullptr;
    GisGeosGeom result = done.size() == 1 ? std::move(done.front()) : collection(GEOS_MULTIPOLYGON, done);
    if (!result) {
        ctx.clearError();
        return nullptr;
    }
    return GisGeosToShape(ctx, result.get(), 2, false);
}

// One worker of a union: the general route and the coverage route's context.
struct UnionWorker {
    GisGeosContext ctx;
    TGIS_Topology topology;

    std::unique_ptr<TGIS_Shape> unite(const std::vector<const TGIS_Shape*>& members, QString* error)
    {
        if (auto fast = coverageUnion(ctx, members))
            return fast;
        if (auto lean = unionSettingHolesAside(ctx, members))
            return lean;
        auto united = topology.UnionOnList(members);
        if (!united && !topology.LastError().isEmpty())
            *error = topology.LastError();
        return united;
    }
};

} // namespace

TGIS_UnionResult GisUnionGroups(const std::vector<std::vector<const TGIS_Shape*>>& groups,
                                const TGIS_OverlayOptions& options)
{
    TGIS_UnionResult result;
    TGIS_Feedback own;
    TGIS_Feedback& fb = options.Feedback ? *options.Feedback : own;
    const size_t n = groups.size();
    result.Shapes.resize(n);

    // Tasks of the first round: a small group whole, a large one in chunks of
    // neighbouring members. The split depends on the data only, so the
    // result is the same on any number of threads.
    struct Task {
        size_t group;
        std::vector<const TGIS_Shape*> members;
        std::unique_ptr<TGIS_Shape> united;
        qint64 weight = 0;
    };
    std::vector<Task> tasks;
    std::vector<std::vector<size_t>> chunksOf(n);
    for (size_t g = 0; g < n; ++g) {
        std::vector<const TGIS_Shape*> members;
        for (const TGIS_Shape* s : groups[g])
            if (s)
                members.push_back(s);
        if (members.empty())
            continue;
        if (members.size() <= kUnionWhole) {
            tasks.push_back({g, std::move(members), nullptr, 0});
            continue;
        }
        TGIS_Extent box = GisNoWorld();
        for (const TGIS_Shape* s : members)
            box.include(s->Extent());
        std::vector<std::pair<quint64, const TGIS_Shape*>> coded;
        for (const TGIS_Shape* s : members)
            coded.emplace_back(mortonCode(s->Extent(), box), s);
        std::stable_sort(coded.begin(), coded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < coded.size(); k += kUnionChunk) {
            Task t{g, {}, nullptr, 0};
            for (size_t m = k; m < std::min(coded.size(), k + kUnionChunk); ++m)
                t.members.push_back(coded[m].second);
            chunksOf[g].push_back(tasks.size());
            tasks.push_back(std::move(t));
        }
    }
    std::vector<size_t> chunked;
    for (size_t g = 0; g < n; ++g)
        if (!chunksOf[g].empty())
            chunked.push_back(g);
    // The chunks' unions of a group are then united in pairs, level by level:
    // one union less for each pair.
    size_t pairings = 0;
    for (size_t g : chunked)
        pairings += chunksOf[g].size() - 1;
    fb.Start(qint64(tasks.size() + pairings));

    // The heaviest tasks first, so that no worker starts a big one last.
    std::vector<qint64> order(tasks.size());
    for (size_t t = 0; t < tasks.size(); ++t) {
        order[t] = qint64(t);
        for (const TGIS_Shape* s : tasks[t].members)
            tasks[t].weight += s->GetNumPoints();
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](qint64 x, qint64 y) { return tasks[size_t(x)].weight > tasks[size_t(y)].weight; });
    const int threads = threadCount(options, qint64(tasks.size()));
    std::vector<std::unique_ptr<UnionWorker>> workers;
    for (int w = 0; w < threads; ++w)
        workers.push_back(std::make_unique<UnionWorker>());

    auto first = [&](int w, qint64 t) -> QString {
        Task& task = tasks[size_t(t)];
        QString error;
        task.united = workers[size_t(w)]->unite(task.members, &error);
        return error;
    };
    // The failure reported is that of the lowest task index among the failed
    // ones, tasks being in group order.
    result.Status = ParallelRun(qint64(tasks.size()), threads, fb).run(first, &result.Error, &order);
    // Neighbouring chunks (in the chunks' order) are united in pairs on all
    // workers, then the pairs' unions in pairs, until one is left: the last
    // union is of two halves, not of every chunk at once on one worker.
    std::vector<std::vector<std::unique_ptr<TGIS_Shape>>> level(chunked.size());
    for (size_t k = 0; k < chunked.size(); ++k)
        for (size_t t : chunksOf[chunked[k]])
            if (tasks[t].united)
                level[k].push_back(std::move(tasks[t].united));
    while (result.Status == TGIS_OverlayStatus::Done) {
        struct Pair {
            size_t group, first;
        };
        std::vector<Pair> pairs;
        for (size_t k = 0; k < level.size(); ++k)
            for (size_t i = 0; i + 1 < level[k].size(); i += 2)
                pairs.push_back({k, i});
        if (pairs.empty())
            break;
        std::vector<std::unique_ptr<TGIS_Shape>> united(pairs.size());
        auto pairUp = [&](int w, qint64 q) -> QString {
            const Pair& p = pairs[size_t(q)];
            QString error;
            united[size_t(q)] = workers[size_t(w)]->unite(
                {level[p.group][p.first].get(), level[p.group][p.first + 1].get()}, &error);
            return error;
        };
        result.Status = ParallelRun(qint64(pairs.size()), std::min(threads, int(pairs.size())), fb)
                            .run(pairUp, &result.Error);
        for (size_t q = pairs.size(); q-- > 0;) {
            auto& list = level[pairs[q].group];
            list[pairs[q].first] = std::move(united[q]);
            list.erase(list.begin() + qint64(pairs[q].first) + 1);
        }
        for (auto& list : level)
            list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    }
    for (size_t k = 0; k < chunked.size(); ++k)
        if (!level[k].empty())
            result.Shapes[chunked[k]] = std::move(level[k].front());
    if (result.Status != TGIS_OverlayStatus::Done) {
        result.Shapes.clear();
        return result;
    }
    for (Task& t : tasks)
        if (chunksOf[t.group].empty())
            result.Shapes[t.group] = std::move(t.united);
    return result;
}
