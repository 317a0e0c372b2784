#pragma once
// Moving a staged set of files into a folder as one step that either completes
// or is undone: every file that is replaced is first moved aside into a rollback
// folder, and any failure moves the new files out and the old ones back.
// Before the first file moves, the rollback folder gets the plan of the
// install (which files replace an old one, which are new, which folders are
// made), so that the next run's recovery also takes out the new files that
// replaced nothing: a kill at any step ends with the old files or the new
// ones, never some of each.
// Staging, rollback and target folder must be on one file system (rename).

#include <QString>
#include <QStringList>

#include <functional>

namespace updater {

struct InstallHooks {
    // Moves a staged file onto its place; tests replace it to inject a write
    // fault. Default: rename(2).
    std::function<bool(const QString& from, const QString& to)> moveFile;
    // Called once every new file is in and the rollback folder is marked
    // finished, just before it is removed (tests stop the install there, as a
    // kill would).
    std::function<void()> removingRollback;
    // Called with a step number before the plan is written (0) and before
    // each rename of the install, the rollback folder's mark included (tests
    // stop the install there, as a kill would).
    std::function<void(int step)> step;
};

// Moves every file below staging to the same relative path below target.
// *installed receives the relative paths. On failure the target holds exactly
// what it held before and *error says what failed.
bool installStagedFiles(const QString& staging, const QString& target, const QString& rollbackDir,
                        QStringList* installed, QString* error, const InstallHooks& hooks = {});

// The name the rollback folder takes once every new file is in place, so that
// removing it is never mistaken for an interrupted install.
QString finishedRollbackDir(const QString& rollbackDir);

// Puts back the files that an interrupted install (the process died during the
// swap) left in the rollback folder: each goes back to its relative path below
// target, replacing what stands there; the new files that replaced nothing and
// the folders the install made are removed, as the install's plan names them;
// then the rollback folder is removed.
// Returns false, leaving the rest in the rollback folder, when a file cannot be
// moved back. A missing or empty rollback folder is nothing to do; the folder
// of a finished install (finishedRollbackDir) is only removed.
bool recoverInterruptedInstall(const QString& rollbackDir, const QString& target, QString* error);

} // namespace updater
