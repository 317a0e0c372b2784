// The main window for real, offscreen: its layout and panels, the viewer events
// driven through the viewer test driver, the view commands, a picture of the
// window with a layer, and the close handling.
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"

#include "app/MainStatusBar.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "shared/MainWindowLink.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/SettingsFrm.h"
#include "shared/unit_maptip.h"
#include "platform/widgets/TRadioGroup.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QMenu>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

namespace m = brevant_mode;

// Adds the layers and the handler log that the tests below share. The window, the viewer driver
// and the message fake come from the base fixture.
struct MainFixture : MainWindowFixture {
    // A square polygon of a colour, in map units.
    TGIS_LayerVector* addSquare(const QString& name, const TGIS_Extent& e, TGIS_Color color)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->Params().Area.Color = color;
        // Fill and outline get the same colour, so the square is uniform up to its edge.
        layer->Params().Area.OutlineColor = color;
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon);
        // One ring of four corners, starting at the lower left and going up first. The first
        // corner is not repeated at the end.
        s->AddPart();
        for (const TGIS_Point& p : {TGIS_Point(e.XMin, e.YMin), TGIS_Point(e.XMin, e.YMax), TGIS_Point(e.XMax, e.YMax),
                                    TGIS_Point(e.XMax, e.YMin)})
            s->AddPoint(p);
        // The viewer owns the layer from here on. The pointer returned is borrowed and must not be
        // used once the layer has been removed or the viewer closed.
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
    }
    // Every row of the viewer table records its name; the two every-mode handlers
    // of the window stay real and record too.
    QStringList recordAll()
    {
        auto log = std::make_shared<QStringList>();
        for (auto kind : {ViewerEventKind::MouseDown, ViewerEventKind::MouseMove, ViewerEventKind::MouseUp}) {
            // Taken by reference, because the handlers are exchanged in the window's own table; a
            // copy of the row would leave the window unchanged.
            for (auto& row : main->ViewerEvents().MouseRows(kind)) {
                // The original is copied out before the row is overwritten. Reading it from the
                // row inside the new handler would make the recorder call itself without end.
                auto real = row.handler;
                const QString name = row.name;
                const bool keep = name == "CenterOnMiddleClick" || name == "ShowMouseCoordinates";
                // The recorder holds a pointer to the fixture and a copy of the name and the
                // original. A row without a handler is still logged, since the call is made only
                // when there is something to call.
                row.handler = [this, name, real, keep](ToolEvent& ev) {
                    m_log << name;
                    if (keep && real)
                        real(ev);
                };
            }
        }
        return {};
    }
    // Names in the order in which the rows ran. Tests clear it between gestures, so that each
    // comparison covers one gesture.
    QStringList m_log;
};

