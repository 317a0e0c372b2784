// PostGIS tables as layers on a real server: a throw-away cluster started for
// this program (support/PgTestCluster.h). Reading, the edit-save-reopen round
// trip by primary key, two users on one table, the refused conflicting save,
// a server stopped half-way through a save, and passwords kept out of every text.
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerSqlPgis.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include "support/PgTestCluster.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// One cluster serves the whole suite. It sits outside the fixture because the plain function
// stopServerAtStep, which the save hook calls, needs it as well as the tests.
testsupport::PgTestCluster* g_cluster = nullptr;

// Since the cluster and its database are shared, tests stay apart by table name, and tables are
// dropped before they are created. The definition files live in a folder of the fixture object,
// which gtest builds anew for each test.
class PostGis : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_cluster = new testsupport::PgTestCluster;
        // FAIL leaves this function but not the suite, and the pointer stays set after a failed
        // start. That is why SetUp looks at more than the pointer.
        if (!g_cluster->Start())
            FAIL() << g_cluster->Error().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete g_cluster;
        g_cluster = nullptr;
    }
    // A fatal failure here makes gtest skip the test body, so a cluster that did not come up gives
    // a clear failure instead of a chain of connection errors. An empty data folder counts as not
    // started.
    void SetUp() override { ASSERT_TRUE(g_cluster && !g_cluster->DataFolder().isEmpty()); }

    testsupport::PgTestCluster& pg() { return *g_cluster; }

    // Writes a definition file named after the table and returns its path. The extra text is
    // appended to the definition before it is parsed, so it has to consist of whole lines.
    QString definition(const QString& table, const QString& extra = QString())
    {
        const QString path = m_dir.filePath(table + QStringLiteral(".ttkls"));
        const TGIS_LayerDefinition d = TGIS_LayerDefinition::FromText(pg().Definition(table) + extra);
        EXPECT_TRUE(d.Save(path));
        return path;
    }

    // Creates the layer from a definition file and opens it. ASSERT macros need a void function,
    // hence EXPECT here. A layer whose Open failed is still returned with the failure recorded, so
    // a caller's ASSERT_TRUE(layer) stops the test just for null.
    std::unique_ptr<TGIS_LayerVector> open(const QString& path)
    {
        QString error;
        auto layer = GisCreateLayer(QString(), path, &error);
        EXPECT_TRUE(layer) << error.toStdString();
        if (!layer)
            return nullptr;
        EXPECT_TRUE(layer->Open()) << layer->LastError().toStdString();
        return layer;
    }

    // A table of parcels: id, name, count, ratio, flag, day, a point in JGD2011 / IX.
    void makeParcels(const QString& table)
    {
        // The serial column numbers the rows 1, 2 and 3 in the order of insertion, and tests use
        // these numbers as shape UIDs. The row 南 has no day, and 東 has no cnt, ratio or flag, so
        // NULL is covered for several types.
        ASSERT_TRUE(pg().Sql(QStringLiteral(
            "DROP TABLE IF EXISTS %1; CREATE TABLE %1 (id serial PRIMARY KEY, name varchar(40), cnt integer, "
            "ratio double precision, flag boolean, day date, geom geometry(Point, 6677));"
            "INSERT INTO %1 (name, cnt, ratio, flag, day, geom) VALUES "
            "('北', 1, 0.5, true, '2024-04-01', ST_SetSRID(ST_MakePoint(100, 200), 6677)),"
            "('南', 2, 1.5, false, NULL, ST_SetSRID(ST_MakePoint(110, 180), 6677)),"
            "('東', NULL, NULL, NULL, '2023-12-31', ST_SetSRID(ST_MakePoint(130, 190), 6677));")
                                     .arg(table)))
            << pg().Error().toStdString();
    }

    QTemporaryDir m_dir;
};

