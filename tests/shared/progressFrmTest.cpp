// The progress window: one at a time, labels left alone when not given, the
// busy-event bar, and placement beside the main window by the option's word.
#include "shared/progressFrm.h"

#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

// Supplies just the widget whose frame the placement code measures; the other members return empty
// results or do nothing.
struct FakeMain : IMainWindowLink {
    QWidget w;
    QWidget* mainWidget() override { return &w; }
    TGIS_ViewerWnd* viewer() override { return nullptr; }
    void setStatusMessage(const QString&) override {}
    void setStatusPanelText(int, const QString&) override {}
    QString currentLegendLayerName() const override { return {}; }
    QString currentLegendGroupName() const override { return {}; }
};

TEST(ProgressWindow, OneWindowAndLabelsKeptWhenNotGiven)
{
    ShowProgress(QStringLiteral("タイトル"), QStringLiteral("メッセージ"));
    // A QPointer turns null when its window is destroyed, which lets the test see below that the
    // old window is really gone and not merely hidden.
    QPointer<TfrmProgress> first = frmProgress;
    ASSERT_TRUE(first);
    // The first argument goes to the title label; the window caption has its own fixed text unless
    // ShowProgressEx gives one.
    EXPECT_EQ(first->windowTitle(), QStringLiteral("進捗"));
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);

    UpdateProgress(std::nullopt, std::nullopt, 3, 12);
    EXPECT_EQ(frmProgress->labelTitle->text(), QStringLiteral("タイトル"));
    EXPECT_EQ(frmProgress->labelMessage->text(), QStringLiteral("メッセージ"));
    EXPECT_EQ(frmProgress->ProgressBar1->maximum(), 12);
    EXPECT_EQ(frmProgress->ProgressBar1->value(), 3);
    // An empty string is a given value and clears the label, while nullopt above left it alone.
    UpdateProgress(QString(), QStringLiteral("次"), 4, 12);
    EXPECT_TRUE(frmProgress->labelTitle->text().isEmpty());
    EXPECT_EQ(frmProgress->labelMessage->text(), QStringLiteral("次"));

    ShowProgressEx(QStringLiteral("プロジェクト"), QStringLiteral("t"), QString());
    EXPECT_FALSE(first) << "a new window replaces the old one";
    EXPECT_EQ(frmProgress->windowTitle(), QStringLiteral("プロジェクト"));
    // The replaced window stood at 4, so 0 shows that no progress is carried over.
    EXPECT_EQ(frmProgress->ProgressBar1->value(), 0);

    CloseProgress();
    EXPECT_FALSE(frmProgress);
    UpdateProgress(QStringLiteral("x"), std::nullopt, 1, 2);  // no window: nothing
}

TEST(ProgressWindow, BusyEventSetsTheRangeAtZeroAndShowsMinusOneAsZero)
{
    TfrmProgress w;
    w.doBusyEvent(nullptr, 0, 200);
    EXPECT_EQ(w.ProgressBar2->maximum(), 200);
    w.doBusyEvent(nullptr, 50, 999);  // the range is set only at position 0
    EXPECT_EQ(w.ProgressBar2->maximum(), 200);
    EXPECT_EQ(w.ProgressBar2->value(), 50);
    // QProgressBar ignores a value outside its range, so passing -1 straight on would leave the
    // bar at 50.
    w.doBusyEvent(nullptr, -1, 200);
    EXPECT_EQ(w.ProgressBar2->value(), 0);
}

TEST(ProgressWindow, PlacedBottomRightInsideTheMainWindow)
{
    FakeMain main;
    main.w.setGeometry(50, 40, 600, 400);  // inside the offscreen 800x600 screen
    SetMainWindowLink(&main);
    TfrmSettings settings;
    // Looking the word up by its text keeps the test independent of the order of the list.
    const int index = settings.cmbPlaceOfProgressForm->findText(QStringLiteral("右下"));
    ASSERT_GE(index, 0);
    settings.cmbPlaceOfProgressForm->setCurrentIndex(index);

    ShowProgress(QStringLiteral("a"), QStringLiteral("b"));
    PlaceProgressForm();
    const QRect main_ = main.w.frameGeometry();
    const QRect placed = frmProgress->frameGeometry();
    // QRect::right() is left + width - 1. For a main window without a frame that is 50 + 600 - 1 =
    // 649, so the progress window ends at 644; its bottom is 439 - 5 = 434.
    EXPECT_EQ(placed.right(), main_.right() - 5);
    EXPECT_EQ(placed.bottom(), main_.bottom() - 5);
    CloseProgress();
    // The link points to a local object and must be cleared before that object goes out of scope.
    SetMainWindowLink(nullptr);
}

TEST(SplashWindow, MessageLineIsWrittenOnlyWhenThereIsASplash)
{
    // With no splash window the call must return without touching the pointer.
    SetSplashMessage(QStringLiteral("nobody listens"));
    TfrmSplash splash;
    frmSplash = &splash;
    SetSplashMessage(QStringLiteral("メモリとフォームを初期化中..."));
    EXPECT_EQ(splash.LabelShoriMsg->text(), QStringLiteral("メモリとフォームを初期化中..."));
    // The global pointer would dangle once the local splash is destroyed.
    frmSplash = nullptr;
}

} // namespace
