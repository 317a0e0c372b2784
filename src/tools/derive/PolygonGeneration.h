#pragma once
// Unit polCreate_mod1.
//
// Polygon generation from a line network, without widgets: the vertex pairs of
// lines and polygon outlines become segments on nodes rounded to three
// decimals, the faces they bound are found by the kernel's polygonizer
// (TGIS_Topology::Polygonize, which splits segments where another's end or
// crossing lies on them, so a shared edge drawn with a vertex on one side only
// and a divider ending on the middle of a line bound faces), and the faces
// are written smallest first, each with its holes, into a polygon layer.
// Every island is both a hole of the face around it and a polygon of its own.
//
// Warnings are text lines in two fixed formats ("x1,y1,x2,y2,..." with three
// decimals): a zero-length vertex pair ("頂点が重複したのでパスしました。",
// only while duplicate points are kept), and a dead end of the network or a
// ring that bounds no face ("接続先が不明なものがありましたのでパスしました。",
// once per dead end, with the segment leading into it, and once per ring).
//
// UI thread only (the layer is written in place).

#include "kernel/GisTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <unordered_set>
#include <vector>

class TGIS_LayerVector;
class TGIS_Shape;

// One generated polygon: outer ring (clockwise, closed), then its holes
// (counter-clockwise, closed); Area is the outer ring's area.
struct TGeneratedPolygon {
    std::vector<std::vector<TGIS_Point>> Rings;
    double Area = 0.0;
};

// A coordinate on the three-decimal grid the nodes are matched on.
double RoundToNode(double v);

class TPolygonBuilder {
public:
    // removeDoublePoints: vertex pairs equal at three decimals are skipped
    // silently (else each gives a warning). removeDoubleLines: a segment met
    // again (same ends at three decimals, either direction) is not collected
    // again.
    TPolygonBuilder(bool removeDoublePoints, bool removeDoubleLines);

    // One vertex pair as a segment.
    void AddLineSegment(const TGIS_Point& a, const TGIS_Point& b);
    // Every consecutive vertex pair of every part of an Arc or Polygon shape
    // (other kinds are passed over). Polygon parts are closed when stored open.
    void AddShape(const TGIS_Shape& shape);

    qsizetype SegmentCount() const { return qsizetype(m_ends.size() / 2); }
    // Segment ends on the node grid, two per segment, in collection order.
    const std::vector<TGIS_Point>& SegmentEnds() const { return m_ends; }

    // The faces, smallest first (stable), and the warnings of the network
    // (zero-length pairs as met, then dead ends of the noded network in
    // segment order, then rings left out). False with the kernel's message when the polygonizer failed.
    bool TraceRings(std::vector<TGeneratedPolygon>& polygons, QStringList& warnings, QString* error = nullptr) const;

private:
    struct KeyHash {
        size_t operator()(const std::pair<qint64, qint64>& k) const noexcept;
    };
    struct SegHash {
        size_t operator()(const std::array<qint64, 4>& k) const noexcept;
    };

    bool m_removeDoublePoints;
    bool m_removeDoubleLines;
    std::vector<TGIS_Point> m_ends;
    QStringList m_zeroLength;
    std::unordered_set<std::array<qint64, 4>, SegHash> m_seen;
};

// Writes the polygons in their order as Polygon shapes (XY, no attribute
// values) into the layer, inside its lock; progress(done, total) after each.
// The number written.
int WriteGeneratedPolygons(TGIS_LayerVector& layer, const std::vector<TGeneratedPolygon>& polygons,
                           const std::function<void(int, int)>& progress = {});

// The warning line of a segment: "x1,y1,x2,y2," with three decimals, then the text.
QString PolygonWarningLine(const TGIS_Point& a, const TGIS_Point& b, const QString& text);
inline const QString kPolygonDuplicateVertex = QStringLiteral("頂点が重複したのでパスしました。");
inline const QString kPolygonUnconnected = QStringLiteral("接続先が不明なものがありましたのでパスしました。");
