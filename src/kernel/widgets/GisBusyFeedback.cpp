/*
 * Ties feedback stages to the viewer's busy display; m_inStage pairs each BusyPrepare with one
 * BusyRelease, and a new stage first ends the open one.
 */
#include "kernel/widgets/GisBusyFeedback.h"

#include "kernel/widgets/GisViewerWnd.h"

GisBusyFeedback::~GisBusyFeedback()
{
    OnEndStage();
}

void GisBusyFeedback::Progress(qint64 done, qint64 total)
{
    if (m_viewer.BusyShake(done, total))
        Cancel();
}

void GisBusyFeedback::OnBeginStage(const QString& text)
{
    OnEndStage();
    m_viewer.BusyPrepare(text);
    m_inStage = true;
}

void GisBusyFeedback::OnEndStage()
{
    if (m_inStage) {
        m_inStage = false;
        m_viewer.BusyRelease();
    }
}
