// The reduced menu, the button captions and the style on the real main window,
// and the small windows of the main window: marking, groups, display-settings
// copy and the project link.
#include "app/AppTestSupport.h"
#include "app/CurrentShape.h"
#include "FileFixtures.h"
#include "app/MainFileCommands.h"
#include "app/MainFrm.h"
#include "app/MainMenus.h"
#include "app/MainSmallForms.h"
#include "app/MainWindowStyle.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/env.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Each test gets a real main window and an options window over its own temporary folder, with the
// message boxes caught by a fake so their texts can be compared. The tests drive the windows
// through their widgets and the free functions, then read back the widgets, the fake and the
// global brevant_setting. That global and the application style outlive a test, so the fixture
// resets the first and the style test puts back the second.
struct StyleFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TfrmSettings> settings;

    // The program folder and the default settings are in place before the windows are built, so
    // nothing left by an earlier test can reach their constructors.
    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        settings = std::make_unique<TfrmSettings>();
    }
    void TearDown() override
    {
        // The windows go first, while the settings and the folder they worked with still exist.
        // The location override is cleared last, so the next test does not inherit one after dir
        // has removed its folder.
        settings.reset();
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    QString path(const QString& n) const { return dir.filePath(n); }
    // The search covers the window's whole object tree. The name must belong to an existing
    // action, because shown() and the tests use the pointer directly.
    QAction* action(const char* name) { return main->findChild<QAction*>(name); }
    bool shown(const char* name) { return action(name)->isVisible(); }

    // The two points at (0, 0) and (100, 50) give the layer a real extent, which the marking test
    // needs for its line and its jump. The viewer takes ownership, so the returned pointer is
    // valid only while the layer stays in the viewer.
    TGIS_LayerVector* addLayer(const QString& name)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(0, 0));
        s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(100, 50));
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
    }
};

TEST_F(StyleFixture, ReducedMenuForEverythingButExactlyOn)
{
    struct Row {
        const char* text;
        bool full;
    };
    // The match is exact and case-sensitive: "on" and the empty text give the reduced menu just as
    // "OFF" does. With "ON" between reduced rows, the loop checks the change in both directions.
    for (const Row& r : {Row{"OFF", false}, Row{"on", false}, Row{"ON", true}, Row{"", false}}) {
        SetMainMenuVisible(*main, r.text);
        const QList<QAction*> top = main->menuBar()->actions();
        ASSERT_EQ(top.size(), 6);
        // isVisibleTo asks whether the bar would show together with its window, so the check does
        // not depend on the window being on screen.
        EXPECT_TRUE(main->menuBar()->isVisibleTo(main.get())) << r.text;
        // Entries 2 and 5 are left out of this loop because they stay visible in both menus.
        for (int i : {0, 1, 3, 4})
            EXPECT_EQ(top[i]->isVisible(), r.full) << r.text << " " << i;
        EXPECT_TRUE(top[2]->isVisible());
        EXPECT_TRUE(top[5]->isVisible());
        for (const char* name : {"MenuItemShortpath", "popMenuItemBar5", "popMenuItemProjectLink", "menuItemHelpLine1",
                                 "menuItemHelpLine2", "menuItemHelpLine3", "MenuItemHelpManualOnline"})
            EXPECT_EQ(shown(name), r.full) << r.text << " " << name;
        EXPECT_TRUE(shown("menuItemHelpProjectManual"));
        EXPECT_TRUE(shown("MenuItemHelpVersion"));
        // The box says hide, so it is the inverse of the full menu. The call is given only the
        // main window, yet the separately built options window has to follow.
        EXPECT_EQ(settings->ckHideMainMenu->isChecked(), !r.full) << r.text;
    }
    // The separator before the pointer copies keeps its state in the reduced menu.
    action("popMenuItemBar4")->setVisible(false);
    SetMainMenuVisible(*main, "OFF");
    EXPECT_FALSE(shown("popMenuItemBar4"));
    SetMainMenuVisible(*main, "ON");
    // The full menu shows the separator again even though it was hidden directly and not by the
    // reduced menu.
    EXPECT_TRUE(shown("popMenuItemBar4"));
    // The options window's target takes the same route.
    main->setMainMenuVisible(false);
    EXPECT_FALSE(main->menuBar()->actions()[0]->isVisible());
    EXPECT_TRUE(main->menuBar()->actions()[2]->isVisible());
}

