/*
 * Turns many polygons into one reusable clipping frame and clips shapes by it. Small or mixed sets
 * are united into a single shape; large sets of flat polygons go through makeCellFrame, which
 * clips and unites them per grid cell in parallel, joins the cell unions into one flat geometry
 * and marks the edges where neighbouring cells meet, so that the outline can tell them from real
 * border. Clipping hands a whole frame to the overload for one shape, and otherwise passes outline
 * and pieces to clipBySetup. The full union of a cell frame is made at most once, on first demand,
 * and is shared by all workers and later clips.
 */
#include "kernel/GisOverlay_p.h"

#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

// Clipping frames: the union of many polygons made ready to clip by, cell by
// cell of a grid over their extent, and the clip by such a frame.

using namespace gisoverlay;

namespace {

// A frame of fewer vertices than this in all is united whole.
constexpr qint64 kCellFrameVertices = kPieceVertices;

} // namespace

// Holds one of two forms. If whole is set, the clip uses nothing else; if it is null, pieces and
// outline are filled and polygons keeps what a later union needs.
struct TGIS_ClipFrame::Data {
    // For a whole frame the union's own extent, for a cell frame the box around all members.
    // Shapes that miss it are dropped before any GEOS work.
    TGIS_Extent extent;
    // A frame united whole: the union.
    std::unique_ptr<TGIS_Shape> whole;
    // A frame made cell by cell: the pieces, the cells' unions one after the
    // other with the outline over them, the polygons for the whole union
    // made only where the pieces do not serve.
    std::vector<PieceData> pieces;
    FlatGeom cells;
    std::unique_ptr<FrameOutline> outline;
    std::vector<std::unique_ptr<TGIS_Shape>> polygons;
    // Mutable because the clip sees the frame as const. Both results are written only inside the
    // call_once, so workers may read them after it without a lock.
    mutable std::once_flag unitedOnce;
    mutable std::unique_ptr<TGIS_Shape> united;
    mutable QString unitedError;
};

TGIS_ClipFrame::TGIS_ClipFrame(std::unique_ptr<Data> data) : m_data(std::move(data)) {}
// Defined here, where Data is a complete type, as the unique_ptr needs that to delete it.
TGIS_ClipFrame::~TGIS_ClipFrame() = default;

