// The extra view, the view rotation dialog and the sub window, driven through
// their real widgets under the offscreen platform, with the real viewers.
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlCSSystem.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/TestProgramFolder.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "shared/FormRegistry.h"
#include "shared/MainWindowLink.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "views/ExtraView.h"
#include "views/SubFrm.h"
#include "views/ViewRotation.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Four corners without repeating the first; the layer is returned unattached, so the caller hands
// it to a viewer with Add.
std::unique_ptr<TGIS_LayerVector> squareLayer(const QString& name, const TGIS_Extent& e)
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(name);
    TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Polygon);
    s->AddPart();
    for (const TGIS_Point& p : {TGIS_Point(e.XMin, e.YMin), TGIS_Point(e.XMax, e.YMin), TGIS_Point(e.XMax, e.YMax),
                                TGIS_Point(e.XMin, e.YMax)})
        s->AddPoint(p);
    return l;
}

// A main window of the smallest kind: its viewer, for the dialogs that serve "GIS".
struct FakeMain : IMainWindowLink {
    QWidget window;
    // A child of the window, which deletes it. The window is declared above it because members are
    // built in that order and this line already needs it as a parent.
    TGIS_ViewerWnd* gis = new TGIS_ViewerWnd(&window);
    // The link is a global pointer to this object. The destructor takes it back, so later tests do
    // not reach a main window that is gone.
    FakeMain() { SetMainWindowLink(this); }
    ~FakeMain() override { SetMainWindowLink(nullptr); }
    QWidget* mainWidget() override { return &window; }
    TGIS_ViewerWnd* viewer() override { return gis; }
    void setStatusMessage(const QString&) override {}
    void setStatusPanelText(int, const QString&) override {}
    QString currentLegendLayerName() const override { return {}; }
    QString currentLegendGroupName() const override { return {}; }
};

// Runs what close() and deleteLater() leave behind. Handlers may post further events, hence
// several rounds. Deferred deletes are sent explicitly, because processEvents called outside a
// running event loop does not carry them out.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct ViewWindows : ::testing::Test {
    platform::ScopedMessageFake messages;
    QTemporaryDir dir;
    // Built from the temporary directory's path, so it has to be declared after it.
    testsupport::TestProgramFolder folder{dir.path(), true};
    FakeMain main;

    void SetUp() override
    {
        // 400 pixels for 400 units: the main viewer starts at one pixel per unit.
        main.gis->resize(400, 400);
        main.gis->Add(squareLayer(QStringLiteral("main"), {0, 0, 400, 400}));
        main.gis->SetVisibleExtent({0, 0, 400, 400});
        // The settings are global and outlive a test, so the mode is put back to a known value.
        brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
    }
    // The windows hang on global pointers, not on the fixture, and refer to the main viewer. They
    // are deleted here, while that viewer still exists, since the fixture's members are destroyed
    // after TearDown. The rotation dialog goes first because its target may be the extra view's
    // viewer. Each pointer is tested because a test may not have opened that window.
    void TearDown() override
    {
        if (frmViewRotation)
            delete frmViewRotation.data();
        if (frmSub)
            delete frmSub.data();
        if (frmExtraView)
            delete frmExtraView.data();
        settle();
    }
};

} // namespace

TEST(ViewRotationLogic, EditTextsAndAngles)
{
    struct Row {
        const char* text;
        // No value means text that is not a number, which must stay distinct from a valid 0.
        // Fractions are cut towards zero: 45.9 gives 45 and -0.5 gives 0.
        std::optional<int> degrees;
    } rows[] = {{"45.9", 45}, {"45", 45}, {" 90 ", 90}, {"-0.5", 0}, {"abc", std::nullopt}, {"", std::nullopt},
                {"1e3", 1000}};
    for (const Row& r : rows)
        EXPECT_EQ(ParseRotationEdit(QString::fromLatin1(r.text)), r.degrees) << r.text;
    // The angle is held in single precision.
    EXPECT_EQ(RotationRadians(45), double(float(std::numbers::pi / 4)));
    // A float holds about seven digits, so the angle differs slightly from the double. Other tests
    // therefore compare with RotationRadians and not with pi.
    EXPECT_NE(RotationRadians(45), std::numbers::pi / 4);
    EXPECT_EQ(RotationRadians(0), 0.0);
}