TEST_F(PostGis, TableOpensWithItsFieldsKeysValuesAndSystem)
{
    makeParcels(QStringLiteral("parcels_read"));
    auto layer = open(definition(QStringLiteral("parcels_read")));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerSqlPgisLibpq"));
    EXPECT_EQ(layer->Name(), QStringLiteral("parcels_read"));
    EXPECT_FALSE(layer->IsReadOnly());
    EXPECT_FALSE(layer->MustSave());
    ASSERT_TRUE(layer->CS());
    // The code comes from the SRID declared on the geometry column.
    EXPECT_EQ(layer->CS()->EPSG(), 6677);

    struct Expected {
        const char* name;
        TGIS_FieldType type;
    };
    const Expected fields[] = {{"id", TGIS_FieldType::Number},   {"name", TGIS_FieldType::String},
                               {"cnt", TGIS_FieldType::Number},  {"ratio", TGIS_FieldType::Float},
                               {"flag", TGIS_FieldType::Boolean}, {"day", TGIS_FieldType::Date}};
    // The table has seven columns, but the geometry column becomes the shape and is not listed as
    // a field. The key column does stay a field.
    ASSERT_EQ(layer->FieldCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(layer->FieldInfo(i).Name, QString::fromLatin1(fields[i].name));
        EXPECT_EQ(layer->FieldInfo(i).FieldType, fields[i].type) << fields[i].name;
    }
    // The width is the length in varchar(40).
    EXPECT_EQ(layer->FieldInfo(1).Width, 40);

    // The UID is the primary key of the row, not its position.
    TGIS_Shape* north = layer->GetShape(1);
    ASSERT_TRUE(north);
    EXPECT_EQ(north->ShapeType(), TGIS_ShapeType::Point);
    EXPECT_EQ(north->GetField("name").toString(), QStringLiteral("北"));
    EXPECT_EQ(north->GetField("cnt").toLongLong(), 1);
    EXPECT_DOUBLE_EQ(north->GetField("ratio").toDouble(), 0.5);
    EXPECT_TRUE(north->GetField("flag").toBool());
    EXPECT_EQ(north->GetField("day").toDateTime().date(), QDate(2024, 4, 1));
    EXPECT_DOUBLE_EQ(north->GetPoint(0, 0).X, 100.0);
    TGIS_Shape* east = layer->GetShape(3);
    ASSERT_TRUE(east);
    // NULL has to arrive as a null value; a 0 or false would be indistinguishable from real data
    // and could be written back as such.
    EXPECT_TRUE(east->GetField("cnt").isNull());
    EXPECT_TRUE(east->GetField("flag").isNull());
    // The points are (100, 200), (110, 180) and (130, 190), so X runs from 100 to 130 and Y from
    // 180 to 200. No single row holds all four limits.
    const TGIS_Extent e = layer->Extent();
    EXPECT_DOUBLE_EQ(e.XMin, 100.0);
    EXPECT_DOUBLE_EQ(e.XMax, 130.0);
    EXPECT_DOUBLE_EQ(e.YMin, 180.0);
    EXPECT_DOUBLE_EQ(e.YMax, 200.0);
}

