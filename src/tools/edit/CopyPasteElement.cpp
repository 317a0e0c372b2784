/*
 * Runs a copy as a chain of viewer modes. GetCopyElementMouseDown records the shape under the
 * click in the shared settings and calls StartCopyElement, which switches to pasting;
 * PasteElementRightClick switches back to selecting. No copy is held in between:
 * PasteElementMouseDown asks the host for the current shape and clones it on each click, so a
 * change of the current shape changes what is pasted.
 */
#include "tools/edit/CopyPasteElement.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/edit/ShapeEdit.h"
#include "tools/ToolHost.h"

namespace {

TGIS_Shape* currentShape()
{
    // The host may have set no hook; that counts as no current shape.
    return ToolHost().currentShape ? ToolHost().currentShape() : nullptr;
}

} // namespace

bool StartCopyElement(TGIS_ViewerWnd& viewer)
{
    TGIS_Shape* shape = currentShape();
    if (!shape || !shape->Layer())
        return false;
    TGIS_LayerVector& layer = *shape->Layer();
    if (!RequireShapeRight(layer, QStringLiteral("このレイヤーの図形をコピーする権限がありません")))
        return false;
    FlashShape(viewer, layer, shape->Uid(), 2, 10);
    viewer.SetMode(TGIS_ViewerMode::Edit);
    brevant_setting.CURRENT_mode = QString(brevant_mode::PASTE_ELEMENT);
    SetStatusMessage(QStringLiteral("要素をコピー > 左クリックでコピー先を指定してください (右クリックでキャンセル)"));
    return true;
}

void GetCopyElementMouseDown(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    DeselectAllVectorLayers(viewer);
    TGIS_Shape* found = LocateUserShape(viewer, ev.mapPoint, LocateTolerance(viewer));
    if (!found || !found->Layer())
        return;
    // Stored before StartCopyElement, which takes no shape but asks the host for the current one.
    brevant_setting.CURRENT_ELEMENT_LAYERNAME = found->Layer()->Name();
    brevant_setting.CURRENT_ELEMENT_UID = int(found->Uid());
    StartCopyElement(viewer);
}

void PasteElementMouseDown(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    TGIS_Shape* shape = currentShape();
    if (!shape || !shape->Layer())
        return;
    TGIS_LayerVector& layer = *shape->Layer();
    std::unique_ptr<TGIS_Shape> copy = shape->CreateCopy();
    std::vector<TGIS_Point3D> at{TGIS_Point3D(ev.mapPoint.X, ev.mapPoint.Y, 0.0, 0.0)};
    // The click has to be in the layer's coordinate system before the copy is moved there; if that
    // fails, the copy is dropped and nothing is added.
    if (!ToLayerCS(viewer, layer, at))
        return;
    SetShapePosition(*copy, at.front().toPoint());
    layer.Lock();
    layer.AddShape(*copy, true);
    layer.Unlock();
    // The copy may lie outside the layer's former extent.
    layer.RecalcExtent();
    viewer.InvalidateWholeMap();
}

void PasteElementRightClick(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    viewer.InvalidateEditor();
    ev.SuppressPopup();
    DeselectAllVectorLayers(viewer);
    SetStatusMessage(QStringLiteral("ペースト処理完了"));
    brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
    viewer.SetMode(TGIS_ViewerMode::Select);
}
