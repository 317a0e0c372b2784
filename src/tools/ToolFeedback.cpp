/*
 * Shows a run's progress on an optional bar and keeps the window painting.
 */
#include "tools/ToolFeedback.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <algorithm>
#include <limits>

void TToolBarFeedback::Progress(qint64 done, qint64 total)
{
    if (m_bar) {
        // At least 1, because a QProgressBar with range 0 to 0 shows a busy animation.
        const qint64 maximum = std::clamp<qint64>(total, 1, std::numeric_limits<int>::max());
        m_bar->setMaximum(int(maximum));
        m_bar->setValue(int(std::clamp<qint64>(done, 0, maximum)));
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
