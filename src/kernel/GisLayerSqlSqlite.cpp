/*
 * Keeps map layers in a SQLite database, each as an attribute table, a table of WKB geometries, an
 * R-tree index and a view that joins them for other programs. Read takes one layer into a sink and
 * leaves a digest of each row in the source's Rows. Write compares target and digests through
 * SavesRows: if they still fit, writeRows changes single rows, otherwise the layer's tables are
 * rebuilt in one transaction. Both report trouble as issues and return false. The layer class at
 * the end resolves the source, hands out the one shared storage object and keeps styles in a table
 * of their own.
 */
#include "kernel/GisLayerSqlSqlite.h"

#include <optional>

#include "kernel/GisFileMarks.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisParams.h"
#include "kernel/GisStyleFile.h"
#include "kernel/GisWkb.h"

#include "platform/LocalPath.h"
#include "platform/TextCodec.h"
#include "platform/sqlite/Sqlite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

using platform::quoteIdentifier;
using platform::SqliteDatabase;
using platform::SqliteStatement;
using platform::SqliteTransaction;

namespace {

// These four tables are shared by the layers of a database, so isReservedStem refuses them as
// layer names. The two names below them are columns: UID joins a layer's tables, GEOMETRY holds
// the WKB.
const QString kCatalogue = QStringLiteral("ttkGISLayerSQL");
const QString kStyleTable = QStringLiteral("ttkGISStyle");
const QString kGeometryColumns = QStringLiteral("geometry_columns");
const QString kSpatialRefSys = QStringLiteral("spatial_ref_sys");
const QString kGeometry = QStringLiteral("GEOMETRY");
const QString kUid = QStringLiteral("UID");

// For the stem "ROADS": the view ROADS, the attributes in ROADS_FEA, the geometries in ROADS_GEO
// and the bounding boxes in rtree_ROADS_GEO.
struct TableNames {
    QString stem;
    QString fea;
    QString geo;
    QString rtree;
};

// Reading, both ways of saving and the view repair take their names from here, so a change of the
// pattern would cut them off from layers already stored.
TableNames namesOf(const QString& stem)
{
    return {stem, stem + QStringLiteral("_FEA"), stem + QStringLiteral("_GEO"), QStringLiteral("rtree_") + stem + QStringLiteral("_GEO")};
}

// SQL cannot bind a table or column name as a parameter, so names that go into statement text are
// quoted here, while values are bound.
QString q(const QString& name)
{
    return quoteIdentifier(name);
}

void addIssue(TGIS_IssueList& issues, TGIS_IssueSeverity severity, const QString& message)
{
    issues.append({severity, message, 0});
}

// Returns false so that a caller can report and leave in one statement. Issues already in the list
// stay there.
bool fail(TGIS_IssueList& issues, const QString& message)
{
    addIssue(issues, TGIS_IssueSeverity::Error, message);
    return false;
}

// Write drops and recreates the objects named after the stem, so a layer called like a shared
// table would collide with it. Names beginning with "sqlite_" are kept by SQLite for itself and
// cannot be created. Case is ignored, as SQLite ignores it in object names.
bool isReservedStem(const QString& stem)
{
    for (const QString& r : {kCatalogue, kStyleTable, kGeometryColumns, kSpatialRefSys})
        if (stem.compare(r, Qt::CaseInsensitive) == 0)
            return true;
    return stem.startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive);
}