// The parts are looked up by their Qt object name, so renaming a component in the window breaks
// this test even if the member keeps its name.
TEST_F(MainFixture, LayoutHasTheNamedComponentsInTheirStartState)
{
    for (const char* name : {"GIS", "GISminimap", "GIS_ControlLegendLayer", "GIS_ControlLegendGroup",
                             "GIS_ControlAttributes", "GIS_ControlScale1", "PageControlProjectLegend",
                             "PageControlAttr", "PanelLeftSideMenu", "Splitter1", "PanelMinimap", "ProgressBar1",
                             "PanelGIS", "StatusBar1", "PanelBottomMenu", "PanelDataSetCurrentLayer", "ListViewSearch",
                             "ListViewAggregate", "bbtnAreazoominEx", "bbtnRefreshBase", "MainMenu1"})
        EXPECT_NE(main->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(main->PageControlProjectLegend->tabText(0), QStringLiteral("レイヤー"));
    // The tab exists at index 2 but is not shown, so its index stays taken and code that counts
    // tabs must include it.
    EXPECT_FALSE(main->PageControlProjectLegend->isTabVisible(2));
    EXPECT_EQ(main->GIS_ControlLegendGroup->Mode(), TGIS_ControlLegendMode::Groups);
    EXPECT_EQ(main->GIS_ControlLegendLayer->GIS_Viewer(), main->GIS);
    // isHidden reads the widget's own flag, so the checks hold whether or not the window is on
    // screen. isVisible would be false for each child of a window that is not shown.
    EXPECT_TRUE(main->PanelMinimap->isHidden());
    EXPECT_TRUE(main->PanelDataSetCurrentLayer->isHidden());
    EXPECT_FALSE(main->PanelLeftSideMenu->isHidden());
    EXPECT_EQ(main->bbtnAreazoominEx->width(), 87);
    EXPECT_EQ(main->bbtnRefreshAll->text(), QStringLiteral("再全\n描画"));
    const int widths[] = {26, 380, 240, 250, 260, 30};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(main->StatusBar1->panelWidth(i), widths[i]);
    // Other units reach the window and its viewer through these two functions, so the window has
    // to have registered itself by the time it is built.
    EXPECT_EQ(MainWindowLink(), main.get());
    EXPECT_EQ(MainViewer(), main->GIS);
}

TEST_F(MainFixture, SidePanelAndDataPanelTextRules)
{
    struct {
        QString text;
        bool shown;
    } side[] = {{"OFF", false}, {"on", true}, {"x", false}, {"", true}, {"", false}, {"ON", true}};
    // All rows run on one window, so a row can depend on the state the one before it left. The
    // fourth and fifth rows pass the same text and expect opposite results: after "x" has hidden
    // the panel, the text flips it to shown and then back to hidden.
    for (const auto& c : side) {
        main->ShowLeftSideMenu(c.text);
        EXPECT_EQ(!main->PanelLeftSideMenu->isHidden(), c.shown) << c.text.toStdString();
        EXPECT_EQ(main->bbtnPanelLeftSideMenu->text(), c.shown ? QStringLiteral("<<") : QStringLiteral(">>"));
    }
    // Stricter than the side panel, which takes "on" and "ON" alike.
    main->ShowCurrentLayerDataPanel("on");
    EXPECT_TRUE(main->PanelDataSetCurrentLayer->isHidden()) << "only exactly ON shows it";
    main->ShowCurrentLayerDataPanel("ON");
    EXPECT_FALSE(main->PanelDataSetCurrentLayer->isHidden());
}

TEST_F(MainFixture, DataPanelButtonNeedsALayerAndRestoresPanel2)
{
    // This text has to survive the refused toggle and, further down, a full cycle of opening and
    // closing the data panel.
    main->setStatusPanelText(2, "before");
    main->ToggleCurrentLayerDataPanel();
    EXPECT_TRUE(main->PanelDataSetCurrentLayer->isHidden());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts().first(), kNoCurrentLayerForDataPanel);
    EXPECT_EQ(main->StatusBar1->panelText(2), QStringLiteral("before"));

    TGIS_LayerVector* layer = addSquare("roads", {0, 0, 10, 10}, GisColorFromRGB(1, 2, 3));
    main->GIS_ControlLegendLayer->Update();
    // The layer is selected in the legend as well as added to the viewer, since the legend's
    // selection is what the name checked below comes from.
    main->GIS_ControlLegendLayer->SetGIS_Layer(layer);
    EXPECT_EQ(GetCurrentLegendLayerName(), QStringLiteral("roads"));
    main->ToggleCurrentLayerDataPanel();
    EXPECT_FALSE(main->PanelDataSetCurrentLayer->isHidden());
    // Stands for a text written while the data panel is open. Closing must bring back "before",
    // the text that was there when the panel opened.
    main->setStatusPanelText(2, "count 12");
    main->ToggleCurrentLayerDataPanel();
    EXPECT_TRUE(main->PanelDataSetCurrentLayer->isHidden());
    EXPECT_EQ(main->StatusBar1->panelText(2), QStringLiteral("before"));
}

TEST_F(MainFixture, MiddleClickCentresAndLaterHandlersSeeThePointOfTheClick)
{
    addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
    // One pixel per map unit, so the tolerance of 1.0 in the checks amounts to a rounding of one
    // pixel.
    driver->SetOnePixelPerUnit(400);
    TGIS_Point seenByMeasure;
    // The measuring row is replaced by a probe that notes the point it is given. Its real code
    // does not run, so the test sees what the table passes on and not what measuring makes of it.
    auto& rows = main->ViewerEvents().MouseRows(ViewerEventKind::MouseDown);
    for (auto& row : rows) {
        if (row.name == "MeasureMouseDown")
            row.handler = [&](ToolEvent& ev) { seenByMeasure = ev.mapPoint; };
    }
    brevant_setting.CURRENT_mode = m::MEASURE_DISTANCE_WITH_LINE;
    // The tool mode in the settings and the mode of the viewer are separate states, and a test
    // that needs a certain tool sets both.
    main->GIS->SetMode(TGIS_ViewerMode::Edit);
    driver->Click(TGIS_Point(100, 300), Qt::MiddleButton);
    EXPECT_NEAR(main->GIS->Center().X, 100, 1.0);
    EXPECT_NEAR(main->GIS->Center().Y, 300, 1.0);
    // The click also moves the view, after which the same pixel lies over another place on the
    // map. The event must therefore carry the map point worked out at the click; a handler that
    // converted the pixel again after the centring would get the wrong vertex.
    EXPECT_NEAR(seenByMeasure.X, 100, 1.0) << "the measuring vertex is where the user clicked";
    EXPECT_NEAR(seenByMeasure.Y, 300, 1.0);
}

