// PostGIS layers in the main window, on a throw-away cluster
// (support/PgTestCluster.h): a save the server refuses (another user changed
// the row, the server stopped) is said with its reason and keeps the edits, a
// close stops on it, and a layer opened from a QGIS project stays in the
// project when that is saved.
#include "app/AppTestSupport.h"

#include "app/AddLayerFromFile.h"
#include "app/MainCloseSave.h"
#include "app/MainFileCommands.h"
#include "app/MainFrm.h"
#include "app/ProjectFile.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/PgTestCluster.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the main window against a real PostGIS server and checks what reaches the table when a save
// or a close succeeds or is refused. One cluster serves the whole suite, while each test gets a
// new main window, message fake and temporary folder. A test creates its own table, opens it
// through a layer definition or a QGIS project, edits a shape, then saves or closes. The outcome
// is read in three places: the captured messages, the layer's MustSave() and the rows queried
// straight from the server.
class PostgisSave : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pg = new testsupport::PgTestCluster;
        // The result is kept, not asserted, so that SetUp can fail each test with the cluster's
        // own error text.
        s_started = s_pg->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_pg;
        s_pg = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_started) << s_pg->Error().toStdString();
        UseTestProgramFolder(dir.path());
        GisRegisterStorage();
        GisInstallProjectOpener();
        brevant_setting = Tbrevant_setting{};
        // The fake is in place before the main window is built, so messages raised while it is
        // being created are caught as well.
        messages.emplace();
        main = std::make_unique<TfrmMain>();
    }
    void TearDown() override
    {
        // The window goes first, while the message fake and the settings folder of the test still
        // stand, because destroying it may still use them.
        main.reset();
        // A test that stopped the server and failed before it started it again
        // leaves it running for the next.
        if (s_started && !QFileInfo::exists(s_pg->DataFolder() + QStringLiteral("/postmaster.pid")))
            s_pg->StartServer();
        messages.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    // The serial key numbers the rows in insert order, so GetShape(1) is 北 and GetShape(2) is 南 in
    // the tests. Dropping the table first lets a test be repeated on the same cluster.
    void makeParcels(const QString& table)
    {
        ASSERT_TRUE(s_pg->Sql(QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (id serial PRIMARY KEY, "
                                             "name varchar(40), geom geometry(Point, 6677));"
                                             "INSERT INTO %1 (name, geom) VALUES "
                                             "('北', ST_SetSRID(ST_MakePoint(100, 200), 6677)),"
                                             "('南', ST_SetSRID(ST_MakePoint(110, 180), 6677));")
                                  .arg(table)))
            << s_pg->Error().toStdString();
    }
    // Writes the table's definition to a file and opens that file the way a user's layer file is
    // opened. Returns null when no layer came or it is not a vector layer, so callers must assert
    // the result before using it.
    TGIS_LayerVector* openTable(const QString& table)
    {
        const QString def = dir.filePath(table + ".ttkls");
        EXPECT_TRUE(TGIS_LayerDefinition::FromText(s_pg->Definition(table)).Save(def));
        const AddLayerResult r = AddLayerFromFile(*main->GIS, main->GIS_ControlLegendLayer, nullptr, def);
        EXPECT_FALSE(r.failed) << r.error.toStdString();
        return r.layers.isEmpty() ? nullptr : dynamic_cast<TGIS_LayerVector*>(r.layers.first());
    }
    // Asks the server itself and not the layer, so unsaved edits do not show. Id and name are
    // joined and ordered by id: a new table gives "1北 2南".
    QString names(const QString& table) const
    {
        return s_pg->Query(QStringLiteral("SELECT string_agg(id || name, ' ' ORDER BY id) FROM %1").arg(table));
    }
    // The window is shown first so that isVisible() afterwards tells a refused close from one
    // carried out. close() returns false when the window ignores the close event.
    bool closeMain()
    {
        main->show();
        return main->close();
    }
    // A QGIS project of one PostGIS layer, the table given, opened in the main window.
    AddLayerResult openQgsProject(const QString& table)
    {
        const QString qgs = dir.filePath("town.qgs");
        // %1 is the cluster's socket folder, given as the host: libpq takes a host that begins
        // with a slash as a Unix socket folder. %2 is the port and %3 the table. The layer id "p"
        // ties the tree entry to the map layer.
        EXPECT_TRUE(testsupport::writeFile(
            qgs, QStringLiteral(R"(<qgis projectname="town" version="3.28.0">
 <layer-tree-group>
  <layer-tree-layer id="p" name="区画" checked="Qt::Checked" source="x"/>
 </layer-tree-group>
 <projectlayers>
  <maplayer type="vector"><id>p</id><datasource>dbname='brevant_test' host=%1 port=%2 user='postgres' key='id' srid=6677 type=Point table="public"."%3" (geom)</datasource>
   <layername>区画</layername><provider>postgres</provider></maplayer>
 </projectlayers>
</qgis>)")
                     .arg(s_pg->SocketFolder())
                     .arg(s_pg->Port())
                     .arg(table)
                     .toUtf8()));
        return AddLayerFromFile(*main->GIS, main->GIS_ControlLegendLayer, nullptr, qgs);
    }

    // Shared by all tests of the suite, so each test uses a table name of its own.
    static testsupport::PgTestCluster* s_pg;
    static bool s_started;
    QTemporaryDir dir;
    // Optional so that SetUp and TearDown decide when the fake begins and ends, in step with the
    // main window.
    std::optional<platform::ScopedMessageFake> messages;
    std::unique_ptr<TfrmMain> main;
};

