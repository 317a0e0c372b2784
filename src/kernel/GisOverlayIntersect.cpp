/*
 * Intersects input shapes with overlay shapes pair by pair on several workers and returns a piece
 * for each pair that yields a shape. An R-tree over the overlays' extents proposes partners for an
 * input, a prepared intersects test drops those that do not meet it, and the rest go through
 * containment tests or the full overlay. Workers keep their own GEOS context and converted
 * overlays, and results are written to a slot per input. Joining the slots in input order
 * afterwards makes the order of the pieces independent of the number of threads.
 */
#include "kernel/GisOverlay_p.h"

#include "kernel/GisShape.h"
#include "kernel/GisRTree.h"
#include "kernel/GisTopology.h"

#include <algorithm>
#include <memory>

using namespace gisoverlay;

namespace {

// One worker's private state. A GEOS context must not be used by two threads at once, so every
// worker converts the overlays it meets for itself instead of sharing them.
struct IntersectWorker {
    GisGeosContext ctx;
    TGIS_Topology topology;
    std::vector<PreparedGeom> overlay; // converted when first met
    // By overlay index: 1 once a conversion has been tried, whether or not it gave a geometry.
    std::vector<char> converted;
    std::vector<quint32> found;
};

} // namespace

TGIS_IntersectResult GisIntersectShapes(const std::vector<const TGIS_Shape*>& inputs,
                                        const std::vector<const TGIS_Shape*>& overlays,
                                        const TGIS_IntersectParams& params, const TGIS_OverlayOptions& options)
{
    TGIS_IntersectResult result;
    TGIS_Feedback own;
    TGIS_Feedback& fb = options.Feedback ? *options.Feedback : own;
    const qint64 n = qint64(inputs.size());
    fb.Start(n);

    GisRTree tree;
    // Null overlays keep the empty extent and so never enter the tree; this is why the worker can
    // dereference overlays[j] without a test.
    std::vector<TGIS_Extent> extents(overlays.size(), GisNoWorld());
    {
        std::vector<GisRTree::Entry> entries;
        entries.reserve(overlays.size());
        for (size_t j = 0; j < overlays.size(); ++j) {
            if (overlays[j])
                extents[j] = overlays[j]->Extent();
            if (!extents[j].isEmpty())
                entries.push_back({GisRTree::boxOf(extents[j]), quint32(j)});
        }
        tree.build(std::move(entries));
    }

    // Point output between two kinds that are not points means the places where they cross, taken
    // from GetCrossings. If either side is Point, the general intersection below gives the points.
    const bool crossings = params.Output == TGIS_IntersectOutput::Point && params.InputType != TGIS_ShapeType::Point &&
                           params.OverlayType != TGIS_ShapeType::Point;
    // For Line output with a polygon on either side, shapes other than arcs are replaced by their
    // outlines. Two polygons then intersect as lines (dimension 1), not as areas.
    const bool outlines = params.Output == TGIS_IntersectOutput::Line &&
                          (params.InputType == TGIS_ShapeType::Polygon || params.OverlayType == TGIS_ShapeType::Polygon);
    auto asOutline = [outlines](const TGIS_Shape& s) { return outlines && s.ShapeType() != TGIS_ShapeType::Arc; };

    // A call of the worker function writes only to the slot of its own input, so no lock is
    // needed.
    std::vector<std::vector<TGIS_IntersectPiece>> perInput(static_cast<size_t>(n));
    const int threads = threadCount(options, n);
    std::vector<std::unique_ptr<IntersectWorker>> workers;
    for (int w = 0; w < threads; ++w) {
        auto iw = std::make_unique<IntersectWorker>();
        iw->overlay.resize(overlays.size());
        iw->converted.assign(overlays.size(), 0);
        workers.push_back(std::move(iw));
    }

    // Returns an error text; an empty string means success, also for an input that is null, empty
    // or without partners.
    auto work = [&](int w, qint64 i) -> QString {
        const TGIS_Shape* a = inputs[size_t(i)];
        if (!a)
            return {};
        const TGIS_Extent ea = a->Extent();
        if (ea.isEmpty())
            return {};
        IntersectWorker& iw = *workers[size_t(w)];
        GisGeosContext& ctx = iw.ctx;
        GEOSContextHandle_t h = ctx.handle();
        tree.query(ea, iw.found);
        std::vector<int> cand;
        cand.reserve(iw.found.size());
        for (quint32 raw : iw.found) {
            // The tree may set the kPartial bit on an index; it must be masked off before the
            // number is used as a subscript.
            const int j = int(raw & ~GisRTree::kPartial);
            if (extents[size_t(j)].intersects(ea))
                cand.push_back(j);
        }
        if (cand.empty())
            return {};
        // Ascending overlay order makes the pieces of one input come out the same, whatever order
        // the tree found them in.
        std::sort(cand.begin(), cand.end());

        // Drops a message left by an earlier input, so that an error reported below belongs to
        // this one.
        ctx.clearError();
        PreparedGeom ga;
        ga.geom = GisGeosFromShape(ctx, *a);
        if (ga.geom && asOutline(*a))
            ga.geom = outlineOf(ctx, std::move(ga.geom));
        if (!ga.geom)
            return conversionError(ctx, *a);
        // GEOSisEmpty_r gives 0, 1 or, on an exception, 2; testing against 0 skips the input in
        // the last case too.
        if (GEOSisEmpty_r(h, ga.geom.get()) != 0)
            return {};
        const int dimA = asOutline(*a) ? 1 : GisGeosShapeDimension(a->ShapeType());
        auto& out = perInput[size_t(i)];

        for (int j : cand) {
            const TGIS_Shape& b = *overlays[size_t(j)];
            PreparedGeom& gb = iw.overlay[size_t(j)];
            if (!iw.converted[size_t(j)]) {
                iw.converted[size_t(j)] = 1;
                gb.geom = GisGeosFromShape(ctx, b);
                if (gb.geom && asOutline(b))
                    gb.geom = outlineOf(ctx, std::move(gb.geom));
                if (!gb.geom)
                    return conversionError(ctx, b);
            }
            if (!gb.geom || GEOSisEmpty_r(h, gb.geom.get()) != 0)
                continue;
            // It is the overlay that is prepared here, since this worker can use it again for
            // later inputs; the input is prepared only if the second containment test needs it.
            const GEOSPreparedGeometry* pb = preparedOf(ctx, gb);
            if (!pb)
                return operationError(ctx, b);
            const char meets = GEOSPreparedIntersects_r(h, pb, ga.geom.get());
            if (meets == kPredicateFailed)
                return operationError(ctx, *a);
            if (meets == 0)
                continue;

            TGIS_IntersectPiece piece;
            piece.Input = int(i);
            piece.Overlay = j;
            piece.InputAsOutline = asOutline(*a);
            piece.OverlayAsOutline = asOutline(b);
            if (crossings) {
                const std::vector<TGIS_Point3D> pts = iw.topology.GetCrossings(*a, b);
                if (pts.empty()) {
                    // No points can mean no crossing or a failure; only the error text tells them
                    // apart.
                    if (!iw.topology.LastError().isEmpty())
                        return QStringLiteral("%1（UID %2）").arg(iw.topology.LastError()).arg(a->Uid());
                    continue;
                }
                const bool z = hasZ(*a) || hasZ(b);
                piece.Shape = std::make_unique<TGIS_Shape>(TGIS_ShapeType::Point,
                                                           z ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY);
                piece.Shape->AddPart();
                for (const TGIS_Point3D& p : pts)
                    piece.Shape->AddPoint3D(p);
                out.push_back(std::move(piece));
                continue;
            }

            const int dimB = asOutline(b) ? 1 : GisGeosShapeDimension(b.ShapeType());
            const int dim = std::min(dimA, dimB);
            const bool withZ = hasZ(*a) || hasZ(b);
            // When both sides are point kinds, the input's kind is used for the result.
            const TGIS_ShapeType pointType = isPointKind(a->ShapeType())  ? a->ShapeType()
                                             : isPointKind(b.ShapeType()) ? b.ShapeType()
                                                                          : TGIS_ShapeType::Unknown;
            const GEOSGeometry* whole = nullptr; // the pair's intersection is this shape itself
            // A geometry properly inside the other is itself the intersection, which saves the
            // costly overlay. The input can be the answer only if it has the result's dimension: a
            // line (1) in a polygon (2) gives dim 1, so the line is tested here. With the polygon
            // as input, the test after this one handles it.
            if (dim == dimA) {
                const char in = GEOSPreparedContainsProperly_r(h, pb, ga.geom.get());
                if (in == kPredicateFailed)
                    return operationError(ctx, *a);
                if (in == 1)
                    whole = ga.geom.get();
            }
            if (!whole && dim == dimB) {
                const GEOSPreparedGeometry* pa = preparedOf(ctx, ga);
                if (!pa)
                    return operationError(ctx, *a);
                const char in = GEOSPreparedContainsProperly_r(h, pa, gb.geom.get());
                if (in == kPredicateFailed)
                    return operationError(ctx, *a);
                if (in == 1)
                    whole = gb.geom.get();
            }
            if (whole) {
                piece.Shape = GisGeosToShape(ctx, whole, dim, withZ, pointType);
            } else {
                GisGeosGeom r = GisGeosOwn(ctx, GEOSIntersection_r(h, ga.geom.get(), gb.geom.get()));
                if (!r)
                    return operationError(ctx, *a);
                piece.Shape = GisGeosToShape(ctx, r.get(), dim, withZ, pointType);
            }
            // A null shape means nothing to report for the pair, not an error.
            if (piece.Shape)
                out.push_back(std::move(piece));
        }
        return {};
    };
    ParallelRun run(n, threads, fb);
    result.Status = run.run(work, &result.Error);
    // Pieces are handed over only after a complete run; a cancelled or failed one returns its
    // status with no partial list.
    if (result.Status == TGIS_OverlayStatus::Done) {
        size_t total = 0;
        for (const auto& v : perInput)
            total += v.size();
        result.Pieces.reserve(total);
        for (auto& v : perInput)
            for (auto& p : v)
                result.Pieces.push_back(std::move(p));
    }
    return result;
}
