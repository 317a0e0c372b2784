// The C library's own inline forms of open() would stand beside the ones below.
#undef _FORTIFY_SOURCE

#include "support/FileKillPoints.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace testsupport {
namespace {

// How step() treats a change in the folder: Off counts nothing, Kill counts each kind of step and
// dies at the chosen one, FailWrites counts the writes alone and refuses them from the chosen one
// on.
enum class Mode { Off, Kill, FailWrites };

// Constant-initialised, so file calls made by constructors that run before main() already see Off
// and do not read g_folder.
std::atomic<Mode> g_mode{Mode::Off};
// Atomic, so two threads that change files at once get different step numbers.
std::atomic<int> g_passed{0};
int g_at = -1;
int g_error = 0;
std::string g_folder; // canonical, without a trailing "/"

// The C library's function of that name (the one after this program's own).
void* next(const char* name)
{
    return ::dlsym(RTLD_NEXT, name);
}

// True for the folder itself and what lies below it. The character after the prefix keeps siblings
// out: with /t/a as the folder, /t/a/x matches and /t/ab does not. The size test comes first so
// that this character exists.
bool inFolder(const std::string& path)
{
    return path == g_folder || (path.size() > g_folder.size() && path.compare(0, g_folder.size(), g_folder) == 0 &&
                                path[g_folder.size()] == '/');
}

// The name behind an open descriptor, as the kernel shows it in /proc. readlink() writes no
// terminating zero, so its count gives the length. A descriptor that is not open gives an empty
// string.
std::string fdPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// The path as the *at() calls read it: an absolute name stands alone, another hangs below dirfd
// or, for AT_FDCWD, the current folder. With dirfd open on /t, "a" gives /t/a and "" gives /t. The
// parts are joined as text, so a name must spell the canonical folder to count.
std::string atPath(int dirfd, const char* name)
{
    if (!name)
        return {};
    if (name[0] == '/')
        return name;
    std::string base;
    if (dirfd == AT_FDCWD) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            base = cwd;
    } else {
        base = fdPath(dirfd);
    }
    return name[0] ? base + '/' + name : base;
}

// Before a change of a file at path: a step. False when the change must fail
// instead (a full disk), with errno set.
bool step(const std::string& path, bool isWrite)
{
    const Mode mode = g_mode.load();
    if (mode == Mode::Off || !inFolder(path))
        return true;
    if (mode == Mode::Kill) {
        // fetch_add gives the count before this step: with g_at 2, steps 0 and 1 go through and
        // the third never reaches the C library. SIGKILL cannot be caught, so no cleanup runs.
        if (g_passed.fetch_add(1) == g_at)
            std::raise(SIGKILL);
        return true;
    }
    if (!isWrite)
        return true;
    // A full disk stays full, hence >=: with g_at 1 the first write goes through and the later
    // ones fail.
    if (g_passed.fetch_add(1) >= g_at) {
        errno = g_error;
        return false;
    }
    return true;
}

// Asked before a path is worked out, so while Off a call costs no readlink() or getcwd().
bool active()
{
    return g_mode.load() != Mode::Off;
}

bool fdStep(int fd, bool isWrite)
{
    return !active() || step(fdPath(fd), isWrite);
}

// With isWrite false, step() never refuses, so callers may drop the result; what counts is the
// step and the kill.
bool atStep(int dirfd, const char* name)
{
    return !active() || step(atPath(dirfd, name), false);
}

void install(const QString& folder, Mode mode, int at, int error)
{
    // Counting stops while the fields change, and the mode is stored last: a thread that sees the
    // new mode also sees the folder, number and error that belong to it.
    g_mode = Mode::Off;
    char canonical[PATH_MAX];
    const QByteArray native = QFile::encodeName(folder);
    // /proc shows resolved paths, so the folder is resolved too, or descriptors would not match.
    // If realpath() fails, as for a folder that does not exist, the name is kept as given.
    g_folder = ::realpath(native.constData(), canonical) ? std::string(canonical) : native.toStdString();
    while (g_folder.size() > 1 && g_folder.back() == '/')
        g_folder.pop_back();
    g_at = at;
    g_error = error;
    g_passed = 0;
    g_mode = mode;
}

} // namespace

