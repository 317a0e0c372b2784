/*
 * Runs SQL through prepare, bind and step, and copies the whole result into memory, so that
 * reading rows afterwards needs neither the statement nor the connection. SelectAllFD,
 * SelectLimitFD and GetNextIdFD all go through SqliteQuery::open, which needs the query's
 * connection set beforehand and starts on the first row. ExecSQLiteStatement stands apart: it
 * works on a connection of its own for a single statement.
 */
#include "shared/fdsqlite.h"

#include "platform/dialogs/MessageService.h"

#include <QFileInfo>

#include <cmath>

using platform::SqliteDatabase;
using platform::SqliteStatement;
using platform::quoteIdentifier;

bool SqliteQuery::open(const QString& sql, const QVariantList& values)
{
    // Clears rows, fields, position and error of the previous run first, so each early return
    // below leaves a closed, empty query that holds just the new reason.
    close();
    m_sql = sql;
    if (!connection) {
        m_error = QStringLiteral("データベースに接続されていません");
        return false;
    }
    SqliteStatement st = connection->prepare(sql);
    if (!st.isValid()) {
        m_error = connection->lastError();
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        // SQLite numbers its parameters from 1, the list from 0: values[0] goes to the first "?".
        if (!st.bind(i + 1, values[i])) {
            m_error = st.lastError();
            return false;
        }
    }
    const int n = st.columnCount();
    for (int i = 0; i < n; ++i)
        m_fields.push_back({st.columnName(i), st.declaredType(i), SqliteStatement::ColumnType::Null});
    for (;;) {
        const SqliteStatement::StepResult r = st.step();
        if (r == SqliteStatement::StepResult::Done)
            break;
        if (r == SqliteStatement::StepResult::Error) {
            m_error = st.lastError();
            // An error can come after some rows were read; they are thrown away, so a caller never
            // sees part of a result.
            m_fields.clear();
            m_rows.clear();
            return false;
        }
        std::vector<QVariant> row(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            row[size_t(i)] = st.value(i);
        // The storage class belongs to a value, not to a column, so it can be read only once a row
        // has been stepped to. With no rows it stays Null.
        if (m_rows.empty()) {
            for (int i = 0; i < n; ++i)
                m_fields[size_t(i)].firstRowType = st.columnType(i);
        }
        m_rows.push_back(std::move(row));
    }
    m_open = true;
    return true;
}

void SqliteQuery::close()
{
    m_open = false;
    m_fields.clear();
    m_rows.clear();
    m_row = 0;
    m_error.clear();
}

// When two columns share a name, as a join can give, the first one is found.
int SqliteQuery::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QVariant SqliteQuery::value(int index) const
{
    // A closed or empty query has no rows and so counts as eof, which keeps m_rows[m_row] within
    // bounds.
    if (eof() || index < 0 || index >= fieldCount())
        return {};
    return m_rows[m_row][size_t(index)];
}

QVariant SqliteQuery::value(const QString& name) const
{
    // An unknown name gives index -1, which the other overload answers with a null value.
    return value(fieldIndex(name));
}

int ConnectSQLiteFD(const QString& file, SqliteDatabase& connection)
{
    if (!connection.open(file, SqliteDatabase::OpenMode::ReadWriteCreate)) {
        platform::showInfo(QStringLiteral("SQLITE接続失敗"));
        return -1;
    }
    return 0;
}

int OpenSQLiteFD(SqliteDatabase& connection, const QString& file)
{
    if (!QFileInfo(file).isFile())
        return -1;
    return connection.open(file, SqliteDatabase::OpenMode::ReadWrite) ? 0 : -2;
}

namespace {

bool selectFrom(SqliteQuery& query, const QString& table, const SqlClause& clause1, const SqlClause& clause2,
                const QString& tail)
{
    const QString sql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(table) + QLatin1Char(' ') + clause1.text +
                        QLatin1Char(' ') + clause2.text + tail;
    // The values follow the order of the "?" marks in the text: with one in clause 1 and two in
    // clause 2, clause 1 supplies parameter 1 and clause 2 supplies 2 and 3.
    return query.open(sql, clause1.values + clause2.values);
}

} // namespace

bool SelectAllFD(SqliteQuery& query, const QString& table, const SqlClause& clause1, const SqlClause& clause2)
{
    return selectFrom(query, table, clause1, clause2, QString());
}

bool SelectLimitFD(SqliteQuery& query, const QString& table, const SqlClause& clause1, const SqlClause& clause2,
                   int rowCount)
{
    // SQLite reads a negative LIMIT as no limit, so a rowCount of -1 returns every row.
    return selectFrom(query, table, clause1, clause2, QStringLiteral(" LIMIT ") + QString::number(rowCount));
}

bool SQLiteTableExists(SqliteDatabase& connection, const QString& table)
{
    const QStringList names = connection.tableNames();
    for (const QString& name : names) {
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool FieldExistsFD(const SqliteQuery& query, const QString& field)
{
    return query.fieldIndex(field) >= 0;
}

std::optional<qint64> GetNextIdFD(SqliteDatabase& connection, const QString& table, const QString& field)
{
    SqliteQuery query;
    query.connection = &connection;
    if (!query.open(QStringLiteral("select max (") + quoteIdentifier(field) + QStringLiteral(") as maxid from ") +
                    quoteIdentifier(table)))
        return std::nullopt;
    // max() without GROUP BY gives one row even for an empty table, and its value is then NULL:
    // current stays 0 and the result is 1.
    const QVariant maxId = query.value(0);
    qint64 current = 0;
    if (maxId.typeId() == QMetaType::LongLong) {
        current = maxId.toLongLong();
    } else if (maxId.typeId() == QMetaType::Double) {
        const double d = maxId.toDouble();
        // The fraction is cut off before the 1 is added: 7.9 gives 7, then 8. An infinite value
        // has no integer form and counts as 0.
        current = std::isfinite(d) ? qint64(std::trunc(d)) : 0;
    } else if (!maxId.isNull()) {
        bool ok = false;
        // Ids kept as text are read as whole numbers: " 12 " gives 13, while "A7" does not parse
        // and gives 1.
        current = maxId.toString().trimmed().toLongLong(&ok);
        if (!ok)
            current = 0;
    }
    return current + 1;
}

int ExecSQLiteStatement(const QString& file, const QString& sql, const QVariantList& values, QString* error)
{
    // Declared before the statement, so that on every return the statement is destroyed first and
    // the connection after it.
    SqliteDatabase db;
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return -1;
    };
    if (!db.open(file, SqliteDatabase::OpenMode::ReadWriteCreate))
        return failed(db.lastError());
    SqliteStatement st = db.prepare(sql);
    if (!st.isValid())
        return failed(db.lastError());
    for (int i = 0; i < values.size(); ++i) {
        if (!st.bind(i + 1, values[i]))
            return failed(st.lastError());
    }
    if (!st.exec())
        return failed(st.lastError());
    return 0;
}