namespace {

// The frame of polygons (non-null, non-empty, without Z) cell by cell; false
// when a cell cannot be made (or when cancelled, *cancelled then set).
bool makeCellFrame(const std::vector<const TGIS_Shape*>& polygons, const TGIS_Extent& box, int threads,
                   TGIS_Feedback& outer, TGIS_ClipFrame::Data& out, bool* cancelled)
{
    *cancelled = false;
    constexpr int side = 1 << kCutDepth;
    // The last line is the maximum itself, not a computed value, so rounding cannot leave a strip
    // of the extent outside the grid. Neighbouring cells get the same number for their common
    // line, which the exact edge matching further down relies on.
    auto xAt = [&](int i) { return i == side ? box.XMax : box.XMin + box.width() * i / side; };
    auto yAt = [&](int j) { return j == side ? box.YMax : box.YMin + box.height() * j / side; };
    auto cellBox = [&](qint64 c) {
        const int i = int(c % side), j = int(c / side);
        return TGIS_Extent{xAt(i), yAt(j), xAt(i + 1), yAt(j + 1)};
    };
    // Each cell's polygons, and its weight in their vertices.
    std::vector<TGIS_Extent> extents;
    extents.reserve(polygons.size());
    for (const TGIS_Shape* s : polygons)
        extents.push_back(s->Extent());
    std::vector<std::vector<size_t>> near(size_t(side * side));
    std::vector<qint64> weight(size_t(side * side), 0), order(size_t(side * side));
    for (qint64 c = 0; c < side * side; ++c) {
        const TGIS_Extent cell = cellBox(c);
        // A polygon is listed in each cell its extent meets and counts there with all its
        // vertices, so the weight is an estimate. The real test is the intersection in the worker.
        for (size_t m = 0; m < polygons.size(); ++m)
            if (extents[m].intersects(cell)) {
                near[size_t(c)].push_back(m);
                weight[size_t(c)] += polygons[m]->GetNumPoints();
            }
        order[size_t(c)] = c;
    }
    // Heavy cells go first, so that a worker does not start a long one when the others are
    // finished. Equal weights keep the cell order.
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) { return weight[size_t(a)] > weight[size_t(b)]; });

    struct Cell {
        FlatGeom united;
        std::vector<PieceData> pieces;
    };
    std::vector<Cell> cells(size_t(side * side));
    const int n = std::min(threads, side * side);
    // One GEOS context per worker, since a handle must not be used by two threads at once. The
    // workers share no other writable state: each job writes only to the entry of its own cell.
    std::vector<std::unique_ptr<GisGeosContext>> contexts;
    for (int w = 0; w < n; ++w)
        contexts.push_back(std::make_unique<GisGeosContext>());
    auto work = [&](int w, qint64 c) -> QString {
        GisGeosContext& ctx = *contexts[size_t(w)];
        GEOSContextHandle_t h = ctx.handle();
        const TGIS_Extent cell = cellBox(c);
        GisGeosGeom rect = GisGeosOwn(ctx, GEOSGeom_createRectangle_r(h, cell.XMin, cell.YMin, cell.XMax, cell.YMax));
        if (!rect)
            return ctx.lastError();
        std::vector<GisGeosGeom> parts;
        for (size_t m : near[size_t(c)]) {
            GisGeosGeom g = GisGeosFromShape(ctx, *polygons[m]);
            if (!g)
                return ctx.lastError();
            if (GEOSisEmpty_r(h, g.get()) != 0)
                continue;
            // Cutting to the cell before uniting keeps the union small, and it keeps the cells'
            // unions from overlapping in area.
            GisGeosGeom part = GisGeosOwn(ctx, GEOSIntersection_r(h, g.get(), rect.get()));
            if (!part)
                return ctx.lastError();
            if (GEOSisEmpty_r(h, part.get()) != 0)
                continue;
            // A polygon that only touches the cell leaves a point or a line. A null here counts as
            // no area to add, not as an error.
            if ((part = polygonalPart(ctx, std::move(part))))
                parts.push_back(std::move(part));
        }
        if (parts.empty())
            return {};
        GisGeosGeom united;
        if (parts.size() == 1) {
            united = std::move(parts.front());
        } else {
            std::vector<GEOSGeometry*> raw;
            // The collection takes ownership of its members, so they are released from their
            // owners first; otherwise they would be freed twice.
            for (auto& p : parts)
                raw.push_back(p.release());
            GisGeosGeom all = GisGeosOwn(
                ctx, GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, raw.data(), unsigned(raw.size())));
            united = all ? GisGeosOwn(ctx, GEOSUnaryUnion_r(h, all.get())) : nullptr;
            if (!united)
                return ctx.lastError();
        }
        if (GEOSisEmpty_r(h, united.get()) != 0 || !(united = polygonalPart(ctx, std::move(united))))
            return {};
        Cell& made = cells[size_t(c)];
        // Flattened before the cut, because cutFrame takes the geometry over.
        made.united = flatten(ctx, united.get());
        if (made.united.empty() || made.united.z)
            return ctx.lastError();
        std::vector<FramePiece> pieces;
        if (!cutFrame(ctx, std::move(united), cell, kCutDepth, pieces))
            return ctx.lastError();
        for (const FramePiece& p : pieces) {
            FlatGeom flat = flatten(ctx, p.geom.get());
            if (flat.empty())
                return ctx.lastError();
            made.pieces.push_back({p.box, std::move(flat)});
        }
        return {};
    };
    outer.Start(side * side);
    QString error;
    // The error text stays here: after a failed cell the caller unites everything whole and
    // reports the status and error of that run.
    const TGIS_OverlayStatus st = ParallelRun(side * side, n, outer).run(work, &error, &order);
    *cancelled = st == TGIS_OverlayStatus::Cancelled;
    if (st != TGIS_OverlayStatus::Done)
        return false;

    // The cells' unions one after the other (copied once: fresh memory is
    // dear), and where each cell's points start.
    size_t layoutSize = 0, coordSize = 0, pieceCount = 0;
    for (const Cell& c : cells) {
        layoutSize += c.united.layout.size();
        coordSize += c.united.coords.size();
        pieceCount += c.pieces.size();
    }
    out.cells.layout.reserve(layoutSize);
    out.cells.coords.reserve(coordSize);
    out.pieces.reserve(pieceCount);
    std::vector<quint32> cellStart;
    for (Cell& c : cells) {
        // Counted in points, two coordinates each, and taken before the cell's own are appended.
        cellStart.push_back(quint32(out.cells.coords.size() / 2));
        out.cells.layout.insert(out.cells.layout.end(), c.united.layout.begin(), c.united.layout.end());
        out.cells.coords.insert(out.cells.coords.end(), c.united.coords.begin(), c.united.coords.end());
        c.united = {};
        for (PieceData& p : c.pieces)
            out.pieces.push_back(std::move(p));
    }
    // Gives the cell's index plus one, which is enough for comparing. Empty cells share their
    // start with the next one, and upper_bound steps past all of them: with starts 0, 5, 5, 9,
    // point 5 gives 3, the third cell, which owns it.
    auto cellOfPoint = [&](quint32 k) {
        return std::upper_bound(cellStart.begin(), cellStart.end(), k) - cellStart.begin();
    };
    // No outline is built in this case; the caller checks for pieces and falls back to the whole
    // union.
    if (out.pieces.empty())
        return true;
    // A seam is an edge of one cell's union that another cell's union has
    // point for point in the other direction: the area lies on both sides of
    // it. Only edges along the lines between cells can be one.
    const double tolerance = 1e-6 * std::max(box.width(), box.height()) / side;
    auto onLine = [&](double a, double b, double lo, double span) {
        const double k = std::round((a - lo) / span * side);
        if (k <= 0 || k >= side)
            return false;
        const double line = lo + span * k / side;
        return std::abs(a - line) <= tolerance && std::abs(b - line) <= tolerance;
    };
    const auto& xy = out.cells.coords;
    std::vector<quint32> candidates;
    std::unordered_map<FlatEdge, quint32, FlatEdgeHash> byEdge;
    // Walks the layout and the points in step: type and count, then for a polygon the size of each
    // ring. The point counter moves only over polygon rings, so this holds only while other
    // entries have no points of their own.
    for (size_t at = 0, point = 0; at < out.cells.layout.size();) {
        const int type = out.cells.layout[at++];
        const int rings = out.cells.layout[at++];
        if (type != GEOS_POLYGON)
            continue;
        for (int r = 0; r < rings; ++r) {
            const int size = out.cells.layout[at++];
            // Rings are closed, so size points make size - 1 edges. An edge is known by the index
            // of its first point.
            for (int i = 0; i + 1 < size; ++i) {
                const size_t k = point + size_t(i);
                const double ax = xy[2 * k], ay = xy[2 * k + 1], bx = xy[2 * k + 2], by = xy[2 * k + 3];
                if (onLine(ax, bx, box.XMin, box.width()) || onLine(ay, by, box.YMin, box.height())) {
                    candidates.push_back(quint32(k));
                    byEdge.try_emplace(FlatEdge{ax, ay, bx, by}, quint32(k));
                }
            }
            point += size_t(size);
        }
    }
    std::vector<char> seam(xy.size() / 2, 0);
    for (quint32 k : candidates) {
        // For the edge (30,10) to (30,20) this looks up (30,20) to (30,10), compared exactly
        // without tolerance. Both edges of such a pair get marked, each by its own lookup. A
        // reverse edge within the same cell is no seam.
        const auto twin = byEdge.find(FlatEdge{xy[2 * k + 2], xy[2 * k + 3], xy[2 * k], xy[2 * k + 1]});
        if (twin != byEdge.end() && cellOfPoint(twin->second) != cellOfPoint(k))
            seam[k] = 1;
    }
    out.outline = std::make_unique<FrameOutline>();
    return out.outline->build(out.cells, std::move(seam));
}

} // namespace

