#pragma once
// The feedback a tool dialog gives the run it starts when the run is not under
// the viewer's busy display: each report moves the dialog's bar (when it has
// one) and lets pending paints and timers run, user input held off. Nothing
// here asks the run to stop.
//
// UI thread only; the bar must outlive the feedback.

#include "kernel/GisFeedback.h"

class QProgressBar;

class TToolBarFeedback : public TGIS_Feedback {
public:
    explicit TToolBarFeedback(QProgressBar* bar = nullptr) : m_bar(bar) {}
    void Progress(qint64 done, qint64 total) override;

private:
    QProgressBar* m_bar;
};
