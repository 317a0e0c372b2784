// Openers of multi-layer databases on stores made here: native SQLite stores
// saved by our kernel, file geodatabases made by ogr2ogr, and the Access files
// that exist as fixtures (none of them a geodatabase).
#include "data/stores/DatabaseOpeners.h"

#include "kernel/StorageTestSupport.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStyleFile.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/access/AccessDb.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Names in the viewer's own order, which lets a test check the order of opening.
QStringList layerNames(const TGIS_ViewerWnd& viewer)
{
    QStringList out;
    for (const TGIS_Layer* l : viewer.Items())
        out << l->Name();
    return out;
}

// Latin-1 turns each byte into one character, so a comparison covers the exact bytes, line ends
// included.
QString definitionText(const QString& path)
{
    return QString::fromLatin1(testsupport::readFile(path));
}

// The store sits in a subfolder, so a file written outside it shows up in dir. Its name has two
// dots on purpose: the group is expected to be called "store", while the style file keeps
// "store.v2".
class NativeStoreOpen : public testing::Test {
protected:
    QTemporaryDir dir;
    QString folder;
    QString store;
    // Declared after dir, so it is destroyed first and its layers are gone before the temporary
    // folder is removed.
    TGIS_ViewerWnd viewer;

    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("db")));
        folder = dir.filePath(QStringLiteral("db"));
        store = folder + QStringLiteral("/store.v2.sqlite");
    }

    // A layer of our kernel saved into the store (its own definition lives elsewhere).
    void saveLayer(const QString& name, TGIS_ShapeType type)
    {
        // Written outside the store's folder and removed after saving, so that definitions found
        // beside the store can only come from the opener or from the test itself.
        const QString def = dir.filePath(name + QStringLiteral(".def.ttkls"));
        ASSERT_TRUE(TGIS_LayerDefinition::FromText(
                        QStringLiteral("[TatukGIS Layer]\r\nDialect=SQLITE\r\nLayer=%1\r\nSqlite=%2\r\nStorage=Native\r\n")
                            .arg(name, store))
                        .Save(def));
        TGIS_LayerSqlSqlite l;
        // The layer learns its store and table from this definition, so the path must be set
        // before SaveAll.
        l.SetPath(def);
        l.SetName(name);
        storagetest::SampleSpec layout;
        layout.type = type;
        storagetest::fillSample(l, layout);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
        QFile::remove(def);
    }

    // Runs one statement on a connection of its own, which closes on return. ReadWrite does not
    // create the file, so a layer must have been saved first.
    void exec(const QString& sql, const QVariantList& values = {})
    {
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(store, platform::SqliteDatabase::OpenMode::ReadWrite));
        auto st = db.prepare(sql);
        // SQLite numbers its parameters from 1, while the list starts at 0.
        for (int i = 0; i < values.size(); ++i)
            st.bind(i + 1, values[i]);
        ASSERT_TRUE(st.exec()) << db.lastError().toStdString();
    }
};

} // namespace

