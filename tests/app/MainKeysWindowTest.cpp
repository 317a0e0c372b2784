// The function keys and the button bar on the real main window, offscreen, with
// the options window holding its default key assignments, the selection window
// and the print window made as the program makes them: each key and each button
// is pressed and its window or mode is looked at. Also the minimap of the Window
// menu, the map double click that opens the attribute editor, and the data
// panel over an OpenStreetMap extract.
#include "app/AddLayerFromFile.h"
#include "app/AppTestSupport.h"
#include "app/CurrentShape.h"
#include "app/MainDataPanel.h"
#include "app/MainFrm.h"
#include "app/MainKeys.h"
#include "app/MainStatusBar.h"
#include "app/MainSearch.h"
#include "app/MainViewerHandlers.h"
#include "FileFixtures.h"
#include "DMTownSheet.h"
#include "app/ProjectFile.h"
#include "platform/dialogs/FileDialogs.h"

#include "data/layers/AttributeEditFrm.h"
#include "data/selection/SearchElement.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisLayerOSM.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisEditor.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"
#include "tools/input/ActiveGridFrm.h"
#include "tools/input/NewElementFrm.h"
#include "tools/input/snapfrm.h"
#include "views/PrintFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

namespace m = brevant_mode;

// Builds on the main window fixture and adds the options window, the selection window and one
// polygon layer. Tests drive it through press() and button(), and look at the viewer's mode, the
// global CURRENT_mode and the windows that appear.
struct KeysWindow : MainWindowFixture {
    std::unique_ptr<TfrmSettings> settings;
    std::unique_ptr<TfrmSelectElement> select;
    // The viewer owns the layer once it is added; this pointer and the one to the shape just
    // borrow, and are stale after the map is cleared.
    TGIS_LayerVector* ward = nullptr;
    TGIS_Shape* square = nullptr;
    // The zoom at full extent. Later checks express each zoom step as a multiple of it.
    double fullZoom = 0;

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        settings = std::make_unique<TfrmSettings>();
        settings->LoadSavedValues();
        // The options window is given the main window and its viewer, since the tests change
        // options in it and expect the main window to follow.
        settings->setTargets({main.get(), main->settingsViewer(), nullptr});
        select = CreateSelectElementWindow(*main);
        CreatePrintWindowAtStart(main.get());
        // The window's creation handler puts it in front of every key of the program.
        qApp->installEventFilter(main.get());

        // A square with a square hole: part 0 the outline, part 1 the hole.
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(QStringLiteral("ward"));
        layer->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
        square = layer->CreateShape(TGIS_ShapeType::Polygon);
        square->AddPart();
        for (const TGIS_Point& p : {TGIS_Point(0, 0), TGIS_Point(0, 400), TGIS_Point(400, 400), TGIS_Point(400, 0)})
            square->AddPoint(p);
        // A second AddPart starts a new ring in the same shape, so the points that follow belong
        // to part 1.
        square->AddPart();
        // The hole runs the opposite way round from the outline: the outline goes up first and
        // then right, the hole right first and then up.
        for (const TGIS_Point& p :
             {TGIS_Point(100, 100), TGIS_Point(300, 100), TGIS_Point(300, 300), TGIS_Point(100, 300)})
            square->AddPoint(p);
        square->SetField(QStringLiteral("NAME"), QStringLiteral("中央"));
        // Add takes over the unique_ptr and hands back a base pointer. The cast is sound because
        // the object was created as a vector layer just above.
        ward = static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
        main->GIS_ControlLegendLayer->Update();
        driver->SetOnePixelPerUnit(400);
        // The full extent must be set before the zoom is read, otherwise fullZoom would not be
        // what "全体" returns to.
        main->GIS->FullExtent();
        fullZoom = main->GIS->Zoom();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, which may have left an edit open, so the edit
        // is ended before the windows and the map go.
        if (main->GIS->Editor() && main->GIS->Editor()->InEdit())
            main->GIS->Editor()->EndEdit();
        if (TfrmGISDsetModify* editor = frmGISDsetModify())
            editor->close();
        // Both windows were made for the main window, so they are released before the base
        // fixture's own teardown.
        select.reset();
        settings.reset();
        MainWindowFixture::TearDown();
    }

    // A key press as the window system delivers it: every press its own time.
    void press(int key, Qt::KeyboardModifiers mods = {})
    {
        // Static, so the value keeps rising across tests too: the first press gets 1001, the next
        // 1002, and no two presses share a time.
        static ulong stamp = 1000;
        QKeyEvent e(QEvent::KeyPress, key, mods);
        e.setTimestamp(++stamp);
        QCoreApplication::sendEvent(main->GIS, &e);
    }
    void makeSquareCurrent()
    {
        // The shape is fetched again from the layer instead of trusting the pointer kept since
        // SetUp. A failed ASSERT here leaves just this helper, not the calling test.
        square = ward->GetShape(1);
        ASSERT_TRUE(square);
        square->SetSelected(true);
        SetCurrentShape(*square);
    }
    // Null when no editor is attached or it is of another class, so callers assert on it before
    // the first use.
    TGIS_Editor* editor() { return dynamic_cast<TGIS_Editor*>(main->GIS->Editor()); }
    // A project "main.ttkgp" of one shapefile holding a square (its area in that
    // colour when given); empty when it could not be made.
    QString saveSquareProject(std::optional<TGIS_Color> area = std::nullopt)
    {
        // Both files go into the fixture's directory, with the project beside its shapefile.
        const QString shp = dir.filePath(QStringLiteral("base.shp"));
        const QString project = dir.filePath(QStringLiteral("main.ttkgp"));
        if (!fixtures::makeVector("ESRI Shapefile", shp, true))
            return {};
        // A separate viewer is used to write the project, so the map of the main window is not
        // touched.
        TGIS_ViewerWnd source;
        auto layer = GisCreateLayer(QStringLiteral("base"), shp);
        if (!layer || !layer->Open())
            return {};
        // The colour has to be set before saving, because the project is written from the layer's
        // current parameters.
        if (auto* vector = dynamic_cast<TGIS_LayerVector*>(layer.get()); vector && area)
            vector->Params().Area.Color = *area;
        source.Add(std::move(layer));
        return GisSaveProjectAs(source, project, true, nullptr) ? project : QString();
    }
    QToolButton* button(const char* name) { return main->findChild<QToolButton*>(QLatin1String(name)); }
};

