// Function-key actions: the parser's table (exact words, the four words with a
// parameter), the actions on a real viewer offscreen, the warnings, and the
// toggles through the macro route; the English captions; the about box.
#include "app/CommandServer.h"
#include "app/EnglishCaptions.h"
#include "app/MainKeys.h"
#include "app/VersionFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using W = FunctionKeyWord;

// The rows pin the edge cases of splitting at "@". A word that takes a parameter keeps the text
// between the first and second "@", so "図形パート編集@2@x" gives "2", and it parses with an empty
// parameter when there is no "@". A word without a parameter is compared whole, so "選択@1" is
// Unknown. Empty text is Unassigned, which is a different result from Unknown.
TEST(FunctionKeys, ParserComparesExactlyAndTakesTheParameterAfterTheFirstAt)
{
    const struct {
        const char* text;
        FunctionKeyAction action;
    } cases[] = {
        {"", {W::Unassigned, ""}},
        {"選択", {W::Select, ""}},
        {"ズームEx", {W::ZoomEx, ""}},
        {"ズームex", {W::Unknown, ""}},       // no case folding
        {"選択 ", {W::Unknown, ""}},          // the whole text, exactly
        {"マルチ選択", {W::MultiSelect, ""}},
        {"縮尺変更@1:750", {W::Scale, "1:750"}},
        {"図形パート編集@2", {W::PartEdit, "2"}},
        {"図形パート編集@2@x", {W::PartEdit, "2"}},
        {"図形パート編集", {W::PartEdit, ""}},
        {"レイヤー表示切替@道路", {W::LayerToggle, "道路"}},
        {"グループ表示切替", {W::GroupToggle, ""}},
        {"再下描画", {W::RefreshBase, ""}},
        {"選択@1", {W::Unknown, ""}},
    };
    // Streaming the text names the failing row, since all rows share one expectation.
    for (const auto& c : cases)
        EXPECT_EQ(ParseFunctionKeyAction(QString::fromUtf8(c.text)), c.action) << c.text;

    // Every word the options window offers means something.
    EXPECT_EQ(FunctionKeyActionWords().size(), 34);
    // This ties the offered list to the parser's table: a word added to one and not the other
    // fails here.
    for (const QString& word : FunctionKeyActionWords())
        EXPECT_NE(ParseFunctionKeyAction(word).word, W::Unknown) << word.toStdString();
}

// A viewer with one in-memory point layer, plus a macro executor that records command texts
// instead of running them. The message fake is a member, so it is in place before SetUp runs and
// collects the warnings of each test.
struct FunctionKeyViewer : ::testing::Test {
    platform::ScopedMessageFake messages;
    TGIS_ViewerWnd viewer;
    QStringList commands;
    // The executor that was installed before the test, kept so that TearDown can put it back.
    MacroExecutor previous;

    void SetUp() override
    {
        // The settings are global to the program, so they are reset before and after each test;
        // otherwise a mode set by one test would show up in the next.
        brevant_setting = Tbrevant_setting{};
        viewer.resize(400, 300);
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName("道路");
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(0, 0));
        s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        // The second point lies 1000 units from the first on both axes, so the full extent has a
        // width and a height to zoom to.
        s->AddPoint(TGIS_Point(1000, 1000));
        viewer.Add(std::move(layer));
        viewer.FullExtent();
        // A command ending in "NONE" returns 1, which the toggle actions report as a command that
        // could not be run; other texts return 0 and pass silently.
        previous = SetMacroExecutor([this](const QString& text, bool&) {
            commands << text;
            return text.endsWith(QLatin1String("NONE")) ? 1 : 0;
        });
    }
    void TearDown() override
    {
        // The recording lambda holds this fixture's address, so it has to be taken out before the
        // fixture is destroyed.
        SetMacroExecutor(previous);
        brevant_setting = Tbrevant_setting{};
    }
};

