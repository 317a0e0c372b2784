#pragma once
// TGIS_Topology: overlay, relations, buffers, hulls, union, split and validity
// of shapes, on GEOS. TGIS_PreparedShape: one shape made ready for relating
// many others to it.
//
// Results: every shape returned is a new free shape (no layer, no attribute
// values, no own parameters) owned by the caller. Polygon results are Polygon
// shapes whose rings follow the kernel's nesting rule (outer ring, then its
// holes); line results are Arc shapes; point results Point or MultiPoint.
// Results are XYZ when an input had Z and GEOS kept it (overlays interpolate
// Z, buffers and hulls are flat), otherwise XY; M is not kept.
//
// Null results: a null shape means either that the result is empty (the
// shapes do not meet, nothing is left) or that the operation failed.
// LastError() tells them apart: empty after an empty result, a Japanese
// message the caller can show after a failure. Every call clears it first.
//
// Degenerate input: a shape without points is the empty geometry of its kind;
// polygon parts of fewer than three distinct points and line parts of fewer
// than two points are left out. Such shapes never fail an operation by
// themselves; IsValid() reports them.
//
// Threading: an object serves one thread at a time. Each object keeps its own
// GEOS context, so separate objects can work in separate threads at once.

#include "kernel/GisMeasure.h"
#include "kernel/GisSpatial.h"
#include "kernel/GisTypes.h"

#include <QString>

#include <memory>
#include <vector>

class TGIS_Shape;
class GisGeosContext;

// What Polygonize makes of a line network. Rings are closed point lists
// (last point equal to the first): each polygon is its outer ring, clockwise,
// then its holes, counter-clockwise. The pieces left out are as the network
// gave them: dangles (lines with a free end, or hanging from such lines),
// cut edges (lines with the same face on both sides) and rings that do not
// bound a valid face. Segments is the network as it was polygonized: every
// segment split where another's end or crossing lies on it, each piece once,
// two ends per piece, pieces in the order of the segments they come from.
struct TGIS_PolygonizeResult {
    std::vector<std::vector<std::vector<TGIS_Point>>> Polygons;
    std::vector<TGIS_Point> Segments;
    std::vector<std::vector<TGIS_Point>> Dangles;
    std::vector<std::vector<TGIS_Point>> Cuts;
    std::vector<std::vector<TGIS_Point>> InvalidRings;
};

enum class TGIS_TopologyCombineType { Union = 0, Intersection = 1, Difference = 2, SymmetricalDifference = 3 };

// The named relations of the OGC model, as GEOS defines them.
enum class TGIS_TopologyRelation { Equals, Disjoint, Intersects, Touches, Crosses, Within, Contains, Overlaps };

class TGIS_PreparedShape;

class TGIS_Topology {
public:
    TGIS_Topology();
    ~TGIS_Topology();
    TGIS_Topology(const TGIS_Topology&) = delete;
    TGIS_Topology& operator=(const TGIS_Topology&) = delete;

    // Japanese text of the last failure; empty when the last call succeeded.
    QString LastError() const { return m_error; }

    // --- overlay
    // The result keeps the parts of the dimension the operation yields:
    // Intersection the lower of the two inputs' (two squares sharing only an
    // edge give no result), Difference the first input's, Union and
    // SymmetricalDifference the higher one's. Lower-dimensional leftovers are dropped.
    std::unique_ptr<TGIS_Shape> Combine(const TGIS_Shape& a, const TGIS_Shape& b, TGIS_TopologyCombineType op);
    std::unique_ptr<TGIS_Shape> Intersection(const TGIS_Shape& a, const TGIS_Shape& b)
    {
        return Combine(a, b, TGIS_TopologyCombineType::Intersection);
    }
    // The union of every shape of the list (null entries skipped), of the
    // highest dimension among them. An empty list gives an empty result.
    std::unique_ptr<TGIS_Shape> UnionOnList(const std::vector<const TGIS_Shape*>& shapes);
    // Where the outlines of the two shapes meet (polygons by their rings, lines
    // as they are, points as they are), each point once, in GEOS's order; a
    // shared stretch of outline gives its two ends. Empty when they do not meet
    // or on failure (LastError tells).
    std::vector<TGIS_Point3D> GetCrossings(const TGIS_Shape& a, const TGIS_Shape& b);

    // The faces that the segments bound (ends[2k] to ends[2k + 1]), GEOS's
    // polygonizer on the noded network: lines meet where they cross and where
    // an end of one lies on another, as well as where they share an end, and
    // overlapping stretches count once. Segments of zero length and repeats of
    // a segment (either direction) count once or not at all. Every face is a
    // polygon, an island both the hole of the face around it and a polygon of
    // its own. Polygons come in GEOS's order. False with LastError on failure.
    bool Polygonize(const std::vector<TGIS_Point>& ends, TGIS_PolygonizeResult& result);

    // --- relations
    // Whether the DE-9IM matrix of a to b matches the pattern (up to nine of
    // T F 0 1 2 *, padded with *; see GisNormalizeDE9IM). False with LastError
    // for a malformed pattern or when GEOS cannot relate the shapes.
    bool Relate(const TGIS_Shape& a, const TGIS_Shape& b, const QString& de9im);
    // The nine-character matrix of a to b; empty on failure.
    QString RelateMatrix(const TGIS_Shape& a, const TGIS_Shape& b);
    // a <relation> b, e.g. Within: a lies within b. False with LastError on failure.
    bool Test(const TGIS_Shape& a, const TGIS_Shape& b, TGIS_TopologyRelation relation);

