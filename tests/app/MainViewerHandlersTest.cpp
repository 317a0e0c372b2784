// The main viewer's fan-out table: the order of every event type, and which
// handlers act for a click in the cases the tools' chains depend on.
#include "app/MainViewerHandlers.h"

#include "app/AppTestSupport.h"
#include "app/MainFrm.h"
#include "app/MainStatusBar.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/brevant_header.h"
#include "support/ViewerTestDriver.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

namespace m = brevant_mode;
using VM = TGIS_ViewerMode;

// Keeps the rows in table order, so comparing the result with a list checks the order as well as
// the names.
QStringList names(const std::vector<ViewerEventBus::MouseRow>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.name;
    return out;
}

// Runs the real handler table without a main window. Each mouse row's handler is replaced by a
// recorder, while the rest of the row stays as registered, so the tests see which rows the bus
// picks and in what order, not what the tools do. The inputs are brevant_setting.CURRENT_mode for
// the tool and the member mode for the viewer.
struct ViewerTableFixture : ::testing::Test {
    TGIS_ViewerMode mode = VM::Select;
    QStringList acted;
    QStringList status;
    // The second callback reads the member at the time of the call, so a test or an effect can
    // change the viewer mode between events or during one. The third collects the prompts, which
    // would otherwise go to a status bar.
    ViewerEventBus bus{{[] { return false; }, [this] { return mode; },
                        [this](const QString& s) { status << s; }, {}}};
    // Side effects some recorders perform, by handler name.
    QHash<QString, std::function<void(ToolEvent&)>> effects;

    void SetUp() override
    {
        brevant_setting = Tbrevant_setting{};
        registerMainViewerHandlers(bus, {});
        // Every row records (bound or not), so the whole table is visible.
        for (auto kind : {ViewerEventKind::MouseDown, ViewerEventKind::MouseMove, ViewerEventKind::MouseUp}) {
            // The rows are taken by reference: the new handler has to land in the bus's own table,
            // not in a copy.
            for (auto& row : bus.MouseRows(kind)) {
                const QString name = row.name;
                // The name is captured by value because the recorder outlives this loop.
                row.handler = [this, name](ToolEvent& ev) {
                    acted << name;
                    // Effects are looked up when the event runs, so a test can add them after
                    // SetUp. The name is recorded first, so it stays in the list whatever the
                    // effect then changes.
                    if (auto it = effects.find(name); it != effects.end())
                        (*it)(ev);
                };
            }
        }
    }
    void TearDown() override { brevant_setting = Tbrevant_setting{}; }

    // Sends one press and returns the names it reached. The list is emptied first, so each result
    // covers a single event; the collected prompts in status are not cleared.
    QStringList down(Qt::MouseButton button)
    {
        acted.clear();
        ToolEvent ev;
        ev.button = button;
        bus.MouseDown(ev);
        return acted;
    }
    QStringList up(Qt::MouseButton button)
    {
        acted.clear();
        ToolEvent ev;
        ev.button = button;
        bus.MouseUp(ev);
        return acted;
    }
    QStringList move()
    {
        acted.clear();
        ToolEvent ev;
        bus.MouseMove(ev);
        return acted;
    }
};

