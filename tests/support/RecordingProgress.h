#pragma once
// A progress window stand-in for writer tests: every call as one line of text
// ("show title message", "update title message position/maximum", "close").

#include "kernel/GisStorage.h"

#include <QStringList>

namespace testsupport {

class RecordingProgress : public TGIS_FileWriteProgress {
public:
    QStringList calls;
    void Show(const QString& title, const QString& message) override { calls << "show " + title + " " + message; }
    void Update(const QString& title, const QString& message, int position, int maximum) override
    {
        calls << QStringLiteral("update %1 %2 %3/%4").arg(title, message).arg(position).arg(maximum);
    }
    void Close() override { calls << "close"; }
};

} // namespace testsupport
