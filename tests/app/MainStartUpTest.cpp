// The main window right after start-up: a layer read by "@READ_LAYER@" fills the
// view once the window is shown, a project keeps the view it was saved with, and
// the first click on the map selects.
#include "app/AppTestSupport.h"
#include "app/FileFixtures.h"
#include "app/MainFrm.h"
#include "app/MainWindowStyle.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/Patience.h"

#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct StartUp : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;

    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
    }
    void TearDown() override
    {
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
};

// How far the view is from fitting the extent: 1 when it fits exactly.
double fitRatio(const TGIS_Extent& visible, const TGIS_Extent& data)
{
    return std::min(visible.width() / data.width(), visible.height() / data.height());
}

} // namespace

TEST_F(StartUp, ReadLayerFillsTheShownWindowAndTheFirstClickSelects)
{
    const QString shp = dir.filePath(QStringLiteral("square.shp"));
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", shp, true));
    TfrmMain main;
    ASSERT_EQ(main.FormCreate({QStringLiteral("NOSPLASH"), QStringLiteral("@READ_LAYER@") + shp}),
              TfrmMain::CreateResult::Run);
    ASSERT_EQ(main.GIS->LayerCount(), 1);
    // The rest mode: single selection, with the viewer ready to select.
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::SINGLE_SELECT);
    EXPECT_EQ(main.GIS->Mode(), TGIS_ViewerMode::Select);

    main.resize(1200, 860);
    main.show();
    const TGIS_Extent data(0, 0, 10, 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(fitRatio(main.GIS->VisibleExtent(), data) - 1.0) < 0.05; }, testsupport::kPatienceMs))
        << "visible " << main.GIS->VisibleExtent().width() << " x " << main.GIS->VisibleExtent().height();
    EXPECT_TRUE(main.GIS->VisibleExtent().contains(TGIS_Point(0, 0)) &&
                main.GIS->VisibleExtent().contains(TGIS_Point(10, 10)));

    ViewerTestDriver driver(*main.GIS);
    driver.Click(TGIS_Point(5, 5));
    auto* layer = static_cast<TGIS_LayerVector*>(main.GIS->Items().value(0));
    ASSERT_NE(layer, nullptr);
    TGIS_Shape* square = layer->GetShape(1);
    ASSERT_NE(square, nullptr);
    EXPECT_TRUE(square->IsSelected());
    EXPECT_EQ(main.GIS->Mode(), TGIS_ViewerMode::Select);
    main.close();
}

// A project named on the command line is read before the window shows, while
// the map has no size of its own yet: the view it keeps comes back at the size
// the window shows with, turned or not. The second window also takes the frame
// the first one saved, after it has shown.
TEST_F(StartUp, ProjectArgumentShowsTheSavedViewOnceTheWindowShows)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", dir.filePath(QStringLiteral("square.shp")), true));
    const TGIS_Extent saved(2, 3, 4, 5);
    for (const double rotation : {0.5, 0.0}) {
        const QString project = dir.filePath(QStringLiteral("view%1.ttkproject").arg(rotation));
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[TTKProject]\r\nVersion=1\r\nXMin=2\r\nYMin=3\r\nXMax=4\r\nYMax=5\r\n"
                                  "Rotation=%1\r\nLayers=1\r\nGroups=0\r\n\r\n"
                                  "[Layer1]\r\nName=square\r\nClass=TGIS_LayerSHP\r\nPath=square.shp\r\nActive=1\r\n")
                       .arg(rotation)
                       .toLatin1());
        file.close();

        TfrmMain main;
        ASSERT_EQ(main.FormCreate({QStringLiteral("NOSPLASH"), project}), TfrmMain::CreateResult::Run);
        ASSERT_EQ(main.GIS->LayerCount(), 1);
        main.resize(1200, 860);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, testsupport::kPatienceMs));
        const TGIS_Extent shown = main.GIS->UnrotatedExtent();
        EXPECT_NEAR(fitRatio(shown, saved), 1.0, 0.01)
            << "rotation " << rotation << ": shown " << shown.width() << " x " << shown.height();
        EXPECT_NEAR(shown.center().X, 3.0, 1e-6) << "rotation " << rotation;
        EXPECT_NEAR(shown.center().Y, 4.0, 1e-6) << "rotation " << rotation;
        EXPECT_NEAR(main.GIS->RotationAngle(), rotation, 1e-9);
        main.close();
    }
}

TEST_F(StartUp, ToolsMenuOpensTheOptionsWindow)
{
    TfrmMain main;
    TfrmSettings options;
    QAction* item = nullptr;
    for (QAction* top : main.menuBar()->actions())
        if (top->text() == QStringLiteral("ツール(&T)") && top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->text() == QStringLiteral("オプション(&O)"))
                    item = a;
    ASSERT_NE(item, nullptr) << "ツール > オプション(&O) is missing";
    EXPECT_FALSE(options.isVisible());
    item->trigger();
    EXPECT_TRUE(options.isVisible());
    options.close();
}

