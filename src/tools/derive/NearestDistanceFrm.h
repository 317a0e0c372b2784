#pragma once
// Unit computeDistanceFrm.
//
// Nearest distances: for every shape of a base layer that matches the query, a
// measuring line from its centroid to the nearest vertex (or point) of any
// shape of a reference layer, with the distance, the nearest shape's UID, one
// chosen field of the base shape and every field of the nearest reference
// shape, written into a new SQLite line layer. The window TfrmComputeDistance
// ("総当たり最短距離計測図形作成") gathers the inputs.
//
// Distances are metres in the base layer's system: planar (times the unit) in
// a projected system, on the ellipsoid in a geographic one. The planar search
// runs over a KD-tree of the reference vertices; on a tie the vertex met first
// in reference order (UID order, then part and vertex order) wins, as an
// exhaustive search with a strict comparison gives. Reference shapes in another
// system are brought into the base system first.
//
// The result file is written aside and replaces the old one and its companions
// (.fld, .ttkstyle, .ttkls) only once it is complete. UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TGIS_ViewerWnd;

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

// The number of lines written; -1 after the message (through warn) when the run
// could not start or the result could not be written. progress(n, lastUid).
int ComputeNearestDistances(TGIS_ViewerWnd& viewer, const TComputeDistanceRequest& request,
                            const std::function<void(const QString&)>& warn,
                            const std::function<void(int, int)>& progress = {});

class TfrmComputeDistance : public QDialog {
    Q_OBJECT
public:
    explicit TfrmComputeDistance(QWidget* parent = nullptr);
    ~TfrmComputeDistance() override;

    TComputeDistanceRequest Request() const;
    void bbtnStartClick();

    QComboBox* cmbBasicLayerName = nullptr;
    QComboBox* cmbReferenceLayerName = nullptr;
    QLineEdit* editBasicLayerQuery = nullptr;
    QComboBox* cmbAddFieldNameToReference = nullptr;
    QLineEdit* editResultLayerFname = nullptr;
    QPushButton* bbtnSaveFname = nullptr;
    QPushButton* bbtnStart = nullptr;
    QLabel* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
