#pragma once
// Unit check_twistFrm.
//
// The twist and crossing check TfrmCheckTwist ("ねじれと交差検査"): the layers
// ticked in a layer tree and the tests, handed to the run without widgets
// (TwistCheckLogic.h) with the viewer's busy display as its feedback; the
// dialog shows the status, the run's warnings and the result, and writes the
// report.
//
// The macro word CHECK_TWISTPOLYGON runs through RunCheckTwistToFile without
// opening the dialog and never shows a box.
//
// While a run works "実行" is disabled and the dialog refuses to close.
//
// UI thread only.

#include "shared/Unit_checkLengthZero.h"
#include "tools/checks/TwistCheckLogic.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TColorBox;
class TRadioGroup;
class TGIS_ViewerWnd;

class TfrmCheckTwist : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCheckTwist(QWidget* owner = nullptr);
    ~TfrmCheckTwist() override;

    // One run: with a file name the list goes there (with kTwistNoErrors when
    // empty) and no box is shown; without one the result is told and the
    // report offered.
    void RunCheckTwist(const QString& reportFile);
    TCheckTwistParams Params() const;
    bool IsRunning() const { return m_running; }

    void FormShow();
    void bbtnCheckOnAllClick();
    void bbtnCheckOffAllClick();
    void bbtnStartClick();

    QTreeWidget* tvLayer = nullptr;
    QPushButton* bbtnCheckOnAll = nullptr;
    QPushButton* bbtnCheckOffAll = nullptr;
    QCheckBox* ckUnClose = nullptr;
    QCheckBox* ckDoublePoints = nullptr;
    QCheckBox* ckSmallDinsancePoints = nullptr;
    QLineEdit* editSmallDistance = nullptr;
    QCheckBox* ckSwitchback = nullptr;
    QCheckBox* ckSmallArea = nullptr;
    QLineEdit* editSmallArea = nullptr;
    QCheckBox* ckSmallNumVerts = nullptr;
    QLineEdit* editSmallNumVerts = nullptr;
    QCheckBox* ckCrossOwn = nullptr;
    QCheckBox* ckCrossOther = nullptr;
    QCheckBox* ckMatchArea = nullptr;
    QCheckBox* ckPointKickBack = nullptr;
    QLineEdit* editQuery = nullptr;
    QCheckBox* ckSmallAngle = nullptr;
    QLineEdit* editSmallAngle = nullptr;
    QCheckBox* ckSingleLineDouble = nullptr;
    QLineEdit* editOutLayerName = nullptr;
    TColorBox* colorboxIn = nullptr;
    TColorBox* colorboxOut = nullptr;
    QComboBox* cmbPattern = nullptr;
    QLineEdit* editLineWidth = nullptr;
    QLineEdit* editTransparency = nullptr;
    TRadioGroup* radiogrpShoriType = nullptr;
    QPushButton* bbtnStart = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusBar1 = nullptr;
    // The list of findings of the last run, opened by answering "はい"; null
    // before. It lives beside the dialog, which it does not block.
    QPointer<QDialog> FindingsWindow;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setTicks(bool on);
    void showFindings(const QString& path, const QStringList& lines);
    TLayerTreeList m_list;
    bool m_running = false;
};

// flag 1: made when missing, settings loaded, shown; 0: settings saved, released.
void ShowCheckTwistForm(int flag);
// CHECK_TWISTPOLYGON: a run into the file with the stored options and the
// query, over every layer the dialog would tick (or the ticks of an open
// dialog, which is closed afterwards); the query is stored as the dialog
// stores it. No window is made and no box shown. 0.
int RunCheckTwistToFile(const QString& reportFile, const QString& query);
// The dialog of the run; null when none.
TfrmCheckTwist* CheckTwistWindow();