TEST_F(StyleFixture, CaptionsComeBackAfterIconsOnly)
{
    // Pinning the size keeps the two loops below from passing on an empty or shortened table.
    ASSERT_EQ(ToolbarCaptionTable().size(), 16u);
    SetToolbarTextMode(*main, 1);
    // The first loop stops the test at a missing button, which is why the second loop can use its
    // pointers unchecked. An icon-only button is 40 wide, half the 80 it has with its caption.
    for (const auto& [name, caption] : ToolbarCaptionTable()) {
        auto* b = main->findChild<QToolButton*>(name);
        ASSERT_TRUE(b) << name;
        EXPECT_TRUE(b->text().isEmpty()) << name;
        EXPECT_EQ(b->width(), 40) << name;
    }
    main->setToolbarTextMode(false);
    for (const auto& [name, caption] : ToolbarCaptionTable()) {
        auto* b = main->findChild<QToolButton*>(name);
        // The caption is copied because replace() changes the string in place. The table separates
        // caption lines with a carriage return, while the buttons carry a line feed.
        QString want = caption;
        EXPECT_EQ(b->text(), want.replace('\r', '\n')) << name;
        EXPECT_EQ(b->width(), 80) << name;
    }
    // A literal caption checks the result independently of the table, which the loop above uses
    // for both sides.
    EXPECT_EQ(main->bbtnAreazoominEx->text(), QStringLiteral("ズーム\nEx"));
}

TEST_F(StyleFixture, StylesAndADropAfterTheChange)
{
    QComboBox combo;
    combo.setEditable(true);
    combo.setCurrentText("Keep");
    // Qt makes the first item added to an empty combo box current, which would overwrite the edit
    // text. The fill has to keep what was there, even a name that is not in the list.
    FillStyleNames(combo);
    EXPECT_EQ(combo.currentText(), "Keep");
    EXPECT_EQ(combo.count(), QStyleFactory::keys().size());

    // The style belongs to the whole application, so its name is kept here for comparing after a
    // refused change and for restoring afterwards.
    const QString before = CurrentStyleName();
    // A name from another system: quiet at start, told when picked; the style stays.
    EXPECT_FALSE(ApplyVclStyle(*main, "Carbon Glass", false));
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_FALSE(ApplyVclStyle(*main, "Carbon Glass", true));
    // Exactly one text shows that only the call with true as its last argument reported the
    // failure.
    EXPECT_EQ(messages.texts(), QStringList{kStyleChangeFailedMessage});
    // A plain message, not a warning.
    EXPECT_EQ(messages.messages().value(0).kind, platform::MsgKind::Information);
    EXPECT_EQ(CurrentStyleName(), before);
    // The settings' default "Windows" is the desktop's own look: nothing changes.
    EXPECT_TRUE(ApplyVclStyle(*main, "Windows", true));
    EXPECT_EQ(CurrentStyleName(), before);
    ASSERT_TRUE(QStyleFactory::keys().contains("Fusion"));
    EXPECT_TRUE(ApplyVclStyle(*main, "Fusion", true));
    // The window property keeps the name as it was picked, "Fusion", while CurrentStyleName gives
    // it in lower case, as the checks further down show.
    EXPECT_EQ(main->property("StyleName").toString(), "Fusion");
    QApplication::setStyle(before); // later tests see the style they started with

    // On a desktop whose own look is another style, "Windows" brings that look
    // back after a style was picked.
    ASSERT_TRUE(QStyleFactory::keys().contains("Windows"));
    // This plays a desktop whose own look is the Windows style. RememberDesktopStyle must run
    // after setStyle and before Fusion is applied, or the look to return to would be a different
    // one.
    QApplication::setStyle(QStyleFactory::create("Windows"));
    RememberDesktopStyle();
    EXPECT_TRUE(ApplyVclStyle(*main, "Fusion", true));
    EXPECT_EQ(CurrentStyleName(), "fusion");
    EXPECT_TRUE(ApplyVclStyle(*main, "Windows", true));
    EXPECT_EQ(CurrentStyleName(), "windows");
    EXPECT_EQ(main->property("StyleName").toString(), "Windows");
    // The style is restored before it is remembered again. In the other order, "windows" would
    // remain the desktop look for later tests.
    QApplication::setStyle(before);
    RememberDesktopStyle();

    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("a.shp")));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path("a.shp"))});
    // The enter event comes first, as in a real drag, and must be accepted for a drop to follow.
    // Both events only point to the mime data, so it has to outlive them.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main.get(), &drop);
    // No layer was added before, so the count of one comes from the dropped file alone.
    EXPECT_EQ(main->GIS->LayerCount(), 1);
}

