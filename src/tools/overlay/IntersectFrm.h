#pragma once
// The intersect dialog TfrmIntersect ("インターセクト"): it gathers the
// parameters of the intersect (IntersectLogic.h), runs it on the main viewer's
// map with the viewer's busy display as its feedback, repaints the map and
// shows its messages; it closes once the output layer is added.
//
// UI thread only.

#include "tools/overlay/IntersectLogic.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmIntersect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmIntersect(QWidget* owner = nullptr);
    ~TfrmIntersect() override;

    void setThreads(int n) { m_threads = n; }

    void FormShow();
    // Refills both layer lists while needLayersUpdate is set; clears it when both hold layers.
    void gisLayersChanged();
    // Rebuilds cmbOutputType for the two chosen layers, none selected.
    void updateOutputTypes();
    void btnDialogSaveClick();
    void btnRunClick();

    QComboBox* cmbInputLayer = nullptr;
    QCheckBox* cbxInputOnlySelected = nullptr;
    QComboBox* cmbOverlayLayer = nullptr;
    QCheckBox* cbxOverlayOnlySelected = nullptr;
    QComboBox* cmbOutputType = nullptr;
    QLineEdit* edtPath = nullptr;
    QPushButton* btnDialogSave = nullptr;
    QCheckBox* cbxSave = nullptr;
    QPushButton* btnRun = nullptr;
    QPushButton* btnCancel = nullptr;

    bool needLayersUpdate = false;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_threads = 0;
};
