#pragma once
// Dated ZIP backups of the main executable, kept in a number of generations.
//
// A backup is "yymmdd_NN.zip" in the backup folder (NN = 01, 02, ... per day;
// three digits from 100 on), holding the executable under its own name. The
// work names "$$$_process_bkup_" (folder) and "$$$_create.zip" exist in the
// program folder only while a backup is made; leftovers of an interrupted run
// are cleared first, so they never block the next backup.

#include <QDate>
#include <QString>
#include <QStringList>

namespace updater {

// false with *error when the backup could not be made or could not be moved
// into the backup folder (then the caller must not prune: the newest
// generation is missing). *archive receives the backup's path.
bool BackupCurrentVersion(const QString& executablePath, const QString& backupFolder, const QDate& today,
                          QString* archive, QString* error);

// The "*.zip" names of the folder in generation order: by name without regard
// to case, runs of digits compared by value, so that "_100" follows "_99".
QStringList sortedBackupNames(const QString& folder);

// Deletes all but the last `count` names (count <= 0: every name).
void DeleteOldBackups(const QString& folder, int count);

// Renames the archives to prefix + "_" + NN + ".zip", the prefix being the text
// before the first "_" (a name without "_" is its own prefix), NN counting from
// 01 per prefix in generation order. A rename onto an existing name is skipped.
void RenumberBackups(const QString& folder);

} // namespace updater
