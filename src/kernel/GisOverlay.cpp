/*
 * Shares numbered work items out to threads, and turns polygon geometries into plain arrays and
 * back so that each worker can build a copy under its own GEOS context. In ParallelRun::run the
 * workers draw chunks from an atomic counter while the calling thread reports progress; the lowest
 * failed index and its message are shared state. cutFrame quarters a large polygon into pieces of
 * few vertices, with polygonalPart dropping stray lines and points. flatten writes a layout list
 * and a coordinate list, which unflatten and unflattenNear read back in the same order.
 */
#include "kernel/GisOverlay_p.h"

#include "kernel/GisShape.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

// The overlay engine's shared machinery: the worker pool that every call runs
// on, the failure messages, and the frame pieces and flat geometries that the
// clip, the clipping frames and the union hand between workers.

namespace gisoverlay {

bool isPointKind(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Point || t == TGIS_ShapeType::MultiPoint;
}

bool hasZ(const TGIS_Shape& s)
{
    return GisDimensionHasZ(s.Dimension());
}

QString conversionError(const GisGeosContext& ctx, const TGIS_Shape& s)
{
    // The GEOS text goes in last, so a percent sign in it is not taken for a place marker.
    return QStringLiteral("図形を変換できませんでした（UID %1）：%2").arg(s.Uid()).arg(ctx.lastError());
}

QString operationError(const GisGeosContext& ctx, const TGIS_Shape& s)
{
    return QStringLiteral("図形の演算に失敗しました（UID %1）：%2").arg(s.Uid()).arg(ctx.lastError());
}

// At most one thread per work item and at least one even for no work: with 8 cores, 3 items give 3
// threads and 0 items give 1.
int threadCount(const TGIS_OverlayOptions& options, qint64 work)
{
    int n = options.Threads > 0 ? options.Threads : QThread::idealThreadCount();
    n = std::max(1, n);
    return int(std::max<qint64>(1, std::min<qint64>(n, work)));
}

// Work returns an empty string on success and a message on failure. A failure outranks a cancel in
// the returned status, and *error is written only for Failed. The shared counters are not reset
// here.
TGIS_OverlayStatus ParallelRun::run(const Work& work, QString* error, const std::vector<qint64>* order)
{
    // Small chunks: a worker that meets a run of heavy items at the end
    // does not keep the others waiting long.
    const qint64 chunk = std::clamp<qint64>(m_count / (qint64(m_threads) * 64), 1, 64);
    auto body = [this, chunk, &work, order](int w) {
        for (;;) {
            // The atomic add gives each chunk to one worker. With 5000 items on 8 threads a chunk
            // is 5000 / 512 = 9 items; 100000 items would give 195, capped at 64.
            const qint64 first = m_next.fetch_add(chunk);
            if (first >= m_count || m_feedback.IsCancelled())
                break;
            const qint64 last = std::min(m_count, first + chunk);
            for (qint64 k = first; k < last && !m_feedback.IsCancelled(); ++k) {
                const qint64 index = order ? (*order)[size_t(k)] : k;
                // Items before the lowest failure still run, since one of them may fail too and
                // must then win. With an order list a later k can carry a smaller index, hence
                // continue and not break.
                if (index > m_failedAt.load())
                    continue;
                QString failure;
                // An exception that left the thread's function would terminate the program, so it
                // becomes an ordinary failure of this item.
                try {
                    failure = work(w, index);
                } catch (const std::exception& e) {
                    failure = QStringLiteral("図形の演算に失敗しました：%1").arg(QString::fromLocal8Bit(e.what()));
                }
                if (!failure.isEmpty())
                    fail(index, failure);
                m_feedback.Advance();
            }
        }
        // Counted under the mutex, so that waitReporting cannot miss the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard lock(m_mutex);
        ++m_finished;
        m_wake.notify_all();
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(m_threads));
    int started = 0;
    try {
        for (; started < m_threads; ++started)
            workers.emplace_back(body, started);
    } catch (const std::system_error&) {
        // No more threads to be had: those started share out the work.
    }
    {
        std::lock_guard lock(m_mutex);
        // Set before waitReporting compares it with m_finished. The minimum of 1 stands for the
        // calling thread, which runs the body itself when no worker started.
        m_started = std::max(started, 1);
    }
    if (started == 0)
        body(0); // not one: this thread does it all
    waitReporting();
    // Joining is required before the thread objects are destroyed, and it lets m_failure be read
    // below without the lock.
    for (auto& t : workers)
        t.join();
    if (m_failedAt.load() != std::numeric_limits<qint64>::max()) {
        *error = m_failure;
        return TGIS_OverlayStatus::Failed;
    }
    if (m_feedback.IsCancelled())
        return TGIS_OverlayStatus::Cancelled;
    return TGIS_OverlayStatus::Done;
}

// Keeps the failure of the lowest index whatever order they arrive in: after 7, a failure at 3
// replaces it and one at 5 is ignored. The test is repeated under the lock so that index and
// message stay a pair.
void ParallelRun::fail(qint64 index, const QString& text)
{
    std::lock_guard lock(m_mutex);
    if (index < m_failedAt.load()) {
        m_failedAt.store(index);
        m_failure = text;
    }
}

void ParallelRun::waitReporting()
{
    // A first report at once: the busy display shows, and a stop asked
    // for already is heard before any work is kept.
    m_feedback.ReportNow();
    for (;;) {
        bool finished = false;
        {
            std::unique_lock lock(m_mutex);
            // Returns as soon as the last worker signals, or after 40 ms with the condition still
            // false, which gives the feedback its turn.
            finished = m_wake.wait_for(lock, std::chrono::milliseconds(40),
                                       [this] { return m_finished == m_started; });
        }
        if (finished)
            break;
        // Runs with the mutex released, so a slow report does not hold up workers that are
        // finishing or failing.
        m_feedback.ReportWhenDue();
    }
}

// Built on first use and kept in pg. The prepared geometry refers to pg.geom and is freed through
// ctx's handle, so both must outlive it. Null when there is no geometry or preparing fails.
const GEOSPreparedGeometry* preparedOf(GisGeosContext& ctx, PreparedGeom& pg)
{
    if (!pg.prepared && pg.geom)
        pg.prepared = GisGeosPrepared(GEOSPrepare_r(ctx.handle(), pg.geom.get()), GisGeosPreparedDeleter{ctx.handle()});
    return pg.prepared.get();
}

// For polygons this gives the rings as lines. Null input passes through, and a null result
// otherwise means that GEOS failed.
GisGeosGeom outlineOf(GisGeosContext& ctx, GisGeosGeom g)
{
    if (!g)
        return g;
    return GisGeosOwn(ctx, GEOSBoundary_r(ctx.handle(), g.get()));
}

// ---------------------------------------------------------------- frame pieces and flat geometries

GisGeosGeom polygonalPart(GisGeosContext& ctx, GisGeosGeom g)
{
    GEOSContextHandle_t h = ctx.handle();
    const int type = GEOSGeomTypeId_r(h, g.get());
    if (type == GEOS_POLYGON || type == GEOS_MULTIPOLYGON)
        return g;
    std::vector<GEOSGeometry*> polys;
    const int n = GEOSGetNumGeometries_r(h, g.get());
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* part = GEOSGetGeometryN_r(h, g.get(), i);
        const int t = GEOSGeomTypeId_r(h, part);
        // Members belong to g, which is freed on return, so they are cloned; the new collection
        // takes over the clones.
        if ((t == GEOS_POLYGON || t == GEOS_MULTIPOLYGON) && GEOSisEmpty_r(h, part) == 0)
            polys.push_back(GEOSGeom_clone_r(h, part));
    }
    if (polys.empty())
        return GisGeosOwn(ctx, nullptr);
    return GisGeosOwn(ctx, GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, polys.data(), unsigned(polys.size())));
}

