/*
 * Wires the main viewer's events to the tools. registerMainViewerHandlers first installs the hooks
 * through which the tools reach the current shape, macros, command files and the main window, then
 * adds rows to the bus, each pairing a handler with a guard of tool modes, viewer mode and mouse
 * button. An event walks its rows in the order they were added, so one press can match two
 * handlers of the same tool. CreateSelectElementWindow installs the selection's hooks and then
 * makes its window. The hooks live in shared hosts, so a later installation replaces an earlier
 * one.
 */
#include "app/MainViewerHandlers.h"

#include "app/CommandFile.h"
#include "app/CurrentShape.h"
#include "app/MacroCommand.h"
#include "app/MainFileCommands.h"
#include "app/MainFrm.h"
#include "app/NewLayerWindow.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/widgets/GisControlAttributes.h"

#include <QPointer>
#include <QTabWidget>

#include "data/selection/DragSelect.h"
#include "data/selection/SelectElement.h"
#include "tools/edit/CherryPick.h"
#include "tools/edit/CopyPasteElement.h"
#include "tools/input/LinePolygonInput.h"
#include "tools/edit/Measure.h"
#include "tools/input/ModifyElement.h"
#include "tools/edit/MoveElement.h"
#include "tools/edit/SharedVertexMove.h"
#include "tools/edit/PaperPolygon.h"
#include "tools/input/PointTextInput.h"
#include "tools/edit/RotateAboutOrigin.h"
#include "tools/edit/RotateLine.h"
#include "tools/edit/RotateSymbol.h"
#include "tools/input/SnapTrace.h"
#include "tools/edit/SplitShape.h"
#include "tools/ToolHost.h"
#include "tools/clients/Kyotai.h"
#include "views/GCPInput.h"
#include "views/GMSync.h"
#include "views/PrintArea.h"
#include "views/SheetRasters.h"
#include "views/ViewHost.h"
#include "shared/brevant_header.h"

namespace {

namespace m = brevant_mode;
using VM = TGIS_ViewerMode;

constexpr Qt::MouseButton L = Qt::LeftButton;
constexpr Qt::MouseButton R = Qt::RightButton;
constexpr Qt::MouseButton M = Qt::MiddleButton;
// Qt::NoButton stands for no condition on the button here, not for an event without a button.
constexpr Qt::MouseButton Any = Qt::NoButton;

// Builds the condition of a row. An empty mode list lets the handler run in every tool mode, and a
// missing viewer mode in every viewer mode. The defaults leave viewer mode and button open, so
// guard({}) matches every event of its kind.
HandlerGuard guard(QList<QLatin1StringView> modes, std::optional<TGIS_ViewerMode> viewerMode = std::nullopt,
                   Qt::MouseButton button = Any)
{
    return HandlerGuard{std::move(modes), viewerMode, button};
}

// What the tools reach of the main window.
void installToolHost()
{
    // Starts from an empty host that replaces the installed one as a whole: a hook not set here is
    // lost, apart from rubberBandColor, which is copied over below.
    TToolHost host;
    host.currentShape = [] { return GetCurrentShape(); };
    host.clearWorkLayers = [](TGIS_ViewerWnd& viewer) { ClearWorkLayers(viewer); };
    host.executeMacroCommand = [](const QString& line) { return ExecuteMacroCommand(line); };
    host.runCommandFile = [](const QString& file) { return RunCommandFile(file); };
    host.activateMainWindow = [] {
        // frmMain is read at each call, not at installation, so the hook may be installed before
        // the window exists and does nothing without it.
        if (frmMain) {
            frmMain->raise();
            frmMain->activateWindow();
        }
    };
    // A colour source a test installed stays.
    host.rubberBandColor = ToolHost().rubberBandColor;
    SetToolHost(std::move(host));
    // Control points take the snap-traced point like every other tool.
    GCPInputHost().eventPoint = [](const ToolEvent& ev) { return ToolEventPoint(ev); };
    // The web-map window sends the positions picked on its page as macro lines.
    TViewHost views;
    views.executeMacroCommand = [](const QString& line) { return ExecuteMacroCommand(line); };
    SetViewHost(std::move(views));
    InstallNewLayerWindow();
}

} // namespace

