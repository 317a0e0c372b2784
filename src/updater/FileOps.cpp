#include "updater/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

bool lstatPath(const QString& path, struct stat* st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

} // namespace

bool isSymLink(const QString& path)
{
    struct stat st {};
    return lstatPath(path, &st) && S_ISLNK(st.st_mode);
}

bool pathExists(const QString& path)
{
    struct stat st {};
    return lstatPath(path, &st);
}

bool removeTree(const QString& path)
{
    struct stat st {};
    if (!lstatPath(path, &st))
        return true;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(QFile::encodeName(path).constData()) == 0;
    // QDir::removeRecursively removes links inside the tree without following
    // them; the top level was checked above not to be a link.
    return QDir(path).removeRecursively();
}

QString joinPath(const QString& folder, const QString& relative)
{
    if (folder.isEmpty())
        return relative;
    if (relative.isEmpty())
        return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

bool makeDirsNoFollow(const QString& base, const QString& relativeDir, QStringList* created)
{
    QString current = base;
    const QStringList parts = relativeDir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        current = joinPath(current, part);
        struct stat st {};
        if (lstatPath(current, &st)) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (::mkdir(QFile::encodeName(current).constData(), 0755) != 0)
            return false;
        if (created)
            created->append(current);
    }
    return true;
}

} // namespace updater

namespace updater {

unsigned processUmask()
{
    // Linux shows the mask without changing it; umask(2) itself can only be
    // read by setting it, which races with files other threads create.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mask & 0777;
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask & 0777;
}

unsigned installedFileMode(bool runnable)
{
    return (runnable ? 0755u : 0644u) & ~processUmask();
}

} // namespace updater