// Column names the view cannot carry: GDAL takes "_rowid_" for the feature id
// and GEOMETRY for the geometry.
bool isViewReserved(const QString& column)
{
    // A field with such a name is left out of the view only. One called "oid", for example, is
    // still stored in the attribute table and read back from there.
    for (const char* r : {"_rowid_", "rowid", "oid", "GEOMETRY", "UID"})
        if (column.compare(QLatin1String(r), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---------------------------------------------------------------- field types

QString declaredTypeOf(const TGIS_FieldInfo& f)
{
    // fieldFromDeclared reads these texts back, so width and decimals survive in the declaration:
    // a String of width 20 becomes VARCHAR(20). rowsFit also compares them with the stored
    // declarations. A different spelling here would therefore make existing tables count as
    // changed and send their next save through a full rewrite.
    switch (f.FieldType) {
    case TGIS_FieldType::String:
        return f.Width > 0 ? QStringLiteral("VARCHAR(%1)").arg(f.Width) : QStringLiteral("TEXT");
    case TGIS_FieldType::Number:
        if (f.Decimals > 0)
            return QStringLiteral("NUMERIC(%1,%2)").arg(f.Width).arg(f.Decimals);
        // Nine digits fit a 32-bit integer (999999999 is below 2147483647) while ten may not, so
        // wider and unsized numbers are declared BIGINT.
        if (f.Width > 0 && f.Width <= 9)
            return QStringLiteral("INTEGER(%1)").arg(f.Width);
        return f.Width > 0 ? QStringLiteral("BIGINT(%1)").arg(f.Width) : QStringLiteral("BIGINT");
    case TGIS_FieldType::Float:
        if (f.Width > 0 || f.Decimals > 0)
            return QStringLiteral("REAL(%1,%2)").arg(f.Width).arg(f.Decimals);
        return QStringLiteral("REAL");
    case TGIS_FieldType::Boolean:
        return QStringLiteral("BOOLEAN");
    case TGIS_FieldType::Date:
        return QStringLiteral("DATETIME");
    }
    // Reached for a field type outside the cases above; TEXT can hold whatever is bound.
    return QStringLiteral("TEXT");
}

// Maps a declaration, possibly one written by another program, to a field. SQLite accepts free
// text as a column type, so the text is searched for known words and the first match wins, which
// makes the order of the tests part of the result.
TGIS_FieldInfo fieldFromDeclared(const QString& name, const QString& declared)
{
    TGIS_FieldInfo f;
    f.Name = name;
    const QString t = declared.toUpper();
    // Takes one or two numbers in parentheses: "NUMERIC(10, 2)" gives 10 and 2, "VARCHAR(20)"
    // gives 20 alone, and "TEXT" does not match, which leaves both sizes at 0.
    static const QRegularExpression sizes(QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    const auto m = sizes.match(t);
    // The cap keeps an absurd declared size out of the field. A number too long for an int makes
    // toInt return 0, which then reads as no width.
    const int width = m.hasMatch() ? std::min(m.captured(1).toInt(), 100000) : 0;
    // The second group is optional, so its length is tested before it is converted: "INTEGER(9)"
    // has a width but no decimals.
    const int decimals = m.hasMatch() && m.capturedLength(2) > 0 ? std::min(m.captured(2).toInt(), 100) : 0;
    auto has = [&](const char* s) { return t.contains(QLatin1String(s)); };
    if (has("BOOL")) {
        f.FieldType = TGIS_FieldType::Boolean;
    } else if (has("DATE") || has("TIME")) {
        f.FieldType = TGIS_FieldType::Date;
    } else if (has("CHAR") || has("TEXT") || has("CLOB")) {
        f.FieldType = TGIS_FieldType::String;
        f.Width = width;
    } else if (has("INT")) {
        f.FieldType = TGIS_FieldType::Number;
        f.Width = width;
    } else if (has("NUMERIC") || has("DECIMAL")) {
        // NUMERIC without sizes says nothing about digits after the point, so it becomes Float,
        // which keeps fractions. NUMERIC(10,2) becomes a Number of width 10 with 2 decimals, and
        // NUMERIC(10) a whole Number.
        f.FieldType = (width > 0 || decimals > 0) ? TGIS_FieldType::Number : TGIS_FieldType::Float;
        f.Width = width;
        f.Decimals = decimals;
    } else if (has("REAL") || has("FLOA") || has("DOUB")) {
        f.FieldType = TGIS_FieldType::Float;
        f.Width = width;
        f.Decimals = decimals;
    } else {
        // Columns declared without a type, which SQLite allows, end here as well.
        f.FieldType = TGIS_FieldType::String;
    }
    return f;
}

// Text as stored; bytes that are not UTF-8 came from a program writing the
// layer's ANSI code page.
QString textValue(const SqliteStatement& st, int column)
{
    const QByteArray raw = st.blob(column);
    // Stateless makes a character cut off at the end of the value count as an error instead of
    // being held back for a next call, so truncated UTF-8 is noticed too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(raw);
    // One bad byte sends the whole value through the other decoder, so that a text is not pieced
    // together from two encodings.
    if (utf8.hasError())
        s = platform::decodeCp932(raw);
    return s;
}

// SQLite lets a row hold a value of another class than the column declares. Matching classes are
// returned directly, and the rest goes through GisConvertFieldValue at the end, the only place
// that can change *ok from true. NULL gives an invalid variant with *ok true, so Read does not
// count it as a bad value.
QVariant storedValue(const SqliteStatement& st, int column, const TGIS_FieldInfo& f, bool* ok)
{
    *ok = true;
    using CT = SqliteStatement::ColumnType;
    const CT ct = st.columnType(column);
    if (ct == CT::Null)
        return {};
    switch (f.FieldType) {
    case TGIS_FieldType::String:
        if (ct == CT::Text || ct == CT::Blob)
            return textValue(st, column);
        break;
    case TGIS_FieldType::Number:
        // Whole numbers are taken as 64-bit integers and not through a double, which is exact only
        // up to 2^53.
        if (f.Decimals <= 0 && ct == CT::Integer)
            return QVariant::fromValue<qint64>(st.int64(column));
        if (f.Decimals > 0 && (ct == CT::Integer || ct == CT::Float))
            return st.real(column);
        break;
    case TGIS_FieldType::Float:
        if (ct == CT::Integer || ct == CT::Float)
            return st.real(column);
        break;
    case TGIS_FieldType::Boolean:
        if (ct == CT::Integer)
            return st.int64(column) != 0;
        break;
    case TGIS_FieldType::Date:
        // SQLite has no storage class for dates. Text and numbers alike are left to the conversion
        // below.
        break;
    }
    // Text goes through textValue here as well, so a value in the ANSI code page is decoded before
    // it is converted to a number, boolean or date.
    const QVariant raw = ct == CT::Text ? QVariant(textValue(st, column)) : st.value(column);
    return GisConvertFieldValue(f, raw, ok);
}

// The counterpart of storedValue: what is bound here is what that function expects to find for the
// same field. An invalid or null variant becomes SQL NULL whatever the field's type.
bool bindField(SqliteStatement& st, int index, const TGIS_FieldInfo& f, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return st.bindNull(index);
    switch (f.FieldType) {
    case TGIS_FieldType::String:
        return st.bindText(index, v.toString());
    case TGIS_FieldType::Number:
        // A double in a field without decimals is rounded to the nearest whole number, halves away
        // from zero: 2.5 is stored as 3 and -2.5 as -3.
        if (f.Decimals <= 0)
            return st.bindInt64(index, v.typeId() == QMetaType::Double ? qint64(std::llround(v.toDouble())) : v.toLongLong());
        return st.bindDouble(index, v.toDouble());
    case TGIS_FieldType::Float:
        return st.bindDouble(index, v.toDouble());
    case TGIS_FieldType::Boolean:
        return st.bindInt64(index, v.toBool() ? 1 : 0);
    case TGIS_FieldType::Date: {
        const QDateTime dt = v.toDateTime();
        // A value that does not convert to a date is stored as NULL, not as an empty text that the
        // next read would have to convert.
        if (!dt.isValid())
            return st.bindNull(index);
        // ISO 8601, with the zone of a value that has one ("Z", "+09:00").
        return st.bindText(index, dt.toString(dt.time().msec() ? Qt::ISODateWithMs : Qt::ISODate));
    }
    }
    return st.bindNull(index);
}

// ---------------------------------------------------------------- schema

QString objectType(SqliteDatabase& db, const QString& name)
{
    // Gives SQLite's own word for the object, such as "table", "view" or "index", and an empty
    // string when nothing has that name. The comparison ignores case because SQLite would treat
    // "Roads" and "ROADS" as the same object when creating one.
    SqliteStatement st = db.prepare(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE"));
    st.bindText(1, name);
    return st.next() ? st.text(0) : QString();
}

// One column as SQLite reports it; the declared text is kept unparsed because rowsFit compares it
// literally, apart from case.
struct ColumnInfo {
    QString name;
    QString declared;
    bool key = false;
};

std::vector<ColumnInfo> columnsOf(SqliteDatabase& db, const QString& table)
{
    std::vector<ColumnInfo> out;
    SqliteStatement st = db.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1) ORDER BY cid"));
    st.bindText(1, table);
    while (st.next())
        out.push_back({st.text(0), st.text(1), st.int64(2) > 0});
    return out;
}

// Extra columns in the table do not matter; only a missing one gives false. Case is ignored, as in
// SQLite's column names.
bool hasColumns(SqliteDatabase& db, const QString& table, std::initializer_list<const char*> names)
{
    const QStringList cols = db.columnNames(table);
    for (const char* n : names) {
        bool found = false;
        for (const QString& c : cols)
            found = found || c.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
        if (!found)
            return false;
    }
    return true;
}

// For statements that return no rows. The database's own message is added to the issue, so it has
// to be fetched before another call replaces it.
bool run(SqliteDatabase& db, const QString& sql, TGIS_IssueList& issues)
{
    if (db.exec(sql))
        return true;
    return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));
}

// Creates or completes the shared tables. Write calls this after its transaction has begun, so
// tables and columns added here are not kept when a later step of the save fails.
bool ensureSchema(SqliteDatabase& db, TGIS_IssueList& issues)
{
    if (!run(db,
             QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (NAME TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
                            "SHAPETYPE INTEGER, DIMENSION INTEGER, SRID INTEGER, XMIN REAL, YMIN REAL, XMAX REAL, "
                            "YMAX REAL, CODEPAGE INTEGER)")
                 .arg(q(kCatalogue)),
             issues))
        return false;
    // The statement above leaves an existing table of any form untouched, so the key column is
    // checked separately. Rows are found by NAME, which makes a catalogue without it unusable,
    // whereas the other columns can be added below.
    if (!db.columnExists(kCatalogue, QStringLiteral("NAME")))
        return fail(issues, QStringLiteral("このデータベースのレイヤー一覧 (ttkGISLayerSQL) は読み取れない形式です"));
    // A catalogue written by another program may lack our columns.
    static const std::pair<const char*, const char*> ours[] = {
        {"SHAPETYPE", "INTEGER"}, {"DIMENSION", "INTEGER"}, {"SRID", "INTEGER"}, {"XMIN", "REAL"}, {"YMIN", "REAL"},
        {"XMAX", "REAL"},         {"YMAX", "REAL"},         {"CODEPAGE", "INTEGER"}};
    // Added columns are NULL in the rows already there. Read takes a NULL type or dimension as
    // unknown, so those layers stay readable.
    for (const auto& [name, type] : ours)
        if (!db.columnExists(kCatalogue, QLatin1String(name)) &&
            !run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(q(kCatalogue), q(QLatin1String(name)), QLatin1String(type)),
                 issues))
            return false;

    if (db.tableExists(kGeometryColumns)) {
        // An existing table is accepted when it has the columns that Write fills in. SpatiaLite's
        // table of the same name has no geometry_format column and is turned down here, before
        // anything of the layer is dropped.
        if (!hasColumns(db, kGeometryColumns,
                        {"f_table_name", "f_geometry_column", "geometry_type", "coord_dimension", "srid", "geometry_format"}))
            return fail(issues, QStringLiteral("SpatiaLite形式のデータベースにはこのレイヤーを保存できません"));
    } else if (!run(db,
                    QStringLiteral("CREATE TABLE %1 (f_table_name TEXT NOT NULL, f_geometry_column TEXT NOT NULL, "
                                   "geometry_type INTEGER, coord_dimension INTEGER, srid INTEGER, geometry_format TEXT)")
                        .arg(q(kGeometryColumns)),
                    issues)) {
        return false;
    }
    if (db.tableExists(kSpatialRefSys)) {
        // The same test for the four columns that ensureSrs inserts.
        if (!hasColumns(db, kSpatialRefSys, {"srid", "auth_name", "auth_srid", "srtext"}))
            return fail(issues, QStringLiteral("SpatiaLite形式のデータベースにはこのレイヤーを保存できません"));
    } else if (!run(db,
                    QStringLiteral("CREATE TABLE %1 (srid INTEGER NOT NULL PRIMARY KEY, auth_name TEXT, auth_srid TEXT, srtext TEXT)")
                        .arg(q(kSpatialRefSys)),
                    issues)) {
        return false;
    }
    return true;
}

// The srid of the system in spatial_ref_sys, added when missing; 0 for none.
qint64 ensureSrs(SqliteDatabase& db, const TGIS_CSCoordinateSystemPtr& cs)
{
    if (!cs)
        return 0;
    const QString wkt = cs->WKT();
    // A system with an EPSG code uses the code itself as its srid: 4326 is stored under srid 4326
    // with auth_srid "4326". csFromSrid can then find the system from the number alone, even in a
    // database without this table.
    if (cs->EPSG() > 0) {
        SqliteStatement find = db.prepare(QStringLiteral("SELECT srid FROM %1 WHERE srid = ?1").arg(q(kSpatialRefSys)));
        find.bindInt64(1, cs->EPSG());
        if (find.next())
            return cs->EPSG();
        SqliteStatement add = db.prepare(
            QStringLiteral("INSERT INTO %1 (srid, auth_name, auth_srid, srtext) VALUES (?1, 'EPSG', ?2, ?3)").arg(q(kSpatialRefSys)));
        add.bindInt64(1, cs->EPSG());
        add.bindText(2, QString::number(cs->EPSG()));
        add.bindText(3, wkt);
        // A failed insert gives 0, which Write stores as a NULL srid; the save itself goes on.
        return add.exec() ? cs->EPSG() : 0;
    }
    // Systems without a code are recognised by their exact WKT, so a definition that differs by
    // one space gets a row and a number of its own.
    SqliteStatement find = db.prepare(QStringLiteral("SELECT srid FROM %1 WHERE srtext = ?1").arg(q(kSpatialRefSys)));
    find.bindText(1, wkt);
    if (find.next())
        return find.int64(0);
    // Systems without an EPSG code get numbers above every EPSG code.
    SqliteStatement top = db.prepare(QStringLiteral("SELECT MAX(srid) FROM %1").arg(q(kSpatialRefSys)));
    qint64 srid = 900000;
    // MAX over an empty table returns one row holding NULL, hence the second test. With 4326 as
    // the highest srid the new number is 900000; with 900000 already taken it is 900001.
    if (top.next() && !top.isNull(0))
        srid = std::max(srid, top.int64(0) + 1);
    SqliteStatement add =
        db.prepare(QStringLiteral("INSERT INTO %1 (srid, auth_name, auth_srid, srtext) VALUES (?1, NULL, NULL, ?2)").arg(q(kSpatialRefSys)));
    add.bindInt64(1, srid);
    add.bindText(2, wkt);
    return add.exec() ? srid : 0;
}

TGIS_CSCoordinateSystemPtr csFromSrid(SqliteDatabase& db, qint64 srid)
{
    // A NULL SRID in the catalogue arrives here as 0 and means no coordinate system.
    if (srid <= 0)
        return nullptr;
    if (db.tableExists(kSpatialRefSys)) {
        SqliteStatement st =
            db.prepare(QStringLiteral("SELECT auth_name, auth_srid, srtext FROM %1 WHERE srid = ?1").arg(q(kSpatialRefSys)));
        st.bindInt64(1, srid);
        if (st.next()) {
            // The EPSG code is tried first. When the factory has no system for it, control falls
            // through to the WKT stored in the same row.
            if (st.text(0).compare(QStringLiteral("EPSG"), Qt::CaseInsensitive) == 0)
                if (auto cs = TGIS_CSFactory::ByEPSG(st.text(1).toInt()))
                    return cs;
            if (!st.text(2).trimmed().isEmpty())
                return TGIS_CSFactory::ByWKT(st.text(2));
        }
    }
    // Without a usable row, a number below 900000 is taken as an EPSG code. From 900000 on,
    // numbers are handed out by ensureSrs within one database and mean nothing without its table.
    return srid < 900000 ? TGIS_CSFactory::ByEPSG(int(srid)) : nullptr;
}

// The results are the OGC geometry type codes. Lines and polygons are announced by their
// multi-part codes, 5 for MultiLineString and 6 for MultiPolygon. An Unknown type, which layerKind
// gives for mixed layers, becomes 0, meaning any geometry.
int fdoGeometryType(TGIS_ShapeType t)
{
    switch (t) {
    case TGIS_ShapeType::Point:
        return 1;
    case TGIS_ShapeType::MultiPoint:
        return 4;
    case TGIS_ShapeType::Arc:
        return 5;
    case TGIS_ShapeType::Polygon:
        return 6;
    case TGIS_ShapeType::MultiPatch:
        return 15;
    case TGIS_ShapeType::Complex:
        return 7;
    default:
        return 0;
    }
}

// What the layer holds, for the catalogue and geometry_columns: its one shape
// type (Unknown when mixed) and dimension.
void layerKind(const TGIS_LayerVector& layer, TGIS_ShapeType* type, TGIS_DimensionType* dim)
{
    // One pass over the shapes that are not deleted. Each type is compared with the one before it,
    // which is enough because mixed stays set: Point, Arc, Point is mixed from the second shape
    // on.
    TGIS_ShapeType t = TGIS_ShapeType::Unknown;
    bool mixed = false, z = false, m = false, any = false;
    for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
        const TGIS_Shape* s = layer.ShapeAt(i);
        if (s->IsDeleted())
            continue;
        TGIS_ShapeType st = s->ShapeType();
        // A Point shape with several points counts as MultiPoint, so a layer of single points and
        // such shapes is mixed.
        if (st == TGIS_ShapeType::Point && s->GetNumPoints() > 1)
            st = TGIS_ShapeType::MultiPoint;
        if (any && st != t)
            mixed = true;
        t = st;
        any = true;
        // Z and M are gathered over the whole layer: one XYZ shape and one XYM shape together make
        // the layer XYZM.
        z = z || GisDimensionHasZ(s->Dimension());
        m = m || GisDimensionHasM(s->Dimension());
    }
    // With no shapes left there is nothing to derive from, so the layer's declared defaults are
    // used for both results.
    if (!any) {
        *type = layer.DefaultShapeType();
        *dim = layer.DefaultDimension();
        return;
    }
    *type = mixed ? TGIS_ShapeType::Unknown : t;
    *dim = z && m ? TGIS_DimensionType::XYZM : z ? TGIS_DimensionType::XYZ : m ? TGIS_DimensionType::XYM : TGIS_DimensionType::XY;
    // When no shape has Z or M, the layer's own default decides: a layer declared XYZ stays XYZ
    // although its present shapes are flat.
    if (!z && !m && layer.DefaultDimension() != TGIS_DimensionType::Unknown)
        *dim = layer.DefaultDimension();
}