// Appends pieces to out, each with the box it was cut to. An empty geometry adds none and still
// succeeds. On false, out may already hold some pieces of the unfinished cut.
bool cutFrame(GisGeosContext& ctx, GisGeosGeom g, const TGIS_Extent& box, int depth, std::vector<FramePiece>& out)
{
    GEOSContextHandle_t h = ctx.handle();
    if (GEOSisEmpty_r(h, g.get()) != 0)
        return true;
    // The depth limit ends the recursion where quartering does not bring the vertex count down, as
    // with many vertices crowded at one spot.
    if (depth >= kMaxPieceDepth || GEOSGetNumCoordinates_r(h, g.get()) <= kPieceVertices) {
        out.push_back({box, std::move(g)});
        return true;
    }
    const double mx = (box.XMin + box.XMax) / 2.0, my = (box.YMin + box.YMax) / 2.0;
    // A box from (0,0) to (8,4) splits at x = 4 and y = 2. Neighbouring quarters share their edge,
    // so no gap opens between pieces.
    const TGIS_Extent quarters[4] = {{box.XMin, box.YMin, mx, my},
                                     {mx, box.YMin, box.XMax, my},
                                     {box.XMin, my, mx, box.YMax},
                                     {mx, my, box.XMax, box.YMax}};
    for (const TGIS_Extent& q : quarters) {
        GisGeosGeom rect = GisGeosOwn(ctx, GEOSGeom_createRectangle_r(h, q.XMin, q.YMin, q.XMax, q.YMax));
        if (!rect)
            return false;
        GisGeosGeom part = GisGeosOwn(ctx, GEOSIntersection_r(h, g.get(), rect.get()));
        if (!part)
            return false;
        if (GEOSisEmpty_r(h, part.get()) != 0)
            continue;
        part = polygonalPart(ctx, std::move(part));
        if (part && !cutFrame(ctx, std::move(part), q, depth + 1, out))
            return false;
    }
    return true;
}

