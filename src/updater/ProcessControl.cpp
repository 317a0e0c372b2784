/*
 * Scans /proc for processes whose executable is a given file and signals them until none is left.
 * The path is first made canonical, then compared as bytes with each exe link, and the owner is
 * checked last. Ending goes through SIGTERM, a polled wait, a fresh scan, SIGKILL and a second
 * wait. No list of processes is kept between these stages, so one that starts during the wait is
 * found too.
 */
#include "updater/ProcessControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

namespace updater {

namespace {

// canonicalFilePath() is empty for a file that does not exist, so a removed executable falls back
// to its cleaned absolute path, which can still match a link ending in " (deleted)".
QString canonicalOrClean(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QByteArray readExeLink(qint64 pid)
{
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    // readlink neither terminates nor reports a cut: a full buffer may hold a shortened path, so
    // 4096 bytes count as failure and 4095 is the longest accepted.
    if (n <= 0 || n >= buffer.size())
        return {};
    buffer.truncate(n);
    return buffer;
}

// Real and effective user from /proc/<pid>/status ("Uid:\treal\teffective\t...").
bool isOurs(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const uid_t me = ::getuid();
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool okReal = false;
        bool okEffective = false;
        // A failed toUInt() gives 0, which is also root's id, so the ok flags must hold as well.
        // "Uid:\t1000\t1000\t..." gives fields "1000" and "1000".
        return fields.size() >= 2 && fields[0].toUInt(&okReal) == me && okReal
               && fields[1].toUInt(&okEffective) == me && okEffective;
    }
    return false;
}

bool runsFile(qint64 pid, const QByteArray& wanted)
{
    const QByteArray exe = readExeLink(pid);
    return !exe.isEmpty() && (exe == wanted || exe == wanted + " (deleted)") && isOurs(pid);
}

// A process id can be reused between the scan and the signal; a pidfd pins the
// process, and the checks are repeated through it before signalling. (Called
// through syscall: Debian 12's <sys/pidfd.h> declares the wrappers without C
// linkage.)
void signalIfStillOurs(qint64 pid, const QByteArray& wanted, int signal)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        if (runsFile(pid, wanted))
            ::kill(static_cast<pid_t>(pid), signal);
        return;
    }
    // The descriptor must be open before this check: if the process ends afterwards, the signal
    // fails instead of reaching a newcomer with the same id.
    if (runsFile(pid, wanted))
        ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0);
    ::close(fd);
}

bool waitUntilGone(const QString& path, int waitMs, const ProcessEndOptions& options)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (findProcessesByPath(path).isEmpty())
            return true;
        // Tested after the scan, so even a wait of 0 looks once.
        if (timer.elapsed() >= waitMs)
            return false;
        if (options.pump)
            options.pump();
        QThread::msleep(static_cast<unsigned long>(qMax(1, options.pollMs)));
    }
}

} // namespace

QList<qint64> findProcessesByPath(const QString& path)
{
    QList<qint64> result;
    if (path.isEmpty())
        return result;
    const QByteArray wanted = QFile::encodeName(canonicalOrClean(path));
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Drops names that are no number, such as "self", and processes that ended since the
        // listing, whose link can no longer be read.
        if (ok && pid > 0 && runsFile(pid, wanted))
            result.append(pid);
    }
    std::sort(result.begin(), result.end());
    return result;
}

qint64 FindProcessIdByPath(const QString& path)
{
    const QList<qint64> ids = findProcessesByPath(path);
    return ids.isEmpty() ? -1 : ids.first();
}

bool endProcessesByPath(const QString& path, const ProcessEndOptions& options)
{
    const QByteArray wanted = QFile::encodeName(canonicalOrClean(path));
    const QList<qint64> ids = findProcessesByPath(path);
    if (ids.isEmpty())
        return true;
    const qint64 self = ::getpid();
    // The updater never signals itself, even if it runs from that file.
    for (qint64 pid : ids)
        if (pid != self)
            signalIfStillOurs(pid, wanted, SIGTERM);
    if (waitUntilGone(path, options.closeWaitMs, options))
        return true;
    for (qint64 pid : findProcessesByPath(path))
        if (pid != self)
            signalIfStillOurs(pid, wanted, SIGKILL);
    return waitUntilGone(path, options.killWaitMs, options);
}

int KillProcessByPath(const QString& path)
{
    if (QFileInfo::exists(path))
        endProcessesByPath(path);
    return 0;
}

} // namespace updater