// The view GDAL and other programs read: one row per shape with its
// attributes and geometry, the UID as the feature id.
QString viewSql(const TableNames& n, const QStringList& columns, bool feaHasUid)
{
    // The columns come out as _rowid_, then the attributes in table order, then GEOMETRY.
    // repairView compares a stored view with exactly this list, so both have to change together.
    QStringList select;
    select << QStringLiteral("g.%1 AS \"_rowid_\"").arg(q(kUid));
    for (const QString& c : columns)
        select << QStringLiteral("f.%1").arg(q(c));
    select << QStringLiteral("g.%1 AS %1").arg(q(kGeometry));
    // The left join starts from the geometry table, so a shape without an attribute row still
    // appears, with NULL attributes. The names are filled in by a single arg call; a "%3" inside a
    // column name is therefore not taken for a place to fill.
    return QStringLiteral("CREATE VIEW %1 AS SELECT %2 FROM %3 AS g LEFT JOIN %4 AS f ON f.%5 = g.%6")
        .arg(q(n.stem), select.join(QStringLiteral(", ")), q(n.geo), q(n.fea),
             feaHasUid ? q(kUid) : QStringLiteral("rowid"), q(kUid));
}

// Keeps the table's order, on which the comparison in repairView depends.
QStringList viewColumnsOf(const std::vector<ColumnInfo>& fea)
{
    QStringList out;
    for (const ColumnInfo& c : fea)
        if (!isViewReserved(c.name))
            out << c.name;
    return out;
}

