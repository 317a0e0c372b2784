// Element input on the real main window, driven through the viewer test driver:
// the modes started from the dialog and from PLACE_POINT, the pop-up, a pan in
// the middle of a line, and the band and snap marker in a grabbed image.
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"

#include "app/CurrentShape.h"
#include "app/MacroCommand.h"
#include "app/MainFileCommands.h"
#include "app/MainStatusBar.h"
#include "app/NewLayerWindow.h"
#include "data/layers/NewLayerFrm.h"
#include "platform/widgets/TRadioGroup.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/MainWindowLink.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "tools/input/ElementInput.h"
#include "tools/input/SnapTrace.h"
#include "tools/ToolHost.h"
#include "tools/input/snapfrm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

namespace m = brevant_mode;

// Magenta, allowing for the smoothing of thin lines.
bool magenta(const QColor& c)
{
    // Pure magenta passes, and so does a pixel blended 60 % over white, (255, 102, 255). A half
    // blend over white has green 128 and is turned down, as are greys, whose three channels are
    // equal.
    return c.red() > 150 && c.blue() > 150 && c.green() < 120;
}

// Fixture with a line layer holding one diagonal from (50, 50) to (400, 400), and an empty point
// layer. The diagonal serves as snap target and as the shape for vertex editing, so the tests
// count new lines relative to the number found at their start.
struct ElementScenario : MainWindowFixture {
    TGIS_LayerVector* lines = nullptr;
    TGIS_LayerVector* pts = nullptr;

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        lines = add("lines", TGIS_ShapeType::Arc);
        pts = add("pts", TGIS_ShapeType::Point);
        TGIS_Shape* frame = lines->CreateShape(TGIS_ShapeType::Arc);
        frame->AddPart();
        frame->AddPoint({50, 50});
        frame->AddPoint({400, 400});
        driver->SetOnePixelPerUnit(400);
        ToolHost().rubberBandColor = [] { return TGIS_Color(0xFFFF00FF); };
    }
    void TearDown() override
    {
        // The snap window may not have been opened, in which case this deletes null. It goes
        // before the main window, and the colour hook is emptied because the tool host outlives
        // the test.
        delete SnapWindow();
        ToolHost().rubberBandColor = {};
        MainWindowFixture::TearDown();
    }
    // Ownership moves to the viewer; the returned pointer stays valid only as long as the viewer
    // keeps the layer.
    TGIS_LayerVector* add(const QString& name, TGIS_ShapeType type)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->SetDefaultShapeType(type);
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
    }
    void startLine()
    {
        // The current layer is set to the same name that is passed to the input, so both agree
        // when the shape is written.
        brevant_setting.APG_CURRENTLAYER = "lines";
        StartElementInput(*main->GIS, "lines", "線");
    }
    QString status() { return main->StatusBar1->panelText(1); }
    // The text as a standard string, so it can be streamed into a failed expectation.
    std::string said() { return status().toStdString(); }
};

TEST_F(ElementScenario, LineOfThreeByClicksWithoutThePopup)
{
    startLine();
    const qsizetype before = lines->ShapeCount();
    driver->Click({10, 10});
    driver->Move({60, 10});
    driver->Click({60, 10});
    driver->Click({60, 90}, Qt::MiddleButton); // centres the map, adds nothing
    driver->Click({60, 90});
    driver->Click({60, 90}); // on the last vertex: adds nothing
    driver->Click({60, 90}, Qt::RightButton);
    EXPECT_FALSE(driver->PopupOpened());
    ASSERT_EQ(lines->ShapeCount(), before + 1);
    const TGIS_Shape& s = *lines->ShapeAt(lines->ShapeCount() - 1);
    // The vertices are (10, 10), (60, 10) and (60, 90). The second click on (60, 90) repeats the
    // last vertex and is dropped, otherwise the count would be 4.
    ASSERT_EQ(s.GetPartSize(0), 3);
    EXPECT_NEAR(s.GetPoint(0, 2).Y, 90, 1.0);
    EXPECT_EQ(status(), QStringLiteral("ライン入力 > 処理完了 > 頂点数: 3 点"));

    // A right click after one vertex writes nothing, says why and prompts again.
    driver->Click({10, 10});
    driver->Click({10, 10}, Qt::RightButton);
    EXPECT_FALSE(driver->PopupOpened());
    EXPECT_EQ(lines->ShapeCount(), before + 1);
    EXPECT_EQ(status(),
              QStringLiteral("ラインを入力 > ラインには異なる2点が必要です > 2点目を指定するか､右クリックで完了してください"));
}

