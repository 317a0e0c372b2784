#pragma once
// The project catalogue behind TfrmProject: the projects of T_project that the
// logged-in user's group may see, a keyword filter, and opening a project with
// its palette (active grid) file.
//
// The catalogue limits what is listed, not what may be opened: the macro
// command SELECT_PROJECT opens any project file. UI thread only. The window and
// OpenCatalogueProject are in ProjectFrm.h.

#include "platform/sqlite/Sqlite.h"
#include "shared/fdsqlite.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

// The condition that limits T_project to the group's projects: empty (every
// project) when the group's display_projectcode is empty or "*", else
// "WHERE code IN (?, ...)" with the listed codes (trimmed) bound. False when the
// database cannot be read.
bool BuildProjectFilter(platform::SqliteDatabase& connection, const QString& groupName, SqlClause& condition);

class TProjectCatalogue {
public:
    // FDConnectionMain: the user database, read-only. False when it is missing or
    // cannot be opened.
    bool connect(const QString& userDatabase);
    void disconnect();
    bool isConnected() const { return m_db.isOpen(); }
    platform::SqliteDatabase& connection() { return m_db; }

    // LoadProjectList: every column of the user's projects, ordered by code. The
    // keyword filter is kept. False with lastError() when the table cannot be read.
    bool LoadProjectList(const QString& userName);

    // editFilterChange: rows whose projectname or code contains the keyword
    // (letters without regard to case; "%", "_" and quotes are plain characters);
    // an empty keyword shows every row.
    void setKeyword(const QString& keyword);
    const QString& keyword() const { return m_keyword; }

    const QStringList& columns() const { return m_columns; }
    // Rows that pass the filter, and their values; a missing column reads as null.
    int recordCount() const { return int(m_visible.size()); }
    QVariant value(int row, int column) const;
    QVariant value(int row, const QString& column) const;
    // Without case; -1 when there is none.
    int columnIndex(const QString& column) const;
    // " <n> 件のレコードが見つかりました" for the rows that pass the filter.
    QString statusText() const;
    const QString& lastError() const { return m_error; }

private:
    void applyFilter();

    platform::SqliteDatabase m_db;
    QStringList m_columns;
    std::vector<QVariantList> m_rows;
    std::vector<int> m_visible;
    QString m_keyword;
    QString m_error;
};

// Messages of the catalogue.
inline const QString kProjectTableMissingMessage = QStringLiteral("プロジェクトテーブルが読み込まれていません");
inline const QString kProjectFileMissingMessage = QStringLiteral("次のプロジェクトファイルが見つかりません\r");
inline const QString kProjectOpenFailedMessage = QStringLiteral("プロジェクトファイルを開けませんでした\r");
inline const QString kPaletteOpenFailedMessage = QStringLiteral("パレットファイルを開けませんでした\r");
