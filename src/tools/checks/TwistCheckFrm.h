#pragma once
// Unit check_twistFrm.
//
// The twist and crossing check TfrmCheckTwist ("ねじれと交差検査"): the polygon
// checks of check_twist_mod1 over the layers ticked in a layer tree, one layer
// at a time or all of them merged, with an error layer on the map and an error
// list written to a report file.
//
// RunCheckTwistChecks is the run without widgets (parameters in, lines out);
// the dialog gathers the parameters, shows the status and writes the report.
// The macro word CHECK_TWISTPOLYGON runs through RunCheckTwistToFile and never
// shows a box.
//
// A run works on the UI thread under the viewer's busy display ("中止" stops
// it); meanwhile "実行" is disabled and the dialog refuses to close. The merged
// layer is the run's own (not added to the viewer) and goes with the run.
//
// UI thread only.

#include "shared/Unit_checkLengthZero.h"
#include "tools/checks/TwistCheck.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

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

inline const QString kTwistReportFileName = QStringLiteral("_checktwist_error.txt");
inline const QString kTwistNoErrors = QStringLiteral("エラーは検出されませんでした");
inline const QString kTwistLayerFailed = QStringLiteral("レイヤーの読込に失敗しました");

struct TCheckTwistParams {
    // The ticked nodes in tree order: layer name and node number from 1.
    QStringList Layers;
    QList<int> NodeNumbers;
    int NodeCount = 0;
    int Mode = 0; // 0 one layer at a time, 1 all merged (polygons only)
    // The tests; the three limits come from their texts below (user's locale),
    // read only when their box is ticked.
    TCheckOptions Options;
    bool SmallAreaOn = true;
    QString SmallArea = QStringLiteral("1.0");
    bool ShortSegmentOn = true;
    QString ShortSegment = QStringLiteral("0.5");
    bool FewVerticesOn = true;
    QString FewVertices = QStringLiteral("3");
    // The error layer and the style it gets when it is new.
    QString OutLayerName = QStringLiteral("_twistPolygon");
    QColor FillColor = QColor(0, 128, 0);
    QColor OutlineColor = QColor(0, 0, 128);
    int Pattern = 0;
    QString LineWidth = QStringLiteral("SIZE:1pt");
    QString Transparency = QStringLiteral("50");
    int DisplayDecimals = 4;
};

struct TCheckTwistFeedback {
    // Status text of the dialog ("検査用レイヤーを初期化中.....", "%d/%d").
    std::function<void(const QString&)> Status;
    // Position and maximum (UIDs); false stops the run.
    std::function<bool(qint64, qint64)> Progress;
    // A layer that failed; a warning box when empty.
    std::function<void(const QString&)> Warn;
};

struct TCheckTwistResult {
    QStringList Lines;
    bool Stopped = false;
};

// Steps of one run up to the list: scratch, error layer (made and styled, or
// emptied keeping its style), the checks per ticked layer or once over the
// merged layer. A layer that cannot be found, merged or checked (a limit that
// is not a number, an unusable query) shows kTwistLayerFailed and is skipped.
TCheckTwistResult RunCheckTwistChecks(TGIS_ViewerWnd& viewer, const TCheckTwistParams& params,
                                      const TCheckTwistFeedback& feedback = {});

// The list as the report file: CP932, CR LF after every line, written whole to
// a temporary file and renamed over the target. False when it could not be written.
bool WriteCheckTwistReport(const QString& path, const QStringList& lines);
// "_checktwist_error.txt" in the program folder when it is writable, else in UserDataFolder().
QString CheckTwistReportPath();
// "処理完了. (m 分 s 秒 )"
QString CheckTwistDoneText(qint64 elapsedMs);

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
// CHECK_TWISTPOLYGON: the dialog (made with every layer ticked, or as it is),
// the stored options, the query, a run into the file, then closed. 0.
int RunCheckTwistToFile(const QString& reportFile, const QString& query);
// The dialog of the run; null when none.
TfrmCheckTwist* CheckTwistWindow();
