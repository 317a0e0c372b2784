/*
 * Hands the current shape to the viewer's editor for vertex editing. The checks run from shape to
 * layer to editor, and the viewer mode changes only after the editor has accepted the shape, so a
 * refused start leaves the mode as it was. The two mouse handlers are empty because the editor
 * does the work.
 */
#include "tools/input/ModifyElement.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisEditor.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/input/SnapTrace.h"
#include "tools/ToolHost.h"

void ModifyElementMouseDown(ToolEvent&) {}
void ModifyElementRightClick(ToolEvent&) {}

namespace {

void applyEditingPointsStyle(TGIS_Editor& editor)
{
    TGIS_EditorPointsStyle& style = editor.EditingPointsStyle();
    style.PointsFont.Size = 10;
    style.ActivePoints.Brush.Color = 0xFF000000;
    style.InactivePoints.Pen.Width = 3;
    style.SnappingPoints.Brush.Color = 0xFF808080;
    style.SnappingPoints.Pen.Width = 3;
    style.SelectedPoints.Pen.Width = 4;
    style.SelectedPoints.Pen.Color = 0xFFFF0000;
}

} // namespace

int StartModifyElement(TGIS_ViewerWnd& viewer, int part)
{
    TGIS_Shape* shape = ToolHost().currentShape ? ToolHost().currentShape() : nullptr;
    // A shape without a layer counts as no shape, since the layer is dereferenced next.
    if (!shape || !shape->Layer())
        return -1;
    TGIS_LayerVector& layer = *shape->Layer();
    if (layer.IsReadOnly() || IsLayerFileReadOnly(layer)) {
        shape->SetSelected(false);
        viewer.InvalidateSelection();
        return -2;
    }
    // The cast gives null for a missing editor or one of another type; both end as -3.
    auto* editor = dynamic_cast<TGIS_Editor*>(viewer.Editor());
    if (!editor || !editor->EditShape(shape, part)) {
        SetStatusMessage(QStringLiteral("頂点編集 > 編集できませんでした"));
        return -3;
    }
    // Cleared first, so no snap layer from an earlier edit remains if ApplySnapLayerAndType sets
    // none.
    editor->SetSnapLayer(nullptr);
    applyEditingPointsStyle(*editor);
    ApplySnapLayerAndType(viewer);
    viewer.SetMode(TGIS_ViewerMode::Edit);
    SetStatusMessage(QStringLiteral("頂点編集 > UID:%1 の要素を編集中").arg(brevant_setting.CURRENT_ELEMENT_UID));
    return 0;
}
