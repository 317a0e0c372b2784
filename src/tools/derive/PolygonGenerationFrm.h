#pragma once
// Unit polCreateFrm.
//
// The polygon generation window TfrmCreatePolygon ("ポリゴンを発生"): the user
// ticks line and polygon layers of the main viewer for CreatePolygonsFromLines
// (PolygonGenerationLogic.h); the window shows its steps and failure, writes
// its warning lines to "_polcreate_error.txt" and offers to open the file.
//
// UI thread only. While a run is going the start button is off and the window
// refuses to close; the progress is pumped at most every 50 ms.

#include "shared/Unit_checkLengthZero.h"
#include "tools/derive/PolygonGenerationLogic.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TColorBox;

class TfrmCreatePolygon : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreatePolygon(QWidget* parent = nullptr);
    ~TfrmCreatePolygon() override;

    TCreatePolygonRequest Request() const;
    // The start button: the checks of the window, then the run and its report.
    void bbtnStartClick();
    void bbtnCheckOnAllClick() { setAllChecked(true); }
    void bbtnCheckOffAllClick() { setAllChecked(false); }
    bool IsRunning() const { return m_running; }

    QTreeWidget* tvLayer = nullptr;
    QPushButton* bbtnCheckOnAll = nullptr;
    QPushButton* bbtnCheckOffAll = nullptr;
    QCheckBox* ckRemoveDoublePoints = nullptr;
    QCheckBox* ckRemoveDoubleLines = nullptr;
    QLineEdit* editOutLayerName = nullptr;
    TColorBox* colorboxIn = nullptr;
    TColorBox* colorboxOut = nullptr;
    QComboBox* cmbPattern = nullptr;
    QLineEdit* editLineWidth = nullptr;
    QLineEdit* editTransparency = nullptr;
    QPushButton* bbtnStart = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setAllChecked(bool on);
    TLayerTreeList m_layers;
    bool m_filled = false;
    bool m_running = false;
};