namespace {

// Layout in depth-first order: a polygon is its type, its ring count and each ring's point count;
// a collection is its type, its member count and then its members. A 2D polygon with a 5-point
// shell and a 4-point hole gives GEOS_POLYGON, 2, 5, 4 and 18 doubles. Types other than polygons
// and collections fail.
bool flattenInto(GEOSContextHandle_t h, const GEOSGeometry* g, FlatGeom& out)
{
    const int type = GEOSGeomTypeId_r(h, g);
    out.layout.push_back(type);
    if (type == GEOS_POLYGON) {
        if (GEOSisEmpty_r(h, g) != 0) {
            out.layout.push_back(0);
            return true;
        }
        const int holes = GEOSGetNumInteriorRings_r(h, g);
        if (holes < 0)
            return false;
        out.layout.push_back(holes + 1);
        // Index -1 stands for the shell, so it is stored first, where unflattenAt expects it.
        for (int r = -1; r < holes; ++r) {
            const GEOSGeometry* ring = r < 0 ? GEOSGetExteriorRing_r(h, g) : GEOSGetInteriorRingN_r(h, g, r);
            const GEOSCoordSequence* seq = ring ? GEOSGeom_getCoordSeq_r(h, ring) : nullptr;
            unsigned size = 0;
            if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size))
                return false;
            out.layout.push_back(int(size));
            const size_t at = out.coords.size();
            out.coords.resize(at + size_t(size) * (out.z ? 3 : 2));
            if (size > 0 && !GEOSCoordSeq_copyToBuffer_r(h, seq, out.coords.data() + at, out.z ? 1 : 0, 0))
                return false;
        }
        return true;
    }
    if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
        const int n = GEOSGetNumGeometries_r(h, g);
        if (n < 0)
            return false;
        out.layout.push_back(n);
        for (int k = 0; k < n; ++k)
            if (!flattenInto(h, GEOSGetGeometryN_r(h, g, k), out))
                return false;
        return true;
    }
    return false;
}

} // namespace

// One z flag, taken from the whole geometry, sets 2 or 3 doubles per point for every ring. A
// failure gives a default FlatGeom, not a half-filled one.
FlatGeom flatten(GisGeosContext& ctx, const GEOSGeometry* g)
{
    FlatGeom out;
    out.z = GEOSHasZ_r(ctx.handle(), g) == 1;
    if (!flattenInto(ctx.handle(), g, out))
        return {};
    return out;
}

