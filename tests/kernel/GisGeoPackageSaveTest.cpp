// Saves of GeoPackage tables that another program holds open, as QGIS does:
// the file is changed in itself, row by row in one transaction, so that the
// other side's connection goes on writing into the same file, and the table
// keeps everything of its schema that the edit did not touch (its declared
// kind of geometry, key column, defaults, the kind of table it is). The file
// is looked at afterwards with the sqlite3 program and with GDAL's ogrinfo.
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/sqlite/Sqlite.h"

#include "support/TestChild.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <gdal.h>
#include <ogr_api.h>

#include <csignal>

#include <sys/resource.h>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// What the sqlite3 program prints for the statements, lines joined by "\n".
QString sqlite3(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString ogrinfo(const QString& file, const QString& layer)
{
    QProcess p;
    p.start(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-so"), file, layer});
    if (!p.waitForFinished(60000))
        return QStringLiteral("ogrinfo failed");
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// A table of single lines as ogr2ogr makes it from a shapefile or GeoJSON:
// its column is declared LINESTRING. Five lines, "line1".."line5".
void makeLineTable(const QString& file)
{
    QByteArray json = R"({"type":"FeatureCollection","features":[)";
    for (int i = 1; i <= 5; ++i)
        json += (i > 1 ? "," : "") + QStringLiteral(R"({"type":"Feature","properties":{"name":"line%1"},)"
                                                   R"("geometry":{"type":"LineString","coordinates":[[%1,0],[%1,10]]}})")
                                         .arg(i)
                                         .toUtf8();
    json += "]}";
    const QString source = QFileInfo(file).absolutePath() + QStringLiteral("/lines.geojson");
    testsupport::writeFile(source, json);
    QProcess p;
    p.start(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GPKG"), file, source, QStringLiteral("-nln"),
                                        QStringLiteral("roads"), QStringLiteral("-nlt"), QStringLiteral("LINESTRING")});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    QFile::remove(source);
    ASSERT_EQ(sqlite3(file, QStringLiteral("SELECT geometry_type_name FROM gpkg_geometry_columns")), QStringLiteral("LINESTRING"));
}

std::unique_ptr<TGIS_LayerSqlGpkgSqlite> openTable(const QString& file, const QString& table)
{
    auto l = std::make_unique<TGIS_LayerSqlGpkgSqlite>();
    l->SetPath(file);
    l->SetSQLParameter(QStringLiteral("LAYER"), table);
    EXPECT_TRUE(l->Open()) << l->LastError().toStdString();
    return l;
}

// Another program's connection through GDAL (QGIS edits through it): the
// feature of the id renamed, committed at once.
bool renameByGdal(GDALDatasetH ds, GIntBig fid, const char* name)
{
    OGRLayerH l = GDALDatasetGetLayerByName(ds, "roads");
    OGRFeatureH f = l ? OGR_L_GetFeature(l, fid) : nullptr;
    if (!f)
        return false;
    OGR_F_SetFieldString(f, OGR_F_GetFieldIndex(f, "name"), name);
    const bool ok = OGR_L_SetFeature(l, f) == OGRERR_NONE && OGR_L_SyncToDisk(l) == OGRERR_NONE;
    OGR_F_Destroy(f);
    return ok;
}

GDALDatasetH openByGdal(const QString& file)
{
    GDALAllRegister();
    return GDALOpenEx(file.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
}

TGIS_Shape* shapeNamed(TGIS_LayerVector& l, const QString& name)
{
    for (qsizetype i = 0; i < l.ShapeCount(); ++i)
        if (l.ShapeAt(i)->GetField(QStringLiteral("name")).toString() == name)
            return l.ShapeAt(i);
    return nullptr;
}

// The child: a writer that changes every row of the table in one transaction,
// with so little cache that the file itself is written before the commit, and
// is killed before it commits (arguments: file, table).
int killedHalfWay(const QStringList& arguments)
{
    platform::SqliteDatabase db;
    if (arguments.size() != 2 || !db.open(arguments[0], platform::SqliteDatabase::OpenMode::ReadWrite) ||
        !db.exec(QStringLiteral("PRAGMA cache_size = 1")) || !db.exec(QStringLiteral("BEGIN")))
        return 2;
    db.exec(QStringLiteral("UPDATE %1 SET %2 = 'half'")
                .arg(platform::quoteIdentifier(arguments[1]), arguments[1] == QLatin1String("roads_FEA")
                                                                  ? QStringLiteral("NAME")
                                                                  : QStringLiteral("title")));
    std::raise(SIGKILL);
    return 3;
}
const bool registered = testsupport::registerChild("sqlite-killed-half-way", &killedHalfWay);

} // namespace

TEST(GisGeoPackageSave, AnEditOfALineTableKeepsItsKindAndWhatAConnectionHeldOpenWritesAfterwards)
{
    for (const bool wal : {false, true}) {
        SCOPED_TRACE(wal ? "WAL" : "rollback journal");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("roads.gpkg"));
        makeLineTable(file);
        // The other programs: connections held open for the whole test.
        platform::SqliteDatabase other;
        ASSERT_TRUE(other.open(file, platform::SqliteDatabase::OpenMode::ReadWrite));
        if (wal) {
            ASSERT_TRUE(other.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
            // Committed, not yet in the file itself: a row only the "-wal" holds.
            ASSERT_TRUE(other.exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)")));
            ASSERT_TRUE(other.exec(QStringLiteral("INSERT INTO notes (text) VALUES ('in the wal')")));
        }
        GDALDatasetH editor = openByGdal(file);
        ASSERT_NE(editor, nullptr);
        auto l = openTable(file, QStringLiteral("roads"));
        ASSERT_TRUE(l);
        ASSERT_EQ(l->ShapeCount(), 5);
        shapeNamed(*l, QStringLiteral("line2"))->SetField(QStringLiteral("name"), QStringLiteral("ours"));
        ASSERT_TRUE(l->SaveAll()) << l->LastError().toStdString();

        // The other side writes through the connection it held all along, after our save.
        EXPECT_TRUE(renameByGdal(editor, 4, "theirs"));
        GDALClose(editor);
        other.close();

        EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT name FROM roads ORDER BY fid")),
                  QStringLiteral("line1\nours\nline3\ntheirs\nline5"));
        EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT geometry_type_name FROM gpkg_geometry_columns")), QStringLiteral("LINESTRING"));
        EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT count(*) FROM rtree_roads_geom")), QStringLiteral("5"));
        if (wal)
            EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT text FROM notes")), QStringLiteral("in the wal"));
        EXPECT_TRUE(ogrinfo(file, QStringLiteral("roads")).contains(QStringLiteral("Geometry: Line String")))
            << ogrinfo(file, QStringLiteral("roads")).toStdString();
    }
}

TEST(GisGeoPackageSave, EditsOfDifferentRowsOfALineTableByTwoSidesAreBothKept)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("roads.gpkg"));
    makeLineTable(file);
    auto l = openTable(file, QStringLiteral("roads"));
    ASSERT_TRUE(l);
    shapeNamed(*l, QStringLiteral("line1"))->SetField(QStringLiteral("name"), QStringLiteral("ours"));
    GDALDatasetH editor = openByGdal(file);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(renameByGdal(editor, 5, "theirs"));
    GDALClose(editor);
    ASSERT_TRUE(l->SaveAll()) << l->LastError().toStdString();
    EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT name FROM roads ORDER BY fid")),
              QStringLiteral("ours\nline2\nline3\nline4\ntheirs"));

    // A line of two parts does not fit a column of single lines: the column is
    // declared as multilines from then on, and every other row stays as it was.
    TGIS_Shape* two = l->CreateShape(TGIS_ShapeType::Arc);
    two->AddPart();
    two->AddPoint({20, 0});
    two->AddPoint({20, 5});
    two->AddPart();
    two->AddPoint({21, 0});
    two->AddPoint({21, 5});
    two->SetField(QStringLiteral("name"), QStringLiteral("two parts"));
    const QString before = sqlite3(file, QStringLiteral("SELECT hex(geom) FROM roads ORDER BY fid"));
    ASSERT_TRUE(l->SaveAll()) << l->LastError().toStdString();
    EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT geometry_type_name FROM gpkg_geometry_columns")),
              QStringLiteral("MULTILINESTRING"));
    EXPECT_TRUE(sqlite3(file, QStringLiteral("SELECT hex(geom) FROM roads ORDER BY fid")).startsWith(before));
    auto again = openTable(file, QStringLiteral("roads"));
    ASSERT_TRUE(again);
    ASSERT_EQ(again->ShapeCount(), 6);
    EXPECT_EQ(shapeNamed(*again, QStringLiteral("two parts"))->GetNumParts(), 2);
}

