#pragma once
// Report files and completion texts shared by the checking and generating tools.

#include <QString>
#include <QStringList>

// Path of a report file beside the program, or in the user data folder when the
// program folder is not writable (the folder is made then).
QString ReportFilePathBesideProgram(const QString& fileName);

// Writes the lines in CP932 with CR LF line ends, whole or not at all.
bool WriteCp932Report(const QString& path, const QStringList& lines);

// "処理完了. (m 分 s 秒 )" for a run that took elapsedMs.
QString ToolDoneText(qint64 elapsedMs);
