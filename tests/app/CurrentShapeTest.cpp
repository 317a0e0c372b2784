// The current shape and the shape routines of the main window, on the real
// window with in-memory layers.
#include "app/AppTestSupport.h"
#include "app/CurrentShape.h"

#include "app/MainFileCommands.h"
#include "app/MainFrm.h"
#include "app/MainViewerHandlers.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlAttributes.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TStringGrid.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/Patience.h"
#include "tools/derive/LabelEditFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each side moves out by a quarter of the extent's own width or height: 40 by 20 grows by 10 in x
// and 5 in y. One zero side is enough to switch both axes to the fixed margin, which is why the
// flat line gets 100 in x and not 10.
TEST(GrowExtentByQuarter, QuarterMarginsOrHundredForAFlatExtent)
{
    struct Case {
        TGIS_Extent in, out;
    } cases[] = {
        {{0, 0, 40, 20}, {-10, -5, 50, 25}},
        {{5, 5, 5, 5}, {-95, -95, 105, 105}},     // a point
        {{0, 0, 40, 0}, {-100, -100, 140, 100}},  // a flat line: both margins 100
    };
    for (const Case& c : cases) {
        const TGIS_Extent e = GrowExtentByQuarter(c.in);
        EXPECT_DOUBLE_EQ(e.XMin, c.out.XMin);
        EXPECT_DOUBLE_EQ(e.YMin, c.out.YMin);
        EXPECT_DOUBLE_EQ(e.XMax, c.out.XMax);
        EXPECT_DOUBLE_EQ(e.YMax, c.out.YMax);
    }
}

// Each test gets a newly built main window whose viewer holds one vector layer with three lines.
// The shape routines under test talk to each other through the global brevant_setting, so it is
// reset on both sides of every test; otherwise a current shape or a trace would leak into the next
// one.
struct ShapeFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;
    // Not owned: the viewer owns the layer once it is added. The pointer dangles as soon as a test
    // deletes "roads" from the viewer or the window is destroyed.
    TGIS_LayerVector* roads = nullptr;

    void SetUp() override
    {
        // The folder and the fresh settings are in place before the window is constructed, so
        // nothing its constructor reads comes from an earlier test.
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        // A square viewer matches the square extent set below, so 1000 map units fall on 400
        // pixels in both directions.
        main->GIS->resize(400, 400);
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(QStringLiteral("roads"));
        layer->SetCaption(QStringLiteral("道路"));
        layer->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
        addLine(*layer, {{0, 0}, {100, 0}});        // uid 1
        addLine(*layer, {{50, 50}, {50, 50}});      // uid 2: length 0
        addLine(*layer, {{200, 200}, {240, 220}});  // uid 3
        // Ownership moves to the viewer here and the local pointer becomes null, so the field and
        // the lines are added beforehand and later access goes through roads.
        roads = static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
        main->GIS->SetVisibleExtent({-500, -500, 500, 500});
    }
    void TearDown() override
    {
        // The window goes first, while the settings and the folder it was built on still stand.
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    // The part has to exist before points can go into it. The name is built from the uid that the
    // new shape already carries, so uid 3 is called 線3.
    static void addLine(TGIS_LayerVector& layer, std::initializer_list<TGIS_Point> points)
    {
        TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        for (const TGIS_Point& p : points)
            s->AddPoint(p);
        s->SetField(QStringLiteral("NAME"), QStringLiteral("線%1").arg(s->Uid()));
    }
};

// The settings keep only a layer name and a uid, and GetCurrentShape looks the shape up again on
// each call. Deleting the layer therefore yields null without anyone clearing the settings,
// whereas ClearCurrentShape empties the stored name and uid themselves.
TEST_F(ShapeFixture, CurrentShapeIsNamedNotHeldAndGoneWithItsLayer)
{
    SetCurrentShape(*roads->GetShape(3));
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, QStringLiteral("roads"));
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_UID, 3);
    EXPECT_EQ(GetCurrentShape(), roads->GetShape(3));
    main->GIS->Delete(QStringLiteral("roads"));
    EXPECT_EQ(GetCurrentShape(), nullptr);
    ClearCurrentShape();
    EXPECT_TRUE(brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty());
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_UID, 0);
}