TEST_F(MainFixture, DriverClicksReachTheTableInOrder)
{
    addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
    driver->SetOnePixelPerUnit(400);
    recordAll();
    brevant_setting.CURRENT_mode = m::MULTI_SELECT;
    main->GIS->SetMode(TGIS_ViewerMode::Select);
    driver->Press(TGIS_Point(50, 50));
    // The lists are compared as a whole, so the order of the rows counts as much as their
    // presence. Moving a row in the window's table changes the result here.
    EXPECT_EQ(m_log, (QStringList{"SingleSelectMouseDown", "MultiSelectMouseDown"}))
        << "the selection's first steps run in every tool mode";
    m_log.clear();
    driver->Move(TGIS_Point(60, 60));
    EXPECT_EQ(m_log, (QStringList{"MultiSelectMouseMove", "SnapTraceMouseMove", "ShowMouseCoordinates"}));
    // Stored in screen pixels, not map units, so code that wants coordinates has to convert it
    // with the view of that moment.
    EXPECT_EQ(brevant_setting.current_mousept, main->GIS->MapToScreen(TGIS_Point(60, 60)));
    m_log.clear();
    driver->Release(TGIS_Point(60, 60));
    EXPECT_EQ(m_log, (QStringList{"MultiSelectMouseUp", "SelectRightButtonUp"}));

    // Nothing at all on an empty viewer.
    main->GIS->Close();
    m_log.clear();
    // The recorders are still in the table, so an empty log means that the table was not called,
    // not that the calls went unrecorded.
    driver->Click(TGIS_Point(50, 50));
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(MainFixture, PointerCoordinatesOnPanels3And4)
{
    addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
    driver->SetOnePixelPerUnit(400);
    driver->Move(TGIS_Point(123, 77));
    // The driver's point falls on a whole pixel at this scale, which is why the text can be
    // compared exactly, with the four decimals that apply without options.
    EXPECT_EQ(main->StatusBar1->panelText(3), QStringLiteral("X : 123.0000 | Y : 77.0000"));
    EXPECT_TRUE(main->StatusBar1->panelText(4).startsWith(QStringLiteral("1 px | ")))
        << main->StatusBar1->panelText(4).toStdString();
    // Panel 4 is checked at both ends only, so what stands between the pixel size and the scale is
    // left open here.
    EXPECT_TRUE(main->StatusBar1->panelText(4).endsWith(main->GIS->ScaleAsText()));
}

TEST_F(MainFixture, RightClickPopupOnlyInSelectAndNotWhenAHandlerEndsItsOperation)
{
    addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
    driver->SetOnePixelPerUnit(400);
    main->GIS->SetMode(TGIS_ViewerMode::Select);
    driver->Click(TGIS_Point(50, 50), Qt::RightButton);
    EXPECT_TRUE(driver->PopupOpened());

    // A right-button handler that ends its operation keeps this click from opening it.
    bool ending = true;
    // The row is found by name and its handler exchanged. The flag is captured by reference, so
    // changing it later switches the suppression without touching the table again.
    for (auto& row : main->ViewerEvents().MouseRows(ViewerEventKind::MouseDown)) {
        if (row.name == "SelectRightClick")
            row.handler = [&](ToolEvent& ev) {
                if (ending)
                    ev.SuppressPopup();
            };
    }
    // The suppression is asked for during mouse-down and must last until this click is over, but
    // no longer: the next click opens the menu again.
    driver->Click(TGIS_Point(50, 50), Qt::RightButton);
    EXPECT_FALSE(driver->PopupOpened());
    ending = false;
    driver->Click(TGIS_Point(50, 50), Qt::RightButton);
    EXPECT_TRUE(driver->PopupOpened()) << "switched on again after the mouse-up";

    // The flag is off by now, so the missing menu is due to the Edit mode and not to the
    // suppression.
    main->GIS->SetMode(TGIS_ViewerMode::Edit);
    driver->Click(TGIS_Point(50, 50), Qt::RightButton);
    EXPECT_FALSE(driver->PopupOpened());
}

TEST_F(MainFixture, ZoomPanAndScaleCommands)
{
    addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
    driver->SetOnePixelPerUnit(400);
    const double z = main->GIS->Zoom();
    main->ZoomIn();
    EXPECT_DOUBLE_EQ(main->GIS->Zoom(), z * 2);
    // Each step doubles or halves the zoom, so one step in and two out go from z to 2z, back to z
    // and on to z/2.
    main->ZoomOut();
    main->ZoomOut();
    EXPECT_DOUBLE_EQ(main->GIS->Zoom(), z / 2);
    // These go through the buttons and so cover the connection from button to command, while the
    // zoom steps above call the methods directly.
    main->bbtnPan->click();
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Drag);
    main->bbtnAreazoomin->click();
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Zoom);
    main->bbtnAreazoominEx->click();
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::ZoomEx);
    main->bbtnSelect->click();
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Select);
    // The select button resets the tool mode as well as the viewer mode. Without that, the viewer
    // would be selecting while an earlier tool was still active in the settings.
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    main->FullExtentClick();
    EXPECT_TRUE(main->GIS->VisibleExtent().contains({200, 200}));

    // The answer has to be set before the command, which asks for its input and reads the reply
    // within the one call.
    messages.answerText(QStringLiteral("1:2500"));
    main->ChangeScaleByInput();
    EXPECT_EQ(main->GIS->ScaleAsText(), QStringLiteral("1:2500"));
    messages.answerText(QStringLiteral("not a scale"));
    main->ChangeScaleByInput();
    EXPECT_EQ(main->GIS->ScaleAsText(), QStringLiteral("1:2500"));
    // A bare number is accepted as the part after "1:", so 5000 gives the scale 1:5000.
    messages.answerText(QStringLiteral("5000"));
    main->ChangeScaleManual();
    EXPECT_EQ(main->GIS->ScaleAsText(), QStringLiteral("1:5000"));
    ASSERT_EQ(messages.inputs().size(), 3);
    // Index 2 is the third prompt, the one of ChangeScaleManual. It offers the scale in force,
    // 1:2500, without its "1:" and ready to be edited; the rejected text in between has not
    // changed it.
    EXPECT_EQ(messages.inputs()[2].initial, QStringLiteral("2500"));
    EXPECT_EQ(messages.messages().size(), 0) << "a bad scale shows nothing";
}

