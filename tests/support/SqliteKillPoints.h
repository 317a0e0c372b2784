#pragma once
// Kill points inside SQLite: the calls through which SQLite changes a file
// count as steps (every sync, truncation and removal of a file, and the
// first write after each: the writes between two of them all land in one
// state of the files), and the process can be killed with SIGKILL just
// before a chosen one. Installed as
// SQLite's default file layer, so the connections GDAL opens go through it as
// well as ours. For the kill tests' child processes, which install it before
// they open any database, and for tests of a full disk.

namespace testsupport {

// From now on SQLite's file changes are counted; the step numbered killAt
// (from 0) is never made: the process is killed first. -1 kills at none.
void installSqliteKillPoints(int killAt);

// From now on SQLite's writes are counted (as the kill points count them: the
// writes between two syncs, truncations or removals as one), and those from
// the one numbered failAt (from 0) on fail as on a full disk (SQLITE_FULL,
// what SQLite says for ENOSPC) until installSqliteKillPoints(-1). Syncs,
// truncations and removals go through.
void installSqliteFullDisk(int failAt);

// How many file changes (with a full disk installed: writes) SQLite has made (or was about to make) so far.
int sqliteKillPointsPassed();

} // namespace testsupport
