#pragma once
// Unit centroidFrm.
//
// Centroids: CreateCentroids puts one point inside every polygon of a layer
// (GEOS's point on surface, not the centre of mass) that matches the query
// into an in-memory point layer, optionally carrying one field of the polygon.
// The window TfrmCentroid ("重心の発生") gathers the inputs.
//
// The output layer is styled, and gets the carried field, only when it is made;
// later runs add points to it. Points are in the output layer's system.
//
// UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TColorBox;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

struct TCentroidRequest {
    QString LayerName;
    QString Query;
    QString FieldName;                                 // empty: no field carried
    QString OutLayerName = QStringLiteral("_centroid");
    TGIS_Color PointColor = GisColorFromRGB(255, 0, 0);
    QString PointSize = QStringLiteral("SIZE:5pt");
};

struct TCentroidResult {
    TGIS_LayerVector* Layer = nullptr;
    int Points = 0;
    QString Error; // shown to the user; empty on success
};

// progress(uid, lastUid) per shape met.
TCentroidResult CreateCentroids(TGIS_ViewerWnd& viewer, const TCentroidRequest& request,
                                const std::function<void(int, int)>& progress = {});

class TfrmCentroid : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCentroid(QWidget* parent = nullptr);
    ~TfrmCentroid() override;

    TCentroidRequest Request() const;
    void bbtnStartClick();

    QComboBox* cmbTargetLayer = nullptr;
    QLineEdit* editQuery = nullptr;
    QComboBox* cmbField = nullptr;
    QLineEdit* editOutLayerName = nullptr;
    TColorBox* colorboxPoint = nullptr;
    QLineEdit* editPointSize = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* bbtnStart = nullptr;
    QLabel* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
