/*
 * Turns presses, moves and releases in the viewer into an area selection, a candidate list or a
 * new candidate tolerance. Each tool takes the same path: the press stores the anchor in
 * brevant_setting and sets the tool's click counter to 1, moves update the figure and ask for a
 * repaint, the paint handler draws it, and the release evaluates it and sets the counter back to
 * 0. All tools share oldPos1, oldPos2 and oldRadius, so a release must read them before
 * clearDragState wipes them. The searches run layer by layer and keep their scratch shapes in
 * system layers, which IsDragSelectableLayer leaves out of the search.
 */
#include "data/selection/DragSelect.h"

#include "data/selection/LegendGroups.h"
#include "data/selection/SearchResults.h"
#include "data/selection/SelectElement.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TStringGrid.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"

#include <QCheckBox>
#include <QLineEdit>

#include <cmath>

namespace {

const QString kMultiWaiting = QStringLiteral("ドラッグで複数の要素を選択 > 左クリックで開始点を決めてください");
const QString kDirectWaiting = QStringLiteral("ダイレクト選択 > 左クリックで指定してください");
// Shown when a layer yields no valid cursor; a valid cursor without hits passes silently.
const QString kNotFound = QStringLiteral("指定範囲には見つかりませんでした");

// Resets only the shared geometry. The click counters stay as they are, so each handler has to
// reset its own.
void clearDragState()
{
    brevant_setting.oldPos1 = QPoint();
    brevant_setting.oldPos2 = QPoint();
    brevant_setting.oldRadius = 0;
}

// Takes a pointer to member, so one test serves all the filter boxes. A missing window or a
// missing box counts as unchecked.
bool checked(QCheckBox* TfrmSelectElement::*box)
{
    return frmSelectElement && (frmSelectElement->*box) && (frmSelectElement->*box)->isChecked();
}

// Painting, moving and searching all ask here, so they agree on the figure even without a
// selection window: it is then a circle.
TSelectFigure currentFigure()
{
    return frmSelectElement ? frmSelectElement->figure() : TSelectFigure::Circle;
}

// The precondition shared by the press handlers of all three tools; each handler adds the test of
// its own click counter where it needs one.
bool pressAllowed(const ToolEvent& ev)
{
    return !ev.viewer->IsEmpty() && ev.viewer->Mode() == TGIS_ViewerMode::Select && ev.button == Qt::LeftButton;
}

void drawRubberRectangle(TGIS_Renderer& r, const QPoint& a, const QPoint& b)
{
    r.SetPenColor(RandomColor());
    r.SetPenWidth(1);
    r.SetPenStyle(TGIS_PenStyle::Solid);
    r.SetBrushStyle(TGIS_BrushStyle::Clear);
    // A drag up or to the left would give a negative width or height. normalized() swaps the
    // edges: (50,50) to (20,30) becomes the rectangle from (20,30) to (50,50).
    r.DrawRectangle(QRectF(QPointF(a), QPointF(b)).normalized());
}

void drawRubberCircle(TGIS_Renderer& r, const QPoint& c, int radius)
{
    r.SetPenColor(RandomColor());
    r.SetPenWidth(1);
    r.SetPenStyle(TGIS_PenStyle::Solid);
    r.SetBrushStyle(TGIS_BrushStyle::Clear);
    // The ellipse is given by its bounding box: centre (100,80) with radius 30 gives the corner
    // (70,50) and a size of 60 by 60.
    r.DrawEllipse(QRectF(c.x() - radius, c.y() - radius, 2.0 * radius, 2.0 * radius));
}

void addMarkerPoint(TGIS_ViewerWnd& viewer, const TGIS_Point& at)
{
    TGIS_LayerVector* points = nullptr;
    EnsureSystemLayer(points, viewer, brevant_setting.SYSTEM_GENERAL_POINTS);
    if (TGIS_Shape* s = points->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XY)) {
        s->AddPoint(at);
        s->Params().Marker.Size = TGIS_ParamSize::FromInt(0);
    }
    points->SetMustSave(false);
}