// A press of Ctrl alone flips snap tracing; a Ctrl held for a shortcut (Ctrl+Z,
// Ctrl+D) or for a Ctrl-click on the map leaves the trace box as it was.
TEST_F(KeysWindow, CtrlAloneFlipsSnapTracingAndCtrlShortcutsLeaveIt)
{
    // F6 is the key for "スナップ"; it brings up the snap window that holds the trace box.
    press(Qt::Key_F6);
    ASSERT_TRUE(SnapWindow());
    ASSERT_TRUE(SnapWindow()->isVisible());
    QCheckBox* box = SnapWindow()->ckAutosnap;
    ASSERT_FALSE(box->isChecked());
    // Each step presses Ctrl and then gives what follows it.
    struct Step {
        const char* name;
        std::function<void()> then;
        bool ticked;
    };
    // The box is not reset between steps, so each expected value builds on the one before. It goes
    // off, on, off, stays off through Ctrl+Z and the Ctrl-click, flips on with the plain A, stays
    // on through Ctrl+D, and flips off with the plain click. Reordering the steps changes the
    // expected values.
    const Step steps[] = {
        {"Ctrl", {}, true},
        {"Ctrl again", {}, false},
        {"Ctrl+Z", [&] { press(Qt::Key_Z, Qt::ControlModifier); }, false},
        {"Ctrl-click on the map", [&] { driver->Click({200, 200}, Qt::LeftButton, Qt::ControlModifier); }, false},
        {"Ctrl, then a key without it", [&] { press(Qt::Key_A); }, true},
        {"Ctrl+D with no current shape", [&] { press(Qt::Key_D, Qt::ControlModifier); }, true},
        {"a click without Ctrl after a lone Ctrl", [&] { driver->Click({200, 200}); }, false},
    };
    for (const Step& s : steps) {
        press(Qt::Key_Control, Qt::ControlModifier);
        // The two lone Ctrl steps carry an empty function, and calling an empty std::function
        // throws.
        if (s.then)
            s.then();
        EXPECT_EQ(box->isChecked(), s.ticked) << s.name;
    }
}