TEST_F(MainFixture, WheelZoomsAboutThePointerAndLeavesAnEmptyViewerAlone)
{
    driver->SetOnePixelPerUnit(400);
    // The driver returns whether the wheel event was used. With no layer there is nothing to zoom,
    // and the event is left alone.
    EXPECT_FALSE(driver->WheelAt(QPoint(100, 100), 120));
    addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
    driver->SetOnePixelPerUnit(400);
    const double z = main->GIS->Zoom();
    EXPECT_TRUE(driver->WheelAt(QPoint(100, 100), 120));
    EXPECT_NEAR(main->GIS->Zoom(), z * 1.2, 1e-9);
    EXPECT_TRUE(driver->WheelAt(QPoint(100, 100), -120));
    // The two rates are not inverse to each other: one step in and one step out end at 1.2 * 0.8 =
    // 0.96 of the zoom and not at the zoom they began with.
    EXPECT_NEAR(main->GIS->Zoom(), z * 1.2 * 0.8, 1e-9);
}

TEST_F(MainFixture, ShiftPansForAMomentAndCtrlDeleteChecksTheCurrentShape)
{
    addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
    driver->SetOnePixelPerUnit(400);
    main->GIS->SetMode(TGIS_ViewerMode::Edit);
    driver->KeyDown(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Drag);
    // Releasing Shift restores the mode that was active when it was pressed. Starting from Edit
    // and not from Select shows that the mode is remembered and not simply reset.
    driver->KeyUp(Qt::Key_Shift);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);

    // The key tried here is Ctrl+D. With no current shape noted in the settings it must stop at
    // the message.
    main->HandleShortcutKeys(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts().first(), QStringLiteral("要素が単体で選択されていません"));

    TGIS_LayerVector* layer = static_cast<TGIS_LayerVector*>(main->GIS->Get("a"));
    // The current shape is known by its layer name and uid, not by a pointer, so the command has
    // to look it up and can find it gone or locked.
    brevant_setting.CURRENT_ELEMENT_LAYERNAME = "a";
    brevant_setting.CURRENT_ELEMENT_UID = int(layer->GetLastUid());
    layer->SetReadOnly(true);
    main->HandleShortcutKeys(Qt::Key_D, Qt::ControlModifier);
    EXPECT_NE(layer->GetShape(layer->GetLastUid()), nullptr) << "a read-only layer keeps its shape";
    // The count includes the first message, so the read-only layer added exactly one of its own.
    EXPECT_EQ(messages.texts().size(), 2);
    layer->SetReadOnly(false);
    main->HandleShortcutKeys(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(layer->GetShape(brevant_setting.CURRENT_ELEMENT_UID), nullptr);
}

