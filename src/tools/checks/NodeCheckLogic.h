#pragma once
// The node check without widgets: dangling ends of up to three network layers
// of a map. An end vertex (the first or last of a shape's vertex list, or a
// point shape) that no other end or point shares and that is no inner vertex
// of any shape gets a cube in the red error layer, which every run rebuilds.
// Nodes are compared exactly on X, Y and Z (Z taken as 0 in the
// two-dimensional mode); layers 2 and 3 are taken into layer 1's system. The
// run shows no box: it returns its messages.
//
// UI thread only (the map's layers are).

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QString>
#include <QStringList>

#include <vector>

class TGIS_LayerVector;
class TGIS_Map;

inline const QString kCheckNodeNoLayer = QStringLiteral("指定のレイヤーを識別できません");
inline const QString kCheckNodeBadCube = QStringLiteral("キューブサイズを正しく指定してください");

struct TNodeRec {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    int Count = 0;
};

// Nodes in the order they were first met, each with how often it was met,
// found by an open-addressing hash on the exact coordinates.
class TNodeList {
public:
    void Add(double x, double y, double z);
    bool Contains(double x, double y, double z) const;
    // Room for this many nodes without growing.
    void Reserve(size_t count);
    const std::vector<TNodeRec>& Nodes() const { return m_nodes; }

private:
    static size_t hashOf(double x, double y, double z);
    // The slot holding the node, or the empty slot where it would go.
    size_t slotOf(double x, double y, double z, size_t hash) const;
    void grow(size_t wanted);
    std::vector<TNodeRec> m_nodes;
    std::vector<quint32> m_slots; // 0 empty, else node index + 1
    size_t m_mask = 0;
};

// The nodes of every shape of the layer within the extent (the run takes the
// map's whole extent), in the system given (the layer's own when null).
void CollectNetworkNodes(TNodeList& ends, TNodeList& interior, bool twoD, const TGIS_LayerVector& layer,
                         const TGIS_Extent& extent, const TGIS_CSCoordinateSystemPtr& cs = nullptr);
// The end nodes met once that are no interior node, in list order.
std::vector<TNodeRec> DanglingNodes(const TNodeList& interior, const TNodeList& ends);

struct TCheckNodeParams {
    QStringList Layers; // the three boxes; empty ones are skipped
    bool TwoD = false;
    QString ErrorLayer = QStringLiteral("_NodeError");
    QString CubeSize = QStringLiteral("2.5");
};

// Completed with the number of dangling nodes (one cube each); not
// completed, Dangling -1, after a warning when a box names no vector layer or
// the cube size is not a positive number, or without one when the error layer
// could not be made (nothing changed then).
struct TCheckNodeResult : TToolRunResult {
    int Dangling = -1;
};

// The whole run over the layers of the map, within its whole extent.
TCheckNodeResult RunCheckNode(TGIS_Map& map, const TCheckNodeParams& params);
// "エラーノードクリア": the error layer of that name leaves the map.
void DeleteNodeErrorLayer(TGIS_Map& map, const QString& name);
