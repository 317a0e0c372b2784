#include "kernel/GisOverlay.h"

#include "kernel/GisGeos_p.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisRTree.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace {

constexpr char kPredicateFailed = 2;
// A frame with more vertices than this is cut into pieces of at most this many.
constexpr int kPieceVertices = 512;
constexpr int kMaxPieceDepth = 12;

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
    return QStringLiteral("図形を変換できませんでした（UID %1）：%2").arg(s.Uid()).arg(ctx.lastError());
}

QString operationError(const GisGeosContext& ctx, const TGIS_Shape& s)
{
    return QStringLiteral("図形の演算に失敗しました（UID %1）：%2").arg(s.Uid()).arg(ctx.lastError());
}

int threadCount(const TGIS_OverlayOptions& options, qint64 work)
{
    int n = options.Threads > 0 ? options.Threads : QThread::idealThreadCount();
    n = std::max(1, n);
    return int(std::max<qint64>(1, std::min<qint64>(n, work)));
}

// Runs work(worker, index) for every index on the workers and waits on the
// calling thread, which reports progress. Indexes are handed out in chunks in
// increasing order (through `order` when given, a permutation of the indexes).
// work gives an empty text on success, else the failure. After a failure the
// indexes above it are skipped; the failure of the lowest index is the one
// reported, as the serial loop would meet it first.
class ParallelRun {
public:
    using Work = std::function<QString(int worker, qint64 index)>;

    ParallelRun(qint64 count, int threads, TGIS_OverlayFeedback& feedback)
        : m_count(count), m_threads(threads), m_feedback(feedback)
    {
    }

    TGIS_OverlayStatus run(const Work& work, QString* error, const std::vector<qint64>* order = nullptr)
    {
        // Small chunks: a worker that meets a run of heavy items at the end
        // does not keep the others waiting long.
        const qint64 chunk = std::clamp<qint64>(m_count / (qint64(m_threads) * 64), 1, 64);
        auto body = [this, chunk, &work, order](int w) {
            for (;;) {
                const qint64 first = m_next.fetch_add(chunk);
                if (first >= m_count || m_feedback.IsCancelled())
                    break;
                const qint64 last = std::min(m_count, first + chunk);
                for (qint64 k = first; k < last && !m_feedback.IsCancelled(); ++k) {
                    const qint64 index = order ? (*order)[size_t(k)] : k;
                    if (index > m_failedAt.load())
                        continue;
                    QString failure;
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
            m_started = std::max(started, 1);
        }
        if (started == 0)
            body(0); // not one: this thread does it all
        waitReporting();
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

private:
    void fail(qint64 index, const QString& text)
    {
        std::lock_guard lock(m_mutex);
        if (index < m_failedAt.load()) {
            m_failedAt.store(index);
            m_failure = text;
        }
    }

    void waitReporting()
    {
        using clock = std::chrono::steady_clock;
        const qint64 total = m_feedback.Total();
        const qint64 step = std::max<qint64>(1, total / 500);
        // A first report at once: the busy display shows, and a stop asked
        // for already is heard before any work is kept.
        m_feedback.Progress(m_feedback.Done(), total);
        qint64 reported = m_feedback.Done();
        auto lastReport = clock::now();
        for (;;) {
            bool finished = false;
            {
                std::unique_lock lock(m_mutex);
                finished = m_wake.wait_for(lock, std::chrono::milliseconds(40),
                                           [this] { return m_finished == m_started; });
            }
            if (finished)
                break;
            const qint64 done = m_feedback.Done();
            const auto now = clock::now();
            if (done - reported >= step || now - lastReport >= std::chrono::milliseconds(250)) {
                m_feedback.Progress(done, total);
                reported = done;
                lastReport = now;
            }
        }
    }

    const qint64 m_count;
    const int m_threads;
    int m_started = 0; // under m_mutex: the workers running
    TGIS_OverlayFeedback& m_feedback;
    std::atomic<qint64> m_next{0};
    std::atomic<qint64> m_failedAt{std::numeric_limits<qint64>::max()};
    QString m_failure;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_finished = 0;
};

// A GEOS geometry with its prepared form, made when first asked for.
struct PreparedGeom {
    GisGeosGeom geom;
    GisGeosPrepared prepared;
};

const GEOSPreparedGeometry* preparedOf(GisGeosContext& ctx, PreparedGeom& pg)
{
    if (!pg.prepared && pg.geom)
        pg.prepared = GisGeosPrepared(GEOSPrepare_r(ctx.handle(), pg.geom.get()), GisGeosPreparedDeleter{ctx.handle()});
    return pg.prepared.get();
}

GisGeosGeom outlineOf(GisGeosContext& ctx, GisGeosGeom g)
{
    if (!g)
        return g;
    return GisGeosOwn(ctx, GEOSBoundary_r(ctx.handle(), g.get()));
}

// ---------------------------------------------------------------- clip

struct FramePiece {
    TGIS_Extent box;
    GisGeosGeom geom;
};

// The polygons of g (a cut can leave lines and points along the cut edges,
// which must not reach a line's intersection); null when g has none.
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
        if ((t == GEOS_POLYGON || t == GEOS_MULTIPOLYGON) && GEOSisEmpty_r(h, part) == 0)
            polys.push_back(GEOSGeom_clone_r(h, part));
    }
    if (polys.empty())
        return GisGeosOwn(ctx, nullptr);
    return GisGeosOwn(ctx, GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, polys.data(), unsigned(polys.size())));
}