TEST_F(MainFixture, BusyEventDrivesTheProgressBar)
{
    main->GISBusyEvent(50, 200);
    // The two arguments are position and end: 50 of 200 shows the bar at 25 percent.
    EXPECT_FALSE(main->ProgressBar1->isHidden());
    EXPECT_EQ(main->ProgressBar1->value(), 25);
    // An end of zero closes the operation. No percentage can be formed from it, so it must hide
    // the bar before any division takes place.
    main->GISBusyEvent(0, 0);
    EXPECT_TRUE(main->ProgressBar1->isHidden());
}

TEST_F(MainFixture, GrabShowsTheLayerColoursAndTheStatusPanels)
{
    main->resize(900, 600);
    main->show();
    // Pixels are read below, so the window needs its final layout first. Without waiting, the
    // panels could still lie elsewhere or have no size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    const TGIS_Color red = GisColorFromRGB(220, 20, 20);
    addSquare("big", {0, 0, 1000, 1000}, red);
    main->GIS->FullExtent();
    main->setStatusMessage(QStringLiteral("ステータス"));
    main->setStatusPanelText(3, QStringLiteral("X : 1 | Y : 2"));
    main->GIS->Update();
    // Lets the pending paint and layout events run, so that the picture shows the new layer and
    // texts.
    QApplication::processEvents();

    const QImage shot = main->grab().toImage();
    // The picture covers the whole window, so the centre of the viewer is converted to window
    // coordinates. Using these as pixel positions assumes a device pixel ratio of 1.
    const QPoint gisCentre = main->GIS->mapTo(main.get(), main->GIS->rect().center());
    EXPECT_EQ(QColor(shot.pixel(gisCentre)), QColor(220, 20, 20));

    // Panel 1 carries text: dark pixels inside its rectangle, none in the empty panel 0.
    auto darkPixels = [&](int panel) {
        // panelRect counts from the status bar's corner, so it too is moved into window
        // coordinates before its pixels are read.
        const QRect r = main->StatusBar1->panelRect(panel).translated(main->StatusBar1->mapTo(main.get(), QPoint()));
        int n = 0;
        // The first and last columns are left out, so that a line between panels does not count as
        // text. A panel from 0 with a width of 26 has its right edge at 25, and x runs from 1 to
        // 24.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + 1; x < r.right(); ++x)
                n += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        return n;
    };
    EXPECT_GT(darkPixels(1), 10);
    EXPECT_GT(darkPixels(3), 10);
    // The control for the two checks above: an empty panel has no dark pixels, so those counted in
    // panels 1 and 3 come from their text.
    EXPECT_EQ(darkPixels(0), 0);
}

TEST_F(MainFixture, CloseSavesLayersAndSettingsWithTheDataPanelHidden)
{
    ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
    // A modified layer with a file to go to.
    TGIS_LayerVector* layer = addSquare("saved", {0, 0, 10, 10}, GisColorFromRGB(0, 0, 255));
    const QString shp = dir.filePath("saved.shp");
    // A layer built in memory has no file of its own. The path gives the save on closing a place
    // to write to.
    layer->SetPath(shp);
    ASSERT_TRUE(layer->MustSave());
    QDir().mkpath(PerUserFolder());
    // A left-over scratch file, which closing must clear away. Its folder is made first, because
    // writing a file does not create one.
    ASSERT_TRUE(testsupport::writeFile(PerUserFolder() + "/_tmp_scratch.txt", "x"));
    // Opened on purpose: the OFF read from the settings file below then shows that closing hides
    // the panel before the settings are written.
    main->ShowCurrentLayerDataPanel("ON");
    // close runs the whole close handling before it returns. The fixture still owns the window
    // afterwards, so its members can be read.
    main->close();

    EXPECT_TRUE(QFile::exists(shp)) << "the modified layer was written";
    EXPECT_FALSE(QFile::exists(PerUserFolder() + "/_tmp_scratch.txt"));
    const QString ini = GetIniFileName();
    ASSERT_TRUE(QFile::exists(ini));
    // The settings are read back from the disk, so the test covers what was written and not what
    // is still in memory.
    platform::IniFile file(ini);
    EXPECT_EQ(file.ReadString("作業環境", "カレントレイヤーデータセットパネル", ""), QStringLiteral("OFF"));
    EXPECT_TRUE(main->GIS->IsEmpty()) << "the viewer is closed";
}