TEST_F(PostGis, EditsAreSavedByKeyAndReadBack)
{
    makeParcels(QStringLiteral("parcels_edit"));
    const QString path = definition(QStringLiteral("parcels_edit"));
    // xmin is the PostgreSQL system column with the transaction that wrote this version of the
    // row. If it is the same after the saves, row 2 was not rewritten, not even with equal values.
    const QString untouchedBefore = pg().Query(QStringLiteral("SELECT xmin FROM parcels_edit WHERE id = 2"));
    {
        auto layer = open(path);
        ASSERT_TRUE(layer);
        TGIS_Shape* north = layer->GetShape(1);
        north->SetField("name", QStringLiteral("北の畑"));
        north->SetField("cnt", 7);
        // Row 1 goes from (100, 200) to (105, 205), the position the final query expects.
        north->Move(5, 5);
        layer->DeleteShape(3);
        // The result is the index of the new field, so a negative value means it was not added.
        // The save must then add the column to the table, as the SQL below selects memo from it.
        ASSERT_GE(layer->AddField("memo", TGIS_FieldType::String, 20), 0);
        // This row gets key 4 on saving. A sequence does not step back, so the 3 of the deleted
        // row is not used again.
        TGIS_Shape* added = layer->CreateShape(TGIS_ShapeType::Point);
        added->AddPoint({150, 250});
        added->SetField("name", QStringLiteral("新"));
        added->SetField("memo", QStringLiteral("追加"));
        added->SetField("day", QDateTime(QDate(2025, 1, 2), QTime(0, 0)));
        ASSERT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();
        EXPECT_FALSE(layer->MustSave());
        // A second save right after writes nothing again.
        const QString northVersion = pg().Query(QStringLiteral("SELECT xmin FROM parcels_edit WHERE id = 1"));
        // Nothing has been edited since the save, so the flag is raised by hand to make SaveAll
        // run again. The unchanged xmin then shows that saved shapes are not sent a second time.
        layer->SetMustSave(true);
        ASSERT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();
        EXPECT_EQ(pg().Query(QStringLiteral("SELECT xmin FROM parcels_edit WHERE id = 1")), northVersion);
        // Edits after a save go on from the saved rows.
        north->SetField("cnt", 8);
        // The shape created above has its row by now, so this must become an update of row 4. A
        // second insert would show up as an extra row in the query below.
        added->SetField("cnt", 9);
        ASSERT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();
    }
    EXPECT_EQ(pg().Query(QStringLiteral("SELECT xmin FROM parcels_edit WHERE id = 2")), untouchedBefore);
    // Puts the whole table into one text for a single comparison. Without coalesce a NULL would
    // make the joined text of that row NULL, and string_agg would drop the row unnoticed.
    EXPECT_EQ(pg().Query(QStringLiteral(
                  "SELECT string_agg(id || ':' || coalesce(name, '-') || ':' || coalesce(cnt::text, '-') || ':' || "
                  "coalesce(memo, '-') || ':' || ST_AsText(geom) || ':' || ST_SRID(geom), ' ' ORDER BY id) "
                  "FROM parcels_edit")),
              QStringLiteral("1:北の畑:8:-:POINT(105 205):6677 2:南:2:-:POINT(110 180):6677 "
                             "4:新:9:追加:POINT(150 250):6677"));
    // A new layer object reads from the server, so these checks do not rest on what the first one
    // held in memory.
    auto again = open(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetShape(1)->GetField("name").toString(), QStringLiteral("北の畑"));
    EXPECT_FALSE(again->GetShape(3));
    ASSERT_TRUE(again->GetShape(4));
    EXPECT_EQ(again->GetShape(4)->GetField("memo").toString(), QStringLiteral("追加"));
    EXPECT_EQ(again->GetShape(4)->GetField("day").toDateTime().date(), QDate(2025, 1, 2));
}

