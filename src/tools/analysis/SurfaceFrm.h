#pragma once
// Unit CreateTriangleFrm.
//
// Surfaces from points: the window TfrmCreateTriangle ("サーフェスの発生")
// gathers the choice and the output name for CreateSurfaceLayer
// (SurfaceLogic.h) and says in its status bar how many points the surface was
// made from; a new window is opened for every menu call.
//
// UI thread only.

#include "tools/analysis/SurfaceLogic.h"

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmCreateTriangle : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateTriangle(QWidget* parent = nullptr);

    void bbtnStartClick();

    QRadioButton* radioVoronoi = nullptr;
    QRadioButton* radioDelaunay = nullptr;
    QButtonGroup* radiogrpShoriType = nullptr;
    QLineEdit* editOutLayerName = nullptr;
    QPushButton* bbtnStart = nullptr;
    QLabel* StatusBar1 = nullptr;
};
