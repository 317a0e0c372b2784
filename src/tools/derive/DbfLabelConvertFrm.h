#pragma once
// Unit convertshpdbfLabelFrm.
//
// The DBF label converter TfrmConvertSHPDBFLabelHeader ("シェープDBFラベル変換"):
// it picks the input and output folders for the conversion
// (DbfLabelConvertLogic.h), shows its warnings and the count. UI thread only.

#include "tools/derive/DbfLabelConvertLogic.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class TfrmConvertSHPDBFLabelHeader : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConvertSHPDBFLabelHeader(QWidget* parent = nullptr);
    ~TfrmConvertSHPDBFLabelHeader() override;

    void bbtnStartClick();

    QLineEdit* editInDir = nullptr;
    QPushButton* bbtnInDir = nullptr;
    QLineEdit* editOutDir = nullptr;
    QPushButton* bbtnOutDir = nullptr;
    QPushButton* bbtnStart = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusBar1 = nullptr;
};

// 1: closes an open converter, makes a new one and shows it; 0: releases it.
void ShowConvertSHPDBFLabelForm(int flag);
