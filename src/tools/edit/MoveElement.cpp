/*
 * Moves or turns a shape by way of a preview copy. The first release runs start(), which notes the
 * shape's layer name and UID and puts the copy into the preview layer; MouseMove() shifts or turns
 * the copy; the next release runs finish(), which writes the copy's geometry to the shape and
 * deletes the preview layer. Between events only names and UIDs are kept, and the shapes are
 * looked up again when needed. A release that finds no preview layer drops any move still noted.
 */
#include "tools/edit/MoveElement.h"

#include "data/selection/SelectElement.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/edit/ShapeEdit.h"
#include "tools/input/SnapTrace.h"
#include "tools/ToolHost.h"

#include <numbers>

namespace {

// Both the name and the vector type must match; the type test is what makes the cast valid.
TGIS_LayerVector* findPreview(const TGIS_ViewerWnd& viewer)
{
    for (TGIS_Layer* l : viewer.Items())
        if (l->Name() == brevant_setting.SYSTEM_GENERAL_MOVEROTATE && l->IsVector())
            return static_cast<TGIS_LayerVector*>(l);
    return nullptr;
}

} // namespace

TMoveElementTool& MoveElementTool()
{
    static TMoveElementTool tool;
    return tool;
}

// Resets the tool's own fields only. The preview layer and a copy in it are left to the caller.
void TMoveElementTool::Cancel()
{
    m_moving = false;
    m_layerName.clear();
    m_uid = -1;
    m_previewUid = -1;
    m_lastMap = {};
    m_lastPixel = {};
}

// Gives null when the layer is gone or no copy was added, so callers must test the result.
TGIS_Shape* TMoveElementTool::previewShape(TGIS_ViewerWnd& viewer) const
{
    TGIS_LayerVector* preview = findPreview(viewer);
    return preview && m_previewUid >= 0 ? preview->GetShape(m_previewUid) : nullptr;
}

void TMoveElementTool::MouseUp(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    if (viewer.IsPainting())
        return;
    SetStatusMessage(QStringLiteral("移動 > 対象の要素を指定してください"));
    TGIS_LayerVector* preview = findPreview(viewer);
    if (!preview) {
        // A new preview layer starts a new move.
        Cancel();
        EnsureHiliteLayer(preview, viewer, brevant_setting.SYSTEM_GENERAL_MOVEROTATE);
        if (!preview)
            return;
        // The copy changes with every pointer move, so the layer is not painted from a cache.
        preview->SetCachedPaint(false);
        preview->SetHideFromLegend(true);
    }
    // Undoes the hiding done by a right click, so a move that was kept can be finished.
    preview->SetActive(true);
    if (m_moving) {
        // The shape lands where the button is released.
        MouseMove(ev);
        finish(viewer, *preview);
        return;
    }
    // A shape selected before the command (the current shape) does not hold the
    // pick back: the release takes the shape under the pointer, which may be it.
    start(ev);
}

void TMoveElementTool::start(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    const TGIS_Point at = ToolEventPoint(ev);
    TGIS_Shape* shape = LocateUserShape(viewer, at, PixelsToMap(viewer, 5));
    if (!shape || !shape->Layer())
        return;
    TGIS_LayerVector& layer = *shape->Layer();
    const TGIS_Uid uid = shape->Uid();
    if (!RequireShapeRight(layer))
        return;
    SetStatusMessage(shape->ShapeType() == TGIS_ShapeType::Point
                         ? QStringLiteral("移動 > 移動先を指定")
                         : QStringLiteral("移動 > 左ドラッグで変形(+Shiftキーで回転します)"));
    shape->SetSelected(!shape->IsSelected());
    layer.DeselectAll();
    // The copy is made in the viewer's coordinate system because the pointer offsets in
    // MouseMove() are in the viewer's map units. finish() converts it back to the layer's system.
    std::unique_ptr<TGIS_Shape> copy = shape->CreateCopyCS(viewer.CS());
    TGIS_LayerVector* preview = findPreview(viewer);
    if (!copy || !preview)
        return;
    shape->Invalidate();
    TGIS_Shape* added = preview->AddShape(*copy, false);
    if (!added)
        return;
    // The state is written only after the copy is in the preview layer; an earlier return leaves
    // m_moving false and the next release picks again.
    m_layerName = layer.Name();
    m_uid = uid;
    m_previewUid = added->Uid();
    m_lastMap = at;
    m_lastPixel = ev.pixel;
    m_moving = true;
}

void TMoveElementTool::finish(TGIS_ViewerWnd& viewer, TGIS_LayerVector& preview)
{
    TGIS_LayerVector* layer = nullptr;
    // The layer may have been removed since the pick. Then nothing is written, but the move is
    // still ended and the preview removed.
    TGIS_Shape* target = FindVectorLayer(layer, viewer, m_layerName) >= 0 && layer ? layer->GetShape(m_uid) : nullptr;
    TGIS_Shape* moved = previewShape(viewer);
    if (target && moved) {
        // A point goes exactly onto the traced snap point and not to the place reached by adding
        // up the pointer's steps.
        if (target->ShapeType() == TGIS_ShapeType::Point && IsSnapTraceOn() && brevant_setting.SNAP_USETRACING)
            SetShapePosition(*moved, brevant_setting.SNAP_TRACEPOINT);
        if (std::unique_ptr<TGIS_Shape> inLayer = moved->CreateCopyCS(layer->CS())) {
            layer->Lock();
            target->CopyGeometry(*inLayer);
            target->Invalidate();
            layer->Unlock();
            // The shape may now lie outside the layer's former extent, or no longer reach its
            // edge.
            layer->RecalcExtent();
        }
    }
    SetStatusMessage(QStringLiteral("移動 > 処理完了"));
    preview.RevertShapes();
    Cancel();
    // The layer goes last, after its shapes are reverted and the fields reset. Its absence makes
    // the next release begin a new move.
    viewer.Delete(&preview);
    SelectHostClearCurrentShape();
    viewer.InvalidateWholeMap();
}

void TMoveElementTool::MouseMove(ToolEvent& ev)
{
    if (!m_moving)
        return;
    TGIS_Shape* moved = previewShape(*ev.viewer);
    const TGIS_Point at = ToolEventPoint(ev);
    if (moved) {
        if (ev.shift & Qt::ShiftModifier) {
            // One pixel to the side is one degree: from x 100 to x 130 gives 30, which is passed
            // on as about 0.524 radians.
            const double degrees = ev.pixel.x() - m_lastPixel.x();
            moved->Rotate(moved->Centroid(), degrees * std::numbers::pi / 180.0);
        } else {
            moved->Move(at.X - m_lastMap.X, at.Y - m_lastMap.Y);
        }
        moved->Invalidate();
    }
    // Both positions are renewed after a turn as well as after a shift, so pressing or letting go
    // of Shift midway carries on from the present place without a jump.
    m_lastMap = at;
    m_lastPixel = ev.pixel;
    ev.viewer->InvalidateWholeMap();
}

// m_moving and the UIDs are left alone; only the preview is switched off.
void TMoveElementTool::RightClick(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    ev.SuppressPopup();
    DeselectAllVectorLayers(viewer);
    if (TGIS_LayerVector* preview = findPreview(viewer))
        preview->SetActive(false);
    SelectHostClearCurrentShape();
    viewer.InvalidateWholeMap();
}

void MoveElementRightClick(ToolEvent& ev) { MoveElementTool().RightClick(ev); }
void MoveElementMouseMove(ToolEvent& ev) { MoveElementTool().MouseMove(ev); }
void MoveElementMouseUp(ToolEvent& ev) { MoveElementTool().MouseUp(ev); }
