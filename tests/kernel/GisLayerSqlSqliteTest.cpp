/*
 * Saves small sample layers into a SQLite store in a temporary folder and checks the outcome from
 * several sides: through a second layer object, by plain SQL and through GDAL. A definition file
 * beside the store names the layer and the store file, and a layer given the path of that file
 * finds both. The fixture's saveSample writes the starting state, a layer with shapes 1 and 3.
 * Some tests then change or lock the store from another connection before the layer saves or opens
 * again. Where a save must fail, the bytes of the store are compared before and after.
 */
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisParams.h"
#include "kernel/GisStyleFile.h"
#include "kernel/GisStorage.h"

#include "StorageTestSupport.h"
#include "support/TestSupport.h"
#include "platform/TextCodec.h"
#include "platform/sqlite/Sqlite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace {

using platform::SqliteDatabase;
using platform::SqliteStatement;

// The fields compared after a round trip. The last one has a Japanese name, so column names
// outside ASCII are covered too.
const QStringList kAllFields{QStringLiteral("NAME"), QStringLiteral("CODE"), QStringLiteral("AREA"), QStringLiteral("RATIO"),
                             QStringLiteral("FLAG"), QStringLiteral("DAY"),  QStringLiteral("名称")};

// The definition file the program writes for a SQLite layer.
QString writeDefinition(const QString& folder, const QString& layer, const QString& store)
{
    // The store may be a bare file name, which is looked up in the folder of the definition file,
    // or a full path as in the build test.
    TGIS_LayerDefinition d = TGIS_LayerDefinition::FromText(
        QStringLiteral("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=%1\r\nSqlite=%2\r\nStorage=Native\r\n")
            .arg(layer, store));
    // The file is named after the layer, so several layers of one store can have their definitions
    // side by side in the same folder.
    const QString path = folder + u'/' + layer + QStringLiteral(".ttkls");
    EXPECT_TRUE(d.Save(path));
    return path;
}

storagetest::SampleSpec polygonsZ()
{
    storagetest::SampleSpec s;
    s.type = TGIS_ShapeType::Polygon;
    s.z = true;
    return s;
}

// Returns the first column of the first row, or an invalid QVariant when there is no row. Its
// toInt() is 0, so a missing row fails the comparisons with counts and codes above zero.
// Parameters are numbered from 1 in SQLite, hence i + 1.
QVariant scalar(SqliteDatabase& db, const QString& sql, const QVariantList& values = {})
{
    SqliteStatement st = db.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    return st.next() ? st.value(0) : QVariant();
}

class NativeStore : public testing::Test {
protected:
    QTemporaryDir dir;
    QString store() const { return dir.filePath(QStringLiteral("store.sqlite")); }

    // A saved layer of the sample, with shape 2 deleted (UIDs 1 and 3 stay).
    void saveSample(const QString& name, TGIS_LayerSqlSqlite& l)
    {
        // The path gives the layer its folder, against which the bare store name is resolved. That
        // leads to the same file as store().
        l.SetPath(writeDefinition(dir.path(), name, QStringLiteral("store.sqlite")));
        l.SetName(name);
        l.SetCodePage(932);
        storagetest::fillSample(l, polygonsZ());
        // Deleting before the first save leaves a gap in the UIDs, which the store has to keep
        // instead of numbering the shapes afresh.
        ASSERT_TRUE(l.DeleteShape(2));
        // An ASSERT in a helper leaves the helper and not the test that called it, so a failed
        // save here is followed by further failures in the caller.
        ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
    }
};

