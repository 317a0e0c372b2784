#pragma once
// The field names of a dBASE file given anew in place (the field alias
// conversion of the tools' output), part of the dbfields unit without its
// boxes: the reason of a refusal comes back to the caller, who shows it.

#include <QString>
#include <QStringList>

// Gives the fields of a dBASE file the new names, in order, and keeps the old
// file beside it with the extension ".bak". With skipFirst 1 the first field is
// left out of the rewritten file. Names longer than a dBASE field name (10 bytes
// in code page 932) are cut there. When the file cannot be read, the number of
// names differs from the number of fields, or names would repeat, nothing
// changes and *why says so (as does a failed write, which leaves the old file).
bool RenameDbfFields(const QStringList& newNames, const QString& dbfPath, int skipFirst, QString* why = nullptr);