// Attribute tables without a UID column are joined by SQLite's rowid instead, both in the view and
// in Read.
bool feaHasUid(const std::vector<ColumnInfo>& fea)
{
    for (const ColumnInfo& c : fea)
        if (c.name.compare(kUid, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Tools that rebuild or extend the attribute table by plain SQL (renaming it
// away and back, adding columns) leave the view pointing at a dropped table
// or missing the new columns. Rebuilt here, in its own transaction, when the
// file can be written; otherwise left for the next save.
void repairView(const QString& file, const TableNames& n, TGIS_IssueList& issues)
{
    // A file that cannot be written or opened is no error here: the layer has been read by now,
    // and the view only serves other programs.
    if (!QFileInfo(file).isWritable())
        return;
    SqliteDatabase db;
    if (!db.open(file, SqliteDatabase::OpenMode::ReadWrite))
        return;
    SqliteStatement registered =
        db.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE f_table_name = ?1 COLLATE NOCASE").arg(q(kGeometryColumns)));
    registered.bindText(1, n.stem);
    // The shared table must list the stem and the attribute table must exist, otherwise a view of
    // that name belongs to something else and is left alone.
    if (!db.tableExists(kGeometryColumns) || !registered.next() || !db.tableExists(n.fea))
        return; // not a layer of our layout
    // Ends the lookup, which has stepped onto a row and would otherwise stay open across the DROP,
    // CREATE and commit below.
    registered = SqliteStatement();
    const auto fea = columnsOf(db, n.fea);
    QStringList expected{QStringLiteral("_rowid_")};
    expected += viewColumnsOf(fea);
    expected << kGeometry;
    const QString type = objectType(db, n.stem);
    if (type == u"view") {
        // LIMIT 0 needs no rows: preparing the statement already fails when the view refers to a
        // dropped table or column, and a prepared one gives the column names.
        SqliteStatement probe = db.prepare(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(q(n.stem)));
        if (probe.isValid()) {
            QStringList actual;
            for (int i = 0; i < probe.columnCount(); ++i)
                actual << probe.columnName(i);
            // Names and order must match exactly. In the usual case they do, and opening a layer
            // then writes nothing.
            if (actual == expected)
                return;
        }
    } else if (!type.isEmpty()) {
        // Something other than a view has the name, such as a table. It is not replaced.
        return;
    }
    SqliteTransaction tx(db);
    // Dropping and creating are one transaction, so other programs do not find the database
    // without the view in between. IF EXISTS covers the case where the view is missing altogether.
    const bool ok = db.exec(QStringLiteral("DROP VIEW IF EXISTS %1").arg(q(n.stem))) &&
                    db.exec(viewSql(n, viewColumnsOf(fea), feaHasUid(fea))) && tx.commit();
    if (!ok)
        addIssue(issues, TGIS_IssueSeverity::Warning,
                 QStringLiteral("他のプログラム向けのビュー %1 を更新できませんでした").arg(n.stem));
}

// Opening a database rolls back what a crashed writer left in its journal, so
// that the copy taken next is consistent. A writable file is also reserved for
// writing while the copy is taken: when another connection is in the middle of a
// write, this waits out the busy timeout and then fails, so that no save copies
// and replaces a file under someone else's open transaction.
bool settle(SqliteDatabase& db, const QString& file, TGIS_IssueList& issues)
{
    // Without write permission nothing can be reserved. Opening is then only an attempt at the
    // rollback, and its outcome does not stop the caller.
    if (!QFileInfo(file).isWritable()) {
        if (db.open(file, SqliteDatabase::OpenMode::ReadWrite)) {
            // SQLite opens a file lazily and looks at a leftover journal on the first read, so a
            // query is needed to bring the rollback about.
            SqliteStatement st = db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            st.next();
        }
        return true;
    }
    // IMMEDIATE takes the write lock at once and not at the first change, so a busy database shows
    // up here, before any work is done. On success the transaction is still open when this
    // returns: the caller has to commit it, or close the connection to give it up.
    if (!db.open(file, SqliteDatabase::OpenMode::ReadWrite) || !db.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(issues, QStringLiteral("データベースが他のプログラムで使用中のため保存できませんでした: %1\n%2")
                                .arg(file, db.lastError()));
    SqliteStatement st = db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!st.next())
        return fail(issues, QStringLiteral("データベースを読み込めませんでした: %1\n%2").arg(file, db.lastError()));
    return true;
}

// ---------------------------------------------------------------- the storage

class NativeStorage final : public TGIS_Storage {
public:
    // The format list must hold the id "NATIVE", since the entry is dereferenced here. The object
    // keeps its own copy.
    NativeStorage() : m_format(*GisStorageFormatById(QStringLiteral("NATIVE"))) {}
    const TGIS_StorageFormat& Format() const override { return m_format; }
    QList<TGIS_AvailableLayer> AvailableLayers(const QString& file, TGIS_IssueList& issues) const override;
    bool Read(const TGIS_StorageSource& source, TGIS_StorageSink& sink, TGIS_IssueList& issues) const override;
    bool Write(const TGIS_StorageSource& target, const TGIS_LayerVector& layer, TGIS_IssueList& issues) const override;
    // Answers whether Write would take the row-by-row path for this target and layer, without
    // changing the file.
    bool SavesRows(const TGIS_StorageSource& target, const TGIS_LayerVector& layer) const override;

private:
    TGIS_StorageFormat m_format;
    // Called by Write after SavesRows has returned true; target.Rows must not be null.
    bool writeRows(const TGIS_StorageSource& target, const TGIS_LayerVector& layer, TGIS_IssueList& issues) const;
};

// A missing file is tested first so that it gets a message of its own, apart from a file that is
// there but cannot be opened. The read-only mode also keeps a mistyped path from creating a
// database.
bool openStore(SqliteDatabase& db, const QString& file, TGIS_IssueList& issues)
{
    if (!QFileInfo::exists(file))
        return fail(issues, QStringLiteral("ファイルが見つかりません: %1").arg(file));
    if (!db.open(file, SqliteDatabase::OpenMode::ReadOnly))
        return fail(issues, QStringLiteral("データベースを開けませんでした: %1\n%2").arg(file, db.lastError()));
    return true;
}

QList<TGIS_AvailableLayer> NativeStorage::AvailableLayers(const QString& file, TGIS_IssueList& issues) const
{
    SqliteDatabase db;
    if (!openStore(db, platform::resolvePathCase(file), issues))
        return {};
    // Any SQLite file passes the open above; the catalogue table is what marks one of this format.
    if (!db.tableExists(kCatalogue)) {
        fail(issues, QStringLiteral("ネイティブ形式のデータベースではありません: %1").arg(file));
        return {};
    }
    // Lists what the catalogue names. Whether a layer's tables are really there is tested by Read.
    QList<TGIS_AvailableLayer> out;
    SqliteStatement st = db.prepare(QStringLiteral("SELECT NAME FROM %1").arg(q(kCatalogue)));
    if (!st.isValid()) {
        fail(issues, QStringLiteral("データベースを読み込めませんでした: %1").arg(db.lastError()));
        return {};
    }
    while (st.next())
        if (!st.isNull(0))
            out.append({st.text(0), st.text(0)});
    return out;
}

bool NativeStorage::Read(const TGIS_StorageSource& source, TGIS_StorageSink& sink, TGIS_IssueList& issues) const
{
    // Works in order: find the tables, announce type and coordinate system, add the fields, then
    // add one shape per row. Problems with single values or geometries are counted and reported as
    // warnings at the end, while a failed query ends the read with false.
    const QString file = platform::resolvePathCase(source.File);
    QString layerName = source.Layer;
    TableNames n;
    {
        // The connection lives in this block so that it is closed before repairView opens the file
        // for writing.
        SqliteDatabase db;
        if (!openStore(db, file, issues))
            return false;
        // A source that names no layer means the one called like the file: "roads.sqlite" gives
        // "roads".
        if (layerName.isEmpty())
            layerName = QFileInfo(file).completeBaseName();
        n = namesOf(TGIS_LayerSqlSqlite::TableStem(layerName));
        // Only the geometry table is required. Without an attribute table the shapes come without
        // fields, and without a catalogue their type is taken from the geometries.
        if (!db.tableExists(n.geo))
            return fail(issues, QStringLiteral("レイヤー %1 がデータベースにありません: %2").arg(layerName, source.File));

        TGIS_ShapeType type = TGIS_ShapeType::Unknown;
        TGIS_DimensionType dim = TGIS_DimensionType::Unknown;
        TGIS_CSCoordinateSystemPtr cs;
        int codePage = 0;
        if (db.tableExists(kCatalogue)) {
            // The row may carry the table stem or the layer name as given. For "a-b" the stem is
            // "a_b", and the descending sort puts a row with that name before one called "a-b".
            // Selecting all columns lets the statement compile in a catalogue that lacks some of
            // them.
            SqliteStatement cat = db.prepare(
                QStringLiteral("SELECT * FROM %1 WHERE NAME = ?1 COLLATE NOCASE OR NAME = ?2 COLLATE NOCASE "
                               "ORDER BY (NAME = ?1 COLLATE NOCASE) DESC LIMIT 1")
                    .arg(q(kCatalogue)));
            cat.bindText(1, n.stem);
            cat.bindText(2, layerName);
            if (cat.next()) {
                const QVariant st = cat.value(QStringLiteral("SHAPETYPE"));
                const QVariant dm = cat.value(QStringLiteral("DIMENSION"));
                // The number comes from the file, so it is checked against the range of the enum
                // before the cast. A value outside it leaves the type Unknown, and the dimension
                // below is treated the same way.
                if (!st.isNull() && st.toInt() >= int(TGIS_ShapeType::Point) && st.toInt() <= int(TGIS_ShapeType::MultiPatch))
                    type = TGIS_ShapeType(st.toInt());
                if (!dm.isNull() && dm.toInt() >= int(TGIS_DimensionType::XY) && dm.toInt() <= int(TGIS_DimensionType::XYZM))
                    dim = TGIS_DimensionType(dm.toInt());
                cs = csFromSrid(db, cat.value(QStringLiteral("SRID")).toLongLong());
                codePage = cat.value(QStringLiteral("CODEPAGE")).toInt();
            }
        }
        sink.SetLayerInfo(type, dim, cs, codePage);

        std::vector<ColumnInfo> fea;
        const bool hasFea = db.tableExists(n.fea);
        if (hasFea)
            fea = columnsOf(db, n.fea);
        const bool joinOnUid = feaHasUid(fea);
        // Ties a result column of the row query to a field slot of the sink and counts the values
        // that would not convert.
        struct Column {
            int index;
            int slot;
            TGIS_FieldInfo info;
            int bad = 0;
        };
        std::vector<Column> columns;
        for (size_t i = 0; i < fea.size(); ++i) {
            if (fea[i].name.compare(kUid, Qt::CaseInsensitive) == 0)
                continue; // the key is the shape's UID
            TGIS_FieldInfo f = fieldFromDeclared(fea[i].name, fea[i].declared);
            // A negative slot means the sink refused the field. The layer is still read, without
            // that column.
            const int slot = sink.AddField(f.Name, f.FieldType, f.Width, f.Decimals);
            if (slot < 0) {
                addIssue(issues, TGIS_IssueSeverity::Warning,
                         QStringLiteral("フィールド %1 は読み込めません (名前が重複しているか使えない名前です)").arg(f.Name));
                continue;
            }
            f.Slot = slot;
            // The query puts the UID and the geometry before f.*, so attribute column i is result
            // column i + 2. In a table of UID, NAME and POP, NAME has i = 1 and is read from
            // column 3.
            columns.push_back({int(i) + 2, slot, f});
        }
        // The left join keeps shapes that have no attribute row, and the order by UID makes the
        // order of the shapes the same on each read.
        const QString sql =
            hasFea ? QStringLiteral("SELECT g.%1, g.%2, f.* FROM %3 AS g LEFT JOIN %4 AS f ON f.%5 = g.%1 ORDER BY g.%1")
                         .arg(q(kUid), q(kGeometry), q(n.geo), q(n.fea), joinOnUid ? q(kUid) : QStringLiteral("rowid"))
                   : QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1").arg(q(kUid), q(kGeometry), q(n.geo));
        SqliteStatement rows = db.prepare(sql);
        if (!rows.isValid())
            return fail(issues, QStringLiteral("レイヤー %1 を読み込めませんでした: %2").arg(layerName, db.lastError()));
        int badGeometries = 0;
        TGIS_ShapeType firstType = TGIS_ShapeType::Unknown;
        // A row with no geometry, or one that cannot be decoded, still becomes a shape so that its
        // attributes are kept. It takes the catalogue's type, or Point when that is unknown.
        const TGIS_ShapeType fallback = type == TGIS_ShapeType::Unknown ? TGIS_ShapeType::Point : type;
        // Each row's digest as read, so that a save can write the changed rows only.
        TGIS_RowVersions* versions = hasFea && joinOnUid ? source.Rows : nullptr;
        // File and table are recorded with the digests. SavesRows compares both, so that a layer
        // saved to another file or under another name is written as a whole.
        if (versions) {
            versions->Clear();
            versions->File = QFileInfo(file).absoluteFilePath();
            versions->Table = n.stem;
        }
        for (;;) {
            // Error is kept apart from Done so that a read that breaks off fails and is not taken
            // for a shorter layer.
            const auto step = rows.step();
            if (step == SqliteStatement::StepResult::Done)
                break;
            if (step == SqliteStatement::StepResult::Error)
                return fail(issues, QStringLiteral("レイヤー %1 を読み込めませんでした: %2").arg(layerName, rows.lastError()));
            const TGIS_Uid uid = rows.int64(0);
            // readDigests and the probe in writeRows select the same columns in the same order:
            // UID, geometry, f.*. The digests can be compared only as long as the three queries
            // stay alike.
            if (versions)
                versions->Set(uid, GisSqliteRowDigest(rows, 1));
            const QByteArray wkb = rows.blob(1);
            TGIS_ShapeType shapeType = TGIS_ShapeType::Unknown;
            TGIS_DimensionType shapeDim = TGIS_DimensionType::Unknown;
            // An empty geometry is a valid state, since the writers store NULL for a shape without
            // one. Only bytes that are present and not understood count as bad.
            const bool geometryOk = !wkb.isEmpty() && GisWkbShapeKind(wkb, &shapeType, &shapeDim, nullptr);
            if (!wkb.isEmpty() && !geometryOk)
                ++badGeometries;
            // firstType records the first type that came from a geometry, not the fallback, so
            // rows without geometry do not decide the layer's type below.
            if (shapeType == TGIS_ShapeType::Unknown)
                shapeType = fallback;
            else if (firstType == TGIS_ShapeType::Unknown)
                firstType = shapeType;
            TGIS_Shape* shape = sink.AddShape(uid, shapeType, shapeDim);
            if (!shape)
                continue;
            // The header can be valid while the body is not. As geometryOk is tested first, a
            // geometry that failed above is not counted twice.
            if (geometryOk && !GisWkbAppendToShape(wkb, *shape, nullptr))
                ++badGeometries;
            for (Column& c : columns) {
                bool ok = true;
                const QVariant v = storedValue(rows, c.index, c.info, &ok);
                // Counted per field, which gives one warning for each column and not one for each
                // row.
                if (!ok)
                    ++c.bad;
                else if (!v.isNull())
                    shape->SetFieldBySlot(c.slot, v);
            }
        }
        // The catalogue gave no type, so the layer takes that of the first geometry with a known
        // one. This can only happen after the rows have been read.
        if (type == TGIS_ShapeType::Unknown && firstType != TGIS_ShapeType::Unknown)
            sink.SetLayerInfo(firstType, TGIS_DimensionType::Unknown, nullptr, 0);
        if (badGeometries > 0)
            addIssue(issues, TGIS_IssueSeverity::Warning, QStringLiteral("%1 件の図形を読み込めませんでした").arg(badGeometries));
        for (const Column& c : columns)
            if (c.bad > 0)
                addIssue(issues, TGIS_IssueSeverity::Warning,
                         QStringLiteral("フィールド %1 の %2 件の値を読み込めませんでした").arg(c.info.Name).arg(c.bad));
    }
    // Needs the block above to have closed its connection. It returns nothing: a view that cannot
    // be rebuilt adds at most a warning, and the read has succeeded.
    repairView(file, n, issues);
    return true;
}

namespace {

// The attribute columns a save writes for the layer, in order, as declared.
std::vector<TGIS_FieldInfo> writtenFields(const TGIS_LayerVector& layer)
{
    // Joined fields belong to another table, and UID is the key column itself. rowsFit and
    // writeRows both use this list, so the columns that are compared are the ones written, in the
    // same order.
    std::vector<TGIS_FieldInfo> fields;
    for (const TGIS_FieldInfo& f : layer.Fields())
        if (!f.Joined && f.Name.compare(kUid, Qt::CaseInsensitive) != 0)
            fields.push_back(f);
    return fields;
}

// The store's table holds the layer's columns as the layer would write them,
// keyed by UID, and the layer's rows were read from it: the rows can be
// written one by one.
bool rowsFit(SqliteDatabase& db, const TableNames& n, const TGIS_LayerVector& layer)
{
    // The view is not asked for, because writing single rows does not touch it.
    if (!db.tableExists(kCatalogue) || !db.tableExists(n.geo) || !db.tableExists(n.rtree) || !db.tableExists(n.fea))
        return false;
    const std::vector<ColumnInfo> fea = columnsOf(db, n.fea);
    // UID has to come first: below, table column i + 1 is compared with field i.
    if (fea.empty() || fea.front().name.compare(kUid, Qt::CaseInsensitive) != 0)
        return false;
    const std::vector<TGIS_FieldInfo> fields = writtenFields(layer);
    if (fea.size() != fields.size() + 1)
        return false;
    // Renaming, reordering or resizing a field fails here. When VARCHAR(20) in the table has
    // become width 40 in the layer, the declared texts differ and Write rebuilds the table, since
    // single rows could not carry that change.
    for (size_t i = 0; i < fields.size(); ++i)
        if (fea[i + 1].name != fields[i].Name || fea[i + 1].declared.compare(declaredTypeOf(fields[i]), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

// The digests of every row of the layer as stored now (after a save that wrote the whole layer).
void readDigests(const QString& file, const TableNames& n, TGIS_RowVersions& versions)
{
    // Cleared before anything can fail. Empty digests make SavesRows return false, so a failure
    // here only means that the next save writes the whole layer.
    versions.Clear();
    SqliteDatabase db;
    if (!db.open(file, SqliteDatabase::OpenMode::ReadOnly) || !db.tableExists(n.fea) || !feaHasUid(columnsOf(db, n.fea)))
        return;
    SqliteStatement rows = db.prepare(QStringLiteral("SELECT g.%1, g.%2, f.* FROM %3 AS g LEFT JOIN %4 AS f ON f.%1 = g.%1")
                                          .arg(q(kUid), q(kGeometry), q(n.geo), q(n.fea)));
    // The path and stem are stored in the same form in which SavesRows compares them.
    versions.File = QFileInfo(file).absoluteFilePath();
    versions.Table = n.stem;
    while (rows.next())
        versions.Set(rows.int64(0), GisSqliteRowDigest(rows, 1));
}

// The target's own name goes first, then the layer's, then the file's base name.
QString layerNameOf(const TGIS_StorageSource& target, const TGIS_LayerVector& layer, const QFileInfo& fi)
{
    return !target.Layer.isEmpty() ? target.Layer : !layer.Name().isEmpty() ? layer.Name() : fi.completeBaseName();
}

} // namespace

bool NativeStorage::SavesRows(const TGIS_StorageSource& target, const TGIS_LayerVector& layer) const
{
    const QString file = platform::resolvePathCase(target.File);
    const QFileInfo fi(file);
    const TableNames n = namesOf(TGIS_LayerSqlSqlite::TableStem(layerNameOf(target, layer, fi)));
    // The digests must have been read from this very file and table. These tests need no database,
    // so they come before the open.
    if (!target.Rows || target.Rows->IsEmpty() || target.Rows->File != fi.absoluteFilePath() ||
        target.Rows->Table != n.stem || !fi.isFile())
        return false;
    SqliteDatabase db;
    // No lock is held after this returns, so writeRows checks the table again inside its
    // transaction.
    return db.open(file, SqliteDatabase::OpenMode::ReadOnly) && rowsFit(db, n, layer);
}

// Only the rows that changed since the read, in one transaction of the store
// itself: rows other programs added or changed meanwhile stay as they are. A
// row this save would change or delete that someone else changed or deleted
// since the read stops the whole save, nothing written.
bool NativeStorage::writeRows(const TGIS_StorageSource& target, const TGIS_LayerVector& layer, TGIS_IssueList& issues) const
{
    const QString file = platform::resolvePathCase(target.File);
    const QFileInfo fi(file);
    const QString layerName = layerNameOf(target, layer, fi);
    const TableNames n = namesOf(TGIS_LayerSqlSqlite::TableStem(layerName));
    // A reference to the caller's digests. They are changed only after the commit, so a failed
    // save leaves them describing the rows as they were read.
    TGIS_RowVersions& versions = *target.Rows;
    SqliteDatabase db;
    // The write lock is taken before the rows are compared, so that none of them can change
    // between the comparison and the commit.
    if (!db.open(file, SqliteDatabase::OpenMode::ReadWrite) || !db.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(issues, QStringLiteral("データベースが他のプログラムで使用中のため保存できませんでした: %1\n%2")
                                .arg(file, db.lastError()));
    bool committed = false;
    // The place of this guard matters, as locals are destroyed in reverse order. On an early
    // return the statements declared below are finished first, then ROLLBACK runs, and the
    // connection closes last.
    struct Rollback {
        SqliteDatabase& db;
        bool& committed;
        ~Rollback()
        {
            if (!committed)
                db.exec(QStringLiteral("ROLLBACK"));
        }
    } rollback{db, committed};
    auto dbFail = [&]() {
        return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));
    };
    auto conflict = [&](qint64 uid) {
        return fail(issues, QStringLiteral("読み込んだ後にほかのプログラムまたはユーザーが変更・削除・追加した図形があるため、"
                                           "保存を取りやめました。ファイルは変更されていません (レイヤー %1、UID %2): %3")
                                .arg(layerName)
                                .arg(uid)
                                .arg(file));
    };
    // SavesRows looked at the table before the lock was taken, and another program may have
    // altered it since. Inside the transaction the answer holds until the commit.
    if (!rowsFit(db, n, layer))
        return fail(issues, QStringLiteral("読み込んだ後にほかのプログラムがレイヤーのテーブルを変更したため、保存を取りやめました"
                                           " (レイヤー %1): %2")
                                .arg(layerName, file));
    const std::vector<TGIS_FieldInfo> fields = writtenFields(layer);
    SqliteStatement probe = db.prepare(
        QStringLiteral("SELECT g.%1, g.%2, f.* FROM %3 AS g LEFT JOIN %4 AS f ON f.%1 = g.%1 WHERE g.%1 = ?1")
            .arg(q(kUid), q(kGeometry), q(n.geo), q(n.fea)));
    // Parameter 1 is the UID and field i is parameter i + 2, in the INSERT and the UPDATE alike.
    // For the fields NAME and POP the INSERT takes ?1, ?2, ?3 and the UPDATE sets NAME = ?2, POP =
    // ?3, so one binding loop serves both.
    QStringList sets, names{q(kUid)}, marks{QStringLiteral("?1")};
    for (size_t i = 0; i < fields.size(); ++i) {
        sets << QStringLiteral("%1 = ?%2").arg(q(fields[i].Name)).arg(i + 2);
        names << q(fields[i].Name);
        marks << QStringLiteral("?%1").arg(i + 2);
    }
    SqliteStatement insFea = db.prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(q(n.fea), names.join(u','), marks.join(u',')));
    // Without fields the SET list would be empty, which is not valid SQL, so no statement is
    // prepared and the loop below skips it.
    SqliteStatement updFea =
        fields.empty() ? SqliteStatement()
                       : db.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?1").arg(q(n.fea), sets.join(u','), q(kUid)));
    // REPLACE lets one statement serve changed and new shapes, as UID is the primary key of the
    // geometry table.
    SqliteStatement putGeo = db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 VALUES (?1, ?2)").arg(q(n.geo)));
    SqliteStatement delFea = db.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(q(n.fea), q(kUid)));
    SqliteStatement delGeo = db.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(q(n.geo), q(kUid)));
    SqliteStatement delIdx = db.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?1").arg(q(n.rtree)));
    SqliteStatement insIdx = db.prepare(QStringLiteral("INSERT INTO %1 VALUES (?1, ?2, ?3, ?4, ?5)").arg(q(n.rtree)));
    // Tested together before the first change. An invalid updFea is accepted only when there are
    // no fields to update.
    if (!probe.isValid() || !insFea.isValid() || (!fields.empty() && !updFea.isValid()) || !putGeo.isValid() ||
        !delFea.isValid() || !delGeo.isValid() || !delIdx.isValid() || !insIdx.isValid())
        return dbFail();
    // The row as it is now: false when it is not there.
    auto current = [&](qint64 uid, quint64* digest) {
        probe.reset();
        probe.bindInt64(1, uid);
        if (!probe.next())
            return false;
        *digest = GisSqliteRowDigest(probe, 1);
        probe.reset();
        return true;
    };
    // SQLite refuses to bind a statement that has been stepped and not reset, so it is reset after
    // each run, failed ones included.
    auto exec = [](SqliteStatement& st) {
        const bool ok = st.exec();
        st.reset();
        return ok;
    };
    // Compares the layer with the digests from the read and, through the callback, with the rows
    // as they are now. A conflict ends the save here, before the first statement that changes
    // anything.
    const TGIS_RowChanges changes = GisRowChanges(layer, versions, current);
    if (changes.Conflict)
        return conflict(*changes.Conflict);
    for (const qint64 uid : changes.Removed) {
        // The index entry has to go with the row: the catalogue's extent is worked out from the
        // index further down and would otherwise still include the removed shape.
        for (SqliteStatement* st : {&delFea, &delGeo, &delIdx}) {
            st->bindInt64(1, uid);
            if (!exec(*st))
                return dbFail();
        }
    }
    std::vector<qint64> written;
    // Changed and new shapes share one loop, in which known chooses between UPDATE and INSERT for
    // the attributes.
    for (const auto& [shapes, known] : {std::pair{&changes.Updated, true}, std::pair{&changes.Inserted, false}}) {
        for (const TGIS_Shape* s : *shapes) {
            const qint64 uid = qint64(s->Uid());
            SqliteStatement& fea = known ? updFea : insFea;
            if (!known || !fields.empty()) { // a table of no fields has nothing to update
                fea.bindInt64(1, uid);
                for (size_t f = 0; f < fields.size(); ++f)
                    bindField(fea, int(f) + 2, fields[f], s->GetFieldBySlot(fields[f].Slot));
                if (!exec(fea))
                    return dbFail();
            }
            const QByteArray wkb = GisShapeToWkb(*s);
            putGeo.bindInt64(1, uid);
            if (wkb.isEmpty())
                putGeo.bindNull(2);
            else
                putGeo.bindBlob(2, wkb);
            // The old box is removed for both kinds, which does nothing for a new shape. It is not
            // left to the insert below, because a shape whose geometry has become empty gets no
            // new box.
            delIdx.bindInt64(1, uid);
            if (!exec(putGeo) || !exec(delIdx))
                return dbFail();
            const TGIS_Extent e = s->Extent();
            if (!e.isEmpty()) {
                insIdx.bindInt64(1, uid);
                insIdx.bindDouble(2, e.XMin);
                insIdx.bindDouble(3, e.XMax);
                insIdx.bindDouble(4, e.YMin);
                insIdx.bindDouble(5, e.YMax);
                if (!exec(insIdx))
                    return dbFail();
            }
            written.push_back(uid);
        }
    }
    // The catalogue's extent is that of every row the table now holds, others' included.
    SqliteStatement extent =
        db.prepare(QStringLiteral("UPDATE %1 SET XMIN = (SELECT min(minx) FROM %2), YMIN = (SELECT min(miny) FROM %2), "
                                  "XMAX = (SELECT max(maxx) FROM %2), YMAX = (SELECT max(maxy) FROM %2) "
                                  "WHERE NAME = ?1 COLLATE NOCASE")
                       .arg(q(kCatalogue), q(n.rtree)));
    // An index without entries makes min and max NULL, just as Write stores the extent of an empty
    // layer. R-tree coordinates are 32-bit floats rounded outwards, so this extent can be slightly
    // larger than the shapes' own.
    extent.bindText(1, n.stem);
    if (!extent.isValid() || !exec(extent))
        return dbFail();
    extent = SqliteStatement();
    // The digests of what is now stored, taken before the commit so that no one else's write comes between.
    std::vector<std::pair<qint64, quint64>> digests;
    // Taken from the rows as stored and not from the shapes in memory, because the next save
    // compares with what SQLite returns.
    for (const qint64 uid : written) {
        quint64 now = 0;
        if (current(uid, &now))
            digests.emplace_back(uid, now);
    }
    // Ends the statements before the COMMIT, so that none is still open on the connection.
    probe = SqliteStatement();
    for (SqliteStatement* st : {&insFea, &updFea, &putGeo, &delFea, &delGeo, &delIdx, &insIdx})
        *st = SqliteStatement();
    // When this fails, committed is still false, so the guard rolls back and the digests stay as
    // they were.
    if (!db.exec(QStringLiteral("COMMIT")))
        return dbFail();
    committed = true;
    // The file now holds the changes, so the digests may follow. Rows of other users that this
    // save did not touch get no entry here.
    for (const qint64 uid : changes.Removed)
        versions.Remove(uid);
    for (const auto& [uid, digest] : digests)
        versions.Set(uid, digest);
    return true;
}

bool NativeStorage::Write(const TGIS_StorageSource& target, const TGIS_LayerVector& layer, TGIS_IssueList& issues) const
{
    // The cheap way for an edited layer whose table still fits. What follows is for new files, new
    // layers, changed fields and layers without digests: it drops the layer's objects and writes
    // them anew.
    if (SavesRows(target, layer))
        return writeRows(target, layer, issues);
    const QString file = platform::resolvePathCase(target.File);
    const QFileInfo fi(file);
    QString layerName = !target.Layer.isEmpty() ? target.Layer : !layer.Name().isEmpty() ? layer.Name() : fi.completeBaseName();
    const TableNames n = namesOf(TGIS_LayerSqlSqlite::TableStem(layerName));
    // TableStem trims the name, so one made of blanks only ends up empty here.
    if (n.stem.isEmpty())
        return fail(issues, QStringLiteral("レイヤー名が空のため保存できません"));
    if (isReservedStem(n.stem))
        return fail(issues, QStringLiteral("この名前のレイヤーは保存できません: %1").arg(layerName));
    // The folder is not created: a new store needs an existing one.
    if (!QFileInfo(fi.absolutePath()).isDir())
        return fail(issues, QStringLiteral("保存先のフォルダがありません: %1").arg(fi.absolutePath()));
    // A store that is there is changed in itself, in one transaction: another
    // program may hold it open and would go on writing into a file renamed
    // away under it. A new store is made beside its name and renamed into place.
    const bool inPlace = fi.exists();
    // Declared at this level because the temporary folder must outlast the writing block, until
    // GisReplaceFiles has moved the finished file out of it.
    std::optional<TGIS_SaveFolder> tmp;
    QString tmpFile;
    if (!inPlace) {
        tmp.emplace(fi.absolutePath(), fi.completeBaseName());
        if (!tmp->isValid())
            return fail(issues, tmp->errorString().isEmpty()
                                    ? QStringLiteral("保存先のフォルダに書き込めません: %1").arg(fi.absolutePath())
                                    : tmp->errorString());
        tmpFile = tmp->path() + u'/' + fi.fileName();
    }
    // Other programs' writes wait from here until the commit.
    SqliteDatabase held;
    if (inPlace) {
        // settle returns true for a read-only file without beginning a transaction, and the COMMIT
        // at the end needs one, so this case is sorted out first.
        if (!QFileInfo(file).isWritable())
            return fail(issues, QStringLiteral("ファイルが読み取り専用です: %1").arg(file));
        if (!settle(held, file, issues))
            return false;
        // Rewriting the layer's table would undo what others changed in it since the read.
        if (target.Rows && !target.Rows->IsEmpty() && target.Rows->File == fi.absoluteFilePath() &&
            target.Rows->Table == n.stem) {
            // The digests are read through a second connection. The lock held by settle lets
            // readers in, and nothing has been written yet, so both connections see the same rows.
            // Since the whole table is about to be replaced, a difference in any row stops the
            // save.
            TGIS_RowVersions now;
            readDigests(file, n, now);
            if (!now.SameRows(*target.Rows))
                return fail(issues, QStringLiteral("読み込んだ後にほかのプログラムまたはユーザーがレイヤー %1 の図形を変更したため、"
                                                   "保存を取りやめました。ファイルは変更されていません: %2")
                                        .arg(layerName, file));
        }
    }
    {
        // The new file's connection belongs to this block, so it is closed before the file is
        // moved into place.
        SqliteDatabase created;
        if (!inPlace && !created.open(tmpFile, SqliteDatabase::OpenMode::ReadWriteCreate))
            return fail(issues, QStringLiteral("データベースを作れませんでした: %1\n%2").arg(file, created.lastError()));
        // In place the held connection's transaction (begun by settle) is the one that writes.
        SqliteDatabase& db = inPlace ? held : created;
        std::optional<SqliteTransaction> tx;
        // Only a new file needs a transaction of its own. In place, a second BEGIN would fail, as
        // settle has already begun one on the held connection.
        if (!inPlace) {
            tx.emplace(db);
            if (!tx->isActive())
                return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));
        }
        if (!ensureSchema(db, issues))
            return false;
        // Checked before the drops: SQLite refuses to drop a table with DROP VIEW or a view with
        // DROP TABLE, and the message here can name the object in the way. Objects of the expected
        // kind are taken as the layer's earlier state and replaced.
        const std::pair<QString, const char*> expected[] = {{n.stem, "view"}, {n.fea, "table"}, {n.geo, "table"}, {n.rtree, "table"}};
        for (const auto& [name, type] : expected) {
            const QString t = objectType(db, name);
            if (!t.isEmpty() && t != QLatin1String(type))
                return fail(issues, QStringLiteral("同じ名前の別のテーブルがあるため保存できません: %1").arg(name));
        }
        // IF EXISTS is needed because a new layer has none of the four. Dropping the virtual index
        // table also removes the tables that SQLite keeps behind it.
        if (!run(db, QStringLiteral("DROP VIEW IF EXISTS %1").arg(q(n.stem)), issues) ||
            !run(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(n.rtree)), issues) ||
            !run(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(n.geo)), issues) ||
            !run(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(n.fea)), issues))
            return false;

        std::vector<TGIS_FieldInfo> fields;
        // INTEGER PRIMARY KEY makes UID another name for SQLite's rowid, so the join with the
        // geometry table is a direct lookup. UID has to stay the first column, or rowsFit would
        // refuse the table at the next save.
        QStringList defs{QStringLiteral("%1 INTEGER PRIMARY KEY").arg(q(kUid))};
        for (const TGIS_FieldInfo& f : layer.Fields()) {
            if (f.Joined)
                continue; // a linked table's columns are never written
            if (f.Name.compare(kUid, Qt::CaseInsensitive) == 0) {
                addIssue(issues, TGIS_IssueSeverity::Warning,
                         QStringLiteral("フィールド %1 は図形の番号と重なるため保存しません").arg(f.Name));
                continue;
            }
            defs << q(f.Name) + u' ' + declaredTypeOf(f);
            // The fields taken are those writtenFields would give. They are collected here because
            // a skipped UID field also needs a warning.
            fields.push_back(f);
        }
        if (!run(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(q(n.fea), defs.join(QStringLiteral(", "))), issues) ||
            !run(db, QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY, %3 BLOB)").arg(q(n.geo), q(kUid), q(kGeometry)), issues) ||
            !run(db, QStringLiteral("CREATE VIRTUAL TABLE %1 USING rtree(id, minx, maxx, miny, maxy)").arg(q(n.rtree)), issues))
            return false;

        // Numbered as in writeRows: ?1 is the UID, and field i is ?(i + 2).
        QStringList names{q(kUid)}, marks{QStringLiteral("?1")};
        for (size_t i = 0; i < fields.size(); ++i) {
            names << q(fields[i].Name);
            marks << QStringLiteral("?%1").arg(i + 2);
        }
        SqliteStatement insFea = db.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(q(n.fea), names.join(u','), marks.join(u',')));
        SqliteStatement insGeo = db.prepare(QStringLiteral("INSERT INTO %1 VALUES (?1, ?2)").arg(q(n.geo)));
        SqliteStatement insIdx = db.prepare(QStringLiteral("INSERT INTO %1 VALUES (?1, ?2, ?3, ?4, ?5)").arg(q(n.rtree)));
        if (!insFea.isValid() || !insGeo.isValid() || !insIdx.isValid())
            return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));
        for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
            const TGIS_Shape* s = layer.ShapeAt(i);
            // The tables start out empty, so leaving a deleted shape out is all it takes to remove
            // it.
            if (s->IsDeleted())
                continue;
            insFea.reset();
            insFea.bindInt64(1, s->Uid());
            for (size_t f = 0; f < fields.size(); ++f)
                bindField(insFea, int(f) + 2, fields[f], s->GetFieldBySlot(fields[f].Slot));
            const QByteArray wkb = GisShapeToWkb(*s);
            insGeo.reset();
            insGeo.bindInt64(1, s->Uid());
            // A shape without geometry is stored as NULL and not as an empty blob. Read accepts it
            // without a warning and restores it with its attributes.
            if (wkb.isEmpty())
                insGeo.bindNull(2);
            else
                insGeo.bindBlob(2, wkb);
            // UID is the primary key in both tables, so two shapes with the same UID make the
            // insert fail, and with it the save.
            if (!insFea.exec() || !insGeo.exec())
                return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));
            const TGIS_Extent e = s->Extent();
            // An empty extent has no box to index, so such a shape is missing from the R-tree but
            // present in the other two tables.
            if (!e.isEmpty()) {
                insIdx.reset();
                insIdx.bindInt64(1, s->Uid());
                insIdx.bindDouble(2, e.XMin);
                insIdx.bindDouble(3, e.XMax);
                insIdx.bindDouble(4, e.YMin);
                insIdx.bindDouble(5, e.YMax);
                if (!insIdx.exec())
                    return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));
            }
        }
        QStringList viewColumns;
        for (const TGIS_FieldInfo& f : fields)
            if (!isViewReserved(f.Name))
                viewColumns << f.Name;
        // The attribute table was created above with a UID column, hence the fixed true.
        if (!run(db, viewSql(n, viewColumns, true), issues))
            return false;

        TGIS_ShapeType kind;
        TGIS_DimensionType dim;
        layerKind(layer, &kind, &dim);
        // 0 stands for no coordinate system and is written as NULL in both tables below.
        const qint64 srid = ensureSrs(db, layer.CS());
        // The table as ensureSchema creates it has no key, so a second save would add a second row
        // for the layer if the old one were not deleted first.
        SqliteStatement delGc = db.prepare(
            QStringLiteral("DELETE FROM %1 WHERE f_table_name = ?1 COLLATE NOCASE").arg(q(kGeometryColumns)));
        delGc.bindText(1, n.stem);
        SqliteStatement addGc = db.prepare(
            QStringLiteral("INSERT INTO %1 (f_table_name, f_geometry_column, geometry_type, coord_dimension, srid, "
                           "geometry_format) VALUES (?1, ?2, ?3, ?4, ?5, 'WKB')")
                .arg(q(kGeometryColumns)));
        addGc.bindText(1, n.stem);
        addGc.bindText(2, kGeometry);
        addGc.bindInt64(3, fdoGeometryType(kind));
        // XY and Unknown count as 2, XYZ and XYM as 3, XYZM as 4.
        addGc.bindInt64(4, dim == TGIS_DimensionType::XYZM ? 4 : (dim == TGIS_DimensionType::XY || dim == TGIS_DimensionType::Unknown) ? 2 : 3);
        if (srid > 0)
            addGc.bindInt64(5, srid);
        else
            addGc.bindNull(5);
        if (!delGc.exec() || !addGc.exec())
            return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));

        const TGIS_Extent e = layer.Extent();
        const QString setList = QStringLiteral("SHAPETYPE = ?2, DIMENSION = ?3, SRID = ?4, XMIN = ?5, YMIN = ?6, XMAX = ?7, "
                                               "YMAX = ?8, CODEPAGE = ?9");
        // The parameter numbers are the same in the UPDATE and the INSERT, so one function binds
        // both.
        auto bindCatalogue = [&](SqliteStatement& st) {
            st.bindText(1, n.stem);
            const bool known = kind != TGIS_ShapeType::Unknown;
            // A mixed layer has no single type, so the catalogue gets the layer's default, while
            // geometry_columns got 0 for any geometry.
            st.bindInt64(2, int(known ? kind : layer.DefaultShapeType()));
            st.bindInt64(3, int(dim != TGIS_DimensionType::Unknown ? dim : layer.DefaultDimension()));
            if (srid > 0)
                st.bindInt64(4, srid);
            else
                st.bindNull(4);
            for (int i = 0; i < 4; ++i) {
                // In the order of parameters 5 to 8: both minimums, then both maximums. The index
                // above takes them in pairs by axis instead.
                const double v[] = {e.XMin, e.YMin, e.XMax, e.YMax};
                if (e.isEmpty())
                    st.bindNull(5 + i);
                else
                    st.bindDouble(5 + i, v[i]);
            }
            st.bindInt64(9, layer.CodePage());
        };
        // Updating in place keeps the layer's row where it is: the catalogue's order is the store's layer order.
        SqliteStatement upd =
            db.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE NAME = ?1 COLLATE NOCASE").arg(q(kCatalogue), setList));
        bindCatalogue(upd);
        if (!upd.exec())
            return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));
        // The count belongs to the latest statement, so it has to be read directly after the
        // UPDATE. 0 means that the catalogue has no row for this layer yet.
        if (db.changes() == 0) {
            SqliteStatement ins = db.prepare(
                QStringLiteral("INSERT INTO %1 (NAME, SHAPETYPE, DIMENSION, SRID, XMIN, YMIN, XMAX, YMAX, CODEPAGE) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                    .arg(q(kCatalogue)));
            bindCatalogue(ins);
            if (!ins.exec())
                return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));
        }
        // In place this ends the transaction begun by settle. Each return before this point leaves
        // it uncommitted, and SQLite undoes such a transaction when the connection closes.
        if (inPlace ? !db.exec(QStringLiteral("COMMIT")) : !tx->commit())
            return fail(issues, QStringLiteral("データベースに書き込めませんでした: %1").arg(db.lastError()));
    }
    if (inPlace) {
        // Closed first, so that the digests are read back through a fresh connection that sees the
        // committed rows.
        held.close();
        if (target.Rows)
            readDigests(file, n, *target.Rows);
        return true;
    }
    // Side files left over from an earlier database of this name would be taken by SQLite for the
    // new file's own and could be applied to it, so they are moved out along with the swap.
    QStringList stale;
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (QFileInfo::exists(file + QLatin1String(suffix)))
            stale << file + QLatin1String(suffix);
    QString error;
    // The held connection belongs to the old file: closed after the swap, it must
    // not delete the "-wal" that is the new file's by then.
    held.keepWalOnClose();
    if (!GisReplaceFiles({{tmpFile, file}}, stale, tmp->path() + QStringLiteral("/old"), &error))
        return fail(issues, error);
    // Read from the final path and not from the temporary file, because SavesRows compares the
    // recorded path with the target's.
    if (target.Rows)
        readDigests(file, n, *target.Rows);
    return true;
}

} // namespace

