#include "kernel/GisOverlay_p.h"

#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>
#include <memory>

// The clip of shapes by one frame shape: a frame of many vertices is cut into
// pieces on all workers first, then every shape is cut by the pieces near it.

using namespace gisoverlay;

namespace {

// Hands the calling thread's reports to the caller's feedback and its cancel back.
class ForwardFeedback : public TGIS_Feedback {
public:
    explicit ForwardFeedback(TGIS_Feedback& outer) : m_outer(outer) {}
    void Progress(qint64, qint64) override
    {
        m_outer.Progress(m_outer.Done(), m_outer.Total());
        if (m_outer.IsCancelled())
            Cancel();
    }

private:
    TGIS_Feedback& m_outer;
};

// The frame cut into pieces of few vertices, cell by cell of the grid over its
// extent, each cell's pieces in the order the cut makes them. Empty when the
// frame is small or cannot be cut (then the whole frame serves every shape).
std::vector<PieceData> cutFramePieces(const TGIS_Shape& frame, const FlatGeom& frameFlat, int threads,
                                      TGIS_Feedback& outer, bool* cancelled)
{
    *cancelled = false;
    const TGIS_Extent box = frame.Extent();
    if (frame.GetNumPoints() <= kPieceVertices || box.isEmpty())
        return {};
    constexpr int side = 1 << kCutDepth;
    auto xAt = [&](int i) { return i == side ? box.XMax : box.XMin + box.width() * i / side; };
    auto yAt = [&](int j) { return j == side ? box.YMax : box.YMin + box.height() * j / side; };
    struct CutWorker {
        GisGeosContext ctx;
        GisGeosGeom geom{nullptr, GisGeosGeomDeleter{}};
        bool ready = false;
    };
    const int n = std::min(threads, side * side);
    std::vector<std::unique_ptr<CutWorker>> workers;
    for (int w = 0; w < n; ++w)
        workers.push_back(std::make_unique<CutWorker>());
    std::vector<std::vector<PieceData>> perCell(size_t(side * side));
    auto work = [&](int w, qint64 c) -> QString {
        CutWorker& cw = *workers[size_t(w)];
        GisGeosContext& ctx = cw.ctx;
        GEOSContextHandle_t h = ctx.handle();
        const int i = int(c % side), j = int(c / side);
        const TGIS_Extent cell{xAt(i), yAt(j), xAt(i + 1), yAt(j + 1)};
        // Only the frame's polygons and holes near the cell: converting the
        // whole frame for every cell cost more than the cut itself.
        GisGeosGeom near = unflattenNear(ctx, frameFlat, cell);
        if (!near && !cw.ready) {
            ctx.clearError();
            cw.ready = true;
            cw.geom = frameOf(ctx, frame, frameFlat);
        }
        const GEOSGeometry* source = near ? near.get() : cw.geom.get();
        if (!source)
            return ctx.lastError();
        if (GEOSisEmpty_r(h, source) != 0)
            return {};
        GisGeosGeom rect = GisGeosOwn(ctx, GEOSGeom_createRectangle_r(h, cell.XMin, cell.YMin, cell.XMax, cell.YMax));
        GisGeosGeom part = rect ? GisGeosOwn(ctx, GEOSIntersection_r(h, source, rect.get())) : nullptr;
        if (!part)
            return ctx.lastError();
        if (GEOSisEmpty_r(h, part.get()) != 0)
            return {};
        part = polygonalPart(ctx, std::move(part));
        if (!part)
            return {};
        std::vector<FramePiece> pieces;
        if (!cutFrame(ctx, std::move(part), cell, kCutDepth, pieces))
            return ctx.lastError();
        for (const FramePiece& p : pieces) {
            FlatGeom flat = flatten(ctx, p.geom.get());
            if (flat.empty())
                return ctx.lastError();
            perCell[size_t(c)].push_back({p.box, std::move(flat)});
        }
        return {};
    };
    // The cells with the most of the frame's points first, so that no worker
    // starts a heavy one last.
    std::vector<qint64> weight(size_t(side * side), 0), order(size_t(side * side));
    auto cellOf = [&](double v, double lo, double span) {
        return std::clamp(int(std::floor((v - lo) / span * side)), 0, side - 1);
    };
    for (int p = 0; p < frame.GetNumParts(); ++p) {
        const TGIS_PartView v = frame.GetPartView(p);
        for (int i = 0; i < v.Count; ++i)
            ++weight[size_t(cellOf(v.y(i), box.YMin, box.height()) * side + cellOf(v.x(i), box.XMin, box.width()))];
    }
    for (size_t c = 0; c < order.size(); ++c)
        order[c] = qint64(c);
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) { return weight[size_t(a)] > weight[size_t(b)]; });
    ForwardFeedback fb(outer);
    fb.Start(side * side);
    QString error;
    const TGIS_OverlayStatus st = ParallelRun(side * side, n, fb).run(work, &error, &order);
    *cancelled = st == TGIS_OverlayStatus::Cancelled;
    if (st != TGIS_OverlayStatus::Done)
        return {};
    std::vector<PieceData> out;
    for (auto& cell : perCell)
        for (PieceData& p : cell)
            out.push_back(std::move(p));
    return out;
}

