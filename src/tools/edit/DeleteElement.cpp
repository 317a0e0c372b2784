/*
 * Deletes or reverses shapes in their layers and then asks the viewer to redraw. The single
 * deletion and the reversal start from the host's current shape, the list deletion from the
 * collected search results. The deletions ask for a Yes before they touch a layer; the reversal
 * does not ask.
 */
#include "tools/edit/DeleteElement.h"

#include "data/selection/SearchResults.h"
#include "data/selection/SelectElement.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/edit/ShapeEdit.h"
#include "tools/ToolHost.h"

#include <algorithm>

namespace {

TGIS_Shape* currentShape()
{
    return ToolHost().currentShape ? ToolHost().currentShape() : nullptr;
}

} // namespace

bool DeleteSelectedElement(TGIS_ViewerWnd& viewer)
{
    TGIS_Shape* shape = currentShape();
    if (!shape || !shape->Layer()) {
        platform::showWarning(
            QStringLiteral("要素が単体で選択されていません\r（対象のカレントレイヤーも選択されている必要があります）"));
        return false;
    }
    TGIS_LayerVector& layer = *shape->Layer();
    // Taken before the deletion, so the shape itself is not needed afterwards.
    const TGIS_Uid uid = shape->Uid();
    if (!RequireShapeRight(layer, QStringLiteral("このレイヤーの図形を削除する権限がありません")))
        return false;
    if (!platform::askYesNo(QStringLiteral("この要素を削除しますか？\r（注：この操作は戻すことができません）"), false))
        return false;
    const bool deleted = layer.DeleteShape(uid);
    viewer.InvalidateWholeMap();
    return deleted;
}

int DeleteResultListElements(TGIS_ViewerWnd& viewer)
{
    TResultList entries;
    CollectSearchResults(entries);
    if (entries.isEmpty()) {
        platform::showWarning(QStringLiteral("先に削除したい要素を選択で選んでください"));
        return -1;
    }
    if (!platform::askYesNo(QStringLiteral("グリッドリストの要素(%1件)を一括削除します\rよろしいですか？\r"
                                           "（注：この操作は戻すことができません）")
                                .arg(entries.size()),
                            false))
        return -1;
    int failed = 0;
    for (const TResultEntry& entry : entries) {
        TGIS_LayerVector* layer = nullptr;
        bool ok = false;
        const TGIS_Uid uid = entry.Uid.toLongLong(&ok);
        // The order matters: the UID must parse and the layer and shape must be found before the
        // rights and read-only checks use the layer, and DeleteShape runs only when all of them
        // pass. Each refusal is just counted, so a long list ends in one message instead of one
        // per entry.
        if (!ok || FindVectorLayer(layer, viewer, entry.LayerName) < 0 || !layer || !layer->GetShape(uid) ||
            !LayerRightGranted(layer->Name(), QStringLiteral("modify_shape")) || layer->IsReadOnly() ||
            IsLayerFileReadOnly(*layer) || !layer->DeleteShape(uid)) {
            ++failed;
            continue;
        }
    }
    // Only a full success clears the selection and the list. After 1 failure in 5 entries the list
    // is not cleared here, although 4 shapes are gone.
    if (failed == 0) {
        DeselectAllVectorLayers(viewer);
        ClearSearchResults();
        brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
        if (SelectElementHost().showAttributePage)
            SelectElementHost().showAttributePage(0);
        viewer.InvalidateWholeMap();
    } else {
        viewer.InvalidateWholeMap();
        platform::showWarning(
            QStringLiteral("%1件 は何らかの理由で削除できませんでした(権限の可能性もあります)").arg(failed));
    }
    return failed;
}

bool ReverseElementCourse(TGIS_ViewerWnd& viewer)
{
    TGIS_Shape* shape = currentShape();
    if (!shape || !shape->Layer()) {
        SetStatusMessage(QStringLiteral("対象の図形を選択してください"));
        return false;
    }
    // FirstPartVertices takes one part only, so the other parts would be lost in the replacement.
    if (shape->GetNumParts() > 1) {
        SetStatusMessage(QStringLiteral("ホールや複合図形にはまだ対応していません！"));
        return false;
    }
    const TGIS_ShapeType type = shape->ShapeType();
    if (type != TGIS_ShapeType::Arc && type != TGIS_ShapeType::Polygon) {
        SetStatusMessage(QStringLiteral("線とポリゴン図形以外には対応していません！"));
        return false;
    }
    TGIS_LayerVector& layer = *shape->Layer();
    const TGIS_Uid uid = shape->Uid();
    if (!RequireShapeRight(layer))
        return false;
    std::vector<TGIS_Point3D> vertices = FirstPartVertices(*shape);
    // Measures belong to the old direction, so they are reset before the order turns from A, B, C
    // to C, B, A.
    for (TGIS_Point3D& p : vertices)
        p.M = 0.0;
    std::reverse(vertices.begin(), vertices.end());
    const TGIS_Uid added = ReplaceShape(layer, uid, MakeSinglePartShape(layer, type, vertices));
    // A negative UID means that no reversed shape was added.
    if (added < 0) {
        SetStatusMessage(QStringLiteral("処理を中断しました"));
        return false;
    }
    // The current shape was the old one, which has been replaced under a new UID.
    SelectHostClearCurrentShape();
    viewer.InvalidateWholeMap();
    // If the old UID is still found, the reversed shape was added but the old one stayed. The
    // status bar says so, and the result is still true.
    SetStatusMessage(layer.GetShape(uid) ? QStringLiteral("更新前の図形を消すことができませんでした")
                                         : QStringLiteral("方向変更 > 処理完了."));
    return true;
}
