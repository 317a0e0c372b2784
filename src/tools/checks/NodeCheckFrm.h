#pragma once
// Unit cknodefrm.
//
// The node check TfrmCheckNode ("ノード検査ツール"): dangling ends of up to three
// network layers of the main viewer. An end vertex (the first or last of a
// shape's vertex list, or a point shape) that no other end or point shares and
// that is no inner vertex of any shape gets a cube in the red error layer, which
// every run rebuilds. Nodes are compared exactly on X, Y and Z (Z taken as 0 in
// the two-dimensional mode); layers 2 and 3 are taken into layer 1's system.
//
// UI thread only.

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisTypes.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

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

// The nodes of every shape of the layer within the viewer's whole extent, in
// the system given (the layer's own when null).
void CollectNetworkNodes(TNodeList& ends, TNodeList& interior, bool twoD, const TGIS_LayerVector& layer,
                         const TGIS_ViewerWnd& viewer, const TGIS_CSCoordinateSystemPtr& cs = nullptr);
// The end nodes met once that are no interior node, in list order.
std::vector<TNodeRec> DanglingNodes(const TNodeList& interior, const TNodeList& ends);

struct TCheckNodeParams {
    QStringList Layers; // the three boxes; empty ones are skipped
    bool TwoD = false;
    QString ErrorLayer = QStringLiteral("_NodeError");
    QString CubeSize = QStringLiteral("2.5");
};

// The whole run: the number of cubes' nodes, or -1 after the message when a
// box names no vector layer or the cube size is not a positive number (nothing
// changed then).
int RunCheckNode(TGIS_ViewerWnd& viewer, const TCheckNodeParams& params);

class TfrmCheckNode : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCheckNode(QWidget* owner = nullptr);
    ~TfrmCheckNode() override;

    TCheckNodeParams Params() const;
    void FormShow();
    void bbtnStartClick();
    void bbtnClearErrorNodeClick();
    void bbtnUpdateLayerClick(int which); // 1..3

    QComboBox* cmbNetworklayer1 = nullptr;
    QComboBox* cmbNetworklayer2 = nullptr;
    QComboBox* cmbNetworklayer3 = nullptr;
    QPushButton* bbtnUpdateLayer1 = nullptr;
    QPushButton* bbtnUpdateLayer2 = nullptr;
    QPushButton* bbtnUpdateLayer3 = nullptr;
    QCheckBox* ckMode2d = nullptr;
    QLineEdit* editLayerNodeError = nullptr;
    QLineEdit* editCubeSize = nullptr;
    QPushButton* bbtnStart = nullptr;
    QPushButton* bbtnClearErrorNode = nullptr;
    QLabel* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
