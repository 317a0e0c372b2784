#pragma once
// Merging attribute databases of one layout (tables "T_...", T_main among them)
// into a new database. SQLite databases only: writing Access files is not
// possible here, so an Access output is refused at the start checks.
//
// The output is built beside its target under a hidden temporary name and
// renamed into place only after its last step: a failure or an abort leaves no
// output. Each source is read through its own read-only connection.

#include <QString>
#include <QStringList>

#include <functional>

// The start checks of a run in their order; the warning text, or empty when the
// run may go on.
QString CheckMergeDBStart(const QString& output, const QStringList& sources);

// The completion message of a finished SQLite merge.
QString MergeDBCompletionMessage();

struct TMergeDBResult {
    bool ok = false;
    QString error;   // the database's message on failure
    qint64 rows = 0; // rows inserted
};

// Copies the first source to the output, empties every "T_" table and fills each
// from every source in list order (the first included) with the rows that
// satisfy the condition (one SQL condition, empty for all rows). Columns "ID" and
// "_ID" are left to the output; each table copies its own other columns. The
// callback gets (source index, count) before each source; false aborts.
TMergeDBResult MergeSQLiteDatabases(const QStringList& sources, const QString& output, const QString& condition,
                                    const std::function<bool(int, int)>& progress = {});

// True when the SQLite file lists a table of exactly that name (case included).
bool HasSQLiteTable(const QString& file, const QString& table);
