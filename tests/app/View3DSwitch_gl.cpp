// The 2D/3D switch of the real main window on a real GL context: the 3D view,
// the controller window and its settings section, the buttons and status panels,
// the 3D wheel and the pointer display, and the selection window that stays
// hidden in 3D.
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"
#include "app/MainMouse.h"
#include "app/MainStatusBar.h"
#include "app/MainView.h"
#include "app/MainViewerHandlers.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControl3D.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "tools/checks/NodeCheckFrm.h"
#include "tools/edit/SplitShape.h"
#include "views/3dviewControl.h"
#include "views/PanoMainFrm.h"
#include "views/Panorama3D.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

const QString kSection = QStringLiteral("３次元ビュー");

// Each test starts in 2D with one layer, "blocks", and switches to 3D itself with ToggleView3D.
// The fixture owns both windows; the controller window belongs to the program and is reached
// through frm3dviewControl. On a skip main stays null, and since TearDown still runs after a
// skipped SetUp, it has to check for that.
struct Switch3D : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmSettings> settings;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        if (!TGIS_Viewer3D::GlAvailable())
            GTEST_SKIP() << "no OpenGL 3.3 context on this display";
        // The folder is set before the windows are made, so that whatever they read while being
        // built comes from the temporary folder and not from a real installation.
        UseTestProgramFolder(dir.path());
        // A program-wide object that outlives the windows. Without the reset a value from an
        // earlier test, such as CURRENT_ELEMENT_LAYERNAME, could let the select test pass by
        // itself.
        brevant_setting = Tbrevant_setting{};
        settings = std::make_unique<TfrmSettings>();
        main = std::make_unique<TfrmMain>();
        main->resize(1000, 750);
        main->show();
        // Click points and panel widths are taken from the real widget sizes, which can still
        // change until the window is on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(QStringLiteral("blocks"));
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
        s->AddPart();
        // A flat square from 0,0 to 100,100 with all four corners at height 30. Its middle is what
        // the select test hits when it clicks the centre of the 3D view.
        for (auto [x, y] : {std::pair{0, 0}, {100, 0}, {100, 100}, {0, 100}})
            s->AddPoint3D({double(x), double(y), 30, 0});
        main->GIS->Add(std::move(layer));
    }
    void TearDown() override
    {
        // Leaving 3D first makes the program take down its controller window while the main window
        // still exists. After the test that closes the map this toggle changes nothing, and the
        // main window is destroyed while still in 3D.
        if (main && GisIsView3D(*main->GIS))
            ToggleView3D(*main->GIS);
        // The reverse of the order in SetUp: the settings window outlives the main window that was
        // made after it.
        main.reset();
        settings.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    TGIS_Viewer3D* view() const { return GisViewer3D(*main->GIS); }
    static void moveOver(QWidget* w, const QPoint& at)
    {
        // The event goes straight to the widget with no button held, and sendEvent returns after
        // it was handled. The caller can therefore read the status panels at once, and the real
        // pointer's position plays no part.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(w, &move);
    }
    QString saved(const QString& key) const
    {
        return platform::IniFile(GetIniFileName()).ReadString(kSection, key, QStringLiteral("<none>"));
    }
};

} // namespace

