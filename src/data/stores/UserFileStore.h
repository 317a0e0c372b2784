#pragma once
// The user file store: files kept as rows of the table "t_userfile" in a SQLite
// file (id, FILENAME, FILEBIN, DATERECORD, TIMESTAMP, MEMO). Picture symbols read
// the same table by FILENAME.
//
// Dates are local times written as "yyyy/M/d hh:mm:ss" and read back in that
// fixed form, whatever the system's locale.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class SqliteQuery;
namespace platform {
class SqliteDatabase;
}

inline constexpr const char* kUserFileTable = "t_userfile";

// The CREATE TABLE statement of a new store.
QString UserFileStoreCreateSql();
// Creates the table in the file (the file is made when missing). 0, or -1 with
// the database's reason in *error (a file that already holds the table).
int CreateUserFileStore(const QString& file, QString* error = nullptr);

QString FormatStoreDateTime(const QDateTime& local);
// Invalid when the text is not in the store's form.
QDateTime ParseStoreDateTime(const QString& text);
// The file's creation time, else its modification time.
QDateTime FileCreationTime(const QString& path);

// Re-runs the listing of t_userfile: rows whose FILENAME, DATERECORD, TIMESTAMP
// or MEMO contains the keyword (bound, a LIKE with "%" either side), in id order.
bool ListUserFiles(SqliteQuery& query, const QString& keyword);

// 0 when a row was added; -1 when the file does not exist; -2 when it cannot be
// read or the row cannot be written (nothing is added).
int AddFileToStore(platform::SqliteDatabase& db, const QString& path);

// True when the row was deleted.
bool DeleteStoredFile(platform::SqliteDatabase& db, qint64 id);

// The name a stored file is written under: the last part of the stored name split
// at "/" and "\"; empty for "", "." and "..".
QString StoredFileBaseName(const QString& storedName);

struct TStoredFilesExport {
    int written = 0;
    // Stored names not written, each with its reason, for one summary.
    QStringList skipped;
};

// Writes FILEBIN of every listed row into the folder under its base name
// (replacing a file of that name) with TIMESTAMP as the last-write time. The
// callback gets (n, count) before each row. Nothing when the folder is missing.
TStoredFilesExport ExportStoredFiles(SqliteQuery& listing, const QString& folder,
                                     const std::function<void(int, int)>& progress = {});