// Every geometry kind of a column survives a read, a move and a save.
TEST_F(PostGis, GeometryKindsOfTheColumnAreKeptOnSave)
{
    // The type goes into the column declaration, wkt is the geometry inserted, and moved is the
    // text ST_AsText must give after a move by (1, 1).
    struct Case {
        const char* type;
        const char* wkt;
        const char* moved;
    };
    // The move changes X and Y and leaves Z alone: POINT Z (1 2 3) becomes (2 3 3). A LineString
    // column gets a LINESTRING back because it accepts nothing else, while the unrestricted
    // Geometry column receives the same kind of shape as a MULTILINESTRING.
    const Case cases[] = {
        {"Point", "POINT(1 2)", "POINT(2 3)"},
        {"PointZ", "POINT Z (1 2 3)", "POINT Z (2 3 3)"},
        {"MultiPoint", "MULTIPOINT((1 2),(3 4))", "MULTIPOINT((2 3),(4 5))"},
        {"LineString", "LINESTRING(0 0,1 1)", "LINESTRING(1 1,2 2)"},
        {"MultiLineString", "MULTILINESTRING((0 0,1 1),(2 2,3 3))", "MULTILINESTRING((1 1,2 2),(3 3,4 4))"},
        {"Polygon", "POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,1 2,2 2,1 1))",
         "POLYGON((1 1,5 1,5 5,1 5,1 1),(2 2,2 3,3 3,2 2))"},
        {"MultiPolygon", "MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))",
         "MULTIPOLYGON(((1 1,2 1,2 2,1 1)),((6 6,7 6,7 7,6 6)))"},
        {"Geometry", "LINESTRING(0 0,2 0)", "MULTILINESTRING((1 1,3 1))"},
    };
    for (const Case& c : cases) {
        // PostgreSQL folds unquoted names to lower case when the table is created, whereas the
        // layer quotes the name. Lower case here makes both mean the same table, for example
        // kind_pointz.
        const QString table = QStringLiteral("kind_%1").arg(QString::fromLatin1(c.type).toLower());
        // The three texts are filled in by one arg call, so a percent sign within one of them
        // would not be taken for a further place marker.
        ASSERT_TRUE(pg().Sql(QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (gid bigserial PRIMARY KEY, "
                                            "g geometry(%2, 4326)); INSERT INTO %1 (g) VALUES (ST_GeomFromText('%3', 4326))")
                                 .arg(table, QString::fromLatin1(c.type), QString::fromLatin1(c.wkt))))
            << pg().Error().toStdString();
        auto layer = open(definition(table));
        ASSERT_TRUE(layer) << c.type;
        ASSERT_TRUE(layer->GetShape(1)) << c.type;
        layer->GetShape(1)->Move(1, 1);
        ASSERT_TRUE(layer->SaveAll()) << c.type << ": " << layer->LastError().toStdString();
        EXPECT_EQ(pg().Query(QStringLiteral("SELECT ST_AsText(g) FROM %1").arg(table)), QString::fromLatin1(c.moved))
            << c.type;
    }
}

TEST_F(PostGis, TwoUsersEditingDifferentRowsBothKeepTheirEdits)
{
    makeParcels(QStringLiteral("parcels_two"));
    const QString path = definition(QStringLiteral("parcels_two"));
    auto first = open(path);
    // Both layers read the table before either saves, so the second one holds an outdated copy of
    // row 1 when its turn comes.
    auto second = open(path);
    ASSERT_TRUE(first && second);
    first->GetShape(1)->SetField("name", QStringLiteral("一人目"));
    second->GetShape(2)->SetField("name", QStringLiteral("二人目"));
    second->GetShape(3)->Move(1, 0);
    ASSERT_TRUE(first->SaveAll()) << first->LastError().toStdString();
    // Must succeed although the table has changed since it was read, because conflicts are judged
    // by row. Writing all rows back would also undo the first user's name in row 1. Row 3 moves
    // from X 130 to 131.
    ASSERT_TRUE(second->SaveAll()) << second->LastError().toStdString();
    EXPECT_EQ(pg().Query(QStringLiteral("SELECT string_agg(name || ':' || ST_X(geom), ' ' ORDER BY id) FROM parcels_two")),
              QStringLiteral("一人目:100 二人目:110 東:131"));
}