// The figure of the drag selection, in map units; null when it is empty.
std::unique_ptr<TGIS_Shape> buildFigure(TGIS_ViewerWnd& viewer, const QPoint& release)
{
    const QPoint a = brevant_setting.oldPos1;
    const TGIS_Point anchor = viewer.ScreenToMap(a);
    if (currentFigure() == TSelectFigure::Rectangle) {
        const QPoint b = brevant_setting.oldPos2;
        // A press without a move leaves both corners equal. The null result makes
        // CollectShapesInFigure return before it adds markers or searches.
        if (b == a)
            return nullptr;
        const TGIS_Point corner = viewer.ScreenToMap(b);
        auto rect = std::make_unique<TGIS_Shape>(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
        rect->AddPart();
        // The first corner is repeated at the end to close the ring. Both diagonals of the drag
        // work, because the other two corners are mixed from the X of one point and the Y of the
        // other.
        rect->AddPoint({anchor.X, anchor.Y});
        rect->AddPoint({anchor.X, corner.Y});
        rect->AddPoint({corner.X, corner.Y});
        rect->AddPoint({corner.X, anchor.Y});
        rect->AddPoint({anchor.X, anchor.Y});
        return rect;
    }
    if (brevant_setting.oldRadius == 0)
        return nullptr;
    // The radius is held in pixels but the buffer needs map units, so a pixel on the circle's edge
    // is converted and its X distance to the anchor taken. With the anchor at pixel x 100 and
    // oldRadius 50, the map X of pixel 150 is compared with that of pixel 100.
    const double edgeX = viewer.ScreenToMap(QPoint(a.x() + brevant_setting.oldRadius, release.y())).X;
    const double radius = std::abs(edgeX - anchor.X);
    TGIS_Shape point(TGIS_ShapeType::Point, TGIS_DimensionType::XY);
    point.AddPoint(anchor);
    TGIS_Topology topology;
    return topology.Buffer(point, radius, 32, true);
}

// Every layer's hits collected into ResultList and shown once.
void collectDragSelection(TGIS_ViewerWnd& viewer, const QPoint& release)
{
    viewer.Lock();
    // Emptied before the loop, because each layer appends to the list and the result must hold the
    // hits of this drag only.
    ResultList.clear();
    ClearSearchResults();
    // LayerCount() is read again on every pass, since CollectShapesInFigure may have work layers
    // created in the viewer while the loop runs.
    for (int i = 0; i < viewer.LayerCount(); ++i) {
        auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Layer(i));
        // The filter's error value -1 is treated like 0: the layer is skipped without a message.
        if (!layer || !IsDragSelectableLayer(*layer) || PassesSelectFilter(viewer, i) != 1)
            continue;
        CollectShapesInFigure(viewer, i, release);
    }
    viewer.Unlock();
    // The results are shown once for all layers, after the viewer is unlocked, and freed only
    // after that.
    ShowSearchResults(&viewer);
    FreeSearchResults();
    if (SelectElementHost().showAttributePage)
        SelectElementHost().showAttributePage(1);
}

} // namespace

// Leaving out system layers matters to the searches themselves: they write markers and figures
// into such layers while looping over the viewer, and would otherwise pick up their own scratch
// shapes.
bool IsDragSelectableLayer(const TGIS_LayerVector& layer)
{
    return layer.Active() && layer.ClassName() != QLatin1String("TGIS_LayerOSM") && !layer.IsPixel() &&
           !layer.IsBasemap() && !IsSystemLayerName(layer.Name());
}

// ---------------------------------------------------------------------------------
// MULTI_SELECT

void MultiSelectMouseDown(ToolEvent& ev)
{
    // A counter other than 0 means a drag is already running; a second press must not move its
    // anchor.
    if (!pressAllowed(ev) || brevant_setting.MULTI_SELECT_CLICK != 0)
        return;
    TGIS_ViewerWnd& viewer = *ev.viewer;
    DeselectAllVectorLayers(viewer);
    const QPoint p = ev.pixel;
    switch (currentFigure()) {
    case TSelectFigure::Circle:
        brevant_setting.oldPos1 = p;
        brevant_setting.oldPos2 = p;
        brevant_setting.oldRadius = 0;
        break;
    case TSelectFigure::Rectangle:
        brevant_setting.oldPos1 = p;
        brevant_setting.oldPos2 = p;
        break;
    case TSelectFigure::Radius:
    case TSelectFigure::Diameter: {
        brevant_setting.oldPos1 = p;
        // NAN stands for "no usable number", both for a missing window and as the fallback of the
        // parser. The isfinite test then leaves oldRadius untouched.
        double size = frmSelectElement ? ParseOptionNumber(frmSelectElement->editSize->text(), NAN) : NAN;
        if (std::isfinite(size)) {
            if (currentFigure() == TSelectFigure::Diameter)
                size /= 2.0;
            TGIS_Point m = viewer.ScreenToMap(p);
            m.X += size;
            // Converts the size from map units to pixels by projecting a point shifted along X. A
            // diameter of 100 is first halved, so the point lies 50 units to the right; if it
            // lands 25 pixels from the press, oldRadius becomes 25.
            const QPoint edge = viewer.MapToScreen(m);
            brevant_setting.oldRadius = std::abs(edge.x() - p.x());
        }
        break;
    }
    }
    SetStatusMessage(QStringLiteral("ドラッグで複数の要素を選択 > マウスを移動後、放した場所で確定します"));
    brevant_setting.MULTI_SELECT_CLICK = 1;
}

