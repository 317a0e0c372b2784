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

#include "tools/derive/NearestDistanceLogic.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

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
