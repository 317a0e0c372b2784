/*
 * Wraps ShellOpen so that a failed open raises one error box with a single OK button, while the
 * caller still gets the result.
 */
#include "shared/ShellOpenBox.h"

#include "platform/dialogs/MessageService.h"
#include "shared/core/vrlib.h"

bool ShellOpenOrReport(const QString& fileOrUrl)
{
    const bool opened = ShellOpen(fileOrUrl);
    if (!opened)
        ReportShellOpenFailure();
    return opened;
}

void ReportShellOpenFailure()
{
    platform::showMessage({platform::MsgKind::Error, kShellOpenFailedTitle, kShellOpenFailedMessage,
                           {platform::MsgButton::Ok}, platform::MsgButton::Ok});
}