void registerMainViewerHandlers(ViewerEventBus& bus, const MainViewerOwnHandlers& own)
{
    installToolHost();
    // Mouse down.
    // Its first steps (the viewer mode kept for the release, the UserDefined
    // prompt) run in every tool mode; it selects only in SINGLE_SELECT.
    bus.AddMouseDown(QStringLiteral("SingleSelectMouseDown"), guard({}, std::nullopt, Any), &SingleSelectMouseDown);
    bus.AddMouseDown(QStringLiteral("SelectRightClick"), guard({m::SINGLE_SELECT}, std::nullopt, R), &SelectRightClick);
    // Comes from the main window through own and names no tool mode, so a middle press reaches it
    // during any tool.
    bus.AddMouseDown(QStringLiteral("CenterOnMiddleClick"), guard({}, std::nullopt, M), own.centerOnMiddleClick);
    bus.AddMouseDown(QStringLiteral("MultiSelectMouseDown"), guard({m::MULTI_SELECT}, std::nullopt, Any), &MultiSelectMouseDown);
    bus.AddMouseDown(QStringLiteral("AutoSelectMouseDown"), guard({m::AUTO_SELECT}, std::nullopt, Any), &AutoSelectMouseDown);
    bus.AddMouseDown(QStringLiteral("ToleranceMouseDown"), guard({m::SET_SELECTTOLERANCE}, std::nullopt, Any), &ToleranceMouseDown);
    bus.AddMouseDown(QStringLiteral("PrintAreaMouseDown"), guard({m::PRINTAREA_SELECT_RECTANGLE}, VM::Select, L), &PrintAreaMouseDown);
    // The button is open here, so a right press in Edit matches this row and then
    // MeasureRightClick. In another viewer mode only MeasureRightClick is left, which takes the
    // right press in every viewer mode.
    bus.AddMouseDown(QStringLiteral("MeasureMouseDown"), guard({m::MEASURE_DISTANCE_WITH_LINE, m::MEASURE_DISTANCE_WITH_POLYGON}, VM::Edit, Any), &MeasureMouseDown);
    bus.AddMouseDown(QStringLiteral("MeasureRightClick"), guard({m::MEASURE_DISTANCE_WITH_LINE, m::MEASURE_DISTANCE_WITH_POLYGON}, std::nullopt, R), &MeasureRightClick);
    bus.AddMouseDown(QStringLiteral("AttachRasterMouseDown"), guard({m::ATTACH_RASTER_SINGLE_IN_POLYGON}, VM::Select, L), &AttachRasterMouseDown);
    bus.AddMouseDown(QStringLiteral("GetRotateMouseDown"), guard({m::GET_ROTATE_FROM_ELEMENT}, VM::Select, L), &GetRotateMouseDown);
    bus.AddMouseDown(QStringLiteral("GetRotateRightClick"), guard({m::GET_ROTATE_FROM_ELEMENT}, VM::Select, R), &GetRotateRightClick);
    bus.AddMouseDown(QStringLiteral("RotateElementMouseDown"), guard({m::ROTATE_ELEMENT}, VM::Edit, L), &RotateElementMouseDown);
    bus.AddMouseDown(QStringLiteral("RotateElementRightClick"), guard({m::ROTATE_ELEMENT}, VM::Edit, R), &RotateElementRightClick);
    // In ROTATE_ELEMENT_LINE_MOVEMOUSE a right press matches this row and the next; in
    // ROTATE_ELEMENT_LINE it matches this one alone. This handler gets each button in both modes.
    bus.AddMouseDown(QStringLiteral("RotateAboutOriginMouseDown"), guard({m::ROTATE_ELEMENT_LINE, m::ROTATE_ELEMENT_LINE_MOVEMOUSE}, std::nullopt, Any), &RotateAboutOriginMouseDown);
    bus.AddMouseDown(QStringLiteral("RotateAboutOriginRightClick"), guard({m::ROTATE_ELEMENT_LINE_MOVEMOUSE}, std::nullopt, R), &RotateAboutOriginRightClick);
    // MOVE_ELEMENT has no left-press row of its own: its left button is handled on release, by
    // MoveElementMouseUp, and the way between by MoveElementMouseMove.
    bus.AddMouseDown(QStringLiteral("MoveElementRightClick"), guard({m::MOVE_ELEMENT}, VM::Select, R), &MoveElementRightClick);
    bus.AddMouseDown(QStringLiteral("PasteElementMouseDown"), guard({m::PASTE_ELEMENT}, VM::Edit, L), &PasteElementMouseDown);
    bus.AddMouseDown(QStringLiteral("PasteElementRightClick"), guard({m::PASTE_ELEMENT}, VM::Edit, R), &PasteElementRightClick);
    // Has to stay below the PASTE_ELEMENT rows. A left press in GET_COPY_ELEMENT passes them
    // unmatched before this handler changes the mode; placed above them, the same press could go
    // on into the paste.
    bus.AddMouseDown(QStringLiteral("GetCopyElementMouseDown"), guard({m::GET_COPY_ELEMENT}, VM::Select, L), &GetCopyElementMouseDown);
    bus.AddMouseDown(QStringLiteral("ModifyElementMouseDown"), guard({m::MODIFY_ELEMENT}, VM::Select, L), &ModifyElementMouseDown);
    bus.AddMouseDown(QStringLiteral("ModifyElementRightClick"), guard({m::MODIFY_ELEMENT}, VM::Edit, R), &ModifyElementRightClick);
    // The line, polygon, point and text tools follow one pattern: the left press needs Edit, the
    // right press counts in every viewer mode. With the viewer in Drag, for example, a left press
    // does not reach the tool, but a right press still does.
    bus.AddMouseDown(QStringLiteral("CreateLineMouseDown"), guard({m::CREATE_NEWELEMENT_LINE}, VM::Edit, L), &CreateLineMouseDown);
    bus.AddMouseDown(QStringLiteral("CreateLineRightClick"), guard({m::CREATE_NEWELEMENT_LINE}, std::nullopt, R), &CreateLineRightClick);
    bus.AddMouseDown(QStringLiteral("CreatePolygonMouseDown"), guard({m::CREATE_NEWELEMENT_POLYGON}, VM::Edit, L), &CreatePolygonMouseDown);
    bus.AddMouseDown(QStringLiteral("CreatePolygonRightClick"), guard({m::CREATE_NEWELEMENT_POLYGON}, std::nullopt, R), &CreatePolygonRightClick);
    // The single and the repeating mode share both handlers, so a further mode of this kind has to
    // be added to the left and the right row alike.
    bus.AddMouseDown(QStringLiteral("CreatePointMouseDown"), guard({m::CREATE_NEWELEMENT_POINT, m::CREATE_NEWELEMENT_POINT_REPEAT}, VM::Edit, L), &CreatePointMouseDown);
    bus.AddMouseDown(QStringLiteral("CreatePointRightClick"), guard({m::CREATE_NEWELEMENT_POINT, m::CREATE_NEWELEMENT_POINT_REPEAT}, std::nullopt, R), &CreatePointRightClick);
    bus.AddMouseDown(QStringLiteral("CreateAngledPointMouseDown"), guard({m::CREATE_NEWELEMENT_2PTPOINT, m::CREATE_NEWELEMENT_2PTPOINT_REPEAT}, VM::Edit, L), &CreateAngledPointMouseDown);
    bus.AddMouseDown(QStringLiteral("CreateAngledPointRightClick"), guard({m::CREATE_NEWELEMENT_2PTPOINT, m::CREATE_NEWELEMENT_2PTPOINT_REPEAT}, std::nullopt, R), &CreateAngledPointRightClick);
    bus.AddMouseDown(QStringLiteral("CreateTextMouseDown"), guard({m::CREATE_NEWELEMENT_TEXT}, VM::Edit, L), &CreateTextMouseDown);
    bus.AddMouseDown(QStringLiteral("CreateTextRightClick"), guard({m::CREATE_NEWELEMENT_TEXT}, std::nullopt, R), &CreateTextRightClick);
    bus.AddMouseDown(QStringLiteral("CreateAngledTextMouseDown"), guard({m::CREATE_NEWELEMENT_2PTTEXT}, VM::Edit, L), &CreateAngledTextMouseDown);
    bus.AddMouseDown(QStringLiteral("CreateAngledTextRightClick"), guard({m::CREATE_NEWELEMENT_2PTTEXT}, std::nullopt, R), &CreateAngledTextRightClick);
    bus.AddMouseDown(QStringLiteral("ParallelRotateSymbolMouseDown"), guard({m::PARALLEL_ROTATESYMBOL}, VM::Select, L), &ParallelRotateSymbolMouseDown);
    bus.AddMouseDown(QStringLiteral("PaperPolygonMouseDown"), guard({m::CREATE_PAPERPOLYGON}, VM::Select, L), &PaperPolygonMouseDown);
    bus.AddMouseDown(QStringLiteral("PaperPolygonRightClick"), guard({m::CREATE_PAPERPOLYGON}, VM::Select, R), &PaperPolygonRightClick);
    bus.AddMouseDown(QStringLiteral("GMSyncMouseDown"), guard({m::DISPLAY_GISPOINT_TO_GOOGLEMAP}, std::nullopt, Any), &GMSyncMouseDown);
    bus.AddMouseDown(QStringLiteral("CherryPickMouseDown"), guard({m::CHERRYPICK_SELECT}, VM::Select, L), &CherryPickMouseDown);
    bus.AddMouseDown(QStringLiteral("RotateLineMouseDown"), guard({m::ROTATE_LINE_ELEMENT_WITH2POINTS}, VM::Select, L), &RotateLineMouseDown);
    bus.AddMouseDown(QStringLiteral("RotateLineRightClick"), guard({m::ROTATE_LINE_ELEMENT_WITH2POINTS}, std::nullopt, R), &RotateLineRightClick);
    bus.AddMouseDown(QStringLiteral("GCPMouseDown"), guard({m::ADD_TRANSFORM_GCP}, VM::Edit, L), &GCPMouseDown);
    bus.AddMouseDown(QStringLiteral("GCPRightClick"), guard({m::ADD_TRANSFORM_GCP}, std::nullopt, R), &GCPRightClick);
    // SPLIT_SHAPE_WITH_LINE alone takes presses here. SPLIT_SHAPE_WITH_POLYGON appears in the next
    // row and in the move row, so in that mode a left press does not reach SplitShapeMouseDown,
    // while a right press reaches SplitShapeRightClick.
    bus.AddMouseDown(QStringLiteral("SplitShapeMouseDown"), guard({m::SPLIT_SHAPE_WITH_LINE}, VM::Edit, Any), &SplitShapeMouseDown);
    bus.AddMouseDown(QStringLiteral("SplitShapeRightClick"), guard({m::SPLIT_SHAPE_WITH_LINE, m::SPLIT_SHAPE_WITH_POLYGON}, std::nullopt, R), &SplitShapeRightClick);
    bus.AddMouseDown(QStringLiteral("MovaMouseDown"), guard({m::START_MOVA}, VM::Edit, L), &MovaMouseDown);
    bus.AddMouseDown(QStringLiteral("MovaRightClick"), guard({m::START_MOVA}, std::nullopt, R), &MovaRightClick);
    // Unlike the sunpo rows below, this one leaves viewer mode and button open, so a right press
    // matches it before KyotaiRightClick.
    bus.AddMouseDown(QStringLiteral("KyotaiMouseDown"), guard({m::Kivo_CREATE_NEWKYOTAI, m::Kivo_CREATE_NEWKYOTAI_REPEAT}, std::nullopt, Any), &KyotaiMouseDown);
    bus.AddMouseDown(QStringLiteral("KyotaiRightClick"), guard({m::Kivo_CREATE_NEWKYOTAI, m::Kivo_CREATE_NEWKYOTAI_REPEAT}, std::nullopt, R), &KyotaiRightClick);
    bus.AddMouseDown(QStringLiteral("KyotaiSunpoMouseDown"), guard({m::Kivo_CREATE_NEWKYOTAI_SUNPO}, VM::Edit, L), &KyotaiSunpoMouseDown);
    bus.AddMouseDown(QStringLiteral("KyotaiSunpoRightClick"), guard({m::Kivo_CREATE_NEWKYOTAI_SUNPO}, std::nullopt, R), &KyotaiSunpoRightClick);

    // Mouse move (the main window stores current_mousept before the walk).
    bus.AddMouseMove(QStringLiteral("MultiSelectMouseMove"), guard({m::MULTI_SELECT}, VM::Select), &MultiSelectMouseMove);
    // The move rows leave the button open, so a handler is called with a button held or not, and
    // has to know itself whether a drag is under way.
    bus.AddMouseMove(QStringLiteral("AutoSelectMouseMove"), guard({m::AUTO_SELECT}, VM::Select), &AutoSelectMouseMove);
    bus.AddMouseMove(QStringLiteral("ToleranceMouseMove"), guard({m::SET_SELECTTOLERANCE}, VM::Select), &ToleranceMouseMove);
    // Runs in every tool mode, ahead of the measuring, moving and drawing rows, which therefore
    // come after the trace on the same move. Moving it below them would let them run before it.
    bus.AddMouseMove(QStringLiteral("SnapTraceMouseMove"), guard({}), &SnapTraceMouseMove);
    bus.AddMouseMove(QStringLiteral("PrintAreaMouseMove"), guard({m::PRINTAREA_SELECT_RECTANGLE}, VM::Select), &PrintAreaMouseMove);
    bus.AddMouseMove(QStringLiteral("MeasureMouseMove"), guard({m::MEASURE_DISTANCE_WITH_LINE, m::MEASURE_DISTANCE_WITH_POLYGON}, VM::Edit), &MeasureMouseMove);
    bus.AddMouseMove(QStringLiteral("MoveElementMouseMove"), guard({m::MOVE_ELEMENT}), &MoveElementMouseMove);
    bus.AddMouseMove(QStringLiteral("RotateAboutOriginMouseMove"), guard({m::ROTATE_ELEMENT_LINE_MOVEMOUSE}), &RotateAboutOriginMouseMove);
    bus.AddMouseMove(QStringLiteral("CreateLineMouseMove"), guard({m::CREATE_NEWELEMENT_LINE}, VM::Edit), &CreateLineMouseMove);
    bus.AddMouseMove(QStringLiteral("CreatePolygonMouseMove"), guard({m::CREATE_NEWELEMENT_POLYGON}, VM::Edit), &CreatePolygonMouseMove);
    bus.AddMouseMove(QStringLiteral("PaperPolygonMouseMove"), guard({m::CREATE_PAPERPOLYGON}, VM::Select), &PaperPolygonMouseMove);
    bus.AddMouseMove(QStringLiteral("SplitShapeMouseMove"), guard({m::SPLIT_SHAPE_WITH_LINE, m::SPLIT_SHAPE_WITH_POLYGON}), &SplitShapeMouseMove);
    bus.AddMouseMove(QStringLiteral("MovaMouseMove"), guard({m::START_MOVA}, VM::Edit), &MovaMouseMove);
    // Last of the move rows, so the coordinates are shown after the tools have handled the move.
    bus.AddMouseMove(QStringLiteral("ShowMouseCoordinates"), guard({}), own.showMouseCoordinates);

    // Mouse up (the main window switches the pop-up on again after the walk).
    bus.AddMouseUp(QStringLiteral("SingleSelectMouseUp"), guard({m::SINGLE_SELECT}, std::nullopt, L), &SingleSelectMouseUp);
    bus.AddMouseUp(QStringLiteral("ToleranceMouseUp"), guard({m::SET_SELECTTOLERANCE}, std::nullopt, L), &ToleranceMouseUp);
    // Asks for neither viewer mode nor button, though the move row needs Select: a release still
    // reaches the tool when the viewer mode has changed since the press.
    bus.AddMouseUp(QStringLiteral("MultiSelectMouseUp"), guard({m::MULTI_SELECT}), &MultiSelectMouseUp);
    bus.AddMouseUp(QStringLiteral("AutoSelectMouseUp"), guard({m::AUTO_SELECT}), &AutoSelectMouseUp);
    bus.AddMouseUp(QStringLiteral("PrintAreaMouseUp"), guard({m::PRINTAREA_SELECT_RECTANGLE}), &PrintAreaMouseUp);
    bus.AddMouseUp(QStringLiteral("MoveElementMouseUp"), guard({m::MOVE_ELEMENT}, VM::Select, L), &MoveElementMouseUp);
    // The row filters by Select only, so releases in every tool mode come here and the button is
    // left to the handler.
    bus.AddMouseUp(QStringLiteral("SelectRightButtonUp"), guard({}, VM::Select), &SelectRightButtonUp);
    bus.AddMouseUp(QStringLiteral("PaperPolygonMouseUp"), guard({m::CREATE_PAPERPOLYGON}, std::nullopt, L), &PaperPolygonMouseUp);
    bus.AddMouseUp(QStringLiteral("PaperPolygonRightButtonUp"), guard({m::CREATE_PAPERPOLYGON}, VM::Select, R), &PaperPolygonRightButtonUp);

    // Paint extra.
    bus.AddPaintExtra(QStringLiteral("MultiSelectPaintExtra"), guard({m::MULTI_SELECT}), &MultiSelectPaintExtra);
    bus.AddPaintExtra(QStringLiteral("AutoSelectPaintExtra"), guard({m::AUTO_SELECT}), &AutoSelectPaintExtra);
    bus.AddPaintExtra(QStringLiteral("TolerancePaintExtra"), guard({m::SET_SELECTTOLERANCE}), &TolerancePaintExtra);
    // Painted in every tool mode, since SnapTraceMouseMove also runs in every one.
    bus.AddPaintExtra(QStringLiteral("SnapTracePaintExtra"), guard({}), &SnapTracePaintExtra);
    bus.AddPaintExtra(QStringLiteral("PrintAreaPaintExtra"), guard({m::PRINTAREA_SELECT_RECTANGLE}), &PrintAreaPaintExtra);
    // Needs no Edit mode, unlike the move row, so the handler goes on painting while the viewer is
    // in another mode, for example Drag.
    bus.AddPaintExtra(QStringLiteral("MeasurePaintExtra"), guard({m::MEASURE_DISTANCE_WITH_LINE, m::MEASURE_DISTANCE_WITH_POLYGON}), &MeasurePaintExtra);
    bus.AddPaintExtra(QStringLiteral("CreateLinePaintExtra"), guard({m::CREATE_NEWELEMENT_LINE}), &CreateLinePaintExtra);
    bus.AddPaintExtra(QStringLiteral("CreatePolygonPaintExtra"), guard({m::CREATE_NEWELEMENT_POLYGON}), &CreatePolygonPaintExtra);
    bus.AddPaintExtra(QStringLiteral("PaperPolygonPaintExtra"), guard({m::CREATE_PAPERPOLYGON}), &PaperPolygonPaintExtra);
    bus.AddPaintExtra(QStringLiteral("RotateAboutOriginPaintExtra"), guard({m::ROTATE_ELEMENT_LINE_MOVEMOUSE}), &RotateAboutOriginPaintExtra);
    bus.AddPaintExtra(QStringLiteral("SplitShapePaintExtra"), guard({m::SPLIT_SHAPE_WITH_LINE}), &SplitShapePaintExtra);
}