// The order is part of the behaviour: several rows can act for one event, and an earlier one can
// change the mode that later rows depend on. A new handler therefore has to be entered here at its
// exact place.
TEST_F(ViewerTableFixture, EveryEventTypeKeepsItsOrder)
{
    // Where a tool has both rows, its MouseDown stands before its RightClick. A right click that
    // reaches both, as in measuring, thus sets the last vertex before it ends the shape.
    const QStringList mouseDown{
        "SingleSelectMouseDown", "SelectRightClick", "CenterOnMiddleClick", "MultiSelectMouseDown",
        "AutoSelectMouseDown", "ToleranceMouseDown", "PrintAreaMouseDown", "MeasureMouseDown", "MeasureRightClick",
        "AttachRasterMouseDown", "GetRotateMouseDown", "GetRotateRightClick", "RotateElementMouseDown",
        "RotateElementRightClick", "RotateAboutOriginMouseDown", "RotateAboutOriginRightClick",
        "MoveElementRightClick", "PasteElementMouseDown", "PasteElementRightClick", "GetCopyElementMouseDown",
        "ModifyElementMouseDown", "ModifyElementRightClick", "CreateLineMouseDown", "CreateLineRightClick",
        "CreatePolygonMouseDown", "CreatePolygonRightClick", "CreatePointMouseDown", "CreatePointRightClick",
        "CreateAngledPointMouseDown", "CreateAngledPointRightClick", "CreateTextMouseDown", "CreateTextRightClick",
        "CreateAngledTextMouseDown", "CreateAngledTextRightClick", "ParallelRotateSymbolMouseDown",
        "PaperPolygonMouseDown", "PaperPolygonRightClick", "GMSyncMouseDown", "CherryPickMouseDown",
        "RotateLineMouseDown", "RotateLineRightClick", "GCPMouseDown", "GCPRightClick", "SplitShapeMouseDown",
        "SplitShapeRightClick", "MovaMouseDown", "MovaRightClick", "KyotaiMouseDown", "KyotaiRightClick",
        "KyotaiSunpoMouseDown", "KyotaiSunpoRightClick"};
    // SnapTraceMouseMove stands before the measuring and drawing moves, which can then use its
    // snap point, and ShowMouseCoordinates closes the list.
    const QStringList mouseMove{
        "MultiSelectMouseMove", "AutoSelectMouseMove", "ToleranceMouseMove", "SnapTraceMouseMove",
        "PrintAreaMouseMove", "MeasureMouseMove", "MoveElementMouseMove", "RotateAboutOriginMouseMove",
        "CreateLineMouseMove", "CreatePolygonMouseMove", "PaperPolygonMouseMove", "SplitShapeMouseMove",
        "MovaMouseMove", "ShowMouseCoordinates"};
    const QStringList mouseUp{
        "SingleSelectMouseUp", "ToleranceMouseUp", "MultiSelectMouseUp", "AutoSelectMouseUp", "PrintAreaMouseUp",
        "MoveElementMouseUp", "SelectRightButtonUp", "PaperPolygonMouseUp", "PaperPolygonRightButtonUp"};
    const QStringList paint{
        "MultiSelectPaintExtra", "AutoSelectPaintExtra", "TolerancePaintExtra", "SnapTracePaintExtra",
        "PrintAreaPaintExtra", "MeasurePaintExtra", "CreateLinePaintExtra", "CreatePolygonPaintExtra",
        "PaperPolygonPaintExtra", "RotateAboutOriginPaintExtra", "SplitShapePaintExtra"};

    EXPECT_EQ(names(bus.MouseRows(ViewerEventKind::MouseDown)), mouseDown);
    EXPECT_EQ(names(bus.MouseRows(ViewerEventKind::MouseMove)), mouseMove);
    EXPECT_EQ(names(bus.MouseRows(ViewerEventKind::MouseUp)), mouseUp);
    // Paint rows come from a separate accessor and the fixture puts no recorders in them, so just
    // their names and order are compared.
    QStringList paintNames;
    for (const auto& r : bus.PaintRows())
        paintNames << r.name;
    EXPECT_EQ(paintNames, paint);
}

// One press and the handlers expected for it. The acted list leaves out SingleSelectMouseDown,
// which the loop below puts in front of every case.
struct ClickCase {
    const char* what;
    // The tool mode and the viewer mode are separate conditions: a line vertex is taken in Edit
    // but not in Select, while the right click that ends the line also works in Drag.
    QLatin1StringView mode;
    TGIS_ViewerMode viewerMode;
    Qt::MouseButton button;
    QStringList acted;
};