TEST_F(ShapeFixture, ShapePanelShowsCaptionNameAndFirstPoint)
{
    ShowShapeInfoByUID(*main->GIS, QStringLiteral("roads"), 3);
    EXPECT_EQ(main->editLayerCaption->text(), QStringLiteral("道路"));
    EXPECT_EQ(main->editLayerName->text(), QStringLiteral("roads"));
    EXPECT_EQ(main->editLayerCaption->height(), 21);
    EXPECT_EQ(main->editXY->text(), QStringLiteral("XY = 200.000,200.000"));
    // isHidden is asked instead of isVisible because the main window is never shown here, and a
    // child of an unshown window never counts as visible.
    EXPECT_FALSE(main->bbtnModifyGISAttr->isHidden());
}

// The cases run in order on one window and each inherits what the last one left. Closing the layer
// has to stay last, because roads dangles afterwards and the next round would add a line through
// it.
TEST_F(ShapeFixture, ShapePanelShowsNoShapeThatIsGone)
{
    const struct {
        const char* name;
        std::function<void()> remove;
        bool stays;
    } cases[] = {
        {"another shape of its layer deleted", [&] { roads->DeleteShape(1); }, true},
        {"deleted from the edit menu",
         [&] {
             // The answer is set up before the trigger, since trigger() runs the connected
             // deletion before it returns.
             messages.answer(platform::MsgButton::Yes);
             main->findChild<QAction*>(QStringLiteral("menuItemDeleteSelectElement"))->trigger();
         },
         false},
        {"deleted by a tool", [&] { roads->DeleteShape(brevant_setting.CURRENT_ELEMENT_UID); }, false},
        {"its layer closed", [&] { main->GIS->Delete(QStringLiteral("roads")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After a case that deleted the shape, an equal line is added and found by the layer's
        // last uid, so the test does not depend on which number it gets.
        if (!main->GIS->Get(QStringLiteral("roads")) || !roads->GetShape(3)) {
            addLine(*roads, {{200, 200}, {240, 220}});
            SetCurrentShape(*roads->GetShape(roads->GetLastUid()));
        } else {
            SetCurrentShape(*roads->GetShape(3));
        }
        ShowShapeInfo(*GetCurrentShape());
        // The panel must be filled first; otherwise finding it empty after the removal would prove
        // nothing.
        ASSERT_FALSE(main->GIS_ControlAttributes->FieldNames().isEmpty());
        c.remove();
        EXPECT_EQ(main->GIS_ControlAttributes->FieldNames().isEmpty(), !c.stays);
        EXPECT_EQ(main->editLayerName->text().isEmpty(), !c.stays);
        EXPECT_EQ(main->editXY->text().isEmpty(), !c.stays);
    }
}

// Both points of uid 2 are equal, so the line has no length to show as selected. The test expects
// exactly one marker at (50, 50) in the separate points layer.
TEST_F(ShapeFixture, SelectByUidMarksAZeroLengthLineAndMakesItCurrent)
{
    SelectShapeByUID(*main->GIS, QStringLiteral("roads"), 2, 0);
    EXPECT_TRUE(roads->GetShape(2)->IsSelected());
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_UID, 2);
    auto* marker = static_cast<TGIS_LayerVector*>(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_POINTS));
    ASSERT_TRUE(marker);
    ASSERT_EQ(marker->ShapeCount(), 1);
    EXPECT_EQ(marker->ShapeAt(0)->GetPoint(0, 0), TGIS_Point(50, 50));
    EXPECT_EQ(marker->Params().Marker.Size, TGIS_ParamSize::FromInt(-15));

    // An unknown layer name gives one message and leaves the viewer unlocked. The exact comparison
    // also shows that the successful selection before it was silent.
    SelectShapeByUID(*main->GIS, QStringLiteral("nothing"), 1, 0);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("nothingが読み込まれていません")});
    EXPECT_FALSE(main->GIS->IsLocked());
}

