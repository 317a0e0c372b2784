// The shape editing tools on the real main window, started from menu items and
// macro words and driven through the viewer test driver; results saved to a
// SQLite layer are read back with GDAL.
#include "app/AppTestSupport.h"
#include "app/FileFixtures.h"
#include "app/MainFrm.h"
#include "data/users/UserDbFixture.h"

#include "app/AddLayerFromFile.h"
#include "app/CurrentShape.h"
#include "app/MacroCommand.h"
#include "app/MainStatusBar.h"
#include "data/selection/SearchResults.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "tools/ToolHost.h"
#include "tools/edit/HolePolygonFrm.h"
#include "tools/edit/PolygonMergeFrm.h"
#include "tools/edit/PaperPolygon.h"
#include "tools/edit/RotateSymbol.h"
#include "tools/edit/SplitShape.h"
#include "tools/input/snapfrm.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace m = brevant_mode;
using platform::MsgButton;

// Fixture with one known shape in each layer: a 100 by 100 square in areas and a point at (300,
// 300) in pts. As the first shape of its layer, each has UID 1, so the tests look it up with
// GetShape(1). Both pointers are borrowed from the viewer and must not be used after the main
// window is gone.
struct EditScenario : MainWindowFixture {
    TGIS_LayerVector* areas = nullptr;
    TGIS_LayerVector* pts = nullptr;

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        areas = add("areas", TGIS_ShapeType::Polygon);
        areas->AddField("NAME", TGIS_FieldType::String, 20);
        // The ring is closed by hand: the fifth point repeats the first. Vertex 0 is therefore
        // (100, 100), which the rotation test follows to its new place.
        TGIS_Shape* sq = areas->CreateShape(TGIS_ShapeType::Polygon);
        sq->AddPart();
        for (const TGIS_Point& p : {TGIS_Point(100, 100), TGIS_Point(100, 200), TGIS_Point(200, 200),
                                    TGIS_Point(200, 100), TGIS_Point(100, 100)})
            sq->AddPoint(p);
        sq->SetField("NAME", "sq");
        pts = add("pts", TGIS_ShapeType::Point);
        pts->AddField("NAME", TGIS_FieldType::String, 20);
        // The rotation tool writes both fields; SymbolAnglesFromTheMenuWindow reads them back as
        // numbers.
        for (const char* f : {"_ROTATE1", "_ROTATE2"})
            pts->AddField(f, TGIS_FieldType::Float, 10, 3);
        pts->AddField("_UPDATE", TGIS_FieldType::String, 20);
        TGIS_Shape* p = pts->CreateShape(TGIS_ShapeType::Point);
        p->AddPoint({300, 300});
        p->SetField("NAME", "p");
        areas->RecalcExtent();
        pts->RecalcExtent();
        driver->SetOnePixelPerUnit(400);
        // The hook lives in the shared tool host, not in this fixture, so TearDown has to empty it
        // again. The lambda captures nothing and so holds no pointer into the fixture.
        ToolHost().rubberBandColor = [] { return TGIS_Color(0xFFFF00FF); };
    }
    void TearDown() override
    {
        // A test opens only some of these windows. The accessors give null for a window that is
        // not open, and deleting null does nothing, so the whole list can run after every test.
        // The windows go before the main window they work on.
        delete SplitPolygonWindow();
        delete CreateHolePolygonWindow();
        delete PolMergeWindow();
        delete SnapWindow();
        delete RotateWindow();
        ToolHost().rubberBandColor = {};
        MainWindowFixture::TearDown();
    }
    // The viewer takes over the layer through the moved unique_ptr; the caller gets a plain
    // pointer to the object the viewer now holds. The cast back to a vector layer relies on Add
    // returning the layer it was given.
    TGIS_LayerVector* add(const QString& name, TGIS_ShapeType type)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->SetDefaultShapeType(type);
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
    }
    // ASSERT_NE leaves only this helper. With an unknown action name the failure is recorded with
    // that name and the calling test carries on, so tests that need a window check for it
    // themselves afterwards.
    void trigger(const char* name)
    {
        QAction* a = main->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }
    // Panel 1 is where the tools write their prompts and results, so most scenarios compare this
    // text.
    QString status() { return main->StatusBar1->panelText(1); }
    // The shape made current in its layer, the split window opened by its macro
    // word and a cutting line drawn along x from y 90 to 210, ended by a right click.
    void drawSplitLine(const TGIS_Shape& shape, double x)
    {
        SetCurrentShape(shape);
        // The legend is brought to the front, refreshed and set to areas whatever layer the shape
        // came from, so this helper fits shapes of areas only.
        main->PageControlProjectLegend->setCurrentIndex(0);
        main->GIS_ControlLegendLayer->Update();
        main->GIS_ControlLegendLayer->SetGIS_Layer(areas);
        ASSERT_EQ(ExecuteMacroCommand("DIALOG_OPEN_SPLITPOLYGON"), 0);
        ASSERT_NE(SplitPolygonWindow(), nullptr);
        SplitPolygonWindow()->bbtnPlaceLine->click();
        // The click on the button must have switched the mode before any point is given, otherwise
        // the clicks below would go to another tool. On failure the captured messages say why.
        ASSERT_EQ(brevant_setting.CURRENT_mode, m::SPLIT_SHAPE_WITH_LINE) << messages.texts().join("|").toStdString();
        // The squares used here span y 100 to 200, so a line from 90 to 210 leaves them on both
        // sides. Its length is 120, the figure expected in the status bar. The right click repeats
        // the last point and adds no length.
        driver->Click({x, 90});
        driver->Click({x, 210});
        driver->Click({x, 210}, Qt::RightButton);
    }
    // ShapeAt also hands out shapes that are only marked deleted, so a plain ShapeCount would be
    // too high after an edit. The result keeps the layer's index order, which the tests use to
    // tell older shapes from newer ones. The pointers belong to the layer: call this again after
    // each change.
    static std::vector<const TGIS_Shape*> live(const TGIS_LayerVector& layer)
    {
        std::vector<const TGIS_Shape*> out;
        for (qsizetype i = 0; i < layer.ShapeCount(); ++i)
            if (!layer.ShapeAt(i)->IsDeleted())
                out.push_back(layer.ShapeAt(i));
        return out;
    }
};

