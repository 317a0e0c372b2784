#pragma once
// Folder contents as a map (relative path -> bytes; folders as "path/" -> ""),
// so a test can say "the folder is exactly as it was".

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

namespace updatertest {

inline QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> result;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir()) {
            result.insert(relative + QLatin1Char('/'), QByteArray());
        } else {
            QFile f(it.filePath());
            f.open(QIODevice::ReadOnly);
            result.insert(relative, f.readAll());
        }
    }
    return result;
}

inline bool put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace updatertest
