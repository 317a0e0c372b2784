#pragma once
// Unit convertshpdbfLabelFrm, without widgets: for every "*.shp.fld" alias
// file of a folder, the shapefile's .dbf, .shp and .shx are copied to an output
// folder and the copied DBF's fields get the aliases as names
// (RenameDbfFields). A file whose alias count differs from its DBF's field
// count is skipped with a warning, so the copy is never left half renamed. The
// run shows no box: it returns its warnings and reports each alias file to the
// feedback as it is due.

#include "tools/ToolRun.h"

#include <QString>
#include <QStringList>

class TGIS_Feedback;



// The aliases of an alias file's text, in line order: the header line
// "[TATUKGIS FIELDS]" (any letter case) and blank lines skipped; of every line
// holding "=", the text after the first "=" up to a further one, when it is
// not blank.
QStringList ParseFieldAliases(const QString& text);
// The number of fields of a dBASE file; -1 when it cannot be read.
int DbfFieldCount(const QString& dbfPath);
// Completed with the number of layers converted; the skipped files' texts are
// its warnings, in order.
struct TDbfLabelResult : TToolRunResult {
    int Converted = 0;
};

// Converts the listed alias files (names within inputFolder).
TDbfLabelResult ConvertShpDbfLabels(const QString& outputFolder, const QString& inputFolder,
                                    const QStringList& aliasFiles, TGIS_Feedback& feedback);
