#pragma once
// Unit overlapFrm.
//
// The overlap tool TfrmOverlap ("オーバーラップ"): every shape of an input layer
// that overlaps some shape of an overlay layer (DE-9IM "T*T***T": the interiors
// meet and each has interior points outside the other) is copied with its
// attribute values into an output layer of the main viewer. Other programs
// drive it through the macro words: open the dialog, fill its boxes, start it.
//
// RunOverlapSelection is the run without widgets. Candidates come from the
// input layer's index over each overlay shape's extent and pass the prepared
// overlay shape's intersects test before the pattern; copies come in overlay
// order, then input order. Overlay shapes are taken into the input layer's
// system first. UI thread only.

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class TGIS_ViewerWnd;

struct TOverlapParams {
    QString InputLayer;
    QString InputQuery;
    QString OverlayLayer;
    QString OverlayQuery;
    QString OutLayer = QStringLiteral("_overlap");
};

// The number of shapes copied; -1 after a warning when a layer name finds no
// vector layer, the output name is empty or a query cannot be used (nothing
// is changed then). The user's "中止" on the busy display ends the run early.
int RunOverlapSelection(TGIS_ViewerWnd& viewer, const TOverlapParams& params);

class TfrmOverlap : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOverlap(QWidget* owner = nullptr);
    ~TfrmOverlap() override;

    TOverlapParams Params() const;
    void FormShow();
    void btnRunClick();
    void btnCancelClick();
    // START_OVERLAP: the run without the dialog's checks.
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