TEST_F(EditScenario, MeasuringFromTheMenu)
{
    trigger("MenuItemMeasureDistance");
    // A right click before any vertex still finishes the measurement, with a distance of zero, and
    // the next left click starts afresh.
    driver->Click({10, 10}, Qt::RightButton);
    EXPECT_FALSE(driver->PopupOpened());
    EXPECT_EQ(status(), QStringLiteral("線で計測 > 完了 > 距離: 0.000 m (右クリック＝線クリア)"));
    driver->Click({10, 10});
    driver->Click({40, 10});
    driver->Click({40, 50}, Qt::MiddleButton); // centres the map; its vertex is the clicked point
    // The three vertices give 30 units east plus 40 north, 70 in all. Without the vertex from the
    // middle click the sum would stop at 30. The mode is still measuring afterwards, so the right
    // click ends the line and not the tool.
    driver->Click({40, 50}, Qt::RightButton);
    EXPECT_FALSE(driver->PopupOpened());
    EXPECT_EQ(status(), QStringLiteral("線で計測 > 完了 > 距離: 70.000 m (右クリック＝線クリア)"));
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::MEASURE_DISTANCE_WITH_LINE);
}

TEST_F(EditScenario, CopyAndPasteChain)
{
    trigger("menuItemCopyPaste");
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::GET_COPY_ELEMENT);
    // The first click on the point only picks it and moves the mode on from copying to pasting.
    // From then on each left click drops one copy, until the right click returns to single
    // selection.
    driver->Click({300, 300});
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::PASTE_ELEMENT);
    EXPECT_EQ(live(*pts).size(), 1u) << "the pick click pastes nothing";
    driver->Click({20, 20});
    driver->Click({40, 20});
    driver->Click({60, 20});
    driver->Click({60, 20}, Qt::RightButton);
    EXPECT_FALSE(driver->PopupOpened());
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    const auto shapes = live(*pts);
    ASSERT_EQ(shapes.size(), 4u);
    // Index 0 is the original, since live() keeps the layer's order. The copies follow in the
    // order of the clicks, at x 20, 40 and 60, and carry the field values along.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(shapes[i]->GetFieldAsText("NAME"), "p");
        EXPECT_NEAR(shapes[i]->GetPoint(0, 0).X, 20.0 * (i + 0), 1.0);
    }
}

