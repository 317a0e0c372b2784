/*
 * Saves a file under a temporary name in its own folder and renames it into place. openSaveFolder
 * walks the path to a descriptor, and the new file is made, renamed and removed relative to it.
 * SaveFile::open() clears leftovers, settles the permissions, then creates and locks the new file
 * and gives it to QFile. writeData notes the first system error, and commit() flushes, syncs and
 * renames. m_temp and m_folder record what is still to be cleaned up, and discard() does that on
 * failure, on success and at destruction.
 */
#include "platform/SaveFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The process's umask, read without changing it (umask(2) would change it for
// every thread while it is read).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "Umask:", a tab and "0022" give 022, so a new file gets 0666
                // less that, 0644.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The name part every saved file's new copy has: ".<name>.saving-" and six
// letters or digits. Only our saves make such names.
const QByteArray kSavingMark(".saving-");

bool isLeftoverName(const char* name)
{
    const qsizetype length = qsizetype(std::strlen(name));
    // For ".a.saving-Ab3xYz" the length is 16 and mark is 2, the least allowed: the dot and one
    // letter of the name come before it. The test on mark also keeps memcmp from reading before a
    // short name.
    const qsizetype mark = length - 6 - kSavingMark.size();
    if (name[0] != '.' || mark < 2 || std::memcmp(name + mark, kSavingMark.constData(), size_t(kSavingMark.size())) != 0)
        return false;
    for (qsizetype i = length - 6; i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// A link another user could have planted: not ours (nor the system's), in a
// folder that users other than its owner may write to.
bool plantedBySomeoneElse(const struct stat& link, const struct stat& folder)
{
    if (link.st_uid == ::geteuid() || link.st_uid == 0)
        return false;
    // In a folder of mode 0755 only its owner (or root) can have put the link there; in a sticky
    // 1777 one anybody can.
    return (folder.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) != 0;
}

} // namespace

QString writeErrorText(int code)
{
    if (code == ENOSPC || code == EDQUOT)
        return QStringLiteral("ディスクの空き容量が足りません (%1)").arg(systemText(code));
    if (code == EFBIG)
        return QStringLiteral("ファイルの大きさの上限を超えるため書き込めません (%1)").arg(systemText(code));
    return systemText(code);
}

int openSaveFolder(const QString& folder, QString* error, bool* refused)
{
    if (refused)
        *refused = false;
    // Callers build the text from errno before the call, so the close here cannot change the error
    // reported.
    auto fail = [&](const QString& text, int fd) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = text;
        return -1;
    };
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(systemText(errno), -1);
    // The parts still to walk. A link's target is put in front of them: in "/a/l/b", with l
    // pointing to "../c", they become "..", "c", "b", walked on from "/a", which ends in "/c/b".
    QList<QByteArray> pending = QFile::encodeName(absolute).split('/');
    QString walked; // the path as the user gave it, up to the current folder
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            ::close(fd);
            fd = next;
            walked += u'/' + QFile::decodeName(part);
            continue;
        }
        // Kept because fstatat may overwrite errno. A link refused by O_NOFOLLOW can give ELOOP or
        // ENOTDIR, and a plain file gives ENOTDIR too, so fstatat tells them apart.
        const int openError = errno;
        struct stat link {};
        if ((openError != ELOOP && openError != ENOTDIR) ||
            ::fstatat(fd, part.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
            return fail(QStringLiteral("保存先のフォルダを開けません: %1 (%2)").arg(absolute, systemText(openError)), fd);
        // Ends a circle of links: 40 are followed, the next one fails.
        if (++links > 40)
            return fail(QStringLiteral("保存先のフォルダを開けません: %1 (%2)").arg(absolute, systemText(ELOOP)), fd);
        const QString linkPath = walked + u'/' + QFile::decodeName(part);
        struct stat here {};
        // A folder that cannot be examined counts as a refusal too.
        if (::fstat(fd, &here) != 0 || plantedBySomeoneElse(link, here)) {
            if (refused)
                *refused = true;
            return fail(QStringLiteral("保存先までの途中に、他のユーザーが共有フォルダに置いたフォルダへのリンクがあります。"
                                       "リンクの先に書き込まないよう、保存しませんでした: %1")
                            .arg(linkPath),
                        fd);
        }
        QByteArray target(PATH_MAX, '\0');
        // readlinkat cuts a long target without an error and adds no terminating zero, so a
        // completely filled buffer is taken as failure.
        const ssize_t n = ::readlinkat(fd, part.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return fail(QStringLiteral("保存先のフォルダを開けません: %1").arg(linkPath), fd);
        target.truncate(n);
        // An absolute target starts again at the root; a relative one goes on from the folder that
        // holds the link.
        if (target.startsWith('/')) {
            next = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (next < 0)
                return fail(systemText(errno), fd);
            ::close(fd);
            fd = next;
        }
        pending = target.split('/') + pending;
        walked = linkPath;
    }
    return fd;
}

void removeLeftoverSaves(int folder)
{
    // closedir closes the descriptor it reads from, and folder stays the caller's, so the listing
    // gets one of its own.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    // Names are gathered first, so that removing files does not disturb the reading of the folder.
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        if (isLeftoverName(entry->d_name))
            names << QByteArray(entry->d_name);
    ::closedir(dir);
    for (const QByteArray& name : std::as_const(names)) {
        // Only our own plain files, and only when no save holds them.
        const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // SaveFile keeps its new file locked while it writes, so a lock refused here means a save
        // is running. Type and owner are read from the opened file, not from its name.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, name.constData(), 0);
        ::close(fd);
    }
}

// The path is made absolute now, so a later change of working directory does not move the target.
SaveFile::SaveFile(const QString& name, QObject* parent)
    : QFile(parent), m_target(QFileInfo(name).absoluteFilePath())
{
}

SaveFile::~SaveFile()
{
    discard();
}

QString SaveFile::fileName() const
{
    return m_target;
}

bool SaveFile::open(OpenMode mode)
{
    if (isOpen() || !(mode & WriteOnly) || (mode & Append)) {
        setErrorString(QStringLiteral("書き込み専用でしか開けません"));
        return false;
    }
    // After a plain close() without commit() the earlier new file still exists; it is removed
    // before its name is forgotten.
    discard();
    m_cancelled = false;
    m_writeError = 0;
    const QFileInfo fi(m_target);
    QString why;
    m_folder = openSaveFolder(fi.absolutePath(), &why, &m_folderRefused);
    if (m_folder < 0) {
        setErrorString(why);
        return false;
    }
    removeLeftoverSaves(m_folder);
    const QByteArray name = QFile::encodeName(fi.fileName());
    // For a new name or a link. A plain file already there passes on its own mode below, even when
    // setNewFileMode was called.
    mode_t permissions = m_newFileMode >= 0 ? mode_t(m_newFileMode) : 0666 & ~currentUmask();
    gid_t group = gid_t(-1);
    struct stat st {};
    if (::fstatat(m_folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            setErrorString(systemText(EISDIR));
            discard();
            return false;
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            setErrorString(QStringLiteral("通常のファイルではありません"));
            discard();
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            // Renaming needs write permission on the folder only, so without this check a
            // read-only file would be replaced.
            if (::faccessat(m_folder, name.constData(), W_OK, AT_EACCESS) != 0) {
                setErrorString(systemText(errno));
                discard();
                return false;
            }
            permissions = st.st_mode & 07777;
            group = st.st_gid;
        }
    }
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = -1;
    QByteArray temp;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = '.' + name + kSavingMark;
        for (int i = 0; i < 6; ++i)
            temp += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        // Mode 0600 keeps the content private until the final permissions are set. Only a name
        // already taken leads to another try.
        fd = ::openat(m_folder, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        setErrorString(systemText(errno));
        discard();
        return false;
    }
    // Held until the file is renamed or removed: a save meanwhile leaves it alone.
    ::flock(fd, LOCK_EX);
    // Set only once the file exists, so discard() cannot remove a file this object did not make.
    m_temp = QFile::decodeName(temp);
    // The group first (a change of group may clear the set-id bits); a group
    // the file cannot keep gets none of the old group's rights.
    struct stat made {};
    // For example, 0664 becomes 0604 when the group cannot be given.
    if (group != gid_t(-1) && ::fstat(fd, &made) == 0 && made.st_gid != group && ::fchown(fd, uid_t(-1), group) != 0)
        permissions &= ~mode_t(S_IRWXG | S_ISGID);
    ::fchmod(fd, permissions);
    // With AutoCloseHandle, QFile closes fd, which also drops the lock; when its open fails, fd is
    // closed by hand.
    if (!QFile::open(fd, mode | Truncate, AutoCloseHandle)) {
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

qint64 SaveFile::writeData(const char* data, qint64 len)
{
    // Cleared so that an old value is not taken for the cause of this failure.
    errno = 0;
    const qint64 n = QFile::writeData(data, len);
    if (n < 0 && errno != 0 && m_writeError == 0) {
        m_writeError = errno;
        setErrorString(writeErrorText(m_writeError));
    }
    return n;
}

void SaveFile::failed(int code)
{
    // Closed before the message is set, because QFile::close() clears the error string.
    QFile::close();
    if (code != 0) {
        if (m_writeError == 0)
            m_writeError = code;
        setErrorString(writeErrorText(code));
    }
    discard();
}

bool SaveFile::commit()
{
    if (!isOpen() || m_temp.isEmpty())
        return false;
    errno = 0;
    const bool flushed = flush();
    if (!flushed && errno != 0 && m_writeError == 0)
        m_writeError = errno;
    // cancelWriting() only sets a flag; it takes effect here.
    const bool written = flushed && error() == NoError && !m_cancelled;
    if (!written) {
        failed(m_cancelled ? 0 : m_writeError);
        return false;
    }
    // A file system that allots space late (a network or copy-on-write one)
    // says a full disk only here.
    if (::fsync(handle()) != 0) {
        failed(errno);
        return false;
    }
    // Renamed while the lock is held, within the folder opened at the start.
    if (::renameat(m_folder, QFile::encodeName(m_temp).constData(), m_folder,
                   QFile::encodeName(QFileInfo(m_target).fileName()).constData()) != 0) {
        // Kept because close() may change errno. It does not go into m_writeError, so
        // writeFailed() does not report a failed rename.
        const int renameError = errno;
        QFile::close();
        setErrorString(systemText(renameError));
        discard();
        return false;
    }
    QFile::close();
    // The temporary name is gone, so discard() must only close the folder. Syncing the folder
    // first makes the rename itself last through a crash.
    m_temp.clear();
    ::fsync(m_folder);
    discard();
    return true;
}

void SaveFile::cancelWriting()
{
    m_cancelled = true;
}

// The folder is closed last because unlinkat needs it. The members are reset, so a second call
// finds nothing to do.
void SaveFile::discard()
{
    if (isOpen())
        QFile::close();
    if (!m_temp.isEmpty() && m_folder >= 0)
        ::unlinkat(m_folder, QFile::encodeName(m_temp).constData(), 0);
    m_temp.clear();
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
}

bool saveFileBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    SaveFile f(path);
    // Stops at the first step that fails, a short write included; the destructor of f then removes
    // the new file.
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    if (!ok && error)
        *error = f.errorString();
    return ok;
}

} // namespace platform
