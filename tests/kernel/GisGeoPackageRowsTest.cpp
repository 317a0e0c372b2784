// GeoPackage tables read row by row with SQLite give the layer that GDAL's
// feature loop gives: the same shapes, UIDs, geometries and values, also for
// rows GDAL reads in its own way (handed to GDAL one by one).
#include "kernel/GisFileMarks.h"
#include "kernel/GisGdalError.h"
#include "kernel/GisGeoPackageRows.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/GisWkb.h"
#include "platform/sqlite/Sqlite.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstring>
#include <deque>
#include <vector>

namespace {

// What a read gives: the fields, and every shape with its UID.
class CollectingSink : public TGIS_StorageSink {
public:
    void SetLayerInfo(TGIS_ShapeType type, TGIS_DimensionType dim, TGIS_CSCoordinateSystemPtr, int) override
    {
        Type = type;
        Dim = dim;
    }
    int AddField(const QString& name, TGIS_FieldType type, int width, int decimals) override
    {
        Fields.push_back({name, type, width, decimals, int(Fields.size()), false});
        return int(Fields.size()) - 1;
    }
    TGIS_Shape* AddShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim) override
    {
        Uids.push_back(uid);
        return &Shapes.emplace_back(type, dim);
    }
    TGIS_ShapeType Type = TGIS_ShapeType::Unknown;
    TGIS_DimensionType Dim = TGIS_DimensionType::Unknown;
    std::vector<TGIS_FieldInfo> Fields;
    std::vector<TGIS_Uid> Uids;
    std::deque<TGIS_Shape> Shapes;
};

struct Row {
    const char* wkt; // nullptr: no geometry
    int i;
    long long i64;
    double r;
    const char* t;
    bool nulls; // every field null
};

// A table of every geometry kind and field kind this reader takes, GDAL-written.
void writeTable(const QString& path)
{
    GisGdalInit();
    GDALDriverH drv = GDALGetDriverByName("GPKG");
    GDALDatasetH ds = GDALCreate(drv, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_TRUE(ds);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 6677);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "mixed", srs, wkbUnknown, nullptr);
    OSRRelease(srs);
    ASSERT_TRUE(layer);
    auto field = [&](const char* name, OGRFieldType type, OGRFieldSubType sub, int width, int precision) {
        OGRFieldDefnH fd = OGR_Fld_Create(name, type);
        OGR_Fld_SetSubType(fd, sub);
        OGR_Fld_SetWidth(fd, width);
        OGR_Fld_SetPrecision(fd, precision);
        OGR_L_CreateField(layer, fd, TRUE);
        OGR_Fld_Destroy(fd);
    };
    field("i", OFTInteger, OFSTNone, 0, 0);
    field("i64", OFTInteger64, OFSTNone, 0, 0);
    field("r", OFTReal, OFSTNone, 0, 0);
    field("r2", OFTReal, OFSTNone, 10, 2);
    field("t", OFTString, OFSTNone, 20, 0);
    field("b", OFTInteger, OFSTBoolean, 0, 0);
    const Row rows[] = {
        {"POINT (10.5 20.25)", 1, 10000000000LL, 1.5, "点", false},
        {"POINT Z (1 2 3)", -7, -1, -0.25, "", false},
        {"LINESTRING (0 0,10 0,10 10)", 0, 0, 2.0, "line", false},
        {"POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))", 3, 3, 3.75, "ring", false},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", 4, 4, 4.0, "two", false},
        {"MULTIPOINT ((1 1),(2 2))", 5, 5, 5.0, "pts", false},
        {nullptr, 6, 6, 6.0, "none", false},
        {"POINT EMPTY", 7, 7, 7.0, "empty", false},
        {"LINESTRING EMPTY", 8, 8, 8.0, "empty line", false},
        {"CIRCULARSTRING (0 0,1 1,2 0)", 9, 9, 9.0, "curve", false},
        {"GEOMETRYCOLLECTION (POINT (1 1),LINESTRING (0 0,1 1))", 10, 10, 10.0, "mixed", false},
        {"POINT (3 4)", 0, 0, 0, nullptr, true},
        {"POINT (5 6)", 11, 11, 11.5, "odd values", false},
        {"POINT (7 8)", 12, 12, 12.0, "odd values", false},
        {"POINT (0 0)", 13, 13, 13.0, "half a point", false},
        {"POINT (0 0)", 14, 14, 14.0, "NaN point", false},
        {"POINT (0 0)", 15, 15, 15.0, "big-endian point", false},
    };
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (const Row& r : rows) {
        OGRFeatureH f = OGR_F_Create(defn);
        if (!r.nulls) {
            OGR_F_SetFieldInteger(f, 0, r.i);
            OGR_F_SetFieldInteger64(f, 1, r.i64);
            OGR_F_SetFieldDouble(f, 2, r.r);
            OGR_F_SetFieldDouble(f, 3, r.r + 0.005);
            OGR_F_SetFieldString(f, 4, r.t);
            OGR_F_SetFieldInteger(f, 5, r.i % 2 != 0);
        } else {
            for (int k = 0; k < 6; ++k)
                OGR_F_SetFieldNull(f, k);
        }
        if (r.wkt) {
            OGRGeometryH g = nullptr;
            char* text = const_cast<char*>(r.wkt);
            ASSERT_EQ(OGR_G_CreateFromWkt(&text, nullptr, &g), OGRERR_NONE) << r.wkt;
            OGR_F_SetGeometryDirectly(f, g);
        }
        ASSERT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    }
    // Values that SQLite's typing lets a column hold whatever GDAL declared:
    // GDAL reads these in its own way (through GDAL's SQL: the table's
    // triggers call GDAL's functions).
    for (const char* sql : {"UPDATE mixed SET i = 'text', i64 = 2.5, t = 42 WHERE fid = 13",
                            "UPDATE mixed SET i = 5000000000, r2 = x'00ff' WHERE fid = 14",
                            // A whole number in a column of reals is read as a real.
                            "UPDATE mixed SET r = 7 WHERE fid = 2",
                            // Points as other writers store them: one coordinate NaN, both
                            // NaN without the blob's empty flag, big-endian WKB.
                            "UPDATE mixed SET geom = x'47500001151a00000101000000000000000000f87f0000000000001440' "
                            "WHERE fid = 15",
                            "UPDATE mixed SET geom = x'47500001151a00000101000000000000000000f87f000000000000f87f' "
                            "WHERE fid = 16",
                            "UPDATE mixed SET geom = x'47500001151a000000000000013ff80000000000004004000000000000' "
                            "WHERE fid = 17"}) {
        GDALDatasetExecuteSQL(ds, sql, nullptr, nullptr);
        EXPECT_EQ(CPLGetLastErrorType(), CE_None) << sql << ": " << CPLGetLastErrorMsg();
    }
    GDALClose(ds);
}

