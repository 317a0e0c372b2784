#include "kernel/GisGeoPackageRows.h"

#include "platform/sqlite/Sqlite.h"

#include <QtEndian>

#include <vector>

bool GisGpkgBlobWkb(QByteArrayView blob, QByteArrayView* wkb, bool* empty)
{
    // "GP", a version, the flags, the system's id, an envelope, then the WKB.
    if (blob.size() < 8 || blob[0] != 'G' || blob[1] != 'P')
        return false;
    const auto flags = quint8(blob[3]);
    if (flags & 0x20)
        return false; // extended geometry kinds: GDAL's own
    static constexpr int kEnvelopeBytes[] = {0, 32, 48, 48, 64};
    const int envelope = (flags >> 1) & 0x07;
    if (envelope > 4)
        return false;
    const qsizetype header = 8 + kEnvelopeBytes[envelope];
    if (blob.size() < header)
        return false;
    *empty = (flags & 0x10) != 0;
    *wkb = blob.sliced(header);
    return true;
}

struct GisGeoPackageRows::Private {
    platform::SqliteDatabase db;
    platform::SqliteStatement rows;
    int columns = 0;
    // The current row: feature id, geometry, then the attribute columns.
    std::vector<platform::SqliteStatement::Held> row;
    QString error;
};

GisGeoPackageRows::GisGeoPackageRows() : d(std::make_unique<Private>()) {}
GisGeoPackageRows::~GisGeoPackageRows() = default;

bool GisGeoPackageRows::Open(const QString& file, const QString& table, const QString& fidColumn,
                             const QString& geometryColumn, const QStringList& columns)
{
    if (!d->db.open(file, platform::SqliteDatabase::OpenMode::ReadOnly)) {
        d->error = d->db.lastError();
        return false;
    }
    QStringList names{platform::quoteIdentifier(fidColumn), platform::quoteIdentifier(geometryColumn)};
    for (const QString& c : columns)
        names << platform::quoteIdentifier(c);
    // The table itself, never an index over some of its columns: its rows in
    // the order they are stored, the order of GDAL's reading.
    d->rows = d->db.prepare(QStringLiteral("SELECT %1 FROM %2 NOT INDEXED")
                                .arg(names.join(QLatin1String(", ")), platform::quoteIdentifier(table)));
    if (!d->rows.isValid()) {
        d->error = d->db.lastError();
        return false;
    }
    d->columns = int(columns.size());
    d->row.assign(size_t(d->columns) + 2, {});
    return true;
}

bool GisGeoPackageRows::Next()
{
    switch (d->rows.step()) {
    case platform::SqliteStatement::StepResult::Row:
        d->rows.held(0, int(d->row.size()), d->row.data());
        return true;
    case platform::SqliteStatement::StepResult::Done:
        return false;
    case platform::SqliteStatement::StepResult::Error:
        break;
    }
    d->error = d->rows.lastError();
    return false;
}

qint64 GisGeoPackageRows::Fid() const
{
    const auto& v = d->row[0];
    return v.type == platform::SqliteStatement::ColumnType::Integer ? v.integer : d->rows.int64(0);
}

QByteArrayView GisGeoPackageRows::Geometry() const
{
    const auto& v = d->row[1];
    using T = platform::SqliteStatement::ColumnType;
    return v.type == T::Blob || v.type == T::Text ? v.bytes : d->rows.blobView(1);
}

bool GisGeoPackageRows::GeometryIsNull() const
{
    return d->row[1].type == platform::SqliteStatement::ColumnType::Null;
}

GisGeoPackageRows::Held GisGeoPackageRows::Kind(int column) const
{
    using T = platform::SqliteStatement::ColumnType;
    switch (d->row[size_t(column) + 2].type) {
    case T::Integer:
        return Held::Integer;
    case T::Float:
        return Held::Real;
    case T::Text:
        return Held::Text;
    case T::Blob:
        return Held::Blob;
    case T::Null:
        break;
    }
    return Held::Null;
}

qint64 GisGeoPackageRows::Integer(int column) const
{
    const auto& v = d->row[size_t(column) + 2];
    return v.type == platform::SqliteStatement::ColumnType::Integer ? v.integer : d->rows.int64(column + 2);
}

double GisGeoPackageRows::Real(int column) const
{
    const auto& v = d->row[size_t(column) + 2];
    return v.type == platform::SqliteStatement::ColumnType::Float ? v.real : d->rows.real(column + 2);
}

QByteArrayView GisGeoPackageRows::Text(int column) const
{
    const auto& v = d->row[size_t(column) + 2];
    return v.type == platform::SqliteStatement::ColumnType::Text ? v.bytes : d->rows.textView(column + 2);
}

QString GisGeoPackageRows::Error() const
{
    return d->error;
}
