/*
 * Picks the errors out of a list of issues, as one text or as a yes or no.
 */
#include "kernel/GisIssue.h"

#include <QStringList>

QString GisIssueErrorText(const TGIS_IssueList& issues)
{
    QStringList lines;
    // A repeated message is kept once, at its first place.
    for (const TGIS_Issue& i : issues)
        if (GisIssueIsError(i.Severity) && !lines.contains(i.Message))
            lines << i.Message;
    return lines.join(u'\n');
}

bool GisIssueHasError(const TGIS_IssueList& issues)
{
    for (const TGIS_Issue& i : issues)
        if (GisIssueIsError(i.Severity))
            return true;
    return false;
}