TEST_F(ViewWindows, RotationDialogTurnsTheMainViewerAndClampsAtItsEnds)
{
    TfrmViewRotation& w = EnsureViewRotationWindow(&main.window);
    // The name selects the viewer: "GIS" is the main window's, found through the link.
    w.setCallfrom(QStringLiteral("GIS"));
    ASSERT_EQ(w.TargetViewer(), main.gis);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.cmbBasedOnRotate->currentText(), QStringLiteral("全体の中心"));

    w.editRotate->setText(QStringLiteral("45.9"));
    // This button applies the typed text. The slider, the edit and the viewer then agree on 45, so
    // the dropped fraction also disappears from the edit.
    w.BitBtn2->click();
    EXPECT_EQ(w.rotationTB->value(), 45);
    EXPECT_EQ(w.editRotate->text(), QStringLiteral("45"));
    EXPECT_DOUBLE_EQ(main.gis->RotationAngle(), RotationRadians(45));

    // Unreadable text changes neither the slider nor the viewer; the last valid angle stays.
    w.editRotate->setText(QStringLiteral("abc"));
    w.BitBtn2->click();
    EXPECT_EQ(w.rotationTB->value(), 45);
    EXPECT_DOUBLE_EQ(main.gis->RotationAngle(), RotationRadians(45));

    // At either end of the slider a further step is ignored and does not wrap round, although 360
    // and 0 look the same on screen. The reset button between the two checks goes straight to 0.
    w.rotationTB->setValue(360);
    w.bbtnPlus->click();
    EXPECT_EQ(w.rotationTB->value(), 360);
    w.BitBtn1->click();
    EXPECT_EQ(w.rotationTB->value(), 0);
    w.bbtnMinus->click();
    EXPECT_EQ(w.rotationTB->value(), 0);
    EXPECT_DOUBLE_EQ(main.gis->RotationAngle(), 0.0);
    // A step is one degree.
    w.bbtnPlus->click();
    EXPECT_EQ(w.rotationTB->value(), 1);
}

TEST_F(ViewWindows, RotationKeepsTheChosenCentreInPlace)
{
    for (int basedOn : {0, 1}) {
        main.gis->SetRotationAngle(0);
        // A part of the layer away from its middle: the view is centred on 150, 150 and the layer
        // on 200, 200, so the two cannot be confused. Both choices give 150, 150 here.
        main.gis->SetVisibleExtent({100, 100, 200, 200});
        TfrmViewRotation& w = EnsureViewRotationWindow(&main.window);
        w.setCallfrom(QStringLiteral("GIS"));
        w.cmbBasedOnRotate->setCurrentIndex(basedOn);
        // A slider signals changes of value. The dialog may still stand at 30 from the first pass,
        // and setting 30 again would then turn nothing.
        w.rotationTB->setValue(0);
        const TGIS_Point centre = RotationPoint(*main.gis, basedOn);
        // Taken before the turn with fractions of a pixel; whole pixels would hide a small drift.
        const QPointF before = main.gis->MapToScreenF(centre);
        w.rotationTB->setValue(30);
        const QPointF after = main.gis->MapToScreenF(centre);
        EXPECT_NEAR(before.x(), after.x(), 1e-6) << basedOn;
        EXPECT_NEAR(before.y(), after.y(), 1e-6) << basedOn;
        EXPECT_NEAR(main.gis->RotationAngle(), RotationRadians(30), 1e-12);
        EXPECT_NEAR(centre.X, 150, 1e-6);
        EXPECT_NEAR(centre.Y, 150, 1e-6);
    }
}

