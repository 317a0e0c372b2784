/*
 * Keeps the main viewer's current shape as a layer name and UID, looks it up again at each use,
 * and builds selecting, jumping, highlighting and resetting on that. Layers are found by name and
 * must be vector layers; user-facing routines warn when one is missing, the quiet ones just
 * return. Markers, traced lines and search hits are drawn into system layers, which are emptied
 * before they are filled again. State is shared through brevant_setting, ResultList and frmMain,
 * and frmMain may be null.
 */
#include "app/CurrentShape.h"
#include "kernel/GisLockGuard.h"

#include "app/MainFileCommands.h"
#include "app/MainFrm.h"
#include "data/selection/SelectElementFrm.h"
#include "data/selection/SearchResults.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlAttributes.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/edit/ShapeEdit.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

using ViewerLock = TGIS_LockGuard<TGIS_ViewerWnd>;

using LayerLock = TGIS_LockGuard<TGIS_LayerVector>;

// The IsVector test makes the static_cast valid; a raster layer gives null just as an unknown name
// does.
TGIS_LayerVector* vectorLayer(TGIS_ViewerWnd& viewer, const QString& name)
{
    TGIS_Layer* l = viewer.Get(name);
    return l && l->IsVector() ? static_cast<TGIS_LayerVector*>(l) : nullptr;
}

TGIS_LayerVector* requireLayer(TGIS_ViewerWnd& viewer, const QString& name)
{
    TGIS_LayerVector* layer = vectorLayer(viewer, name);
    if (!layer)
        platform::showWarning(LayerNotLoadedMessage(name));
    return layer;
}

// UID 42 becomes the query "GIS_UID=42".
QString uidQuery(TGIS_Uid uid)
{
    return QStringLiteral("GIS_UID=%1").arg(uid);
}

// Exact comparison with 0 is meant for shapes collapsed to nothing, such as a line whose two
// vertices coincide; a very short line still counts as visible. Points and other types are never
// degenerate here.
bool isDegenerate(const TGIS_Shape& shape)
{
    switch (shape.ShapeType()) {
    case TGIS_ShapeType::Arc:
        return shape.Length() == 0.0;
    case TGIS_ShapeType::Polygon:
        return shape.Area() == 0.0;
    default:
        return false;
    }
}

// The pointer starts null and is tested afterwards, because EnsureSystemLayer hands the layer back
// through it.
void emptyLayer(TGIS_ViewerWnd& viewer, const QString& name)
{
    TGIS_LayerVector* layer = nullptr;
    EnsureSystemLayer(layer, viewer, name);
    if (layer)
        layer->RevertShapes();
}

} // namespace

QString LayerNotLoadedMessage(const QString& layerName)
{
    return layerName + QStringLiteral("が読み込まれていません");
}

TGIS_Shape* GetCurrentShape()
{
    const QString name = brevant_setting.CURRENT_ELEMENT_LAYERNAME;
    TGIS_ViewerWnd* viewer = MainViewer();
    if (name.isEmpty() || !viewer)
        return nullptr;
    TGIS_LayerVector* layer = vectorLayer(*viewer, name);
    if (!layer)
        return nullptr;
    TGIS_Shape* shape = layer->GetShape(brevant_setting.CURRENT_ELEMENT_UID);
    // A shape marked as deleted can still be found by its UID, so it is treated as gone here.
    // Callers must not keep the pointer, but ask again.
    return shape && !shape->IsDeleted() ? shape : nullptr;
}

void SetCurrentShape(const TGIS_Shape& shape)
{
    // A shape without a layer stores an empty name, which GetCurrentShape reads as "no current
    // shape".
    brevant_setting.CURRENT_ELEMENT_LAYERNAME = shape.Layer() ? shape.Layer()->Name() : QString();
    brevant_setting.CURRENT_ELEMENT_UID = int(shape.Uid());
}

void ClearCurrentShape()
{
    brevant_setting.CURRENT_ELEMENT_LAYERNAME.clear();
    brevant_setting.CURRENT_ELEMENT_UID = 0;
}

