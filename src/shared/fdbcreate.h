#pragma once
// Connections to Access files, their table list and SELECT helpers, and the
// plain SQLite connection that the user database and the user file store use.
//
// Access files are read through mdbtools, read-only: creating one is refused
// with a message (platform::accessWriteRefusal()). The row filter and the sort
// order of a SELECT are conditions evaluated in process, never SQL text, so no
// value or name from outside can change what is read.

#include "platform/access/AccessDb.h"
#include "platform/sqlite/Sqlite.h"

#include <QList>
#include <QString>

// An ADO-style data set: the caller points it at a connection, the SELECT
// helpers open its recordset.
struct AdoQuery {
    platform::AccessDatabase* connection = nullptr;
    platform::AccessRecordset recordset;
    QString lastError;
};

// -1 when the file does not exist (the connection is left as it was); otherwise
// the connection is closed and opened on the file: 0, or -2 when it cannot be
// opened. The user name and database password are accepted for the callers'
// sake; every caller passes them empty, and a password-protected file cannot be
// opened here.
int ConnectAccessDb(const QString& file, const QString& user, const QString& password,
                    platform::AccessDatabase& connection);
// The same as ConnectAccessDb.
int ConnectAccessDb2(const QString& file, const QString& user, const QString& password,
                     platform::AccessDatabase& connection);

// Creating Access files is not possible here: shows the refusal, creates nothing
// and returns false.
bool CreateAccessDb(const QString& file);

// True when the connection's user tables hold exactly that name (case counts).
bool AdoTableExists(const platform::AccessDatabase& connection, const QString& table);

// Opens set.recordset on the table with the row conditions (clause 1, all must
// hold) and the sort order (clause 2). False, with set.lastError, when the table,
// a field or a condition value does not fit.
bool AdoSelectAll(AdoQuery& set, const QString& table, const QList<platform::AccessCondition>& clause1 = {},
                  const QList<platform::AccessSortKey>& clause2 = {});
// The same, at most rowCount rows.
bool AdoSelectTop(AdoQuery& set, const QString& table, const QList<platform::AccessCondition>& clause1,
                  const QList<platform::AccessSortKey>& clause2, int rowCount);

// Closes the connection and opens (or creates) the file: 0, or -1 without a
// message when it cannot be opened.
int ConnectSQLite(platform::SqliteDatabase& connection, const QString& file);
