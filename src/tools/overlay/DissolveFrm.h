#pragma once
// The dissolve dialog TfrmDissolve ("ディゾルブ（値で統合）"): it takes the
// layer selected in the legend as the source, gathers the parameters of the
// dissolve (DissolveLogic.h), runs it on the main viewer's map with the
// viewer's busy display as its feedback and its two bars, repaints the map and
// shows its messages.
//
// UI thread only.

#include "tools/overlay/DissolveLogic.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TCheckListBox;

class TfrmDissolve : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDissolve(QWidget* owner = nullptr);
    ~TfrmDissolve() override;

    void setThreads(int n) { m_threads = n; }

    // Takes the legend's layer as the source and fills the field lists.
    void FormShow();
    void bbtnStartClick();

    QLabel* lblSource = nullptr;
    QComboBox* cbUnionField = nullptr;
    TCheckListBox* clbFieldsToSum = nullptr;
    QLineEdit* edtResultLayer = nullptr;
    QPushButton* bbtnStart = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_source;
    int m_threads = 0;
};