// A new GeoPackage with one point table of that name; *layer null when it cannot be made.
GDALDatasetH newPointTable(const QString& path, const char* name, OGRLayerH* layer)
{
    GisGdalInit();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    *layer = ds ? GDALDatasetCreateLayer(ds, name, nullptr, wkbPoint, nullptr) : nullptr;
    return ds;
}

void read(const QString& path, bool gdalFeatures, CollectingSink& sink, TGIS_IssueList& issues)
{
    TGIS_StorageSource source;
    source.File = path;
    source.Layer = QStringLiteral("mixed");
    source.GdalFeatures = gdalFeatures;
    const TGIS_Storage* storage = GisOgrStorageFor(*GisStorageFormatById(QStringLiteral("GPKG")));
    ASSERT_TRUE(storage);
    ASSERT_TRUE(storage->Read(source, sink, issues)) << GisIssueErrorText(issues).toStdString();
}

} // namespace

TEST(GisGeoPackageRows, TheLayerIsTheOneGdalsFeaturesGive)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.gpkg"));
    writeTable(path);
    CollectingSink gdal, rows;
    TGIS_IssueList gdalIssues, rowIssues;
    read(path, true, gdal, gdalIssues);
    read(path, false, rows, rowIssues);

    ASSERT_EQ(gdal.Fields.size(), 6u);
    EXPECT_EQ(rows.Type, gdal.Type);
    EXPECT_EQ(rows.Dim, gdal.Dim);
    ASSERT_EQ(rows.Fields.size(), gdal.Fields.size());
    for (size_t k = 0; k < gdal.Fields.size(); ++k) {
        EXPECT_EQ(rows.Fields[k].Name, gdal.Fields[k].Name);
        EXPECT_EQ(rows.Fields[k].FieldType, gdal.Fields[k].FieldType);
    }
    ASSERT_EQ(gdal.Shapes.size(), 17u);
    ASSERT_EQ(rows.Shapes.size(), gdal.Shapes.size());
    EXPECT_EQ(rows.Uids, gdal.Uids);
    for (size_t i = 0; i < gdal.Shapes.size(); ++i) {
        const TGIS_Shape& a = gdal.Shapes[i];
        const TGIS_Shape& b = rows.Shapes[i];
        SCOPED_TRACE(testing::Message() << "row " << i + 1);
        EXPECT_EQ(b.ShapeType(), a.ShapeType());
        EXPECT_EQ(b.Dimension(), a.Dimension());
        EXPECT_EQ(GisShapeToWkb(b), GisShapeToWkb(a));
        for (int slot = 0; slot < 6; ++slot) {
            const QVariant va = a.GetFieldBySlot(slot), vb = b.GetFieldBySlot(slot);
            EXPECT_EQ(vb.typeId(), va.typeId()) << "slot " << slot;
            EXPECT_EQ(vb, va) << "slot " << slot << ": " << va.toString().toStdString();
        }
    }
    // The things checked did happen: a curve made into a line, a 64-bit and a
    // texts' value, nulls and an empty point.
    EXPECT_GT(gdal.Shapes[9].GetNumPoints(), 3);
    EXPECT_EQ(gdal.Shapes[0].GetFieldBySlot(1).toLongLong(), 10000000000LL);
    EXPECT_EQ(gdal.Shapes[0].GetFieldBySlot(4).toString(), QStringLiteral("点"));
    EXPECT_FALSE(gdal.Shapes[11].GetFieldBySlot(0).isValid());
    EXPECT_EQ(gdal.Shapes[7].GetNumPoints(), 0);
    EXPECT_EQ(gdal.Shapes[14].ShapeType(), TGIS_ShapeType::Point);
    EXPECT_EQ(gdal.Shapes[14].GetNumPoints(), 0);
    EXPECT_EQ(gdal.Shapes[15].GetNumPoints(), 0);
    ASSERT_EQ(gdal.Shapes[16].GetNumPoints(), 1);
    EXPECT_EQ(gdal.Shapes[16].GetPoint(0, 0).X, 1.5);
    EXPECT_EQ(rowIssues.size(), gdalIssues.size());
}

