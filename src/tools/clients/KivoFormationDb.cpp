/*
 * Copies tables from an Access file into an in-memory SQLite database and answers the formation
 * and housing queries from that copy. ConnectAccess or LoadTable has to come first, because run
 * refuses a query until m_connected is set. Results come back as headers plus rows of variants,
 * and FormationOf turns one such row into the values the drawing uses. Housing sizes are read once
 * and cached; Disconnect and LoadTable drop that cache, and so does a Refresh that connects anew.
 */
#include "tools/clients/KivoFormationDb.h"

#include "platform/access/AccessDb.h"

using platform::AccessDatabase;
using platform::AccessFieldType;
using platform::SqliteDatabase;
using platform::SqliteStatement;
using platform::quoteIdentifier;

namespace {

const QString kHousingTable = QStringLiteral("T_筐体");

// Types not listed fall to TEXT, which also suits the date text made by sqliteValue.
QString sqliteTypeOf(AccessFieldType t)
{
    switch (t) {
    case AccessFieldType::Boolean:
    case AccessFieldType::Byte:
    case AccessFieldType::Integer:
    case AccessFieldType::LongInteger:
    case AccessFieldType::Complex:
        return QStringLiteral("INTEGER");
    case AccessFieldType::Currency:
    case AccessFieldType::Single:
    case AccessFieldType::Double:
    case AccessFieldType::Decimal:
        return QStringLiteral("REAL");
    case AccessFieldType::Binary:
    case AccessFieldType::OleObject:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("TEXT");
    }
}

// Drops a table of the same name first, so a repeated load replaces the rows instead of adding to
// them. A column without a matching entry in types is declared by name alone.
bool makeTable(SqliteDatabase& db, const QString& table, const QStringList& columns, const QStringList& types,
               QString* error)
{
    QStringList defs;
    for (int i = 0; i < columns.size(); ++i)
        defs << quoteIdentifier(columns[i]) + (i < types.size() && !types[i].isEmpty() ? u' ' + types[i] : QString());
    const QString drop = QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(table));
    const QString create = QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(table), defs.join(u", "));
    if (db.prepare(drop).exec() && db.prepare(create).exec())
        return true;
    if (error)
        *error = db.lastError();
    return false;
}

// Makes one placeholder per column, "?,?,?" for three. The INSERT names no columns, so values must
// be bound in the order in which the table was created.
SqliteStatement insertFor(SqliteDatabase& db, const QString& table, int columns)
{
    QStringList marks;
    for (int i = 0; i < columns; ++i)
        marks << QStringLiteral("?");
    return db.prepare(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(quoteIdentifier(table), marks.join(u',')));
}

QVariant sqliteValue(const QVariant& v)
{
    // Dates travel as the text Access shows.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    return v;
}

} // namespace

// Works table by table: finds it, creates the target, then copies the rows in one transaction. A
// failure stops the loop, and tables finished before it stay in the target; the caller has to
// clear them, as ConnectAccess does with Disconnect.
bool CopyAccessTablesToSqlite(AccessDatabase& source, SqliteDatabase& target, const QStringList& tables,
                              QStringList* missing, QString* error)
{
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    for (const QString& wanted : tables) {
        const std::optional<QString> table = source.findTable(wanted);
        if (!table) {
            if (missing)
                *missing << wanted;
            continue;
        }
        const QList<platform::AccessColumn> cols = source.columns(*table);
        QStringList names, types;
        for (const platform::AccessColumn& c : cols) {
            names << c.name;
            types << sqliteTypeOf(c.type);
        }
        // The copy keeps the name the query uses, whatever case the file spells it in.
        if (!makeTable(target, wanted, names, types, error))
            return false;
        platform::AccessRecordset rs = source.select(*table);
        if (!rs.isOpen())
            return failed(rs.lastError());
        platform::SqliteTransaction tx(target);
        SqliteStatement ins = insertFor(target, wanted, int(names.size()));
        if (!ins.isValid())
            return failed(target.lastError());
        while (rs.next()) {
            ins.reset();
            for (int i = 0; i < names.size(); ++i)
                ins.bind(i + 1, sqliteValue(rs.value(i)));
            if (!ins.exec())
                return failed(ins.lastError());
        }
        // The end of the loop alone does not prove that all rows were read, so the recordset's
        // error is tested before the commit.
        if (!rs.lastError().isEmpty())
            return failed(rs.lastError());
        if (!tx.commit())
            return failed(target.lastError());
    }
    return true;
}