void installFileKillPoints(const QString& folder, int killAt)
{
    install(folder, Mode::Kill, killAt, 0);
}

void installFileWriteFailure(const QString& folder, int failAt, int error)
{
    install(folder, Mode::FailWrites, failAt, error);
}

void removeFileKillPoints()
{
    g_mode = Mode::Off;
}

// The count outlives removeFileKillPoints() and returns to 0 at the next install. After a run with
// killAt -1 that made N steps, 0 to N - 1 are the numbers a kill can choose.
int fileKillPointsPassed()
{
    return g_passed.load();
}

} // namespace testsupport

// ---------------------------------------------------------------- the C library's functions

using testsupport::atStep;
using testsupport::fdStep;

// Gives the C library's function the type of the declared one. Calling ::name directly would come
// back to the definition below without end. The wrappers keep the result in a static, so the
// lookup is made once, at the first call.
#define BREVANT_NEXT(name) reinterpret_cast<decltype(&::name)>(testsupport::next(#name))

namespace {

// The mode argument exists only when the flags can create a file, and must not be read otherwise.
// O_TMPFILE includes the bits of O_DIRECTORY, so the whole mask is compared, else opening a plain
// folder would match.
mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

// An open for writing that neither creates nor truncates is no step; its writes count when they
// come. O_CREAT counts even if the file already exists.
bool changes(int flags)
{
    return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

} // namespace

extern "C" {

// For a refused write step() has set errno, and -1 goes back with no byte written.
ssize_t write(int fd, const void* buf, size_t n)
{
    static const auto real = BREVANT_NEXT(write);
    return fdStep(fd, true) ? real(fd, buf, n) : -1;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at)
{
    static const auto real = BREVANT_NEXT(pwrite);
    return fdStep(fd, true) ? real(fd, buf, n, at) : -1;
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at)
{
    static const auto real = BREVANT_NEXT(pwrite64);
    return fdStep(fd, true) ? real(fd, buf, n, at) : -1;
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    static const auto real = BREVANT_NEXT(writev);
    return fdStep(fd, true) ? real(fd, iov, count) : -1;
}

int fsync(int fd)
{
    static const auto real = BREVANT_NEXT(fsync);
    fdStep(fd, false);
    return real(fd);
}

int fdatasync(int fd)
{
    static const auto real = BREVANT_NEXT(fdatasync);
    fdStep(fd, false);
    return real(fd);
}

// A close changes no file, but it is a moment of its own: after a database's
// journal is gone, the close of the file is the first step past the commit.
int close(int fd)
{
    static const auto real = BREVANT_NEXT(close);
    // Must come before the real close, after which /proc no longer names the descriptor.
    fdStep(fd, false);
    return real(fd);
}

// noexcept here and below repeats the C library's own declarations; open(), write() and others are
// declared without it.
int ftruncate(int fd, off_t size) noexcept
{
    static const auto real = BREVANT_NEXT(ftruncate);
    fdStep(fd, false);
    return real(fd, size);
}

int ftruncate64(int fd, off64_t size) noexcept
{
    static const auto real = BREVANT_NEXT(ftruncate64);
    fdStep(fd, false);
    return real(fd, size);
}

int truncate(const char* path, off_t size) noexcept
{
    static const auto real = BREVANT_NEXT(truncate);
    atStep(AT_FDCWD, path);
    return real(path, size);
}

int fchmod(int fd, mode_t mode) noexcept
{
    static const auto real = BREVANT_NEXT(fchmod);
    fdStep(fd, false);
    return real(fd, mode);
}

int chmod(const char* path, mode_t mode) noexcept
{
    static const auto real = BREVANT_NEXT(chmod);
    atStep(AT_FDCWD, path);
    return real(path, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) noexcept
{
    static const auto real = BREVANT_NEXT(fchmodat);
    atStep(dirfd, path);
    return real(dirfd, path, mode, flags);
}

int fchown(int fd, uid_t owner, gid_t group) noexcept
{
    static const auto real = BREVANT_NEXT(fchown);
    fdStep(fd, false);
    return real(fd, owner, group);
}

int chown(const char* path, uid_t owner, gid_t group) noexcept
{
    static const auto real = BREVANT_NEXT(chown);
    atStep(AT_FDCWD, path);
    return real(path, owner, group);
}

int lchown(const char* path, uid_t owner, gid_t group) noexcept
{
    static const auto real = BREVANT_NEXT(lchown);
    atStep(AT_FDCWD, path);
    return real(path, owner, group);
}

int fchownat(int dirfd, const char* path, uid_t owner, gid_t group, int flags) noexcept
{
    static const auto real = BREVANT_NEXT(fchownat);
    atStep(dirfd, path);
    return real(dirfd, path, owner, group, flags);
}

// The new name decides: moving a temporary file from elsewhere onto a name in the folder is a
// step.
int rename(const char* from, const char* to) noexcept
{
    static const auto real = BREVANT_NEXT(rename);
    atStep(AT_FDCWD, to);
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept
{
    static const auto real = BREVANT_NEXT(renameat);
    atStep(toDir, to);
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept
{
    static const auto real = BREVANT_NEXT(renameat2);
    atStep(toDir, to);
    return real(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) noexcept
{
    static const auto real = BREVANT_NEXT(link);
    atStep(AT_FDCWD, to);
    return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept
{
    static const auto real = BREVANT_NEXT(linkat);
    atStep(toDir, to);
    return real(fromDir, from, toDir, to, flags);
}

// target is just the text stored in the link; the file that appears is path.
int symlink(const char* target, const char* path) noexcept
{
    static const auto real = BREVANT_NEXT(symlink);
    atStep(AT_FDCWD, path);
    return real(target, path);
}

int symlinkat(const char* target, int dirfd, const char* path) noexcept
{
    static const auto real = BREVANT_NEXT(symlinkat);
    atStep(dirfd, path);
    return real(target, dirfd, path);
}

int unlink(const char* path) noexcept
{
    static const auto real = BREVANT_NEXT(unlink);
    atStep(AT_FDCWD, path);
    return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) noexcept
{
    static const auto real = BREVANT_NEXT(unlinkat);
    atStep(dirfd, path);
    return real(dirfd, path, flags);
}

int remove(const char* path) noexcept
{
    static const auto real = BREVANT_NEXT(remove);
    atStep(AT_FDCWD, path);
    return real(path);
}

int rmdir(const char* path) noexcept
{
    static const auto real = BREVANT_NEXT(rmdir);
    atStep(AT_FDCWD, path);
    return real(path);
}

int mkdir(const char* path, mode_t mode) noexcept
{
    static const auto real = BREVANT_NEXT(mkdir);
    atStep(AT_FDCWD, path);
    return real(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) noexcept
{
    static const auto real = BREVANT_NEXT(mkdirat);
    atStep(dirfd, path);
    return real(dirfd, path, mode);
}

int open(const char* path, int flags, ...)
{
    static const auto real = BREVANT_NEXT(open);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (changes(flags))
        atStep(AT_FDCWD, path);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    static const auto real = BREVANT_NEXT(open64);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (changes(flags))
        atStep(AT_FDCWD, path);
    return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    static const auto real = BREVANT_NEXT(openat);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (changes(flags))
        atStep(dirfd, path);
    return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    static const auto real = BREVANT_NEXT(openat64);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (changes(flags))
        atStep(dirfd, path);
    return real(dirfd, path, flags, mode);
}

// creat() has no flags to test: it creates or truncates by definition, so it is a step each time.
int creat(const char* path, mode_t mode)
{
    static const auto real = BREVANT_NEXT(creat);
    atStep(AT_FDCWD, path);
    return real(path, mode);
}

int creat64(const char* path, mode_t mode)
{
    static const auto real = BREVANT_NEXT(creat64);
    atStep(AT_FDCWD, path);
    return real(path, mode);
}

} // extern "C"