TEST_F(ElementScenario, RemovingTheLastTraceVertexShortensTheLine)
{
    // Ctrl+Z and the vertex undo button both drop the last vertex of the running line.
    const std::pair<const char*, std::function<void()>> routes[] = {
        {"Ctrl+Z", [&] { main->HandleShortcutKeys(Qt::Key_Z, Qt::ControlModifier); }},
        {"bbtnVUndo", [&] { main->bbtnVUndo->click(); }},
    };
    // Both routes run the same steps, and the trace name tells which one failed. The line count is
    // taken anew in each round because the round before has added a line.
    for (const auto& [name, undo] : routes) {
        SCOPED_TRACE(name);
        startLine();
        const qsizetype before = lines->ShapeCount();
        driver->Click({10, 10});
        driver->Click({60, 10});
        driver->Click({60, 90});
        undo();
        // The right click is at the place of the removed vertex and must not bring it back. What
        // remains is (10, 10) and (60, 10).
        driver->Click({60, 90}, Qt::RightButton);
        ASSERT_EQ(lines->ShapeCount(), before + 1);
        const TGIS_Shape& s = *lines->ShapeAt(lines->ShapeCount() - 1);
        ASSERT_EQ(s.GetPartSize(0), 2);
        EXPECT_NEAR(s.GetPoint(0, 1).X, 60, 1.0);
        EXPECT_NEAR(s.GetPoint(0, 1).Y, 10, 1.0);
    }
}

TEST_F(ElementScenario, RefusedVertexEditKeepsTheEditItemsAsTheyWere)
{
    // The menu item may be missing, hence the null test wherever it is used; the button is
    // required. Both states are noted first, because the refusal has to leave them as they were,
    // whatever that was.
    auto* undo = main->findChild<QAction*>(QStringLiteral("menuItemUndo"));
    auto* button = main->findChild<QWidget*>(QStringLiteral("bbtnVUndo"));
    ASSERT_NE(button, nullptr);
    const bool buttonBefore = button->isEnabled();
    const bool undoBefore = undo && undo->isEnabled();
    SetCurrentShape(*lines->ShapeAt(0));
    ToggleShapeEditMode(7); // no such part: the editor refuses
    EXPECT_FALSE(main->GIS->Editor()->InEdit());
    EXPECT_EQ(status(), QStringLiteral("頂点編集 > 編集できませんでした"));
    EXPECT_EQ(button->isEnabled(), buttonBefore);
    EXPECT_EQ(undo && undo->isEnabled(), undoBefore);
    EXPECT_TRUE(messages.texts().isEmpty());

    // Part 0 exists, so the first call opens the editor and enables the button, and the same call
    // again closes it.
    ToggleShapeEditMode(0);
    EXPECT_TRUE(main->GIS->Editor()->InEdit());
    EXPECT_TRUE(button->isEnabled());
    ToggleShapeEditMode(0);
    EXPECT_FALSE(main->GIS->Editor()->InEdit());
}

TEST_F(ElementScenario, ShiftDragInTheMiddleThenRightClickWrites)
{
    startLine();
    const qsizetype before = lines->ShapeCount();
    driver->Click({10, 10});
    driver->Click({50, 10});
    // Shift goes down before the drag and comes up after it, as with a real keyboard. The drag
    // pans the map, and after the release the viewer must be back in Edit mode, or the right click
    // would not end the line.
    driver->KeyDown(Qt::Key_Shift, Qt::ShiftModifier);
    driver->Drag({200, 200}, {220, 200}, Qt::LeftButton, Qt::ShiftModifier);
    driver->KeyUp(Qt::Key_Shift);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);
    driver->Click({50, 50}, Qt::RightButton);
    ASSERT_EQ(lines->ShapeCount(), before + 1);
    EXPECT_EQ(lines->ShapeAt(lines->ShapeCount() - 1)->GetPartSize(0), 2) << "the pan added no vertex";
}

