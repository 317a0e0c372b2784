/*
 * Passes a reader's stage and position on to the feedback object, doing nothing when there is
 * none.
 */
#include "data/formats/ReaderProgress.h"

#include "kernel/GisFeedback.h"

ReaderStage::ReaderStage(TGIS_Feedback* feedback, const QString& text) : m_feedback(feedback)
{
    if (m_feedback)
        m_feedback->BeginStage(text);
}

ReaderStage::~ReaderStage()
{
    if (m_feedback)
        m_feedback->EndStage();
}

void ReportReaderProgress(TGIS_Feedback* feedback, const QString& text, qint64 position, qint64 maximum)
{
    if (!feedback)
        return;
    if (feedback->StageText() != text)
        feedback->BeginStage(text);
    if (feedback->Total() != maximum)
        feedback->Start(maximum);
    // Advance takes a step, not a position: with 300 done, position 450 advances by 150.
    feedback->Advance(position - feedback->Done());
    feedback->ReportNow();
}