TEST_F(ViewWindows, ExtraViewCloseRunsItsSequenceAndLeavesTheMainViewerRotated)
{
    QStringList calls;
    RegisterFormTextRoutine(QStringLiteral("SavePrintSettings"), [&](const QString& suffix) {
        calls << QStringLiteral("save:") + suffix + QStringLiteral(":") + brevant_setting.CURRENT_mode +
                     (frmViewRotation && frmViewRotation->isVisible() ? QStringLiteral(":dialog") : QStringLiteral(":nodialog"));
    });
    TfrmExtraView& x = CreateExtraViewAtStart(&main.window);
    x.show();
    EXPECT_EQ(x.GISExtra->Mode(), TGIS_ViewerMode::Drag);
    x.GISExtra->Add(squareLayer(QStringLiteral("extra"), {0, 0, 100, 100}));
    x.GISExtra->SetRotationAngle(0.5);

    // The dialog is aimed at the main viewer on purpose: closing the extra view resets its own
    // rotation but must leave this one at 20 degrees.
    ShowViewRotation(QStringLiteral("GIS"), &main.window);
    frmViewRotation->rotationTB->setValue(20);
    // A print area mode is left active, so that the close has something to reset. It must do so
    // before the save, which records SINGLE_SELECT.
    brevant_setting.CURRENT_mode = brevant_mode::PRINTAREA_SELECT_RECTANGLE;
    x.close();
    settle();

    EXPECT_FALSE(x.isVisible());
    EXPECT_EQ(x.GISExtra->RotationAngle(), 0.0);
    EXPECT_TRUE(x.GISExtra->IsEmpty());
    EXPECT_TRUE(frmViewRotation.isNull());
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::SINGLE_SELECT);
    // The rotation dialog was closed before the print settings were saved.
    EXPECT_EQ(calls, QStringList{QStringLiteral("save:GISExtra:SINGLE_SELECT:nodialog")});
    EXPECT_DOUBLE_EQ(main.gis->RotationAngle(), RotationRadians(20));
    EXPECT_EQ(frmExtraView.data(), &x); // permanent: hidden, not gone
    // The routine captures a local list by reference, so it must be removed before that list goes
    // out of scope.
    UnregisterForm(QStringLiteral("SavePrintSettings"));
}

TEST_F(ViewWindows, ExtraViewRotationTargetsItsOwnViewerAndReTargets)
{
    TfrmExtraView& x = CreateExtraViewAtStart(&main.window);
    x.show();
    x.GISExtra->resize(300, 300);
    x.GISExtra->Add(squareLayer(QStringLiteral("extra"), {0, 0, 100, 100}));
    x.ShowRotation();
    ASSERT_TRUE(frmViewRotation);
    TfrmViewRotation* first = frmViewRotation;
    EXPECT_EQ(first->TargetViewer(), x.GISExtra);
    // The slider turns the extra viewer and leaves the main one at 0.
    first->rotationTB->setValue(90);
    EXPECT_DOUBLE_EQ(x.GISExtra->RotationAngle(), RotationRadians(90));
    EXPECT_EQ(main.gis->RotationAngle(), 0.0);
    // Opening it from the main window re-targets the same dialog.
    ShowViewRotation(QStringLiteral("GIS"), &main.window);
    EXPECT_EQ(frmViewRotation.data(), first);
    // The same dialog object now steers the other viewer, so there is one rotation dialog for both
    // windows.
    EXPECT_EQ(first->TargetViewer(), main.gis);
}

