#pragma once
// Kill points inside SQLite: the calls through which SQLite changes a file
// count as steps (every sync, truncation and removal of a file, and the
// first write after each: the writes between two of them all land in one
// state of the files), and the process can be killed with SIGKILL just
// before a chosen one. Installed as
// SQLite's default file layer, so the connections GDAL opens go through it as
// well as ours. For the kill tests' child processes, which install it before
// they open any database.

namespace testsupport {

// From now on SQLite's file changes are counted; the step numbered killAt
// (from 0) is never made: the process is killed first. -1 kills at none.
void installSqliteKillPoints(int killAt);

// How many file changes SQLite has made (or was about to make) so far.
int sqliteKillPointsPassed();

} // namespace testsupport