void ShowShapeInfo(const TGIS_Shape& shape)
{
    TfrmMain* w = frmMain;
    const TGIS_LayerVector* layer = shape.Layer();
    if (!w || !layer)
        return;
    w->editLayerCaption->setText(layer->Caption());
    w->editLayerName->setText(layer->Name());
    // The caption box takes room only when it says something other than the name; its height is
    // set to 0 as well as hiding it.
    const bool differ = layer->Caption() != layer->Name();
    w->editLayerCaption->setVisible(differ);
    w->editLayerCaption->setFixedHeight(differ ? 21 : 0);
    // A shape without points has no first coordinate to read, so the field is cleared instead of
    // keeping that of the previous shape.
    if (shape.GetNumPoints() > 0) {
        if (layer->Is3D()) {
            const TGIS_Point3D p = shape.GetPoint3D(0, 0);
            w->editXY->setText(QString::asprintf("XYZ = %.3f,%.3f,%.3f", p.X, p.Y, p.Z));
        } else {
            const TGIS_Point p = shape.GetPoint(0, 0);
            w->editXY->setText(QString::asprintf("XY = %.3f,%.3f", p.X, p.Y));
        }
    } else {
        w->editXY->clear();
    }
    // The attribute control takes a non-const pointer, hence the cast.
    w->GIS_ControlAttributes->ShowShape(const_cast<TGIS_Shape*>(&shape));
    w->bbtnModifyGISAttr->setVisible(IsEditableVectorLayerClassName(layer->ClassName()));
}

void ClearShapeInfo()
{
    if (TfrmMain* w = frmMain) {
        w->editLayerCaption->clear();
        w->editLayerName->clear();
        w->editXY->clear();
        w->GIS_ControlAttributes->Clear();
    }
}

// Searches the whole layer extent. When the layer or the shape is not found the panel keeps its
// former content.
void ShowShapeInfoByUID(TGIS_ViewerWnd& viewer, const QString& layerName, TGIS_Uid uid)
{
    TGIS_LayerVector* layer = vectorLayer(viewer, layerName);
    if (!layer)
        return;
    if (TGIS_Shape* shape = layer->FindFirst(layer->Extent(), uidQuery(uid)))
        ShowShapeInfo(*shape);
}

void MarkPointShape(TGIS_ViewerWnd& viewer, const TGIS_Point& point)
{
    TGIS_LayerVector* layer = nullptr;
    // The style is set only when EnsureSystemLayer returns true, but the marker is drawn whenever
    // there is a layer, hence the second test below.
    if (EnsureSystemLayer(layer, viewer, brevant_setting.SYSTEM_GENERAL_POINTS) && layer) {
        TGIS_ParamsSectionVector& p = layer->Params();
        p.Area.Color = GisColorFromRGB(255, 0, 0);
        p.Marker.Color = GisColorFromRGB(255, 0, 0);
        p.Marker.Size = TGIS_ParamSize::FromInt(-15);
        p.Marker.Style = TGIS_MarkerStyle::Circle;
        layer->SetTransparency(50);
    }
    if (!layer)
        return;
    // Removes the previous marker, so that at most one point is shown.
    layer->RevertShapes();
    if (TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point)) {
        s->AddPart();
        s->AddPoint(point);
    }
    viewer.InvalidateTopmost();
}

// The inner block ends the viewer lock before the map is redrawn. A missing layer leaves without a
// redraw, while a missing shape changes nothing but still redraws.
void SelectShapeByUID(TGIS_ViewerWnd& viewer, const QString& layerName, TGIS_Uid uid, int flash)
{
    {
        ViewerLock lock(viewer);
        TGIS_LayerVector* layer = requireLayer(viewer, layerName);
        if (!layer)
            return;
        TGIS_Shape* shape = layer->FindFirst(viewer.Extent(), uidQuery(uid));
        if (shape) {
            shape->SetSelected(true);
            // A shape without length or area would show no visible selection, so a point marker
            // stands at its centroid.
            if (isDegenerate(*shape))
                MarkPointShape(viewer, shape->Centroid());
            SetCurrentShape(*shape);
            if (flash == 1)
                FlashShape(viewer, *layer, shape->Uid(), 2, 10);
        }
    }
    viewer.InvalidateWholeMap();
}