// The keys run in order F1 to F12, and several steps rely on the state left by the step before,
// above all the zoom keys. Where a key could pass by accident, the state is first set to something
// else.
TEST_F(KeysWindow, EveryDefaultFunctionKeyReachesItsWindowOrMode)
{
    // The assignments a fresh installation has.
    const QStringList expected{"パン", "ズーム", "縮小", "拡大", "全体", "スナップ", "図形編集",
                               "属性編集", "選択", "選択を解除", "アクティブグリッド", "検索"};
    // The list counts from 0 and the keys from F1, hence i - 1. The second argument picks the
    // assignment with Ctrl, which the two lines after the loop read.
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(FunctionKeyActionText(i, false), expected[i - 1]) << "F" << i;
    EXPECT_EQ(FunctionKeyActionText(7, true), QStringLiteral("図形パート編集@1"));
    EXPECT_EQ(FunctionKeyActionText(1, true), QString());

    // Starts from Select so that the change to Drag by F1 can be seen.
    main->GIS->SetMode(TGIS_ViewerMode::Select);
    press(Qt::Key_F1);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Drag);
    press(Qt::Key_F2);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Zoom);
    press(Qt::Key_F3);
    // One zoom out gives half the full zoom. The two F4 presses then go through 1 to 2 times the
    // full zoom, which leaves F5 something to undo.
    EXPECT_DOUBLE_EQ(main->GIS->Zoom(), fullZoom / 2);
    press(Qt::Key_F4);
    press(Qt::Key_F4);
    EXPECT_DOUBLE_EQ(main->GIS->Zoom(), fullZoom * 2);
    press(Qt::Key_F5);
    EXPECT_DOUBLE_EQ(main->GIS->Zoom(), fullZoom);

    press(Qt::Key_F6);
    ASSERT_TRUE(SnapWindow());
    EXPECT_TRUE(SnapWindow()->isVisible());

    // F7 edits the current shape's outline, F7 again ends the edit.
    makeSquareCurrent();
    press(Qt::Key_F7);
    ASSERT_TRUE(editor());
    // The collected warnings are printed on failure, since a refused edit explains itself there.
    ASSERT_TRUE(editor()->InEdit()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(editor()->Part(), 0);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);
    press(Qt::Key_F7);
    EXPECT_FALSE(editor()->InEdit());

    // Ctrl+F7 ("図形パート編集@1") edits the hole.
    makeSquareCurrent();
    press(Qt::Key_F7, Qt::ControlModifier);
    ASSERT_TRUE(editor()->InEdit()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(editor()->Part(), 1);
    // Plain F7 ends the edit although Ctrl+F7 began it: while an edit is open, the key closes it
    // whichever part is being edited.
    press(Qt::Key_F7);
    EXPECT_FALSE(editor()->InEdit());

    makeSquareCurrent();
    press(Qt::Key_F8);
    ASSERT_TRUE(frmGISDsetModify());
    EXPECT_TRUE(frmGISDsetModify()->isVisible());
    // The editor must show the current shape, not merely be open, so its uid is compared as well.
    EXPECT_EQ(frmGISDsetModify()->Curr_uid, square->Uid());

    // The window is hidden, the viewer set to Drag and a measuring mode made current, so each of
    // the three checks after F9 can fail if the key does not do its share.
    select->hide();
    main->GIS->SetMode(TGIS_ViewerMode::Drag);
    brevant_setting.CURRENT_mode = m::MEASURE_DISTANCE_WITH_LINE;
    press(Qt::Key_F9);
    EXPECT_TRUE(select->isVisible());
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Select);

    makeSquareCurrent();
    // Confirms the shape is selected first; without it the check after F10 would pass even if the
    // key did nothing.
    ASSERT_TRUE(square->IsSelected());
    press(Qt::Key_F10);
    EXPECT_FALSE(ward->GetShape(1)->IsSelected());

    press(Qt::Key_F11);
    ASSERT_TRUE(ActiveGridWindow());
    EXPECT_TRUE(ActiveGridWindow()->isVisible());

    // The element search starts from the legend's layer.
    main->GIS_ControlLegendLayer->SetGIS_Layer(ward);
    // Brings the legend page at index 0 to the front together with the chosen layer, before the
    // search window is opened.
    main->PageControlProjectLegend->setCurrentIndex(0);
    press(Qt::Key_F12);
    ASSERT_TRUE(frmSearchElement);
    EXPECT_TRUE(frmSearchElement->isVisible());

    // A Ctrl key without an action says so.
    messages.clear();
    // Ctrl+F1 was shown above to have an empty assignment. The press must still be answered with a
    // message instead of being dropped.
    press(Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(messages.texts(), QStringList{kNoFunctionKeyActionMessage});
}

