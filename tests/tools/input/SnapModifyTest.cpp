// Snap tracing and the snap window, and the start of vertex editing.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisRenderer.h"
#include "kernel/widgets/GisEditor.h"
#include "shared/SettingsFrm.h"
#include "tools/input/ModifyElement.h"
#include "tools/input/SnapTrace.h"
#include "tools/input/snapfrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// One layer with one horizontal line from (100, 100) to (200, 100), so its ends, edge and midpoint
// (150, 100) are easy to work out. The snap window is created after the layer and starts hidden.
struct SnapFixture : InputToolFixture {
    TGIS_LayerVector* lines = nullptr;
    void SetUp() override
    {
        InputToolFixture::SetUp();
        lines = addLayer("lines", TGIS_ShapeType::Arc);
        lines->SetCaption("路線");
        TGIS_Shape* s = lines->CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint({100, 100});
        s->AddPoint({200, 100});
        EnsureSnapWindow(nullptr);
    }
    void TearDown() override
    {
        // The window goes while the viewer, link and settings still exist. Deleting it also saves
        // its section, so this must come before the base TearDown.
        delete SnapWindow();
        InputToolFixture::TearDown();
    }
    TfrmSnap& w() { return *SnapWindow(); }
    void traceAt(double x, double y)
    {
        ToolEvent ev = at(x, y);
        // A plain move has no button down, whereas at() fills in the left one.
        ev.button = Qt::NoButton;
        SnapTraceMouseMove(ev);
    }
};

TEST_F(SnapFixture, ToggleActsOnlyWhileTheWindowIsShown)
{
    // An empty text flips the box, which is unchecked here, so a toggle that ignored the hidden
    // window would show.
    ToggleSnapTrace(QString());
    EXPECT_FALSE(w().ckAutosnap->isChecked()) << "hidden: nothing changes";
    w().show();
    struct Row {
        QString text;
        bool before, after;
    } rows[] = {{"", false, true}, {"", true, false}, {"on", false, true}, {"ON", true, true},
                {"Off", true, false}, {"yes", true, false}};
    for (const Row& r : rows) {
        // Set directly so that each row starts from its own state and not from the result of the
        // row before.
        w().ckAutosnap->setChecked(r.before);
        ToggleSnapTrace(r.text);
        EXPECT_EQ(w().ckAutosnap->isChecked(), r.after) << r.text.toStdString() << " from " << r.before;
    }
}

TEST_F(SnapFixture, WindowShownAtTheLastSaveComesBackShownWithItsList)
{
    w().show();
    w().resize(420, 200);
    EXPECT_EQ(w().height(), 83) << "only the width follows the user";
    // Simulates closing and starting again: deletion stores width and visibility, and the new
    // window reads them back. The count of 2 is the placeholder plus the one layer, so a window
    // restored as shown also fills its list.
    delete SnapWindow(); // saves the section
    EnsureSnapWindow(nullptr);
    EXPECT_TRUE(w().isVisible());
    EXPECT_EQ(w().width(), 420);
    EXPECT_EQ(w().cmbTargetSnapLayer->count(), 2);
}

TEST_F(SnapFixture, ListShowsDisplayNamesAndChoosingALayerTurnsTracingOn)
{
    w().show();
    ASSERT_EQ(w().cmbTargetSnapLayer->count(), 2);
    EXPECT_EQ(w().cmbTargetSnapLayer->itemText(0), kSnapLayerPlaceholder);
    EXPECT_EQ(w().cmbTargetSnapLayer->itemText(1), QStringLiteral("lines@路線"));
    auto* editor = dynamic_cast<TGIS_Editor*>(gis->Editor());
    w().cmbTargetSnapLayer->setCurrentIndex(1);
    EXPECT_EQ(editor->SnapLayer(), lines) << "found by the text before @";
    EXPECT_TRUE(w().ckAutosnap->isChecked());
    // Going back to the placeholder removes the snap layer from the editor, but the trace box was
    // turned on by the first choice and must not be turned off again.
    w().cmbTargetSnapLayer->setCurrentIndex(0);
    EXPECT_EQ(editor->SnapLayer(), nullptr);
    EXPECT_TRUE(w().ckAutosnap->isChecked()) << "the placeholder leaves the box as it is";
}