// Catalogue order, the definition's exact bytes, one group reused by its exact
// name on a second opening, and our own definitions replaced in place.
TEST_F(NativeStoreOpen, OpensEveryCatalogueLayerIntoOneGroup)
{
    // Roads is saved before areas, against the alphabet, so the expected order can only be that of
    // the catalogue.
    saveLayer(QStringLiteral("roads"), TGIS_ShapeType::Arc);
    saveLayer(QStringLiteral("areas"), TGIS_ShapeType::Polygon);
    platform::ScopedMessageFake fake;

    // The return value is the number of layers opened.
    ASSERT_EQ(OpenNativeSqlSqlite(viewer, store), 2);
    EXPECT_EQ(layerNames(viewer), (QStringList{"roads", "areas"}));
    // The text starts with an empty line, and Sqlite holds the bare file name, relative to the
    // definition's folder.
    EXPECT_EQ(definitionText(folder + QStringLiteral("/roads.ttkls")),
              QStringLiteral("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=roads\r\n"
                             "Sqlite=store.v2.sqlite\r\nStorage=Native\r\n"));
    // The group's name ends at the first dot: "store.v2.sqlite" gives "store".
    TGIS_HierarchyGroup* group = viewer.Hierarchy().FindGroup(QStringLiteral("store"));
    ASSERT_NE(group, nullptr);
    const auto* roads = dynamic_cast<const TGIS_LayerVector*>(viewer.Items().first());
    ASSERT_NE(roads, nullptr);
    EXPECT_GT(roads->ShapeCount(), 0);
    EXPECT_TRUE(roads->UseRTree());
    EXPECT_TRUE(fake.messages().isEmpty()) << fake.texts().join(u'|').toStdString();

    // Opening again adds the layers a second time, 2 + 2 = 4, but must reuse the group and
    // overwrite the definitions, so no "roads_1.ttkls" appears.
    ASSERT_EQ(OpenNativeSqlSqlite(viewer, store), 2);
    EXPECT_EQ(viewer.Items().size(), 4);
    // Each equal name adds 1, so a second group of the same name would give 2.
    int groups = 0;
    for (int i = 0; i < viewer.Hierarchy().GroupCount(); ++i)
        groups += viewer.Hierarchy().Group(i)->Name() == QLatin1String("store");
    EXPECT_EQ(groups, 1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/roads_1.ttkls")));
}

// Covers the order of precedence: the style file shared by the store applies to roads, which has
// no style of its own, while areas takes the style stored for it in the database.
TEST_F(NativeStoreOpen, SharedStyleFileAndStoredStyleAreApplied)
{
    saveLayer(QStringLiteral("roads"), TGIS_ShapeType::Arc);
    saveLayer(QStringLiteral("areas"), TGIS_ShapeType::Polygon);
    {
        // A scratch layer used only for its parameter list, as is stored below. The block ends
        // before the store is opened, so the areas object is gone by then.
        TGIS_LayerVector styled;
        styled.Params().Line.Color = GisColorFromRGB(1, 2, 3);
        // One file for the whole store: the store's name without ".sqlite", followed by
        // ".ttkls.ttkstyle".
        ASSERT_TRUE(GisWriteStyleFile(folder + QStringLiteral("/store.v2.ttkls.ttkstyle"), styled.ParamsList(), nullptr));
        TGIS_LayerVector stored;
        stored.Params().Line.Color = GisColorFromRGB(9, 8, 7);
        TGIS_LayerSqlSqlite areas;
        // Addresses the table through parameters in place of a definition file, so nothing is left
        // beside the store.
        areas.SetSQLParameter(QStringLiteral("Sqlite"), store);
        areas.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("areas"));
        areas.SetName(QStringLiteral("areas"));
        ASSERT_TRUE(areas.WriteStoredStyle(QString::fromUtf8(GisFormatStyle(stored.ParamsList()))));
    }
    ASSERT_EQ(OpenNativeSqlSqlite(viewer, store), 2);
    auto* roads = dynamic_cast<TGIS_LayerVector*>(viewer.Items().at(0));
    auto* areas = dynamic_cast<TGIS_LayerVector*>(viewer.Items().at(1));
    EXPECT_EQ(roads->Params().Line.Color, GisColorFromRGB(1, 2, 3));
    EXPECT_EQ(areas->Params().Line.Color, GisColorFromRGB(9, 8, 7));
    // The shared file also becomes the layer's configuration name.
    EXPECT_EQ(roads->ConfigName(), folder + QStringLiteral("/store.v2.ttkls.ttkstyle"));
}