// Cuts g into quarters of its box until every piece has few vertices, by the
// overlay's robust intersection with each quarter (a rectangle clip can give
// invalid pieces, which a later intersection refuses). Pieces of neighbouring
// boxes meet along the cut lines; a union of neighbours closes those seams.
bool cutFrame(GisGeosContext& ctx, GisGeosGeom g, const TGIS_Extent& box, int depth, std::vector<FramePiece>& out)
{
    GEOSContextHandle_t h = ctx.handle();
    if (GEOSisEmpty_r(h, g.get()) != 0)
        return true;
    if (depth >= kMaxPieceDepth || GEOSGetNumCoordinates_r(h, g.get()) <= kPieceVertices) {
        out.push_back({box, std::move(g)});
        return true;
    }
    const double mx = (box.XMin + box.XMax) / 2.0, my = (box.YMin + box.YMax) / 2.0;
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

// A polygonal geometry laid out flat (its structure, then its coordinates as
// they are), handed from the context that made it to the others: a geometry
// serves only its own context, and this is much quicker to write and read
// than WKB.
struct FlatGeom {
    // Per geometry: its type, then for a polygon its ring count and each
    // ring's point count, for a collection its member count and the members.
    std::vector<int> layout;
    std::vector<double> coords;
    bool z = false;

    bool empty() const { return layout.empty(); }
};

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

// Empty when g is not polygonal (or GEOS fails).
FlatGeom flatten(GisGeosContext& ctx, const GEOSGeometry* g)
{
    FlatGeom out;
    out.z = GEOSHasZ_r(ctx.handle(), g) == 1;
    if (!flattenInto(ctx.handle(), g, out))
        return {};
    return out;
}

// The ring of size points at coord lies clear of box (closed boxes).
bool ringClearOf(const FlatGeom& f, size_t coord, int size, const TGIS_Extent& box)
{
    const int dims = f.z ? 3 : 2;
    TGIS_Extent e = GisNoWorld();
    const double* d = f.coords.data() + coord;
    for (int i = 0; i < size; ++i, d += dims)
        e.include(TGIS_Point(d[0], d[1]));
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
                coord += size_t(size) * size_t(dims);
                if (r > 0)
                    continue;
                // Without its shell nothing of the polygon reaches the box.
                for (++r; r < n; ++r)
                    coord += size_t(f.layout[at++]) * size_t(dims);
                *skipped = true;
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
        return GEOSGeom_createPolygon_r(h, rings.front(), rings.data() + 1, unsigned(rings.size() - 1));
    }
    std::vector<GEOSGeometry*> members;
    for (int k = 0; k < n; ++k) {
        bool gone = false;
        GEOSGeometry* m = unflattenAt(h, f, at, coord, box, &gone);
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

GisGeosGeom unflatten(GisGeosContext& ctx, const FlatGeom& f)
{
    size_t at = 0, coord = 0;
    bool skipped = false;
    return GisGeosOwn(ctx, f.empty() ? nullptr : unflattenAt(ctx.handle(), f, at, coord, nullptr, &skipped));
}

// The part of a flat geometry that can meet box (an empty collection when
// none can); null when GEOS fails.
GisGeosGeom unflattenNear(GisGeosContext& ctx, const FlatGeom& f, const TGIS_Extent& box)
{
    size_t at = 0, coord = 0;
    bool skipped = false;
    GisGeosGeom g = GisGeosOwn(ctx, f.empty() ? nullptr : unflattenAt(ctx.handle(), f, at, coord, &box, &skipped));
    if (skipped)
        return GisGeosOwn(ctx, GEOSGeom_createEmptyCollection_r(ctx.handle(), GEOS_GEOMETRYCOLLECTION));
    return g;
}

// A frame piece, handed from the worker that cut it to the others.
struct PieceData {
    TGIS_Extent box;
    FlatGeom geom;
};

// The frame in a worker's context: from its flat form when there is one, else
// converted anew (which then reports the failure).
GisGeosGeom frameOf(GisGeosContext& ctx, const TGIS_Shape& frame, const FlatGeom& flat)
{
    if (!flat.empty())
        if (GisGeosGeom g = unflatten(ctx, flat))
            return g;
    return GisGeosFromShape(ctx, frame);
}

// Hands the calling thread's reports to the caller's feedback and its cancel back.
class ForwardFeedback : public TGIS_OverlayFeedback {
public:
    explicit ForwardFeedback(TGIS_OverlayFeedback& outer) : m_outer(outer) {}
    void Progress(qint64, qint64) override
    {
        m_outer.Progress(m_outer.Done(), m_outer.Total());
        if (m_outer.IsCancelled())
            Cancel();
    }

private:
    TGIS_OverlayFeedback& m_outer;
};

// The cells of the first 2^kCutDepth x 2^kCutDepth grid are cut on the workers.
constexpr int kCutDepth = 3;

// The frame cut into pieces of few vertices, cell by cell of the grid over its
// extent, each cell's pieces in the order the cut makes them. Empty when the
// frame is small or cannot be cut (then the whole frame serves every shape).
std::vector<PieceData> cutFramePieces(const TGIS_Shape& frame, const FlatGeom& frameFlat, int threads,
                                      TGIS_OverlayFeedback& outer, bool* cancelled)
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

// Points closer than this count as on a segment (GisPointInRing's distance).
constexpr double kOnOutline = 1e-9;

// The outline of a frame of many rings (every ring of its GEOS form) and where
// shapes lie against it, answered from the rings' edges alone: made once and
// then only read, so every worker asks the same one (a prepared GEOS frame
// serves one context, and making its index again on each worker cost as much
// as a worker's share of the clip). A shape counts as inside or outside only
// when none of its vertices and edges comes within the on-segment distance of
// the outline and no ring of the frame lies within it; any shape nearer than
// that goes to the cut, whose intersection covers the same area.
class FrameOutline {
public:
    enum class Place { Outside, Inside, Near };

    // Over the rings of a flat polygonal geometry, which must outlive the
    // outline; false when it has no edges. Edges marked in seam (by their
    // first point; empty: none) lie inside the area with the area on both
    // sides (where two pieces of it meet): they count for where a point lies,
    // but a shape may cross them.
    bool build(const FlatGeom& f, std::vector<char> seam = {})
    {
        m_coords = f.coords.data();
        m_stride = f.z ? 3 : 2;
        m_seam = std::move(seam);
        // The rings' first points (in points), and the last ring's end.
        for (size_t at = 0, point = 0; at < f.layout.size();) {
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
                    const quint32 before = k == first ? end - 2 : k - 1;
                    if (!isSeam(k) && isSeam(before))
                        m_chainStart.push_back(k);
                }
            }
            m_ringChain.push_back(quint32(m_chainStart.size()));
        }
        m_box = {m_box.XMin - kOnOutline, m_box.YMin - kOnOutline, m_box.XMax + kOnOutline, m_box.YMax + kOnOutline};

        // Cells of a few edges each for the edge tests; horizontal bands for
        // the even-odd count of a point.
        m_cols = m_rows = std::clamp(int(std::sqrt(double(outlineEdges) / 4.0)), 1, 1024);
        m_cw = m_box.width() / m_cols;
        m_ch = m_box.height() / m_rows;
        m_bands = std::clamp(int(edges / 32), 1, 1 << 16);
        m_bh = m_box.height() / m_bands;
        if (!(m_cw > 0 && m_ch > 0 && m_bh > 0))
            return false;
        m_cellStart.assign(size_t(m_cols) * size_t(m_rows) + 1, 0);
        m_bandStart.assign(size_t(m_bands) + 1, 0);
        std::vector<quint32> cellFill, bandFill;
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

    // Where a shape lies; seen is the caller's own scratch space.
    Place place(const TGIS_Shape& s, std::vector<quint32>& seen) const
    {
        std::vector<TGIS_PartView> parts;
        parts.reserve(size_t(s.GetNumParts()));
        for (int p = 0; p < s.GetNumParts(); ++p)
            parts.push_back(s.GetPartView(p));
        return place(GisGeosShapeDimension(s.ShapeType()), parts, s.Extent(), seen);
    }

    // Where parts of a dimension (0 points, 1 lines, 2 rings of an area,
    // even-odd) within an extent lie.
    Place place(int dim, const std::vector<TGIS_PartView>& parts, const TGIS_Extent& e,
                std::vector<quint32>& seen) const
    {
        // Their vertices and edges against the outline's edges near them.
        for (const TGIS_PartView& v : parts) {
            if (v.Count == 1 || dim == 0) {
                for (int i = 0; i < v.Count; ++i)
                    if (meetsOutline(TGIS_Point(v.x(i), v.y(i)), TGIS_Point(v.x(i), v.y(i))))
                        return Place::Near;
                continue;
            }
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
        return Place::Near;
    }

private:
    // Whether p lies in the area of the rings (even-odd) or on one of them.
    static bool withinParts(const std::vector<TGIS_PartView>& parts, const TGIS_Point& p)
    {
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

    TGIS_Point pointAt(quint32 k) const
    {
        const double* d = m_coords + size_t(k) * size_t(m_stride);
        return TGIS_Point(d[0], d[1]);
    }
    bool isSeam(quint32 k) const { return !m_seam.empty() && m_seam[k] != 0; }
    // Edge k runs from point k to point k + 1 of its ring.
    template <typename F>
    void forEachEdge(F&& f) const
    {
        for (size_t r = 0; r + 1 < m_ringStart.size(); ++r)
            for (quint32 k = m_ringStart[r]; k + 1 < m_ringStart[r + 1]; ++k)
                f(k);
    }
    quint32 ringOf(quint32 k) const
    {
        return quint32(std::upper_bound(m_ringStart.begin(), m_ringStart.end(), k) - m_ringStart.begin() - 1);
    }

    static TGIS_Extent boxOf(const TGIS_Point& a, const TGIS_Point& b)
    {
        return {std::min(a.X, b.X) - kOnOutline, std::min(a.Y, b.Y) - kOnOutline, std::max(a.X, b.X) + kOnOutline,
                std::max(a.Y, b.Y) + kOnOutline};
    }
    int col(double x) const { return std::clamp(int(std::floor((x - m_box.XMin) / m_cw)), 0, m_cols - 1); }
    int row(double y) const { return std::clamp(int(std::floor((y - m_box.YMin) / m_ch)), 0, m_rows - 1); }
    int band(double y) const { return std::clamp(int(std::floor((y - m_box.YMin) / m_bh)), 0, m_bands - 1); }

    static double orient(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& c)
    {
        return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
    }

    // Whether two segments cross, touch or come within the distance; in doubt
    // (collinear or nearly so) they count as meeting.
    static bool segmentsMeet(const TGIS_Point& p, const TGIS_Point& q, const TGIS_Point& a, const TGIS_Point& b)
    {
        if (GisDistanceToSegment(p, a, b) <= kOnOutline || GisDistanceToSegment(q, a, b) <= kOnOutline ||
            GisDistanceToSegment(a, p, q) <= kOnOutline || GisDistanceToSegment(b, p, q) <= kOnOutline)
            return true;
        const double d1 = orient(a, b, p), d2 = orient(a, b, q);
        const double d3 = orient(p, q, a), d4 = orient(p, q, b);
        return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) && ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
    }

    // Whether the segment p-q (a point when p is q) meets an edge of the outline.
    bool meetsOutline(const TGIS_Point& p, const TGIS_Point& q) const
    {
        const TGIS_Extent e = boxOf(p, q);
        if (!e.intersects(m_box))
            return false;
        for (int r = row(e.YMin); r <= row(e.YMax); ++r)
            for (int c = col(e.XMin); c <= col(e.XMax); ++c) {
                const size_t cell = size_t(r) * size_t(m_cols) + size_t(c);
                for (quint32 k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
                    const TGIS_Point a = pointAt(m_cellEdges[k]), b = pointAt(m_cellEdges[k] + 1);
                    if (e.intersects(boxOf(a, b)) && segmentsMeet(p, q, a, b))
                        return true;
                }
            }
        return false;
    }

    // Even-odd over every ring: a ray to the right counts the edges it crosses.
    GisPointLocation locate(const TGIS_Point& p) const
    {
        if (!m_box.contains(p))
            return GisPointLocation::Outside;
        const int b = band(p.Y);
        bool inside = false;
        for (quint32 k = m_bandStart[size_t(b)]; k < m_bandStart[size_t(b) + 1]; ++k) {
            const TGIS_Point s = pointAt(m_bandEdges[k]), t = pointAt(m_bandEdges[k] + 1);
            if (boxOf(s, t).contains(p) && GisDistanceToSegment(p, s, t) <= kOnOutline)
                return GisPointLocation::Boundary;
            if ((t.Y > p.Y) != (s.Y > p.Y)) {
                const double x = t.X + (p.Y - t.Y) * (s.X - t.X) / (s.Y - t.Y);
                if (p.X < x)
                    inside = !inside;
            }
        }
        return inside ? GisPointLocation::Inside : GisPointLocation::Outside;
    }

    const double* m_coords = nullptr;
    int m_stride = 2;
    std::vector<quint32> m_ringStart; // first point of each ring, then the end of the last
    std::vector<char> m_seam;         // by edge (its first point): a seam, or empty
    std::vector<quint32> m_chainStart, m_ringChain; // runs of outline edges, those of ring r from m_ringChain[r]
    TGIS_Extent m_box;
    int m_cols = 1, m_rows = 1, m_bands = 1;
    double m_cw = 1, m_ch = 1, m_bh = 1;
    std::vector<quint32> m_cellStart, m_cellEdges; // edges of cell r * cols + c
    std::vector<quint32> m_bandStart, m_bandEdges; // edges of band b
};

// What the clip of every shape reads, shared by all workers.
struct ClipSetup {
    TGIS_Extent extent;
    // Null: where shapes lie is asked of the whole frame, prepared.
    const FrameOutline* outline = nullptr;
    // Empty: every shape is intersected with the whole frame.
    const std::vector<PieceData>* pieces = nullptr;
    // The whole frame (null and the message when it cannot be had), and its
    // flat form when there is one; asked for only where the pieces do not serve.
    std::function<const TGIS_Shape*(QString* error)> whole;
    const FlatGeom* wholeFlat = nullptr;
};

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

// Every shape cut by the frame the setup describes, on the workers.
TGIS_ClipResult clipBySetup(const std::vector<const TGIS_Shape*>& shapes, const ClipSetup& setup, int threads,
                            TGIS_OverlayFeedback& fb)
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

// ---------------------------------------------------------------- clipping frames

// A frame of fewer vertices than this in all is united whole.
constexpr qint64 kCellFrameVertices = kPieceVertices;

// An edge of a flat geometry: its two points in order.
struct FlatEdge {
    double ax, ay, bx, by;
    bool operator==(const FlatEdge&) const = default;
};
struct FlatEdgeHash {
    size_t operator()(const FlatEdge& e) const
    {
        size_t h = 0;
        for (const double d : {e.ax, e.ay, e.bx, e.by})
            h = (h ^ std::hash<double>{}(d)) * 0x100000001B3ull;
        return h;
    }
};

} // namespace

struct TGIS_ClipFrame::Data {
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
    mutable std::once_flag unitedOnce;
    mutable std::unique_ptr<TGIS_Shape> united;
    mutable QString unitedError;
};

TGIS_ClipFrame::TGIS_ClipFrame(std::unique_ptr<Data> data) : m_data(std::move(data)) {}
TGIS_ClipFrame::~TGIS_ClipFrame() = default;

namespace {

// The frame of polygons (non-null, non-empty, without Z) cell by cell; false
// when a cell cannot be made (or when cancelled, *cancelled then set).
bool makeCellFrame(const std::vector<const TGIS_Shape*>& polygons, const TGIS_Extent& box, int threads,
                   TGIS_OverlayFeedback& outer, TGIS_ClipFrame::Data& out, bool* cancelled)
{
    *cancelled = false;
    constexpr int side = 1 << kCutDepth;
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
        for (size_t m = 0; m < polygons.size(); ++m)
            if (extents[m].intersects(cell)) {
                near[size_t(c)].push_back(m);
                weight[size_t(c)] += polygons[m]->GetNumPoints();
            }
        order[size_t(c)] = c;
    }
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) { return weight[size_t(a)] > weight[size_t(b)]; });

    struct Cell {
        FlatGeom united;
        std::vector<PieceData> pieces;
    };
    std::vector<Cell> cells(size_t(side * side));
    const int n = std::min(threads, side * side);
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
            GisGeosGeom part = GisGeosOwn(ctx, GEOSIntersection_r(h, g.get(), rect.get()));
            if (!part)
                return ctx.lastError();
            if (GEOSisEmpty_r(h, part.get()) != 0)
                continue;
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
        cellStart.push_back(quint32(out.cells.coords.size() / 2));
        out.cells.layout.insert(out.cells.layout.end(), c.united.layout.begin(), c.united.layout.end());
        out.cells.coords.insert(out.cells.coords.end(), c.united.coords.begin(), c.united.coords.end());
        c.united = {};
        for (PieceData& p : c.pieces)
            out.pieces.push_back(std::move(p));
    }
    auto cellOfPoint = [&](quint32 k) {
        return std::upper_bound(cellStart.begin(), cellStart.end(), k) - cellStart.begin();
    };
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
    for (size_t at = 0, point = 0; at < out.cells.layout.size();) {
        const int type = out.cells.layout[at++];
        const int rings = out.cells.layout[at++];
        if (type != GEOS_POLYGON)
            continue;
        for (int r = 0; r < rings; ++r) {
            const int size = out.cells.layout[at++];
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
    TGIS_OverlayFeedback own;
    TGIS_OverlayFeedback& fb = options.Feedback ? *options.Feedback : own;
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
        cells = cells && s->ShapeType() == TGIS_ShapeType::Polygon && !hasZ(*s);
        if (s->GetNumPoints() > 0)
            data->extent.include(s->Extent());
    }
    if (cells && vertices > kCellFrameVertices && !data->extent.isEmpty()) {
        bool cancelled = false;
        const int threads = threadCount(options, qint64(1) << (2 * kCutDepth));
        // Without any area (no piece) the union made whole says what there is.
        if (makeCellFrame(members, data->extent, threads, fb, *data, &cancelled) && !data->pieces.empty()) {
            for (const TGIS_Shape* s : members)
                data->polygons.push_back(s->CreateCopy());
            result.Frame = std::make_unique<TGIS_ClipFrame>(std::move(data));
            return result;
        }
        if (cancelled) {
            result.Status = TGIS_OverlayStatus::Cancelled;
            return result;
        }
        data->pieces.clear();
        data->cells = {};
        data->outline.reset();
    }
    TGIS_UnionResult u = GisUnionGroups({members}, options);
    result.Status = u.Status;
    result.Error = u.Error;
    if (u.Status != TGIS_OverlayStatus::Done || !u.Shapes[0] || u.Shapes[0]->ShapeType() != TGIS_ShapeType::Polygon)
        return result;
    data->whole = std::move(u.Shapes[0]);
    data->extent = data->whole->Extent();
    result.Frame = std::make_unique<TGIS_ClipFrame>(std::move(data));
    return result;
}