void MultiSelectMouseMove(ToolEvent& ev)
{
    if (ev.viewer->Mode() != TGIS_ViewerMode::Select || brevant_setting.MULTI_SELECT_CLICK != 1)
        return;
    const QPoint d = ev.pixel - brevant_setting.oldPos1;
    switch (currentFigure()) {
    case TSelectFigure::Circle:
        // The radius is the pointer's distance from the anchor, rounded to whole pixels: a move of
        // (30,40) gives 50.
        brevant_setting.oldRadius = int(std::lround(std::hypot(double(d.x()), double(d.y()))));
        break;
    case TSelectFigure::Rectangle:
        brevant_setting.oldPos2 = ev.pixel;
        break;
    // The radius was fixed at the press, so moving the mouse changes nothing here; the circle
    // stays around the anchor.
    case TSelectFigure::Radius:
    case TSelectFigure::Diameter:
        break;
    }
    ev.viewer->update();
}

void MultiSelectPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd*)
{
    if (brevant_setting.MULTI_SELECT_CLICK != 1)
        return;
    if (currentFigure() == TSelectFigure::Rectangle) {
        if (brevant_setting.oldPos1 != brevant_setting.oldPos2)
            drawRubberRectangle(renderer, brevant_setting.oldPos1, brevant_setting.oldPos2);
        return;
    }
    // Serves the dragged circle and both fixed sizes, as all three keep their centre in oldPos1
    // and their radius in oldRadius.
    drawRubberCircle(renderer, brevant_setting.oldPos1, brevant_setting.oldRadius);
}

void MultiSelectMouseUp(ToolEvent& ev)
{
    if (brevant_setting.CURRENT_mode != brevant_mode::MULTI_SELECT)
        return;
    if (ev.button == Qt::LeftButton && ev.viewer->Mode() == TGIS_ViewerMode::Select) {
        // The search reads the anchor, corner and radius from brevant_setting, so it has to run
        // before clearDragState.
        collectDragSelection(*ev.viewer, ev.pixel);
        clearDragState();
        brevant_setting.MULTI_SELECT_CLICK = 0;
    }
    SetStatusMessage(kMultiWaiting);
}