TEST_F(ViewWindows, ExtraViewMiddleClickCentresInEveryModeAndScalesAndWheelWork)
{
    TfrmExtraView& x = CreateExtraViewAtStart(&main.window);
    x.show();
    x.GISExtra->Add(squareLayer(QStringLiteral("extra"), {0, 0, 400, 400}));
    ViewerTestDriver drive(*x.GISExtra);
    drive.SetOnePixelPerUnit(400);
    for (TGIS_ViewerMode mode : {TGIS_ViewerMode::Drag, TGIS_ViewerMode::Select, TGIS_ViewerMode::Zoom}) {
        // The click of the previous pass moved the centre, so each mode starts again from the same
        // extent.
        x.GISExtra->SetVisibleExtent({0, 0, 400, 400});
        x.GISExtra->SetMode(mode);
        // Converted before the click, because the same pixel stands for another map point once the
        // view has moved.
        const TGIS_Point target = x.GISExtra->ScreenToMap(QPoint(300, 100));
        drive.ClickAt(QPoint(300, 100), Qt::MiddleButton);
        EXPECT_NEAR(x.GISExtra->Center().X, target.X, 1e-6) << int(mode);
        EXPECT_NEAR(x.GISExtra->Center().Y, target.Y, 1e-6) << int(mode);
    }
    // Index 4 is the fifth entry of the window's menu. The popup menu has its own list of scales,
    // so an index from one does not fit the other.
    x.menuScale->actions().at(4)->trigger();
    EXPECT_EQ(x.GISExtra->ScaleAsText(), QStringLiteral("1:2500"));
    EXPECT_EQ(TfrmExtraView::WindowMenuScales().size(), 13);
    EXPECT_EQ(TfrmExtraView::PopupMenuScales().at(3), QStringLiteral("1:600"));

    const double zoom = x.GISExtra->Zoom();
    x.btnZoomIn->click();
    // In doubles and out halves, so one click each returns to the starting zoom.
    EXPECT_DOUBLE_EQ(x.GISExtra->Zoom(), zoom * 2);
    x.btnZoomOut->click();
    EXPECT_DOUBLE_EQ(x.GISExtra->Zoom(), zoom);
    // No options window: the forward turn zooms in.
    ASSERT_TRUE(drive.WheelAt(QPoint(200, 200), 120));
    EXPECT_GT(x.GISExtra->Zoom(), zoom);
    x.btnPan->click();
    EXPECT_EQ(x.GISExtra->Mode(), TGIS_ViewerMode::Drag);
    x.btnZoomEx->click();
    EXPECT_EQ(x.GISExtra->Mode(), TGIS_ViewerMode::ZoomEx);
}

TEST(SubDrop, PlanSkipsCompanionsAndStopsAtAProject)
{
    using K = TSubDropStep::Kind;
    // Turns a plan into a short text: S for skipped, O for opened and P for a project, so that the
    // order of the steps can be compared at once.
    auto kinds = [](const QList<TSubDropStep>& steps) {
        QString s;
        for (const auto& st : steps)
            s += st.kind == K::Skip ? u'S' : st.kind == K::Open ? u'O' : u'P';
        return s;
    };
    // The index and attribute files belong to the shape file and are not opened as layers; the
    // capitals in ".SHX" make no difference.
    EXPECT_EQ(kinds(PlanSubDrop({"/d/a.shp", "/d/a.dbf", "/d/a.SHX", "/d/a.rtree"}, true)), QStringLiteral("OSSS"));
    // The project ends the plan: b.shp after it gets no step at all, not even a skip.
    EXPECT_EQ(kinds(PlanSubDrop({"/d/a.tif", "/d/p.ttkgp", "/d/b.shp"}, true)), QStringLiteral("OP"));
    // With false as the second argument the project gives no step, yet the files after it are
    // still left out.
    EXPECT_EQ(kinds(PlanSubDrop({"/d/p.TTKPROJECT", "/d/b.shp"}, false)), QString());
    // Over 300 characters, longer than the classic Windows limit of 260.
    const QString longPath = QStringLiteral("/d/") + QString(300, u'x') + QStringLiteral(".shp");
    EXPECT_EQ(PlanSubDrop({longPath}, true).at(0).path, longPath); // full paths, never cut
}

TEST_F(ViewWindows, SubFormOnGivesAFreshWindowAndOffWithoutOneIsANoOp)
{
    ShowSubForm(0); // nothing open: nothing happens
    EXPECT_TRUE(frmSub.isNull());
    EXPECT_EQ(GetSubFormLayerFileName(), QString());

    ShowSubForm(1);
    ASSERT_TRUE(frmSub);
    TfrmSub* first = frmSub;
    first->GISSub->Add(squareLayer(QStringLiteral("a"), {0, 0, 10, 10}));
    first->move(40, 50);
    first->resize(620, 480);
    // Becomes null when the window is deleted. Comparing addresses would prove nothing, since a
    // new window may be given the old one's memory.
    QPointer<TfrmSub> watch(first);
    // Switching on again replaces an open window: the layers are gone, but the new one takes over
    // the size of the old.
    ShowSubForm(1);
    // Lets a deferred deletion of the old window happen before the pointer is checked.
    settle();
    EXPECT_TRUE(watch.isNull());
    ASSERT_TRUE(frmSub);
    EXPECT_TRUE(frmSub->GISSub->IsEmpty());
    EXPECT_EQ(frmSub->width(), 620);
    EXPECT_EQ(frmSub->height(), 480);

    ShowSubForm(0);
    settle();
    EXPECT_TRUE(frmSub.isNull());
    // Switching off stores the size: the width of 620 is in the settings file after the window has
    // gone.
    platform::IniFile ini(GetIniFileName());
    EXPECT_EQ(ini.ReadString(QStringLiteral("サブフォームを表示"), QStringLiteral("フォーム幅"), QString()),
              QStringLiteral("620"));
}

