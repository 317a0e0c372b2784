#pragma once
// Unit createRangePolygonFrm.
//
// The range box window TfrmCreateRangePolygon ("範囲ボックスポリゴンの作成"):
// it gathers the inputs of the range boxes (RangePolygonLogic.h), shows the
// plan's refusal, asks before a big grid and makes it.
//
// UI thread only.

#include "tools/derive/RangePolygonLogic.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmCreateRangePolygon : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateRangePolygon(QWidget* parent = nullptr);

    TRangePolygonRequest Request() const;
    void bbtnStartClick();

    QRadioButton* radiobtnGISExtent = nullptr;
    QRadioButton* radiobtnViewExtent = nullptr;
    QRadioButton* radiobtnLayerExtent = nullptr;
    QLabel* LabelTargetLayer = nullptr;
    QComboBox* cmbTargetLayer = nullptr;
    QLineEdit* editWidth = nullptr;
    QLineEdit* editHeight = nullptr;
    QLineEdit* editOutputLayerName = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateLayerBox();
};