// Presses the buttons in one session, so later checks start from the state earlier ones left. No
// button used here may raise a warning, which the last line of the test verifies for the whole
// run.
TEST_F(KeysWindow, EveryButtonOfTheBarReachesItsWindowOrMode)
{
    // The same button hides and shows the side panel, and its text turns to ">>" while the panel
    // is hidden.
    button("bbtnPanelLeftSideMenu")->click();
    EXPECT_TRUE(main->PanelLeftSideMenu->isHidden());
    EXPECT_EQ(button("bbtnPanelLeftSideMenu")->text(), QStringLiteral(">>"));
    button("bbtnPanelLeftSideMenu")->click();
    EXPECT_FALSE(main->PanelLeftSideMenu->isHidden());

    // Hidden and in Drag beforehand, so the button has to change both.
    select->hide();
    main->GIS->SetMode(TGIS_ViewerMode::Drag);
    button("bbtnSelect")->click();
    EXPECT_TRUE(select->isVisible());
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Select);

    button("bbtnZoomin")->click();
    EXPECT_DOUBLE_EQ(main->GIS->Zoom(), fullZoom * 2);
    // From twice the full zoom, two steps down give 2, then 1, then 0.5 times, so the full extent
    // button again has a difference to remove.
    button("bbtnZoomout")->click();
    button("bbtnZoomout")->click();
    EXPECT_DOUBLE_EQ(main->GIS->Zoom(), fullZoom / 2);
    button("bbtnFullExtent")->click();
    EXPECT_DOUBLE_EQ(main->GIS->Zoom(), fullZoom);
    button("bbtnAreazoomin")->click();
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Zoom);
    button("bbtnAreazoominEx")->click();
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::ZoomEx);
    button("bbtnPan")->click();
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Drag);
    // The 2D/3D switch needs GL: View3DSwitch_gl presses it. Its camera button
    // is there only in 3D.
    EXPECT_TRUE(button("bbtn3dcamerapos")->isHidden());

    main->GIS_ControlLegendLayer->SetGIS_Layer(ward);
    main->PageControlProjectLegend->setCurrentIndex(0);
    button("bbtnSearchElement")->click();
    ASSERT_TRUE(frmSearchElement);
    EXPECT_TRUE(frmSearchElement->isVisible());
    button("bbtnPrint")->click();
    ASSERT_TRUE(frmPrint);
    EXPECT_TRUE(frmPrint->isVisible());
    // The print window is told where it was called from; opened by this button it has to be "GIS".
    EXPECT_EQ(frmPrint->callfrom, QStringLiteral("GIS"));
    frmPrint->hide();

    button("bbtnDataPanel")->click();
    EXPECT_FALSE(main->PanelDataSetCurrentLayer->isHidden());
    ASSERT_TRUE(MainDataPanel());
    // The legend's layer is the ward layer chosen above, which holds one shape, hence one record.
    EXPECT_EQ(MainDataPanel()->GIS_DataSetCuurentLayer.RecordCount(), 1);
    button("bbtnDataPanel")->click();
    EXPECT_TRUE(main->PanelDataSetCurrentLayer->isHidden());

    // The windows of these buttons are made on demand, so the pointer is asserted before it is
    // used.
    button("bbtnActiveGrid")->click();
    ASSERT_TRUE(ActiveGridWindow());
    EXPECT_TRUE(ActiveGridWindow()->isVisible());
    button("bbtnNewElement")->click();
    ASSERT_TRUE(NewElementWindow());
    EXPECT_TRUE(NewElementWindow()->isVisible());
    NewElementWindow()->hide();

    // Vertex undo and redo while the outline is edited.
    main->GIS->SetZoom(fullZoom / 2);  // the outline well inside the map
    makeSquareCurrent();
    // The shortcut handler is called directly here, not through a key event. Ctrl+E toggles: this
    // call opens the edit and the same call further down closes it.
    main->HandleShortcutKeys(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(editor() && editor()->InEdit()) << messages.texts().join(u'|').toStdString();
    // With nothing done yet the editor's undo and redo leave the outline as it is.
    button("bbtnVUndo")->click();
    button("bbtnVRedo")->click();
    EXPECT_TRUE(editor()->InEdit());
    // Point 2 of part 0 is the third outline vertex, (400, 400). An undo that went one step too
    // far would show there or in the closed edit.
    EXPECT_EQ(ward->GetShape(1)->GetPoint(0, 2), TGIS_Point(400, 400));
    main->HandleShortcutKeys(Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(editor()->InEdit());

    // The redraw buttons draw the layer again from its current style.
    const QImage before = driver->Grab();
    // Changing the parameter alone is not what is tested; the picture is taken again after the
    // button, which has to bring the new colour onto the map.
    ward->Params().Area.Color = GisColorFromRGB(255, 0, 0);
    button("bbtnRefreshAll")->click();
    const QImage red = driver->Grab();
    EXPECT_NE(before, red);
    // A base-map layer is drawn again by "再下描画".
    ward->SetBasemap(true);
    // With the layer now in the base map, everything is drawn once so that the picture taken next
    // is a valid starting point. Comparing with the earlier picture could mix the change of layer
    // kind with the change of colour.
    button("bbtnRefreshAll")->click();
    const QImage base = driver->Grab();
    ward->Params().Area.Color = GisColorFromRGB(0, 255, 0);
    button("bbtnRefreshBase")->click();
    EXPECT_NE(driver->Grab(), base);
    button("bbtnRefreshTop")->click();
    // Put back so that the layer is an ordinary one again when the fixture is torn down.
    ward->SetBasemap(false);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(KeysWindow, SelectionWindowReachesTheDragDirectAndToleranceModes)
{
    // The map popup's "選択(&S)" deselects, then acts as the button.
    makeSquareCurrent();
    select->hide();
    main->findChild<QAction*>(QStringLiteral("popMenuItemSelect"))->trigger();
    EXPECT_TRUE(select->isVisible());
    EXPECT_FALSE(ward->GetShape(1)->IsSelected());
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);

    // setCurrentIndex does not emit activated, which Qt sends for a choice made by the user. The
    // helper sends it as well, so the window reacts as it would to a real pick.
    auto choose = [this](TSelectType type) {
        select->cmbSelectTypeElement->setCurrentIndex(int(type));
        emit select->cmbSelectTypeElement->activated(int(type));
    };

    // Type 4, the drag selection: a rectangle over the square lists it.
    choose(TSelectType::Range);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::MULTI_SELECT);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Select);
    // The filters are set explicitly: no restriction to the current layer or group, and polygons
    // allowed. Otherwise the result would depend on the window's previous values.
    select->cmbElementType->setCurrentIndex(int(TSelectFigure::Rectangle));
    select->ckSelectCurrentLayer->setChecked(false);
    select->ckSelectCurrentGroup->setChecked(false);
    select->ckSelectPolygonShape->setChecked(true);
    // The rectangle covers just the corner of the square, from (0, 0) to (50, 50), and ends before
    // the hole at 100. Partial overlap is therefore enough to be listed.
    driver->Drag(TGIS_Point(-20, -20), TGIS_Point(50, 50));
    EXPECT_EQ(main->ListViewSearch->topLevelItemCount(), 1);
    EXPECT_TRUE(ward->GetShape(1)->IsSelected());

    // Type 5, the direct selection: a click lists the candidate in the grid.
    choose(TSelectType::Direct);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::AUTO_SELECT);
    // The point (50, 50) lies on the solid part, between the outline and the hole that begins at
    // 100.
    driver->Click(TGIS_Point(50, 50));
    EXPECT_EQ(select->CandidateCount(), 1);

    // "■": the tolerance drag, then back to the window's selection type.
    select->bbtnSetTolerance->click();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SET_SELECTTOLERANCE);
    // The drag spans 20 units, from x = 10 to x = 30, and the option is expected to read about 10.
    // The margin of 1 allows for the rounding of mouse positions to whole pixels.
    driver->Drag(TGIS_Point(10, 200), TGIS_Point(30, 200));
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::AUTO_SELECT);
    // Text that is not a number would read as 0, so the flag is checked too and the text is
    // printed.
    bool ok = false;
    EXPECT_NEAR(settings->editLocatePrecEx->text().toDouble(&ok), 10.0, 1.0);
    EXPECT_TRUE(ok) << settings->editLocatePrecEx->text().toStdString();
}

