#pragma once
// Progress, cancel and warnings of one long call (the overlay engine's, and
// the tool runs built on it), and the issues a run gives back to whoever
// shows them.
//
// The caller makes the feedback, hands it to the call and keeps it alive until
// the call returns. Cancel(), IsCancelled(), Done() and Advance() may be used
// from any thread; Progress() and the rest are called on the thread that made
// the call: a call that works on other threads waits on the calling thread and
// reports from there, so a UI thread keeps its busy display going from
// Progress(). One feedback serves one call at a time.
//
// The viewer's busy display is one implementation (GisBusyFeedback in
// kernel/widgets); a test implements Progress() to cancel at a chosen point.

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

class TGIS_Feedback {
public:
    virtual ~TGIS_Feedback() = default;

    // Asks the running call to stop; the workers look between units of work.
    void Cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    // Units of work done and in all (shapes, pairs or groups, by call).
    qint64 Done() const { return m_done.load(std::memory_order_relaxed); }
    qint64 Total() const { return m_total; }

    // Called on the calling thread while the work runs: once at the start,
    // then when about a five hundredth of the work more is done, and at least
    // every 250 ms so that a UI thread keeps handling its events. May call
    // Cancel(); a call cancelled then ends Cancelled even when the workers
    // had finished meanwhile.
    virtual void Progress(qint64 done, qint64 total)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
    }

    // A stage of a run with its own busy text ("切出中..."). It starts with no
    // stop asked, so that a stop ends the stage it came in and the run goes
    // on with the next. Stages do not nest.
    void BeginStage(const QString& text)
    {
        m_cancelled.store(false, std::memory_order_relaxed);
        m_stage = text;
        OnBeginStage(text);
    }
    void EndStage()
    {
        m_stage.clear();
        OnEndStage();
    }
    // The text of the stage running; empty between stages.
    QString StageText() const { return m_stage; }

    // For a run whose window shows its passes apart (a dialog's bars, one a
    // pass): the pass, from 1, with its units done and in all; 0 of 0 once
    // the run has done with it. Beside Progress(), which follows the call's
    // busy work; a pass that is that work reports to both. On the calling
    // thread; the default shows nothing.
    virtual void PassProgress(int pass, qint64 done, qint64 total)
    {
        Q_UNUSED(pass);
        Q_UNUSED(done);
        Q_UNUSED(total);
    }

    // A problem the call went on past (a layer it had to skip). The default
    // keeps it for Warnings().
    virtual void Warning(const QString& text) { m_warnings << text; }
    QStringList Warnings() const { return m_warnings; }

    // For the long calls: the amount of work, then its units as they are done.
    void Start(qint64 total)
    {
        m_total = total;
        m_done.store(0, std::memory_order_relaxed);
        m_reported = -1;
    }
    void Advance(qint64 n = 1) { m_done.fetch_add(n, std::memory_order_relaxed); }

    // Progress(Done(), Total()) now, on the calling thread.
    void ReportNow();
    // Progress(Done(), Total()) when it is due by the rule above (always at
    // the first call after Start()).
    void ReportWhenDue();

protected:
    virtual void OnBeginStage(const QString& text) { Q_UNUSED(text); }
    virtual void OnEndStage() {}

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<qint64> m_done{0};
    qint64 m_total = 0;
    qint64 m_reported = -1; // Done() at the last report; -1: none since Start()
    std::chrono::steady_clock::time_point m_lastReport;
    QStringList m_warnings;
    QString m_stage;
};

// What a run tells its user, in the order it met it; the form or the macro
// word shows each as a box of its severity.
enum class TGIS_RunSeverity { Information, Warning, Error };

struct TGIS_RunIssue {
    TGIS_RunSeverity Severity = TGIS_RunSeverity::Information;
    QString Message;
    bool operator==(const TGIS_RunIssue&) const = default;
};
using TGIS_RunIssues = QList<TGIS_RunIssue>;