TEST(GisGeoPackageSave, AReadTransactionOfAnotherProgramMakesTheSaveWaitNotLoseIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("roads.gpkg"));
    makeLineTable(file);
    auto l = openTable(file, QStringLiteral("roads"));
    ASSERT_TRUE(l);
    shapeNamed(*l, QStringLiteral("line3"))->SetField(QStringLiteral("name"), QStringLiteral("ours"));
    {
        platform::SqliteDatabase reader;
        ASSERT_TRUE(reader.open(file, platform::SqliteDatabase::OpenMode::ReadOnly));
        ASSERT_TRUE(reader.exec(QStringLiteral("BEGIN")));
        platform::SqliteStatement st = reader.prepare(QStringLiteral("SELECT count(*) FROM roads"));
        ASSERT_TRUE(st.next());
        // The reader's snapshot must stay what it read: the save cannot commit meanwhile.
        EXPECT_FALSE(l->SaveAll());
        EXPECT_TRUE(l->MustSave());
        EXPECT_FALSE(l->LastError().isEmpty());
    }
    EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT name FROM roads WHERE fid = 3")), QStringLiteral("line3"));
    ASSERT_TRUE(l->SaveAll()) << l->LastError().toStdString();
    EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT name FROM roads WHERE fid = 3")), QStringLiteral("ours"));
}