TEST_F(ElementScenario, PlacePointWordStartsPointInputAndRightClickEndsIt)
{
    // The fields of the word are separated by @, and the second one is empty here. The call
    // returns 0 when the word was carried out and 1 when it was refused.
    ASSERT_EQ(ExecuteMacroCommand("PLACE_POINT@@pts@NO"), 0);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_NEWELEMENT_POINT_REPEAT);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);
    driver->Click({30, 40});
    driver->Click({50, 60});
    ASSERT_EQ(pts->ShapeCount(), 2);
    // A click can only hit whole pixels. The expected point makes the same trip to the screen and
    // back, so it can be compared exactly instead of within a tolerance.
    EXPECT_EQ(pts->ShapeAt(1)->GetPoint(0, 0), main->GIS->ScreenToMap(main->GIS->MapToScreen({50, 60})));
    driver->Click({50, 60}, Qt::RightButton);
    EXPECT_FALSE(driver->PopupOpened());
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(status(), QStringLiteral("処理完了."));

    // A name the check refuses starts nothing.
    messages.clear();
    EXPECT_EQ(ExecuteMacroCommand("PLACE_POINT@@9pts"), 1);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);

    // In UserDefined mode the clicks only prompt.
    ASSERT_EQ(ExecuteMacroCommand("PLACE_POINT@2PT@pts"), 0);
    // The mode is changed after the word has started the input, so the input is active and only
    // the viewer's mode holds the click back. The count stays at the two points from before.
    main->GIS->SetMode(TGIS_ViewerMode::UserDefined);
    driver->Click({30, 40});
    EXPECT_EQ(status(), kUserDefinedModePrompt);
    EXPECT_EQ(pts->ShapeCount(), 2);
}

TEST_F(ElementScenario, MissingInputLayerIsOfferedInTheNewLayerWindowAndThenWrittenTo)
{
    // The layer does not exist, so the program asks whether to create it; the answer has to be
    // waiting before the word runs.
    messages.answer(platform::MsgButton::Yes);
    ASSERT_EQ(ExecuteMacroCommand("PLACE_POINT@@newpts"), 0);
    TfrmNewLayer& w = EnsureNewLayerWindow(main.get());
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.editLayername->text().toLower(), "newpts") << "the window writes names in capitals";
    EXPECT_EQ(w.radiogrpElemType->itemIndex(), 0);
    EXPECT_EQ(w.radiogrpDimension->itemIndex(), 0);
    // Creating the layer also resumes the point input that asked for it: the mode is already set
    // below without a second macro word.
    w.bbtnStart->click();
    auto* layer = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get("newpts"));
    ASSERT_NE(layer, nullptr) << messages.texts().join("|").toStdString();
    EXPECT_TRUE(layer->Path().startsWith(PerUserFolder())) << layer->Path().toStdString();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_NEWELEMENT_POINT_REPEAT);
    driver->Click({30, 40});
    EXPECT_EQ(layer->ShapeCount(), 1);
    EXPECT_FALSE(layer->MustSave()) << "saved at once";
}