TEST_F(StyleFixture, MarkingWindowParsesMarksJumpsAndClears)
{
    // Without a layer the map would have no extent for the marking line to start from.
    addLayer("base");
    ShowMarkingXYForm(1);
    TfrmMarkingXY* w = MarkingXYWindow();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->gboxIdokeido->isVisibleTo(w));
    // The layer is looked up afresh on every call, so no pointer from before a mark is relied on.
    // A missing layer or one of another type gives null.
    auto points = [&] {
        return dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_POINTS));
    };
    struct Row {
        const char* text;
        bool marks;
    };
    int expected = 0;
    for (const Row& r : {Row{"12.5 34.5", true}, Row{"12.5;34.5", true}, Row{"12.5:34.5", true},
                         // Separators that follow one another count as one (no bogus 0.01 mark).
                         Row{"12.5, 34.5", true},
                         Row{"abc", false}}) {
        messages.clear();
        // Each accepted text must split into X 12.5 and Y 34.5. In "12.5, 34.5" the comma and the
        // space together form one separator, so no empty value comes between the numbers.
        w->editXY->setText(r.text);
        w->bbtnStartClick();
        if (r.marks) {
            ++expected;
            ASSERT_TRUE(points());
            // The newest mark is found through the last UID, since earlier rows have left their
            // marks in the same layer.
            TGIS_Shape* last = points()->GetShape(points()->GetLastUid());
            ASSERT_TRUE(last);
            EXPECT_DOUBLE_EQ(last->GetPoint(0, 0).X, 12.5) << r.text;
            EXPECT_DOUBLE_EQ(last->GetPoint(0, 0).Y, 34.5) << r.text;
            EXPECT_TRUE(messages.texts().isEmpty()) << r.text;
        } else {
            EXPECT_EQ(messages.texts(), QStringList{"座標は数値2つで指定してください"}) << r.text;
        }
    }
    // The line starts at the lower left of the whole extent.
    auto* lines = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_BUFFERS));
    ASSERT_TRUE(lines);
    TGIS_Shape* line = lines->GetShape(lines->GetLastUid());
    ASSERT_TRUE(line);
    // The base layer runs from 0 to 100 in X, and the marks at 12.5 lie inside it, so they do not
    // move the left edge.
    EXPECT_DOUBLE_EQ(line->GetPoint(0, 0).X, main->GIS->Extent().XMin);

    // Latitude and longitude: a bad EPSG code warns; Enter says it is not ready.
    w->radiogrpXYType->setItemIndex(1);
    EXPECT_TRUE(w->gboxIdokeido->isVisibleTo(w));
    // These are two valid numbers, so the message that follows can only come from the EPSG code.
    w->editXY->setText("35.6 139.7");
    w->editEPSG->setText("x");
    messages.clear();
    w->bbtnStartClick();
    EXPECT_EQ(messages.texts(), QStringList{"EPSGコードを正しく入力してください"});
    messages.clear();
    w->editXYReturn();
    EXPECT_EQ(messages.texts(), QStringList{"座標の種類は、まだ開発中..."});

    // Jump: plane coordinates whatever the type, centred at the chosen scale.
    w->editXY->setText("50 25");
    w->cmbJunpScale->setCurrentText("1:500");
    // The type is still latitude and longitude and the EPSG code is still "x", yet the jump goes
    // to (50, 25) without using either.
    w->bbtnJumpHiliteClick();
    EXPECT_NEAR(main->GIS->Center().X, 50, 1e-6);
    EXPECT_NEAR(main->GIS->Center().Y, 25, 1e-6);

    w->bbtnClearClick();
    EXPECT_TRUE(w->editXY->text().isEmpty());
    int left = 0;
    // Clearing removes the shapes but leaves the layer in the viewer, so points() can still be
    // walked; the loop counts the shapes that are left.
    for (TGIS_Shape* s : points()->Loop())
        left += s ? 1 : 0;
    EXPECT_EQ(left, 0);
    ShowMarkingXYForm(0);
    // No event loop runs in the test, so the window's deferred deletion has to be carried out by
    // hand before the accessor can give null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(MarkingXYWindow());
}