struct ClipWorker {
    GisGeosContext ctx;
    const ClipSetup* setup = nullptr;
    PreparedGeom frame; // the whole frame, made when first needed
    // The pieces in this worker's context, each made when first needed.
    std::vector<GisGeosGeom> pieces;
    bool piecesFailed = false;
    std::vector<quint32> scratch;
    QString setupError;

    bool hasPieces() const { return setup->pieces && !setup->pieces->empty() && !piecesFailed; }

    const GEOSGeometry* piece(size_t k)
    {
        if (pieces.empty())
            pieces.resize(setup->pieces->size());
        if (!pieces[k]) {
            pieces[k] = unflatten(ctx, (*setup->pieces)[k].geom);
            // The whole frame still answers every shape, only slower.
            if (!pieces[k])
                piecesFailed = true;
        }
        return pieces[k].get();
    }

    // The whole frame, prepared; null when it cannot be made (setupError says why).
    const GEOSGeometry* wholeFrame()
    {
        if (!frame.geom && setupError.isEmpty()) {
            QString why;
            if (const TGIS_Shape* whole = setup->whole(&why)) {
                static const FlatGeom none;
                frame.geom = frameOf(ctx, *whole, setup->wholeFlat ? *setup->wholeFlat : none);
                why = ctx.lastError();
            }
            if (!frame.geom || !preparedOf(ctx, frame)) {
                setupError = QStringLiteral("切出用のポリゴンを準備できませんでした：%1").arg(why);
                frame.geom.reset();
            }
        }
        return frame.geom.get();
    }

    // The shape's geometry cut by the frame: by the whole frame, or piece by
    // piece near its extent with the cuts united again, which closes the seams
    // along the cut lines (lines are merged across them). Cutting by the
    // small pieces is much cheaper than by a frame of many vertices, and so is
    // uniting the shape-sized cuts. Null when GEOS fails.
    GisGeosGeom cutByFrame(const GEOSGeometry* g, const TGIS_Extent& e, int dim)
    {
        GEOSContextHandle_t h = ctx.handle();
        std::vector<size_t> near;
        if (hasPieces())
            for (size_t k = 0; k < setup->pieces->size(); ++k)
                if ((*setup->pieces)[k].box.intersects(e))
                    near.push_back(k);
        if (near.empty()) {
            const GEOSGeometry* whole = wholeFrame();
            return GisGeosOwn(ctx, whole ? GEOSIntersection_r(h, g, whole) : nullptr);
        }
        std::vector<GisGeosGeom> cuts;
        for (size_t k : near) {
            const GEOSGeometry* p = piece(k);
            if (!p) {
                const GEOSGeometry* whole = wholeFrame();
                return GisGeosOwn(ctx, whole ? GEOSIntersection_r(h, g, whole) : nullptr);
            }
            GisGeosGeom c = GisGeosOwn(ctx, GEOSIntersection_r(h, g, p));
            if (!c || near.size() == 1)
                return c;
            if (GEOSisEmpty_r(h, c.get()) == 0)
                cuts.push_back(std::move(c));
        }
        if (cuts.empty())
            return GisGeosOwn(ctx, GEOSGeom_createEmptyCollection_r(h, GEOS_GEOMETRYCOLLECTION));
        if (cuts.size() == 1)
            return std::move(cuts.front());
        std::vector<GEOSGeometry*> raw;
        for (auto& c : cuts)
            raw.push_back(c.release());
        GisGeosGeom all =
            GisGeosOwn(ctx, GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, raw.data(), unsigned(raw.size())));
        if (!all)
            return all;
        GisGeosGeom united = GisGeosOwn(ctx, GEOSUnaryUnion_r(h, all.get()));
        if (united && dim == 1 && GisGeosHighestDimension(ctx, united.get()) == 1)
            united = GisGeosOwn(ctx, GEOSLineMerge_r(h, united.get()));
        return united;
    }
};

} // namespace

