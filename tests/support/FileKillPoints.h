#pragma once
// Kill points in the calls through which a process changes files: every
// write, sync, rename, link, removal, creation, truncation, change of mode or
// owner and close of a file in a chosen folder (or of the folder itself) is a step,
// and the process can be killed with SIGKILL just before a chosen one. The C
// library's functions of those names are replaced in the test programs that
// link this unit (the program's own definition comes first), so the calls of
// Qt and of the program reach it alike; outside the folder, and until
// installed, every call goes straight through. For the kill tests' child
// processes, which install it just before the save they are killed in.
//
// The same steps can instead fail as on a full disk: from a chosen write on,
// every write into the folder fails with ENOSPC and writes nothing.

#include <QString>

namespace testsupport {

// From now on the file changes in folder are counted; the step numbered
// killAt (from 0) is never made: the process is killed first. -1 kills at none.
void installFileKillPoints(const QString& folder, int killAt);

// From now on the writes into folder are counted, and the one numbered failAt
// (from 0) and every one after it fail with error (ENOSPC: the disk is full)
// until removeFileKillPoints(). The other steps go through.
void installFileWriteFailure(const QString& folder, int failAt, int error);

// Every call goes straight through again.
void removeFileKillPoints();

// The file changes (or, with a write failure installed, the writes) counted so far.
int fileKillPointsPassed();

} // namespace testsupport
