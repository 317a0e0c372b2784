// The railway client's tools on the real main window: drawings through
// AddLayerFromFile, housings placed by clicks on the viewer, dimension lines
// (automatic, and manual with a traced snap point), the right-click state
// machine and a refused right.
#include "app/AddLayerFromFile.h"
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"
#include "app/MainStatusBar.h"
#include "data/users/UserAuth.h"
#include "data/users/UserDbFixture.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/FormRegistry.h"
#include "shared/MainWindowLink.h"
#include "support/TestSupport.h"
#include "shared/brevant_header.h"
#include "tools/clients/ClientForms.h"
#include "tools/clients/KivoGetLatLon.h"
#include "kernel/GisCoordinateSystem.h"
#include "tools/clients/KivoKaikou.h"
#include "tools/clients/Kyotai.h"
#include "tools/input/snapfrm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace m = brevant_mode;

// Drives the client's windows through their own buttons, edit boxes and simulated mouse clicks,
// then reads the outcome back from the viewer's layers, the global brevant_setting and the
// recorded message texts. The fixture puts a vector layer named base on the map and registers the
// client forms before a test asks for a window. housingWindow also fills the type table in the
// opening window's database, which the placing and dimension tools work from. Messages pile up in
// one recorder, so tests clear it just before the action whose text they compare.
struct KivoScenario : MainWindowFixture {
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        auto base = std::make_unique<TGIS_LayerVector>();
        base->SetName(QStringLiteral("base"));
        main->GIS->Add(std::move(base));
        RegisterClientForms();
    }
    void TearDown() override
    {
        // The argument 0 closes the window and 1 opens it. Closing the opening window takes the
        // housing window with it, so one call clears both while the main window still stands.
        // Tests that did not open it pass here too.
        ShowKivoKaikouForm(0);
        MainWindowFixture::TearDown();
    }
    // The housing window over an opening window whose database knows A, B and C.
    TfrmKivoKaikouKyotai* housingWindow()
    {
        // The menu item is the preferred way in; without it the window is opened through its
        // registered routine name.
        QAction* a = main->findChild<QAction*>(QStringLiteral("menuItemKivoKaikouKyotai"));
        if (a)
            a->trigger();
        else
            CallFormRoutine(QStringLiteral("ShowKivoKaikouKyotaiForm"), 1);
        TfrmKivoKaikou* opening = KivoKaikouWindow();
        // A null result lets the caller's ASSERT_TRUE stop the test instead of crashing on
        // Database().
        if (!opening)
            return nullptr;
        // The columns are name, width and depth, so B is 1200 wide and 800 deep. The expected
        // extents, centroids and gaps of the tests all follow from these three rows.
        opening->Database().LoadTable(QStringLiteral("T_筐体"), {QStringLiteral("名称"), QStringLiteral("幅"), QStringLiteral("奥行")},
                                      {{"A", 1000, 500}, {"B", 1200, 800}, {"C", 600, 600}});
        TfrmKivoKaikouKyotai* w = KivoKaikouKyotaiWindow();
        // The window was opened before the table had its rows, so its type list has to be filled
        // again here.
        if (w)
            w->FillKyotaiTypes();
        return w;
    }
    TGIS_LayerVector* layer(const QString& name)
    {
        // Gives null both for a name that is not on the map and for a layer that is no vector
        // layer. Tests use the null to show that a layer is absent.
        return dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(name));
    }
    // An absent layer gives an empty list, so a size check fails cleanly. The pointers still
    // belong to the layer and must not be used once it or the shape is deleted, which is why tests
    // fetch the list anew after a change.
    QList<TGIS_Shape*> shapes(const QString& name)
    {
        QList<TGIS_Shape*> out;
        if (TGIS_LayerVector* l = layer(name))
            for (TGIS_Shape* s : l->Loop())
                out << s;
        return out;
    }
    QString status() { return main->StatusBar1->panelText(1); }
    // A DXF drawing with one door line on the CAD layer "ドア", as GDAL writes it.
    void writeDoorDrawing(const QString& path, double x0, double x1)
    {
        // GisWriteLayer needs the storage formats registered before it can write a DXF.
        GisRegisterStorage();
        TGIS_LayerVector src;
        // GDAL's DXF writer takes an entity's layer from the field with exactly this name. When
        // the drawing is read back the value turns up as DWG_LAYER.
        src.AddField(QStringLiteral("Layer"), TGIS_FieldType::String);
        TGIS_Shape* s = src.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
        s->AddPart();
        s->AddPoint({x0, 0});
        s->AddPoint({x1, 0});
        s->SetField(QStringLiteral("Layer"), QStringLiteral("ドア"));
        TGIS_IssueList issues;
        // A fatal failure here leaves this helper but not the calling test, which then goes on and
        // fails at its own checks for the drawing.
        ASSERT_TRUE(GisWriteLayer(src, path, issues)) << GisIssueErrorText(issues).toStdString();
    }
};

} // namespace