namespace gisoverlay {

TGIS_ClipResult clipBySetup(const std::vector<const TGIS_Shape*>& shapes, const ClipSetup& setup, int threads,
                            TGIS_Feedback& fb)
{
    TGIS_ClipResult result;
    const qint64 n = qint64(shapes.size());
    result.Shapes.resize(size_t(n));
    std::vector<std::unique_ptr<ClipWorker>> workers;
    for (int w = 0; w < threads; ++w) {
        workers.push_back(std::make_unique<ClipWorker>());
        workers.back()->setup = &setup;
    }
    auto work = [&](int w, qint64 i) -> QString {
        const TGIS_Shape* s = shapes[size_t(i)];
        if (!s)
            return {};
        const TGIS_Extent e = s->Extent();
        if (!e.intersects(setup.extent))
            return {};
        ClipWorker& cw = *workers[size_t(w)];
        GisGeosContext& ctx = cw.ctx;
        GEOSContextHandle_t h = ctx.handle();
        ctx.clearError();
        GisGeosGeom g = GisGeosFromShape(ctx, *s);
        if (!g)
            return conversionError(ctx, *s);
        if (GEOSisEmpty_r(h, g.get()) != 0)
            return {};
        const int dim = GisGeosShapeDimension(s->ShapeType());
        const TGIS_ShapeType pointType = isPointKind(s->ShapeType()) ? s->ShapeType() : TGIS_ShapeType::Unknown;
        FrameOutline::Place place = FrameOutline::Place::Near;
        if (setup.outline) {
            place = setup.outline->place(*s, cw.scratch);
        } else {
            if (!cw.wholeFrame())
                return cw.setupError;
            const GEOSPreparedGeometry* pf = cw.frame.prepared.get();
            const char meets = GEOSPreparedIntersects_r(h, pf, g.get());
            if (meets == kPredicateFailed)
                return operationError(ctx, *s);
            const char inside = meets == 1 ? GEOSPreparedContainsProperly_r(h, pf, g.get()) : 0;
            if (inside == kPredicateFailed)
                return operationError(ctx, *s);
            place = meets == 0 ? FrameOutline::Place::Outside
                               : inside == 1 ? FrameOutline::Place::Inside : FrameOutline::Place::Near;
        }
        if (place == FrameOutline::Place::Outside)
            return {};
        if (place == FrameOutline::Place::Inside) {
            result.Shapes[size_t(i)] = GisGeosToShape(ctx, g.get(), dim, hasZ(*s), pointType);
            return {};
        }
        GisGeosGeom cut = cw.cutByFrame(g.get(), e, dim);
        if (!cut && cw.hasPieces()) {
            // Where the pieces near the shape do not serve, the whole frame does.
            ctx.clearError();
            if (const GEOSGeometry* whole = cw.wholeFrame())
                cut = GisGeosOwn(ctx, GEOSIntersection_r(h, g.get(), whole));
        }
        if (!cut)
            return cw.setupError.isEmpty() ? operationError(ctx, *s) : cw.setupError;
        result.Shapes[size_t(i)] = GisGeosToShape(ctx, cut.get(), dim, hasZ(*s), pointType);
        return {};
    };
    ParallelRun run(n, threads, fb);
    result.Status = run.run(work, &result.Error);
    if (result.Status != TGIS_OverlayStatus::Done)
        result.Shapes.clear();
    return result;
}

} // namespace gisoverlay

TGIS_ClipResult GisClipShapes(const std::vector<const TGIS_Shape*>& shapes, const TGIS_Shape& frame,
                              const TGIS_OverlayOptions& options)
{
    TGIS_Feedback own;
    TGIS_Feedback& fb = options.Feedback ? *options.Feedback : own;
    const qint64 n = qint64(shapes.size());
    fb.Start(n);
    const int threads = threadCount(options, n);

    // The frame is converted once: the workers read it from its flat form,
    // much quicker than sorting out the nesting of its rings again. A frame of
    // many vertices also gets the outline all workers place shapes by.
    FlatGeom frameFlat;
    std::unique_ptr<FrameOutline> outline;
    {
        GisGeosContext ctx;
        if (GisGeosGeom g = GisGeosFromShape(ctx, frame)) {
            frameFlat = flatten(ctx, g.get());
            if (frame.GetNumPoints() > kPieceVertices && !frameFlat.empty()) {
                outline = std::make_unique<FrameOutline>();
                if (!outline->build(frameFlat))
                    outline.reset();
            }
        }
    }
    bool cancelled = false;
    const std::vector<PieceData> pieces = cutFramePieces(frame, frameFlat, threads, fb, &cancelled);
    if (cancelled) {
        TGIS_ClipResult result;
        result.Status = TGIS_OverlayStatus::Cancelled;
        return result;
    }
    ClipSetup setup;
    setup.extent = frame.Extent();
    setup.outline = outline.get();
    setup.pieces = &pieces;
    setup.whole = [&frame](QString*) { return &frame; };
    setup.wholeFlat = &frameFlat;
    return clipBySetup(shapes, setup, threads, fb);
}
