#pragma once
// The dissolve dialog TfrmDissolve ("ディゾルブ（値で統合）"): the shapes of the
// layer selected in the legend that share a value of a field are united into
// one shape of a new in-memory layer, with the value and the sums of chosen
// numeric fields.
//
// Grouping is one pass over the layer by the value's text form, in first-seen
// order; values never go into a query text, so quotes in them are harmless. A
// shape whose value is NULL joins no group (a query for the value would not
// find it) but its value still counts as one of the distinct values; sums leave
// NULL values out. The groups are united by the kernel's overlay engine on
// every core. TDissolveLogic holds the run and shows no box: it returns its
// messages, which the form shows.
//
// UI thread only.

#include "tools/ToolRun.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TCheckListBox;
class TGIS_Feedback;
class TGIS_ViewerWnd;

struct TDissolveParams {
    QString SourceLayer;
    QString UnionField;
    // Checked sum fields in list order.
    QStringList SumFields;
    // As typed; blank gives "RESULT".
    QString ResultName;
    int Threads = 0; // 0: every core
};

class TDissolveLogic {
public:
    // The source comes from the viewer and the result goes to it; the busy
    // stage ("部分統合中...") and the user's stop go through the feedback.
    // Both must outlive the logic.
    TDissolveLogic(TGIS_ViewerWnd& viewer, TGIS_Feedback& feedback) : m_viewer(viewer), m_feedback(feedback) {}

    // Progress of the two passes: bar 1 or 2, position, maximum. Optional.
    std::function<void(int bar, qint64 position, qint64 maximum)> onProgress;

    // The run of "実行" with its checks. Completed when the result layer was
    // added; the issues are the messages in order.
    TToolRunResult Run(const TDissolveParams& params);
    // The layer name a result gets: the trimmed text, or "RESULT" when blank.
    static QString EffectiveName(const QString& typed);

private:
    bool runSteps(const TDissolveParams& params);
    void progress(int bar, qint64 position, qint64 maximum)
    {
        if (onProgress)
            onProgress(bar, position, maximum);
    }
    TGIS_ViewerWnd& m_viewer;
    TGIS_Feedback& m_feedback;
    TToolRunResult m_run; // of the run going on
};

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