TEST_F(KivoScenario, DrawingOfAnotherReleaseOpensItsDxfThroughAddLayerFromFile)
{
    GisRegisterStorage();
    const QString dwg = dir.filePath(QStringLiteral("E233.dwg"));
    // A DWG file starts with its version mark, and AC1021 is the one the error text calls R2007.
    // The zero bytes are mere filling, there is no drawing to read.
    ASSERT_TRUE(testsupport::writeFile(dwg, QByteArray("AC1021") + QByteArray(64, '\0')));
    AddLayerResult refused = AddLayerFromFile(*main->GIS, nullptr, nullptr, dwg);
    EXPECT_TRUE(refused.failed);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("R2007"))) << refused.error.toStdString();

    // The DXF has to share the DWG's folder and base name, since the second call below is given
    // the same DWG path as the refused one.
    writeDoorDrawing(dir.filePath(QStringLiteral("E233.dxf")), 0, 900);
    const AddLayerResult r = AddLayerFromFile(*main->GIS, nullptr, nullptr, dwg);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_EQ(r.layers.size(), 1);
    // Though the shapes come from the DXF, the layer keeps the class of the file that was asked
    // for, and its name is the base name without the extension.
    EXPECT_EQ(r.layers[0]->ClassName(), QStringLiteral("TGIS_LayerDWG"));
    EXPECT_EQ(r.layers[0]->Name(), QStringLiteral("E233"));
    const QList<TGIS_Shape*> read = shapes(QStringLiteral("E233"));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0]->GetField(QStringLiteral("DWG_LAYER")).toString(), QStringLiteral("ドア"));
}

