// The analysis and style windows launched from the real main window's menus,
// offscreen: surfaces of the legend layer, a route, a smart style file and the
// colour tool's tree.
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"
#include "app/MainMenus.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "tools/analysis/ColorPropertyFrm.h"
#include "tools/analysis/CreateSmartStyleFrm.h"
#include "tools/analysis/SurfaceFrm.h"
#include "tools/analysis/ShortPathFrm.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

struct AnalysisWindows : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        // Folder and settings come before the window, so that what its constructor reads is the
        // test's own folder and default settings, not what an earlier test left in the global
        // brevant_setting.
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        main->show();
    }
    void TearDown() override
    {
        // The window goes first, while the folder override still stands, so that anything it
        // writes on the way out lands in the test's folder.
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    // findChild gives null for an unknown object name and the tests trigger the result directly,
    // so the names must match the window's exactly.
    QAction* action(const QString& name) { return main->findChild<QAction*>(name); }
    TGIS_LayerVector* add(const QString& name, TGIS_ShapeType type)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->SetDefaultShapeType(type);
        // The viewer takes ownership; the pointer handed back is borrowed and ends with the
        // window. The cast relies on Add returning the layer it was given, which is a
        // TGIS_LayerVector.
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
    }
    static void line(TGIS_LayerVector& l, const QString& name, TGIS_Point a, TGIS_Point b)
    {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint(a);
        s->AddPoint(b);
        // The layer needs its name field by now: the route test adds it before the first call.
        s->SetField(QStringLiteral("name"), name);
    }
};

TEST_F(AnalysisWindows, SurfacesAndRoutesFromTheMenus)
{
    TGIS_LayerVector* points = add(QStringLiteral("points"), TGIS_ShapeType::Point);
    for (int i = 0; i < 12; ++i) {
        TGIS_Shape* s = points->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        // A grid of 4 by 3, 100 apart, with small uneven offsets so that the points do not sit on
        // exact rows and columns. For i = 5: x = 100 + 35 % 13 = 109, y = 100 + 25 % 11 = 103.
        s->AddPoint({(i % 4) * 100.0 + (i * 7) % 13, (i / 4) * 100.0 + (i * 5) % 11});
    }
    points->RecalcExtent();
    main->GIS->FullExtent();
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(points);
    main->PageControlProjectLegend->setCurrentIndex(0);

    action(QStringLiteral("menuItemCreateTriangle"))->trigger();
    auto* tin = qobject_cast<TfrmCreateTriangle*>(LaunchedForm(QStringLiteral("frmCreateTriangle")));
    ASSERT_TRUE(tin);
    EXPECT_TRUE(tin->isVisible());
    QTest::mouseClick(tin->bbtnStart, Qt::LeftButton);
    // Compares the whole list: the finishing message once and nothing besides.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("処理完了")});
    auto* cells = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(QStringLiteral("Triangle")));
    ASSERT_TRUE(cells);
    int n = 0;
    // One cell is expected for each of the 12 points, so this is not a count of the triangles
    // between them.
    for ([[maybe_unused]] const TGIS_Shape* c : cells->Loop())
        ++n;
    EXPECT_EQ(n, 12);
    tin->close();

    // A route on a 3x1 street row.
    TGIS_LayerVector* roads = add(QStringLiteral("roads"), TGIS_ShapeType::Arc);
    roads->AddField(QStringLiteral("name"), TGIS_FieldType::String, 10);
    line(*roads, QStringLiteral("a"), {0, 0}, {100, 0});
    line(*roads, QStringLiteral("b"), {100, 0}, {200, 0});
    line(*roads, QStringLiteral("c"), {200, 0}, {300, 0});
    roads->RecalcExtent();
    // Drops the surface run's finishing message, since the route has to end with no message at
    // all.
    messages.clear();
    action(QStringLiteral("MenuItemShortpath"))->trigger();
    auto* path = qobject_cast<TfrmShortPath*>(LaunchedForm(QStringLiteral("frmShortPath")));
    ASSERT_TRUE(path);
    // On a combo box that is not editable, setCurrentText picks only an entry already in its list,
    // which is why the layer and its field are made before the window opens.
    path->cmbLineLayer->setCurrentText(QStringLiteral("roads"));
    path->cmbField->setCurrentText(QStringLiteral("name"));
    path->editStartKeyword->setText(QStringLiteral("a"));
    path->editEndKeyword->setText(QStringLiteral("c"));
    QTest::mouseClick(path->bbtnStart, Qt::LeftButton);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u' ').toStdString();
    // a's middle (50, 0) snaps to (0, 0), c's (250, 0) to (200, 0): two links.
    EXPECT_EQ(path->lblMessage->text(), QStringLiteral("200.000m"));
    ASSERT_TRUE(main->GIS->Get(QStringLiteral("_RouteDisplay")));
    // The menu again brings the same window back, with what was entered in it.
    action(QStringLiteral("MenuItemShortpath"))->trigger();
    EXPECT_EQ(LaunchedForm(QStringLiteral("frmShortPath")), path);
    EXPECT_EQ(main->findChildren<TfrmShortPath*>().size(), 1);
    EXPECT_EQ(path->editEndKeyword->text(), QStringLiteral("c"));
    path->close();
}

TEST_F(AnalysisWindows, SmartStylesAndColoursFromTheMenus)
{
    action(QStringLiteral("menuItemSmartStyle"))->trigger();
    auto* smart = qobject_cast<TfrmCreateSmartStyle*>(LaunchedForm(QStringLiteral("frmCreateSmartStyle")));
    ASSERT_TRUE(smart);
    // No such .las file is written here, so the window has to manage with the name alone. The
    // style file's suffix goes after the full name, .las included.
    smart->editTargetFname->setText(dir.filePath(QStringLiteral("点群.las")));
    smart->editCount->setText(QStringLiteral("3"));
    QTest::mouseClick(smart->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("作成完了.")});
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("点群.las.ttkstyle"))));
    smart->close();

    TGIS_LayerVector* poly = add(QStringLiteral("poly"), TGIS_ShapeType::Polygon);
    TGIS_Shape* s = poly->CreateShape(TGIS_ShapeType::Polygon);
    s->AddPart();
    // Closes the ring by repeating the first point: three corners, four points.
    for (const TGIS_Point& p : {TGIS_Point(0, 0), TGIS_Point(10, 0), TGIS_Point(10, 10), TGIS_Point(0, 0)})
        s->AddPoint(p);
    action(QStringLiteral("menuItemColorProperty"))->trigger();
    auto* colors = qobject_cast<TfrmColorProperty*>(LaunchedForm(QStringLiteral("frmColorProperty")));
    ASSERT_TRUE(colors);
    // Fatal, since topLevelItem(0) is null in an empty tree. poly is the one layer this test adds.
    ASSERT_EQ(colors->tvLayer->topLevelItemCount(), 1);
    colors->tvLayer->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(colors->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(poly->Params().Area.Pattern, TGIS_BrushStyle::Clear) << "hollow without the options";
    colors->close();
}

} // namespace