TEST_F(NativeStore, RoundTripKeepsGeometryZAttributesSystemAndUids)
{
    TGIS_LayerSqlSqlite out;
    saveSample(QStringLiteral("roads"), out);
    EXPECT_FALSE(out.MustSave());

    TGIS_LayerSqlSqlite in;
    // Just the path is handed over. Name, code page, coordinate system and shape type must
    // therefore come from the definition and the store.
    in.SetPath(out.Path());
    ASSERT_TRUE(in.Open()) << in.LastError().toStdString();
    EXPECT_EQ(in.Name(), QStringLiteral("roads"));
    storagetest::expectSameShapes(out, in, {1e-12, true, kAllFields});
    EXPECT_TRUE(storagetest::sameSystem(out.CS(), in.CS()));
    EXPECT_EQ(in.CS()->EPSG(), 6677);
    EXPECT_EQ(in.CodePage(), 932);
    EXPECT_EQ(in.DefaultShapeType(), TGIS_ShapeType::Polygon);
    EXPECT_EQ(in.DefaultDimension(), TGIS_DimensionType::XYZ);
    ASSERT_NE(in.GetShape(3), nullptr);
    EXPECT_EQ(in.GetShape(2), nullptr);
    // With shape 2 missing the UIDs are 1 and 3, so the highest is 3 although two shapes are
    // stored.
    EXPECT_EQ(in.GetLastUid(), 3);
    ASSERT_EQ(in.FieldCount(), out.FieldCount());
    for (int i = 0; i < in.FieldCount(); ++i) {
        EXPECT_EQ(in.FieldInfo(i).Name, out.FieldInfo(i).Name);
        EXPECT_EQ(in.FieldInfo(i).FieldType, out.FieldInfo(i).FieldType) << out.FieldInfo(i).Name.toStdString();
        // SQLite does not enforce declared lengths, so a lost width or number of decimals would
        // not show in the values and is compared by itself.
        EXPECT_EQ(in.FieldInfo(i).Width, out.FieldInfo(i).Width) << out.FieldInfo(i).Name.toStdString();
        EXPECT_EQ(in.FieldInfo(i).Decimals, out.FieldInfo(i).Decimals) << out.FieldInfo(i).Name.toStdString();
    }
    // ShapeAt takes a position, not a UID: position 1 is the second shape read, the one with UID
    // 3.
    EXPECT_TRUE(in.ShapeAt(1)->GetField(QStringLiteral("AREA")).isNull()) << "nulls stay null";
}

TEST_F(NativeStore, GdalReadsTheSameFeatures)
{
    TGIS_LayerSqlSqlite out;
    saveSample(QStringLiteral("roads"), out);
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(store().toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    ASSERT_EQ(GDALDatasetGetLayerCount(ds), 1) << "only the layer's view is a GDAL layer";
    OGRLayerH l = GDALDatasetGetLayerByName(ds, "roads");
    ASSERT_TRUE(l);
    OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(l);
    ASSERT_TRUE(srs);
    // A null key asks for the code of the coordinate system as a whole instead of one of its
    // parts.
    EXPECT_STREQ(OSRGetAuthorityCode(srs, nullptr), "6677");
    std::vector<GIntBig> fids;
    OGR_L_ResetReading(l);
    while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
        fids.push_back(OGR_F_GetFID(f));
        // The feature id GDAL reports is the UID of the shape, which lets the two be matched
        // without relying on order.
        const TGIS_Shape* s = out.GetShape(OGR_F_GetFID(f));
        EXPECT_TRUE(s);
        // A plain check is used instead of an ASSERT, so a feature without its shape is still
        // destroyed below and the loop goes on to the next.
        if (s) {
            EXPECT_EQ(QString::fromUtf8(OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "NAME"))),
                      s->GetFieldAsText(QStringLiteral("NAME")));
            EXPECT_EQ(OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "CODE")), s->GetField(QStringLiteral("CODE")).toInt());
            // The geometry belongs to the feature, so it must be used before OGR_F_Destroy.
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            ASSERT_TRUE(g);
            EXPECT_TRUE(OGR_G_Is3D(g));
            EXPECT_NEAR(OGR_G_Area(g), s->Area(), 1e-6);
        }
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    // Compares ids and order together: a renumbered, missing or doubled feature would change the
    // list.
    EXPECT_EQ(fids, (std::vector<GIntBig>{1, 3}));
}

