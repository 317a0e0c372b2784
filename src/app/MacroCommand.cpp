#include "app/MacroCommand.h"

#include "app/MacroLine.h"

namespace {
IMacroHost* g_host = nullptr;
} // namespace

void SetMacroHost(IMacroHost* host) { g_host = host; }
IMacroHost* CurrentMacroHost() { return g_host; }

int ExecuteMacroCommand(const QString& text)
{
    const TMacroLine line = ParseMacroLine(text);
    (void)line;
    return 1;
}

void ZoomToExtentText(const QString&) {}

double ScaleRatioFromText(const QString& text) { return ParseScaleRatio(text); }