// The jump returns the uid it found, or -1 when nothing matches or the layer is unknown. The
// NOZOOM round leaves uid 3 selected, so the SCALE round with keep 1 also shows that the jump
// takes an existing selection away.
TEST_F(ShapeFixture, JumpByQueryModes)
{
    TGIS_ViewerWnd& v = *main->GIS;
    const QString q = QStringLiteral("GIS_UID=3");
    struct Case {
        const char* mode;
        int keep;
    } cases[] = {{"", 0}, {"CENTER", 0}, {"NOZOOM", 0}, {"SCALE:2500", 1}, {"ELSE", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Every round starts from the same view, so a zoom made by one mode cannot satisfy the
        // check of the next.
        v.SetVisibleExtent({-500, -500, 500, 500});
        const TGIS_Extent before = v.VisibleExtent();
        EXPECT_EQ(JumpToShapeByQuery(v, QStringLiteral("roads"), q, c.keep, QString::fromLatin1(c.mode)), 3);
        const TGIS_Extent after = v.VisibleExtent();
        const QString mode = QString::fromLatin1(c.mode);
        if (mode.isEmpty()) {
            // The shape spans x 200 to 240, so a quarter margin of 10 asks for 190 to 250. The
            // view may be slightly wider but must not cut into that range.
            EXPECT_NEAR(after.XMin, 190.0, 1.0); // 200 - 40/4 at least in view
            EXPECT_LE(after.XMin, 190.0);
            EXPECT_GE(after.XMax, 250.0);
        } else if (mode == u"CENTER" || mode.startsWith(u"SCALE:")) {
            // The middle of the shape's extent, (200 + 240) / 2 and (200 + 220) / 2.
            EXPECT_NEAR(v.Center().X, 220.0, 1e-6);
            EXPECT_NEAR(v.Center().Y, 210.0, 1e-6);
        } else {
            // NOZOOM and an unrecognised word such as ELSE both leave the view where it was.
            EXPECT_DOUBLE_EQ(after.XMin, before.XMin);
        }
        if (mode.startsWith(u"SCALE:")) {
            EXPECT_NEAR(v.ScaleAsFloat(), 1.0 / 2500.0, 1e-9);
        }
        EXPECT_EQ(roads->GetShape(3)->IsSelected(), c.keep == 0);
    }
    EXPECT_EQ(JumpToShapeByQuery(v, QStringLiteral("roads"), QStringLiteral("GIS_UID=99"), 0, QString()), -1);
    EXPECT_EQ(JumpToShapeByQuery(v, QStringLiteral("gone"), q, 0, QString()), -1);
    EXPECT_FALSE(v.IsLocked());
}

TEST_F(ShapeFixture, RemoveLastTraceVertexNeverGoesBelowOne)
{
    // The points and their count are separate settings and are set to agree, two and two.
    brevant_setting.OperationGISPoints = {{0, 0, 0}, {10, 0, 0}};
    brevant_setting.OperationNumVerts = 2;
    RemoveLastTraceVertex(*main->GIS);
    EXPECT_EQ(brevant_setting.OperationNumVerts, 1);
    auto* line = static_cast<TGIS_LayerVector*>(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_BUFFERS));
    ASSERT_TRUE(line);
    ASSERT_EQ(line->ShapeCount(), 1);
    EXPECT_EQ(line->ShapeAt(0)->GetNumPoints(), 1);
    EXPECT_TRUE(messages.texts().isEmpty());

    // With one vertex left the count stays at 1 and the user is told. The first removal was
    // silent, so the single message belongs to this call.
    RemoveLastTraceVertex(*main->GIS);
    EXPECT_EQ(brevant_setting.OperationNumVerts, 1);
    EXPECT_EQ(messages.texts(), QStringList{kNoFewerVerticesMessage});
}

TEST_F(ShapeFixture, ResetSelectionForgetsAndEmpties)
{
    // Uid 2 is used because selecting it puts a marker in the points layer, which gives the reset
    // something to empty. The layer itself stays in the viewer.
    SelectShapeByUID(*main->GIS, QStringLiteral("roads"), 2, 0);
    ShowShapeInfo(*roads->GetShape(2));
    ResetSelectionState();
    EXPECT_EQ(GetCurrentShape(), nullptr);
    EXPECT_FALSE(roads->GetShape(2)->IsSelected());
    EXPECT_EQ(static_cast<TGIS_LayerVector*>(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_POINTS))->ShapeCount(), 0);
    EXPECT_TRUE(main->editXY->text().isEmpty());
}