TEST_F(PostGis, SaveOverAnotherUsersChangeIsRefusedAndChangesNothing)
{
    struct Case {
        const char* what;
        const char* otherChange;
        bool deleteIt; // this user deletes the row instead of editing it
    };
    // The cases are an edit of a changed row, an edit of a row that is gone, and a deletion of a
    // changed row. In the last one the other user touches cnt, a column this layer did not edit,
    // and that is a conflict too.
    const Case cases[] = {
        {"changed by the other", "UPDATE %1 SET name = 'よそ' WHERE id = 1", false},
        {"deleted by the other", "DELETE FROM %1 WHERE id = 1", false},
        {"changed, then deleted here", "UPDATE %1 SET cnt = 99 WHERE id = 1", true},
    };
    for (const Case& c : cases) {
        const QString table = QStringLiteral("parcels_conflict");
        makeParcels(table);
        auto layer = open(definition(table));
        ASSERT_TRUE(layer);
        // Row 2 has no conflict and could be saved by itself. It is edited to show that the
        // refusal of row 1 holds back the entire save.
        layer->GetShape(2)->SetField("name", QStringLiteral("同じ保存の別の行"));
        if (c.deleteIt)
            layer->DeleteShape(1);
        else
            layer->GetShape(1)->SetField("name", QStringLiteral("こちら"));
        ASSERT_TRUE(pg().Sql(QString::fromLatin1(c.otherChange).arg(table)));
        // Taken after the other user's change and before the save, so it describes the state a
        // refused save has to leave behind.
        const QString before =
            pg().Query(QStringLiteral("SELECT string_agg(id || coalesce(name, ''), ' ' ORDER BY id) FROM %1").arg(table));
        EXPECT_FALSE(layer->SaveAll()) << c.what;
        EXPECT_TRUE(layer->LastError().contains(QStringLiteral("ほかのユーザー"))) << layer->LastError().toStdString();
        // The edits remain pending after the refusal; clearing the flag would let them be lost
        // without a warning.
        EXPECT_TRUE(layer->MustSave()) << c.what;
        EXPECT_EQ(pg().Query(QStringLiteral("SELECT string_agg(id || coalesce(name, ''), ' ' ORDER BY id) FROM %1").arg(table)),
                  before)
            << c.what;
    }
}

TEST_F(PostGis, ImportReplacesTheRowsReadAndKeepsRowsOthersAdded)
{
    makeParcels(QStringLiteral("parcels_import"));
    auto layer = open(definition(QStringLiteral("parcels_import")));
    ASSERT_TRUE(layer);
    // This row, key 4, arrives after the layer has read rows 1 to 3, so the layer does not know of
    // it and the import must not remove it.
    ASSERT_TRUE(pg().Sql(QStringLiteral("INSERT INTO parcels_import (name, geom) VALUES "
                                        "('よその行', ST_SetSRID(ST_MakePoint(0, 0), 6677))")));
    TGIS_LayerVector source;
    source.AddField(QStringLiteral("name"), TGIS_FieldType::String, 40);
    for (int i = 0; i < 2; ++i) {
        TGIS_Shape* s = source.CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({double(10 * i), 1.0});
        s->SetField(QStringLiteral("name"), QStringLiteral("取込%1").arg(i));
    }
    ASSERT_TRUE(layer->ImportLayer(source)) << layer->LastError().toStdString();
    // Rows 1 to 3 are replaced, 4 stays, and the imported shapes take the next sequence values, 5
    // and 6.
    EXPECT_EQ(pg().Query(QStringLiteral("SELECT string_agg(id || name, ' ' ORDER BY id) FROM parcels_import")),
              QStringLiteral("4よその行 5取込0 6取込1"));
    // The imported shapes are rows now: an edit of one updates it.
    layer->GetShape(1)->SetField(QStringLiteral("name"), QStringLiteral("直した"));
    // Shape 1 of the layer is now the row with key 5, so from an import on the UID and the key can
    // differ. The update has to go by the key.
    ASSERT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();
    EXPECT_EQ(pg().Query(QStringLiteral("SELECT string_agg(id || name, ' ' ORDER BY id) FROM parcels_import")),
              QStringLiteral("4よその行 5直した 6取込1"));
}