TEST_F(FunctionKeyViewer, ViewerActionsScaleAndModes)
{
    const double zoom = viewer.Zoom();
    ExecuteFunctionKeyAction(viewer, "拡大");
    // One step of "拡大" doubles the zoom and "縮小" halves it again; the tolerance is a millionth of
    // the starting zoom.
    EXPECT_NEAR(viewer.Zoom(), zoom * 2, zoom * 1e-6);
    ExecuteFunctionKeyAction(viewer, "縮小");
    EXPECT_NEAR(viewer.Zoom(), zoom, zoom * 1e-6);

    ExecuteFunctionKeyAction(viewer, "縮尺変更@1:750");
    EXPECT_EQ(viewer.ScaleAsText(), "1:750");
    ExecuteFunctionKeyAction(viewer, "全体");
    EXPECT_NE(viewer.ScaleAsText(), "1:750");

    ExecuteFunctionKeyAction(viewer, "ズーム");
    EXPECT_EQ(viewer.Mode(), TGIS_ViewerMode::Zoom);
    ExecuteFunctionKeyAction(viewer, "パン");
    EXPECT_EQ(viewer.Mode(), TGIS_ViewerMode::Drag);
    ExecuteFunctionKeyAction(viewer, "移動");
    EXPECT_EQ(viewer.Mode(), TGIS_ViewerMode::Select);
    // Some actions set two states: the viewer's own mode and the program's CURRENT_mode. Both have
    // to agree, so both are checked.
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::MOVE_ELEMENT);
    ExecuteFunctionKeyAction(viewer, "航空写真を個別に表示");
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::ATTACH_RASTER_SINGLE_IN_POLYGON);
    EXPECT_TRUE(messages.messages().isEmpty());

    // In 3D, "全体" and "パン" belong to the 3D view.
    int resets = 0;
    int cameras = 0;
    // Only the three 3D callbacks are filled in, as these actions need no other part of the host.
    FunctionKeyHost host;
    host.in3D = [] { return true; };
    host.reset3DView = [&] { ++resets; };
    host.camera3DMode = [&] { ++cameras; };
    // The scale still acts on the 2D viewer while in 3D. It also sets up the check below: had "全体"
    // reached the 2D view, the scale would no longer read 1:750.
    ExecuteFunctionKeyAction(viewer, "縮尺変更@1:750", host);
    ExecuteFunctionKeyAction(viewer, "全体", host);
    ExecuteFunctionKeyAction(viewer, "パン", host);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(cameras, 1);
    EXPECT_EQ(viewer.ScaleAsText(), "1:750");
    // Select is left over from "移動" above; a 2D "パン" would have turned it into Drag.
    EXPECT_EQ(viewer.Mode(), TGIS_ViewerMode::Select);
}

TEST_F(FunctionKeyViewer, WarningsPartNumbersAndToggles)
{
    QList<int> parts;
    FunctionKeyHost host;
    // Records the part number each edit request arrives with, so rejected parameters can be told
    // from accepted ones.
    host.shapeEdit = [&](int part) { parts << part; };
    const struct {
        const char* text;
        const char* message;  // "" for none
    } cases[] = {
        {"", "コマンドが割り当てられていません"},
        {"図形編集", ""},
        {"図形パート編集@2", ""},
        {"図形パート編集", "パート番号を@以降にパラメータで指定してください"},
        {"図形パート編集@x", "'x' は有効な整数値ではありません"},
        {"グループ表示切替", "グループ名を@以降にパラメータで指定してください"},
        {"レイヤー表示切替", "レイヤー名を@以降にパラメータで指定してください"},
        {"レイヤー表示切替@道路", ""},
        {"グループ表示切替@NONE", "そのコマンドは実行できませんでした"},
        {"マルチ選択", ""},
        {"縮尺変更@abc", "'abc' は縮尺として読めません"},
    };
    // The messages are cleared in each round, so the single text expected belongs to the row being
    // run and not to an earlier one.
    for (const auto& c : cases) {
        messages.clear();
        ExecuteFunctionKeyAction(viewer, QString::fromUtf8(c.text), host);
        if (*c.message) {
            ASSERT_EQ(messages.texts().size(), 1) << c.text;
            EXPECT_EQ(messages.texts().first(), QString::fromUtf8(c.message)) << c.text;
        } else {
            EXPECT_TRUE(messages.texts().isEmpty()) << c.text;
        }
    }
    // "図形編集" asks for part 0 and "@2" for part 2. The missing number and "x" stop at their
    // warnings and do not reach the host.
    EXPECT_EQ(parts, (QList<int>{0, 2}));
    // A toggle without a name warns before a command is built, so just the two toggles with a name
    // reach the executor, in the order of the rows.
    EXPECT_EQ(commands, (QStringList{"SWITCH_ACTIVE_LAYERSTATUS@道路", "SWITCH_ACTIVE_GROUPSTATUS@NONE"}));
}