// The tests run in order of precedence: the current-layer box decides alone when checked, then the
// current-group box, and only when both are off do the shape-type boxes count. A layer without
// shapes gives 0 before any box is looked at.
int PassesSelectFilter(TGIS_ViewerWnd& viewer, int layerIndex)
{
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Layer(layerIndex));
    if (!layer)
        return -1;
    TGIS_ShapeCursor cursor = layer->Cursor(layer->Extent());
    if (!cursor.IsValid())
        return -1;
    const TGIS_Shape* first = cursor.Next();
    if (!first)
        return 0;
    if (checked(&TfrmSelectElement::ckSelectCurrentLayer))
        return layer->Name().compare(GetCurrentLegendLayerName(), Qt::CaseInsensitive) == 0 ? 1 : 0;
    if (checked(&TfrmSelectElement::ckSelectCurrentGroup)) {
        QString group;
        GetLayerGroupName(viewer, layer->Name(), group);
        return group.compare(GetCurrentLegendGroupName(), Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    // The first shape stands for the whole layer. If it is a polygon, the polygon box decides for
    // every shape in the layer, whatever types follow. Types other than these three pass without a
    // box.
    switch (first->ShapeType()) {
    case TGIS_ShapeType::Point:
        return checked(&TfrmSelectElement::ckSelectPointShape) ? 1 : 0;
    case TGIS_ShapeType::Arc:
        return checked(&TfrmSelectElement::ckSelectLineShape) ? 1 : 0;
    case TGIS_ShapeType::Polygon:
        return checked(&TfrmSelectElement::ckSelectPolygonShape) ? 1 : 0;
    default:
        return 1;
    }
}

// Rebuilds the figure from the drag state on each call, so it depends on oldPos1, oldPos2 and
// oldRadius still being set. An empty figure ends the call with no marker, message or result. For
// circles only the y of `release` is used; for rectangles it is not used at all.
void CollectShapesInFigure(TGIS_ViewerWnd& viewer, int layerIndex, const QPoint& release)
{
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Layer(layerIndex));
    if (!layer)
        return;
    std::unique_ptr<TGIS_Shape> figure = buildFigure(viewer, release);
    if (!figure || figure->GetNumPoints() == 0)
        return;
    addMarkerPoint(viewer, viewer.ScreenToMap(brevant_setting.oldPos1));
    if (currentFigure() == TSelectFigure::Rectangle)
        addMarkerPoint(viewer, viewer.ScreenToMap(brevant_setting.oldPos2));

    TGIS_LayerVector* buffers = nullptr;
    EnsureSystemLayer(buffers, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    EmptyWorkLayer(*buffers);
    // The search works with the figure held in the buffer layer; if none could be added, the local
    // figure takes its place.
    TGIS_Shape* held = buffers->AddShape(*figure, false);
    const TGIS_Shape& reference = held ? *held : *figure;

    TGIS_ShapeCursor cursor = layer->Cursor(reference.Extent(), QString(), &reference, QStringLiteral("T"));
    if (!cursor.IsValid()) {
        platform::showInfo(kNotFound);
    } else {
        const QString name = layer->Name();
        // One change notice for all hits instead of one repaint request per shape.
        layer->Lock();
        while (TGIS_Shape* s = cursor.Next()) {
            // The layer's state is checked again for each hit, and the loop stops as soon as the
            // layer is inactive or has become a base map.
            if (!layer->Active() || layer->IsBasemap())
                break;
            AddResultEntry(name, s->GetField(QLatin1String(GisFieldUid)).toLongLong());
            s->SetSelected(true);
        }
        layer->Unlock();
    }
    // The cursor was given this shape as its reference, so it is removed only after the loop has
    // finished.
    if (held)
        buffers->DeleteShape(held->Uid());
    buffers->SetMustSave(false);
}

// ---------------------------------------------------------------------------------
// AUTO_SELECT

void AutoSelectMouseDown(ToolEvent& ev)
{
    if (!pressAllowed(ev))
        return;
    TGIS_ViewerWnd& viewer = *ev.viewer;
    SelectHostClearCurrentShape();
    if (IGIS_Editor* editor = viewer.Editor(); editor && editor->InEdit())
        SelectHostToggleShapeEditMode(0);
    clearDragState();
    TGIS_LayerVector* hilite = nullptr;
    if (!EnsureSystemLayer(hilite, viewer, brevant_setting.SYSTEM_GENERAL_AUTOSELECTHILITE))
        EmptyWorkLayer(*hilite);

    // Runs on every accepted press, before it is known whether a drag will follow. A plain click
    // uses these candidates; a drag throws them away on release.
    FindCandidatesAllLayers(viewer, ev.pixel.x(), ev.pixel.y(), CandidateTolerance());
    if (brevant_setting.AUTO_SELECT_CLICK == 0) {
        DeselectAllVectorLayers(viewer);
        brevant_setting.oldPos1 = ev.pixel;
        brevant_setting.oldPos2 = ev.pixel;
        brevant_setting.oldRadius = 0;
        SetStatusMessage(QStringLiteral("ダイレクト選択 > マウスを移動後、放した場所で確定します"));
        brevant_setting.AUTO_SELECT_CLICK = 1;
    }
}

void AutoSelectMouseMove(ToolEvent& ev)
{
    // Unlike the other two tools, this one also needs the left button held during the move, so the
    // corner stays at the anchor while the pointer merely hovers.
    if (ev.viewer->Mode() != TGIS_ViewerMode::Select || !(ev.buttons & Qt::LeftButton) ||
        brevant_setting.AUTO_SELECT_CLICK != 1)
        return;
    brevant_setting.oldPos2 = ev.pixel;
    ev.viewer->update();
}

void AutoSelectPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd*)
{
    if (brevant_setting.AUTO_SELECT_CLICK == 1 && brevant_setting.oldPos1 != brevant_setting.oldPos2)
        drawRubberRectangle(renderer, brevant_setting.oldPos1, brevant_setting.oldPos2);
}