TEST_F(EditScenario, MovingAPointAndTurningAPolygonWithShift)
{
    trigger("menuItemMoveAndRotate");
    // The first click picks the point up and the second puts it down. The move between them is
    // only a stop on the way: the point must end at (350, 340), not at (320, 330).
    driver->Click({300, 300});
    driver->Move({320, 330});
    driver->Click({350, 340});
    EXPECT_NEAR(pts->GetShape(1)->GetPoint(0, 0).X, 350, 1.0);
    EXPECT_NEAR(pts->GetShape(1)->GetPoint(0, 0).Y, 340, 1.0);
    EXPECT_EQ(status(), QStringLiteral("移動 > 処理完了"));

    // The click lands one unit inside the left edge, so it hits the square. The pointer then goes
    // 90 units east with Shift held, which turns the shape instead of shifting it.
    driver->Click({101, 150});
    driver->Move({101, 150});
    driver->Move({191, 150}, Qt::ShiftModifier);
    driver->Click({191, 150}, Qt::RightButton); // hides the preview, keeps the move
    EXPECT_FALSE(driver->PopupOpened());
    driver->Click({191, 150});
    const TGIS_Shape* sq = areas->GetShape(1);
    // Vertex 0 lies at (-50, -50) from the centre (150, 150). A quarter turn counter-clockwise
    // takes that to (50, -50), which is (200, 100). The count below shows that the shape was
    // changed in place and not copied.
    EXPECT_NEAR(sq->GetPoint(0, 0).X, 200, 1.5) << "a quarter turn counter-clockwise about (150, 150)";
    EXPECT_NEAR(sq->GetPoint(0, 0).Y, 100, 1.5);
    EXPECT_EQ(live(*areas).size(), 1u);
}

TEST_F(EditScenario, ThreePointRotationAndSplitByMacroWords)
{
    SetCurrentShape(*areas->GetShape(1));
    ASSERT_EQ(ExecuteMacroCommand("ROTATE_POLYGON_WITH_3P"), 0);
    main->GIS->SetMode(TGIS_ViewerMode::Select);
    // The clicks are one unit off the corners on purpose. The result is checked to 1e-6, so the
    // tool has to take the vertices themselves and not the clicked positions.
    driver->Click({101, 101});  // base (100, 100)
    driver->Click({199, 101});  // direction 1: east
    driver->Click({100, 300});  // direction 2: north
    EXPECT_EQ(status(), QStringLiteral("角度を２点指示で変更 > 処理完了."));
    // The turned shape is a new one with its own UID, and the newest UID in the layer is the way
    // to find it. The field values must have come along.
    const TGIS_Shape* turned = areas->GetShape(areas->GetLastUid());
    ASSERT_NE(turned->Uid(), 1);
    EXPECT_EQ(turned->GetFieldAsText("NAME"), "sq");
    // Turning from east to north about (100, 100) maps x 100 to 200 onto y 100 to 200, and y 100
    // to 200 onto x 100 down to 0. The new square therefore covers x 0 to 100 and y 100 to 200,
    // and x = 50 cuts it in half.
    EXPECT_NEAR(turned->Extent().XMin, 0, 1e-6);
    EXPECT_NEAR(turned->Extent().YMax, 200, 1e-6);

    // Split the turned square along x = 50.
    drawSplitLine(*turned, 50);
    EXPECT_FALSE(driver->PopupOpened());
    EXPECT_EQ(status(), QStringLiteral("図形を分割 > 完了 > 距離: 120.000 m (右クリック＝線クリア)"));
    SplitPolygonWindow()->bbtnStart->click();
    const auto shapes = live(*areas);
    // The snap test below also gets three live shapes from splitting a single square. The same
    // count here means that the unturned square no longer counts as live.
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[1]->GetFieldAsText("_CUT"), "2");
    EXPECT_EQ(shapes[0]->GetFieldAsText("_CUT"), "1");
}