TEST_F(ViewerTableFixture, ClickReachesTheHandlersOfItsMode)
{
    const ClickCase cases[] = {
        {"multi-selection left click: only the multi-selection", m::MULTI_SELECT, VM::Select, Qt::LeftButton,
         {"MultiSelectMouseDown"}},
        {"selection right click", m::SINGLE_SELECT, VM::Select, Qt::RightButton, {"SelectRightClick"}},
        {"middle click centres while a line is drawn", m::CREATE_NEWELEMENT_LINE, VM::Edit, Qt::MiddleButton,
         {"CenterOnMiddleClick"}},
        {"line vertex", m::CREATE_NEWELEMENT_LINE, VM::Edit, Qt::LeftButton, {"CreateLineMouseDown"}},
        {"line vertex not taken in Select", m::CREATE_NEWELEMENT_LINE, VM::Select, Qt::LeftButton, {}},
        {"line end in any viewer mode", m::CREATE_NEWELEMENT_LINE, VM::Drag, Qt::RightButton, {"CreateLineRightClick"}},
        {"measure right: vertex and end", m::MEASURE_DISTANCE_WITH_POLYGON, VM::Edit, Qt::RightButton,
         {"MeasureMouseDown", "MeasureRightClick"}},
        {"measure middle: vertex and centring", m::MEASURE_DISTANCE_WITH_LINE, VM::Edit, Qt::MiddleButton,
         {"CenterOnMiddleClick", "MeasureMouseDown"}},
        {"split line right", m::SPLIT_SHAPE_WITH_LINE, VM::Edit, Qt::RightButton,
         {"SplitShapeMouseDown", "SplitShapeRightClick"}},
        {"split polygon right", m::SPLIT_SHAPE_WITH_POLYGON, VM::Edit, Qt::RightButton, {"SplitShapeRightClick"}},
        {"repeated point input", m::CREATE_NEWELEMENT_POINT_REPEAT, VM::Edit, Qt::LeftButton,
         {"CreatePointMouseDown"}},
        {"railway housing, any viewer mode", m::Kivo_CREATE_NEWKYOTAI_REPEAT, VM::Drag, Qt::LeftButton,
         {"KyotaiMouseDown"}},
        {"rotate about origin right", m::ROTATE_ELEMENT_LINE_MOVEMOUSE, VM::Select, Qt::RightButton,
         {"RotateAboutOriginMouseDown", "RotateAboutOriginRightClick"}},
        {"rotate about origin right, fixed variant", m::ROTATE_ELEMENT_LINE, VM::Select, Qt::RightButton,
         {"RotateAboutOriginMouseDown"}},
        {"paper frame right", m::CREATE_PAPERPOLYGON, VM::Select, Qt::RightButton, {"PaperPolygonRightClick"}},
        {"GCP", m::ADD_TRANSFORM_GCP, VM::Edit, Qt::LeftButton, {"GCPMouseDown"}},
        {"web map sync", m::DISPLAY_GISPOINT_TO_GOOGLEMAP, VM::Zoom, Qt::LeftButton, {"GMSyncMouseDown"}},
    };
    // No effects are set here, so a case cannot change the modes for the next one. For the right
    // click in polygon measuring, the full expectation is SingleSelectMouseDown, MeasureMouseDown,
    // MeasureRightClick.
    for (const ClickCase& c : cases) {
        brevant_setting.CURRENT_mode = c.mode;
        mode = c.viewerMode;
        // The selection's first steps (the viewer mode kept for the release, the
        // prompt of a UserDefined viewer) come first in every tool mode.
        EXPECT_EQ(down(c.button), QStringList{"SingleSelectMouseDown"} + c.acted) << c.what;
    }
}

TEST_F(ViewerTableFixture, ModeSwitchInsideAClickDoesNotRunTheNextTool)
{
    // The pick switches to pasting with the viewer in Edit: the paste row comes
    // earlier, so the same click does not paste.
    effects["GetCopyElementMouseDown"] = [this](ToolEvent&) {
        brevant_setting.CURRENT_mode = m::PASTE_ELEMENT;
        mode = VM::Edit;
    };
    // The viewer mode is still the fixture's Select for the first press; the effect moves it to
    // Edit.
    brevant_setting.CURRENT_mode = m::GET_COPY_ELEMENT;
    EXPECT_EQ(down(Qt::LeftButton), (QStringList{"SingleSelectMouseDown", "GetCopyElementMouseDown"}));
    // Both modes set by the first press still hold, so the same button now reaches the paste row
    // and no longer the pick.
    EXPECT_EQ(down(Qt::LeftButton), (QStringList{"SingleSelectMouseDown", "PasteElementMouseDown"}));
}