// Captions are found by object name, not by the Japanese text. A tab has no name of its own, so it
// takes its caption from the name of its page; the first tab's page is unnamed and keeps its text.
TEST(EnglishCaptions, TableReachesActionsMenusButtonsLabelsAndTabs)
{
    QWidget window;
    auto* bar = new QMenuBar(&window);
    QMenu* file = bar->addMenu("ファイル(&F)");
    file->setObjectName("menuItemFile");
    QAction* quit = file->addAction("アプリを終了(&Q)");
    quit->setObjectName("menuItemQuit");
    auto* tabs = new QTabWidget(&window);
    auto* page = new QWidget;
    page->setObjectName("TabSheetLayer");
    tabs->addTab(new QWidget, "グループ");
    tabs->addTab(page, "レイヤー");
    auto* button = new QToolButton(&window);
    button->setObjectName("bbtnZoomout");
    auto* check = new QCheckBox(&window);
    check->setObjectName("ckMoveRecordWhenClickElement");
    auto* label = new QLabel(&window);
    label->setObjectName("LabelSearchPanelScale");

    // Any pass in Japanese must leave the window as built, hence the count of 0 and the unchanged
    // quit action.
    EXPECT_EQ(ApplyEnglishCaptions(window, "JAPANESE"), 0);
    EXPECT_EQ(quit->text(), "アプリを終了(&Q)");
    // The result counts the captions replaced: the menu, its action, the named tab, the tool
    // button, the check box and the label make 6.
    EXPECT_EQ(ApplyEnglishCaptions(window, "ENGLISH"), 6);
    EXPECT_EQ(file->title(), "File(&F)");
    EXPECT_EQ(quit->text(), "Quit(&Q)");
    EXPECT_EQ(tabs->tabText(1), "Layer");
    EXPECT_EQ(tabs->tabText(0), "グループ");
    EXPECT_EQ(button->text(), "ZmOut");
    EXPECT_EQ(check->text(), "relation with element");
    EXPECT_EQ(label->text(), "Scale for jump");
    EXPECT_EQ(EnglishCaptionTable().size(), 129u); // every item of the menu bar and the window's other captions
}

TEST(VersionBox, ShowsTheVersionAndTheRealPointerWidth)
{
    platform::ScopedMessageFake messages;
    // The form deletes itself when closed, so the test holds a plain pointer and deletes nothing.
    // The QPointer turns null at that moment, which is how the release is observed.
    auto* form = new TfrmVersion;
    QPointer<TfrmVersion> alive(form);
    form->show();
    EXPECT_EQ(form->windowTitle(), "情報");
    // The expected text follows the build: 8-byte pointers give "(64bit)", 4-byte pointers
    // "(32bit)".
    EXPECT_EQ(form->lblBitType->text(), QStringLiteral("(%1bit)").arg(sizeof(void*) * 8));
    EXPECT_TRUE(form->bbtnOpenWebsite->isDefault());
    form->bbtnOpenWebsite->click();
    EXPECT_EQ(messages.texts(), QStringList{kMakerSiteMissingMessage}) << "no address is built in";
    form->bbtnClose->click();
    // No event loop runs here, so the deletion queued by the close has to be delivered by hand
    // before the pointer is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "released on close";
}

} // namespace