TEST_F(Switch3D, FirstStartSwitchesWithTheDefaultsAndBackRestoresTheWindow)
{
    ToggleView3D(*main->GIS);
    TGIS_Viewer3D* v3 = view();
    ASSERT_NE(v3, nullptr);
    ASSERT_TRUE(frm3dviewControl);
    EXPECT_TRUE(frm3dviewControl->isVisible());
    EXPECT_EQ(frm3dviewControl->windowTitle(), QStringLiteral("３次元ビューコントローラー"));
    EXPECT_TRUE(frm3dviewControl->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // No settings file: labels, edges, texture, simplification, fast mode and
    // advanced navigation on, shadows 0, heights as they are.
    EXPECT_TRUE(v3->ShowLabels());
    EXPECT_TRUE(v3->ShowVectorEdges());
    EXPECT_TRUE(v3->ShowDemTexture());
    EXPECT_TRUE(v3->VectorSimplification());
    EXPECT_TRUE(v3->FastMode());
    EXPECT_TRUE(v3->AdvNavigation());
    EXPECT_EQ(v3->ShadowsLevel(), 0);
    EXPECT_EQ(v3->ScaleZ(), 1.0);
    EXPECT_TRUE(frm3dviewControl->ckFastMode->isChecked());
    EXPECT_FALSE(frm3dviewControl->ckBasicRotatemode->isChecked());
    EXPECT_TRUE(frm3dviewControl->ckRelationPanorama->isChecked());
    EXPECT_EQ(frm3dviewControl->cbx3DMode->currentIndex(), 0);
    EXPECT_FALSE(frm3dviewControl->GIS_3D->isEnabled());
    // The window in 3D.
    EXPECT_EQ(main->StatusBar1->panelWidth(5), 1);
    // Panel 4 carries the camera's text in 3D and grows from 180 to 310 for it, while panel 5
    // shrinks from 30 to 1. The way back below has to restore both numbers.
    EXPECT_EQ(main->StatusBar1->panelWidth(4), 310);
    EXPECT_FALSE(main->bbtnZoomin->isEnabled());
    EXPECT_FALSE(main->bbtnVUndo->isEnabled());
    EXPECT_TRUE(main->bbtnAreazoominEx->isEnabled());
    EXPECT_TRUE(main->bbtn3dcamerapos->isVisibleTo(main.get()));
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Drag);

    ToggleView3D(*main->GIS);
    EXPECT_FALSE(GisIsView3D(*main->GIS));
    // The controller is destroyed on leaving 3D, not hidden, so a pointer or reference to it must
    // not be kept across a switch.
    EXPECT_TRUE(frm3dviewControl.isNull());
    EXPECT_EQ(main->StatusBar1->panelWidth(5), 30);
    EXPECT_EQ(main->StatusBar1->panelWidth(4), 180);
    EXPECT_TRUE(main->StatusBar1->panelText(4).isEmpty());
    EXPECT_TRUE(main->bbtnZoomin->isEnabled());
    EXPECT_TRUE(main->bbtnVUndo->isEnabled());
    EXPECT_FALSE(main->bbtn3dcamerapos->isVisibleTo(main.get()));
    // There was no settings file at the start, so a value here proves that switching back to 2D
    // wrote the section.
    EXPECT_EQ(saved(QStringLiteral("３次元ビュー：ラベルを表示")), QStringLiteral("1"));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();
}

TEST_F(Switch3D, TheSectionComesBackAndTheSavedModeIsOnlyShown)
{
    ToggleView3D(*main->GIS);
    ASSERT_TRUE(frm3dviewControl);
    frm3dviewControl->cbx3DMode->setCurrentIndex(4); // 太陽の位置
    EXPECT_EQ(view()->Mode(), TGIS_Viewer3DMode::SunPosition);
    // This box is the opposite of advanced navigation: it starts unticked with the navigation on,
    // and ticking it turns the navigation off. That is why the saved navigation value below is 0
    // although the box is ticked.
    frm3dviewControl->ckBasicRotatemode->click();
    EXPECT_FALSE(view()->AdvNavigation());
    frm3dviewControl->ck3dXYZLine->click();
    EXPECT_TRUE(view()->ShowReferencePoint());
    // Set on the view and not through the controller, so the 0 saved below shows that the value is
    // taken from the view itself.
    view()->SetShowLabels(false);
    ToggleView3D(*main->GIS);
    // The mode is stored as its index in the list, so inserting or reordering entries would change
    // what an existing settings file means.
    EXPECT_EQ(saved(QStringLiteral("操作モード")), QStringLiteral("4"));
    EXPECT_EQ(saved(QStringLiteral("３次元ビュー：ラベルを表示")), QStringLiteral("0"));
    EXPECT_EQ(saved(QStringLiteral("３次元ビュー：アドバンスナビゲーションモード")), QStringLiteral("0"));

    ToggleView3D(*main->GIS);
    ASSERT_TRUE(frm3dviewControl);
    EXPECT_FALSE(view()->ShowLabels());
    EXPECT_FALSE(view()->AdvNavigation());
    EXPECT_TRUE(view()->ShowReferencePoint());
    EXPECT_TRUE(frm3dviewControl->ckBasicRotatemode->isChecked());
    EXPECT_TRUE(frm3dviewControl->ck3dXYZLine->isChecked());
    EXPECT_EQ(frm3dviewControl->cbx3DMode->currentIndex(), 4);
    // Loading set the list only: the view keeps its own mode until the user picks.
    EXPECT_EQ(view()->Mode(), TGIS_Viewer3DMode::CameraPosition);
    // The index has to differ from the loaded 4: a combo box reports no change when it is given
    // the index it already has, and the view would keep its mode.
    frm3dviewControl->cbx3DMode->setCurrentIndex(5);
    EXPECT_EQ(view()->Mode(), TGIS_Viewer3DMode::Zoom);
}

