#pragma once
// Scale-banded point styles: the window TfrmCreateSmartStyle
// ("スマートスタイルファイル作成") gathers the inputs of WriteSmartStyleFile
// (CreateSmartStyleLogic.h), keeps them in the settings and shows the result.
//
// UI thread only.

#include "tools/analysis/CreateSmartStyleLogic.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmCreateSmartStyle : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateSmartStyle(QWidget* parent = nullptr);
    ~TfrmCreateSmartStyle() override;

    TSmartStyleRequest Request() const;
    void bbtnStartClick();
    void bbtnSelectTargetFileClick();

    QLineEdit* editTargetFname = nullptr;
    QPushButton* bbtnSelectTargetFile = nullptr;
    QComboBox* cmbScaleMax = nullptr;
    QLineEdit* editCount = nullptr;
    QComboBox* cmbColor = nullptr;
    QLineEdit* editSmartSizeMax = nullptr;
    QComboBox* cmbUnit = nullptr;
    QLineEdit* editSizeMax = nullptr;
    QComboBox* cmbUnitPointSize = nullptr;
    QPushButton* bbtnStart = nullptr;
};
