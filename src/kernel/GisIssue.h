#pragma once
// A problem met while reading or writing, with one severity for every part of
// the program that reports them: the storages, the readers of the exchange
// formats and their parsers, the point-cloud reader. Who shows an issue shows
// it as a box of its severity.

#include <QList>
#include <QString>

// Information and warnings leave the result usable (a field name shortened, a
// value that did not convert, errors counted and written to a report); an error
// stops the part it belongs to (a record or element skipped, a write that
// failed); fatal: reading stopped there, and what came before is kept.
enum class TGIS_IssueSeverity : int { Information = -1, Warning = 0, Error = 1, Fatal = 2 };

struct TGIS_Issue {
    TGIS_IssueSeverity Severity = TGIS_IssueSeverity::Error;
    QString Message;
    // The library's own code when the issue came from GDAL, else 0.
    int Code = 0;
    // Told to the user once when the layer is read: it opened with less than
    // its files hold (shapes that do not decode, a short attribute table).
    bool TellUser = false;
    // The files of the layer disagree with each other (a ".dbf" or ".shx"
    // shorter than the ".shp"): a save rewrites them all from what was read,
    // so it asks the user first.
    bool GuardsSave = false;
};
using TGIS_IssueList = QList<TGIS_Issue>;

// Error or fatal.
inline bool GisIssueIsError(TGIS_IssueSeverity severity)
{
    return severity >= TGIS_IssueSeverity::Error;
}

// Messages of the error issues joined by line breaks (empty when there are none).
QString GisIssueErrorText(const TGIS_IssueList& issues);
bool GisIssueHasError(const TGIS_IssueList& issues);