// The menu item toggles the panel. Opening it loads the project into the minimap and adds the
// frame of the main view; opening it a second time must reuse what is loaded.
TEST_F(KeysWindow, WindowMenuMinimapOpensTheProjectAndFollowsTheView)
{
    // The main project: one shapefile.
    const QString project = saveSquareProject();
    ASSERT_FALSE(project.isEmpty());
    brevant_setting.CURR_PROJECTFILEPATH = project;
    // With item 0 the minimap takes the current project, whose path was set on the line before.
    settings->radiogrpMinimapProject->setItemIndex(0);

    QAction* item = main->findChild<QAction*>(QStringLiteral("menuItemMinimap"));
    ASSERT_TRUE(item);
    ASSERT_TRUE(main->PanelMinimap->isHidden());
    item->trigger();
    EXPECT_FALSE(main->PanelMinimap->isHidden());
    ASSERT_FALSE(main->GISminimap->IsEmpty());
    EXPECT_TRUE(main->GISminimap->Get(QStringLiteral("forminimap")));
    ASSERT_TRUE(main->minishp && main->minishpo);
    // Counted after the first opening, for comparison once the panel has been hidden and shown
    // again.
    const int layers = main->GISminimap->LayerCount();

    // The frame follows the main view.
    main->GIS->SetCenter({100, 150});
    const TGIS_Extent e = main->GIS->UnrotatedExtent();
    // The frame is one part with four corners, starting at the lower left of the view. The extent
    // without rotation is used for the comparison.
    ASSERT_EQ(main->minishp->GetPartSize(0), 4);
    EXPECT_EQ(main->minishp->GetPoint(0, 0), TGIS_Point(e.XMin, e.YMin));

    item->trigger();
    EXPECT_TRUE(main->PanelMinimap->isHidden());
    item->trigger();
    EXPECT_FALSE(main->PanelMinimap->isHidden());
    EXPECT_EQ(main->GISminimap->LayerCount(), layers) << "the project is opened once";
}

TEST_F(KeysWindow, AnEmptyMinimapSaysWhichOptionItNeedsAndShowsTheMapOnceItHasOne)
{
    // isVisible is true just for widgets whose window is shown, so this test shows the main
    // window; tests that ask isHidden do without.
    main->resize(1000, 750);
    main->show();
    QAction* item = main->findChild<QAction*>(QStringLiteral("menuItemMinimap"));
    ASSERT_TRUE(item);
    auto* note = main->PanelMinimap->findChild<QLabel*>(QStringLiteral("lblMinimapNote"));
    ASSERT_TRUE(note);
    const QString missing = dir.filePath(QStringLiteral("gone.ttkgp"));
    // Layers on the map but nothing the minimap can open: the panel says what it
    // shows and the option that names it, in place of a white viewer.
    const struct {
        // The index in the option group: 0 for the current project, 1 for the file named in the
        // edit box.
        int choice;
        QString file;
        QString said;
    } cases[] = {
        {0, QString(), QStringLiteral("「ミニマップのプロジェクトファイル」で「別のファイル」")},
        {1, QString(), QStringLiteral("「ミニマッププロジェクトファイル名」を指定")},
        {1, missing, QStringLiteral("gone.ttkgp がありません")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        settings->radiogrpMinimapProject->setItemIndex(c.choice);
        settings->editMinimapProject->setText(c.file);
        // The note is judged at the moment the panel opens, so a panel still open from the
        // previous row is closed first and then opened with the new options.
        if (!main->PanelMinimap->isHidden())
            item->trigger();
        item->trigger();
        ASSERT_TRUE(main->PanelMinimap->isVisible());
        EXPECT_TRUE(main->GISminimap->IsEmpty());
        EXPECT_TRUE(note->isVisible());
        // The note and the viewer take turns: while one is shown the other is hidden.
        EXPECT_FALSE(main->GISminimap->isVisible());
        EXPECT_TRUE(note->text().contains(c.said)) << note->text().toStdString();
        // heightForWidth gives the height the wrapped text needs at this width, so no line of the
        // note may be cut off. The next check keeps the label within the panel.
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        EXPECT_LE(note->width(), main->PanelMinimap->width());
    }

    // The project saved: shown again, the minimap draws its map.
    const QString project = saveSquareProject(GisColorFromRGB(0, 0, 0));
    ASSERT_FALSE(project.isEmpty());
    brevant_setting.CURR_PROJECTFILEPATH = project;
    settings->radiogrpMinimapProject->setItemIndex(0);
    // The panel is still open from the last row: the first trigger closes it and the second opens
    // it with the saved project.
    item->trigger();
    item->trigger();
    ASSERT_FALSE(main->GISminimap->IsEmpty());
    EXPECT_FALSE(note->isVisible());
    ASSERT_TRUE(main->GISminimap->isVisible());
    // A viewer that is visible but squeezed to almost nothing would pass the checks above, so a
    // minimum size is asked for too.
    EXPECT_GT(main->GISminimap->width(), 50);
    EXPECT_GT(main->GISminimap->height(), 50);
    ViewerTestDriver minimap(*main->GISminimap);
    const QImage shot = minimap.Grab();
    // Counts the pixels darker than grey 200. More than a twentieth must be dark: a picture of 200
    // by 100 pixels needs over 1000, which thin frame lines are unlikely to reach.
    int drawn = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 200)
                ++drawn;
    EXPECT_GT(drawn, shot.width() * shot.height() / 20) << "the minimap is white";
}