TGIS_ClipFrameResult GisMakeClipFrame(const std::vector<const TGIS_Shape*>& polygons, const TGIS_OverlayOptions& options)
{
    TGIS_ClipFrameResult result;
    TGIS_Feedback own;
    TGIS_Feedback& fb = options.Feedback ? *options.Feedback : own;
    auto data = std::make_unique<TGIS_ClipFrame::Data>();
    std::vector<const TGIS_Shape*> members;
    qint64 vertices = 0;
    bool cells = true;
    data->extent = GisNoWorld();
    for (const TGIS_Shape* s : polygons) {
        if (!s)
            continue;
        members.push_back(s);
        vertices += s->GetNumPoints();
        // A single member of another type or with Z sends the whole set to the plain union.
        cells = cells && s->ShapeType() == TGIS_ShapeType::Polygon && !hasZ(*s);
        if (s->GetNumPoints() > 0)
            data->extent.include(s->Extent());
    }
    if (cells && vertices > kCellFrameVertices && !data->extent.isEmpty()) {
        bool cancelled = false;
        const int threads = threadCount(options, qint64(1) << (2 * kCutDepth));
        // Without any area (no piece) the union made whole says what there is.
        if (makeCellFrame(members, data->extent, threads, fb, *data, &cancelled) && !data->pieces.empty()) {
            // The union may be needed long after this call, when the caller's shapes may be gone,
            // so the frame keeps copies.
            for (const TGIS_Shape* s : members)
                data->polygons.push_back(s->CreateCopy());
            result.Frame = std::make_unique<TGIS_ClipFrame>(std::move(data));
            return result;
        }
        if (cancelled) {
            result.Status = TGIS_OverlayStatus::Cancelled;
            return result;
        }
        // A failed attempt may have left part of its results behind; they are cleared before the
        // whole union takes over.
        data->pieces.clear();
        data->cells = {};
        data->outline.reset();
    }
    TGIS_UnionResult u = GisUnionGroups({members}, options);
    result.Status = u.Status;
    result.Error = u.Error;
    // Status can be Done while Frame stays null, when the union is empty or not a polygon, so
    // callers must check both.
    if (u.Status != TGIS_OverlayStatus::Done || !u.Shapes[0] || u.Shapes[0]->ShapeType() != TGIS_ShapeType::Polygon)
        return result;
    data->whole = std::move(u.Shapes[0]);
    data->extent = data->whole->Extent();
    result.Frame = std::make_unique<TGIS_ClipFrame>(std::move(data));
    return result;
}

