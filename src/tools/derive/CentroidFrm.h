#pragma once
// Unit centroidFrm.
//
// The centroid window TfrmCentroid ("重心の発生"): it gathers the inputs of
// CreateCentroids (CentroidLogic.h), runs it with its bar as the feedback and
// shows its message.
//
// UI thread only.

#include "tools/derive/CentroidLogic.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TColorBox;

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