TEST_F(NativeStore, LayoutKeepsTheNamesOtherToolsQuery)
{
    TGIS_LayerSqlSqlite first, second;
    // The hyphen is not kept in table names: a-b is stored as a_b, which is what the list and the
    // tables below show.
    saveSample(QStringLiteral("a-b"), first);
    saveSample(QStringLiteral("roads"), second);
    // Saving the first layer again must keep the second and the catalogue's order.
    first.ShapeAt(0)->SetField(QStringLiteral("NAME"), QStringLiteral("変更"));
    ASSERT_TRUE(first.SaveAll());
    EXPECT_EQ(TGIS_LayerSqlSqlite::ListLayers(store()), (QStringList{QStringLiteral("a_b"), QStringLiteral("roads")}));
    EXPECT_TRUE(TGIS_LayerSqlSqlite::IsNativeStore(store()));

    SqliteDatabase db;
    ASSERT_TRUE(db.open(store(), SqliteDatabase::OpenMode::ReadOnly));
    // A layer has a table ending in _FEA for attributes and one ending in _GEO for geometry,
    // beside the catalogue tables shared by the layers. Outside queries use these names directly,
    // so renaming one would break them.
    for (const char* t : {"ttkGISLayerSQL", "a_b_FEA", "a_b_GEO", "roads_FEA", "roads_GEO", "geometry_columns", "spatial_ref_sys"})
        EXPECT_TRUE(db.tableExists(QString::fromLatin1(t))) << t;
    EXPECT_EQ(db.columnNames(QStringLiteral("a_b_FEA")).first(), QStringLiteral("UID"));
    // The spatial index has one entry per stored shape, so the deleted shape 2 must not have left
    // one.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM rtree_roads_GEO")).toInt(), 2);
    // One of the two boxes lies beyond this limit, which shows that the index holds the real
    // extents of the shapes and not the same box twice.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM rtree_roads_GEO WHERE minx > -19900")).toInt(), 1);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT geometry_format FROM geometry_columns WHERE f_table_name = 'roads'")).toString(),
              QStringLiteral("WKB"));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT NAME FROM a_b_FEA WHERE UID = 1")).toString(), QStringLiteral("変更"));
    // Both layers came from the same sample, so the old name here shows that the second save of
    // a_b did not reach into roads.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT NAME FROM roads_FEA WHERE UID = 1")).toString(), QStringLiteral("東京都千代田区"));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT SRID FROM ttkGISLayerSQL WHERE NAME = 'roads'")).toInt(), 6677);
}

TEST_F(NativeStore, ReadsWhatOutsideToolsChangedInTheAttributeTable)
{
    TGIS_LayerSqlSqlite out;
    saveSample(QStringLiteral("roads"), out);
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(store(), SqliteDatabase::OpenMode::ReadWrite));
        // A tool adds a text column, another rebuilds the table under new column names by plain SQL.
        ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE \"roads_FEA\" ADD COLUMN \"区分\" TEXT")));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE roads_FEA SET \"区分\" = 'A' WHERE UID = 3")));
        ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE [roads_FEA] RENAME TO [_TMP_TBL]")));
        // The rebuilt table calls the former NAME column 名前 and declares DAY as TEXT; the other
        // columns keep their names.
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE roads_FEA (UID INTEGER PRIMARY KEY, 名前 TEXT, CODE INTEGER, AREA REAL, "
                                           "RATIO REAL, FLAG INTEGER, DAY TEXT, 名称 TEXT, 区分 TEXT)")));
        // SELECT * copies by position, so the columns above have to stand in the order of the old
        // table, with the added 区分 at the end.
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO [roads_FEA] SELECT * FROM [_TMP_TBL]")));
        ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE [_TMP_TBL]")));
        // VACUUM rewrites the whole file. The connection then closes at the end of the block,
        // before the layer opens the store.
        ASSERT_TRUE(db.exec(QStringLiteral("VACUUM")));
    }
    TGIS_LayerSqlSqlite in;
    in.SetPath(out.Path());
    ASSERT_TRUE(in.Open()) << in.LastError().toStdString();
    // The fields follow the attribute table as it is now, not the layout at the time of the save.
    // UID is the key and is not listed among them.
    EXPECT_EQ(in.FieldNames(), (QStringList{QStringLiteral("名前"), QStringLiteral("CODE"), QStringLiteral("AREA"),
                                            QStringLiteral("RATIO"), QStringLiteral("FLAG"), QStringLiteral("DAY"),
                                            QStringLiteral("名称"), QStringLiteral("区分")}));
    EXPECT_EQ(in.GetShape(3)->GetFieldAsText(QStringLiteral("区分")), QStringLiteral("A"));
    EXPECT_EQ(in.GetShape(1)->GetFieldAsText(QStringLiteral("名前")), QStringLiteral("東京都千代田区"));
    // The rebuilt table declares the date column TEXT: it reads as the text stored.
    EXPECT_EQ(in.FieldInfo(in.FindField(QStringLiteral("DAY"))).FieldType, TGIS_FieldType::String);
    // The save wrote the date as ISO text. With the column declared TEXT there is nothing left to
    // mark it as a date, so that text appears unchanged.
    EXPECT_EQ(in.GetShape(1)->GetFieldAsText(QStringLiteral("DAY")), QStringLiteral("2024-01-02T00:00:00"));

    // The view other programs read was rebuilt on opening: GDAL sees the new columns.
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(store().toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    OGRLayerH l = GDALDatasetGetLayerByName(ds, "roads");
    ASSERT_TRUE(l);
    // The layer was opened but not saved in this test, so the view was renewed by Open itself.
    EXPECT_GE(OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(l), "区分"), 0);
    EXPECT_EQ(OGR_L_GetFeatureCount(l, TRUE), 2);
    GDALClose(ds);
}

