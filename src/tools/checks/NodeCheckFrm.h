#pragma once
// Unit cknodefrm.
//
// The node check TfrmCheckNode ("ノード検査ツール"): up to three network layers
// of the main viewer, the mode and the error layer, handed to the run without
// widgets (NodeCheckLogic.h), whose messages it shows.
//
// UI thread only.

#include "tools/checks/NodeCheckLogic.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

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
