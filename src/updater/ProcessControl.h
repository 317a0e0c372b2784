#pragma once
// Finding and ending the running map application by the path of its executable.
//
// A process counts only when /proc/<pid>/exe resolves to exactly the given file
// (canonical path; a link reading "<path> (deleted)" counts too) and its real
// and effective user are ours, so copies run by other users are never touched.
// Ending is graceful first: SIGTERM, which the map application treats as its
// normal close (it saves its modified layers), then SIGKILL for whatever is
// left after the wait.

#include <QList>
#include <QString>

#include <functional>

namespace updater {

// Ids of our processes running that file, in ascending order.
QList<qint64> findProcessesByPath(const QString& path);

// The first such process, or -1.
qint64 FindProcessIdByPath(const QString& path);

struct ProcessEndOptions {
    int closeWaitMs = 15000; // after SIGTERM
    int killWaitMs = 5000;   // after SIGKILL
    int pollMs = 100;
    // Called between polls, so that the user interface stays painted.
    std::function<void()> pump;
};

// Ends every process running the file: asks them to close, waits, then kills
// the rest and waits again. true when none is left.
bool endProcessesByPath(const QString& path, const ProcessEndOptions& options = {});

// Ends the processes running the file when the file exists (as above); returns 0.
int KillProcessByPath(const QString& path);

} // namespace updater