void AutoSelectMouseUp(ToolEvent& ev)
{
    if (brevant_setting.CURRENT_mode != brevant_mode::AUTO_SELECT)
        return;
    TGIS_ViewerWnd& viewer = *ev.viewer;
    if (ev.button == Qt::LeftButton && viewer.Mode() == TGIS_ViewerMode::Select) {
        if (frmSelectElement && frmSelectElement->isHidden())
            frmSelectElement->show();
        // Equal points mean a click, different ones a drag. A pointer that returns exactly to the
        // anchor therefore counts as a click.
        if (brevant_setting.oldPos2 != brevant_setting.oldPos1) {
            // The press has already listed the candidates around the anchor; they must go before
            // the rectangle's own candidates are added.
            if (frmSelectElement)
                frmSelectElement->ClearCandidateGrid();
            viewer.Lock();
            TGIS_LayerVector* rectangles = nullptr;
            EnsureSystemLayer(rectangles, viewer, brevant_setting.SYSTEM_GENERAL_AUTOSELECT);
            EmptyWorkLayer(*rectangles);
            TGIS_LayerVector* hilite = PrepareAutoSelectHilite(viewer);
            for (int i = 0; i < viewer.LayerCount(); ++i) {
                auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Layer(i));
                // The release pixel is passed on as the second corner; oldPos2 only decides
                // between click and drag and feeds the painting.
                if (layer && IsDragSelectableLayer(*layer))
                    CollectCandidatesInRectangle(*hilite, *rectangles, viewer, ev.pixel.x(), ev.pixel.y(), i);
            }
            TGIS_LayerVector* buffers = nullptr;
            EnsureSystemLayer(buffers, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
            EmptyWorkLayer(*buffers);
            viewer.Unlock();
            viewer.InvalidateWholeMap();
            clearDragState();
            brevant_setting.AUTO_SELECT_CLICK = 0;
        } else {
            brevant_setting.AUTO_SELECT_CLICK = 0;
            // For a click the list was filled by the press, so only the grid's current row is left
            // to select.
            if (frmSelectElement && frmSelectElement->CandidateCount() > 0)
                SelectCandidateRow(viewer, frmSelectElement->StringGrid1->currentRow());
        }
    }
    SetStatusMessage(kDirectWaiting);
}

// Appends to the grid and the highlight layer without clearing either, so that calls for several
// layers add up. The caller empties both first. Without a selection window the hits are still
// counted and highlighted.
int CollectCandidatesInRectangle(TGIS_LayerVector& hilite, TGIS_LayerVector& rectangles, TGIS_ViewerWnd& viewer,
                                 int x, int y, int layerIndex)
{
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer.Layer(layerIndex));
    if (!layer)
        return 0;
    const TGIS_Point a = viewer.ScreenToMap(brevant_setting.oldPos1);
    const TGIS_Point b = viewer.ScreenToMap(QPoint(x, y));
    TGIS_Shape* rect = rectangles.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
    if (!rect)
        return 0;
    rect->Lock();
    rect->AddPart();
    rect->AddPoint({a.X, a.Y});
    rect->AddPoint({a.X, b.Y});
    rect->AddPoint({b.X, b.Y});
    rect->AddPoint({b.X, a.Y});
    rect->AddPoint({a.X, a.Y});
    rect->Unlock();

    // Taken before the rows are added, to find this layer's last row afterwards: with 3 candidates
    // already listed and 2 new hits, row 5 is selected.
    const int before = frmSelectElement ? frmSelectElement->CandidateCount() : 0;
    int count = 0;
    TGIS_ShapeCursor cursor = layer->Cursor(rect->Extent(), QString(), rect, QStringLiteral("T"));
    if (!cursor.IsValid()) {
        platform::showInfo(kNotFound);
    } else {
        hilite.Lock();
        while (TGIS_Shape* s = cursor.Next()) {
            if (!layer->Active() || layer->IsBasemap())
                break;
            ++count;
            if (frmSelectElement)
                frmSelectElement->AddCandidateRow(layer->Name(), layer->Caption(), s->Uid());
            hilite.AddShape(*s, false);
        }
        hilite.Unlock();
    }
    // Removed only after the loop, because the cursor uses the rectangle as its reference. The
    // next layer creates its own.
    rectangles.DeleteShape(rect->Uid());
    rectangles.SetMustSave(false);
    if (count > 0) {
        // The last candidate of this layer becomes the current one.
        SelectCandidateRow(viewer, before + count);
        ShowCandidateCount(viewer);
    }
    return count;
}

