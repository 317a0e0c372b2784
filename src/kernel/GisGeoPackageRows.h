#pragma once
// GisGeoPackageRows: the rows of a GeoPackage feature table read with SQLite
// itself, in the order the table holds them (the order GDAL's driver gives
// them in): each row's feature id, geometry blob and attribute columns.
//
// GDAL's driver builds a feature and a geometry object for every row; a table
// of millions of points read here costs a fraction of that. The table's
// definition (its columns and their kinds, its system) still comes from GDAL,
// and GisLayerOGR hands GDAL any row whose values this reader cannot give as
// GDAL would.
//
// Threading: one object per read, used on one thread. For a long table of
// small rows SQLite's stepping runs on a thread of its own, a few thousand
// rows ahead of Next().

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

// The WKB inside a GeoPackage geometry blob and whether the blob says it is
// empty; false for a blob that is not a standard one (no "GP" header, the
// extended geometry kinds, an envelope code past 4, cut short).
bool GisGpkgBlobWkb(QByteArrayView blob, QByteArrayView* wkb, bool* empty);

class GisGeoPackageRows {
public:
    // What a column of the current row holds (SQLite's storage class).
    enum class Held { Null, Integer, Real, Text, Blob };

    GisGeoPackageRows();
    ~GisGeoPackageRows();
    GisGeoPackageRows(const GisGeoPackageRows&) = delete;
    GisGeoPackageRows& operator=(const GisGeoPackageRows&) = delete;

    // Reads the table's rows: its feature id and geometry columns and the
    // given attribute columns (by name). False with Error() when the file or
    // the query cannot be opened. With digests, each row's digest over all
    // its columns (Digest()) is taken as the row is read.
    bool Open(const QString& file, const QString& table, const QString& fidColumn, const QString& geometryColumn,
              const QStringList& columns, bool digests = false);
    // The next row; false at the end and on an error (Error() then says why).
    bool Next();

    qint64 Fid() const;
    // The geometry blob, empty for a NULL geometry; valid until the next row.
    QByteArrayView Geometry() const;
    bool GeometryIsNull() const;
    // Attribute columns, numbered as given to Open(). Each value is the one
    // of the kind the column holds in the row (0 or empty for other kinds).
    Held Kind(int column) const;
    qint64 Integer(int column) const;
    double Real(int column) const;
    // UTF-8, valid until the next row.
    QByteArrayView Text(int column) const;

    // The row's digest as GisSqliteRowDigest takes it over the table's
    // columns in their order (what a save compares with), from the same read
    // as the values; 0 when the digests were not asked for or not had.
    quint64 Digest() const;
    bool HasDigests() const;

    QString Error() const;
    // The table's row count as the file's contents table states it (GDAL
    // keeps it there), or -1: known before the first row, not checked.
    qint64 StatedCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