TGIS_ClipResult GisClipShapes(const std::vector<const TGIS_Shape*>& shapes, const TGIS_ClipFrame& frame,
                              const TGIS_OverlayOptions& options)
{
    const TGIS_ClipFrame::Data& d = frame.data();
    if (d.whole)
        return GisClipShapes(shapes, *d.whole, options);
    TGIS_Feedback own;
    TGIS_Feedback& fb = options.Feedback ? *options.Feedback : own;
    const qint64 n = qint64(shapes.size());
    fb.Start(n);
    // The setup only points into the frame, which must therefore outlive the call.
    ClipSetup setup;
    setup.extent = d.extent;
    setup.outline = d.outline.get();
    setup.pieces = &d.pieces;
    // Where the pieces do not serve, the union of the polygons, made once.
    setup.whole = [&d](QString* error) -> const TGIS_Shape* {
        // Several workers can ask at the same moment: one makes the union and the others wait. A
        // failure is kept as well, so later calls get the same error without another try.
        std::call_once(d.unitedOnce, [&d] {
            std::vector<const TGIS_Shape*> members;
            for (const auto& s : d.polygons)
                members.push_back(s.get());
            TGIS_OverlayOptions one;
            // This runs inside a worker of the clip, so it starts no further threads; the caller's
            // feedback, which is counting shapes, is not passed on.
            one.Threads = 1;
            TGIS_UnionResult u = GisUnionGroups({members}, one);
            if (u.Status == TGIS_OverlayStatus::Done && u.Shapes[0])
                d.united = std::move(u.Shapes[0]);
            else
                d.unitedError = u.Error;
        });
        *error = d.unitedError;
        return d.united.get();
    };
    return clipBySetup(shapes, setup, threadCount(options, n), fb);
}
