#pragma once
// The snap window frmSnap (caption "スナップ"): the snap kind of the main
// viewer's shape editor (頂点 / 線上 / 中心), the snap layer, and the trace box
// "トレース" that turns snap tracing on (SnapTrace.h). Built once and kept for
// the run; closing only hides it. Its height stays 83 pixels.

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

class TfrmSnap : public QDialog {
    Q_OBJECT
    // Whether the user has the window shown, the state its settings section
    // keeps: a window closed by the user (or hidden by a command) is not, one
    // hidden along with its owner as the program ends still is.
    Q_PROPERTY(bool userShown READ userShown)
public:
    explicit TfrmSnap(QWidget* parent = nullptr);
    ~TfrmSnap() override;

    bool userShown() const { return m_userShown; }

    QToolButton* spdbtnSnapEndPoint = nullptr;
    QToolButton* spdbtnSnapOnLine = nullptr;
    QToolButton* spdbtnSnapCenterLine = nullptr;
    QButtonGroup* snapKinds = nullptr;
    QCheckBox* ckAutosnap = nullptr;
    QComboBox* cmbTargetSnapLayer = nullptr;
    // The one-panel status bar.
    QLabel* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void kindClicked(int id);
    void layerChanged(int index);

    bool m_userShown = false;
};

// The window; null before the first EnsureSnapWindow.
TfrmSnap* SnapWindow();
// Builds the window on first use (owned by `owner`, or by nobody until the
// program ends when null) and returns it.
TfrmSnap& EnsureSnapWindow(QWidget* owner);
// Shows the window (building it under the main window when missing); flag 0 hides it.
void ShowSnapForm(int flag);