TEST_F(KivoScenario, HousingsArePlacedByClicksAndTheRightClickEndsTheMode)
{
    TfrmKivoKaikouKyotai* w = housingWindow();
    ASSERT_TRUE(w);
    ASSERT_TRUE(KivoKaikouWindow()) << "the opening window is opened for the housing tools";
    EXPECT_EQ(w->cbKyotai->count(), 3);
    w->cbKyotai->setCurrentText(QStringLiteral("B"));
    // The button starts the placing mode, puts the viewer in Edit and makes the housing layer at
    // once, so the layer exists and is current in the legend before anything is placed.
    w->btnNew->click();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::Kivo_CREATE_NEWKYOTAI);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);
    ASSERT_TRUE(layer(kKyotaiLayer));
    EXPECT_EQ(GetCurrentLegendLayerName(), kKyotaiLayer);

    // At one pixel per unit a clicked map point comes back from screen pixels without rounding, so
    // the extents below can be compared exactly.
    driver->SetOnePixelPerUnit(400, {4900, -100});
    driver->Click({5000, 300});
    // With this box ticked the clicked Y is dropped and the housing stands on Y 0. The same click
    // at (5000, 300) therefore gives Y 300 to 1100 first and 0 to 800 now.
    w->ckYControl->setChecked(true);
    driver->Click({5000, 300});
    const QList<TGIS_Shape*> placed = shapes(kKyotaiLayer);
    ASSERT_EQ(placed.size(), 2) << messages.texts().join(u'|').toStdString();
    // The clicked point becomes the lower left corner: X runs from 5000 to 5000 + 1200 = 6200, Y
    // from 300 to 300 + 800 = 1100.
    const TGIS_Extent free = placed[0]->Extent();
    EXPECT_DOUBLE_EQ(free.XMin, 5000);
    EXPECT_DOUBLE_EQ(free.YMin, 300);
    EXPECT_DOUBLE_EQ(free.XMax, 6200);
    EXPECT_DOUBLE_EQ(free.YMax, 1100);
    EXPECT_DOUBLE_EQ(placed[1]->Extent().YMin, 0);
    EXPECT_DOUBLE_EQ(placed[1]->Extent().YMax, 800);
    EXPECT_EQ(placed[0]->GetPoint(0, 0).X, 5000);
    // The vertex order is a rule other code leans on: the automatic dimensions measure a gap from
    // this fourth vertex to the first vertex of the next housing.
    EXPECT_EQ(placed[0]->GetPoint(0, 3).X, 6200) << "the fourth vertex is the lower right corner";
    EXPECT_EQ(placed[0]->GetField(QStringLiteral("KT_TYPE")).toString(), QStringLiteral("B"));
    EXPECT_EQ(placed[0]->GetField(QStringLiteral("KT_WIDTH")).toDouble(), 1200);
    EXPECT_EQ(placed[0]->GetField(QStringLiteral("DXF_LAYER")).toString(), kKyotaiLayer);
    // Half the width from the left edge: 5000 + 1200 / 2 = 5600.
    EXPECT_DOUBLE_EQ(placed[0]->GetField(QStringLiteral("KT_CENTROID_X")).toDouble(), 5600);
    const TGIS_LayerVector* housings = layer(kKyotaiLayer);
    const int widthField = housings->FindField(QStringLiteral("KT_WIDTH"));
    ASSERT_GE(widthField, 0);
    EXPECT_GE(housings->FieldInfo(widthField).Width, 12);

    // A type the table lacks measures 1880 by 600.
    w->cbKyotai->setEditable(true);
    // A combo box that is not editable ignores a text missing from its list, so it had to be made
    // editable before Z could be set.
    w->cbKyotai->setCurrentText(QStringLiteral("Z"));
    driver->Click({5000, 300});
    ASSERT_EQ(shapes(kKyotaiLayer).size(), 3);
    // 5000 + 1880 = 6880, the fallback width added to the clicked X.
    EXPECT_DOUBLE_EQ(shapes(kKyotaiLayer)[2]->Extent().XMax, 6880);

    // While zooming a right click goes back to Edit and keeps the tool; the next one ends it.
    main->GIS->SetMode(TGIS_ViewerMode::Zoom);
    driver->Click({5100, 100}, Qt::RightButton);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::Kivo_CREATE_NEWKYOTAI);
    // While the tool is active it uses up the right click itself, so the viewer's popup menu must
    // not open on either of the two.
    EXPECT_FALSE(driver->PopupOpened());
    driver->Click({5100, 100}, Qt::RightButton);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Select);
    EXPECT_EQ(status(), QStringLiteral("処理完了."));
    EXPECT_FALSE(driver->PopupOpened());
    driver->Click({5000, 300});
    EXPECT_EQ(shapes(kKyotaiLayer).size(), 3) << "no placing after the mode ended";

    // Closing the opening window closes the housing window and ends its modes.
    w->btnSunpoManual->click();
    // A mode of the housing window has to be running before the close, or the return to
    // SINGLE_SELECT below would prove nothing.
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::Kivo_CREATE_NEWKYOTAI_SUNPO);
    KivoKaikouWindow()->close();
    // Deferred deletions wait for an event loop that does not turn inside a test, so they are
    // delivered by hand. From here on w points to a deleted window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(KivoKaikouKyotaiWindow(), nullptr);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
}