// Names reach SQL only as quoted identifiers: a schema, table and columns with
// spaces, quotes and Japanese letters read and save like any other.
TEST_F(PostGis, NamesWithQuotesSpacesAndJapaneseAreQuotedIdentifiers)
{
    // Within a quoted identifier two double quotes stand for one. The table is therefore named 区画
    // "A"; -- and the geometry column g"eom.
    ASSERT_TRUE(pg().Sql(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"測量 課\" CASCADE; CREATE SCHEMA \"測量 課\";"
        "CREATE TABLE \"測量 課\".\"区画 \"\"A\"\"; --\" (\"番号\" serial PRIMARY KEY, \"名 称\" text, "
        "\"g\"\"eom\" geometry(Polygon, 6677));"
        "INSERT INTO \"測量 課\".\"区画 \"\"A\"\"; --\" (\"名 称\", \"g\"\"eom\") VALUES "
        "('一', ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 0))', 6677))")))
        << pg().Error().toStdString();
    const QString path = m_dir.filePath(QStringLiteral("odd.ttkls"));
    // The definition carries the names as they are, without SQL quoting, which is added when
    // statements are built. The schema is appended as a line of its own.
    ASSERT_TRUE(TGIS_LayerDefinition::FromText(pg().Definition(QStringLiteral("区画 \"A\"; --")) +
                                               QStringLiteral("Schema=測量 課\r\n"))
                    .Save(path));
    auto layer = open(path);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->GetLastUid(), 1);
    EXPECT_EQ(layer->GetShape(1)->GetField(QStringLiteral("名 称")).toString(), QStringLiteral("一"));
    // The value holds a quote and a statement. It must come back from the table letter for letter,
    // which the query at the end confirms.
    layer->GetShape(1)->SetField(QStringLiteral("名 称"), QStringLiteral("二'); DROP TABLE x; --"));
    layer->GetShape(1)->Move(1, 0);
    ASSERT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();
    EXPECT_EQ(pg().Query(QStringLiteral("SELECT \"名 称\" || ' ' || ST_AsText(\"g\"\"eom\") FROM \"測量 課\".\"区画 \"\"A\"\"; --\"")),
              QStringLiteral("二'); DROP TABLE x; -- POLYGON((1 0,2 0,2 1,1 0))"));
}

// The hook is a plain function pointer and cannot capture anything, so the step to stop at is
// passed through this variable.
int g_stopAtStep = 0;
void stopServerAtStep(int step)
{
    if (step == g_stopAtStep)
        g_cluster->StopServer();
}

