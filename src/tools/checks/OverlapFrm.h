#pragma once
// Unit overlapFrm.
//
// The overlap tool TfrmOverlap ("オーバーラップ"): its boxes name the input
// layer, the overlay layer, their queries and the output layer of the run
// without widgets (OverlapLogic.h), which it starts with the viewer's busy
// display as its feedback and whose messages it shows. Other programs drive it
// through the macro words: open the dialog, fill its boxes, start it.
//
// UI thread only.

#include "tools/checks/OverlapLogic.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmOverlap : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOverlap(QWidget* owner = nullptr);
    ~TfrmOverlap() override;

    TOverlapParams Params() const;
    void FormShow();
    void btnRunClick();
    void btnCancelClick();
    // START_OVERLAP: the run without the dialog's checks; its messages shown.
    // The number of shapes copied, -1 when it did not complete.
    int RunOverlap();
    bool IsRunning() const { return m_running; }

    QComboBox* cmbInputLayer = nullptr;
    QLineEdit* editQuery = nullptr;
    QComboBox* cmbOverlayLayer = nullptr;
    QLineEdit* editOverlapQuery = nullptr;
    QLineEdit* editOutLayer = nullptr;
    QPushButton* btnRun = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_running = false;
};

// flag 1: made when missing, settings loaded, shown; 0: settings saved, released.
void ShowOverlapForm(int flag);
// The dialog of the run; null when none.
TfrmOverlap* OverlapWindow();
// The macro words. Without an open dialog they do nothing.
enum class TOverlapBox { InputLayer, InputQuery, OverlayLayer, OverlayQuery, OutLayer };
void SetOverlapValue(TOverlapBox box, const QString& text);
void StartOverlap();
