#pragma once
// TGIS_LayerSqlPgisLibpq: a table of a PostgreSQL/PostGIS database as a
// layer, the "Dialect=POSTGRESQL" definitions. The layer reads the whole
// table on Open (one binary COPY stream in key order, taken off the
// connection by a thread of its own while the rows become shapes) and writes
// back only what was edited, by primary key, in one transaction.
//
// Definition keys (names compare without case; SQL parameters set on the
// layer win over the definition's):
//   Layer          table, or "schema.table" (schema "public" when not given)
//   Schema         the schema, when Layer does not name one
//   Server / Host  host name, address or Unix socket folder
//   Port, Database (DBName), User (User ID), Password, SSLMode, Service
//   GeometryColumn the geometry column when the table has several
// The password is handed to libpq only: no message, issue or description of
// the layer ever holds it. Every name reaches SQL as a quoted identifier and
// every value as a bound parameter.
//
// Several users on one table: each row's version (its xmin) is kept from the
// read, and a save changes or deletes a row only while it still has that
// version. A row that another user changed or deleted since it was read makes
// the whole save fail with a message; the table stays as it was and the
// layer keeps its edits (MustSave stays set). Edits of different rows by
// different users all persist. A connection lost half-way (server stopped)
// leaves the table as it was, since nothing is committed before the end.
//
// Tables without an integer primary key (and views) open read-only. UIDs are
// the primary keys of the rows read; shapes added later get the keys the
// server assigns on save (the layer keeps the pairing).
//
// Threading and ownership: as TGIS_LayerVector. One connection per Open and
// per save, closed at the end.

#include "kernel/GisStorage.h"

#include <QHash>

#include <vector>

class TGIS_LayerSqlPgisLibpq : public TGIS_LayerVectorStored {
public:
    TGIS_LayerSqlPgisLibpq();
    ~TGIS_LayerSqlPgisLibpq() override;

    QString ClassName() const override { return QStringLiteral("TGIS_LayerSqlPgisLibpq"); }

    // File: the description below (never the password); Layer: "schema.table".
    std::optional<TGIS_StorageSource> ResolveSource(QString* error) const override;
    // There is no file storage behind this layer: null with *error.
    const TGIS_Storage* StorageFor(const TGIS_StorageSource& source, QString* error) const override;

    // Creating tables is not done here: false with LastError().
    bool Build(const QString& path, const TGIS_Extent& extent, TGIS_ShapeType type,
               TGIS_DimensionType dim) override;
    bool SaveData() override;
    // Replaces the table's rows as read by the source's shapes: the next save
    // deletes those rows (by key and version, as edits are) and inserts the
    // shapes as new rows, in one transaction. Rows other users added stay.
    bool ImportLayer(const TGIS_LayerVector& source, const TGIS_Extent& extent = GisWholeWorld(),
                     TGIS_ShapeType shapeType = TGIS_ShapeType::Unknown, const QString& query = QString(),
                     bool truncate = false) override;

    // "user@host:port/database schema.table", without the password, for messages.
    QString Description() const;
    // The table's primary key column (empty before Open or when it has none).
    QString KeyColumn() const { return m_key; }
    QString GeometryColumn() const { return m_geometry; }
    // Rows of the last read whose geometry did not decode (read without it).
    qsizetype BadGeometryCount() const { return m_badGeometries; }

    // Test hook: called with the number of rows written so far after each
    // statement of a save, before the commit. Null by default.
    static void SetSaveStepHook(void (*hook)(int rowsWritten));

    struct Connection;

protected:
    bool ReadAll() override;

private:
    struct Column {
        QString name;
        QString type; // the server's type name
        int slot = -1;
    };
    struct RowKey {
        TGIS_Uid uid = 0;
        qint64 key = 0;
        qint64 version = 0; // xmin
    };
    std::optional<Connection> connection(QString* error) const;
    const RowKey* findKey(TGIS_Uid uid) const;

    QString m_schema;
    QString m_table;
    QString m_key;
    QString m_geometry;
    QString m_geometryType; // "POINT", "MULTIPOLYGON", "GEOMETRY", ...
    int m_geometryDims = 2;
    int m_srid = 0;
    qsizetype m_badGeometries = 0;
    std::vector<Column> m_columns;
    std::vector<RowKey> m_keys; // in UID order
    std::vector<RowKey> m_replaced; // rows read before an import replaced the shapes: deleted by the next save
};
