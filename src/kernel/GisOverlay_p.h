#pragma once
// Private to the overlay engine (the GisOverlay*.cpp files of src/kernel):
// what its sections share. It includes geos_c.h, so no header that other
// libraries see may include it.
//
// GisOverlay.cpp: the worker pool, the messages, frame pieces and flat
// geometries; GisOverlayOutline.cpp: FrameOutline; GisOverlayClip.cpp: the
// clip by one frame shape; GisOverlayFrames.cpp: clipping frames made of many
// polygons; GisOverlayIntersect.cpp, GisOverlayUnion.cpp, GisOverlayPoints.cpp:
// the other calls of GisOverlay.h.

#include "kernel/GisGeos_p.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisOverlay.h"
#include "kernel/GisTypes.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

class TGIS_Shape;
struct TGIS_PartView;

namespace gisoverlay {

inline constexpr char kPredicateFailed = 2;
// A frame with more vertices than this is cut into pieces of at most this many.
inline constexpr int kPieceVertices = 512;
inline constexpr int kMaxPieceDepth = 12;
// The cells of the first 2^kCutDepth x 2^kCutDepth grid are cut on the workers.
inline constexpr int kCutDepth = 3;
// Points closer than this count as on a segment (GisPointInRing's distance).
inline constexpr double kOnOutline = 1e-9;

bool isPointKind(TGIS_ShapeType t);
bool hasZ(const TGIS_Shape& s);
QString conversionError(const GisGeosContext& ctx, const TGIS_Shape& s);
QString operationError(const GisGeosContext& ctx, const TGIS_Shape& s);
int threadCount(const TGIS_OverlayOptions& options, qint64 work);

// Runs work(worker, index) for every index on the workers and waits on the
// calling thread, which reports progress. Indexes are handed out in chunks in
// increasing order (through `order` when given, a permutation of the indexes).
// work gives an empty text on success, else the failure. After a failure the
// indexes above it are skipped; the failure of the lowest index is the one
// reported, as the serial loop would meet it first.
class ParallelRun {
public:
    using Work = std::function<QString(int worker, qint64 index)>;

    ParallelRun(qint64 count, int threads, TGIS_Feedback& feedback)
        : m_count(count), m_threads(threads), m_feedback(feedback)
    {
    }

    TGIS_OverlayStatus run(const Work& work, QString* error, const std::vector<qint64>* order = nullptr);

private:
    void fail(qint64 index, const QString& text);
    void waitReporting();

    const qint64 m_count;
    const int m_threads;
    int m_started = 0; // under m_mutex: the workers running
    TGIS_Feedback& m_feedback;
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

const GEOSPreparedGeometry* preparedOf(GisGeosContext& ctx, PreparedGeom& pg);
GisGeosGeom outlineOf(GisGeosContext& ctx, GisGeosGeom g);

struct FramePiece {
    TGIS_Extent box;
    GisGeosGeom geom;
};

// The polygons of g (a cut can leave lines and points along the cut edges,
// which must not reach a line's intersection); null when g has none.
GisGeosGeom polygonalPart(GisGeosContext& ctx, GisGeosGeom g);
// Cuts g into quarters of its box until every piece has few vertices, by the
// overlay's robust intersection with each quarter (a rectangle clip can give
// invalid pieces, which a later intersection refuses). Pieces of neighbouring
// boxes meet along the cut lines; a union of neighbours closes those seams.
bool cutFrame(GisGeosContext& ctx, GisGeosGeom g, const TGIS_Extent& box, int depth, std::vector<FramePiece>& out);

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

// Empty when g is not polygonal (or GEOS fails).
FlatGeom flatten(GisGeosContext& ctx, const GEOSGeometry* g);
GisGeosGeom unflatten(GisGeosContext& ctx, const FlatGeom& f);
// The part of a flat geometry that can meet box (an empty collection when
// none can); null when GEOS fails.
GisGeosGeom unflattenNear(GisGeosContext& ctx, const FlatGeom& f, const TGIS_Extent& box);

// A frame piece, handed from the worker that cut it to the others.
struct PieceData {
    TGIS_Extent box;
    FlatGeom geom;
};

// The frame in a worker's context: from its flat form when there is one, else
// converted anew (which then reports the failure).
GisGeosGeom frameOf(GisGeosContext& ctx, const TGIS_Shape& frame, const FlatGeom& flat);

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
    bool build(const FlatGeom& f, std::vector<char> seam = {});

    // Where a shape lies; seen is the caller's own scratch space.
    Place place(const TGIS_Shape& s, std::vector<quint32>& seen) const;

    // Where parts of a dimension (0 points, 1 lines, 2 rings of an area,
    // even-odd) within an extent lie.
    Place place(int dim, const std::vector<TGIS_PartView>& parts, const TGIS_Extent& e,
                std::vector<quint32>& seen) const;

private:
    // Whether p lies in the area of the rings (even-odd) or on one of them.
    static bool withinParts(const std::vector<TGIS_PartView>& parts, const TGIS_Point& p);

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
    quint32 ringOf(quint32 k) const;

    static TGIS_Extent boxOf(const TGIS_Point& a, const TGIS_Point& b);
    int col(double x) const;
    int row(double y) const;
    int band(double y) const;

    // Whether two segments cross, touch or come within the distance; in doubt
    // (collinear or nearly so) they count as meeting.
    static bool segmentsMeet(const TGIS_Point& p, const TGIS_Point& q, const TGIS_Point& a, const TGIS_Point& b);
    // Whether the segment p-q (a point when p is q) meets an edge of the outline.
    bool meetsOutline(const TGIS_Point& p, const TGIS_Point& q) const;
    // Even-odd over every ring: a ray to the right counts the edges it crosses.
    GisPointLocation locate(const TGIS_Point& p) const;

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

// Every shape cut by the frame the setup describes, on the workers.
TGIS_ClipResult clipBySetup(const std::vector<const TGIS_Shape*>& shapes, const ClipSetup& setup, int threads,
                            TGIS_Feedback& fb);

} // namespace gisoverlay