TEST_F(StyleFixture, GroupsFromLinesAndCopyParamsSkips)
{
    TGIS_LayerVector* a = addLayer("a");
    TGIS_LayerVector* b = addLayer("b");
    TGIS_LayerVector* c = addLayer("c");
    // The marker gets values set by hand, so a copied colour can be told from the default that the
    // other layers have.
    a->Params().Marker.Size = TGIS_ParamSize::FromInt(17);
    a->Params().Marker.Color = TGIS_Color(0xFF112233);

    RunLauncher("popLegendGroupAdd");
    auto* group = main->findChild<TfrmCreateGroup*>("frmCreateGroup");
    ASSERT_TRUE(group);
    // The memo holds one group per line: roads, then a backslash path that starts with roads.
    group->Memo1->setPlainText("roads\nroads\\local");
    group->bbtnStartClick();
    EXPECT_TRUE(main->GIS->Hierarchy().FindGroup("roads"));

    // The source itself and unticked layers keep theirs.
    main->GIS_ControlLegendLayer->Update();
    // The copy window takes its source from the legend's current layer, so the choice must be made
    // before the launcher runs.
    main->GIS_ControlLegendLayer->SetGIS_Layer(a);
    main->PageControlProjectLegend->setCurrentIndex(0);
    RunLauncher("popLegendLayerCopyParams");
    auto* copy = main->findChild<TfrmCopyParams*>("frmCopyParams");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->editCurrentLayer->text(), "a");
    copy->checkAll(true);
    // All three layers are listed, the source included, and checkAll ticks the source as well.
    ASSERT_EQ(copy->tvLayer->topLevelItemCount(), 3);
    copy->tvLayer->findItems("c", Qt::MatchExactly).first()->setCheckState(0, Qt::Unchecked);
    // Of the three, a is ticked but skipped as the source and c is unticked, which leaves b as the
    // only name returned.
    const QStringList changed = CopyLayerParams(*main->GIS, *copy->tvLayer, copy->Layers, "a");
    EXPECT_EQ(changed, QStringList{"b"});
    EXPECT_EQ(b->Params().Marker.Color, a->Params().Marker.Color);
    EXPECT_NE(c->Params().Marker.Color, a->Params().Marker.Color);
    messages.clear();
    copy->bbtnStartClick();
    EXPECT_EQ(messages.texts(), QStringList{"OK."});
}