TEST_F(ViewWindows, SubFormLayerFileNameAndCoordinateLine)
{
    ShowSubForm(1);
    ASSERT_TRUE(frmSub);
    auto layer = squareLayer(QStringLiteral("a"), {0, 0, 400, 400});
    // Just a name for the layer; nothing is read from it. The folder is dropped from the result,
    // while the space and the extension stay.
    layer->SetPath(QStringLiteral("/data/maps/sheet 12.shp"));
    frmSub->GISSub->Add(std::move(layer));
    EXPECT_EQ(GetSubFormLayerFileName(), QStringLiteral("sheet 12.shp"));
    EXPECT_EQ(SubPointerText(1.5, -2.25), QStringLiteral("X : 1.5000 | Y : -2.2500"));

    ViewerTestDriver drive(*frmSub->GISSub);
    // At one pixel per unit a pointer position falls on whole map units, so the status line can be
    // compared exactly.
    drive.SetOnePixelPerUnit(400);
    drive.Move({12, 30});
    EXPECT_EQ(frmSub->StatusBar1->text(), QStringLiteral("X : 12.0000 | Y : 30.0000"));
    // An empty view gives an empty name, just as having no sub window does.
    frmSub->ClearView();
    EXPECT_EQ(GetSubFormLayerFileName(), QString());
}

TEST_F(ViewWindows, SubFormCoordinateSystemDialogSetsTheChosenSystem)
{
    ShowSubForm(1);
    ASSERT_TRUE(frmSub);
    frmSub->GISSub->SetCS(TGIS_CSFactory::ByEPSG(4326));
    // ChooseCS blocks while its dialog is open, so the steps are queued beforehand and run inside
    // the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TGIS_ControlCSSystem*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->SelectedEPSG(), 4326); // opens on the viewer's system
        // The filter narrows the list by name; the choice itself is made by code and takes effect
        // with accept.
        dialog->editFilter->setText(QStringLiteral("JGD2011 / Japan Plane Rectangular CS IX"));
        ASSERT_GE(dialog->lstSystems->count(), 1);
        ASSERT_TRUE(dialog->SelectEPSG(6677));
        dialog->accept();
    });
    frmSub->ChooseCS();
    ASSERT_TRUE(frmSub->GISSub->CS());
    EXPECT_EQ(frmSub->GISSub->CS()->EPSG(), 6677);

    // Cancelled: the system stays.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    // Closing the dialog counts as cancelling, so the system chosen in the first round remains.
    frmSub->ChooseCS();
    EXPECT_EQ(frmSub->GISSub->CS()->EPSG(), 6677);
}

// Showing the extra view puts its viewer into Drag mode; restoring it from the
// task bar is no new showing and keeps the mode the user chose.
TEST_F(ViewWindows, ExtraViewRestoredFromMinimisedKeepsItsMode)
{
    TfrmExtraView& x = CreateExtraViewAtStart(&main.window);
    x.show();
    EXPECT_EQ(x.GISExtra->Mode(), TGIS_ViewerMode::Drag);
    // A mode other than Drag, so that a reset on restoring would be noticed.
    x.btnZoom->click();
    x.showMinimized();
    settle();
    x.showNormal();
    settle();
    EXPECT_EQ(x.GISExtra->Mode(), TGIS_ViewerMode::Zoom);
    // Hiding and showing is a new showing, unlike the restore above, and so goes back to Drag.
    x.hide();
    x.show();
    EXPECT_EQ(x.GISExtra->Mode(), TGIS_ViewerMode::Drag);
}
