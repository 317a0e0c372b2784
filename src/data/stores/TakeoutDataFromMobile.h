#pragma once
// Writing out the files that the mobile edition keeps in its SQLite database:
// tables with the columns "ID" (reading order), "ファイル名" and "FILEBIN", read in
// pages of 100 rows, optionally only the rows that satisfy a condition.
//
// The database is opened read-only and the condition reaches SQLite inside one
// prepared statement (a second statement is refused), so a condition can narrow
// the rows but never change the database. Existing files are never overwritten.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {
class SqliteDatabase;
}

inline constexpr int kMobilePageSize = 100;

// False when the file cannot be opened read-only (reason in db.lastError()).
bool ConnectMobileDatabase(platform::SqliteDatabase& db, const QString& path);
// The database's own tables and views (sqlite_* left out), in sqlite_master order.
QStringList ListMobileTables(platform::SqliteDatabase& db);

struct TMobileExtractResult {
    qint64 rows = 0;        // rows counted under the condition
    QList<int> pages;       // rows read per page, the remainder page included
    int written = 0;
    QStringList existing;   // targets that were there already (not written)
    QStringList badNames;   // stored names with no usable name part
    bool notFileTable = false;
    int notFilePages = 0;   // pages read from a table without the file columns
    QString error;          // the database's message; empty on success
};

// Progress: (status text, position, maximum); position -1 leaves the bar.
using TMobileProgress = std::function<void(const QString& status, int position, int maximum)>;

// A table without the columns "ファイル名" and "FILEBIN" is still read page by
// page: each page calls notFilePage (where the window says so), writes nothing
// and leaves the status "再度テーブル設定を確認してから実行してください".
TMobileExtractResult ExtractTableFiles(platform::SqliteDatabase& db, const QString& table, const QString& condition,
                                       const QString& folder, const TMobileProgress& progress = {},
                                       const std::function<void()>& notFilePage = {});