TEST(GisGeoPackageSave, AnEditOfAnAttributeTableChangesItsRowsAndNothingOfTheSchema)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.gpkg"));
    makeLineTable(file);
    // An attribute table with a key named "id", defaults and times in UTC, and
    // the table QGIS keeps its styles in.
    ASSERT_EQ(sqlite3(file, QStringLiteral(
                                "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, title TEXT DEFAULT 'none', "
                                "stamp DATETIME, n INTEGER DEFAULT 7);"
                                "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('notes', 'attributes', 'notes');"
                                "INSERT INTO notes (title, stamp) VALUES ('a', '2024-05-01T10:00:00Z'), ('b', '2024-05-02T11:30:00Z');"
                                "CREATE TABLE layer_styles (id INTEGER PRIMARY KEY AUTOINCREMENT, f_table_catalog TEXT(256), "
                                "f_table_schema TEXT(256), f_table_name TEXT(256), f_geometry_column TEXT(256), styleName TEXT(30), "
                                "styleQML TEXT, styleSLD TEXT, useAsDefault BOOLEAN, description TEXT, owner TEXT(30), ui TEXT(30), "
                                "update_time DATETIME DEFAULT CURRENT_TIMESTAMP);"
                                "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('layer_styles', 'attributes', 'layer_styles');"
                                "INSERT INTO layer_styles (f_table_name, styleName, useAsDefault) VALUES ('roads', 'roads', 1);")),
              QString());
    const QString schemaSql = QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    const QString metaSql = QStringLiteral("SELECT table_name, data_type FROM gpkg_contents ORDER BY table_name;"
                                           "SELECT table_name, geometry_type_name FROM gpkg_geometry_columns ORDER BY table_name");
    const QString schema = sqlite3(file, schemaSql);
    const QString meta = sqlite3(file, metaSql);

    for (const QString& table : {QStringLiteral("notes"), QStringLiteral("layer_styles")}) {
        SCOPED_TRACE(table.toStdString());
        auto l = openTable(file, table);
        ASSERT_TRUE(l);
        ASSERT_GE(l->ShapeCount(), 1);
        const QString field = table == QLatin1String("notes") ? QStringLiteral("title") : QStringLiteral("styleName");
        l->ShapeAt(0)->SetField(field, QStringLiteral("edited"));
        ASSERT_TRUE(l->SaveAll()) << l->LastError().toStdString();
        EXPECT_EQ(sqlite3(file, schemaSql), schema);
        EXPECT_EQ(sqlite3(file, metaSql), meta);
    }
    // The edited row keeps its time in UTC; the other row is as it was, byte for byte.
    EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT id, title, stamp LIKE '2024-05-01T10:00:00%Z', n FROM notes WHERE id = 1;"
                                           "SELECT id, title, stamp, n FROM notes WHERE id = 2")),
              QStringLiteral("1|edited|1|7\n2|b|2024-05-02T11:30:00Z|7"));
    EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT styleName, useAsDefault FROM layer_styles")), QStringLiteral("edited|1"));
    const QString info = ogrinfo(file, QStringLiteral("notes"));
    EXPECT_TRUE(info.contains(QStringLiteral("Geometry: None"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("FID Column = id"))) << info.toStdString();

    // A new row takes the defaults of the columns it has no value for.
    auto l = openTable(file, QStringLiteral("notes"));
    ASSERT_TRUE(l);
    TGIS_Shape* added = l->CreateShape(l->DefaultShapeType());
    ASSERT_NE(added, nullptr);
    added->SetField(QStringLiteral("stamp"), QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC));
    ASSERT_TRUE(l->SaveAll()) << l->LastError().toStdString();
    EXPECT_EQ(sqlite3(file, schemaSql), schema);
    EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT title, n, stamp LIKE '2024-06-01T09:00:00%Z' FROM notes WHERE id = 3")),
              QStringLiteral("none|7|1"));
}