// The blob header: the WKB after the envelope the flags name; GDAL's own kinds and bad headers are refused.
TEST(GisGeoPackageRows, BlobHeaders)
{
    const QByteArray wkb = QByteArray::fromHex("0101000000000000000000f03f0000000000000040");
    struct Case {
        const char* header;
        bool ok;
        bool empty;
    } cases[] = {
        {"47500001e6100000", true, false},  // no envelope
        {"47500003e6100000" "0000000000000000000000000000000000000000000000000000000000000000", true, false},
        {"47500011e6100000", true, true},   // empty
        {"47500021e6100000", false, false}, // extended kinds
        {"4750000be6100000", false, false}, // envelope code 5
        {"47500009e6100000", false, false}, // an envelope of 64 bytes that is not there
        {"58590001e6100000", false, false}, // not "GP"
    };
    for (const Case& c : cases) {
        const QByteArray blob = QByteArray::fromHex(c.header) + wkb;
        QByteArrayView got;
        bool empty = false;
        EXPECT_EQ(GisGpkgBlobWkb(blob, &got, &empty), c.ok) << c.header;
        if (c.ok) {
            EXPECT_EQ(got, QByteArrayView(wkb)) << c.header;
            EXPECT_EQ(empty, c.empty) << c.header;
        }
    }
}