TEST_F(Switch3D, TheWheelBringsTheCameraNearerAndThePointerShowsTheCamera)
{
    settings->editRateZoomin3d->setText(QStringLiteral("1"));
    settings->editRateZoomout3d->setText(QStringLiteral("1"));
    ToggleView3D(*main->GIS);
    TGIS_Viewer3D* v3 = view();
    ASSERT_NE(v3, nullptr);
    // In the camera position Z is the distance, while X and Y are angles in radians.
    const double d = v3->GetCameraPosition().Z;
    const QPointF at(v3->width() / 2.0, v3->height() / 2.0);
    // 120 is one notch of an ordinary wheel. The same event object is sent again further down,
    // after the options have changed.
    QWheelEvent forward(at, v3->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(v3, &forward);
    // Rate 1: the distance is divided by 2 on a forward step (zoom in) ...
    EXPECT_NEAR(v3->GetCameraPosition().Z, d / 2, d * 1e-9);
    QWheelEvent back(at, v3->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(v3, &back);
    // The tolerance is relative to d, because halving and doubling is done in floating point.
    EXPECT_NEAR(v3->GetCameraPosition().Z, d, d * 1e-9); // ... and multiplied back
    // The option item 1 swaps the directions.
    settings->radiogrpWheelZoom->setItemIndex(1);
    // Forward now moves away: from d to 2d. Both rates are still 1, so this step shows the
    // direction and not which of the two rates was used.
    QApplication::sendEvent(v3, &forward);
    EXPECT_NEAR(v3->GetCameraPosition().Z, d * 2, d * 1e-9);
    // A rate that is no number is taken as the option's default, 0.05.
    settings->editRateZoomin3d->setText(QStringLiteral("abc"));
    settings->radiogrpWheelZoom->setItemIndex(0);
    QApplication::sendEvent(v3, &forward);
    // The step starts from the 2d left by the previous one and divides by 1 + 0.05. The rate was
    // changed while in 3D, so it must be read at the time of the wheel step and not when the view
    // is opened.
    EXPECT_NEAR(v3->GetCameraPosition().Z, d * 2 / 1.05, d * 1e-9);

    moveOver(v3, QPoint(300, 200));
    const QString panel4 = main->StatusBar1->panelText(4);
    // The expected text comes from the program's own formatter, so this checks that the panel
    // follows the current camera; the wording is checked in the next test.
    EXPECT_EQ(panel4, Format3DCameraState(v3->GetCameraPosition(), v3->GetCameraRotation(), 4));
    EXPECT_TRUE(main->StatusBar1->panelText(3).startsWith(QStringLiteral("X : ")));
}

TEST_F(Switch3D, TheControllerShowsItsTitleAndSwitchesWholeAndTheStatusBarSaysDegrees)
{
    // Wider than the fixture's 1000, so that the panels up to number 4 have room to end inside the
    // bar.
    main->resize(1600, 750);
    ToggleView3D(*main->GIS);
    TGIS_Viewer3D* v3 = view();
    ASSERT_NE(v3, nullptr);
    ASSERT_TRUE(frm3dviewControl);
    Tfrm3dviewControl& control = *frm3dviewControl;
    QCoreApplication::processEvents();
    // Its title beside the window's icon on the window manager's bar.
    EXPECT_GE(control.width(), control.fontMetrics().horizontalAdvance(control.windowTitle()) + 48);
    // Every switch and the mode list whole in the window.
    for (QWidget* w : std::initializer_list<QWidget*>{control.ck3dXYZLine, control.ckBasicRotatemode,
                                                      control.ckFastMode, control.ckRelationPanorama,
                                                      control.cbx3DMode, control.GIS_3D}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // A switch may sit inside a group or panel, so its corner is mapped to the controller
        // before it is compared with the controller's own rectangle.
        const QRect r(w->mapTo(&control, QPoint(0, 0)), w->size());
        EXPECT_TRUE(control.rect().contains(r));
        // A control whose wish is wider than the window may be narrower than that wish, but must
        // then fill the window except for 8 pixels.
        EXPECT_GE(w->width(), std::min(w->sizeHint().width(), control.width() - 8));
    }

    // The camera's angles in degrees, whole in the panel.
    moveOver(v3, QPoint(300, 200));
    const QString panel4 = main->StatusBar1->panelText(4);
    const TGIS_Point3D at = v3->GetCameraPosition();
    // Radians become whole degrees: 0.5 gives 28.65 and is shown as 29.
    EXPECT_TRUE(panel4.contains(QStringLiteral("仰角 %1°").arg(std::lround(at.X * 180.0 / M_PI))))
        << panel4.toStdString();
    EXPECT_TRUE(panel4.contains(QStringLiteral("方位 %1°").arg(std::lround(at.Y * 180.0 / M_PI))))
        << panel4.toStdString();
    QFont panelFont = main->StatusBar1->font(); // the bar paints its panels at size 9
    panelFont.setPointSize(9);
    // Also the longest a camera gives: every angle a negative three-digit one, a far camera.
    const QString longest = Format3DCameraState(TGIS_Point3D(-1.5, -M_PI, 123456.7891),
                                                TGIS_Point3D(-M_PI, -M_PI, -M_PI), DisplayDecimalColumns());
    for (const QString& shown : {longest, panel4}) {
        // This overwrites what the program put in the panel, which is why the live text was copied
        // to panel4 beforehand. The rectangle is asked for after the text is set.
        main->StatusBar1->setPanelText(4, shown);
        const QRect panel = main->StatusBar1->panelRect(4);
        EXPECT_LE(QFontMetrics(panelFont).horizontalAdvance(shown) + 2, panel.width()) << shown.toStdString();
        EXPECT_LE(panel.right(), main->StatusBar1->width()) << shown.toStdString();
    }
}

TEST_F(Switch3D, AnEmptyViewerStaysIn3DAndTheButtonsActOnThe3DView)
{
    ToggleView3D(*main->GIS);
    ASSERT_TRUE(view());
    main->bbtnAreazoominEx->click();
    EXPECT_EQ(view()->Mode(), TGIS_Viewer3DMode::Zoom);
    // In 3D the button must act on the 3D view alone; a changed 2D mode would come to light after
    // switching back.
    EXPECT_NE(main->GIS->Mode(), TGIS_ViewerMode::ZoomEx);
    main->bbtnPan->click();
    EXPECT_EQ(view()->Mode(), TGIS_Viewer3DMode::CameraXYZ);
    main->bbtn3dcamerapos->click();
    EXPECT_EQ(view()->Mode(), TGIS_Viewer3DMode::CameraPosition);
    main->findChild<QAction*>(QStringLiteral("popMenuItemPan"))->trigger();
    EXPECT_EQ(view()->Mode(), TGIS_Viewer3DMode::CameraXYZ) << "the popup's panning moves the 3D camera as the button does";
    // A distance of 5 is far too near for a square 100 wide, so the full extent has to move the
    // camera well away for the check to hold.
    view()->SetCameraPosition({0.3, 1.0, 5, 0});
    main->bbtnFullExtent->click();
    EXPECT_GT(view()->GetCameraPosition().Z, 50);
    frm3dviewControl->ckFastMode->click();
    // Compared with the box and not with a fixed value: what matters is that the two agree after
    // the click.
    EXPECT_EQ(view()->FastMode(), frm3dviewControl->ckFastMode->isChecked());

    // Closing removes the layers while the view is in 3D; the toggle that follows must then leave
    // everything as it is.
    main->GIS->Close();
    ToggleView3D(*main->GIS);
    EXPECT_TRUE(GisIsView3D(*main->GIS)); // nothing to leave from
    EXPECT_TRUE(frm3dviewControl);
}

TEST_F(Switch3D, ASelectClickInThe3DViewSelectsTheShapeUnderIt)
{
    ToggleView3D(*main->GIS);
    ASSERT_TRUE(frm3dviewControl);
    TGIS_Viewer3D* v3 = view();
    // The selection restart puts the 3D view into Select, the 2D mode stays.
    main->GIS->SetMode(TGIS_ViewerMode::Drag);
    StartSelectMode();
    EXPECT_EQ(v3->Mode(), TGIS_Viewer3DMode::Select);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Drag);
    QTest::mouseClick(v3, Qt::LeftButton, {}, QPoint(v3->width() / 2, v3->height() / 2));
    auto* layer = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(QStringLiteral("blocks")));
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->GetShape(1), nullptr);
    // The shape is fetched by number: the first one created in the layer has number 1.
    EXPECT_TRUE(layer->GetShape(1)->IsSelected());
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, QStringLiteral("blocks"));
    // The roof takes the selection colour once the scene is built again.
    const QImage frame = v3->RenderFrame();
    const QColor sel = QColor::fromRgb(main->GIS->SelectionStyle().Color);
    const QColor centre = frame.pixelColor(v3->width() / 2, v3->height() / 2);
    // Needed beside the hue check: a black or grey pixel has hue -1 in Qt, which would pass as
    // close to a red with hue 0.
    EXPECT_GT(centre.red() + centre.green() + centre.blue(), 0);
    // The hue is compared and not the colour itself, since lighting changes how bright the roof
    // appears.
    EXPECT_LT(std::abs(centre.hue() - sel.hue()) % 360, 30) << centre.name().toStdString();
    // A click on empty ground changes nothing.
    QTest::mouseClick(v3, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(layer->GetShape(1)->IsSelected()); // the current shape's layer was deselected first
}