TEST_F(PostGis, ServerStoppedHalfWayThroughASaveLeavesTheTableAsItWas)
{
    makeParcels(QStringLiteral("parcels_stop"));
    auto layer = open(definition(QStringLiteral("parcels_stop")));
    ASSERT_TRUE(layer);
    // Includes the geometry, so a move of row 2 that slipped through would be noticed as well as a
    // changed name or a missing row.
    const QString before = pg().Query(QStringLiteral("SELECT string_agg(id || name || ST_AsText(geom), ' ' ORDER BY id) FROM parcels_stop"));
    layer->GetShape(1)->SetField("name", QStringLiteral("変更1"));
    layer->GetShape(2)->Move(3, 3);
    layer->DeleteShape(3);
    // An update, a move and a deletion are pending, so stopping at step 2 interrupts the save with
    // work still to do.
    g_stopAtStep = 2;
    TGIS_LayerSqlPgisLibpq::SetSaveStepHook(&stopServerAtStep);
    const bool saved = layer->SaveAll();
    // The result is kept in a variable so that the hook is removed before any check can leave the
    // test. Left in place, it would stop the server again in the later save here and in other
    // tests.
    TGIS_LayerSqlPgisLibpq::SetSaveStepHook(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(layer->MustSave());
    EXPECT_TRUE(layer->LastError().contains(QStringLiteral("テーブルは変更されていません"))) << layer->LastError().toStdString();
    // The cluster is shared, so it has to run again for the following tests as well as for the
    // query below.
    ASSERT_TRUE(pg().StartServer()) << pg().Error().toStdString();
    EXPECT_EQ(pg().Query(QStringLiteral("SELECT string_agg(id || name || ST_AsText(geom), ' ' ORDER BY id) FROM parcels_stop")),
              before);
    // The edits are still there and go in once the server is back.
    ASSERT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();
    EXPECT_EQ(pg().Query(QStringLiteral("SELECT string_agg(id || name, ' ' ORDER BY id) FROM parcels_stop")),
              QStringLiteral("1変更1 2南"));
}

TEST_F(PostGis, PasswordIsNeverInAMessageOrDescription)
{
    const QString secret = QStringLiteral("Pw-7f3k-secret");
    ASSERT_TRUE(pg().AddPasswordRole(QStringLiteral("editor"), secret)) << pg().Error().toStdString();
    makeParcels(QStringLiteral("parcels_pw"));
    // Builds the definition by hand, because the user and password differ from those of the
    // cluster's own definitions. The table is given with its schema in the Layer line.
    auto over = [&](const QString& password) {
        return QStringLiteral("[TatukGIS Layer]\r\nDialect=POSTGRESQL\r\nServer=127.0.0.1\r\nPort=%1\r\n"
                              "Database=brevant_test\r\nUser=editor\r\nPassword=%2\r\nLayer=public.parcels_pw\r\n")
            .arg(pg().Port())
            .arg(password);
    };
    const QString good = m_dir.filePath(QStringLiteral("good.ttkls"));
    ASSERT_TRUE(TGIS_LayerDefinition::FromText(over(secret)).Save(good));
    auto layer = open(good);
    ASSERT_TRUE(layer);
    // Three rows read show that the right password does reach the server; otherwise its absence
    // from the texts would prove little.
    EXPECT_EQ(layer->GetLastUid(), 3);
    auto* pgis = dynamic_cast<TGIS_LayerSqlPgisLibpq*>(layer.get());
    ASSERT_TRUE(pgis);
    EXPECT_FALSE(pgis->Description().contains(secret));
    EXPECT_TRUE(pgis->Description().contains(QStringLiteral("editor@127.0.0.1")));

    const QString wrong = QStringLiteral("Wrong-9q2-pass");
    const QString bad = m_dir.filePath(QStringLiteral("bad.ttkls"));
    ASSERT_TRUE(TGIS_LayerDefinition::FromText(over(wrong)).Save(bad));
    QString error;
    auto refused = GisCreateLayer(QString(), bad, &error);
    // Creating the layer succeeds even with a wrong password, since the refusal comes from Open.
    // The helper open() would record that as a failure, so it is not used here.
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->Open());
    EXPECT_TRUE(refused->LastError().contains(QStringLiteral("PostgreSQL に接続できません"))) << refused->LastError().toStdString();
    EXPECT_FALSE(refused->LastError().contains(wrong));
}

TEST_F(PostGis, TableWithoutIntegerKeyOpensReadOnly)
{
    ASSERT_TRUE(pg().Sql(QStringLiteral("DROP TABLE IF EXISTS nokey; CREATE TABLE nokey (code text, g geometry(Point, 4326));"
                                        "INSERT INTO nokey VALUES ('a', ST_SetSRID(ST_MakePoint(1, 1), 4326)),"
                                        "('b', ST_SetSRID(ST_MakePoint(2, 2), 4326))")));
    auto layer = open(definition(QStringLiteral("nokey")));
    ASSERT_TRUE(layer);
    // With no integer key there is nothing to address a row by when saving, so the table can be
    // viewed but not edited.
    EXPECT_TRUE(layer->IsReadOnly());
    // The rows still get UIDs, here 1 and 2, although the table offers no number for them.
    EXPECT_EQ(layer->GetLastUid(), 2);
    auto missing = GisCreateLayer(QString(), definition(QStringLiteral("no_such_table")));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->Open());
    EXPECT_TRUE(missing->LastError().contains(QStringLiteral("テーブルが見つかりません"))) << missing->LastError().toStdString();
}