namespace {

// The ring of size points at coord lies clear of box (closed boxes).
bool ringClearOf(const FlatGeom& f, size_t coord, int size, const TGIS_Extent& box)
{
    const int dims = f.z ? 3 : 2;
    TGIS_Extent e = GisNoWorld();
    const double* d = f.coords.data() + coord;
    for (int i = 0; i < size; ++i, d += dims)
        e.include(TGIS_Point(d[0], d[1]));
    // Strict comparisons keep a ring that only touches the box. A ring without points counts as
    // clear.
    return size == 0 || e.XMin > box.XMax || e.XMax < box.XMin || e.YMin > box.YMax || e.YMax < box.YMin;
}

// The geometry at `at`; with a box, only the polygons and holes whose extent
// meets it: the rest lies wholly outside the box, so an intersection with the
// box comes out the same without them (*skipped when nothing is left).
GEOSGeometry* unflattenAt(GEOSContextHandle_t h, const FlatGeom& f, size_t& at, size_t& coord,
                          const TGIS_Extent* box, bool* skipped)
{
    const int dims = f.z ? 3 : 2;
    const int type = f.layout[at++];
    const int n = f.layout[at++];
    *skipped = false;
    if (type == GEOS_POLYGON) {
        if (n == 0)
            return GEOSGeom_createEmptyPolygon_r(h);
        std::vector<GEOSGeometry*> rings;
        for (int r = 0; r < n; ++r) {
            const int size = f.layout[at++];
            if (box && ringClearOf(f, coord, size, *box)) {
                // Both cursors must also move past what is left out, or the following rings and
                // members would be read from the wrong place.
                coord += size_t(size) * size_t(dims);
                if (r > 0)
                    continue;
                // Without its shell nothing of the polygon reaches the box.
                for (++r; r < n; ++r)
                    coord += size_t(f.layout[at++]) * size_t(dims);
                *skipped = true;
                // Null with *skipped set means left out; null without it means failure, and the
                // caller then frees what it has built.
                return nullptr;
            }
            GEOSCoordSequence* seq =
                GEOSCoordSeq_copyFromBuffer_r(h, f.coords.data() + coord, unsigned(size), f.z ? 1 : 0, 0);
            coord += size_t(size) * size_t(dims);
            GEOSGeometry* ring = seq ? GEOSGeom_createLinearRing_r(h, seq) : nullptr;
            if (!ring) {
                for (GEOSGeometry* made : rings)
                    GEOSGeom_destroy_r(h, made);
                return nullptr;
            }
            rings.push_back(ring);
        }
        // The shell is always rings.front(), since a polygon without it has returned above. The
        // polygon takes over the rings.
        return GEOSGeom_createPolygon_r(h, rings.front(), rings.data() + 1, unsigned(rings.size() - 1));
    }
    std::vector<GEOSGeometry*> members;
    for (int k = 0; k < n; ++k) {
        bool gone = false;
        GEOSGeometry* m = unflattenAt(h, f, at, coord, box, &gone);
        // Tested before the null check, because a member that was left out is null too.
        if (gone)
            continue;
        if (!m) {
            for (GEOSGeometry* made : members)
                GEOSGeom_destroy_r(h, made);
            return nullptr;
        }
        members.push_back(m);
    }
    *skipped = n > 0 && members.empty();
    return *skipped ? nullptr : GEOSGeom_createCollection_r(h, type, members.data(), unsigned(members.size()));
}

} // namespace

GisGeosGeom unflatten(GisGeosContext& ctx, const FlatGeom& f)
{
    size_t at = 0, coord = 0;
    bool skipped = false;
    return GisGeosOwn(ctx, f.empty() ? nullptr : unflattenAt(ctx.handle(), f, at, coord, nullptr, &skipped));
}

// When nothing lies near the box the result is an empty collection, so that null keeps meaning a
// failure or an empty FlatGeom.
GisGeosGeom unflattenNear(GisGeosContext& ctx, const FlatGeom& f, const TGIS_Extent& box)
{
    size_t at = 0, coord = 0;
    bool skipped = false;
    GisGeosGeom g = GisGeosOwn(ctx, f.empty() ? nullptr : unflattenAt(ctx.handle(), f, at, coord, &box, &skipped));
    if (skipped)
        return GisGeosOwn(ctx, GEOSGeom_createEmptyCollection_r(ctx.handle(), GEOS_GEOMETRYCOLLECTION));
    return g;
}

// Prefers the flat copy and converts the shape itself when there is none or it cannot be rebuilt.
GisGeosGeom frameOf(GisGeosContext& ctx, const TGIS_Shape& frame, const FlatGeom& flat)
{
    if (!flat.empty())
        if (GisGeosGeom g = unflatten(ctx, flat))
            return g;
    return GisGeosFromShape(ctx, frame);
}

} // namespace gisoverlay