TEST_F(NativeStore, NamesAndValuesNeverBecomeSql)
{
    // Both names contain a double quote, which would end a quoted identifier unless it is doubled.
    // What follows it would then run as a statement against the catalogue.
    const QString hostileLayer = QStringLiteral("x\"; DROP TABLE ttkGISLayerSQL; --'");
    const QString hostileField = QStringLiteral("f\"); DELETE FROM geometry_columns; --");
    TGIS_LayerSqlSqlite l;
    l.SetPath(dir.filePath(QStringLiteral("h.ttkls")));
    // The definition has no Layer line, so the layer name comes from SetName. The reading layer
    // below needs the same call for that reason.
    testsupport::writeFile(l.Path(), "[TatukGIS Layer]\r\nStorage=Native\r\nDialect=SQLITE\r\nSqlite=store.sqlite\r\n");
    l.SetName(hostileLayer);
    l.AddField(hostileField, TGIS_FieldType::String);
    TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
    s->AddPoint({1, 2});
    s->SetField(hostileField, QStringLiteral("'); DROP TABLE x; --"));
    ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
    TGIS_LayerSqlSqlite back;
    back.SetPath(l.Path());
    back.SetName(hostileLayer);
    ASSERT_TRUE(back.Open()) << back.LastError().toStdString();
    EXPECT_EQ(back.FieldNames(), QStringList{hostileField});
    EXPECT_EQ(back.ShapeAt(0)->GetFieldAsText(hostileField), QStringLiteral("'); DROP TABLE x; --"));
    SqliteDatabase db;
    ASSERT_TRUE(db.open(store(), SqliteDatabase::OpenMode::ReadOnly));
    // The two tables the hostile texts aim at still exist, and geometry_columns still has the row
    // of the saved layer.
    EXPECT_TRUE(db.tableExists(QStringLiteral("ttkGISLayerSQL")));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM geometry_columns")).toInt(), 1);
}

TEST_F(NativeStore, FailedSaveChangesNothing)
{
    TGIS_LayerSqlSqlite l;
    saveSample(QStringLiteral("roads"), l);
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(store(), SqliteDatabase::OpenMode::ReadWrite));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE other_FEA (a TEXT)")));
    }
    // Read after the block has closed its connection, so the table just created is part of the
    // bytes to compare with.
    const QByteArray before = testsupport::readFile(store());
    // A layer named "other_FEA" would need a view where a table of that name is; the others are reserved names.
    for (const char* name : {"other_FEA", "ttkGISLayerSQL", "sqlite_x"}) {
        l.SetName(QString::fromLatin1(name));
        // The definition still says roads, and the LAYER parameter takes precedence over it.
        // Without this line the layer name in the definition could be used in place of the one
        // under test.
        l.SetSQLParameter(QStringLiteral("LAYER"), QString::fromLatin1(name));
        // The layer has no edits since its save, so the flag is set by hand to make SaveAll do its
        // work.
        l.SetMustSave(true);
        EXPECT_FALSE(l.SaveAll()) << name;
        EXPECT_TRUE(l.MustSave()) << name;
        EXPECT_FALSE(l.LastError().isEmpty()) << name;
    }
    EXPECT_EQ(testsupport::readFile(store()), before);
    // No folder, hidden or not, may remain beside the store after a failed save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
}