// A sheet read from a file is on the map but belongs to no project, so the minimap has nothing to
// open and shows its note. Saving the project gives it a file, and opening the panel again shows
// the layers.
TEST_F(KeysWindow, TheMinimapOfAReadDmSheetSaysWhatItNeedsUntilTheSheetIsSavedAsAProject)
{
    main->resize(1000, 750);
    main->show();
    // The fixture's ward layer is removed, so that the sheet is all there is on the map.
    main->GIS->Close();
    const QString sheet = dir.filePath(QStringLiteral("town.dm"));
    ASSERT_TRUE(testsupport::writeFile(sheet, dmtown::TownSheet(1000).bytes()));
    const AddLayerResult r = AddLayerFromFile(*main->GIS, main->GIS_ControlLegendLayer, nullptr, sheet);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    ASSERT_FALSE(r.layers.isEmpty());
    settings->radiogrpMinimapProject->setItemIndex(0);
    QAction* item = main->findChild<QAction*>(QStringLiteral("menuItemMinimap"));
    auto* note = main->PanelMinimap->findChild<QLabel*>(QStringLiteral("lblMinimapNote"));
    ASSERT_TRUE(item && note);
    item->trigger();
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("プロジェクトを保存"))) << note->text().toStdString();

    // Saved as a project (its layers written beside it), the minimap shows the sheet.
    const QString project = dir.filePath(QStringLiteral("town.ttkgp"));
    // The save dialog is replaced by a function that returns the fixed path at once. It refers to
    // a local variable, so the previous chooser is put back right after the save, before anything
    // is asserted.
    const TFileDialogChooser previous =
        SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{project}; });
    const bool saved = SaveProjectAsNewFile(*main->GIS);
    SetFileDialogChooser(previous);
    ASSERT_TRUE(saved) << messages.texts().join(u'|').toStdString();
    // Closed and opened again, because the project is looked for when the panel opens.
    item->trigger();
    item->trigger();
    ASSERT_FALSE(main->GISminimap->IsEmpty());
    EXPECT_FALSE(note->isVisible());
    // What the sheet's layers draw: the picture with them against the one with
    // the view frame alone.
    ViewerTestDriver minimap(*main->GISminimap);
    const QImage shot = minimap.Grab();
    // Layers hidden from the legend stay on. That keeps the view frame in both pictures, and the
    // difference between them comes from the sheet alone.
    for (TGIS_Layer* l : main->GISminimap->Items())
        if (!l->HideFromLegend())
            l->SetActive(false);
    // The switched-off layers have to be drawn away before the second picture; without this the
    // viewer could hand back the picture it already has.
    main->GISminimap->InvalidateWholeMap();
    const QImage frameOnly = minimap.Grab();
    // The loop reads the same position in both pictures, so they must be equal in size.
    ASSERT_EQ(shot.size(), frameOnly.size());
    int drawn = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != frameOnly.pixel(x, y))
                ++drawn;
    EXPECT_GT(drawn, 100) << "the minimap shows no sheet";
}

TEST_F(KeysWindow, ClearingAllDataTakesTheRecordCountOffStatusPanelTwo)
{
    main->GIS_ControlLegendLayer->SetGIS_Layer(ward);
    main->PageControlProjectLegend->setCurrentIndex(0);
    QAction* clear = main->findChild<QAction*>(QStringLiteral("MenuItemGISClear"));
    ASSERT_TRUE(clear);
    // What another part wrote over the count since (a login greeting) stays.
    for (const QString& later : {QString(), QStringLiteral("ようこそ")}) {
        SCOPED_TRACE(later.toStdString());
        // The first round leaves the map empty, so the second needs a new layer. The ward pointer
        // is replaced with it, since the old layer was removed with the map.
        if (main->GIS->IsEmpty()) {
            auto layer = std::make_unique<TGIS_LayerVector>();
            layer->SetName(QStringLiteral("ward"));
            TGIS_Shape* point = layer->CreateShape(TGIS_ShapeType::Point);
            point->AddPart();
            point->AddPoint(TGIS_Point(10, 10));
            ward = static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
            main->GIS_ControlLegendLayer->Update();
            main->GIS_ControlLegendLayer->SetGIS_Layer(ward);
        }
        // Either way the count is written again: opening the panel does it, and if the panel is
        // already open a refresh is needed.
        if (main->PanelDataSetCurrentLayer->isHidden())
            button("bbtnDataPanel")->click();
        else
            RefreshMainDataPanel();
        // Both the polygon layer and its replacement hold one shape, so the same text fits both
        // rounds.
        ASSERT_EQ(main->StatusBar1->panelText(2), QStringLiteral("1 件のレコードが見つかりました"));
        if (!later.isEmpty())
            main->StatusBar1->setPanelText(2, later);
        // The answer is queued before the trigger, because the question is asked while the trigger
        // is still running.
        messages.answer(platform::MsgButton::Yes); // the layer held in memory goes
        clear->trigger();
        ASSERT_TRUE(main->GIS->IsEmpty());
        EXPECT_EQ(main->StatusBar1->panelText(2), later);
    }
}