TEST_F(ElementScenario, BandAndSnapMarkerAreInTheGrabbedImage)
{
    startLine();
    driver->Click({100, 300});
    // The line is left unfinished, so the band from the last vertex to the pointer is still on
    // screen when the image is taken.
    driver->Move({300, 300});
    QImage image = driver->Grab();
    // The scan covers x 120 to 280 of a band running from 100 to 300, away from both ends. Two
    // rows above and below allow for rounding and smoothing, and since the band is dotted a single
    // matching pixel is enough.
    const QPoint from = main->GIS->MapToScreen({120, 300}), to = main->GIS->MapToScreen({280, 300});
    int band = 0;
    for (int x = from.x(); x <= to.x(); ++x)
        for (int dy = -2; dy <= 2; ++dy)
            band += magenta(image.pixelColor(x, from.y() + dy));
    EXPECT_GT(band, 0) << "the dotted band in the injected colour";

    // Near the frame's vertex (50, 50) the marker square is drawn around it.
    brevant_setting.CURRENT_mode = m::SINGLE_SELECT;
    // The line input is ended by hand, mode and viewer both, so that what is magenta in the next
    // image comes from the snap marker.
    main->GIS->SetMode(TGIS_ViewerMode::Select);
    ShowSnapForm(1);
    TfrmSnap* snap = SnapWindow();
    ASSERT_NE(snap, nullptr);
    snap->cmbTargetSnapLayer->setCurrentIndex(snap->cmbTargetSnapLayer->findText("lines"));
    ASSERT_TRUE(snap->ckAutosnap->isChecked());
    // The pointer is 3 units east and 2 north of the vertex, and the trace point must be the
    // vertex itself, not the pointer.
    driver->Move({53, 52});
    ASSERT_TRUE(brevant_setting.SNAP_USETRACING);
    EXPECT_EQ(brevant_setting.SNAP_TRACEPOINT, TGIS_Point(50, 50));
    image = driver->Grab();
    const QPoint vertex = main->GIS->MapToScreen({50, 50});
    int marker = 0, far = 0;
    for (int dx = -8; dx <= 8; ++dx)
        for (int dy = -8; dy <= 8; ++dy)
            marker += magenta(image.pixelColor(vertex + QPoint(dx, dy)));
    // A strip 40 to 60 pixels to the right and 40 below the vertex serves as the control. It must
    // hold no magenta, or the count around the vertex would prove nothing.
    for (int dx = 40; dx <= 60; ++dx)
        far += magenta(image.pixelColor(vertex + QPoint(dx, 40)));
    EXPECT_GT(marker, 0) << "the vertex square";
    EXPECT_EQ(far, 0) << "no band once the input ended";
}

// A traced click that lands on the vertex just fixed adds none, and the status
// bar says why and where the snap took it. The default margin (225 twips, 15
// pixels) catches the frame's vertex from 3 m at 1:1000, never from 80 m.
TEST_F(ElementScenario, ASnappedClickOnTheLastVertexSaysWhyItAddsNothing)
{
    ShowSnapForm(1);
    TfrmSnap* snap = SnapWindow();
    ASSERT_NE(snap, nullptr);
    snap->cmbTargetSnapLayer->setCurrentIndex(snap->cmbTargetSnapLayer->findText("lines"));
    ASSERT_TRUE(snap->ckAutosnap->isChecked());
    main->GIS->SetScaleAsFloat(1.0 / 1000);
    // The centre lies halfway between the vertex at x 50 and the far click at x 130, so both are
    // in the view.
    main->GIS->SetCenter({90, 50});
    startLine();
    const qsizetype before = lines->ShapeCount();
    // The move comes before the click because the snap point follows the pointer. The click then
    // fixes (50, 50) although the pointer is at (53, 52).
    driver->Move({53, 52});
    driver->Click({53, 52});
    EXPECT_EQ(status(), QStringLiteral("ラインを入力 > 2点目を指定するか､右クリックで完了してください")) << said();
    driver->Move({51, 48});
    // (51, 48) is a different place but snaps to the same vertex, so the point equals the last one
    // and is not added. The prompt keeps asking for the second point.
    driver->Click({51, 48});
    EXPECT_EQ(status(), QStringLiteral("ラインを入力 > 直前の頂点と同じ点なので追加しません (スナップ先 頂点 "
                                       "(50.0000,50.0000)) > 2点目を指定するか､右クリックで完了してください")) << said();
    // 80 m east of the vertex nothing is in reach: the pointer's point is the vertex.
    driver->Move({130, 50});
    EXPECT_FALSE(brevant_setting.SNAP_USETRACING);
    driver->Click({130, 50});
    EXPECT_EQ(status(), QStringLiteral("ラインを入力 > 3点目を指定するか､右クリックで完了してください")) << said();
    driver->Click({130, 50}, Qt::RightButton);
    ASSERT_EQ(lines->ShapeCount(), before + 1);
    const TGIS_Shape& s = *lines->ShapeAt(lines->ShapeCount() - 1);
    ASSERT_EQ(s.GetPartSize(0), 2);
    // The snapped vertex is taken over exactly, while the free one went through screen pixels and
    // is allowed half a unit.
    EXPECT_EQ(s.GetPoint(0, 0), TGIS_Point(50, 50));
    EXPECT_NEAR(s.GetPoint(0, 1).X, 130, 0.5);
}

} // namespace