TEST_F(Switch3D, TheSplitWindowsSelectShowsTheSelectionWindowOnlyIn2D)
{
    std::unique_ptr<TfrmSelectElement> select = CreateSelectElementWindow(*main);
    // The split window's button has no reference to this window; the program finds it through the
    // global pointer, so it must be set before the click.
    ASSERT_EQ(frmSelectElement, select.get());
    TfrmSplitPolygon split;
    ToggleView3D(*main->GIS);
    split.bbtnSelect->click();
    EXPECT_FALSE(select->isVisible()) << "the 3D view selects without the window";
    EXPECT_EQ(view()->Mode(), TGIS_Viewer3DMode::Select);
    ToggleView3D(*main->GIS);
    split.bbtnSelect->click();
    EXPECT_TRUE(select->isVisible());
}

TEST_F(Switch3D, ThePanoramaTurnsWithTheCameraOnlyWhileLinked)
{
    ToggleView3D(*main->GIS);
    ASSERT_TRUE(frm3dviewControl);
    TGIS_Viewer3D* v3 = view();
    ShowPanoMainForm(1);
    ASSERT_TRUE(PanoMainForm());
    TPanorama3D* pano = PanoMainForm()->Pano();
    // The link is on by default, so it is switched off before the heading is noted.
    frm3dviewControl->ckRelationPanorama->setChecked(false);
    const double headingBefore = pano->CameraY();
    v3->SetCameraPosition({0.5, 0.7, 40, 0});
    // The pointer's move is what passes the camera on to the panorama, so each half of the test
    // moves it after the camera or the link was set.
    moveOver(v3, QPoint(100, 100));
    EXPECT_EQ(pano->CameraY(), headingBefore);

    frm3dviewControl->ckRelationPanorama->setChecked(true);
    moveOver(v3, QPoint(120, 110));
    // The panorama looks the opposite way from the camera's angle: 0.7 is 40.107 degrees, plus 180
    // gives 220.107. The panorama's own value may be negative, so 360 is added before the
    // remainder is taken: -139.893 also becomes 220.107.
    const double heading = std::fmod(0.7 * 180.0 / 3.14159265358979 + 180.0, 360.0);
    EXPECT_NEAR(std::fmod(pano->CameraY() + 360.0, 360.0), heading, 1e-6);
    ShowPanoMainForm(0);
}

