/*
 * Runs a tool's steps behind an exception barrier and carries progress and stop requests between a
 * run and its kernel calls.
 */
#include "tools/ToolRun.h"

#include <exception>
#include <utility>

QStringList TToolRunResult::Texts() const
{
    QStringList out;
    for (const TGIS_RunIssue& issue : Issues)
        out << issue.Message;
    return out;
}

TToolRunResult RunToolSteps(TToolRunResult& run, const std::function<bool()>& steps, const QString& failure)
{
    run = {};
    try {
        run.Completed = steps();
    } catch (const std::exception& e) {
        // The steps may have set Completed before they threw; messages noted until then stay, with
        // the failure last.
        run.Completed = false;
        run.Fail(failure.isEmpty() ? QString::fromLocal8Bit(e.what()) : failure);
    }
    return std::exchange(run, {});
}

bool ReportProgressAt(TGIS_Feedback& feedback, qint64 done)
{
    // Advance takes a difference: at 40 done, a call with 100 advances 60, and one with 30
    // nothing.
    if (done > feedback.Done())
        feedback.Advance(done - feedback.Done());
    feedback.ReportWhenDue();
    return !feedback.IsCancelled();
}

void TToolPassFeedback::Progress(qint64 done, qint64 total)
{
    m_run.PassProgress(m_pass, done, total);
    m_run.Progress(done, total);
    if (m_run.IsCancelled())
        Cancel();
}