// The rows stream from the server in chunks: many rows, a text longer than a
// chunk, rows moved on disk by an update (read in key order all the same),
// NULL and empty geometries and a 3D point beside the plain 2D ones.
TEST_F(PostGis, ManyRowsStreamInKeyOrderWhateverTheirSizeOrPlace)
{
    constexpr int kRows = 30000;
    // Row i has i % 97 letters in note, so row 12345 has 26 and multiples of 97 have an empty
    // text. PostgreSQL stores an updated row as a new version elsewhere, which puts rows 1, 1001,
    // 2001 and so on out of key order on disk.
    ASSERT_TRUE(pg().Sql(QStringLiteral(
        "DROP TABLE IF EXISTS many; CREATE TABLE many (id serial PRIMARY KEY, note text, n integer, geom geometry);"
        "INSERT INTO many (note, n, geom) SELECT repeat('あ', i % 97), i, ST_SetSRID(ST_MakePoint(i, -i), 6677) "
        "FROM generate_series(1, %1) AS i;"
        "UPDATE many SET note = repeat('x', 1500000) WHERE id = 2;"
        "UPDATE many SET n = -n WHERE id % 1000 = 1;"
        "UPDATE many SET geom = NULL WHERE id = 3;"
        "UPDATE many SET geom = 'SRID=6677;POINT EMPTY' WHERE id = 4;"
        "UPDATE many SET geom = 'SRID=6677;POINT Z (1 2 3)' WHERE id = 5;"
        "UPDATE many SET geom = 'SRID=6677;MULTIPOINT ((1 1), (2 2))' WHERE id = 6;")
                             .arg(kRows)))
        << pg().Error().toStdString();
    auto layer = open(definition(QStringLiteral("many")));
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->IsReadOnly());
    EXPECT_EQ(layer->GetLastUid(), kRows);
    // Rows with a NULL or empty geometry are counted too; dropping them would make the count
    // smaller than kRows.
    EXPECT_EQ(layer->ShapeCount(), kRows);
    // Rows 1 and 1001 were moved by the update and have a negative n, 1000 is the neighbour of
    // one, and kRows is the last row. Rows 2 to 6 have changes of their own and are checked below.
    for (const int id : {1, 7, 1000, 1001, 12345, kRows}) {
        const TGIS_Shape* s = layer->GetShape(id);
        ASSERT_TRUE(s) << id;
        EXPECT_EQ(s->GetField("id").toLongLong(), id);
        EXPECT_EQ(s->GetField("n").toLongLong(), id % 1000 == 1 ? -id : id) << id;
        EXPECT_EQ(s->GetField("note").toString(), QString(id % 97, QChar(0x3042))) << id;
        EXPECT_EQ(s->GetPoint(0, 0).X, double(id));
        EXPECT_EQ(s->GetPoint(0, 0).Y, double(-id));
        // Loading sets fields and points, but must not leave the shape marked as edited, or the
        // next save would write rows the user has not touched.
        EXPECT_FALSE(s->IsModified());
    }
    EXPECT_EQ(layer->GetShape(2)->GetField("note").toString(), QString(1500000, u'x'));
    // A NULL geometry and POINT EMPTY both give a shape without points, not a missing shape, so
    // their attributes remain reachable.
    EXPECT_EQ(layer->GetShape(3)->GetNumPoints(), 0);
    EXPECT_EQ(layer->GetShape(4)->GetNumPoints(), 0);
    EXPECT_EQ(layer->GetShape(5)->GetPoint3D(0, 0).Z, 3.0);
    // The column declares no kind, so the type of a shape follows from its own geometry, not from
    // the column or the first row.
    EXPECT_EQ(layer->GetShape(6)->ShapeType(), TGIS_ShapeType::MultiPoint);
    EXPECT_EQ(layer->GetShape(6)->GetNumPoints(), 2);
    EXPECT_FALSE(layer->MustSave());
}

} // namespace