void JumpToShapeByUID(TGIS_ViewerWnd& viewer, const QString& layerName, TGIS_Uid uid, const QString& scale)
{
    ViewerLock lock(viewer);
    TGIS_LayerVector* layer = requireLayer(viewer, layerName);
    if (!layer)
        return;
    // Deselection comes before the search, so an unknown UID still leaves the layer with nothing
    // selected.
    layer->DeselectAll();
    TGIS_Shape* shape = layer->FindFirst(layer->Extent(), uidQuery(uid));
    if (!shape)
        return;
    viewer.SetCenter(shape->Centroid());
    if (!scale.isEmpty()) {
        viewer.SetScaleAsText(scale);
        // Centred once more after the scale change, so that the shape ends in the middle whatever
        // the change did to the view.
        viewer.SetCenter(shape->Centroid());
    }
    shape->SetSelected(true);
}

// The search covers the whole layer extent. Despite its name, keepSelection does not spare the old
// selection, which is dropped in any case; a value other than 0 only leaves the found shape
// unselected.
TGIS_Uid JumpToShapeByQuery(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& query,
                            int keepSelection, const QString& mode)
{
    ViewerLock lock(viewer);
    TGIS_LayerVector* layer = requireLayer(viewer, layerName);
    if (!layer)
        return -1;
    layer->DeselectAll();
    TGIS_Shape* shape = layer->FindFirst(layer->Extent(), query);
    if (!shape)
        return -1;
    if (mode.isEmpty()) {
        viewer.SetVisibleExtent(GrowExtentByQuarter(shape->Extent()));
    } else if (mode == u"CENTER") {
        // With "SCALE:2500", section takes the text after the first colon, "2500", and the scale
        // becomes "1:2500". The test is contains, so text before "SCALE:" is accepted too.
        viewer.SetCenter(shape->Centroid());
    } else if (mode != u"NOZOOM" && mode.contains(u"SCALE:")) {
        viewer.SetScaleAsText(QStringLiteral("1:") + mode.section(u':', 1));
        viewer.SetCenter(shape->Centroid());
    }
    if (keepSelection == 0)
        shape->SetSelected(true);
    return shape->Uid();
}

// An extent of 0..40 by 0..20 becomes -10..50 by -5..25. If either side is 0, as with a point or a
// level line, both margins are 100, so the result has a width and a height to zoom to.
TGIS_Extent GrowExtentByQuarter(const TGIS_Extent& e)
{
    const double w = e.XMax - e.XMin;
    const double h = e.YMax - e.YMin;
    double mx = w / 4.0;
    double my = h / 4.0;
    if (w == 0.0 || h == 0.0)
        mx = my = 100.0;
    return TGIS_Extent(e.XMin - mx, e.YMin - my, e.XMax + mx, e.YMax + my);
}

void HighlightSearchResult(TGIS_ViewerWnd& viewer)
{
    // The layer chosen in the legend only supplies the structure; the shapes themselves come from
    // the layer named in each result row.
    TGIS_LayerVector* source = vectorLayer(viewer, GetCurrentLegendLayerName());
    if (!source)
        return; // no layer, or a raster one
    TGIS_LayerVector* hilite = nullptr;
    EnsureHiliteLayer(hilite, viewer, brevant_setting.SYSTEM_GENERAL_RESULTSERARCH);
    if (!hilite)
        return;
    // The old copies go first, then the structure is taken over, and only then are shapes added,
    // so that they meet the source's structure.
    hilite->RevertShapes();
    hilite->ImportStructure(*source);
    // ResultList is shared, so it is cleared before collecting and again at the end; rows of an
    // earlier search must not mix with these.
    ResultList.clear();
    CollectSearchResults(ResultList);
    {
        LayerLock lock(*hilite);
        for (const TResultEntry& e : ResultList) {
            bool ok = false;
            // A row is skipped when its UID is not a number, its layer is not a loaded vector
            // layer or the shape is not found.
            const TGIS_Uid uid = e.Uid.toLongLong(&ok);
            TGIS_LayerVector* from = vectorLayer(viewer, e.LayerName);
            const TGIS_Shape* shape = ok && from ? from->GetShape(uid) : nullptr;
            if (shape)
                hilite->AddShape(*shape, true);
        }
    }
    // Done after the lock on the layer has ended and all copies are in.
    hilite->RecalcExtent();
    const int rows = int(ResultList.size());
    if (frmMain)
        frmMain->setStatusMessage(QStringLiteral("%1 件の図形要素をハイライトしました").arg(rows));
    ResultList.clear();
    viewer.InvalidateWholeMap();
}

