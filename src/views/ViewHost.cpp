/*
 * Keeps the hook table in a function-local static, built empty on the first ViewHost call.
 */
#include "views/ViewHost.h"

TViewHost& ViewHost()
{
    static TViewHost host;
    return host;
}

void SetViewHost(TViewHost host)
{
    ViewHost() = std::move(host);
}

int ExecuteViewMacroCommand(const QString& line)
{
    const auto& run = ViewHost().executeMacroCommand;
    return run ? run(line) : 1;
}