TEST_F(ViewerTableFixture, UserDefinedViewerModeGivesThePromptInEveryToolMode)
{
    mode = VM::UserDefined;
    brevant_setting.CURRENT_mode = m::SINGLE_SELECT;
    // The recorder in this row writes nothing to status, so the prompt checked below has to come
    // from outside the replaced handler body.
    EXPECT_EQ(down(Qt::LeftButton), QStringList{"SingleSelectMouseDown"});
    // last() must not be called on an empty list, so this has to stop the test first.
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.last(), kUserDefinedModePrompt);
}

TEST_F(ViewerTableFixture, MoveUpAndPaintKeepTheirEveryModeHandlers)
{
    brevant_setting.CURRENT_mode = m::MEASURE_DISTANCE_WITH_LINE;
    mode = VM::Edit;
    // The snap point of this very move is there before the tool's move runs.
    EXPECT_EQ(move(), (QStringList{"SnapTraceMouseMove", "MeasureMouseMove", "ShowMouseCoordinates"}));

    brevant_setting.CURRENT_mode = m::CREATE_PAPERPOLYGON;
    mode = VM::Select;
    EXPECT_EQ(up(Qt::RightButton), (QStringList{"SelectRightButtonUp", "PaperPolygonRightButtonUp"}));
    // Despite its name, SelectRightButtonUp is reached by a left release too. Only the paper
    // frame's own row changes with the button.
    EXPECT_EQ(up(Qt::LeftButton), (QStringList{"SelectRightButtonUp", "PaperPolygonMouseUp"}));

    brevant_setting.CURRENT_mode = m::MOVE_ELEMENT;
    // Here the tool's row comes before SelectRightButtonUp, the reverse of the paper frame,
    // because the rows run in table order and not by kind.
    EXPECT_EQ(up(Qt::LeftButton), (QStringList{"MoveElementMouseUp", "SelectRightButtonUp"}));
    mode = VM::Edit;
    // With the viewer in Edit the same release reaches no row at all, not even
    // SelectRightButtonUp.
    EXPECT_TRUE(up(Qt::LeftButton).isEmpty());
}

// On the real main window: a press in another tool mode keeps the viewer's mode
// for the selection's release and gives the prompt of a UserDefined viewer.
struct SelectionFirstSteps : MainWindowFixture {};

TEST_F(SelectionFirstSteps, RunOnThePressOfEveryToolMode)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName("pts");
    TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint(TGIS_Point(50, 50));
    main->GIS->Add(std::move(layer));
    // Declared after the fixture's window, so it is destroyed before the main window it was
    // created for.
    const std::unique_ptr<TfrmSelectElement> select = CreateSelectElementWindow(*main);
    // At one pixel per unit, the presses at (100,100) fall about 70 pixels from the point at
    // (50,50), well away from the shape.
    driver->SetOnePixelPerUnit();

    // Starts from a value other than Drag, so the check after the press can pass only if the press
    // stored the viewer's mode.
    select->bkup_viewermode = VM::Select;
    brevant_setting.CURRENT_mode = m::MOVE_ELEMENT;
    main->GIS->SetMode(VM::Drag);
    driver->Press(TGIS_Point(100, 100));
    EXPECT_EQ(select->bkup_viewermode, VM::Drag);
    // The release completes the first click before the tool and viewer modes are changed for the
    // second.
    driver->Release(TGIS_Point(100, 100));

    brevant_setting.CURRENT_mode = m::CREATE_NEWELEMENT_LINE;
    main->GIS->SetMode(VM::UserDefined);
    // Clears the prompt panel, so the text found after the press was written by that press.
    main->StatusBar1->setPanelText(1, QString());
    driver->Press(TGIS_Point(100, 100));
    EXPECT_EQ(select->bkup_viewermode, VM::UserDefined);
    EXPECT_EQ(main->StatusBar1->panelText(1), kUserDefinedModePrompt);
    driver->Release(TGIS_Point(100, 100));
}

} // namespace