// Each of the places that keep something about the map is filled first and read after the clear,
// so a leftover of the old map in any of them fails the test.
TEST_F(KeysWindow, ClearingAllDataLeavesNoKeywordMinimapProjectOrSelectionWindow)
{
    main->GIS_ControlLegendLayer->SetGIS_Layer(ward);
    main->PageControlProjectLegend->setCurrentIndex(0);
    button("bbtnDataPanel")->click();
    ASSERT_TRUE(MainDataPanel());
    MainDataPanel()->editSearchRecordKeyword->setText(QStringLiteral("中央"));
    // The path alone matters here; this test does not create a project file under that name.
    main->GISminimap->SetProjectFile(dir.filePath(QStringLiteral("town.ttkgp")));
    main->editLayerName->setText(QStringLiteral("ward"));
    select->show();
    ASSERT_TRUE(select->isVisible());

    messages.answer(platform::MsgButton::Yes); // the layer held in memory goes
    main->findChild<QAction*>(QStringLiteral("MenuItemGISClear"))->trigger();
    ASSERT_TRUE(main->GIS->IsEmpty());
    EXPECT_TRUE(MainDataPanel()->editSearchRecordKeyword->text().isEmpty());
    EXPECT_TRUE(main->GISminimap->ProjectFile().isEmpty());
    EXPECT_TRUE(main->editLayerName->text().isEmpty());
    EXPECT_FALSE(select->isVisible());
    // The panel was not opened in this test, so the check says that clearing the map must not
    // bring it up.
    EXPECT_TRUE(main->PanelMinimap->isHidden());
}

// The option works in stages: without a current shape, or with one that is not selected, the
// double click opens nothing. With both in place the editor appears, not modal, so the map stays
// usable.
TEST_F(KeysWindow, DoubleClickOptionThreeShowsTheAttributesOfTheSelectedShape)
{
    settings->radiogrpDoubleClickGISWindow->setItemIndex(3);
    settings->ckAllowModifyAttr->setChecked(false);
    // Panning: the clicks of the double click select nothing by themselves.
    main->GIS->SetMode(TGIS_ViewerMode::Drag);

    // No current shape: nothing.
    driver->DoubleClick(TGIS_Point(50, 50));
    EXPECT_FALSE(frmGISDsetModify());

    // A current shape that is not selected: nothing either.
    makeSquareCurrent();
    // The shape stays current and loses just its selection, which separates the two conditions.
    square->SetSelected(false);
    driver->DoubleClick(TGIS_Point(50, 50));
    EXPECT_FALSE(frmGISDsetModify());

    square->SetSelected(true);
    driver->DoubleClick(TGIS_Point(50, 50));
    ASSERT_TRUE(frmGISDsetModify());
    EXPECT_TRUE(frmGISDsetModify()->isVisible());
    EXPECT_FALSE(frmGISDsetModify()->isModal());
    EXPECT_EQ(frmGISDsetModify()->Curr_uid, square->Uid());
    EXPECT_TRUE(frmGISDsetModify()->bbtnSaveAndClose->isHidden()) << "editing is off in the options";
    // The cells of column 1 are searched for the NAME value given in SetUp. A cell without an item
    // returns null, which the condition skips.
    bool listed = false;
    for (int r = 0; r < frmGISDsetModify()->StringGrid1->rowCount(); ++r)
        if (auto* cell = frmGISDsetModify()->StringGrid1->item(r, 1); cell && cell->text() == QStringLiteral("中央"))
            listed = true;
    EXPECT_TRUE(listed);

    // The option is read again at each double click, so the save button appears without closing
    // the editor first.
    settings->ckAllowModifyAttr->setChecked(true);
    driver->DoubleClick(TGIS_Point(50, 50));
    EXPECT_FALSE(frmGISDsetModify()->bbtnSaveAndClose->isHidden());
}

// Two named nodes and a road between them.
const char* const kOsm = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="test">
 <node id="1" lat="35.0" lon="139.0" version="1"><tag k="name" v="駅前"/><tag k="amenity" v="bus_station"/></node>
 <node id="2" lat="35.1" lon="139.2" version="1"><tag k="name" v="橋"/><tag k="man_made" v="bridge"/></node>
 <node id="3" lat="35.05" lon="139.1" version="1"/>
 <way id="10" version="1"><nd ref="1"/><nd ref="3"/><nd ref="2"/><tag k="highway" v="primary"/><tag k="name" v="本町通り"/></way>
</osm>
)";

