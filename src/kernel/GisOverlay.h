#pragma once
// Overlay of whole layers on every core: cutting shapes by a frame polygon,
// intersecting the shapes of two layers pair by pair, uniting groups of shapes
// and pairing polygons with the points that lie in them.
//
// Inputs: free shape copies (a layer's Snapshot(), or CreateCopy()), given as
// pointers; a null pointer stands for a shape the caller leaves out (not
// selected, say) and gives no result. The shapes are only read; they must stay
// alive and unchanged until the call returns.
//
// Threading: every call blocks its calling thread while worker threads do the
// work, each with its own GEOS context. The calling thread only waits and
// hands progress to the feedback (GisFeedback.h), so a UI thread can keep its
// busy display going from Progress(). Results are put in the order of the serial
// algorithm (input shape by input shape, then overlay shape by overlay shape),
// so the output is the same whatever the number of threads.
//
// Results: free shapes owned by the caller, without layer or attribute values,
// with the typing rules of TGIS_Topology (areas as Polygon, lines as Arc).
// A shape that lies wholly inside the other (inside its interior, not touching
// its outline) comes back as its own geometry rather than through the overlay,
// which gives the same points but keeps the shape's own vertex order.
//
// Failures: the first failure in input order ends the call with Failed and a
// Japanese message; a cancel ends it with Cancelled. Either way the partial
// results are dropped.

#include "kernel/GisFeedback.h"
#include "kernel/GisTypes.h"

#include <QString>

#include <memory>
#include <vector>

class TGIS_Shape;

struct TGIS_OverlayOptions {
    // Worker threads; 0 or less: one per core.
    int Threads = 0;
    // Null: no progress and no cancel.
    TGIS_Feedback* Feedback = nullptr;
};

enum class TGIS_OverlayStatus { Done, Cancelled, Failed };

// --- clip

struct TGIS_ClipResult {
    TGIS_OverlayStatus Status = TGIS_OverlayStatus::Done;
    QString Error;
    // One entry per input shape: the part of it inside the frame, null when
    // nothing is left (or the entry was null). Empty unless Done.
    std::vector<std::unique_ptr<TGIS_Shape>> Shapes;
};

// Every shape intersected with the frame (a polygon, in the shapes'
// coordinates). A shape whose extent misses the frame's extent is not
// intersected; extents that only touch still are. The result keeps the
// shape's dimension (lines give lines, points points). A frame of many
// vertices is cut into pieces once, on all workers; a shape is then
// intersected with the union of the pieces near it, the same area as the
// frame there, and where it lies against the frame (outside, inside or across)
// is told from the frame's outline, which all workers share.
TGIS_ClipResult GisClipShapes(const std::vector<const TGIS_Shape*>& shapes, const TGIS_Shape& frame,
                              const TGIS_OverlayOptions& options = {});

// The union of a set of polygons made ready to clip by, for one or several
// GisClipShapes calls. Made by GisMakeClipFrame, then only read.
class TGIS_ClipFrame {
public:
    struct Data;
    explicit TGIS_ClipFrame(std::unique_ptr<Data> data);
    ~TGIS_ClipFrame();
    TGIS_ClipFrame(const TGIS_ClipFrame&) = delete;
    TGIS_ClipFrame& operator=(const TGIS_ClipFrame&) = delete;
    const Data& data() const { return *m_data; }

private:
    std::unique_ptr<Data> m_data;
};

struct TGIS_ClipFrameResult {
    TGIS_OverlayStatus Status = TGIS_OverlayStatus::Done;
    QString Error;
    // Null when the union has no area (or unless Done).
    std::unique_ptr<TGIS_ClipFrame> Frame;
};