TEST_F(KivoScenario, AutomaticDimensionsBetweenNeighbours)
{
    TfrmKivoKaikouKyotai* w = housingWindow();
    ASSERT_TRUE(w);
    w->btnNew->click();
    // A, C and B with centroids at X 1000, 3000 and 6000.
    TKivoFormationDb& db = KivoKaikouWindow()->Database();
    QString e;
    // The left edges are 500, 5400 and 2700, and half a width more gives the centroids 1000, 6000
    // and 3000. B is placed before C on purpose of order: neighbours must be found by position
    // along X, not by the sequence of creation.
    ASSERT_TRUE(PlaceKyotai(*main->GIS, kKyotaiLayer, 500, 0, QStringLiteral("A"), false, &db, &e)) << e.toStdString();
    ASSERT_TRUE(PlaceKyotai(*main->GIS, kKyotaiLayer, 5400, 0, QStringLiteral("B"), false, &db, &e));
    ASSERT_TRUE(PlaceKyotai(*main->GIS, kKyotaiLayer, 2700, 0, QStringLiteral("C"), false, &db, &e));
    messages.clear();
    w->btnSunpoAuto->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("処理完了")});
    // Both dimension layers take their names from the housing layer plus a suffix, one for the
    // shafts and one for the arrow heads.
    const QString shaftName = kKyotaiLayer + QStringLiteral("_寸法");
    const QString headName = kKyotaiLayer + QStringLiteral("_寸法矢先");
    const QList<TGIS_Shape*> shafts = shapes(shaftName);
    ASSERT_EQ(shafts.size(), 5);
    // The expected shafts in drawing order. Centre lines lie 800 below the centroids and the line
    // over all three 1500 below: A is 500 deep, so its centroid Y is 250 and its ends are at -550
    // and -1250. Gaps are taken at the bottom edges, for A and C from 500 + 1000 = 1500 to 2700.
    struct Want {
        double x0, y0, x1, y1;
    } const want[] = {
        {1000, 250 - 800, 3000, 300 - 800},  // centres A-C
        {1500, 0, 2700, 0},                  // gap A-C: A's fourth vertex to C's first
        {3000, 300 - 800, 6000, 400 - 800},  // centres C-B
        {3300, 0, 5400, 0},                  // gap C-B
        {1000, 250 - 1500, 6000, 400 - 1500},  // A-B, C left out
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The end is read from the last vertex rather than from vertex 1, so the check does not
        // depend on how many points a shaft has.
        const int last = shafts[i]->GetPartSize(0) - 1;
        EXPECT_NEAR(shafts[i]->GetPoint(0, 0).X, want[i].x0, 1e-9);
        EXPECT_NEAR(shafts[i]->GetPoint(0, 0).Y, want[i].y0, 1e-9);
        EXPECT_NEAR(shafts[i]->GetPoint(0, last).X, want[i].x1, 1e-9);
        EXPECT_NEAR(shafts[i]->GetPoint(0, last).Y, want[i].y1, 1e-9);
        EXPECT_EQ(shafts[i]->GetField(QStringLiteral("DXF_LAYER")).toString(), shaftName);
    }
    // Five shafts with an arrow head at both ends make ten.
    EXPECT_EQ(shapes(headName).size(), 10);
    EXPECT_FALSE(shapes(kKyotaiLayer)[0]->GetField(QStringLiteral("_UPDATE")).toString().isEmpty());
    // Run again: everything is drawn twice (as the tool has always done).
    w->btnSunpoAuto->click();
    EXPECT_EQ(shapes(shaftName).size(), 10);
    // "クリア" removes both dimension layers.
    w->btnClear->click();
    EXPECT_FALSE(layer(shaftName));
    EXPECT_FALSE(layer(headName));
    // One housing gives no dimension.
    TGIS_LayerVector* housings = layer(kKyotaiLayer);
    // The uids follow the order of placing, so 2 and 3 are B and C, and A is left alone without a
    // neighbour.
    for (TGIS_Uid uid : {TGIS_Uid(2), TGIS_Uid(3)})
        housings->DeleteShape(uid);
    EXPECT_EQ(CreateKyotaiDimensionsAuto(*main->GIS, kKyotaiLayer, QString(), TKyotaiSettings{}, &e), 0);
}