// Another program in the middle of a write transaction: the save waits for it,
// then gives up without touching the file and keeps the edits for a later save.
TEST_F(NativeStore, SaveWhileAnotherWriterHoldsTheStoreFailsAndKeepsTheEdits)
{
    TGIS_LayerSqlSqlite l;
    saveSample(QStringLiteral("roads"), l);
    const QByteArray before = testsupport::readFile(store());
    ASSERT_TRUE(l.DeleteShape(3));
    ASSERT_TRUE(l.MustSave());
    {
        // No other handle to the file may be opened and closed in this process
        // while the lock is held: closing one drops the process's locks on it.
        SqliteDatabase other;
        ASSERT_TRUE(other.open(store(), SqliteDatabase::OpenMode::ReadWrite));
        // An exclusive transaction keeps other connections from writing at once, not merely from
        // the first change on. The table created next makes it a transaction with pending changes.
        ASSERT_TRUE(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(other.exec(QStringLiteral("CREATE TABLE pending (a TEXT)")));
        EXPECT_FALSE(l.SaveAll());
        EXPECT_TRUE(l.MustSave());
        EXPECT_FALSE(l.LastError().isEmpty());
        // Rolled back explicitly so that an error would be seen, and done before the file is read
        // again below.
        ASSERT_TRUE(other.rollback()) << other.lastError().toStdString();
    }
    EXPECT_EQ(testsupport::readFile(store()), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);

    // The same layer object tries again without a new edit: the deletion of shape 3 survived the
    // failed attempt and is written now.
    ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
    EXPECT_FALSE(l.MustSave());
    TGIS_LayerSqlSqlite in;
    in.SetPath(l.Path());
    ASSERT_TRUE(in.Open()) << in.LastError().toStdString();
    EXPECT_NE(in.GetShape(1), nullptr);
    EXPECT_EQ(in.GetShape(3), nullptr);
}

TEST_F(NativeStore, WhatAnotherProgramCommittedIntoTheWalSurvivesASave)
{
    TGIS_LayerSqlSqlite l;
    saveSample(QStringLiteral("roads"), l);
    // Another program works on the store in WAL mode and stays connected, so its
    // commit is still in "-wal" and not yet in the file itself.
    SqliteDatabase other;
    ASSERT_TRUE(other.open(store(), SqliteDatabase::OpenMode::ReadWrite));
    ASSERT_TRUE(other.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
    // Turns off the automatic checkpoint, which would otherwise copy commits from the log into the
    // main file at some point.
    ASSERT_TRUE(other.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")));
    ASSERT_TRUE(other.exec(QStringLiteral("CREATE TABLE notes (a TEXT)")));
    ASSERT_TRUE(other.exec(QStringLiteral("INSERT INTO notes VALUES ('kept')")));
    // Confirms the starting position. With an empty log the test would pass even if the save
    // ignored it.
    ASSERT_GT(QFileInfo(store() + QStringLiteral("-wal")).size(), 0);

    ASSERT_TRUE(l.DeleteShape(3));
    // The row in notes exists in the log alone at this point. A save that took the main file by
    // itself for the whole store would lose it.
    ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
    // Closed after the save, so the other program was connected the whole time. The checks that
    // follow use new connections.
    other.close();

    SqliteDatabase check;
    ASSERT_TRUE(check.open(store(), SqliteDatabase::OpenMode::ReadOnly));
    SqliteStatement st = check.prepare(QStringLiteral("SELECT a FROM notes"));
    ASSERT_TRUE(st.isValid()) << check.lastError().toStdString();
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), QStringLiteral("kept"));
    check.close();
    TGIS_LayerSqlSqlite in;
    in.SetPath(l.Path());
    ASSERT_TRUE(in.Open()) << in.LastError().toStdString();
    EXPECT_NE(in.GetShape(1), nullptr);
    EXPECT_EQ(in.GetShape(3), nullptr);
}

TEST_F(NativeStore, StoredStylesByLayerName)
{
    TGIS_LayerSqlSqlite l;
    saveSample(QStringLiteral("roads"), l);
    // Starts as true so that the false expected below must have been written by the call.
    bool found = true;
    EXPECT_TRUE(l.ReadStoredStyle(&found).isEmpty());
    EXPECT_FALSE(found);
    EXPECT_FALSE(l.ApplyStoredStyle());
    // This first text is replaced by the next write; the count of 1 at the end shows that a layer
    // has one stored style and not a history.
    ASSERT_TRUE(l.WriteStoredStyle(QStringLiteral("first")));
    l.Params().Area.Color = GisColorFromRGB(255, 0, 0);
    l.Params().Caption = QStringLiteral("道路");
    ASSERT_TRUE(l.WriteStoredStyle(QString::fromUtf8(GisFormatStyle(l.ParamsList()))));
    TGIS_LayerSqlSqlite other;
    // The second layer gets its path but is not opened. The style is found by the layer name in
    // the definition, without reading any shapes.
    other.SetPath(l.Path());
    EXPECT_EQ(other.ReadStoredStyle(&found), QString::fromUtf8(GisFormatStyle(l.ParamsList())));
    EXPECT_TRUE(found);
    ASSERT_TRUE(other.ApplyStoredStyle()) << other.LastError().toStdString();
    // Compares the parameters after parsing, so a setting lost between text and parameters would
    // be noticed even though the texts matched above.
    EXPECT_TRUE(other.ParamsList() == l.ParamsList());
    SqliteDatabase db;
    ASSERT_TRUE(db.open(store(), SqliteDatabase::OpenMode::ReadOnly));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM ttkGISStyle")).toInt(), 1);
}

TEST_F(NativeStore, ParametersWinOverTheDefinitionAndOtherDialectsAreRefused)
{
    TGIS_LayerSqlSqlite saved;
    saveSample(QStringLiteral("roads"), saved);
    // The inline definition names the store without its folder; the parameter has the full path.
    TGIS_LayerSqlSqlite l;
    l.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("roads"));
    l.SetSQLParameter(QStringLiteral("DIALECT"), QStringLiteral("SQLITE"));
    l.SetSQLParameter(QStringLiteral("Sqlite"), store());
    l.SetSQLParameter(QStringLiteral("ENGINEOPTIONS"), QStringLiteral("16"));
    // The definition itself stands in place of a path: its lines are separated by a backslash and
    // the letter n, and it ends in .ttkls. There is no folder to resolve store.sqlite against, so
    // opening depends on the full path in the parameter.
    l.SetPath(QStringLiteral("[TatukGIS Layer]\\nStorage=Native\\nSqlite=store.sqlite\\nDialect=SQLITE\\nLayer=roads\\n.ttkls"));
    ASSERT_TRUE(l.Open()) << l.LastError().toStdString();
    EXPECT_EQ(l.GetLastUid(), 3);
    // The parameter was set as Sqlite and is asked for as sqlite, so the names do not depend on
    // case. SetPath has not replaced its value either.
    EXPECT_EQ(l.SQLParameter(QStringLiteral("sqlite")), store());

    TGIS_LayerSqlSqlite access;
    access.SetPath(QStringLiteral("[TatukGIS Layer]\\nStorage=Native\\nLAYER=a\\nDIALECT=MSJET\\nADO=Provider=x;Data Source=a.mdb\\n.ttkls"));
    EXPECT_FALSE(access.Open());
    // The message must name the dialect, so that the user can see why the layer was refused.
    EXPECT_TRUE(access.LastError().contains(QStringLiteral("MSJET")));

    // A .sqlite path with its definition beside it opens as the definition says.
    auto bare = GisCreateLayer(QStringLiteral("roads"), store());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->ClassName(), QStringLiteral("TGIS_LayerSqlSqlite"));
    ASSERT_TRUE(bare->Open()) << bare->LastError().toStdString();
    EXPECT_EQ(bare->GetLastUid(), 3);
    // Until now no definition had the base name of the store. With store.ttkls present, a call
    // without a layer name finds it.
    writeDefinition(dir.path(), QStringLiteral("store"), QStringLiteral("store.sqlite"));
    auto viaDefinition = GisCreateLayer(QString(), store());
    ASSERT_TRUE(viaDefinition);
    EXPECT_EQ(viaDefinition->ClassName(), QStringLiteral("TGIS_LayerSqlSqlite"));
    // The path handed in was that of the store; the layer carries the path of the definition
    // instead. It is not opened, as the store has no layer of that name.
    EXPECT_TRUE(viaDefinition->Path().endsWith(QStringLiteral("store.ttkls")));
}

