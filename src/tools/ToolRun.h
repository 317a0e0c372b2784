#pragma once
// What a tool's run gives back to the form or macro word that started it:
// whether it got to its end, and what it has to tell the user, in the order
// it met it. The run shows no box itself; ShowRunIssues (ToolForms.h) shows
// them as the tool always did, one box per issue of its severity.

#include "kernel/GisFeedback.h"

#include <QStringList>

#include <functional>

struct TToolRunResult {
    // The run got to its end (its completion message, or its output added).
    bool Completed = false;
    TGIS_RunIssues Issues;

    void Info(const QString& text) { Issues.append({TGIS_RunSeverity::Information, text}); }
    void Warn(const QString& text) { Issues.append({TGIS_RunSeverity::Warning, text}); }
    void Fail(const QString& text) { Issues.append({TGIS_RunSeverity::Error, text}); }
    // The messages in order.
    QStringList Texts() const;
};

// A run's edge: steps notes its messages in run and says whether it got to
// the end (run.Completed). What the kernel raised stops the run here, never in
// the event loop, noted as a failure: the failure text, or the exception's own
// when that is empty. Gives the run and leaves run empty for the next.
TToolRunResult RunToolSteps(TToolRunResult& run, const std::function<bool()>& steps, const QString& failure = {});

// Moves the feedback's count on to `done` units (never back), reports when
// that is due, and tells whether the run may go on (no stop was asked).
bool ReportProgressAt(TGIS_Feedback& feedback, qint64 done);

// The feedback of one pass of a run, handed to the kernel call that does it:
// each report goes to the run's feedback both as the pass's and as the run's
// progress, and a stop asked of the run stops the call.
class TToolPassFeedback : public TGIS_Feedback {
public:
    TToolPassFeedback(TGIS_Feedback& run, int pass) : m_run(run), m_pass(pass) {}
    void Progress(qint64 done, qint64 total) override;

private:
    TGIS_Feedback& m_run;
    int m_pass;
};
