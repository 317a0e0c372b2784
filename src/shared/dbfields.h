#pragma once
// Table and field routines of the export, merge and conversion tools: the SQLite
// column type of a query field, the table list of a SQLite database, renaming
// the fields of a dBASE file, renaming the columns of a table by a field alias
// file (the "special field conversion", which gives back the two-byte field
// names a layer format cannot store), and file names made safe for layer files.
//
// Problems are shown through the message service; the routines return whether
// they did their work and never leave a file or table half changed. Renaming
// the fields of a dBASE file is DbfRename.h (it shows nothing), included here.

#include "platform/access/AccessDb.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/DbfRename.h"

#include <QList>
#include <QString>
#include <QStringList>

class SqliteQuery;

// One line of a field alias file (".fld", written by the kernel): the column
// name as stored, and the name it stands for.
struct FieldAliasEntry {
    QString storedName;
    QString newName;
};

// The new name of a column (stored name compared with case), or "" when none.
QString FindConvertedFieldName(const QList<FieldAliasEntry>& aliases, const QString& storedName);

// "INTEGER" for integer fields, "REAL" for floating ones, "TEXT" for every other
// kind (text, dates, switches, currency, decimals, blobs), as the Windows edition's
// driver classified the declared types. An expression column without a declared
// type goes by its first row's value.
QString SQLiteTypeOfField(const SqliteQuery& query, int fieldIndex);

// Appends the name of every table of the database, in sqlite_master's order;
// returns how many there are.
int GetSQLiteTableNames(QStringList& list, platform::SqliteDatabase& connection);

// Renaming the columns of an Access table would write the file, which is not
// possible here: shows why (or that the alias file is missing) and changes nothing.
bool ConvertSpecialFieldsAdo(const QString& aliasFile, platform::AccessDatabase& connection, const QString& table);

// Rebuilds the SQLite table with its columns renamed by the alias file ("#"
// removed from the new names, a column named "UID" as the primary key, pairs whose
// new name is "UID" ignored), then deletes the alias file. All of it happens in
// one transaction: on a failure the table is as it was, the alias file is kept,
// and connection.lastError() says why. The integer plays no part.
bool ConvertSpecialFieldsSQLite(const QString& aliasFile, platform::SqliteDatabase& connection,
                                const QString& table, int unused = 0);

// The path with its file name given a leading "_" and every "-" turned into "_"
// when the name begins with a digit; other paths unchanged.
QString MakeSafeFileName(const QString& path);
