/*
 * Passes progress on to the caller, held back by work done and time elapsed.
 */
#include "kernel/GisFeedback.h"

#include <algorithm>

void TGIS_Feedback::ReportNow()
{
    // Read once, since workers may advance it during Progress().
    const qint64 done = Done();
    Progress(done, m_total);
    m_reported = done;
    m_lastReport = std::chrono::steady_clock::now();
}

void TGIS_Feedback::ReportWhenDue()
{
    // At least 1, as 0 would make every call due; 2000 units give 4.
    const qint64 step = std::max<qint64>(1, m_total / 500);
    if (m_reported < 0 || Done() - m_reported >= step ||
        std::chrono::steady_clock::now() - m_lastReport >= std::chrono::milliseconds(250))
        ReportNow();
}