// A writer killed in the middle of its transaction leaves the file with a
// journal that must be rolled back: the program opens such a file whole (old
// rows), takes the journal away as it opens, and so a backup copied over the
// file afterwards is the backup, not the backup with the old journal played into it.
TEST(GisGeoPackageSave, AFileAWriterWasKilledInOpensWholeAndItsJournalMeetsNoLaterFile)
{
    struct Case {
        const char* name;
        const char* file;
        const char* table;  // what the killed writer changes
        const char* layer;  // what the program opens
    } cases[] = {
        {"GeoPackage", "big.gpkg", "notes", "notes"},
        {"native store", "big.sqlite", "roads_FEA", "roads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QString::fromLatin1(c.file));
        if (QString::fromLatin1(c.file).endsWith(QLatin1String(".gpkg"))) {
            makeLineTable(file);
            ASSERT_EQ(sqlite3(file, QStringLiteral(
                                        "CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT);"
                                        "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('notes', 'attributes', 'notes');"
                                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                        "INSERT INTO notes (title) SELECT 'old ' || i FROM n;")),
                      QString());
        } else {
            TGIS_LayerSqlSqlite l;
            l.SetPath(file);
            l.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("roads"));
            l.SetDefaultShapeType(TGIS_ShapeType::Point);
            l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 40);
            for (int i = 0; i < 20000; ++i) {
                TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
                s->AddPoint({double(i), 0});
                s->SetField(QStringLiteral("NAME"), QStringLiteral("old %1").arg(i));
            }
            ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
        }
        const QString backup = dir.filePath(QStringLiteral("backup"));
        ASSERT_TRUE(QFile::copy(file, backup));
        const testsupport::ChildStatus killed =
            testsupport::runChild("sqlite-killed-half-way", {file, QString::fromLatin1(c.table)});
        ASSERT_EQ(killed.signal, SIGKILL);
        ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral("-journal"))) << "the killed writer left its journal";

        std::unique_ptr<TGIS_LayerVector> l;
        if (QString::fromLatin1(c.file).endsWith(QLatin1String(".gpkg"))) {
            l = openTable(file, QString::fromLatin1(c.layer));
        } else {
            auto store = std::make_unique<TGIS_LayerSqlSqlite>();
            store->SetPath(file);
            store->SetSQLParameter(QStringLiteral("LAYER"), QString::fromLatin1(c.layer));
            EXPECT_TRUE(store->Open()) << store->LastError().toStdString();
            l = std::move(store);
        }
        ASSERT_EQ(l->ShapeCount(), 20000);
        const QString field = l->FindField(QStringLiteral("title")) >= 0 ? QStringLiteral("title") : QStringLiteral("NAME");
        EXPECT_TRUE(l->ShapeAt(0)->GetField(field).toString().startsWith(QStringLiteral("old")));
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-journal")));
        l.reset();

        // The user puts the backup back by copying it over the file.
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::copy(backup, file));
        EXPECT_EQ(sqlite3(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(sqlite3(file, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 LIKE 'old%'")
                                    .arg(QString::fromLatin1(c.table), field)),
                  QStringLiteral("20000"));
    }
}

// A native store saved where the file may not grow (a file size limit, which
// stands in for a full disk): the save fails, says why in the program's
// words, and the store opens as it was.
TEST(GisGeoPackageSave, AStoreSaveOnAFullDiskSaysWhyAndKeepsTheStore)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("store.sqlite"));
    TGIS_LayerSqlSqlite l;
    l.SetPath(file);
    l.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("roads"));
    l.SetDefaultShapeType(TGIS_ShapeType::Point);
    l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 200);
    for (int i = 0; i < 50; ++i) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({double(i), 0});
        s->SetField(QStringLiteral("NAME"), QStringLiteral("old"));
    }
    ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
    l.AddField(QStringLiteral("MORE"), TGIS_FieldType::String, 200);
    for (int i = 0; i < 5000; ++i) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({double(i), 1});
        s->SetField(QStringLiteral("NAME"), QString(150, u'x'));
        s->SetField(QStringLiteral("MORE"), QString(150, u'y'));
    }
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = QFileInfo(file).size() + 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = l.SaveAll();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(l.LastError().contains(QStringLiteral("ファイルの大きさの上限を超えるため書き込めません"))) << l.LastError().toStdString();
    EXPECT_TRUE(l.MustSave());
    TGIS_LayerSqlSqlite again;
    again.SetPath(file);
    again.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("roads"));
    ASSERT_TRUE(again.Open()) << again.LastError().toStdString();
    EXPECT_EQ(again.ShapeCount(), 50);
}