TEST_F(MainFixture, ClosingTheProjectSavesModifiedLayersWithoutAsking)
{
    TGIS_LayerVector* layer = addSquare("edited", {0, 0, 10, 10}, GisColorFromRGB(0, 0, 255));
    const QString shp = dir.filePath("edited.shp");
    layer->SetPath(shp);
    TGIS_LayerVector* sys = addSquare(brevant_setting.SYSTEM_GENERAL_BUFFERS, {0, 0, 5, 5}, GisColorFromRGB(1, 1, 1));
    // The system layer gets a path and a change just like the other one, so its name is all that
    // keeps it from being saved.
    sys->SetPath(dir.filePath("never.shp"));
    // The layers belong to the viewer, so the two pointers are of no use after this line and the
    // checks look at the files instead.
    main->GIS->Close();
    EXPECT_TRUE(QFile::exists(shp));
    EXPECT_FALSE(QFile::exists(dir.filePath("never.shp"))) << "system layers are never saved";
    // Closing the viewer itself saves silently. The question belongs to the close-all command,
    // which asks before it gets here.
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(MainFixture, CoordinateCopiesUseThePointerAndTheDecimals)
{
    addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
    driver->SetOnePixelPerUnit(400);
    driver->Move(TGIS_Point(12, 34));
    main->CopyPointerCoordinates();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("12.0000,34.0000"));
    // The snap point is kept apart from the pointer and already in map units. It differs from the
    // pointer's 12,34, so a command that copied the wrong one would fail.
    brevant_setting.SNAP_TRACEPOINT = {1.5, 2.25};
    main->CopySnapCoordinates();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1.5000,2.2500"));
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("マウスポインタの座標をクリップボードにコピーしました"),
                                             QStringLiteral("スナップ座標をクリップボードにコピーしました")}));
}

// With the options window: what the options change in the window's behaviour.
struct MainWithOptions : MainFixture {
    std::unique_ptr<TfrmSettings> settings;
    void SetUp() override
    {
        // The base comes first, because the options window is given pointers to the main window
        // and its viewer.
        MainFixture::SetUp();
        settings = std::make_unique<TfrmSettings>();
        settings->setTargets({main.get(), main->settingsViewer(), nullptr});
        addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
        driver->SetOnePixelPerUnit(400);
    }
    void TearDown() override
    {
        // The options window goes before the main window it points to; the other way round it
        // would be left with dangling targets.
        settings.reset();
        // The tip list is global, so entries left here would show up in later tests.
        MapTipList.clear();
        MainFixture::TearDown();
    }
};

TEST_F(MainWithOptions, ApplySettingsReachesTheWindow)
{
    settings->radiogrpFormMainTitle->setItemIndex(1);
    settings->editTitleOfLeftTop->setText(QStringLiteral("作業用"));
    // The title reaches the window when the options are applied. The decimals and zoom rates in
    // the next test need no such step, as they are read when they are used.
    settings->ApplySettings();
    EXPECT_EQ(main->windowTitle(), QStringLiteral("作業用"));
}