TEST_F(StyleFixture, ProjectLinkOpensTheLinkedProjectAndSavingWritesIt)
{
    // First project p1 with a layer whose shape links to p2.
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("inner.shp")));
    // A separate viewer writes p2, so the main window does not hold the layer inner until the link
    // is opened.
    TGIS_ViewerWnd other;
    ASSERT_TRUE(other.Open(path("inner.shp")));
    ASSERT_TRUE(GisSaveProjectAs(other, path("p2.ttkgp"), true, nullptr));
    // The lambda writes p1 and reads its bytes back at once, as the reference for the last check.
    // It uses EXPECT because a fatal ASSERT needs a function that returns void.
    const QByteArray p1Before = [&] {
        TGIS_ViewerWnd first;
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName("links");
        first.Add(std::move(layer));
        EXPECT_TRUE(GisSaveProjectAs(first, path("p1.ttkgp"), true, nullptr));
        QFile f(path("p1.ttkgp"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The settings are filled by hand as if p1 had been opened. The link values are bare file
    // names, and they are looked up in this project's folder.
    brevant_setting.CURR_PROJECTFILEPATH = path("p1.ttkgp");
    brevant_setting.CURR_PROJECTNAME = "p1";
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName("links");
    layer->AddField("_projectlink", TGIS_FieldType::String, 80, 0);
    TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint(TGIS_Point(1, 1));
    s->SetField("_projectlink", "p2.ttkgp");
    TGIS_Shape* empty = layer->CreateShape(TGIS_ShapeType::Point);
    empty->AddPart();
    empty->AddPoint(TGIS_Point(2, 2));
    TGIS_Shape* missing = layer->CreateShape(TGIS_ShapeType::Point);
    missing->AddPart();
    missing->AddPoint(TGIS_Point(3, 3));
    missing->SetField("_projectlink", "nope.ttkgp");
    // The UIDs are read before the layer's ownership passes to the viewer.
    const TGIS_Uid linkUid = s->Uid();
    const TGIS_Uid emptyUid = empty->Uid();
    const TGIS_Uid missingUid = missing->Uid();
    main->GIS->Add(std::move(layer));

    struct Row {
        TGIS_Uid uid;
        QString layer;
        QString message;
    };
    // The rows fail at different steps: no link value, a linked file that does not exist, an
    // unknown layer, and UID 999 in a layer of three shapes. Each gives exactly one message and
    // leaves p1 as the current project.
    for (const Row& r : {Row{emptyUid, "links", "このレイヤー(links)で\r_projectlinkというフィールド名を取得できませんでした"},
                         Row{missingUid, "links", "プロジェクトファイル(" + path("nope.ttkgp") + ")は\r見つかりませんでした"},
                         Row{linkUid, "nolayer", "レイヤー(nolayer)の取得に失敗しました"},
                         Row{999, "links", "このレイヤー(links)で\r_projectlinkの取得中にエラーが発生しました"}}) {
        messages.clear();
        OpenProjectLink(*main->GIS, r.uid, r.layer);
        EXPECT_EQ(messages.texts(), QStringList{r.message});
        EXPECT_EQ(brevant_setting.CURR_PROJECTFILEPATH, path("p1.ttkgp"));
    }
    messages.clear();
    OpenProjectLink(*main->GIS, linkUid, "links");
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("|").toStdString();
    // The layer inner exists only in p2, so finding it shows that the linked project was really
    // loaded.
    EXPECT_TRUE(main->GIS->Get("inner"));
    EXPECT_EQ(brevant_setting.CURR_PROJECTFILEPATH, path("p2.ttkgp"));
    EXPECT_EQ(brevant_setting.CURR_PROJECTNAME, "p2");

    // The overwrite save writes the linked project, never the first one.
    OverwriteSaveProjectCommand();
    QFile f(path("p1.ttkgp"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The save goes to the current path, which the link moved to p2. A save that still used the
    // old path would change these bytes.
    EXPECT_EQ(f.readAll(), p1Before);
}

} // namespace
