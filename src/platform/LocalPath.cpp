/*
 * Turns stored file paths that may carry backslashes, a drive letter or a share prefix into paths
 * usable on a case-sensitive file system. localPathFromStored rewrites the text, then
 * resolvePathCase matches it against the disk. whyNotAPlainFile is a separate check on a path's
 * file type.
 */
#include "platform/LocalPath.h"

#include <QFile>

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

namespace platform {

// An empty result means no objection, not that the file exists: directories, empty paths and paths
// stat fails on give it too. Links are followed, so the target's type counts.
QString whyNotAPlainFile(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return {};
    return QStringLiteral("通常のファイルではないため開きません: %1").arg(path);
}

QString localPathFromStored(const QString& stored, const QString& baseFolder)
{
    if (stored.isEmpty())
        return {};
    QString p = stored;
    p.replace(u'\\', u'/');
    // "C:\Maps\a.shp" becomes "/Maps/a.shp", while "C:a.shp" becomes "a.shp" and is then taken
    // relative to the base folder.
    if (p.size() >= 2 && p[1] == u':' && p[0].unicode() < 0x80 && p[0].isLetter())
        p.remove(0, 2);
    // "//server/share": the share becomes an ordinary absolute path.
    while (p.startsWith(QLatin1String("//")))
        p.remove(0, 1);
    if (p.isEmpty())
        return baseFolder.isEmpty() ? QStringLiteral(".") : QDir::cleanPath(baseFolder);
    if (!p.startsWith(u'/') && !baseFolder.isEmpty())
        p = QDir(baseFolder).filePath(p);
    return resolvePathCase(QDir::cleanPath(p));
}

QString resolvePathCase(const QString& path)
{
    // An exact hit wins, so names differing only in case stay distinct.
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const bool absolute = path.startsWith(u'/');
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString resolved = absolute ? QStringLiteral("/") : QString();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const QString dirPath = resolved.isEmpty() ? QStringLiteral(".") : resolved;
        auto join = [&resolved](const QString& name) {
            return resolved.isEmpty() ? name : resolved.endsWith(u'/') ? resolved + name : resolved + u'/' + name;
        };
        QString next = join(part);
        // The folder is listed only when the exact spelling is missing.
        if (part != QLatin1String("..") && part != QLatin1String(".") && !QFileInfo::exists(next)) {
            const QStringList entries =
                QDir(dirPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            QString match;
            for (const QString& e : entries) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    match = e;
                    break;
                }
            }
            if (match.isEmpty()) {
                // Nothing on disk: keep the rest as it was given.
                QStringList rest = parts.mid(i);
                // Parts already matched keep their on-disk case: if only "/data/maps" exists,
                // "/Data/Maps/New/a.shp" gives "/data/maps/New/a.shp".
                return join(rest.join(u'/'));
            }
            next = join(match);
        }
        resolved = next;
    }
    return resolved;
}

} // namespace platform