// With no current shape recorded it returns silently; the warning appears only when a name is
// recorded but its shape can no longer be found.
void ZoomToCurrentShape(TGIS_ViewerWnd& viewer)
{
    TGIS_Shape* shape = GetCurrentShape();
    if (!shape) {
        if (!brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty())
            platform::showWarning(QStringLiteral("図形要素を正しく選択して実行してからください"));
        return;
    }
    viewer.SetVisibleExtent(shape->Extent());
}

// Same rule as ZoomToCurrentShape: silent when nothing is recorded, a warning when the recorded
// shape is gone.
void ShowCurrentShapeLayerProperties()
{
    TGIS_Shape* shape = GetCurrentShape();
    if (!shape) {
        if (!brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty())
            platform::showWarning(QStringLiteral("図形要素を正しく選択して実行してください"));
        return;
    }
    if (frmMain)
        frmMain->GIS_ControlLegendLayer->ShowParamsDialog(shape->Layer());
}

// The three layers are emptied under one lock, which ends before the single redraw.
void ClearWorkLayers(TGIS_ViewerWnd& viewer)
{
    {
        ViewerLock lock(viewer);
        emptyLayer(viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
        emptyLayer(viewer, brevant_setting.SYSTEM_GENERAL_POINTS);
        emptyLayer(viewer, brevant_setting.SYSTEM_GENERAL_RESULTSERARCH);
    }
    viewer.InvalidateWholeMap();
}

// The order matters: the edit is finished while its layer is still as the user left it, and only
// then are layers deselected and emptied. The current shape is forgotten even when there is no
// viewer.
void ResetSelectionState()
{
    ClearCurrentShape();
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    IGIS_Editor* editor = viewer->Editor();
    // The main window's edit toggle finishes the edit and saves the edited layer.
    if (editor && editor->InEdit())
        ToggleShapeEditMode(0);
    brevant_setting.oldPos1 = QPoint();
    brevant_setting.oldPos2 = QPoint();
    brevant_setting.oldRadius = 0;
    DeselectAllVectorLayers(*viewer);
    ClearSystemLayers(*viewer);
    // Asked again after the toggle above: a viewer still in Edit mode, with or without an edit
    // under way, is brought back to Select.
    if (viewer->Mode() == TGIS_ViewerMode::Edit) {
        if (editor)
            editor->EndEdit();
        viewer->SetMode(TGIS_ViewerMode::Select);
    }
    ClearShapeInfo();
    if (frmSelectElement && frmSelectElement->isVisible())
        frmSelectElement->ClearCandidateGrid();
}

// Redraws the line from the stored points instead of editing the drawn shape. With 4 vertices the
// count falls to 3 and points 0 to 2 are drawn; OperationGISPoints itself is not shortened. At 1
// it only tells the user.
void RemoveLastTraceVertex(TGIS_ViewerWnd& viewer)
{
    if (brevant_setting.OperationNumVerts <= 1) {
        platform::showInfo(kNoFewerVerticesMessage);
        viewer.InvalidateTopmost();
        return;
    }
    --brevant_setting.OperationNumVerts;
    TGIS_LayerVector* line = nullptr;
    EnsureSystemLayer(line, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    if (line) {
        line->RevertShapes();
        LayerLock lock(*line);
        if (TGIS_Shape* s = line->CreateShape(TGIS_ShapeType::Arc)) {
            s->AddPart();
            // The smaller of the two numbers keeps the loop inside the point list should the count
            // exceed it.
            const int n = std::min<int>(brevant_setting.OperationNumVerts, int(brevant_setting.OperationGISPoints.size()));
            for (int i = 0; i < n; ++i)
                s->AddPoint(brevant_setting.OperationGISPoints[i].toPoint());
        }
    }
    viewer.InvalidateTopmost();
}
