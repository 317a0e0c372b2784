#include "app/MainStatusBar.h"

#include "app/AppTestSupport.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlScale.h"

#include "SquareLayers.h"

#include <QCoreApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

TEST(MainStatusBar, ThePromptPanelTakesTheRoomItsPromptNeeds)
{
    // The pointer information (panel 4) does the same for the 3D camera's state.
    TMainStatusBar bar;
    bar.resize(1400, 19);
    QFont f = bar.font();
    f.setPointSize(9);
    const QFontMetrics metrics(f);
    const struct {
        const char* name;
        QString prompt;
    } cases[] = {
        {"short", QStringLiteral("処理完了.")},
        {"long", QStringLiteral("ラインを作成 > 左クリックで次の頂点を指定してください (右クリックでキャンセル、ダブルクリックで確定)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar.setPanelText(TMainStatusBar::kPromptPanel, c.prompt);
        bar.setPanelText(TMainStatusBar::kPointerInfoPanel, c.prompt);
        const QRect info = bar.panelRect(TMainStatusBar::kPointerInfoPanel);
        EXPECT_GE(info.width(), metrics.horizontalAdvance(c.prompt) + 2);
        EXPECT_EQ(bar.panelRect(5).left(), info.right() + 1);
        const QRect prompt = bar.panelRect(TMainStatusBar::kPromptPanel);
        // The text is drawn 2 pixels in from the panel's left edge.
        EXPECT_GE(prompt.width(), metrics.horizontalAdvance(c.prompt) + 2);
        EXPECT_GE(prompt.width(), bar.panelWidth(TMainStatusBar::kPromptPanel));
        // The record count follows the prompt, not under it.
        EXPECT_EQ(bar.panelRect(2).left(), prompt.right() + 1);
    }
}

TEST(MainStatusBar, ABarNarrowerThanItsPanelsLaysThemInTwoRows)
{
    TMainStatusBar bar;
    bar.show();
    const struct {
        int width;
        int rows;
    } cases[] = {{1400, 1}, {1186, 1}, {1185, 2}, {820, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        bar.resize(c.width, bar.height());
        EXPECT_EQ(bar.rowCount(), c.rows);
        EXPECT_EQ(bar.height(), c.rows * TMainStatusBar::kRowHeight);
        EXPECT_EQ(bar.sizeHint().height(), bar.height());
        for (int panel = 0; panel < TMainStatusBar::kPanelCount; ++panel) {
            const bool lower = c.rows == 2 && panel >= TMainStatusBar::kSecondRowPanel;
            const QRect r = bar.panelRect(panel);
            EXPECT_EQ(r.top(), lower ? TMainStatusBar::kRowHeight : 0) << panel;
            // Each row starts at the left edge, its panels side by side.
            const bool first = panel == 0 || (lower && panel == TMainStatusBar::kSecondRowPanel);
            EXPECT_EQ(r.left(), first ? 0 : bar.panelRect(panel - 1).right() + 1) << panel;
        }
    }
    // The 3D widths (panel 4 wider) decide the rows as well.
    bar.resize(1200, bar.height());
    EXPECT_EQ(bar.rowCount(), 1);
    bar.setPanelWidth(TMainStatusBar::kPointerInfoPanel, 310);
    EXPECT_EQ(bar.rowCount(), 2);
    EXPECT_EQ(bar.height(), 2 * TMainStatusBar::kRowHeight);
}

namespace {

// The main window as the user has it on a small screen: the pointer's
// coordinates (panel 3), the view's zoom and scale (panel 4) and the side
// panel's scale bar lie inside the window, whole; so at a large size.
struct SmallMainWindow : MainWindowFixture {
    QStringList faults(const QSize& size)
    {
        main->resize(size);
        QCoreApplication::processEvents();
        // The pointer over the map writes the two panels as it does for the user.
        const QPoint middle(main->GIS->width() / 2, main->GIS->height() / 2);
        driver->MoveAt(middle + QPoint(1, 1));
        driver->MoveAt(middle);
        QCoreApplication::processEvents();
        QStringList out;
        const QString at = QStringLiteral("%1x%2: ").arg(size.width()).arg(size.height());
        TMainStatusBar* bar = main->StatusBar1;
        const QRect inWindow = main->rect();
        QFont f = bar->font();
        f.setPointSize(9);
        const QFontMetrics metrics(f);
        for (const int panel : {3, 4}) {
            const QString text = bar->panelText(panel);
            if (text.isEmpty()) {
                out << at + QStringLiteral("panel %1 is empty").arg(panel);
                continue;
            }
            const QRect r = bar->panelRect(panel);
            const QRect shown(bar->mapTo(main.get(), r.topLeft()), r.size());
            if (!inWindow.contains(shown) || !bar->rect().contains(r))
                out << at + QStringLiteral("panel %1 \"%2\" lies outside the window").arg(panel).arg(text);
            // Drawn 2 pixels in from its left edge, the whole text inside the panel.
            if (metrics.horizontalAdvance(text) + 2 > r.width())
                out << at + QStringLiteral("panel %1 \"%2\" is cut").arg(panel).arg(text);
        }
        QWidget* scale = main->GIS_ControlScale1;
        const QRect scaleShown(scale->mapTo(main.get(), QPoint(0, 0)), scale->size());
        if (!scale->isVisible() || !inWindow.contains(scaleShown) || scale->height() < 35)
            out << at + QStringLiteral("the scale bar lies at %1,%2 %3x%4")
                            .arg(scaleShown.x())
                            .arg(scaleShown.y())
                            .arg(scaleShown.width())
                            .arg(scaleShown.height());
        if (main->GIS->height() < 200)
            out << at + QStringLiteral("the map keeps %1 pixels").arg(main->GIS->height());
        return out;
    }
};

TEST_F(SmallMainWindow, CoordinatesAndScaleShowWholeFrom1024x700Up)
{
    GisRegisterStorage();
    ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
    main->show();
    // Plane coordinates of zone IX run to six figures before the point.
    ASSERT_TRUE(fixtures::openSquare(*main, QDir(dir.path()), QStringLiteral("parcels"), 6677, -123456, -234567));
    main->GIS->FullExtent();
    QStringList f;
    for (const QSize& size : {QSize(1024, 700), QSize(1600, 1000), QSize(1008, 709)})
        f << faults(size);
    EXPECT_TRUE(f.isEmpty()) << f.join(u'\n').toStdString();
    // A bar as wide as its panels keeps them in one row.
    main->resize(1600, 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(main->StatusBar1->rowCount(), 1);
    EXPECT_EQ(main->StatusBar1->height(), TMainStatusBar::kRowHeight);
}

} // namespace
