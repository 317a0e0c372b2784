#pragma once
// SQLite helpers that the database features share: connecting, SELECT into a
// query that holds its rows, table and field tests, the next free id of a table
// and a one-statement executor.
//
// Names of tables and fields always reach SQL through quoteIdentifier(); values
// travel as bound parameters. A clause (a WHERE, ORDER BY or similar part) is SQL
// written by the program, never text from outside: it takes its values through
// "?" placeholders and the clause's value list.
//
// Routines whose failure the callers handle return a code or an empty optional
// and leave the reason in the connection's or the query's lastError().

#include "platform/sqlite/Sqlite.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

// A fragment of SQL written by the program, with the values for its "?"
// placeholders, in order.
struct SqlClause {
    SqlClause() = default;
    // Not explicit: a clause without values may be given as its text.
    SqlClause(QString sql, QVariantList bound = {}) : text(std::move(sql)), values(std::move(bound)) {}

    QString text;
    QVariantList values;
};

// A SELECT and all its rows, read when it is opened. `connection` is set by the
// caller and must outlive the query's use of it.
class SqliteQuery {
public:
    struct Field {
        QString name;
        // As declared in the table ("VARCHAR(20)"); empty for an expression.
        QString declaredType;
        // SQLite's storage class of the first row's value, for expressions.
        platform::SqliteStatement::ColumnType firstRowType = platform::SqliteStatement::ColumnType::Null;
    };

    platform::SqliteDatabase* connection = nullptr;

    // Runs sql with the values bound in order and reads every row.
    bool open(const QString& sql, const QVariantList& values = {});
    void close();
    bool isOpen() const { return m_open; }
    // The SQL of the last open().
    const QString& sql() const { return m_sql; }
    const QString& lastError() const { return m_error; }

    int fieldCount() const { return int(m_fields.size()); }
    const Field& field(int index) const { return m_fields[size_t(index)]; }
    // Without case; -1 when there is none.
    int fieldIndex(const QString& name) const;

    int recordCount() const { return int(m_rows.size()); }
    // The current row moves with first() and next(); eof() after the last.
    void first() { m_row = 0; }
    void next() { ++m_row; }
    bool eof() const { return m_row >= m_rows.size(); }
    // Values of the current row; null at eof or for a missing field.
    QVariant value(int index) const;
    QVariant value(const QString& name) const;

private:
    QString m_sql;
    QString m_error;
    bool m_open = false;
    std::vector<Field> m_fields;
    std::vector<std::vector<QVariant>> m_rows;
    size_t m_row = 0;
};

// Opens (or creates, as the driver does by default) the file; on failure shows
// "SQLITE接続失敗" and returns -1, else 0.
int ConnectSQLiteFD(const QString& file, platform::SqliteDatabase& connection);
// -1 when the file does not exist (nothing is created); -2 when it cannot be
// opened (lastError() says why); 0 when connected.
int OpenSQLiteFD(platform::SqliteDatabase& connection, const QString& file);

// "SELECT * FROM " + table + " " + clause 1 + " " + clause 2, with the values of
// both clauses bound in that order. False when the query fails.
bool SelectAllFD(SqliteQuery& query, const QString& table, const SqlClause& clause1 = {},
                 const SqlClause& clause2 = {});
// The same with " LIMIT " + count appended.
bool SelectLimitFD(SqliteQuery& query, const QString& table, const SqlClause& clause1, const SqlClause& clause2,
                   int rowCount);

// A table of that name, compared without case.
bool SQLiteTableExists(platform::SqliteDatabase& connection, const QString& table);
// A field of that name in the open query, compared without case.
bool FieldExistsFD(const SqliteQuery& query, const QString& field);

// max(field) + 1 over the table; 1 for an empty table or a value that is no
// number. Empty when the query fails (a missing table or field).
std::optional<qint64> GetNextIdFD(platform::SqliteDatabase& connection, const QString& table, const QString& field);

// Opens its own connection to the file (created when missing), runs the one
// statement with the values bound, closes. 0, or -1 with the reason in *error.
int ExecSQLiteStatement(const QString& file, const QString& sql, const QVariantList& values = {},
                        QString* error = nullptr);
