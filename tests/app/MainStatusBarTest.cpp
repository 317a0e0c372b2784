#include "app/MainStatusBar.h"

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
