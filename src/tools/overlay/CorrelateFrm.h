#pragma once
// The association dialogs: TfrmCorrelate ("関連付け") and TfrmAddRelated
// ("属性を関連付け"). Each gathers the parameters of its run (CorrelateLogic.h),
// runs it on the main viewer's map with pending paints handled at its reports,
// repaints the map and shows its messages.
//
// UI thread only.

#include "tools/overlay/CorrelateLogic.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class TRadioGroup;

class TfrmCorrelate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCorrelate(QWidget* owner = nullptr);
    ~TfrmCorrelate() override;

    void FormShow();
    void cmbInLayerChange();
    void bbtnStartClick();

    TRadioGroup* radiogrpShoriType = nullptr;
    QComboBox* cmbInLayer = nullptr;
    QLineEdit* editQuery = nullptr;
    QComboBox* cmbField = nullptr;
    QComboBox* cmbOutLayer = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* bbtnStart = nullptr;
    QStatusBar* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

class TfrmAddRelated : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddRelated(QWidget* owner = nullptr);
    ~TfrmAddRelated() override;

    void FormShow();
    int bbtnStartClick();

    QComboBox* cmbTargetLayerForExtent = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QPushButton* bbtnStart = nullptr;
    QStatusBar* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sourceChanged();
};
