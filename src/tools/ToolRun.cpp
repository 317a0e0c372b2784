#include "tools/ToolRun.h"

#include "platform/dialogs/MessageService.h"

QStringList TToolRunResult::Texts() const
{
    QStringList out;
    for (const TGIS_RunIssue& issue : Issues)
        out << issue.Message;
    return out;
}

void ShowRunIssues(const TGIS_RunIssues& issues)
{
    for (const TGIS_RunIssue& issue : issues) {
        switch (issue.Severity) {
        case TGIS_RunSeverity::Information:
            platform::showInfo(issue.Message);
            break;
        case TGIS_RunSeverity::Warning:
            platform::showWarning(issue.Message);
            break;
        case TGIS_RunSeverity::Error:
            platform::showError(issue.Message);
            break;
        }
    }
}