TEST_F(ShapeFixture, SelectByUidWithTheFlashFlagFlashesTwiceAndStaysSelected)
{
    // Every change of the shape is heard, however the flash's steps fall in the event loop.
    QList<bool> seen;
    const TGIS_Shape* line = roads->GetShape(3);
    // The listener records the selection state at each change of the layer. It refers to locals of
    // this test, so it is removed before they go out of scope.
    const int listener = roads->AddChangeListener([&](const TGIS_Extent&) { seen << line->IsSelected(); });
    SelectShapeByUID(*main->GIS, QStringLiteral("roads"), 3, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 5; }, testsupport::kPatienceMs));
    // The extra wait lets a surplus sixth change arrive and fail the comparison: one selection,
    // then two off and on pairs, make five.
    QTest::qWait(50);
    roads->RemoveChangeListener(listener);
    EXPECT_EQ(seen, (QList<bool>{true, false, true, false, true}));
    EXPECT_TRUE(line->IsSelected());
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_UID, 3);

    // Without the flag: selected once, no flash.
    seen.clear();
    // Done before the second listener is attached, so this change is not recorded.
    roads->GetShape(1)->SetSelected(false);
    const int quiet = roads->AddChangeListener([&](const TGIS_Extent&) { seen << roads->GetShape(1)->IsSelected(); });
    SelectShapeByUID(*main->GIS, QStringLiteral("roads"), 1, 0);
    QTest::qWait(100);
    roads->RemoveChangeListener(quiet);
    EXPECT_EQ(seen, QList<bool>{true});
}

TEST_F(ShapeFixture, ResetSelectionEndsTheEditThroughTheToggleAndEmptiesTheCandidates)
{
    const std::unique_ptr<TfrmSelectElement> select = CreateSelectElementWindow(*main);
    select->show();
    select->AddCandidateRow(QStringLiteral("roads"), QStringLiteral("道路"), 1);
    // The grid counts two rows even without candidates, so one candidate makes three and the
    // emptied grid at the end shows two.
    ASSERT_EQ(select->StringGrid1->rowCount(), 3);
    auto* editItem = select->findChild<QAction*>(QStringLiteral("popMenuSelectElementGridChangeEditMode"));
    ASSERT_NE(editItem, nullptr);
    auto* undoItem = main->findChild<QAction*>(QStringLiteral("menuItemUndo"));
    ASSERT_NE(undoItem, nullptr);

    // The edit works on the current shape, so one is set before toggling.
    SetCurrentShape(*roads->GetShape(1));
    ToggleShapeEditMode(0);
    ASSERT_TRUE(main->GIS->Editor()->InEdit());
    EXPECT_EQ(editItem->text(), QStringLiteral("編集を完了する(&E)"));
    EXPECT_TRUE(undoItem->isEnabled());

    ResetSelectionState();
    // The menu caption, the undo item and the viewer mode have to return along with the editor;
    // ending the edit in the editor alone would leave them behind.
    EXPECT_FALSE(main->GIS->Editor()->InEdit());
    EXPECT_EQ(editItem->text(), QStringLiteral("編集を開始する(&E)"));
    EXPECT_FALSE(undoItem->isEnabled());
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Select);
    EXPECT_EQ(select->StringGrid1->rowCount(), 2) << "the candidates of the old selection are gone";
    select->hide();
}

TEST_F(ShapeFixture, TheLabelEditorsUpdateResetsTheWholeSelectionState)
{
    // The label shows the NAME field, so the text typed in the form is expected back in that
    // field.
    roads->Params().Labels.Value = QStringLiteral("{NAME}");
    SelectShapeByUID(*main->GIS, QStringLiteral("roads"), 1, 0);
    ShowShapeInfo(*roads->GetShape(1));
    ASSERT_FALSE(main->editXY->text().isEmpty());
    TfrmModifyLabel form;
    // The form is used with this box as it is created, checked; the reset expected below is that
    // of the checked state.
    ASSERT_TRUE(form.ckCloseUnSelectAfterUpdate->isChecked());
    // The shape is loaded before the text is typed, and the click then writes to that shape.
    ASSERT_TRUE(form.LoadSelectedShapeLabel(roads->GetShape(1)));
    form.editLabel->setText(QStringLiteral("本線"));
    ASSERT_TRUE(form.bbtnStartClick());
    EXPECT_EQ(roads->GetShape(1)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("本線"));
    // The shape panels of the main window are emptied with the selection.
    EXPECT_EQ(GetCurrentShape(), nullptr);
    EXPECT_FALSE(roads->GetShape(1)->IsSelected());
    EXPECT_TRUE(main->editXY->text().isEmpty());
    EXPECT_TRUE(main->editLayerName->text().isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();
}

} // namespace