TEST_F(KivoScenario, ManualDimensionTakesTheTracedSnapPoint)
{
    TfrmKivoKaikouKyotai* w = housingWindow();
    ASSERT_TRUE(w);
    w->btnSunpoManual->click();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::Kivo_CREATE_NEWKYOTAI_SUNPO);
    driver->SetOnePixelPerUnit(400, {0, 0});
    driver->Click({10, 10});
    // The first click is merely counted and held; the line is drawn when the second one arrives.
    EXPECT_EQ(w->sunpo_count, 1);
    driver->Click({110, 10});
    const QString shaftName = kKyotaiLayer + QStringLiteral("_寸法");
    ASSERT_EQ(shapes(shaftName).size(), 1);
    EXPECT_EQ(shapes(shaftName)[0]->GetPoint(0, 1).X, 110);

    // With tracing on, each end is the snap point of the moment of its click.
    TfrmSnap& snap = EnsureSnapWindow(main.get());
    snap.show();
    snap.ckAutosnap->setChecked(true);
    brevant_setting.SNAP_USETRACING = true;
    // The snap point is set by hand and lies away from the pressed position (50, 60), so the
    // vertex tells which of the two was used.
    brevant_setting.SNAP_TRACEPOINT = TGIS_Point(200, 200);
    driver->PressAt(driver->Viewer().MapToScreen({50, 60}));
    // Moving the snap point between the presses shows when it is read. If both ends were read at
    // the second press, the first vertex would be at X 300 instead of 200.
    brevant_setting.SNAP_TRACEPOINT = TGIS_Point(300, 200);
    driver->PressAt(driver->Viewer().MapToScreen({70, 80}));
    snap.ckAutosnap->setChecked(false);
    snap.hide();
    ASSERT_EQ(shapes(shaftName).size(), 2);
    const TGIS_Shape* traced = shapes(shaftName)[1];
    EXPECT_EQ(traced->GetPoint(0, 0).X, 200);
    EXPECT_EQ(traced->GetPoint(0, 1).X, 300);
    EXPECT_EQ(traced->GetPoint(0, 1).Y, 200);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::Kivo_CREATE_NEWKYOTAI_SUNPO) << "the mode stays for the next one";
}

TEST_F(KivoScenario, PlacingWithoutTheRightIsRefused)
{
    TfrmKivoKaikouKyotai* w = housingWindow();
    ASSERT_TRUE(w);
    // The mode is started before the login, so the refusal tested here is the one made at the
    // click, when a housing would be placed.
    w->btnNew->click();
    authtest::UserDb users;
    // logIn reports trouble by a fatal failure that would leave just logIn itself; the wrapper
    // stops this test as well.
    ASSERT_NO_FATAL_FAILURE(users.logIn(QStringLiteral("base"), QStringLiteral("base")));
    messages.clear();
    driver->SetOnePixelPerUnit(400, {0, 0});
    driver->Click({100, 100});
    // The session is reset before the checks, so the restricted user is gone whatever they find.
    ResetLoginSession();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤー図形を編集する権限がありません")});
    EXPECT_EQ(shapes(kKyotaiLayer).size(), 0);
}

