/*
 * Keeps whole files as rows of one SQLite table and writes them back out to a folder.
 * AddFileToStore reads a file fully into memory and inserts its bytes with two dates;
 * ListUserFiles fills the query that ExportStoredFiles later walks. Dates are stored as text, so
 * the patterns in FormatStoreDateTime and ParseStoreDateTime have to stay in step. The caller owns
 * the database and the query, and nothing is remembered between calls.
 */
#include "data/stores/UserFileStore.h"

#include "platform/SaveFile.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/core/vrlib.h"
#include "shared/fdsqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kTable = QString::fromLatin1(kUserFileTable);
}

QString UserFileStoreCreateSql()
{
    return QStringLiteral("CREATE TABLE t_userfile (id INTEGER PRIMARY KEY, FILENAME TEXT, FILEBIN BLOB, "
                          "DATERECORD TEXT, TIMESTAMP TEXT, MEMO TEXT)");
}

int CreateUserFileStore(const QString& file, QString* error)
{
    return ExecSQLiteStatement(file, UserFileStoreCreateSql(), {}, error);
}

QString FormatStoreDateTime(const QDateTime& local)
{
    // Month and day are unpadded: 5 March 2024 gives "2024/3/5 14:07:09". As text "2024/10/1"
    // sorts before "2024/9/1", so ordering by a date column would not follow time.
    return local.toString(QStringLiteral("yyyy/M/d hh:mm:ss"));
}

QDateTime ParseStoreDateTime(const QString& text)
{
    // The single H also takes an hour without its leading zero, so "9:05:00" reads like
    // "09:05:00".
    QDateTime t = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy/M/d H:mm:ss"));
    if (t.isValid())
        t.setTimeSpec(Qt::LocalTime);
    return t;
}

QDateTime FileCreationTime(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime born = info.birthTime();
    // birthTime() is invalid where the file system does not record one.
    return born.isValid() ? born.toLocalTime() : info.lastModified().toLocalTime();
}

bool ListUserFiles(SqliteQuery& query, const QString& keyword)
{
    // "%" and "_" inside the keyword still act as wildcards. An empty keyword gives "%%", which
    // matches any text but not NULL.
    const QString like = QLatin1Char('%') + keyword + QLatin1Char('%');
    return SelectAllFD(query, kTable,
                       SqlClause(QStringLiteral("WHERE FILENAME LIKE ? OR DATERECORD LIKE ? OR TIMESTAMP LIKE ? "
                                                "OR MEMO LIKE ?"),
                                 {like, like, like, like}),
                       SqlClause(QStringLiteral("ORDER BY id")));
}

int AddFileToStore(platform::SqliteDatabase& db, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return -1;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -2;
    const QByteArray bytes = f.readAll();
    // readAll() returns whatever it got before an error, so only this check tells a broken read
    // from an empty file, which is stored.
    if (f.error() != QFileDevice::NoError)
        return -2;
    const std::optional<qint64> id = GetNextIdFD(db, kTable, QStringLiteral("id"));
    if (!id)
        return -2;
    // MEMO is left out and stays NULL. If the id is already taken, the primary key refuses the
    // insert and the result is -2.
    platform::SqliteStatement st = db.prepare(QStringLiteral(
        "INSERT INTO t_userfile (id, FILENAME, FILEBIN, DATERECORD, TIMESTAMP) VALUES (?, ?, ?, ?, ?)"));
    if (!st.isValid())
        return -2;
    st.bindInt64(1, *id);
    st.bindText(2, info.fileName());
    st.bindBlob(3, bytes);
    st.bindText(4, FormatStoreDateTime(QDateTime::currentDateTime()));
    st.bindText(5, FormatStoreDateTime(FileCreationTime(path)));
    return st.exec() ? 0 : -2;
}

bool DeleteStoredFile(platform::SqliteDatabase& db, qint64 id)
{
    platform::SqliteStatement st = db.prepare(QStringLiteral("DELETE FROM t_userfile WHERE id = ?"));
    if (!st.isValid() || !st.bindInt64(1, id) || !st.exec())
        return false;
    // A DELETE that matches no row still executes without error; the change count tells the two
    // apart.
    return db.changes() > 0;
}

QString StoredFileBaseName(const QString& storedName)
{
    QString name = storedName;
    // Backslashes become slashes first, so "C:\pics\a.bmp" gives "a.bmp" on every platform, while
    // "pics/" gives an empty name.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

TStoredFilesExport ExportStoredFiles(SqliteQuery& listing, const QString& folder,
                                     const std::function<void(int, int)>& progress)
{
    TStoredFilesExport result;
    // The empty result looks the same as that of a listing without rows.
    if (!QFileInfo(folder).isDir() || !listing.isOpen())
        return result;
    const QDir dir(folder);
    const int count = listing.recordCount();
    int n = 0;
    // This moves the caller's own cursor, which is put back on the first row after the loop.
    for (listing.first(); !listing.eof(); listing.next()) {
        ++n;
        if (progress)
            progress(n, count);
        const QString stored = listing.value(QStringLiteral("FILENAME")).toString();
        const QString base = StoredFileBaseName(stored);
        if (base.isEmpty()) {
            result.skipped << QStringLiteral("%1 (ファイル名が正しくありません)").arg(stored);
            continue;
        }
        const QString target = dir.filePath(base);
        // Written beside and renamed over the name: a link at the name is
        // replaced, its target never written.
        if (!platform::saveFileBytes(target, listing.value(QStringLiteral("FILEBIN")).toByteArray())) {
            result.skipped << QStringLiteral("%1 (書き込めませんでした)").arg(stored);
            continue;
        }
        // The time is set after the write, which would otherwise replace it. Text that does not
        // parse leaves the time of writing.
        const QDateTime stamp = ParseStoreDateTime(listing.value(QStringLiteral("TIMESTAMP")).toString());
        if (stamp.isValid())
            SetFileDateTime(target, stamp);
        // Two rows with the same base name both count here, though the later one replaces the
        // earlier file.
        ++result.written;
    }
    listing.first();
    return result;
}