TEST_F(MainWithOptions, DecimalsAndRatesComeFromTheOptionsWithSafeFallbacks)
{
    settings->editDisplayDecimalColumns->setText("2");
    driver->Move(TGIS_Point(10, 20));
    EXPECT_EQ(main->StatusBar1->panelText(3), QStringLiteral("X : 10.00 | Y : 20.00"));
    // Not a number, so the display falls back to four decimals. The pointer then moves to x = 11,
    // so the new text cannot be one left from the move before.
    settings->editDisplayDecimalColumns->setText("many");
    driver->Move(TGIS_Point(11, 20));
    EXPECT_EQ(main->StatusBar1->panelText(3), QStringLiteral("X : 11.0000 | Y : 20.0000"));

    // Zoom-out without "サッと": the zoom times the rate about the centre.
    settings->editRateZoomout->setText("0.5");
    settings->radiobtnZoomOutJIwatto->setChecked(true);
    const TGIS_Point centre = main->GIS->Center();
    const double z = main->GIS->Zoom();
    EXPECT_TRUE(driver->WheelAt(QPoint(30, 30), -120));
    EXPECT_NEAR(main->GIS->Zoom(), z * 0.5, 1e-9);
    // The wheel turned at pixel (30, 30), away from the middle, yet the centre stays: this option
    // zooms about the centre and not about the pointer.
    EXPECT_NEAR(main->GIS->Center().X, centre.X, 1e-6);
    // A rate that is not a number keeps the default instead of failing every step.
    settings->editRateZoomin->setText("fast");
    EXPECT_TRUE(driver->WheelAt(QPoint(30, 30), 120));
    // The unusable rate counts as the default of 1.2, applied to the halved zoom: 0.5 * 1.2 = 0.6
    // of z.
    EXPECT_NEAR(main->GIS->Zoom(), z * 0.5 * 1.2, 1e-9);
    // The other wheel direction.
    settings->radiogrpWheelZoom->setItemIndex(1);
    EXPECT_TRUE(driver->WheelAt(QPoint(30, 30), 120));
    // With the direction reversed, the turn that zoomed in a moment ago zooms out at the rate of
    // 0.5, from 0.6 to 0.3 of z.
    EXPECT_NEAR(main->GIS->Zoom(), z * 0.5 * 1.2 * 0.5, 1e-9);
}

TEST_F(MainWithOptions, MapTipTableIsFoundBesideTheOpenProject)
{
    // Hides the fixture's folder of the same name, so the table lies in a place that is reached
    // only through the project path set below.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile tips(dir.filePath("tips.txt"));
    ASSERT_TRUE(tips.open(QIODevice::WriteOnly));
    tips.write("a@NAME\r\n");
    // Closed before the load, so that the line is written out when the window opens the file for
    // itself.
    tips.close();
    const QString savedProject = brevant_setting.CURR_PROJECTFILEPATH;
    // The project file need not exist, since only its folder serves for the search.
    brevant_setting.CURR_PROJECTFILEPATH = dir.filePath("work.ttkproject");
    main->loadMapTipTable(QStringLiteral("tips.txt"));
    brevant_setting.CURR_PROJECTFILEPATH = savedProject;
    ASSERT_EQ(MapTipList.size(), 1);
    EXPECT_EQ(MapTipList.first().LayerName, QStringLiteral("a"));
    // A table that is nowhere loads nothing.
    main->loadMapTipTable(QStringLiteral("tips.txt"));
    // A failed search neither empties the list nor adds to it: the entry from the first load
    // stays.
    EXPECT_EQ(MapTipList.size(), 1);
}

TEST_F(MainWithOptions, MapTipOfTheLegendLayerFollowsThePointer)
{
    auto* layer = static_cast<TGIS_LayerVector*>(main->GIS->Get("a"));
    layer->AddField("NAME", TGIS_FieldType::String, 20);
    layer->GetShape(layer->GetLastUid())->SetField("NAME", QStringLiteral("駅前"));
    // The table says "A" and the layer is called "a", so the match must ignore case. The part in
    // braces is replaced by the shape's NAME.
    MapTipList = {{QStringLiteral("A"), QStringLiteral("名称:{NAME}")}};
    driver->Move(TGIS_Point(200, 200));
    EXPECT_TRUE(main->GIS->toolTip().isEmpty()) << "no layer selected in the legend";
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(layer);
    // One unit further on, so the pointer really moves and the tip is worked out again with the
    // layer now selected.
    driver->Move(TGIS_Point(201, 200));
    EXPECT_EQ(main->GIS->toolTip(), QStringLiteral("名称:駅前"));
}

TEST_F(MainWithOptions, DoubleClickOptionOutsideItsRangeIsReported)
{
    settings->radiogrpDoubleClickGISWindow->setItems({"0", "1", "2", "3", "4"});
    // The items are set first, so that there is a fifth choice to select. Index 4 lies beyond the
    // actions the window knows.
    settings->radiogrpDoubleClickGISWindow->setItemIndex(4);
    driver->DoubleClick(TGIS_Point(100, 100));
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("無効なオプション設定"));
}