// Follows one compound layer through the panel: the list of sub-layers, switching, refresh, jump
// and the question above the record limit. It ends with an ordinary layer, which has no sub-layers
// to choose from. The steps depend on each other, as the data set keeps the layer chosen last.
TEST_F(KeysWindow, DataPanelListsTheSubLayersOfAnOsmExtract)
{
    const QString file = dir.filePath(QStringLiteral("town.osm"));
    ASSERT_TRUE(testsupport::writeFile(file, kOsm));
    const AddLayerResult r = AddLayerFromFile(*main->GIS, main->GIS_ControlLegendLayer, nullptr, file);
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    // value(0) gives null for an empty list, and the cast gives null for another layer class, so
    // one assertion covers both.
    auto* osm = dynamic_cast<TGIS_LayerOSM*>(r.layers.value(0));
    ASSERT_TRUE(osm);
    main->GIS_ControlLegendLayer->SetGIS_Layer(osm);
    main->PageControlProjectLegend->setCurrentIndex(0);

    button("bbtnDataPanel")->click();
    ASSERT_FALSE(main->PanelDataSetCurrentLayer->isHidden());
    TDataPanel* panel = MainDataPanel();
    ASSERT_TRUE(panel);
    QComboBox* box = panel->cmbCompoundLayer;
    EXPECT_FALSE(box->isHidden());
    QStringList listed;
    for (int i = 0; i < box->count(); ++i)
        listed << box->itemText(i);
    // Names are compared in order as well as in content, because a position in the box is used as
    // the position among the sub-layers.
    QStringList names;
    for (const TGIS_Layer* sub : osm->SubLayers())
        names << sub->Name();
    EXPECT_EQ(listed, names);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(panel->GIS_DataSetCuurentLayer.Layer(), osm->SubLayers().value(0));

    // The lines: one road, its values in the grid.
    const int lines = names.indexOf(osm->SubLayer(QStringLiteral("lines"))->Name());
    ASSERT_GE(lines, 0);
    box->setCurrentIndex(lines);
    // Changing the index from code does not send activated, which is the signal for a user's
    // choice, so it is emitted here.
    emit box->activated(lines);
    EXPECT_EQ(panel->GIS_DataSetCuurentLayer.Layer(), osm->SubLayer(QStringLiteral("lines")));
    // The extract has a single way, so the grid shows one row. The whole row is collected and
    // searched, which leaves the column order open.
    ASSERT_EQ(panel->Model->rowCount(), 1);
    QStringList row;
    for (int c = 0; c < panel->Model->columnCount(); ++c)
        row << panel->Model->index(0, c).data().toString();
    EXPECT_TRUE(row.contains(QStringLiteral("本町通り"))) << row.join(u',').toStdString();
    EXPECT_EQ(main->StatusBar1->panelText(2), QStringLiteral("1 件のレコードが見つかりました"));

    // A refresh keeps the chosen sub-layer.
    panel->RefreshDataPanel();
    EXPECT_EQ(box->currentIndex(), lines);
    EXPECT_EQ(panel->GIS_DataSetCuurentLayer.Layer(), osm->SubLayer(QStringLiteral("lines")));

    // The jump goes to the road.
    panel->DBGridCurrentLayer->selectRow(0);
    // The row is selected first, as a user would do; the result shows in the road becoming
    // selected in its sub-layer.
    panel->JumpToDataPanelRecord(1, lines);
    EXPECT_TRUE(osm->SubLayer(QStringLiteral("lines"))->ShapeAt(0)->IsSelected());

    // Above the record limit the user is asked; No hides the panel and keeps the records.
    settings->editAskDPElemCount->setText(QStringLiteral("0"));
    const int points = names.indexOf(osm->SubLayer(QStringLiteral("points"))->Name());
    messages.clear();
    messages.answer(platform::MsgButton::No);
    box->setCurrentIndex(points);
    emit box->activated(points);
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_EQ(messages.texts().first(), QStringLiteral("要素の最終(UID)が 0 を超えていますがグリッドに表示しますか？"));
    EXPECT_TRUE(main->PanelDataSetCurrentLayer->isHidden());
    // The box already points at the new entry, yet the data set stays on the lines: the question
    // comes before the switch.
    EXPECT_EQ(panel->GIS_DataSetCuurentLayer.Layer(), osm->SubLayer(QStringLiteral("lines")));

    // The refusal hid the panel, so it is shown again before the second attempt.
    main->PanelDataSetCurrentLayer->show();
    messages.clear();
    messages.answer(platform::MsgButton::Yes);
    // The index was set above and has not moved, so the signal alone repeats the choice, this time
    // answered with Yes.
    emit box->activated(points);
    EXPECT_EQ(panel->GIS_DataSetCuurentLayer.Layer(), osm->SubLayer(QStringLiteral("points")));
    // Nodes 1 and 2 carry tags and become points. Node 3 has none and serves just as a bend of the
    // road, so there are 2 rows and not 3.
    EXPECT_EQ(panel->Model->rowCount(), 2);

    // An ordinary layer afterwards: the box is emptied and hidden.
    main->GIS_ControlLegendLayer->SetGIS_Layer(ward);
    // The legend's layer is read during the refresh, so it has to be set on the line before.
    // Entries left in the box would refer to sub-layers of another layer.
    panel->RefreshDataPanel();
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(panel->GIS_DataSetCuurentLayer.Layer(), ward);
}

} // namespace
