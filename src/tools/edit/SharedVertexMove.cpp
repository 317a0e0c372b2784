// Unit Mova.
#include "tools/edit/SharedVertexMove.h"
#include "kernel/GisLockGuard.h"

#include "data/users/UserAuth.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "tools/input/SnapTrace.h"
#include "tools/ToolHost.h"

#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// pickLayers() also leaves out this name, so the copies drawn by preview() are never picked as
// shapes to move.
const QString kPreviewLayer = QStringLiteral("_MOVATMP");

using ViewerLock = TGIS_LockGuard<TGIS_ViewerWnd>;

bool inside(const TGIS_Extent& e, double x, double y)
{
    return x >= e.XMin && x <= e.XMax && y >= e.YMin && y <= e.YMax;
}

bool isLineOrPolygon(const TGIS_Shape& shape)
{
    return shape.ShapeType() == TGIS_ShapeType::Arc || shape.ShapeType() == TGIS_ShapeType::Polygon;
}

// The layers a pick may change.
std::vector<TGIS_LayerVector*> pickLayers(TGIS_ViewerWnd& viewer)
{
    std::vector<TGIS_LayerVector*> out;
    QStringList names;
    ListVectorLayerNames(names, viewer);
    const TGIS_Extent visible = viewer.VisibleExtent();
    for (const QString& name : names) {
        if (IsSystemLayerName(viewer, name) || name == kPreviewLayer)
            continue;
        TGIS_LayerVector* layer = nullptr;
        if (FindVectorLayer(layer, viewer, name) < 0 || !layer)
            continue;
        // Two listed names may lead to one layer. Kept twice, it would have each of its shapes
        // recorded twice and handled twice by move().
        if (std::find(out.begin(), out.end(), layer) != out.end())
            continue;
        if (!layer->Active() || layer->IsPixel() || layer->IsBasemap() || !layer->IsVisible(visible))
            continue;
        // move() does not ask for the right again, so a layer must be refused here, before any of
        // its shapes is recorded.
        if (layer->IsReadOnly() || IsLayerReadOnly(*layer) || !LayerRightGranted(layer->Name(), QStringLiteral("modify_shape")))
            continue;
        out.push_back(layer);
    }
    return out;
}

} // namespace

// The square only decides whether the shape counts at all. The vertex kept is the one with the
// smallest straight distance to p over all parts, searched in the same pass.
std::optional<TMovaRecord> MatchSharedVertex(const TGIS_Shape& shape, const TGIS_Point& p, const TGIS_Extent& square)
{
    bool any = false;
    double best = 999999999.999;
    int bestPart = -1;
    TGIS_Point nearest;
    for (int part = 0; part < shape.GetNumParts(); ++part) {
        const TGIS_PartView v = shape.GetPartView(part);
        for (int i = 0; i < v.Count; ++i) {
            if (inside(square, v.x(i), v.y(i)))
                any = true;
            const double d = std::hypot(v.x(i) - p.X, v.y(i) - p.Y);
            // The strict comparison lets the first of equally near vertices win. When two parts
            // have a vertex at the same place, the lower part number is recorded and the other
            // part's vertex is not matched.
            if (d < best) {
                best = d;
                bestPart = part;
                nearest = TGIS_Point(v.x(i), v.y(i));
            }
        }
    }
    if (!any || bestPart < 0)
        return std::nullopt;
    TMovaRecord record;
    record.uid = shape.Uid();
    record.part = bestPart;
    record.nearest = nearest;
    record.target = nearest;
    // Exact comparison works because nearest was copied from these same coordinates, so at least
    // one index is found. A ring that repeats its first vertex at the end yields both: for (0,0)
    // (4,0) (4,4) (0,0) and a click near the origin, matched is 0 and 3, and moving both keeps the
    // ring closed.
    const TGIS_PartView v = shape.GetPartView(bestPart);
    for (int i = 0; i < v.Count; ++i)
        if (v.x(i) == nearest.X && v.y(i) == nearest.Y)
            record.matched.push_back(i);
    return record;
}

// Works on a copy of the part, so preview() and move() get the same geometry and the source shape
// stays as it is. With matched 0 and 3 and a target of (1,1), those two vertices take X and Y from
// the target and the others are copied unchanged. The result is empty when the part no longer
// exists, and indexes beyond its end are passed over, since the shape may have changed after the
// pick.
std::vector<TGIS_Point3D> MovaMovedVertices(const TGIS_Shape& shape, const TMovaRecord& record, const TGIS_Point& target)
{
    std::vector<TGIS_Point3D> out;
    if (record.part < 0 || record.part >= shape.GetNumParts())
        return out;
    for (int i = 0; i < shape.GetPartSize(record.part); ++i)
        out.push_back(shape.GetPoint3D(record.part, i));
    for (int i : record.matched)
        if (i >= 0 && i < int(out.size())) {
            out[size_t(i)].X = target.X;
            out[size_t(i)].Y = target.Y;
        }
    return out;
}