TEST_F(MainFixture, MinimapFrameFollowsTheViewExceptForTheWholeWorld)
{
    addSquare("a", {0, 0, 400, 400}, GisColorFromRGB(0, 0, 255));
    driver->SetOnePixelPerUnit(400);
    auto mini = std::make_unique<TGIS_LayerVector>();
    mini->SetName("frame");
    // The window draws its frame into these two shapes through plain pointers. They stay valid
    // when the layer is moved into the minimap, because the move hands over the layer and does not
    // copy it.
    main->minishp = mini->CreateShape(TGIS_ShapeType::Polygon);
    main->minishpo = mini->CreateShape(TGIS_ShapeType::Arc);
    main->GISminimap->Add(std::move(mini));
    main->GISminimap->resize(100, 100);
    main->PanelMinimap->show();

    // No call to redraw the frame follows: a change of the view has to update it by itself.
    main->GIS->SetCenter({100, 150});
    const TGIS_Extent e = main->GIS->UnrotatedExtent();
    // Both shapes trace the same rectangle. A polygon closes by itself and needs four points,
    // while the line has to repeat its first corner as a fifth.
    ASSERT_EQ(main->minishp->GetPartSize(0), 4);
    ASSERT_EQ(main->minishpo->GetPartSize(0), 5);
    EXPECT_EQ(main->minishp->GetPoint(0, 0), TGIS_Point(e.XMin, e.YMin));
    EXPECT_EQ(main->minishp->GetPoint(0, 2), TGIS_Point(e.XMax, e.YMax));
    EXPECT_EQ(main->minishpo->GetPoint(0, 4), TGIS_Point(e.XMin, e.YMin));

    main->GIS->SetZoom(1e-6);  // far beyond the whole world in degrees
    // Compared with the extent taken before the zoom, so the update was skipped and the old frame
    // kept.
    EXPECT_EQ(main->minishp->GetPoint(0, 0), TGIS_Point(e.XMin, e.YMin)) << "the frame stays";
}

TEST_F(MainFixture, MinimapClickCentresTheMainViewOnThatPlaceInTheMainViewsSystem)
{
    // Tokyo Station in degrees and in the plane rectangular system of its zone
    // (as gdaltransform gives it).
    const TGIS_Point degrees(139.767125, 35.681236);
    const TGIS_Point plane(-5992.92, -35363.24);
    // The clicked point is given in the minimap's own system, while both cases expect the same
    // plane coordinates in the main view. The second case therefore fails if the point is passed
    // on unconverted.
    struct Case {
        const char* what;
        int minimapEPSG;
        TGIS_Extent minimapSquare;
        TGIS_Point clicked;
    } cases[] = {
        {"a minimap in the main view's system", 6677, {-6500, -35900, -5500, -34900}, plane},
        {"a minimap in degrees", 4326, {139.76, 35.675, 139.775, 35.69}, degrees},
    };
    main->GIS->SetCS(TGIS_CSFactory::ByEPSG(6677));
    addSquare("a", {-7000, -36000, -5000, -34000}, GisColorFromRGB(0, 0, 255));
    main->GIS->FullExtent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the minimap, so the square and system of the first case do not reach into the
        // second.
        main->GISminimap->Close();
        auto square = std::make_unique<TGIS_LayerVector>();
        square->SetName("m");
        TGIS_Shape* s = square->CreateShape(TGIS_ShapeType::Polygon);
        s->AddPart();
        const TGIS_Extent& e = c.minimapSquare;
        for (const TGIS_Point& p : {TGIS_Point(e.XMin, e.YMin), TGIS_Point(e.XMin, e.YMax),
                                    TGIS_Point(e.XMax, e.YMax), TGIS_Point(e.XMax, e.YMin)})
            s->AddPoint(p);
        main->GISminimap->SetCS(TGIS_CSFactory::ByEPSG(c.minimapEPSG));
        main->GISminimap->Add(std::move(square));
        main->GISminimap->resize(200, 200);
        main->GISminimap->show();
        main->GISminimap->FullExtent();
        const double zoom = main->GIS->Zoom();
        // Moved some 900 m west and 540 m south of the target, far outside the tolerance of 15.
        // Without this the second case would start where the first one ended and pass even if the
        // click did nothing.
        main->GIS->SetCenter({-6900, -35900});

        ViewerTestDriver(*main->GISminimap).Click(c.clicked);
        // One minimap pixel is some ten metres here.
        EXPECT_NEAR(main->GIS->Center().X, plane.X, 15.0);
        EXPECT_NEAR(main->GIS->Center().Y, plane.Y, 15.0);
        // The two maps have their own zooms, and the click must take over the place without the
        // minimap's scale.
        EXPECT_DOUBLE_EQ(main->GIS->Zoom(), zoom) << "the scale stays";
    }
}

} // namespace