const QStringList& TKivoFormationDb::TableNames()
{
    static const QStringList names{QStringLiteral("T_停止目標セット"), QStringLiteral("T_停止目標"),
                                   QStringLiteral("T_編成セット"), QStringLiteral("T_編成"), kHousingTable};
    return names;
}

const QString& TKivoFormationDb::FormationQuery()
{
    static const QString sql = QStringLiteral(
        "SELECT T_停止目標セット.[ホームID], T_停止目標.駅名, T_停止目標.[ホーム], T_停止目標セット.[ホーム内順序], "
        "T_停止目標セット.停止目標ID, T_停止目標.停止目標名, T_停止目標.表示名, T_編成セット.停止目標内順序, "
        "T_編成.表示名, T_編成.編成コード, T_停止目標.停止目標Xオフセット, T_編成.型式 FROM ((T_停止目標セット INNER "
        "JOIN T_編成セット ON T_停止目標セット.停止目標ID = T_編成セット.停止目標ID) INNER JOIN T_停止目標 ON "
        "T_編成セット.停止目標ID = T_停止目標.停止目標ID) INNER JOIN T_編成 ON T_編成セット.編成ID = T_編成.編成ID "
        "ORDER BY T_停止目標セット.[ホーム内順序], T_編成セット.停止目標内順序");
    return sql;
}

bool TKivoFormationDb::ensureOpen(QString* error)
{
    if (m_db.isOpen())
        return true;
    if (m_db.openInMemory())
        return true;
    if (error)
        *error = m_db.lastError();
    return false;
}

bool TKivoFormationDb::ConnectAccess(const QString& mdbPath, QString* error)
{
    // The old copy goes before the new file is opened, so a failure below leaves the object
    // disconnected and without a path.
    Disconnect();
    AccessDatabase mdb;
    if (!mdb.open(mdbPath)) {
        if (error)
            *error = mdb.lastError();
        return false;
    }
    if (!ensureOpen(error))
        return false;
    QStringList missing;
    if (!CopyAccessTablesToSqlite(mdb, m_db, TableNames(), &missing, error)) {
        Disconnect();
        return false;
    }
    // Only the housing table may be absent; another name left in the list makes the connection
    // fail.
    missing.removeAll(kHousingTable);
    if (!missing.isEmpty()) {
        if (error)
            *error = QStringLiteral("テーブルがありません: %1").arg(missing.join(QStringLiteral(", ")));
        Disconnect();
        return false;
    }
    // With an empty table in place, HousingTypes gives an empty list and LookupHousingSize its
    // default size.
    if (!m_db.tableExists(kHousingTable))
        makeTable(m_db, kHousingTable, {QStringLiteral("名称"), QStringLiteral("幅"), QStringLiteral("奥行")},
                  {QStringLiteral("TEXT"), QStringLiteral("REAL"), QStringLiteral("REAL")}, nullptr);
    m_path = mdbPath;
    m_connected = true;
    return true;
}

bool TKivoFormationDb::Refresh(QString* error)
{
    // Without a path, as when only LoadTable was used, there is no file to read again: the loaded
    // rows stay and the result is the connection state.
    if (m_path.isEmpty())
        return m_connected;
    // ConnectAccess takes the path by reference and clears m_path through Disconnect, so passing
    // m_path itself would leave it with an empty string to open.
    const QString path = m_path;
    return ConnectAccess(path, error);
}

// Replaces one table and leaves the others as they are, so a full set takes one call per table. A
// short row is filled up with nulls and surplus values are ignored: for three columns, a row of
// two binds its two values and one null.
bool TKivoFormationDb::LoadTable(const QString& table, const QStringList& columns, const QList<QVariantList>& rows,
                                 QString* error)
{
    if (!ensureOpen(error) || !makeTable(m_db, table, columns, {}, error))
        return false;
    platform::SqliteTransaction tx(m_db);
    SqliteStatement ins = insertFor(m_db, table, int(columns.size()));
    for (const QVariantList& r : rows) {
        ins.reset();
        for (int i = 0; i < columns.size(); ++i)
            ins.bind(i + 1, i < r.size() ? sqliteValue(r[i]) : QVariant());
        if (!ins.exec()) {
            if (error)
                *error = ins.lastError();
            return false;
        }
    }
    m_housingRows.reset();
    m_connected = true;
    return tx.commit();
}

