/*
 * Reads the project table into memory and answers the window from that copy. LoadProjectList finds
 * the user's group, turns the group's right list into a WHERE clause and stores the rows;
 * applyFilter then records which of them match the keyword. Row numbers given to value() count the
 * matching rows, not the stored ones. Loading needs an open connection, but afterwards filtering
 * and reading go on without it.
 */
#include "data/users/ProjectCatalogue.h"

#include "data/users/UserAuth.h"

using platform::SqliteDatabase;

bool BuildProjectFilter(SqliteDatabase& connection, const QString& groupName, SqlClause& condition)
{
    condition = SqlClause();
    QStringList codes;
    QString error;
    if (GetGroupRightList(codes, connection, groupName, kRightDisplayProjectCode, &error) != 1)
        return error.isEmpty();  // a group without a row: its value is empty, every project
    // Only a lone "*" lifts the limit here; next to other codes it is bound as an ordinary value.
    if (codes.size() == 1 && (codes[0].isEmpty() || codes[0] == QLatin1String("*")))
        return true;
    QStringList marks;
    for (const QString& code : codes) {
        marks.append(QStringLiteral("?"));
        condition.values.append(code);
    }
    // Codes travel as bound values, so quotes in them cannot break the statement: "A1,B2" gives IN
    // (?, ?) with A1 and B2.
    condition.text = QStringLiteral("WHERE \"code\" IN (") + marks.join(QStringLiteral(", ")) + u')';
    return true;
}

bool TProjectCatalogue::connect(const QString& userDatabase)
{
    disconnect();
    return OpenUserDatabase(m_db, userDatabase);
}

void TProjectCatalogue::disconnect()
{
    m_db.close();
}

bool TProjectCatalogue::LoadProjectList(const QString& userName)
{
    // Cleared before the first check, so a failed load leaves an empty list rather than the
    // previous user's rows. m_keyword stays and is applied again at the end.
    m_columns.clear();
    m_rows.clear();
    m_visible.clear();
    m_error.clear();
    if (!m_db.isOpen()) {
        m_error = kProjectTableMissingMessage;
        return false;
    }
    QString group;
    GetUserFieldValue(group, m_db, userName, QStringLiteral("group"));
    SqlClause condition;
    if (!BuildProjectFilter(m_db, group, condition)) {
        m_error = kUserDatabaseUnreadableMessage;
        return false;
    }
    SqliteQuery query;
    query.connection = &m_db;
    if (!SelectAllFD(query, QStringLiteral("T_project"), condition, QStringLiteral("ORDER BY \"code\""))) {
        m_error = kProjectTableMissingMessage;
        return false;
    }
    for (int i = 0; i < query.fieldCount(); ++i)
        m_columns.append(query.field(i).name);
    for (query.first(); !query.eof(); query.next()) {
        QVariantList row;
        row.reserve(query.fieldCount());
        for (int i = 0; i < query.fieldCount(); ++i)
            row.append(query.value(i));
        m_rows.push_back(std::move(row));
    }
    applyFilter();
    return true;
}

void TProjectCatalogue::setKeyword(const QString& keyword)
{
    m_keyword = keyword;
    applyFilter();
}

void TProjectCatalogue::applyFilter()
{
    // m_visible holds indexes into m_rows in ascending order, which keeps the order by code. If
    // rows 1 and 3 of five match, it is {1, 3} and value(1, c) reads m_rows[3].
    m_visible.clear();
    const int name = columnIndex(QStringLiteral("projectname"));
    const int code = columnIndex(QStringLiteral("code"));
    auto contains = [this](const QVariantList& row, int column) {
        // A table without the column gives -1 and simply never matches on it.
        return column >= 0 && row[column].toString().contains(m_keyword, Qt::CaseInsensitive);
    };
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_keyword.isEmpty() || contains(m_rows[size_t(i)], name) || contains(m_rows[size_t(i)], code))
            m_visible.push_back(i);
    }
}

QVariant TProjectCatalogue::value(int row, int column) const
{
    // Also catches the -1 from columnIndex and from an empty grid selection, which both read as a
    // null value.
    if (row < 0 || row >= recordCount() || column < 0 || column >= m_columns.size())
        return {};
    return m_rows[size_t(m_visible[size_t(row)])][column];
}

QVariant TProjectCatalogue::value(int row, const QString& column) const
{
    return value(row, columnIndex(column));
}

int TProjectCatalogue::columnIndex(const QString& column) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TProjectCatalogue::statusText() const
{
    return u' ' + QString::number(recordCount()) + QStringLiteral(" 件のレコードが見つかりました");
}