// ---------------------------------------------------------------- the layer

const TGIS_Storage* GisNativeStorage()
{
    // Created on the first call, which C++ makes thread-safe for a local static, and shared by the
    // layers from then on. It holds nothing but its format description.
    static const NativeStorage storage;
    return &storage;
}

QString TGIS_LayerSqlSqlite::TableStem(const QString& layerName)
{
    // " my-roads " becomes "my_roads". Other characters may stay, because the names are quoted
    // wherever they enter SQL.
    QString stem = layerName.trimmed();
    stem.replace(u'-', u'_');
    return stem;
}

bool TGIS_LayerSqlSqlite::IsNativeStore(const QString& file)
{
    SqliteDatabase db;
    // The file test comes first, so a folder or a missing path is answered without opening a
    // database. The file is opened for reading and is not changed.
    return QFileInfo(file).isFile() && db.open(file, SqliteDatabase::OpenMode::ReadOnly) && db.tableExists(kCatalogue);
}

QStringList TGIS_LayerSqlSqlite::ListLayers(const QString& file, QString* error)
{
    // An empty list can mean a database without layers or a failure. The two differ only in the
    // issues, whose text goes to *error.
    TGIS_IssueList issues;
    QStringList out;
    for (const TGIS_AvailableLayer& l : GisNativeStorage()->AvailableLayers(file, issues))
        out << l.Name;
    if (error)
        *error = GisIssueErrorText(issues);
    return out;
}