TEST_F(NativeStore, BuildThenImportAsTheSqliteExportDoes)
{
    TGIS_LayerVector source;
    storagetest::SampleSpec layout;
    layout.type = TGIS_ShapeType::Arc;
    storagetest::fillSample(source, layout);
    const QString def = writeDefinition(dir.path(), QStringLiteral("_2024_roads"), store());
    TGIS_LayerSqlSqlite target;
    target.SetPath(def);
    // The name set here differs from the Layer line of the definition. The store must list the
    // layer as _2024_roads, the name in the definition.
    target.SetName(QStringLiteral("2024-roads"));
    target.SetCodePage(932);
    // Build creates the layer before it has any shapes, so it is listed in the store ahead of the
    // import.
    ASSERT_TRUE(target.Build(def, source.Extent(), source.DefaultShapeType(), source.DefaultDimension()))
        << target.LastError().toStdString();
    EXPECT_EQ(TGIS_LayerSqlSqlite::ListLayers(store()), QStringList{QStringLiteral("_2024_roads")});
    ASSERT_TRUE(target.ImportLayer(source)) << target.LastError().toStdString();
    // ImportLayer writes to the store by itself, so no SaveAll is needed before the second layer
    // reads the shapes.
    EXPECT_FALSE(target.MustSave());

    TGIS_LayerSqlSqlite back;
    back.SetPath(def);
    ASSERT_TRUE(back.Open());
    storagetest::expectSameShapes(source, back, {1e-12, false, kAllFields});
}