TEST_F(KivoScenario, OpeningWindowFromTheMenuChecksNumbersAndRunsEveryRow)
{
    QAction* a = main->findChild<QAction*>(QStringLiteral("menuItemKivoKaikoubu"));
    ASSERT_TRUE(a);
    a->trigger();
    TfrmKivoKaikou* w = KivoKaikouWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Kivo 開口部図作成"));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->isVisible());
    // The single entry is the fixture's base layer, ticked when the window opens.
    ASSERT_EQ(w->TreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(w->TreeView1->topLevelItem(0)->checkState(0), Qt::Checked);

    // The five tables, one formation whose drawing lies in the folder.
    TKivoFormationDb& db = w->Database();
    // The rows hang together by their ids: the stop set names stop 10, the formation set ties stop
    // 10 to formation 1, and formation 1 is shown as E233, the base name of the drawing written
    // below.
    db.LoadTable(QStringLiteral("T_停止目標セット"), {QStringLiteral("ホームID"), QStringLiteral("ホーム内順序"), QStringLiteral("停止目標ID")}, {{1, 1, 10}});
    db.LoadTable(QStringLiteral("T_停止目標"),
                 {QStringLiteral("停止目標ID"), QStringLiteral("駅名"), QStringLiteral("ホーム"), QStringLiteral("停止目標名"),
                  QStringLiteral("表示名"), QStringLiteral("停止目標Xオフセット")},
                 {{10, "東京", "1", "10両", "10両停目", 2}});
    db.LoadTable(QStringLiteral("T_編成セット"), {QStringLiteral("停止目標ID"), QStringLiteral("編成ID"), QStringLiteral("停止目標内順序")}, {{10, 1, 1}});
    db.LoadTable(QStringLiteral("T_編成"), {QStringLiteral("編成ID"), QStringLiteral("表示名"), QStringLiteral("編成コード"), QStringLiteral("型式")},
                 {{1, "E233", "A", "E233系"}});
    w->ShowFormations();
    EXPECT_EQ(w->CurrentRow(), 0);
    writeDoorDrawing(dir.filePath(QStringLiteral("E233.dxf")), 100, 900);
    w->editDWGDir->setText(dir.path());

    // A typed text that is no number stops the step before anything is made.
    w->editXDoor->setText(QStringLiteral("1000mm"));
    messages.clear();
    w->btnRunAll->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("'1000mm' は有効な浮動小数点数値ではありません")});
    // The number is checked before the drawing is read, so not even the first layer of the run may
    // exist.
    EXPECT_FALSE(layer(QStringLiteral("E233")));
    w->editXDoor->setText(QStringLiteral("1000"));

    w->editOffsetY->setText(QStringLiteral("0"));
    w->btnOffsetDown->click();
    // One press moves the offset by 5000, and the opposite press brings it back to 0 exactly.
    EXPECT_EQ(w->editOffsetY->text(), QStringLiteral("-5000"));
    w->btnOffsetUp->click();
    EXPECT_EQ(w->editOffsetY->text(), QStringLiteral("0"));

    messages.clear();
    w->btnRunAll->click();
    // A whole run gives one message at its end, not one for each of its steps.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("処理完了.")});
    EXPECT_EQ(w->editOffsetY->text(), QStringLiteral("0"));
    EXPECT_EQ(w->ProgressBar1->value(), 0);
    // A viewer left with updates disabled would stop repainting, so the run has to hand it back
    // enabled, just as it puts the progress bar back to 0.
    EXPECT_TRUE(main->GIS->updatesEnabled());
    ASSERT_EQ(shapes(QStringLiteral("開口部ポリゴン（統合）")).size(), 1);
    EXPECT_DOUBLE_EQ(shapes(QStringLiteral("開口部ポリゴン（統合）"))[0]->Extent().XMin, 1100);
    // Again: the drawing is read once, every step's layer replaced.
    w->btnRunAll->click();
    int drawings = 0, unions = 0;
    for (TGIS_Layer* l : main->GIS->Items()) {
        // A second reading of the file would add another layer whose name starts with E233. Names
        // with an underscore are left out of the count.
        drawings += l->Name().startsWith(QStringLiteral("E233")) && !l->Name().contains(u'_');
        unions += l->Name() == QStringLiteral("開口部ポリゴン（統合）");
    }
    EXPECT_EQ(drawings, 1);
    EXPECT_EQ(unions, 1);

    // The table tabs show whole tables with their row count.
    w->PageControl1->setCurrentIndex(2);
    EXPECT_EQ(w->StatusBar1->currentMessage(), QStringLiteral("1 件のレコード"));
    // The slider above a table sets the width of its columns.
    w->trackTables[0]->setValue(120);
    EXPECT_EQ(w->gridTables[0]->columnWidth(1), 120);

    messages.clear();
    w->btnWriteDxfLayer->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("書き込み完了")});

    // An Access file without the formation tables: "接続に失敗しました", the grid empty.
    const QString mdb = testsupport::fixturePath(QStringLiteral("access/nwind.mdb"));
    // The chooser answers in place of a real dialog and holds mdb by reference, so it must be put
    // back before this scope ends; that is done right after the click.
    const TFileDialogChooser previous =
        SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{mdb}; });
    messages.clear();
    w->btnHenseiDB->click();
    SetFileDialogChooser(previous);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("接続に失敗しました")});
    EXPECT_EQ(w->editKivoHenseiMDB->text(), mdb);
    // Minus one means no current row. The formation shown before must not linger after a failed
    // connection, though the chosen path stays in its box.
    EXPECT_EQ(w->CurrentRow(), -1);
    EXPECT_TRUE(w->FormationTable().Rows.isEmpty());
}