std::optional<TGIS_StorageSource> TGIS_LayerSqlSqlite::ResolveSource(QString* error) const
{
    auto s = TGIS_LayerVectorStored::ResolveSource(error);
    if (!s)
        return s;
    // A dialect set as a parameter on the layer goes before the one in the definition file, which
    // is read only when the parameter is empty. No dialect at all is accepted as SQLITE.
    QString dialect = SQLParameter(QStringLiteral("DIALECT"));
    if (dialect.isEmpty() && TGIS_LayerDefinition::IsDefinitionPath(Path()))
        if (const auto def = TGIS_LayerDefinition::FromPath(Path()))
            dialect = def->Dialect();
    // Compared without case and surrounding blanks, so " sqlite " passes. Any other dialect gives
    // no source, with the reason in *error when the caller wants it.
    if (!dialect.trimmed().isEmpty() && dialect.trimmed().compare(QStringLiteral("SQLITE"), Qt::CaseInsensitive) != 0) {
        if (error)
            *error = QStringLiteral("このレイヤー定義の方言 (%1) には対応していません").arg(dialect);
        return std::nullopt;
    }
    // When this name is empty too, Read falls back to the base name of the file.
    if (s->Layer.isEmpty())
        s->Layer = Name();
    return s;
}

const TGIS_Storage* TGIS_LayerSqlSqlite::StorageFor(const TGIS_StorageSource&, QString*) const
{
    return GisNativeStorage();
}

