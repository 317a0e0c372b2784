#pragma once
// Unit computeDistanceFrm, without widgets.
//
// Nearest distances: for every shape of a base layer that matches the query, a
// measuring line from its centroid to the nearest vertex (or point) of any
// shape of a reference layer, with the distance, the nearest shape's UID, one
// chosen field of the base shape and every field of the nearest reference
// shape, written into a new SQLite line layer.
//
// Distances are metres in the base layer's system: planar (times the unit) in
// a projected system, on the ellipsoid in a geographic one. The planar search
// runs over a KD-tree of the reference vertices; on a tie the vertex met first
// in reference order (UID order, then part and vertex order) wins, as an
// exhaustive search with a strict comparison gives. Reference shapes in another
// system are brought into the base system first.
//
// The result file is written aside and replaces the old one and its companions
// (.fld, .ttkstyle, .ttkls) only once it is complete. The run reports each base
// shape it meets (its count of the last UID) to the feedback as it is due; it
// shows no box, it returns its messages. UI thread only (the map's layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QString>

#include <vector>

class TGIS_Feedback;
class TGIS_Map;

// Nearest of a fixed set of points, ties to the lowest index.
class TNearestPointIndex {
public:
    explicit TNearestPointIndex(std::vector<TGIS_Point> points);
    // The index of the nearest point, -1 for an empty set.
    int Nearest(const TGIS_Point& p) const;
    size_t size() const { return m_points.size(); }

private:
    struct Node {
        int point;    // index into m_points
        int axis;     // 0 X, 1 Y
    };
    void build(int lo, int hi, int depth);
    void search(int lo, int hi, const TGIS_Point& p, int& best, double& bestD2) const;
    std::vector<TGIS_Point> m_points;
    std::vector<Node> m_nodes; // implicit tree: the median of [lo, hi) at (lo + hi) / 2
};

struct TComputeDistanceRequest {
    QString BaseLayerName;
    QString FieldName;         // empty: none
    QString Query;
    QString ResultFile;        // .sqlite
    QString ReferenceLayerName;
};

inline const QString kComputeDistanceLayerFailed = QStringLiteral("レイヤー名の取得設定をする事ができませんでした");
inline const QString kComputeDistanceFieldMissing = QStringLiteral("追加するフィールド名が見つかりませでした");

// Completed with the number of lines written. Not completed, Lines -1, after
// its warning when the run could not start or the result could not be
// written; a missing chosen field is a warning of a run that goes on.
struct TComputeDistanceResult : TToolRunResult {
    int Lines = -1;
};

TComputeDistanceResult ComputeNearestDistances(TGIS_Map& map, const TComputeDistanceRequest& request,
                                               TGIS_Feedback& feedback);