TEST_F(SnapFixture, TracingLandsOnVertexEdgeAndMidpointAndOffTargetsOnThePointer)
{
    w().show();
    w().cmbTargetSnapLayer->setCurrentIndex(1);
    auto* editor = dynamic_cast<TGIS_Editor*>(gis->Editor());
    // The margin is in twips, 15 to a pixel: 150 / 15 = 10 pixels, which is also 10 map units in
    // this view.
    editor->SetSnapMargin(150); // 10 pixels
    struct Row {
        QToolButton* kind;
        TGIS_Point pointer, expected;
        int type;
    } rows[] = {{w().spdbtnSnapEndPoint, {103, 102}, {100, 100}, 1},
                {w().spdbtnSnapOnLine, {130, 104}, {130, 100}, 2},
                {w().spdbtnSnapCenterLine, {147, 103}, {150, 100}, 4}};
    for (const Row& r : rows) {
        // The kind button is clicked before the move, because the move does the search with the
        // kind in force.
        r.kind->click();
        traceAt(r.pointer.X, r.pointer.Y);
        ASSERT_TRUE(brevant_setting.SNAP_USETRACING) << r.type;
        EXPECT_EQ(brevant_setting.SNAP_TRACETYPE, r.type);
        EXPECT_NEAR(ToolEventPoint(r.pointer).X, r.expected.X, 1e-6);
        EXPECT_NEAR(ToolEventPoint(r.pointer).Y, r.expected.Y, 1e-6);
    }
    // Away from every target the stale point is not used.
    traceAt(300, 300);
    EXPECT_FALSE(brevant_setting.SNAP_USETRACING);
    EXPECT_EQ(ToolEventPoint(TGIS_Point(300, 300)), TGIS_Point(300, 300));
    // With the trace box off the pointer is used even after a hit.
    traceAt(103, 102);
    w().ckAutosnap->setChecked(false);
    EXPECT_EQ(ToolEventPoint(TGIS_Point(103, 102)), TGIS_Point(103, 102));
}

// The marker and the clicks never take a vertex of a shape that was moved or
// deleted after the pointer found it: the repaint that follows looks again.
TEST_F(SnapFixture, AMovedOrDeletedShapeIsNotOfferedAfterTheRepaint)
{
    w().show();
    w().cmbTargetSnapLayer->setCurrentIndex(1);
    auto* editor = dynamic_cast<TGIS_Editor*>(gis->Editor());
    editor->SetSnapMargin(150); // 10 pixels
    int drawn = 0;
    // Counts a paint only if the flag was set before it and is still set after it, that is, if the
    // repeated search found the target again. The local counter is captured by reference, so no
    // repaint may follow this test's body.
    QObject::connect(gis.get(), &TGIS_ViewerWnd::PaintExtra, gis.get(), [this, &drawn](TGIS_Renderer& r) {
        const bool before = brevant_setting.SNAP_USETRACING;
        SnapTracePaintExtra(r, gis.get());
        drawn += before && brevant_setting.SNAP_USETRACING;
    });
    auto repaint = [this] { gis->RenderToImage(QSize(400, 400), 96.0, TGIS_Extent(0, 0, 400, 400), true); };

    // Finds the line's end (100, 100); the repaints that follow happen without any mouse move.
    traceAt(103, 102);
    ASSERT_TRUE(brevant_setting.SNAP_USETRACING);
    repaint();
    EXPECT_EQ(drawn, 1) << "unchanged: the marker stays";

    // GetShape and DeleteShape take the shape's UID, which is 1 for the first shape, whereas
    // ShapeAt takes an index from 0.
    TGIS_Shape* shape = lines->GetShape(1);
    // The end is now at (100, 150), about 48 units from the pointer and far beyond the margin of
    // 10, so the search during the repaint must fail.
    shape->Move(0, 50);
    lines->RecalcExtent();
    repaint();
    EXPECT_FALSE(brevant_setting.SNAP_USETRACING) << "moved away";
    EXPECT_EQ(ToolEventPoint(TGIS_Point(103, 102)), TGIS_Point(103, 102));

    // A fresh move near the new place finds the moved vertex, which sets up the same check for
    // deletion.
    traceAt(103, 152);
    ASSERT_TRUE(brevant_setting.SNAP_USETRACING);
    EXPECT_EQ(brevant_setting.SNAP_TRACEPOINT, TGIS_Point(100, 150));
    ASSERT_TRUE(lines->DeleteShape(1));
    repaint();
    EXPECT_FALSE(brevant_setting.SNAP_USETRACING) << "deleted";
    EXPECT_EQ(ToolEventPoint(TGIS_Point(103, 152)), TGIS_Point(103, 152));
}