    // --- construction
    // The area within radius of the shape, with segments segments per full
    // circle (rounded up to a multiple of four; 0 or less: 32; at most
    // GisMaxArcSegments). merge true gives the whole area (a polygon grown or,
    // for a negative radius, shrunk); merge false gives only the band between
    // the shape's outline and the buffer's (points and lines: the whole buffer).
    // A negative radius on points and lines, or one that consumes the polygon,
    // gives an empty result.
    std::unique_ptr<TGIS_Shape> Buffer(const TGIS_Shape& shape, double radius, int segments = 32, bool merge = true);
    // The smallest convex shape holding every point of the shape(s): a polygon,
    // or a line or point when the points are collinear or coincide.
    std::unique_ptr<TGIS_Shape> ConvexHull(const TGIS_Shape& shape);
    std::unique_ptr<TGIS_Shape> ConvexHull(const std::vector<const TGIS_Shape*>& shapes);
    // A concave hull of the points, without holes. alpha from 0 (as concave as
    // the points allow) to 1 (the convex hull); values above 1 count as 1.
    std::unique_ptr<TGIS_Shape> ConcaveHull(const TGIS_Shape& shape, double alpha);
    std::unique_ptr<TGIS_Shape> ConcaveHull(const std::vector<const TGIS_Shape*>& shapes, double alpha);

    // --- split
    // Cuts a line or polygon shape by a cutting line (an Arc or Complex shape
    // with at least two points). A line is cut at every point where the cutting
    // line meets it (crossing or touching), Z interpolated along the line; the
    // pieces follow the line's direction, part by part. A polygon is cut into
    // the faces that the cutting line makes inside it (parts of the line that
    // end inside the polygon cut nothing); holes stay with their pieces.
    // fixShape: an invalid polygon is repaired first (MakeValid); without it an
    // invalid polygon fails. A line that does not cut gives one piece (the
    // shape's geometry); failure gives no piece and LastError.
    std::vector<std::unique_ptr<TGIS_Shape>> SplitByArc(const TGIS_Shape& shape, const TGIS_Shape& arc,
                                                        bool fixShape = true);

    // --- validity
    // Whether the shape is a valid geometry of its kind (OGC rules; a shape
    // without points or with too few points in a part is not). reason, when
    // given, receives a Japanese text with the place of the first fault.
    bool IsValid(const TGIS_Shape& shape, QString* reason = nullptr);
    // A valid shape of the same kind covering the same points; parts that
    // collapse to a lower dimension are dropped (an empty result when nothing is left).
    std::unique_ptr<TGIS_Shape> MakeValid(const TGIS_Shape& shape);

    // --- prepared shapes and the layer's relation filter
    // A relation filter for TGIS_LayerVector enumeration that prepares the
    // reference once and answers the patterns of the named relations with
    // prepared tests. The layer's default filter (GisCreateRelatePredicate)
    // hands it every candidate but a single point against an area.
    static TGIS_RelateFactory RelateFactory();

private:
    bool fail(const QString& what);
    std::unique_ptr<TGIS_Shape> hull(const std::vector<const TGIS_Shape*>& shapes, bool concave, double alpha);
    std::vector<std::unique_ptr<TGIS_Shape>> splitLine(const TGIS_Shape& shape, const TGIS_Shape& arc);
    std::vector<std::unique_ptr<TGIS_Shape>> splitPolygon(const TGIS_Shape& shape, const TGIS_Shape& arc,
                                                          bool fixShape);

    std::unique_ptr<GisGeosContext> m_ctx;
    QString m_error;
};

// One shape made ready for relating many others to it (GEOS prepared geometry).
// The shape is copied; the original may change or go afterwards.
// Threading: one thread at a time; it keeps its own GEOS context.
class TGIS_PreparedShape {
public:
    explicit TGIS_PreparedShape(const TGIS_Shape& shape);
    ~TGIS_PreparedShape();
    TGIS_PreparedShape(const TGIS_PreparedShape&) = delete;
    TGIS_PreparedShape& operator=(const TGIS_PreparedShape&) = delete;

    // False when the shape could not be prepared; LastError() says why.
    bool IsPrepared() const;
    QString LastError() const { return m_error; }
    const TGIS_Extent& Extent() const { return m_extent; }

    // Whether the matrix of this shape to the other matches the pattern (as
    // TGIS_Topology::Relate with this shape first).
    bool Relate(const TGIS_Shape& other, const QString& de9im);
    // this <relation> other, e.g. Contains: this shape contains the other.
    bool Test(const TGIS_Shape& other, TGIS_TopologyRelation relation);
    // Whether the point lies inside (interior) or, with boundary, also on the outline.
    bool ContainsPoint(const TGIS_Point& p, bool boundary = false);

private:
    struct Impl;
    GisPointLocation locate(const TGIS_Point& p);
    bool relateNormalized(const TGIS_Shape& other, const QString& pattern);
    std::unique_ptr<Impl> d;
    TGIS_Extent m_extent;
    QString m_error;
    friend class GisPreparedRelate;
};
