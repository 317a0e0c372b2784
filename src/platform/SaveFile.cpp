#include "platform/SaveFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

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
    m_cancelled = false;
    const QByteArray target = QFile::encodeName(m_target);
    mode_t permissions = 0666 & ~currentUmask();
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            setErrorString(systemText(EISDIR));
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            if (::access(target.constData(), W_OK) != 0) {
                setErrorString(systemText(errno));
                return false;
            }
            permissions = st.st_mode & 07777;
        }
    }
    const QFileInfo fi(m_target);
    QByteArray name = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        setErrorString(systemText(errno));
        return false;
    }
    m_temp = QFile::decodeName(name);
    ::fchmod(fd, permissions);
    if (!QFile::open(fd, mode | Truncate, AutoCloseHandle)) {
        ::close(fd);
        ::unlink(name.constData());
        m_temp.clear();
        return false;
    }
    return true;
}

bool SaveFile::commit()
{
    if (!isOpen() || m_temp.isEmpty())
        return false;
    const bool written = flush() && error() == NoError && !m_cancelled;
    const bool synced = written && ::fsync(handle()) == 0;
    const int syncError = errno;
    QFile::close();
    if (!written || !synced) {
        if (written)
            setErrorString(systemText(syncError));
        discard();
        return false;
    }
    if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) != 0) {
        setErrorString(systemText(errno));
        discard();
        return false;
    }
    m_temp.clear();
    syncFolder(QFileInfo(m_target).absolutePath());
    return true;
}

void SaveFile::cancelWriting()
{
    m_cancelled = true;
}

void SaveFile::discard()
{
    if (isOpen())
        QFile::close();
    if (!m_temp.isEmpty())
        ::unlink(QFile::encodeName(m_temp).constData());
    m_temp.clear();
}

bool saveFileBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    SaveFile f(path);
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    if (!ok && error)
        *error = f.errorString();
    return ok;
}

} // namespace platform
