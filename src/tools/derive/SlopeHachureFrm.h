#pragma once
// Unit KebaCreateFrm.
//
// The slope hachure window TfrmCreateKeba ("ケバ発生"): it picks the top and
// the bottom line from the current shape and runs the hachure steps of
// SlopeHachureLogic.h, showing their messages. UI thread only.

#include "tools/derive/SlopeHachureLogic.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmCreateKeba : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateKeba(QWidget* parent = nullptr);
    ~TfrmCreateKeba() override;

    void bbtnSetLine1Click();
    void bbtnSetLine2Click();
    void BitBtn1Click();
    // "仮発生する": the strokes into the hachure layer; their number, -1 when refused.
    int bbtnStartClick();
    void bbtnAddToCurrentlayerClick();
    void bbtnClearClick();

    QLineEdit* editLayerNameLine1 = nullptr;
    QLineEdit* editUIDLine1 = nullptr;
    QPushButton* bbtnSetLine1 = nullptr;
    QLineEdit* editLayerNameLine2 = nullptr;
    QLineEdit* editUIDLine2 = nullptr;
    QPushButton* bbtnSetLine2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLineEdit* editSearchLong = nullptr;
    QPushButton* bbtnStart = nullptr;
    QPushButton* bbtnAddToCurrentlayer = nullptr;
    QPushButton* bbtnClear = nullptr;

private:
    void setLine(QLineEdit* layerBox, QLineEdit* uidBox);
};