// The trace box stays as the user left it through a split, the delete of the
// split shape with Ctrl+D, a layer added and the snap list dropped down: only
// a press of Ctrl alone flips it.
TEST_F(EditScenario, SnapTracingStaysOffThroughASplitADeleteAndALayerAdded)
{
    // The window sees every key before its controls, as its creation makes it.
    qApp->installEventFilter(main.get());
    // The guard takes the filter off however the test body ends, including a return from a failed
    // ASSERT, and before TearDown destroys the window.
    const auto removeFilter = qScopeGuard([this] { qApp->removeEventFilter(main.get()); });
    ulong stamp = 1000;
    // Each event carries a later timestamp than the one before, so the presses arrive in a clear
    // order. sendEvent delivers at once, which is why the event can live on the stack. An event
    // filter on the application sees it before the viewer does.
    auto press = [&](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        e.setTimestamp(++stamp);
        QCoreApplication::sendEvent(main->GIS, &e);
    };
    ShowSnapForm(1);
    TfrmSnap* snap = SnapWindow();
    ASSERT_NE(snap, nullptr);
    // findText gives -1 for a missing name, which would select nothing; the check that the box got
    // ticked would then stop the test.
    snap->cmbTargetSnapLayer->setCurrentIndex(snap->cmbTargetSnapLayer->findText("areas"));
    ASSERT_TRUE(snap->ckAutosnap->isChecked()) << "choosing a layer ticks it";
    snap->ckAutosnap->click();
    ASSERT_FALSE(snap->ckAutosnap->isChecked());

    drawSplitLine(*areas->GetShape(1), 150);
    SplitPolygonWindow()->bbtnStart->click();
    ASSERT_EQ(live(*areas).size(), 3u);
    EXPECT_FALSE(snap->ckAutosnap->isChecked()) << "after the split";

    SetCurrentShape(*areas->GetShape(1));
    // Ctrl+D reaches the program as two presses, and the first looks just like the lone Ctrl at
    // the end of this test. The box must nevertheless be off once D has followed.
    press(Qt::Key_Control, Qt::ControlModifier);
    press(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(live(*areas).size(), 2u) << messages.texts().join("|").toStdString();
    EXPECT_FALSE(snap->ckAutosnap->isChecked()) << "after Ctrl+D";

    add("more", TGIS_ShapeType::Polygon);
    main->GIS_ControlLegendLayer->Update();
    // The press goes to the combo box itself, as a user opening the list would do. That must bring
    // in the new layer as the last entry while the chosen target stays areas.
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(snap->cmbTargetSnapLayer, &down);
    snap->cmbTargetSnapLayer->hidePopup();
    EXPECT_EQ(snap->cmbTargetSnapLayer->findText("more"), snap->cmbTargetSnapLayer->count() - 1);
    EXPECT_EQ(snap->cmbTargetSnapLayer->currentText(), "areas");
    EXPECT_FALSE(snap->ckAutosnap->isChecked()) << "after a layer was added and the list dropped down";

    press(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(snap->ckAutosnap->isChecked()) << "Ctrl alone";
}

TEST_F(EditScenario, SymbolAnglesFromTheMenuWindow)
{
    SetCurrentShape(*pts->GetShape(1));
    trigger("menuItemRotateSymbol");
    ASSERT_NE(RotateWindow(), nullptr);
    RotateWindow()->bbtnStartChangeRotate->click();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::ROTATE_ELEMENT);
    // The point is at (300, 300) and the click is straight above it. Angles count from east,
    // counter-clockwise, so _ROTATE1 becomes 90, and _ROTATE2 receives the same angle with the
    // opposite sign.
    driver->Click({300, 350}); // north
    EXPECT_DOUBLE_EQ(pts->GetShape(1)->GetField("_ROTATE1").toDouble(), 90);
    EXPECT_DOUBLE_EQ(pts->GetShape(1)->GetField("_ROTATE2").toDouble(), -90);
    driver->Click({300, 350}, Qt::RightButton);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_FALSE(driver->PopupOpened());
}

TEST_F(EditScenario, ReversalAndDeletionSavedToSQLiteReadBackWithGDAL)
{
    const QString path = dir.filePath("lines.sqlite");
    ASSERT_TRUE(fixtures::makeVector("SQLite", path, true, nullptr, "SPATIALITE=YES"));
    const AddLayerResult r = AddLayerFromFile(*main->GIS, nullptr, nullptr, path);
    ASSERT_EQ(r.layers.size(), 1) << messages.texts().join("|").toStdString();
    auto* layer = static_cast<TGIS_LayerVector*>(r.layers.first());
    // The UID is kept because reversing replaces the shape: the old UID must find nothing
    // afterwards, and the reversed shape is reached through GetLastUid.
    const TGIS_Uid old = live(*layer).at(0)->Uid();
    SetCurrentShape(*layer->GetShape(old));
    ASSERT_EQ(ExecuteMacroCommand("CHANGE_COURSE"), 0);
    EXPECT_EQ(status(), QStringLiteral("方向変更 > 処理完了."));
    ASSERT_TRUE(layer->SaveAll());

    // The file is opened a second time through GDAL, so the checks see what was written to disk
    // and not what the layer holds in memory.
    fixtures::Dataset ds(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_TRUE(ds);
    OGRLayerH l = GDALDatasetGetLayer(ds.get(), 0);
    ASSERT_EQ(OGR_L_GetFeatureCount(l, TRUE), 1);
    OGR_L_ResetReading(l);
    // The feature belongs to the caller and has to be destroyed before the dataset is closed. Its
    // geometry is only borrowed, while the exported text is allocated by the library and must go
    // back through CPLFree.
    OGRFeatureH f = OGR_L_GetNextFeature(l);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(layer->GetShape(old), nullptr) << "the old shape is gone";
    EXPECT_EQ(QString::fromUtf8(OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "NAME"))), QStringLiteral("点1"));
    char* wkt = nullptr;
    OGR_G_ExportToWkt(OGR_F_GetGeometryRef(f), &wkt);
    // The square (0 0, 0 10, 10 10, 10 0, 0 0) the other way round.
    EXPECT_TRUE(QString::fromLatin1(wkt).contains(QStringLiteral("((0 0,10 0,10 10,0 10,0 0))"))) << wkt;
    CPLFree(wkt);
    OGR_F_Destroy(f);
    // The reader is closed before the layer saves to the same file again.
    ds.reset();

    // DELETE_ELEMENTOFGRID on the listed shape, then saved: the file is empty.
    ResultList.clear();
    TResultEntry e;
    e.LayerName = layer->Name();
    e.Uid = QString::number(layer->GetLastUid());
    ResultList.append(e);
    ShowSearchResults(main->GIS);
    // The list is emptied once the results have been shown, so the macro word has to find the
    // shape without it.
    ResultList.clear();
    // The answer is queued beforehand, because the deletion asks for confirmation while the macro
    // is still running.
    messages.answer(MsgButton::Yes);
    ASSERT_EQ(ExecuteMacroCommand("DELETE_ELEMENTOFGRID"), 0);
    ASSERT_TRUE(layer->SaveAll());
    fixtures::Dataset again(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_TRUE(again);
    EXPECT_EQ(OGR_L_GetFeatureCount(GDALDatasetGetLayer(again.get(), 0), TRUE), 0);
}

TEST_F(EditScenario, RefusalsLeaveTheSavedFileAsItWas)
{
    const QString path = dir.filePath("keep.sqlite");
    ASSERT_TRUE(fixtures::makeVector("SQLite", path, false, nullptr, "SPATIALITE=YES"));
    const AddLayerResult r = AddLayerFromFile(*main->GIS, nullptr, nullptr, path);
    ASSERT_EQ(r.layers.size(), 1) << messages.texts().join("|").toStdString();
    auto* layer = static_cast<TGIS_LayerVector*>(r.layers.first());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is kept as bytes. None of the refusals below may alter it, not even by
    // rewriting the same data.
    const QByteArray before = file.readAll();
    file.close();

    // No current shape.
    ExecuteMacroCommand("CHANGE_COURSE");
    EXPECT_EQ(status(), QStringLiteral("対象の図形を選択してください"));
    // Wrong type.
    SetCurrentShape(*live(*layer).at(0));
    ExecuteMacroCommand("CHANGE_COURSE");
    EXPECT_EQ(status(), QStringLiteral("線とポリゴン図形以外には対応していません！"));
    // Read-only layer.
    layer->SetReadOnly(true);
    messages.clear();
    ExecuteMacroCommand("DELETE_ELEMENT");
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーは読み込み専用です。")});
    // The read-only mark comes off again, so that the next refusal can only come from the missing
    // right.
    layer->SetReadOnly(false);
    // No right: the user may change another layer only.
    authtest::UserDb users;
    ASSERT_NO_FATAL_FAILURE(users.logIn(QStringLiteral("areas"), QStringLiteral("areas")));
    messages.clear();
    ExecuteMacroCommand("DELETE_ELEMENT");
    // The session is closed before the checks, so a failed one cannot leave the login in place for
    // later tests.
    ResetLoginSession();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーの図形を削除する権限がありません")});
    EXPECT_EQ(live(*layer).size(), 3u);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

} // namespace

namespace {

TEST_F(EditScenario, HoleAndDismantleStartFromAClearedSelection)
{
    TGIS_Shape* inner = areas->CreateShape(TGIS_ShapeType::Polygon);
    inner->AddPart();
    for (const TGIS_Point& p : {TGIS_Point(120, 120), TGIS_Point(120, 180), TGIS_Point(180, 180),
                                TGIS_Point(180, 120), TGIS_Point(120, 120)})
        inner->AddPoint(p);
    // The shape is looked up again by UID when the window needs it, so no pointer has to survive
    // the work in between.
    const TGIS_Uid innerUid = inner->Uid();
    trigger("menuItemCreateHolePolygon");
    TfrmCreateHolePolygon* w = CreateHolePolygonWindow();
    ASSERT_NE(w, nullptr);
    // With deletion switched off both source polygons stay, so making the hole brings the count
    // from two to three.
    w->ckDeletePolygon1and2->setChecked(false);
    w->grpPolygon1->SetShape(areas->GetShape(1));
    w->grpPolygon2->SetShape(areas->GetShape(innerUid));
    // A current shape, a selection elsewhere and a system layer in use go
    // before the picked polygons are read, as the menu's deselection does.
    auto prepare = [&] {
        SetCurrentShape(*pts->GetShape(1));
        pts->GetShape(1)->SetSelected(true);
        TGIS_LayerVector* junc = nullptr;
        EnsureSystemLayer(junc, *main->GIS, brevant_setting.SYSTEM_GENERAL_JUNC);
        TGIS_Shape* mark = junc->CreateShape(TGIS_ShapeType::Point);
        mark->AddPoint({5, 5});
        return junc;
    };
    auto cleared = [&](TGIS_LayerVector* junc, const char* what) {
        EXPECT_EQ(GetCurrentShape(), nullptr) << what;
        EXPECT_FALSE(pts->GetShape(1)->IsSelected()) << what;
        EXPECT_TRUE(main->editLayerName->text().isEmpty()) << what;
        EXPECT_EQ(live(*junc).size(), 0u) << what;
    };
    TGIS_LayerVector* junc = prepare();
    // Without this check cleared() could pass simply because nothing had been set in the first
    // place.
    ASSERT_NE(GetCurrentShape(), nullptr);
    w->bbtnStart->click();
    EXPECT_EQ(live(*areas).size(), 3u);
    cleared(junc, "hole");

    junc = prepare();
    messages.answer(MsgButton::Yes);
    w->bbtnDismantle->click();
    EXPECT_EQ(live(*areas).size(), 4u) << messages.texts().join("|").toStdString();
    cleared(junc, "dismantle");
}

TEST_F(EditScenario, PolygonMergeStartsFromAClearedSelection)
{
    // This square shares the edge x = 200 with the fixture's square, so the two touch and can be
    // merged into one.
    TGIS_Shape* next = areas->CreateShape(TGIS_ShapeType::Polygon);
    next->AddPart();
    for (const TGIS_Point& p : {TGIS_Point(200, 100), TGIS_Point(200, 200), TGIS_Point(300, 200),
                                TGIS_Point(300, 100), TGIS_Point(200, 100)})
        next->AddPoint(p);
    const TGIS_Uid nextUid = next->Uid();
    trigger("menuItemPolMerge");
    TfrmPolMerge* w = PolMergeWindow();
    ASSERT_NE(w, nullptr);
    w->grpPolygon1->SetShape(areas->GetShape(1));
    w->grpPolygon2->SetShape(areas->GetShape(nextUid));
    // A current shape, a selection elsewhere and a system layer in use go
    // before the picked polygons are read.
    SetCurrentShape(*pts->GetShape(1));
    pts->GetShape(1)->SetSelected(true);
    TGIS_LayerVector* junc = nullptr;
    EnsureSystemLayer(junc, *main->GIS, brevant_setting.SYSTEM_GENERAL_JUNC);
    junc->CreateShape(TGIS_ShapeType::Point)->AddPoint({5, 5});
    ASSERT_NE(GetCurrentShape(), nullptr);
    w->bbtnStart->click();
    EXPECT_EQ(live(*areas).size(), 3u) << "the two squares and their merge";
    EXPECT_EQ(GetCurrentShape(), nullptr);
    EXPECT_FALSE(pts->GetShape(1)->IsSelected());
    EXPECT_TRUE(main->editLayerName->text().isEmpty());
    EXPECT_EQ(live(*junc).size(), 0u);
}

TEST_F(EditScenario, PaperFrameFromTheToolsMenu)
{
    trigger("menuItemCreatePaperShapePolyon");
    TfrmF2dex* dialog = F2dexWindow();
    ASSERT_NE(dialog, nullptr);
    dialog->ckCreateVector->setChecked(true);
    dialog->cmbScale->setCurrentIndex(2); // 1:500
    dialog->editMargin->setText("0");
    dialog->bbtnStart->click();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_PAPERPOLYGON);
    // The drag runs 200 units due east but the frame comes out 148.5 long, so the drag gives only
    // the place and the direction. At 1:500 the frame's 148.5 by 105 is 0.297 by 0.210 on paper,
    // the sides of an A4 sheet in metres.
    driver->Press({50, 200});
    driver->Move({120, 200});
    driver->Move({250, 200});
    driver->Release({250, 200});
    TGIS_LayerVector* paper = nullptr;
    ASSERT_GE(FindVectorLayer(paper, *main->GIS, "PaperPol"), 0);
    ASSERT_EQ(live(*paper).size(), 1u);
    const TGIS_Extent e = live(*paper)[0]->Extent();
    EXPECT_NEAR(e.XMax - e.XMin, 148.5, 1.0) << "east: the long side along X";
    EXPECT_NEAR(e.YMax - e.YMin, 105, 1.0);
    EXPECT_EQ(live(*paper)[0]->GetNumParts(), 1);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    // The fixture's TearDown does not cover this dialog, so the test deletes it.
    delete dialog;
}

} // namespace

namespace {

TEST_F(EditScenario, SplitWindowFromTheMenuKeepsItsChoices)
{
    trigger("menuItemSplitPolygon");
    ASSERT_NE(SplitPolygonWindow(), nullptr);
    EXPECT_EQ(SplitPolygonWindow()->windowTitle(), QStringLiteral("図形を分割"));
    EXPECT_TRUE(SplitPolygonWindow()->ckAddSplitFieldInfo->isChecked());
    SplitPolygonWindow()->ckAddSplitFieldInfo->setChecked(false);
    // 0 closes the window and 1 opens a new one. The unticked box must therefore have been stored
    // and read back, while the colour box, never touched, is still ticked.
    ShowSplitPolygonForm(0);
    EXPECT_EQ(SplitPolygonWindow(), nullptr);
    ShowSplitPolygonForm(1);
    ASSERT_NE(SplitPolygonWindow(), nullptr);
    EXPECT_FALSE(SplitPolygonWindow()->ckAddSplitFieldInfo->isChecked()) << "the settings are read again";
    EXPECT_TRUE(SplitPolygonWindow()->ckChangeColorOfSplitPolygon->isChecked());
}

} // namespace