// Empty catalogue 0 (no other opener), no catalogue -1, a missing file -1 and
// never created; catalogue names never write outside the folder or over a
// definition that is not ours.
TEST_F(NativeStoreOpen, CatalogueEdgesAndUnsafeNames)
{
    saveLayer(QStringLiteral("roads"), TGIS_ShapeType::Arc);
    // Removes the rows but keeps the table. The file still counts as a native store, just an empty
    // one, so the result is 0 and not -1.
    exec(QStringLiteral("DELETE FROM ttkGISLayerSQL"));
    EXPECT_EQ(OpenNativeSqlSqlite(viewer, store), 0);

    // A valid SQLite database without the catalogue table. The inner block closes it before the
    // opener reads it.
    const QString plain = folder + QStringLiteral("/plain.sqlite");
    {
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(plain, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t (a)")));
    }
    EXPECT_EQ(OpenNativeSqlSqlite(viewer, plain), -1);
    EXPECT_EQ(OpenNativeSqlSqlite(viewer, folder + QStringLiteral("/missing.sqlite")), -1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/missing.sqlite")));

    // Brings roads back into the catalogue that was emptied above.
    saveLayer(QStringLiteral("roads"), TGIS_ShapeType::Arc);
    // A definition of the same name with another storage. It must survive byte for byte, so the
    // opener has to move to "roads_1.ttkls".
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/roads.ttkls"), "[TatukGIS Layer]\r\nStorage=OGR\r\n"));
    // The first name would climb out of the folder, the second holds the sign that parts key and
    // value, and the third would start a new line in the definition. They are bound as values, so
    // they reach the catalogue unchanged.
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a=b"), QStringLiteral("line\nbreak")})
        exec(QStringLiteral("INSERT INTO ttkGISLayerSQL (NAME) VALUES (?)"), {name});
    platform::ScopedMessageFake fake;
    OpenNativeSqlSqlite(viewer, store);
    // Hidden entries are listed too, so any stray file beside the db folder would fail this.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"db"});
    EXPECT_EQ(definitionText(folder + QStringLiteral("/roads.ttkls")), QStringLiteral("[TatukGIS Layer]\r\nStorage=OGR\r\n"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/roads_1.ttkls")));
    // "../x" becomes "___x", each of its three unsuitable characters turned into an underscore.
    // The other two names leave no definition at all.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.ttkls")}),
              (QStringList{"___x.ttkls", "roads.ttkls", "roads_1.ttkls"}));
    EXPECT_TRUE(layerNames(viewer).contains(QStringLiteral("roads")));
}

namespace {

// Runs the tool to its end and reports its error output as a test failure. ADD_FAILURE does not
// stop the test, so callers wrap the call in ASSERT_TRUE.
bool ogr2ogr(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ogr2ogr"), args);
    // The exit code is read only once the process has finished. A program that cannot be started
    // also ends up here, because waitForFinished then returns false.
    if (!p.waitForFinished(testsupport::kPatienceMs) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace

// A top-level layer and one inside a feature dataset, Japanese text, a plane CS.
TEST(FileGdbOpen, ListsDatasetLayersAndOpensEveryLayerThroughItsDefinition)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("a.csv"));
    // A single row whose geometry is given as WKT text, so each layer made from it has exactly one
    // shape.
    ASSERT_TRUE(testsupport::writeFile(csv, "id,name,WKT\n1,東京,\"POINT (-5000 12000)\"\n"));
    const QString gdb = dir.filePath(QStringLiteral("city.gdb"));
    // -a_srs assigns the system without moving coordinates. The open options make the WKT column
    // the geometry and keep it out of the attributes.
    const QStringList common{QStringLiteral("-a_srs"), QStringLiteral("EPSG:6677"), QStringLiteral("-nlt"),
                             QStringLiteral("POINT"), QStringLiteral("-oo"), QStringLiteral("GEOM_POSSIBLE_NAMES=WKT"),
                             QStringLiteral("-oo"), QStringLiteral("KEEP_GEOM_COLUMNS=NO")};
    ASSERT_TRUE(ogr2ogr(QStringList{"-f", "OpenFileGDB", gdb, csv, "-nln", "Pts"} + common));
    // -update adds to the geodatabase made by the first call, so the two calls cannot be swapped.
    // The creation option puts this layer inside the feature dataset.
    ASSERT_TRUE(ogr2ogr(QStringList{"-update", "-f", "OpenFileGDB", gdb, csv, "-nln", "inner", "-lco",
                                    "FEATURE_DATASET=fds"} +
                        common));

    QStringList names;
    // Here 0 means success, not a number of layers. The dataset's layer is listed first although
    // Pts was created before it.
    ASSERT_EQ(ListFileGdbLayers(names, gdb), 0);
    EXPECT_EQ(names, (QStringList{"fds\\inner", "Pts"}));

    TGIS_ViewerWnd viewer;
    platform::ScopedMessageFake fake;
    ASSERT_EQ(OpenFileGdb(viewer, gdb), 0);
    EXPECT_TRUE(fake.messages().isEmpty()) << fake.texts().join(u'|').toStdString();
    // The backslash of the layer name becomes an underscore in the file name, but the Layer entry
    // keeps it. The definition lies beside the geodatabase, so Path is relative.
    EXPECT_EQ(definitionText(dir.filePath(QStringLiteral("fds_inner.ttkls"))),
              QStringLiteral("\r\n[TatukGIS Layer]\r\nStorage=FileGDB\r\nDialect=FileGDB\r\nLayer=fds\\inner\r\n"
                             "Path=city.gdb\r\n"));
    ASSERT_EQ(viewer.Items().size(), 2);
    // Both layers came from the same CSV row, so the same checks hold for each.
    for (TGIS_Layer* item : viewer.Items()) {
        auto* l = dynamic_cast<TGIS_LayerVector*>(item);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->ClassName(), QStringLiteral("TGIS_LayerFGDB"));
        ASSERT_EQ(l->ShapeCount(), 1) << l->Name().toStdString();
        TGIS_Shape* s = l->GetShape(1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetField(QStringLiteral("name")).toString(), QStringLiteral("東京"));
        ASSERT_TRUE(l->CS());
        EXPECT_EQ(l->CS()->EPSG(), 6677);
        EXPECT_EQ(l->Params().Area.Pattern, TGIS_BrushStyle::Clear);
    }
    // Unlike the native store opener, this one makes no group.
    EXPECT_EQ(viewer.Hierarchy().GroupCount(), 0);

    // A folder with the right ending but no content: the result is again 0, and the user gets one
    // message. No message came before it, so the whole list can be compared.
    const QString empty = dir.filePath(QStringLiteral("none.gdb"));
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_EQ(OpenFileGdb(viewer, empty), 0);
    EXPECT_EQ(fake.texts(), QStringList{"表示できるレイヤーが見つかりませんでした"});
}

// No Access fixture is a geodatabase or a native store: every opener says "not
// mine" without a word; the private ODBC route reaches GDAL's PGeo driver,
// which finds no geodatabase tables, and the system's ODBC files stay as they were.
TEST(AccessOpen, FixturesAreNoStoresAndTheOdbcRouteStaysPrivate)
{
    QTemporaryDir config;
    // Set before the first opener runs, so that the private ODBC configuration lands in the
    // temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString nwind = testsupport::fixturePath(QStringLiteral("access/nwind.mdb"));
    auto hash = [](const QString& path) {
        return QCryptographicHash::hash(testsupport::readFile(path), QCryptographicHash::Sha1);
    };
    // Taken before any opener runs and compared again after the failed Open below.
    const QByteArray systemBefore = hash(QStringLiteral("/etc/odbcinst.ini"));

    TGIS_ViewerWnd viewer;
    platform::ScopedMessageFake fake;
    // -1 means the file is not of this opener's kind, so another may try; hence no message and no
    // layer.
    EXPECT_EQ(OpenNativeSqlMdb(viewer, nwind), -1);
    EXPECT_EQ(OpenPersonalGdb(viewer, nwind), -1);
    EXPECT_EQ(OpenGeoMediaWarehouse(viewer, nwind), -1);
    EXPECT_TRUE(fake.messages().isEmpty()) << fake.texts().join(u'|').toStdString();
    EXPECT_TRUE(viewer.Items().isEmpty());

    platform::AccessDatabase db;
    ASSERT_TRUE(db.open(nwind));
    QStringList names;
    ListPersonalGdbTables(names, db);
    ListGeoMediaFeatures(names, db);
    EXPECT_TRUE(names.isEmpty());

    // An inline definition, its entries separated by a backslash and the letter n. The fixture's
    // path replaces %1 in the connection text.
    const QString path = QStringLiteral("[TatukGIS Layer]\\nStorage=PersonalGDB\\nLAYER=Customers\\nDIALECT=MSJET\\n"
                                        "ADO=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1\\nENGINEOPTIONS=16\\n.ttkls")
                             .arg(nwind);
    // The class follows from the Storage entry alone. The missing geodatabase tables show only in
    // Open, which fails and leaves its reason in LastError.
    std::unique_ptr<TGIS_LayerVector> layer = GisCreateLayer(QStringLiteral("Customers"), path);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerSqlPgdbAdo"));
    EXPECT_FALSE(layer->Open());
    EXPECT_FALSE(layer->LastError().isEmpty());
    const QString ini = config.path() + QStringLiteral("/brevant/odbc/odbcinst.ini");
    EXPECT_TRUE(testsupport::readFile(ini).contains("[Microsoft Access Driver (*.mdb)]"));
    // unixODBC looks for odbcinst.ini in the folder named by ODBCSYSINI, so the driver entry is
    // found without writing to the system's file.
    EXPECT_EQ(qgetenv("ODBCSYSINI"), QFile::encodeName(config.path() + QStringLiteral("/brevant/odbc")));
    EXPECT_EQ(hash(QStringLiteral("/etc/odbcinst.ini")), systemBefore);

    fake.clear();
    const QString broken = config.filePath(QStringLiteral("broken.mdb"));
    ASSERT_TRUE(testsupport::writeFile(broken, "not an access file"));
    // A file that cannot be read as Access gives 0 and one message naming it, not the silent -1 of
    // a readable file of another kind.
    EXPECT_EQ(OpenNativeSqlMdb(viewer, broken), 0);
    ASSERT_EQ(fake.messages().size(), 1);
    EXPECT_TRUE(fake.texts().first().contains(broken));
}
