#pragma once
// Unit modifyLabelFrm.
//
// The label editor TfrmModifyLabel ("ラベル編集"): the field that feeds the
// label of the selected shape (LabelEditLogic.h) is shown and set from the
// box, Null when the box is empty, after the right "modify_attribute" is
// granted. UI thread only.

#include "tools/derive/LabelEditLogic.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TGIS_Shape;

class TfrmModifyLabel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModifyLabel(QWidget* parent = nullptr);
    ~TfrmModifyLabel() override;

    // Shows the shape's layer, UID, label field and value; false after
    // "選択図形の情報取得に失敗しました".
    bool LoadSelectedShapeLabel(const TGIS_Shape* shape);
    // "更新": false after the failure message.
    bool bbtnStartClick();

    QLineEdit* editLayerName = nullptr;
    QLineEdit* editLayerCaption = nullptr;
    QLineEdit* editUID = nullptr;
    QLineEdit* editField = nullptr;
    QLineEdit* editLabel = nullptr;
    QCheckBox* ckCloseUnSelectAfterUpdate = nullptr;
    QPushButton* bbtnStart = nullptr;
};

// 1: closes an open editor, makes a new one and shows it; 0: releases it.
void ShowModifyLabelForm(int flag);
// The editor made by ShowModifyLabelForm; null when none.
TfrmModifyLabel* ModifyLabelWindow();