TEST_F(StartUp, MainWindowFrameIsRestoredAsLeftAndKeptOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QString ini = dir.filePath(QStringLiteral("placement.ini"));
    const auto writePlacement = [&](int left, int top, int width, int height) {
        QFile::remove(ini);
        platform::IniFile f(ini);
        f.WriteInteger(QStringLiteral("作業環境"), QStringLiteral("フォームLeft"), left);
        f.WriteInteger(QStringLiteral("作業環境"), QStringLiteral("フォームTop"), top);
        f.WriteInteger(QStringLiteral("作業環境"), QStringLiteral("フォーム幅"), width);
        f.WriteInteger(QStringLiteral("作業環境"), QStringLiteral("フォーム高"), height);
        return f.save();
    };
    const auto readBack = [&] {
        const platform::IniFile f(ini);
        return QRect(f.ReadInteger(QStringLiteral("作業環境"), QStringLiteral("フォームLeft"), -1),
                     f.ReadInteger(QStringLiteral("作業環境"), QStringLiteral("フォームTop"), -1),
                     f.ReadInteger(QStringLiteral("作業環境"), QStringLiteral("フォーム幅"), -1),
                     f.ReadInteger(QStringLiteral("作業環境"), QStringLiteral("フォーム高"), -1));
    };
    {
        // What was saved comes back, and is saved again unchanged.
        const QRect left(area.left() + 15, area.top() + 25, area.width() - 40, area.height() - 50);
        ASSERT_TRUE(writePlacement(left.x(), left.y(), left.width(), left.height()));
        TfrmMain main;
        // The offscreen screen is narrower than the window's layout wants.
        main.layout()->setSizeConstraint(QLayout::SetNoConstraint);
        main.setMinimumSize(0, 0);
        ASSERT_TRUE(main.LoadMainWindowSettingsFrom(ini));
        main.show();
        QTest::qWait(50);
        EXPECT_EQ(main.frameGeometry(), left);
        ASSERT_TRUE(main.SaveMainWindowSettingsTo(ini));
        EXPECT_EQ(readBack(), left);
    }
    {
        // Saved with the title bar above the screen and wider than it.
        ASSERT_TRUE(writePlacement(area.left() - 30, area.top() - 40, area.width() + 200, area.height() / 2));
        TfrmMain main;
        ASSERT_TRUE(main.LoadMainWindowSettingsFrom(ini));
        main.show();
        QTest::qWait(50);
        const QRect f = main.frameGeometry();
        // Title bar and menus on the screen; the window is as narrow as it can be.
        EXPECT_EQ(f.topLeft(), area.topLeft()) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
        EXPECT_LE(f.width(), std::max(area.width(), main.minimumSizeHint().width() + 4));
    }
    {
        // Maximized, it saves the area it fills, and comes back maximized.
        ASSERT_TRUE(writePlacement(area.left() + 15, area.top() + 25, area.width() / 2, area.height() / 2));
        {
            TfrmMain main;
            ASSERT_TRUE(main.LoadMainWindowSettingsFrom(ini));
            main.show();
            main.showMaximized();
            QTest::qWait(50);
            ASSERT_TRUE(main.SaveMainWindowSettingsTo(ini));
            EXPECT_EQ(readBack(), area);
        }
        TfrmMain main;
        main.layout()->setSizeConstraint(QLayout::SetNoConstraint);
        main.setMinimumSize(0, 0);
        ASSERT_TRUE(main.LoadMainWindowSettingsFrom(ini));
        main.show();
        QTest::qWait(50);
        EXPECT_TRUE(main.isMaximized());
        ASSERT_TRUE(main.SaveMainWindowSettingsTo(ini));
        EXPECT_EQ(readBack(), area);
        // Settings of a window that was not maximized bring it back to its frame.
        ASSERT_TRUE(writePlacement(area.left() + 15, area.top() + 25, area.width() / 2, area.height() / 2));
        ASSERT_TRUE(main.LoadMainWindowSettingsFrom(ini));
        QTest::qWait(50);
        EXPECT_FALSE(main.isMaximized());
        EXPECT_EQ(main.frameGeometry().size(), QSize(area.width() / 2, area.height() / 2));
    }
}

TEST_F(StartUp, HintsComeAfterAShortPauseAndStayTwoSeconds)
{
    TfrmMain main;
    ASSERT_EQ(main.FormCreate({QStringLiteral("NOSPLASH")}), TfrmMain::CreateResult::Run);
    EXPECT_EQ(brevant_setting.APP_HINTTIME, 2000);
    EXPECT_EQ(HintPause(), 50);

    // A control's hint is shown for the hint time; one with its own time keeps it.
    auto* button = main.findChild<QWidget*>(QStringLiteral("bbtnZoomin"));
    ASSERT_NE(button, nullptr);
    ASSERT_FALSE(button->toolTip().isEmpty());
    QWidget own(&main);
    own.setToolTip(QStringLiteral("own"));
    own.setToolTipDuration(500);
    for (QWidget* w : {button, &own}) {
        QHelpEvent hint(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &hint);
    }
    EXPECT_EQ(button->toolTipDuration(), 2000);
    EXPECT_EQ(own.toolTipDuration(), 500);

    // A style chosen in the options keeps the pause.
    const QString before = QApplication::style()->name();
    ASSERT_TRUE(ApplyVclStyle(main, QStringLiteral("Fusion"), false));
    EXPECT_EQ(HintPause(), 50);
    QApplication::setStyle(before);
}