// The union of the polygons (null entries left out; the shapes are only read
// during the call) as a clipping frame. Polygons of few vertices in all are
// united as GisUnionGroups unites one group, and the frame is that union.
// Polygons of many vertices are never united whole: on all workers, each cell
// of a grid over their extent gets the union of their parts in the cell, cut
// into pieces of few vertices; shapes are placed by the outline of the cells'
// unions less the seams where two cells' unions meet. The area is the same.
// When a cell cannot be made, or no cell has any area, the polygons are united
// whole as for few vertices. The status and message are those of the union.
TGIS_ClipFrameResult GisMakeClipFrame(const std::vector<const TGIS_Shape*>& polygons,
                                      const TGIS_OverlayOptions& options = {});

// Every shape intersected with the frame, as GisClipShapes with the union as
// one shape gives it: the same shapes, the same area.
TGIS_ClipResult GisClipShapes(const std::vector<const TGIS_Shape*>& shapes, const TGIS_ClipFrame& frame,
                              const TGIS_OverlayOptions& options = {});

// --- intersect

enum class TGIS_IntersectOutput { Point, Line, Polygon };

struct TGIS_IntersectPiece {
    int Input = -1;   // index into the input list
    int Overlay = -1; // index into the overlay list
    std::unique_ptr<TGIS_Shape> Shape;
    // The input or the overlay shape was intersected as its outline (and has no area then).
    bool InputAsOutline = false;
    bool OverlayAsOutline = false;
};

struct TGIS_IntersectResult {
    TGIS_OverlayStatus Status = TGIS_OverlayStatus::Done;
    QString Error;
    // In input order, then overlay order. Empty unless Done.
    std::vector<TGIS_IntersectPiece> Pieces;
};

struct TGIS_IntersectParams {
    TGIS_IntersectOutput Output = TGIS_IntersectOutput::Polygon;
    // The two layers' default shape types, which choose the method:
    // - Point output and neither layer of Point type: the points where the two
    //   shapes' outlines meet (TGIS_Topology::GetCrossings), all in one part
    //   of one Point shape;
    // - Line output with a layer of Polygon type: every shape of the pair that
    //   is not an Arc is intersected as its outline;
    // - otherwise the intersection of the two shapes (of the lower dimension).
    TGIS_ShapeType InputType = TGIS_ShapeType::Polygon;
    TGIS_ShapeType OverlayType = TGIS_ShapeType::Polygon;
};

// Every input shape against every overlay shape whose extent meets its own
// (touching counts); candidates come from a packed R-tree over the overlay
// extents. The overlay shapes must be in the inputs' coordinates.
TGIS_IntersectResult GisIntersectShapes(const std::vector<const TGIS_Shape*>& inputs,
                                        const std::vector<const TGIS_Shape*>& overlays,
                                        const TGIS_IntersectParams& params, const TGIS_OverlayOptions& options = {});

// --- union of groups

struct TGIS_UnionResult {
    TGIS_OverlayStatus Status = TGIS_OverlayStatus::Done;
    QString Error;
    // One entry per group: the union of its shapes (TGIS_Topology::UnionOnList),
    // null for a group without shapes or with an empty union. Empty unless Done.
    std::vector<std::unique_ptr<TGIS_Shape>> Shapes;
};

// Unites each group on its own; groups are shared out to the workers, the
// largest first.
TGIS_UnionResult GisUnionGroups(const std::vector<std::vector<const TGIS_Shape*>>& groups,
                                const TGIS_OverlayOptions& options = {});

// --- polygons and the points inside them

// For each source shape in the given order, the first target point in list
// order that lies inside it (GisPointInPolygon: inside, not on the outline;
// only Polygon shapes hold points) and that no earlier source took. Gives, per
// source, the index of its target or -1. The points are kept in a grid, so a
// source looks only at the points near it. Serial: every choice depends on the
// ones before. A cancel gives an empty list.
std::vector<int> GisAssociateByCentroid(const std::vector<const TGIS_Shape*>& sources,
                                        const std::vector<TGIS_Point>& targets,
                                        TGIS_Feedback* feedback = nullptr);