// Rows are read ahead in runs of some thousands: a table of several runs and
// a part of one gives every row in its order, with its values.
TEST(GisGeoPackageRows, ManyRowsComeInTheirOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.gpkg"));
    OGRLayerH layer = nullptr;
    GDALDatasetH ds = newPointTable(path, "many", &layer);
    ASSERT_TRUE(layer);
    OGRFieldDefnH fd = OGR_Fld_Create("t", OFTString);
    OGR_L_CreateField(layer, fd, TRUE);
    OGR_Fld_Destroy(fd);
    constexpr int kRows = 5000;
    GDALDatasetStartTransaction(ds, FALSE);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < kRows; ++i) {
        OGRFeatureH f = OGR_F_Create(defn);
        if (i % 7 != 3)
            OGR_F_SetFieldString(f, 0, QByteArray::number(i * 3).constData());
        if (i % 11 != 5) {
            OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(g, 0, i * 0.5, -i);
            OGR_F_SetGeometryDirectly(f, g);
        }
        ASSERT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    }
    GDALDatasetCommitTransaction(ds);
    // Rows deleted here and there: the ids have gaps.
    GDALDatasetExecuteSQL(ds, "DELETE FROM many WHERE fid % 1000 = 17", nullptr, nullptr);
    GDALClose(ds);

    auto readMany = [&](bool gdalFeatures, CollectingSink& sink) {
        TGIS_StorageSource source;
        source.File = path;
        source.GdalFeatures = gdalFeatures;
        TGIS_IssueList issues;
        const TGIS_Storage* storage = GisOgrStorageFor(*GisStorageFormatById(QStringLiteral("GPKG")));
        ASSERT_TRUE(storage);
        ASSERT_TRUE(storage->Read(source, sink, issues)) << GisIssueErrorText(issues).toStdString();
    };
    CollectingSink gdal, rows;
    readMany(true, gdal);
    readMany(false, rows);
    ASSERT_EQ(gdal.Shapes.size(), size_t(kRows - 5));
    ASSERT_EQ(rows.Uids, gdal.Uids);
    for (size_t i = 0; i < gdal.Shapes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "shape " << i);
        EXPECT_EQ(rows.Shapes[i].ShapeType(), gdal.Shapes[i].ShapeType());
        EXPECT_EQ(GisShapeToWkb(rows.Shapes[i]), GisShapeToWkb(gdal.Shapes[i]));
        EXPECT_EQ(rows.Shapes[i].GetFieldBySlot(0), gdal.Shapes[i].GetFieldBySlot(0));
    }
    EXPECT_EQ(gdal.Shapes.back().GetFieldBySlot(0).toString(), QStringLiteral("14997"));
}

// The row count of the contents table only makes room ahead: a count far
// above or below the rows there are gives every row all the same.
TEST(GisGeoPackageRows, TheStatedCountIsOnlyAHint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stated.gpkg"));
    OGRLayerH layer = nullptr;
    GDALDatasetH ds = newPointTable(path, "stated", &layer);
    ASSERT_TRUE(layer);
    constexpr int kRows = 3000;
    GDALDatasetStartTransaction(ds, FALSE);
    for (int i = 0; i < kRows; ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(g, 0, i, -i);
        OGR_F_SetGeometryDirectly(f, g);
        ASSERT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    }
    GDALDatasetCommitTransaction(ds);
    GDALClose(ds);
    {
        GisGeoPackageRows rows;
        ASSERT_TRUE(rows.Open(path, QStringLiteral("stated"), QStringLiteral("fid"), QStringLiteral("geom"), {}));
        EXPECT_EQ(rows.StatedCount(), kRows);
    }
    for (const char* stated : {"1000000000000", "2", "NULL"}) {
        SCOPED_TRACE(stated);
        ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
        ASSERT_TRUE(ds);
        GDALDatasetExecuteSQL(ds, QByteArray("UPDATE gpkg_ogr_contents SET feature_count = ").append(stated).constData(),
                              nullptr, nullptr);
        GDALClose(ds);
        std::unique_ptr<TGIS_LayerVector> l = GisCreateLayer(QString(), path);
        ASSERT_TRUE(l);
        ASSERT_TRUE(l->Open()) << l->LastError().toStdString();
        ASSERT_EQ(l->ShapeCount(), kRows);
        for (int i : {0, 1, kRows / 2, kRows - 1})
            EXPECT_EQ(l->ShapeAt(i)->GetPoint(0, 0), TGIS_Point(i, -i)) << i;
    }
}