TEST_F(Switch3D, ClosingTheMainWindowIn3DSavesTheSectionBackIn2D)
{
    ToggleView3D(*main->GIS);
    ASSERT_TRUE(frm3dviewControl);
    frm3dviewControl->cbx3DMode->setCurrentIndex(2);
    main->close();
    // close() leaves the object alive, so its viewer can still be asked.
    EXPECT_FALSE(GisIsView3D(*main->GIS));
    EXPECT_EQ(saved(QStringLiteral("操作モード")), QStringLiteral("2"));
}

TEST_F(Switch3D, TheNodeCheckShowsItsCubesInTheShown3DView)
{
    // A pipe whose two ends meet nothing: two dangling nodes, two cubes.
    auto pipes = std::make_unique<TGIS_LayerVector>();
    pipes->SetName(QStringLiteral("pipes"));
    TGIS_Shape* s = pipes->CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
    s->AddPart();
    s->AddPoint3D({10, 10, 5, 0});
    s->AddPoint3D({90, 90, 5, 0});
    main->GIS->Add(std::move(pipes));
    ToggleView3D(*main->GIS);
    TGIS_Viewer3D* v3 = view();
    ASSERT_NE(v3, nullptr);
    v3->RenderFrame();
    // Counted after a frame was drawn, so that the blocks and the pipe are already in the number
    // and any increase comes from the check.
    const std::size_t before = v3->TriangleCount();

    TfrmCheckNode form;
    form.cmbNetworklayer1->setCurrentText(QStringLiteral("pipes"));
    form.editCubeSize->setText(QStringLiteral("5"));
    form.bbtnStartClick();
    // The check puts its findings into a layer of this name on the map; the 3D view draws the
    // cubes from there.
    ASSERT_TRUE(main->GIS->Get(QStringLiteral("_NodeError")));
    v3->RenderFrame();
    // Only an increase is asked for, so the test does not depend on how many triangles make up a
    // cube.
    EXPECT_GT(v3->TriangleCount(), before);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();
}
