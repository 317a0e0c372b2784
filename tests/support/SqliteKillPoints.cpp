/*
 * Puts a thin layer between SQLite and its default file system: calls are handed on to the base
 * layer, and writes, syncs, truncations and removals are counted on the way. Depending on which
 * install function ran last, the process kills itself before a chosen step, or writes fail from a
 * chosen one on. Both modes share one counter and one flag, which installing resets. Install
 * before opening a database, since a connection already open keeps its old layer.
 */
#include "support/SqliteKillPoints.h"

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace testsupport {

namespace {

sqlite3_vfs* g_base = nullptr;
std::atomic<int> g_passed{0};
// The default -1 never matches, because the count starts at 0 and only grows.
int g_killAt = -1;
// Writes fail as on a full disk from this one on (counted as the kill points
// count them, the writes between two ordering steps as one); -1 for none.
int g_fullAt = -1;

// The moments whose order makes a transaction whole or not: every sync,
// truncation and removal, and the first write after each (and the first of
// all). Writes between two of them land in one state of the files: a kill
// between them leaves what a kill at the first of them leaves.
bool g_afterOrderingStep = true;

// Called before the change is handed to the base layer, so the step that kills is never made. With
// killAt 2, the calls write, write, sync, write count as 0, not counted, 1, 2: the last write is
// lost and the sync before it is kept.
void step(bool ordering)
{
    // With a full disk only writes are counted, in xWrite; here an ordering step just makes the
    // next write start a new group.
    if (g_fullAt >= 0) {
        g_afterOrderingStep = g_afterOrderingStep || ordering;
        return;
    }
    if (!ordering && !g_afterOrderingStep)
        return;
    g_afterOrderingStep = ordering;
    // fetch_add gives the count before this step, which is the step's number from 0.
    if (g_passed.fetch_add(1) == g_killAt)
        std::raise(SIGKILL);
}

// Our file: the base layer's file follows it in the same allocation.
struct File {
    // Must stay the first member: SQLite holds a pointer to this header, and of() casts it back to
    // the whole File.
    sqlite3_file header;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
const sqlite3_io_methods* io(sqlite3_file* f) { return of(f)->real()->pMethods; }

int xClose(sqlite3_file* f) { return io(f) ? io(f)->xClose(of(f)->real()) : SQLITE_OK; }
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) { return io(f)->xRead(of(f)->real(), buf, n, at); }
int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at)
{
    // With failAt 1, the first group of writes raises the count to 1, and 1 - 1 is below 1, so it
    // goes through. After a sync the next write raises it to 2, and that write and later ones
    // fail, since the count never falls.
    if (g_fullAt >= 0) {
        // The writes between two ordering steps count as one, as for the kills.
        if (g_afterOrderingStep) {
            g_afterOrderingStep = false;
            ++g_passed;
        }
        if (g_passed.load() - 1 >= g_fullAt)
            return SQLITE_FULL;
        return io(f)->xWrite(of(f)->real(), buf, n, at);
    }
    step(false);
    return io(f)->xWrite(of(f)->real(), buf, n, at);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    step(true);
    return io(f)->xTruncate(of(f)->real(), size);
}
int xSync(sqlite3_file* f, int flags)
{
    step(true);
    return io(f)->xSync(of(f)->real(), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return io(f)->xFileSize(of(f)->real(), size); }
int xLock(sqlite3_file* f, int level) { return io(f)->xLock(of(f)->real(), level); }
int xUnlock(sqlite3_file* f, int level) { return io(f)->xUnlock(of(f)->real(), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return io(f)->xCheckReservedLock(of(f)->real(), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) { return io(f)->xFileControl(of(f)->real(), op, arg); }
int xSectorSize(sqlite3_file* f) { return io(f)->xSectorSize(of(f)->real()); }
int xDeviceCharacteristics(sqlite3_file* f) { return io(f)->xDeviceCharacteristics(of(f)->real()); }
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return io(f)->xShmMap(of(f)->real(), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) { return io(f)->xShmLock(of(f)->real(), offset, n, flags); }
void xShmBarrier(sqlite3_file* f) { io(f)->xShmBarrier(of(f)->real()); }
int xShmUnmap(sqlite3_file* f, int remove) { return io(f)->xShmUnmap(of(f)->real(), remove); }
// No memory-mapped reads: every change goes through xWrite.
int xFetch(sqlite3_file*, sqlite3_int64, int, void** out)
{
    *out = nullptr;
    // OK with a null pointer tells SQLite that no mapping is available, and it falls back to
    // xRead.
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// Version 3 of the method table is the one with xFetch and xUnfetch, so both must be filled in.
const sqlite3_io_methods kMethods = {3,        xClose,     xRead,       xWrite,     xTruncate,   xSync,
                                     xFileSize, xLock,     xUnlock,     xCheckReservedLock, xFileControl, xSectorSize,
                                     xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, xFetch, xUnfetch};

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    File* file = of(f);
    std::memset(file, 0, sizeof(File));
    const int rc = g_base->xOpen(g_base, name, file->real(), flags, outFlags);
    // SQLite calls xClose after a failed open too if pMethods is set, so ours is set only when the
    // base layer set its own.
    file->header.pMethods = file->real()->pMethods ? &kMethods : nullptr;
    return rc;
}
int vDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    step(true);
    return g_base->xDelete(g_base, name, syncDir);
}
int vAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return g_base->xAccess(g_base, name, flags, out); }
int vFullPathname(sqlite3_vfs*, const char* name, int n, char* out) { return g_base->xFullPathname(g_base, name, n, out); }
void* vDlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void vDlError(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
void (*vDlSym(sqlite3_vfs*, void* h, const char* name))(void) { return g_base->xDlSym(g_base, h, name); }
void vDlClose(sqlite3_vfs*, void* h) { g_base->xDlClose(g_base, h); }
int vRandomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int vSleep(sqlite3_vfs*, int us) { return g_base->xSleep(g_base, us); }
int vCurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int vGetLastError(sqlite3_vfs*, int n, char* out) { return g_base->xGetLastError(g_base, n, out); }
int vCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

sqlite3_vfs g_vfs{};

} // namespace

void installSqliteKillPoints(int killAt)
{
    g_killAt = killAt;
    g_fullAt = -1;
    g_passed = 0;
    g_afterOrderingStep = true;
    // The layer is registered once; a later call only resets the counters above.
    if (g_base)
        return;
    sqlite3_initialize();
    // Must come before the registration below: afterwards the default is g_vfs itself, and each
    // call would forward to itself without end.
    g_base = sqlite3_vfs_find(nullptr);
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes per open file: our header, then the room the base layer
    // needs for its own.
    g_vfs.szOsFile = int(sizeof(File)) + g_base->szOsFile;
    g_vfs.mxPathname = g_base->mxPathname;
    g_vfs.zName = "brevant-kill-points";
    g_vfs.xOpen = vOpen;
    g_vfs.xDelete = vDelete;
    g_vfs.xAccess = vAccess;
    g_vfs.xFullPathname = vFullPathname;
    g_vfs.xDlOpen = vDlOpen;
    g_vfs.xDlError = vDlError;
    g_vfs.xDlSym = vDlSym;
    g_vfs.xDlClose = vDlClose;
    g_vfs.xRandomness = vRandomness;
    g_vfs.xSleep = vSleep;
    g_vfs.xCurrentTime = vCurrentTime;
    g_vfs.xGetLastError = vGetLastError;
    g_vfs.xCurrentTimeInt64 = vCurrentTimeInt64;
    // The 1 makes this layer the default for connections that name no other.
    sqlite3_vfs_register(&g_vfs, 1);
}

void installSqliteFullDisk(int failAt)
{
    // Comes first because it resets g_fullAt to -1; the other way round the full disk would be
    // switched off at once.
    installSqliteKillPoints(-1);
    g_fullAt = failAt;
}

int sqliteKillPointsPassed()
{
    return g_passed.load();
}

} // namespace testsupport