// Each row's digest taken in the read is the one a save takes of the row as
// it is stored (every column in the table's order, SQLite's own values), in
// a table whose geometry and id are not its first columns, with texts,
// nulls, reals and a number where a geometry should be, over rows read on
// the reading thread and on the caller's.
TEST(GisGeoPackageRows, TheReadsDigestsAreTheSaveChecks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("digests.gpkg"));
    OGRLayerH layer = nullptr;
    GDALDatasetH ds = newPointTable(path, "first", &layer);
    ASSERT_TRUE(layer);
    GDALClose(ds);
    for (int rowsInTable : {3, 5000}) {
        SCOPED_TRACE(rowsInTable);
        const QString table = QStringLiteral("t%1").arg(rowsInTable);
        {
            platform::SqliteDatabase db;
            ASSERT_TRUE(db.open(path, platform::SqliteDatabase::OpenMode::ReadWrite));
            ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE %1 (t TEXT, fid INTEGER PRIMARY KEY, n REAL, geom POINT, k INTEGER)")
                                    .arg(table)));
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) "
                                               "VALUES ('%1', 'features', '%1', 0)")
                                    .arg(table)));
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO gpkg_geometry_columns VALUES ('%1', 'geom', 'POINT', 0, 0, 0)")
                                    .arg(table)));
            ASSERT_TRUE(db.exec(QStringLiteral("BEGIN")));
            platform::SqliteStatement insert =
                db.prepare(QStringLiteral("INSERT INTO %1 (fid, t, n, geom, k) VALUES (?1, ?2, ?3, ?4, ?5)").arg(table));
            ASSERT_TRUE(insert.isValid());
            for (int i = 0; i < rowsInTable; ++i) {
                insert.reset();
                insert.bindInt64(1, 10 + 2 * i);
                if (i % 5 == 1)
                    insert.bindNull(2);
                else
                    insert.bindText(2, QStringLiteral("行 %1").arg(i));
                insert.bindDouble(3, i * 0.25);
                if (i % 97 == 2) {
                    insert.bindInt64(4, i); // a number where the geometry should be
                } else {
                    // A point blob: the "GP" header without an envelope, then WKB.
                    QByteArray blob("GP\0\x01\0\0\0\0", 8);
                    blob.append(char(1)).append("\x01\0\0\0", 4);
                    const double xy[2] = {i * 1.5, -i * 0.5};
                    blob.append(reinterpret_cast<const char*>(xy), sizeof xy);
                    insert.bindBlob(4, blob);
                }
                if (i % 3 == 0)
                    insert.bindNull(5);
                else
                    insert.bindInt64(5, i * 7);
                ASSERT_EQ(insert.step(), platform::SqliteStatement::StepResult::Done) << i;
            }
            ASSERT_TRUE(db.exec(QStringLiteral("COMMIT")));
        }
        GisGeoPackageRows rows;
        ASSERT_TRUE(rows.Open(path, table, QStringLiteral("fid"), QStringLiteral("geom"),
                              {QStringLiteral("k"), QStringLiteral("t"), QStringLiteral("n")}, true));
        ASSERT_TRUE(rows.HasDigests());
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(path, platform::SqliteDatabase::OpenMode::ReadOnly));
        platform::SqliteStatement probe = db.prepare(QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid = ?1").arg(table));
        ASSERT_TRUE(probe.isValid());
        int seen = 0;
        while (rows.Next()) {
            const int i = seen++;
            ASSERT_EQ(rows.Fid(), 10 + 2 * i);
            probe.reset();
            probe.bindInt64(1, rows.Fid());
            ASSERT_TRUE(probe.next());
            ASSERT_EQ(rows.Digest(), GisSqliteRowDigest(probe, 1)) << "row " << i;
            // The values as read beside the digest.
            EXPECT_EQ(rows.Kind(0), i % 3 == 0 ? GisGeoPackageRows::Held::Null : GisGeoPackageRows::Held::Integer);
            if (i % 3 != 0) {
                EXPECT_EQ(rows.Integer(0), i * 7);
            }
            EXPECT_EQ(rows.Kind(1), i % 5 == 1 ? GisGeoPackageRows::Held::Null : GisGeoPackageRows::Held::Text);
            EXPECT_EQ(rows.Real(2), i * 0.25);
            if (i % 97 == 2) {
                EXPECT_EQ(rows.Geometry().toByteArray(), QByteArray::number(i));
            } else {
                ASSERT_EQ(rows.Geometry().size(), 29);
                double x = 0;
                std::memcpy(&x, rows.Geometry().data() + 13, sizeof x);
                EXPECT_EQ(x, i * 1.5);
            }
        }
        EXPECT_EQ(rows.Error(), QString());
        EXPECT_EQ(seen, rowsInTable);
    }
}