TEST_F(KivoScenario, KilometrageWindowJumpsToTheReplyInAProjectedView)
{
    QAction* a = main->findChild<QAction*>(QStringLiteral("menuItemGetLatolonFromKirotei"));
    ASSERT_TRUE(a);
    a->trigger();
    TfrmKivoGetLatLonFromKirotei* w = KivoGetLatLonWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->btnJump->isDefault());
    EXPECT_EQ(w->cbScale->currentText(), QStringLiteral("1:1000"));
    main->GIS->resize(400, 300);
    // EPSG 6677 is a Japanese plane system with its origin at latitude 36 and longitude 139°50',
    // which is the position in the reply below. A correct conversion therefore centres the view on
    // (0, 0).
    main->GIS->SetCS(TGIS_CSFactory::ByEPSG(6677));
    w->memoResult->setPlainText(QStringLiteral("{\n \"Lat\": 36.0,\n \"Lon\": 139.8333333333333\n}"));
    w->cbScale->setCurrentText(QStringLiteral("1:2500"));
    messages.clear();
    w->btnJump->click();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_NEAR(main->GIS->Center().X, 0.0, 0.5);
    EXPECT_NEAR(main->GIS->Center().Y, 0.0, 0.5);
    EXPECT_EQ(main->GIS->ScaleAsText(), QStringLiteral("1:2500"));
    // The jump also marks the place with one point on the general points layer.
    auto* points = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_POINTS));
    ASSERT_TRUE(points);
    EXPECT_EQ(shapes(brevant_setting.SYSTEM_GENERAL_POINTS).size(), 1);
    // No server set: the request says so and sends nothing (an empty キロ程 is refused first).
    messages.clear();
    w->btnRequest->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("'' は有効な浮動小数点数値ではありません")});
    // With a valid number the request gets past the first check and reaches the one for the
    // server.
    w->editKilo->setText(QStringLiteral("1234.5"));
    messages.clear();
    w->btnRequest->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("キロ程サービスの接続先が設定されていません")});
    ShowKivoGetLatLonForm(0);
    EXPECT_FALSE(KivoGetLatLonWindow());
}

TEST_F(KivoScenario, OpeningSettingsSurviveTheWindow)
{
    ShowKivoKaikouForm(1);
    TfrmKivoKaikou* w = KivoKaikouWindow();
    ASSERT_TRUE(w);
    w->editKaikouMAXY->setText(QStringLiteral("3500"));
    w->editDWGDir->setText(dir.path());
    w->editSunpoYasakiRot->setText(QStringLiteral("30"));
    w->ckActiveOffCurrentLayer->setChecked(false);
    // Closing has to store the edits, since the window opened next is a new one and w must be
    // fetched again.
    ShowKivoKaikouForm(0);
    EXPECT_FALSE(KivoKaikouWindow());
    ShowKivoKaikouForm(1);
    w = KivoKaikouWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->editKaikouMAXY->text(), QStringLiteral("3500"));
    EXPECT_EQ(w->editDWGDir->text(), dir.path());
    EXPECT_FALSE(w->ckActiveOffCurrentLayer->isChecked());
    EXPECT_EQ(KyotaiSettingsFromOpeningWindow().ArrowAngle, 30);
    // The angle box still holds 30. One unreadable value discards the pair, so the angle falls to
    // 20 and the length to 10.
    w->editSunpoYasakiDistance->setText(QStringLiteral("abc"));
    EXPECT_EQ(KyotaiSettingsFromOpeningWindow().ArrowAngle, 20) << "either value no number: both defaults";
    EXPECT_EQ(KyotaiSettingsFromOpeningWindow().ArrowLength, 10);
}

// Restoring a minimised window is no new showing: the housing type chosen and
// the layers unticked in the opening window's tree stay as the user left them.
TEST_F(KivoScenario, RestoringMinimisedWindowsKeepsTheChoices)
{
    TfrmKivoKaikouKyotai* w = housingWindow();
    ASSERT_TRUE(w);
    TfrmKivoKaikou* opening = KivoKaikouWindow();
    ASSERT_TRUE(opening);
    // B is not the first type and the tree entry starts out ticked, so a refill on restoring would
    // change both and be noticed.
    w->cbKyotai->setCurrentText(QStringLiteral("B"));
    ASSERT_EQ(opening->TreeView1->topLevelItemCount(), 1);
    opening->TreeView1->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    for (QWidget* window : {static_cast<QWidget*>(w), static_cast<QWidget*>(opening)}) {
        window->showMinimized();
        // The state change reaches the window through events, so they are processed after
        // minimising and again after restoring.
        QCoreApplication::processEvents();
        window->showNormal();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(w->cbKyotai->currentText(), QStringLiteral("B"));
    ASSERT_EQ(opening->TreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(opening->TreeView1->topLevelItem(0)->checkState(0), Qt::Unchecked);
}
