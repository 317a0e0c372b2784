#pragma once
// The railway client's formation database (an Access file, read only): its five
// tables are copied into a private in-memory SQLite database when it is
// connected, and the formation query and the table views run there. The copy
// is made again on each Refresh (the table tabs), so what the views show is the
// file as it is then.
//
// The formation query is the one the database was designed with, run verbatim
// (SQLite reads Jet's [bracketed] names). Two of its columns share the name
// "表示名": the grid names them "T_停止目標.表示名" and "T_編成.表示名".
//
// UI thread only; one object per window.

#include "platform/sqlite/Sqlite.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace platform {
class AccessDatabase;
}

// Rows of a query with their column headers.
struct TKivoTable {
    QStringList Headers;
    QList<QVariantList> Rows;
};

// One formation at one stop target, as the drawing steps use it.
struct TFormationRow {
    QString TrainName;      // T_編成.表示名: the drawing's name
    QString StopName;       // T_停止目標.表示名
    QVariant StopXOffset;   // 停止目標Xオフセット (thousands of the X shift)
};

class TKivoFormationDb {
public:
    // The four formation tables the query joins, and the housing types.
    static const QStringList& TableNames();
    static const QString& FormationQuery();

    // Copies the tables of the Access file; false with *error (nothing kept)
    // when the file cannot be read or lacks one of the four formation tables.
    // A missing T_筐体 gives an empty one (every housing then measures 1880 by 600).
    bool ConnectAccess(const QString& mdbPath, QString* error = nullptr);
    // Copies the tables again from the file last connected.
    bool Refresh(QString* error = nullptr);
    // The same copy from rows given here (tests, other sources): the table is
    // made anew with these columns, all as given.
    bool LoadTable(const QString& table, const QStringList& columns, const QList<QVariantList>& rows,
                   QString* error = nullptr);
    void Disconnect();
    bool IsConnected() const { return m_connected; }
    QString Path() const { return m_path; }

    // The formation query's rows (empty with *error on failure).
    TKivoTable Formations(QString* error = nullptr);
    static TFormationRow FormationOf(const TKivoTable& table, int row);
    // Every row of one table in its order.
    TKivoTable SelectAll(const QString& table, QString* error = nullptr);

    // 名称 of every row of T_筐体 in table order.
    QStringList HousingTypes();
    // Width and depth of the first row whose 名称 equals the type exactly, and the
    // row's index; nullopt for a type the table lacks. Cached per connection.
    struct HousingSize {
        double Width = 1880;
        double Depth = 600;
        int Row = -1;
    };
    HousingSize LookupHousingSize(const QString& type);

    platform::SqliteDatabase& Db() { return m_db; }

private:
    bool ensureOpen(QString* error);
    TKivoTable run(const QString& sql, QString* error);
    platform::SqliteDatabase m_db;
    QString m_path;
    bool m_connected = false;
    std::optional<QList<QVariantList>> m_housingRows;
};

// Copies the named tables (found without case) of the Access file into the
// SQLite database: columns by the Access types (integers INTEGER, numbers REAL,
// texts TEXT, others BLOB), every row by bound values. Missing tables are listed
// in *missing (when given) and skipped; false with *error when a copy fails.
bool CopyAccessTablesToSqlite(platform::AccessDatabase& source, platform::SqliteDatabase& target,
                              const QStringList& tables, QStringList* missing = nullptr, QString* error = nullptr);
