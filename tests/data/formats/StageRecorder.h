#pragma once
// A feedback that keeps what a reader reports: the text of each stage begun,
// how many ended, and every progress with its stage's text.

#include "kernel/GisFeedback.h"

#include <QStringList>

namespace readertest {

class StageRecorder : public TGIS_Feedback {
public:
    QStringList begun;
    int ended = 0;
    QStringList reports; // "text position/maximum"

    void Progress(qint64 done, qint64 total) override
    {
        reports << QStringLiteral("%1 %2/%3").arg(StageText()).arg(done).arg(total);
    }

protected:
    void OnBeginStage(const QString& text) override { begun << text; }
    void OnEndStage() override { ++ended; }
};

} // namespace readertest