TGIS_ClipResult GisClipShapes(const std::vector<const TGIS_Shape*>& shapes, const TGIS_Shape& frame,
                              const TGIS_OverlayOptions& options)
{
    TGIS_OverlayFeedback own;
    TGIS_OverlayFeedback& fb = options.Feedback ? *options.Feedback : own;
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

TGIS_ClipResult GisClipShapes(const std::vector<const TGIS_Shape*>& shapes, const TGIS_ClipFrame& frame,
                              const TGIS_OverlayOptions& options)
{
    const TGIS_ClipFrame::Data& d = frame.data();
    if (d.whole)
        return GisClipShapes(shapes, *d.whole, options);
    TGIS_OverlayFeedback own;
    TGIS_OverlayFeedback& fb = options.Feedback ? *options.Feedback : own;
    const qint64 n = qint64(shapes.size());
    fb.Start(n);
    ClipSetup setup;
    setup.extent = d.extent;
    setup.outline = d.outline.get();
    setup.pieces = &d.pieces;
    // Where the pieces do not serve, the union of the polygons, made once.
    setup.whole = [&d](QString* error) -> const TGIS_Shape* {
        std::call_once(d.unitedOnce, [&d] {
            std::vector<const TGIS_Shape*> members;
            for (const auto& s : d.polygons)
                members.push_back(s.get());
            TGIS_OverlayOptions one;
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

// ---------------------------------------------------------------- intersect

namespace {

struct IntersectWorker {
    GisGeosContext ctx;
    TGIS_Topology topology;
    std::vector<PreparedGeom> overlay; // converted when first met
    std::vector<char> converted;
    std::vector<quint32> found;
};

} // namespace

TGIS_IntersectResult GisIntersectShapes(const std::vector<const TGIS_Shape*>& inputs,
                                        const std::vector<const TGIS_Shape*>& overlays,
                                        const TGIS_IntersectParams& params, const TGIS_OverlayOptions& options)
{
    TGIS_IntersectResult result;
    TGIS_OverlayFeedback own;
    TGIS_OverlayFeedback& fb = options.Feedback ? *options.Feedback : own;
    const qint64 n = qint64(inputs.size());
    fb.Start(n);

    GisRTree tree;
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

    const bool crossings = params.Output == TGIS_IntersectOutput::Point && params.InputType != TGIS_ShapeType::Point &&
                           params.OverlayType != TGIS_ShapeType::Point;
    const bool outlines = params.Output == TGIS_IntersectOutput::Line &&
                          (params.InputType == TGIS_ShapeType::Polygon || params.OverlayType == TGIS_ShapeType::Polygon);
    auto asOutline = [outlines](const TGIS_Shape& s) { return outlines && s.ShapeType() != TGIS_ShapeType::Arc; };

    std::vector<std::vector<TGIS_IntersectPiece>> perInput(static_cast<size_t>(n));
    const int threads = threadCount(options, n);
    std::vector<std::unique_ptr<IntersectWorker>> workers;
    for (int w = 0; w < threads; ++w) {
        auto iw = std::make_unique<IntersectWorker>();
        iw->overlay.resize(overlays.size());
        iw->converted.assign(overlays.size(), 0);
        workers.push_back(std::move(iw));
    }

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
            const int j = int(raw & ~GisRTree::kPartial);
            if (extents[size_t(j)].intersects(ea))
                cand.push_back(j);
        }
        if (cand.empty())
            return {};
        std::sort(cand.begin(), cand.end());

        ctx.clearError();
        PreparedGeom ga;
        ga.geom = GisGeosFromShape(ctx, *a);
        if (ga.geom && asOutline(*a))
            ga.geom = outlineOf(ctx, std::move(ga.geom));
        if (!ga.geom)
            return conversionError(ctx, *a);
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
            const TGIS_ShapeType pointType = isPointKind(a->ShapeType())  ? a->ShapeType()
                                             : isPointKind(b.ShapeType()) ? b.ShapeType()
                                                                          : TGIS_ShapeType::Unknown;
            const GEOSGeometry* whole = nullptr; // the pair's intersection is this shape itself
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
            if (piece.Shape)
                out.push_back(std::move(piece));
        }
        return {};
    };
    ParallelRun run(n, threads, fb);
    result.Status = run.run(work, &result.Error);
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

// ---------------------------------------------------------------- union of groups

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
    TGIS_OverlayFeedback own;
    TGIS_OverlayFeedback& fb = options.Feedback ? *options.Feedback : own;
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

// ---------------------------------------------------------------- polygons and points

std::vector<int> GisAssociateByCentroid(const std::vector<const TGIS_Shape*>& sources,
                                        const std::vector<TGIS_Point>& targets, TGIS_OverlayFeedback* feedback)
{
    TGIS_OverlayFeedback own;
    TGIS_OverlayFeedback& fb = feedback ? *feedback : own;
    fb.Start(qint64(sources.size()));
    std::vector<int> chosen(sources.size(), -1);
    if (targets.empty() || sources.empty())
        return chosen;

    // A grid of about one point per cell over the points' extent.
    TGIS_Extent all = GisNoWorld();
    for (const TGIS_Point& p : targets)
        all.include(p);
    const double side = std::max(1.0, std::floor(std::sqrt(double(targets.size()))));
    const int cols = int(std::min(side, 2048.0)), rows = cols;
    const double cw = std::max(all.width() / cols, 1e-300), ch = std::max(all.height() / rows, 1e-300);
    auto colOf = [&](double x) { return std::clamp(int((x - all.XMin) / cw), 0, cols - 1); };
    auto rowOf = [&](double y) { return std::clamp(int((y - all.YMin) / ch), 0, rows - 1); };
    std::vector<std::vector<int>> cells(size_t(cols) * size_t(rows));
    for (size_t t = 0; t < targets.size(); ++t)
        cells[size_t(rowOf(targets[t].Y)) * size_t(cols) + size_t(colOf(targets[t].X))].push_back(int(t));
    std::vector<char> used(targets.size(), 0);

    const qint64 step = std::max<qint64>(1, qint64(sources.size()) / 500);
    std::vector<int> cand;
    for (size_t s = 0; s < sources.size(); ++s) {
        if (qint64(s) % step == 0) {
            fb.Progress(qint64(s), qint64(sources.size()));
            if (fb.IsCancelled())
                return {};
        }
        fb.Advance();
        const TGIS_Shape* src = sources[s];
        if (!src || src->ShapeType() != TGIS_ShapeType::Polygon)
            continue;
        const TGIS_Extent e = src->Extent();
        if (!e.intersects(all))
            continue;
        cand.clear();
        for (int r = rowOf(e.YMin); r <= rowOf(e.YMax); ++r)
            for (int c = colOf(e.XMin); c <= colOf(e.XMax); ++c)
                for (int t : cells[size_t(r) * size_t(cols) + size_t(c)])
                    if (!used[size_t(t)] && e.contains(targets[size_t(t)]))
                        cand.push_back(t);
        std::sort(cand.begin(), cand.end());
        for (int t : cand) {
            if (GisPointInPolygon(*src, targets[size_t(t)]) == GisPointLocation::Inside) {
                used[size_t(t)] = 1;
                chosen[s] = t;
                break;
            }
        }
    }
    fb.Progress(qint64(sources.size()), qint64(sources.size()));
    return chosen;
}