std::unique_ptr<TfrmSelectElement> CreateSelectElementWindow(TfrmMain& main)
{
    // Starts from the installed host, not an empty one, so hooks set elsewhere are kept; the five
    // assigned below are replaced.
    TSelectElementHost host = SelectElementHost();
    // The hooks stay in the shared host and could be called after the main window is gone; the
    // QPointer is then null and the two attribute hooks do nothing.
    QPointer<TfrmMain> window(&main);
    host.clearCurrentShape = [] { ClearCurrentShape(); };
    host.showShapeInfo = [] {
        if (const TGIS_Shape* shape = GetCurrentShape())
            ShowShapeInfo(*shape);
    };
    host.toggleShapeEditMode = [](int part) { ToggleShapeEditMode(part); };
    host.clearAttributeControl = [window] {
        if (window && window->GIS_ControlAttributes)
            window->GIS_ControlAttributes->Clear();
    };
    host.showAttributePage = [window](int page) {
        // A page past the last tab is ignored: with three tabs, 2 switches and 3 does not.
        if (window && window->PageControlAttr && page < window->PageControlAttr->count())
            window->PageControlAttr->setCurrentIndex(page);
    };
    // Installed before the window is made, so the hooks are in place when its constructor runs.
    SetSelectElementHost(std::move(host));
    return std::make_unique<TfrmSelectElement>(&main);
}