TEST_F(NativeStore, TextInTheLayersCodePageIsRead)
{
    TGIS_LayerSqlSqlite l;
    saveSample(QStringLiteral("roads"), l);
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(store(), SqliteDatabase::OpenMode::ReadWrite));
        // SQLite's cast from a blob to text keeps the bytes and does not check them, so the column
        // ends up with text that is not valid UTF-8.
        SqliteStatement st = db.prepare(QStringLiteral("UPDATE roads_FEA SET NAME = CAST(?1 AS TEXT) WHERE UID = 1"));
        st.bindBlob(1, platform::encodeCp932(QStringLiteral("大阪府")));
        ASSERT_TRUE(st.exec());
    }
    TGIS_LayerSqlSqlite in;
    in.SetPath(l.Path());
    ASSERT_TRUE(in.Open());
    // The bytes can be read correctly because the layer was saved with code page 932, which Open
    // finds again in the store.
    EXPECT_EQ(in.GetShape(1)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("大阪府"));
}

TEST_F(NativeStore, MissingLayerOrStoreIsAnError)
{
    TGIS_LayerSqlSqlite l;
    l.SetPath(writeDefinition(dir.path(), QStringLiteral("none"), QStringLiteral("store.sqlite")));
    // The definition exists but the store does not yet, so the message has to name the store file.
    EXPECT_FALSE(l.Open());
    EXPECT_TRUE(l.LastError().contains(QStringLiteral("store.sqlite"))) << l.LastError().toStdString();
    TGIS_LayerSqlSqlite saved;
    saveSample(QStringLiteral("roads"), saved);
    // Saving roads has created the store, so the same layer object now gets further and fails for
    // another reason: the store has no layer called none.
    EXPECT_FALSE(l.Open());
    EXPECT_TRUE(l.LastError().contains(QStringLiteral("none")));
    QString error;
    // An empty list alone could also mean a store without layers, so the error text is what tells
    // a missing file apart.
    EXPECT_TRUE(TGIS_LayerSqlSqlite::ListLayers(dir.filePath(QStringLiteral("nothing.sqlite")), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