double MovaTolerance()
{
    if (!frmSettings || !frmSettings->editLocatePrecEx)
        return 0.5;
    const QString text = frmSettings->editLocatePrecEx->text().trimmed();
    bool ok = false;
    // The user's number format is tried first, so "0,5" is read where the comma is the decimal
    // sign. The second try accepts the plain form with a point.
    double value = QLocale().toDouble(text, &ok);
    if (!ok)
        value = text.toDouble(&ok);
    return ok ? value : 0.5;
}

// The window's start button and the three event handlers must reach the same records, hence one
// instance, made at the first call.
TMovaTool& MovaTool()
{
    static TMovaTool tool;
    return tool;
}

// Cancel() comes first so that records of an earlier pick cannot be moved by the first click of
// the new run.
void TMovaTool::Start(TGIS_ViewerWnd& viewer)
{
    Cancel();
    brevant_setting.CURRENT_mode = QString(brevant_mode::START_MOVA);
    viewer.SetMode(TGIS_ViewerMode::Edit);
}

void TMovaTool::Cancel()
{
    m_records.clear();
    brevant_setting.MOVA_CLICK = 0;
}

// Runs while MOVA_CLICK is 0. The early returns leave it at 0, so the next left click picks again.
// Once the search has run it becomes 1, even when no shape matched; the next click then changes no
// shape and sets it back to 0.
void TMovaTool::pick(TGIS_ViewerWnd& viewer, const TGIS_Point& p)
{
    ViewerLock lock(viewer);
    SetStatusMessage(QStringLiteral("まとめて頂点移動 > 対象の頂点を指定してください (右クリックでキャンセル)"));
    m_records.clear();
    const double tol = MovaTolerance();
    TGIS_LayerVector* buffers = nullptr;
    EnsureSystemLayer(buffers, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    if (!buffers)
        return;
    buffers->RevertShapes();
    buffers->SetDefaultShapeType(TGIS_ShapeType::Polygon);
    buffers->Params().Area.OutlineWidth = TGIS_ParamSize::FromInt(1);
    buffers->Params().Area.OutlineStyle = TGIS_PenStyle::Solid;
    buffers->SetTransparency(50);
    TGIS_Shape* square = nullptr;
    if (AddSquareAroundPoint(square, *buffers, tol, p) != 0 || !square)
        return;
    // The square is drawn above every layer.
    buffers->SetZOrder(-1);
    // The query below works with this copy and its extent, not with the pointer into the work
    // layer.
    const TGIS_Shape relation = *square;
    const TGIS_Extent box = relation.Extent();

    for (TGIS_LayerVector* layer : pickLayers(viewer)) {
        // The loop only narrows the candidates by box and square. A shape whose edge crosses the
        // square without a vertex in it is dropped by MatchSharedVertex().
        for (TGIS_Shape* shape : layer->Loop(box, QString(), &relation, QStringLiteral("T"))) {
            if (!isLineOrPolygon(*shape))
                continue;
            if (auto record = MatchSharedVertex(*shape, p, box)) {
                record->layerName = layer->Name();
                m_records.push_back(std::move(*record));
            }
        }
    }
    brevant_setting.MOVA_CLICK = 1;
}

// Called at each pointer move after a pick. It redraws every recorded shape from its source in the
// layer, not from the last preview, so offsets do not add up. The source layers are only read.
void TMovaTool::preview(TGIS_ViewerWnd& viewer, const TGIS_Point& target)
{
    ViewerLock lock(viewer);
    TGIS_LayerVector* lv = nullptr;
    EnsureSystemLayer(lv, viewer, kPreviewLayer);
    if (!lv)
        return;
    lv->RevertShapes();
    TGIS_ParamsSectionVector& p = lv->Params();
    p.Area.Pattern = TGIS_BrushStyle::Clear;
    p.Area.OutlineWidth = TGIS_ParamSize::FromInt(4);
    p.Area.OutlineStyle = TGIS_PenStyle::DashDot;
    p.Area.OutlineColor = RandomColor();
    p.Line.Width = TGIS_ParamSize::FromInt(4);
    p.Line.Pattern = TGIS_BrushStyle::Clear;
    p.Line.OutlineStyle = TGIS_PenStyle::DashDot;
    p.Line.OutlineColor = RandomColor();
    for (TMovaRecord& record : m_records) {
        TGIS_LayerVector* layer = nullptr;
        if (FindVectorLayer(layer, viewer, record.layerName) < 0 || !layer)
            continue;
        const TGIS_Shape* shape = layer->GetShape(record.uid);
        if (!shape || shape->GetNumParts() != 1)
            continue;
        // Always made with Z, so the heights in the copied vertices have a place whatever the
        // source's dimension is.
        TGIS_Shape* drawn = lv->CreateShape(shape->ShapeType(), TGIS_DimensionType::XYZ);
        if (!drawn)
            continue;
        drawn->AddPart();
        for (const TGIS_Point3D& v : MovaMovedVertices(*shape, record, target))
            drawn->AddPoint3D(v);
        record.target = target;
    }
    brevant_setting.OperationMouseMoved = 1;
    viewer.InvalidateTopmost();
}

void TMovaTool::move(TGIS_ViewerWnd& viewer, const TGIS_Point& target)
{
    // Reset before the work, so the next left click starts a new pick even if every record is
    // skipped.
    brevant_setting.MOVA_CLICK = 0;
    {
        // The block ends the viewer lock before the whole map is invalidated below.
        ViewerLock lock(viewer);
        for (const TMovaRecord& record : m_records) {
            TGIS_LayerVector* layer = nullptr;
            if (FindVectorLayer(layer, viewer, record.layerName) < 0 || !layer)
                continue;
            const TGIS_Shape* found = layer->GetShape(record.uid);
            if (!found)
                continue;
            if (found->GetNumParts() != 1) {
                platform::showInfo(QStringLiteral("UID:%1はホール図形なので処理をスキップしました").arg(record.uid));
                continue;
            }
            // A full copy, because AddShape() may move the layer's shapes and leave the found
            // pointer dangling. The values and the UID used after the add come from this copy.
            const TGIS_Shape old = *found;
            TGIS_Shape built(old.ShapeType(), old.Dimension());
            built.AddPart();
            for (const TGIS_Point3D& v : MovaMovedVertices(old, record, target))
                built.AddPoint3D(v);
            layer->Lock();
            // The old shape is deleted only once the new one is stored and has its values. If the
            // layer takes nothing, the old shape stays as it was.
            if (TGIS_Shape* added = layer->AddShape(built, false)) {
                added->CopyFields(old);
                added->Invalidate();
                layer->DeleteShape(old.Uid());
            }
            layer->Unlock();
        }
        SetStatusMessage(QStringLiteral("まとめて頂点移動 > 処理完了."));
        TGIS_LayerVector* lv = nullptr;
        EnsureSystemLayer(lv, viewer, kPreviewLayer);
        if (lv)
            lv->RevertShapes();
    }
    // The records name UIDs that have just been deleted, so they must not serve a second move.
    m_records.clear();
    viewer.InvalidateWholeMap();
}

// MOVA_CLICK decides what the click means: 0 picks at the raw map point, anything else moves to
// the point from ToolEventPoint(). The snap settings are applied first in both cases.
void TMovaTool::MouseDown(ToolEvent& ev)
{
    if (!ev.viewer || ev.button != Qt::LeftButton)
        return;
    ApplySnapSettings();
    if (brevant_setting.MOVA_CLICK == 0)
        pick(*ev.viewer, ev.mapPoint); // the pick does not snap
    else
        move(*ev.viewer, ToolEventPoint(ev));
}

// Drag and zoom modes keep the records and MOVA_CLICK, so the user can pan between the pick and
// the move and then go on with the same shapes.
void TMovaTool::RightClick(ToolEvent& ev)
{
    if (!ev.viewer)
        return;
    switch (ev.viewer->Mode()) {
    case TGIS_ViewerMode::Edit:
        brevant_setting.MOVA_CLICK = 0;
        ev.SuppressPopup();
        m_records.clear();
        SetStatusMessage(QStringLiteral("まとめて頂点移動 > 処理を中断しました."));
        break;
    case TGIS_ViewerMode::Drag:
    case TGIS_ViewerMode::Zoom:
    case TGIS_ViewerMode::ZoomEx:
        ev.viewer->SetMode(TGIS_ViewerMode::Edit);
        break;
    default: break;
    }
}

void TMovaTool::MouseMove(ToolEvent& ev)
{
    if (!ev.viewer || brevant_setting.MOVA_CLICK != 1)
        return;
    preview(*ev.viewer, ToolEventPoint(ev));
}

void MovaMouseDown(ToolEvent& ev)
{
    MovaTool().MouseDown(ev);
}

void MovaRightClick(ToolEvent& ev)
{
    MovaTool().RightClick(ev);
}

void MovaMouseMove(ToolEvent& ev)
{
    MovaTool().MouseMove(ev);
}
