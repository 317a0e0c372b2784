/*
 * Wraps the Access and SQLite drivers so that callers get a code or a bool and decide themselves
 * what to show; only the refusal to create an Access file opens a message. Both SELECT helpers end
 * in selectInto, which takes the connection from the data set and leaves the recordset and error
 * text there, so the set needs an open connection first.
 */
#include "shared/fdbcreate.h"

#include "platform/dialogs/MessageService.h"

#include <QFileInfo>

using platform::AccessDatabase;
using platform::AccessQuery;

int ConnectAccessDb(const QString& file, const QString& user, const QString& password, AccessDatabase& connection)
{
    Q_UNUSED(user);
    Q_UNUSED(password);
    // Tested before close(), so a wrong path does not cost the caller an open connection; a
    // directory counts as missing too.
    if (!QFileInfo(file).isFile())
        return -1;
    connection.close();
    return connection.open(file) ? 0 : -2;
}

int ConnectAccessDb2(const QString& file, const QString& user, const QString& password, AccessDatabase& connection)
{
    return ConnectAccessDb(file, user, password, connection);
}

bool CreateAccessDb(const QString& file)
{
    Q_UNUSED(file);
    platform::showError(platform::accessWriteRefusal());
    return false;
}

bool AdoTableExists(const AccessDatabase& connection, const QString& table)
{
    return connection.tableNames().contains(table, Qt::CaseSensitive);
}

namespace {

bool selectInto(AdoQuery& set, const QString& table, const QList<platform::AccessCondition>& where,
                const QList<platform::AccessSortKey>& order, int limit)
{
    // Dropped first, so that a SELECT refused for want of a connection leaves no rows of the
    // previous one.
    set.recordset = platform::AccessRecordset();
    if (!set.connection || !set.connection->isOpen()) {
        set.lastError = QStringLiteral("Access データベースに接続されていません");
        return false;
    }
    set.recordset = set.connection->select(table, AccessQuery{where, order, limit});
    set.lastError = set.recordset.lastError();
    return set.recordset.isOpen();
}

} // namespace

bool AdoSelectAll(AdoQuery& set, const QString& table, const QList<platform::AccessCondition>& clause1,
                  const QList<platform::AccessSortKey>& clause2)
{
    return selectInto(set, table, clause1, clause2, -1);
}

bool AdoSelectTop(AdoQuery& set, const QString& table, const QList<platform::AccessCondition>& clause1,
                  const QList<platform::AccessSortKey>& clause2, int rowCount)
{
    // AdoSelectAll passes -1 for no limit. A negative count becomes 0 here, so it cannot turn into
    // that value.
    return selectInto(set, table, clause1, clause2, rowCount < 0 ? 0 : rowCount);
}

int ConnectSQLite(platform::SqliteDatabase& connection, const QString& file)
{
    connection.close();
    return connection.open(file, platform::SqliteDatabase::OpenMode::ReadWriteCreate) ? 0 : -1;
}