testsupport::PgTestCluster* PostgisSave::s_pg = nullptr;
bool PostgisSave::s_started = false;

TEST_F(PostgisSave, ARefusedSaveIsSaidWithItsReasonAndKeepsTheEdits)
{
    makeParcels("p_conflict");
    TGIS_LayerVector* layer = openTable("p_conflict");
    ASSERT_TRUE(layer);
    layer->GetShape(1)->SetField("name", QStringLiteral("こちら"));
    // This changes the row behind the layer's back, after the layer has read it and while its own
    // edit of the same row is still unsaved. That order makes the conflict.
    ASSERT_TRUE(s_pg->Sql("UPDATE p_conflict SET name = 'よそ' WHERE id = 1"));

    SaveLayersCommand();
    ASSERT_EQ(messages->texts().size(), 1);
    const QString text = messages->texts().first();
    EXPECT_EQ(messages->messages().first().kind, platform::MsgKind::Warning);
    EXPECT_TRUE(text.startsWith(QStringLiteral("次のレイヤーは保存されませんでした"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ほかのユーザー"))) << text.toStdString();
    // The sentence that reports a completed save must not stand beside the refusal.
    EXPECT_FALSE(text.contains(QStringLiteral("保存処理を実行しました")));
    EXPECT_TRUE(layer->MustSave());
    // The other user's value is still in the row: the refused save overwrote nothing.
    EXPECT_EQ(names("p_conflict"), QStringLiteral("1よそ 2南"));

    // At close the refusal stops the close; the program stays with the edit.
    messages->clear();
    EXPECT_FALSE(closeMain());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(layer->MustSave());
    ASSERT_FALSE(messages->texts().isEmpty());
    EXPECT_TRUE(messages->texts().first().contains(QStringLiteral("ほかのユーザー"))) << messages->texts().first().toStdString();
}

TEST_F(PostgisSave, AStoppedServerStopsTheCloseAndTheEditGoesInWhenItIsBack)
{
    makeParcels("p_stopped");
    TGIS_LayerVector* layer = openTable("p_stopped");
    ASSERT_TRUE(layer);
    layer->GetShape(2)->SetField("name", QStringLiteral("変更"));
    // The server stops only after the layer is open and edited, so the failure falls on the save
    // and not on the loading.
    ASSERT_TRUE(s_pg->StopServer());

    EXPECT_FALSE(closeMain());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(layer->MustSave());
    ASSERT_FALSE(messages->texts().isEmpty());
    EXPECT_TRUE(messages->texts().first().startsWith(QStringLiteral("次のレイヤーを保存できなかったので終了しません")))
        << messages->texts().first().toStdString();

    // The same window and layer are used again without reopening, so the kept edit has to go in
    // over a new connection to the restarted server.
    ASSERT_TRUE(s_pg->StartServer()) << s_pg->Error().toStdString();
    messages->clear();
    EXPECT_TRUE(closeMain());
    EXPECT_EQ(names("p_stopped"), QStringLiteral("1北 2変更"));
}

TEST_F(PostgisSave, ALayerOfAQgisProjectStaysInTheSavedProject)
{
    makeParcels("p_qgs");
    const AddLayerResult r = openQgsProject("p_qgs");
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_EQ(r.layers.size(), 1);

    const QString project = dir.filePath("town.ttkgp");
    ASSERT_TRUE(GisSaveProjectAs(*main->GIS, project, true, nullptr));
    // A second viewer, apart from the main window, reads the project, so what it holds can only
    // come from the saved file.
    TGIS_ViewerWnd again;
    QString why;
    ASSERT_TRUE(again.Open(project, &why)) << why.toStdString();
    ASSERT_EQ(again.LayerCount(), 1);
    auto* back = dynamic_cast<TGIS_LayerVector*>(again.Layer(0));
    ASSERT_TRUE(back);
    // The class name shows that the layer came back as a PostGIS layer, and the caption is the
    // layer name given in the QGIS project.
    EXPECT_EQ(back->ClassName(), QStringLiteral("TGIS_LayerSqlPgisLibpq"));
    EXPECT_EQ(back->Caption(), QStringLiteral("区画"));
    // Reading row 2 needs a working connection, so this checks that the saved project can reach
    // the table and not just that it lists the layer.
    ASSERT_TRUE(back->GetShape(2));
    EXPECT_EQ(back->GetShape(2)->GetFieldAsText("name"), QStringLiteral("南"));
}

// The layer's path is its connection (no file): its edit is saved at close all the same.
TEST_F(PostgisSave, AnEditOfALayerOfAQgisProjectIsSavedAtClose)
{
    makeParcels("p_qgs_close");
    const AddLayerResult r = openQgsProject("p_qgs_close");
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_EQ(r.layers.size(), 1);
    auto* layer = dynamic_cast<TGIS_LayerVector*>(r.layers.first());
    ASSERT_TRUE(layer);
    layer->GetShape(1)->SetField("name", QStringLiteral("閉じる前"));
    // Without a pending edit the close would succeed with nothing to save, and the test would
    // prove nothing.
    ASSERT_TRUE(layer->MustSave());

    EXPECT_TRUE(closeMain()) << messages->texts().join(u'|').toStdString();
    EXPECT_EQ(names("p_qgs_close"), QStringLiteral("1閉じる前 2南"));
}

} // namespace
