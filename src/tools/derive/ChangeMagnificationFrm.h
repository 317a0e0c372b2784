#pragma once
// Unit Unit_changeMagnificationFrm.
//
// The window TfrmChangeMagnification ("図形の座標倍率を変更"): it gathers the
// factors and the suffix for the scaled copy of the legend's layer
// (ChangeMagnificationLogic.h), asks before the run and shows its messages.
//
// UI thread only.

#include "tools/derive/ChangeMagnificationLogic.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TRadioGroup;

class TfrmChangeMagnification : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChangeMagnification(QWidget* parent = nullptr);

    void bbtnStartClick();

    QLineEdit* editBairitsuX = nullptr;
    QLineEdit* editBairitsuY = nullptr;
    QLineEdit* editBairitsuZ = nullptr;
    QLineEdit* editAddName = nullptr;
    TRadioGroup* radiogrpDimension = nullptr;
    QCheckBox* ckAutoRead = nullptr;
    QPushButton* bbtnStart = nullptr;
};