QString TGIS_LayerSqlSqlite::ReadStoredStyle(bool* found)
{
    // Set to false at once so that the early returns below need not do it. A missing file, table
    // or row comes back as an empty text with *found false.
    if (found)
        *found = false;
    QString error;
    const auto source = ResolveSource(&error);
    if (!source) {
        setLastError(error);
        return {};
    }
    SqliteDatabase db;
    if (!db.open(platform::resolvePathCase(source->File), SqliteDatabase::OpenMode::ReadOnly) || !db.tableExists(kStyleTable))
        return {};
    // As in Read, a row under the table stem is preferred to one under the layer name as given.
    SqliteStatement st = db.prepare(QStringLiteral("SELECT STYLE FROM %1 WHERE NAME = ?1 COLLATE NOCASE OR NAME = ?2 "
                                                   "COLLATE NOCASE ORDER BY (NAME = ?1 COLLATE NOCASE) DESC LIMIT 1")
                                        .arg(q(kStyleTable)));
    st.bindText(1, TableStem(source->Layer));
    st.bindText(2, source->Layer);
    if (!st.next())
        return {};
    // An empty style that is stored counts as found, which the returned text alone could not tell.
    if (found)
        *found = true;
    return textValue(st, 0);
}

bool TGIS_LayerSqlSqlite::WriteStoredStyle(const QString& styleText)
{
    QString error;
    const auto source = ResolveSource(&error);
    if (!source) {
        setLastError(error);
        return false;
    }
    const QString file = platform::resolvePathCase(source->File);
    SqliteDatabase db;
    // Takes the detail as an argument because the database's message has to be fetched at the
    // point of failure.
    auto failed = [&](const QString& detail) {
        setLastError(QStringLiteral("スタイルを保存できませんでした: %1\n%2").arg(file, detail));
        return false;
    };
    // A style belongs to a stored layer, so no new database is made for it.
    if (!QFileInfo::exists(file) || !db.open(file, SqliteDatabase::OpenMode::ReadWrite))
        return failed(db.lastError());
    // Creating the table and writing the row are one transaction, so a failure does not leave an
    // empty style table behind.
    SqliteTransaction tx(db);
    if (!db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (NAME TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, STYLE TEXT)")
                     .arg(q(kStyleTable))))
        return failed(db.lastError());
    // Stored under the stem, the name that ReadStoredStyle looks for first.
    const QString stem = TableStem(source->Layer);
    SqliteStatement upd = db.prepare(QStringLiteral("UPDATE %1 SET STYLE = ?2 WHERE NAME = ?1 COLLATE NOCASE").arg(q(kStyleTable)));
    upd.bindText(1, stem);
    upd.bindText(2, styleText);
    if (!upd.exec())
        return failed(db.lastError());
    // No row was updated, so the layer has no style yet and gets a new row. The count must be read
    // before another statement runs.
    if (db.changes() == 0) {
        SqliteStatement ins = db.prepare(QStringLiteral("INSERT INTO %1 (NAME, STYLE) VALUES (?1, ?2)").arg(q(kStyleTable)));
        ins.bindText(1, stem);
        ins.bindText(2, styleText);
        if (!ins.exec())
            return failed(db.lastError());
    }
    if (!tx.commit())
        return failed(db.lastError());
    return true;
}

bool TGIS_LayerSqlSqlite::ApplyStoredStyle()
{
    bool found = false;
    const QString text = ReadStoredStyle(&found);
    if (!found) {
        setLastError(QStringLiteral("保存されたスタイルがありません: %1").arg(Name()));
        return false;
    }
    // The text is parsed into a separate list, so a style that cannot be parsed leaves the layer's
    // present parameters as they are.
    TGIS_ParamsList params;
    QString error;
    if (!GisParseStyle(text.toUtf8(), params, &error)) {
        setLastError(error);
        return false;
    }
    // Replaces the whole list: settings that the stored style does not mention are not carried
    // over from before.
    ParamsList() = params;
    return true;
}