TEST_F(SnapFixture, SettingsFallBackAndTheLabelUsesSafeDecimals)
{
    // ApplySnapSettings reads the fields of this form, so it has to stay alive for all the calls
    // below.
    TfrmSettings settings;
    // Neither text is a number, so both defaults apply. The default margin of 225 twips shows as
    // 225 / 15 = 15 px.
    settings.editSnapMargin->setText("abc");
    settings.editSnapGridspace->setText("x1");
    ApplySnapSettings();
    auto* editor = dynamic_cast<TGIS_Editor*>(gis->Editor());
    EXPECT_EQ(editor->SnapMargin(), 225);
    EXPECT_DOUBLE_EQ(editor->SnapGridSpacing(), 0.00001);
    // The margin is in twips; the status bar shows the pixels it reaches.
    EXPECT_EQ(w().StatusBar1->text(), QStringLiteral("マージン:15 px グリッド幅:0.00001000"));
    EXPECT_TRUE(settings.editSnapMargin->toolTip().contains(QStringLiteral("twip")));
    settings.editSnapMargin->setText("150");
    settings.editSnapGridspace->setText("0.5");
    ApplySnapSettings();
    EXPECT_EQ(editor->SnapMargin(), 150);
    EXPECT_EQ(w().StatusBar1->text(), QStringLiteral("マージン:10 px グリッド幅:0.50000000"));

    struct Row {
        QString option;
        int decimals;
    } rows[] = {{"3", 3}, {"0", 0}, {"15", 15}, {"16", 4}, {"-1", 4}, {"%s%n", 4}, {"", 4}};
    for (const Row& r : rows)
        EXPECT_EQ(SnapLabelDecimals(r.option), r.decimals) << r.option.toStdString();
    EXPECT_EQ(SnapLabelText(1, {100, 200}, 3), QStringLiteral("頂点 (100.000,200.000)"));
    EXPECT_EQ(SnapLabelText(3, {1.5, 2}, 1), QStringLiteral("交差部 (1.5,2.0)"));
}

// Goes through each return code in turn: -1 without a current shape, -3 when the editor refuses,
// -2 for a read-only layer and 0 when editing starts.
TEST_F(SnapFixture, ModifyElementCodesAndTheEditorsGestures)
{
    TGIS_Shape* current = nullptr;
    // Captures the local variable by reference, so changing current below changes what the tool
    // sees. TearDown replaces the host and drops the callback.
    ToolHost().currentShape = [&] { return current; };
    EXPECT_EQ(StartModifyElement(*gis, 0), -1);
    current = lines->ShapeAt(0);
    brevant_setting.CURRENT_ELEMENT_UID = int(current->Uid());
    // The line has one part, index 0, so part 3 does not exist.
    EXPECT_EQ(StartModifyElement(*gis, 3), -3) << "the editor refuses a part out of range";
    EXPECT_EQ(link.last(), QStringLiteral("頂点編集 > 編集できませんでした"));
    lines->SetReadOnly(true);
    current->SetSelected(true);
    EXPECT_EQ(StartModifyElement(*gis, 0), -2);
    // The selection is cleared even though the edit is refused.
    EXPECT_FALSE(current->IsSelected());
    lines->SetReadOnly(false);

    ASSERT_EQ(StartModifyElement(*gis, 0), 0);
    EXPECT_EQ(gis->Mode(), TGIS_ViewerMode::Edit);
    EXPECT_EQ(link.last(), QStringLiteral("頂点編集 > UID:%1 の要素を編集中").arg(current->Uid()));
    auto* editor = dynamic_cast<TGIS_Editor*>(gis->Editor());
    EXPECT_EQ(editor->EditingPointsStyle().SelectedPoints.Pen.Width, 4);
    EXPECT_EQ(editor->EditingPointsStyle().SelectedPoints.Pen.Color, 0xFFFF0000u);
    // Moves the second vertex, so the line now runs from (100, 100) to (200, 150).
    driver->Drag({200, 100}, {200, 150});
    EXPECT_EQ(editor->Geometry()[0].back(), TGIS_Point3D(200, 150));
    // Midpoint of the moved line: (100 + 200) / 2 = 150 and (100 + 150) / 2 = 125. It depends on
    // the drag before it.
    driver->Click({150, 125}); // on the edge: inserts a vertex
    EXPECT_EQ(editor->Geometry()[0].size(), 3u);
    editor->Undo();
    EXPECT_EQ(editor->Geometry()[0].size(), 2u);
    editor->Redo();
    EXPECT_EQ(editor->Geometry()[0].size(), 3u);
    // Redo has put the vertex back at this place, so a Ctrl click hits it and not the edge.
    driver->Click({150, 125}, Qt::LeftButton, Qt::ControlModifier); // deletes it
    EXPECT_EQ(editor->Geometry()[0].size(), 2u);
    // The checks so far read the editor's own geometry; after EndEdit the layer's shape must hold
    // the dragged vertex.
    editor->EndEdit();
    EXPECT_EQ(lines->ShapeAt(0)->GetPoint(0, 1), TGIS_Point(200, 150));
}

} // namespace