// ---------------------------------------------------------------------------------
// SET_SELECTTOLERANCE

void StartSetTolerance()
{
    // The mode is set first, since ToleranceMouseUp acts only while CURRENT_mode has this value.
    // The counter at 0 lets the next press start a drag.
    brevant_setting.CURRENT_mode = brevant_mode::SET_SELECTTOLERANCE;
    brevant_setting.SET_TORELANCE_CLICK = 0;
    if (TGIS_ViewerWnd* viewer = MainViewer())
        viewer->SetMode(TGIS_ViewerMode::Select);
    clearDragState();
    SetStatusMessage(QStringLiteral("トレランス幅の設定 > 左クリックで開始点を決めてください"));
}

void ToleranceMouseDown(ToolEvent& ev)
{
    if (!pressAllowed(ev) || brevant_setting.SET_TORELANCE_CLICK != 0)
        return;
    brevant_setting.oldPos1 = ev.pixel;
    brevant_setting.oldPos2 = ev.pixel;
    SetStatusMessage(QStringLiteral("トレランス幅の設定 > マウスを移動後、放した場所で確定します"));
    brevant_setting.SET_TORELANCE_CLICK = 1;
}

void ToleranceMouseMove(ToolEvent& ev)
{
    if (ev.viewer->Mode() != TGIS_ViewerMode::Select || brevant_setting.SET_TORELANCE_CLICK != 1)
        return;
    const QPoint anchor = brevant_setting.oldPos1;
    const int w = std::abs(ev.pixel.x() - anchor.x());
    // The tolerance is half the dragged width in map units: map X values of 10 and 16 give 3. A
    // zero width leaves the last value in place.
    if (w > 0 && frmSelectElement) {
        const double x1 = ev.viewer->ScreenToMap(anchor).X;
        const double x2 = ev.viewer->ScreenToMap(ev.pixel).X;
        frmSelectElement->tol_distance = std::abs(x1 - x2) / 2.0;
    }
    // Only the horizontal distance counts; the height is made equal to it and always runs
    // downwards. From the anchor (100,100) a pointer at (140,90) gives the corner (140,140), and
    // one at (60,90) gives (60,140).
    brevant_setting.oldPos2 = QPoint(ev.pixel.x(), anchor.y() + w);
    ev.viewer->update();
}

void TolerancePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd*)
{
    if (brevant_setting.SET_TORELANCE_CLICK == 1 && brevant_setting.oldPos1 != brevant_setting.oldPos2)
        drawRubberRectangle(renderer, brevant_setting.oldPos1, brevant_setting.oldPos2);
}

void ToleranceMouseUp(ToolEvent& ev)
{
    if (brevant_setting.CURRENT_mode != brevant_mode::SET_SELECTTOLERANCE || ev.button != Qt::LeftButton)
        return;
    if (frmSettings && frmSettings->editLocatePrecEx) {
        const double tol = frmSelectElement ? frmSelectElement->tol_distance : 0.0;
        QString text = QString::number(tol, 'f', 6);
        // Cuts trailing zeros and then a bare point: "2.500000" becomes "2.5" and "3.000000"
        // becomes "3". Testing for the point keeps the zeros of whole numbers, so "100.000000"
        // stops at "100".
        while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
            text.chop(1);
        frmSettings->editLocatePrecEx->setText(text);
    }
    clearDragState();
    brevant_setting.SET_TORELANCE_CLICK = 0;
    // The tool ends after one drag: the mode goes back to single selection before StartSelectMode
    // is called.
    brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
    SetStatusMessage(QStringLiteral("トレランス幅の設定 > 完了"));
    StartSelectMode();
}