void TKivoFormationDb::Disconnect()
{
    m_db.close();
    m_connected = false;
    m_path.clear();
    m_housingRows.reset();
}

TKivoTable TKivoFormationDb::run(const QString& sql, QString* error)
{
    TKivoTable out;
    if (!m_connected) {
        if (error)
            *error = QStringLiteral("接続に失敗しました");
        return out;
    }
    SqliteStatement st = m_db.prepare(sql);
    if (!st.isValid()) {
        if (error)
            *error = m_db.lastError();
        return out;
    }
    // Headers are taken with the first row, or after the loop when there was none, so an empty
    // result still has its columns.
    bool first = true;
    while (st.next()) {
        if (first) {
            for (int c = 0; c < st.columnCount(); ++c)
                out.Headers << st.columnName(c);
            first = false;
        }
        QVariantList row;
        for (int c = 0; c < st.columnCount(); ++c)
            row << st.value(c);
        out.Rows << row;
    }
    if (first)
        for (int c = 0; c < st.columnCount(); ++c)
            out.Headers << st.columnName(c);
    if (!st.lastError().isEmpty() && error)
        *error = st.lastError();
    return out;
}

TKivoTable TKivoFormationDb::Formations(QString* error)
{
    TKivoTable t = run(FormationQuery(), error);
    // Headers as Access shows them: the two "表示名" by their tables.
    if (t.Headers.size() >= 9) {
        // Positions count from 0 in the SELECT list of FormationQuery; a column inserted there
        // shifts these and the ones FormationOf reads.
        t.Headers[6] = QStringLiteral("T_停止目標.表示名");
        t.Headers[8] = QStringLiteral("T_編成.表示名");
    }
    return t;
}

TFormationRow TKivoFormationDb::FormationOf(const TKivoTable& table, int row)
{
    TFormationRow r;
    // Index 10 is the highest one read, hence at least 11 columns. A row out of range gives an
    // empty result, not an error.
    if (row < 0 || row >= table.Rows.size() || table.Rows[row].size() < 11)
        return r;
    const QVariantList& v = table.Rows[row];
    r.StopName = v[6].toString();
    r.TrainName = v[8].toString();
    r.StopXOffset = v[10];
    return r;
}

TKivoTable TKivoFormationDb::SelectAll(const QString& table, QString* error)
{
    return run(QStringLiteral("SELECT * FROM %1").arg(quoteIdentifier(table)), error);
}

QStringList TKivoFormationDb::HousingTypes()
{
    const TKivoTable t = SelectAll(kHousingTable);
    const int name = int(t.Headers.indexOf(QStringLiteral("名称")));
    QStringList out;
    if (name < 0)
        return out;
    for (const QVariantList& r : t.Rows)
        out << r.value(name).toString();
    return out;
}

// With the rows (A, 700, 500) and (B, 900, 650), type B gives width 900, depth 650 and Row 1. An
// unknown type keeps the defaults 1880 and 600, and Row -1 tells that nothing matched.
TKivoFormationDb::HousingSize TKivoFormationDb::LookupHousingSize(const QString& type)
{
    HousingSize size;
    if (!m_housingRows) {
        const TKivoTable t = SelectAll(kHousingTable);
        const int name = int(t.Headers.indexOf(QStringLiteral("名称")));
        const int width = int(t.Headers.indexOf(QStringLiteral("幅")));
        const int depth = int(t.Headers.indexOf(QStringLiteral("奥行")));
        QList<QVariantList> rows;
        // If one of the three columns is lacking, the list stays empty and is cached like that, so
        // the table is not queried again on each lookup.
        if (name >= 0 && width >= 0 && depth >= 0)
            for (const QVariantList& r : t.Rows)
                rows << QVariantList{r.value(name), r.value(width), r.value(depth)};
        m_housingRows = rows;
    }
    for (int i = 0; i < m_housingRows->size(); ++i) {
        const QVariantList& r = (*m_housingRows)[i];
        if (r[0].toString() == type) {
            size.Width = r[1].toDouble();
            size.Depth = r[2].toDouble();
            size.Row = i;
            break;
        }
    }
    return size;
}
