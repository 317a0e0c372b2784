/*
 * Runs a three-click rotation as a small state machine held in one shared tool object. Start
 * checks the current shape, remembers its layer name, UID and vertices, and puts a copy in the
 * viewer's system on a scratch layer. The first two clicks pick vertices on that copy, and the
 * third passes a free point to rotate, which builds the turned shape and swaps it for the old one.
 * Cancelling, refusing and finishing go through End, which clears the state and returns to single
 * selection.
 */
#include "tools/edit/RotateLine.h"

#include "data/selection/SelectElement.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/vrmath.h"
#include "tools/edit/ShapeEdit.h"
#include "tools/ToolHost.h"

namespace {

constexpr TGIS_Color kMarkColor = 0xFF0000FF;
constexpr int kMarkSize = -10;

// The pointer starts as null and is filled by reference, so callers test the result before using
// it.
TGIS_LayerVector* scratchLayer(TGIS_ViewerWnd& viewer)
{
    TGIS_LayerVector* layer = nullptr;
    EnsureHiliteLayer(layer, viewer, brevant_setting.SYSTEM_GENERAL_MOVEROTATE);
    return layer;
}

const QString kTitle = QStringLiteral("角度を２点指示で変更 > ");

} // namespace

// The menu start and the event handlers share this one object, which is how a click finds the
// state left by Start.
TRotateLineTool& RotateLineTool()
{
    static TRotateLineTool tool;
    return tool;
}

bool StartRotateLineWith2Points(TGIS_ViewerWnd& viewer)
{
    return RotateLineTool().Start(viewer);
}

// A UID of -1 marks the tool as idle, and MouseDown ignores clicks while it is set. The click
// count and points mirrored in the settings are cleared with the members so the two stay in step.
void TRotateLineTool::reset()
{
    m_click = 0;
    m_layerName.clear();
    m_uid = -1;
    m_type = TGIS_ShapeType::Unknown;
    m_vertices.clear();
    m_shown.clear();
    m_baseIndex = -1;
    m_direction1Index = -1;
    brevant_setting.CHANGE_LINE_ELEMENT_WITH2POINTS_CLICK = 0;
    brevant_setting.CHANGE_LINE_ELEMENT_WITH2POINTS_POINTS = {};
}

bool TRotateLineTool::Start(TGIS_ViewerWnd& viewer)
{
    // A start never continues a half-finished run.
    reset();
    // On failure prepare has already called End, so the mode is back at single selection and
    // nothing is left to undo here.
    if (!prepare(viewer))
        return false;
    brevant_setting.CURRENT_mode = QString(brevant_mode::ROTATE_LINE_ELEMENT_WITH2POINTS);
    SetStatusMessage(kTitle + QStringLiteral("基準点を指定してください"));
    return true;
}

bool TRotateLineTool::prepare(TGIS_ViewerWnd& viewer)
{
    TGIS_Shape* shape = ToolHost().currentShape ? ToolHost().currentShape() : nullptr;
    const TGIS_ShapeType type = shape ? shape->ShapeType() : TGIS_ShapeType::Unknown;
    if (!shape || !shape->Layer() || (type != TGIS_ShapeType::Arc && type != TGIS_ShapeType::Polygon)) {
        if (shape)
            SetStatusMessage(QStringLiteral("ポリゴン以外には使用できません"));
        // The tool is put back to rest before the message box opens.
        End(viewer);
        platform::showInfo(QStringLiteral("ラインまたはポリゴン図形を選択してから実行してください"));
        return false;
    }
    // Only part 0 would be turned and written: the other parts would be lost.
    if (shape->GetNumParts() > 1) {
        End(viewer);
        platform::showInfo(QStringLiteral("ホールや複合図形にはまだ対応していません！"));
        return false;
    }
    TGIS_LayerVector& layer = *shape->Layer();
    if (!RequireShapeRight(layer)) {
        End(viewer);
        return false;
    }
    // Clicks are compared with this copy in the viewer's system, while the turn is computed on the
    // layer's own coordinates.
    std::unique_ptr<TGIS_Shape> shown = shape->CreateCopyCS(viewer.CS());
    TGIS_LayerVector* scratch = scratchLayer(viewer);
    if (!shown || !scratch) {
        End(viewer);
        return false;
    }
    m_layerName = layer.Name();
    m_uid = shape->Uid();
    m_type = type;
    // These two lists must keep the same vertex order: an index found in m_shown is later used to
    // read m_vertices.
    m_vertices = FirstPartVertices(*shape);
    m_shown = FirstPartVertices(*shown);
    // Old scratch shapes are dropped before the copy is added, because pickVertex takes the
    // layer's last UID to be the copy.
    scratch->RevertShapes();
    scratch->SetDefaultShapeType(GetLayerShapeType(layer));
    scratch->AddShape(*shown, false);
    viewer.InvalidateWholeMap();
    return true;
}

void TRotateLineTool::End(TGIS_ViewerWnd& viewer)
{
    reset();
    // An empty viewer is not asked for a scratch layer, and the deselection below is skipped too.
    if (TGIS_LayerVector* scratch = viewer.IsEmpty() ? nullptr : scratchLayer(viewer))
        scratch->RevertShapes();
    SelectHostClearCurrentShape();
    brevant_setting.CURRENT_mode = QString(brevant_mode::SINGLE_SELECT);
    if (!viewer.IsEmpty())
        DeselectAllVectorLayers(viewer);
}

// The index of the copy's vertex nearest to the clicked pixel; -1 when none.
int TRotateLineTool::pickVertex(const ToolEvent& ev, TGIS_Point3D& picked) const
{
    TGIS_LayerVector* scratch = nullptr;
    for (TGIS_Layer* l : ev.viewer->Items())
        if (l->Name() == brevant_setting.SYSTEM_GENERAL_MOVEROTATE && l->IsVector())
            scratch = static_cast<TGIS_LayerVector*>(l);
    const TGIS_Shape* shown = scratch ? scratch->GetShape(scratch->GetLastUid()) : nullptr;
    // The search yields coordinates rather than an index, so the index is recovered below by
    // matching X and Y in m_shown.
    if (!shown || !NearestVertexToScreenPoint(picked, *ev.viewer, *shown, ev.pixel.x(), ev.pixel.y()))
        return -1;
    return IndexOfPointXY(m_shown.data(), int(m_shown.size()), picked.toPoint());
}

void TRotateLineTool::MouseDown(ToolEvent& ev)
{
    TGIS_ViewerWnd& viewer = *ev.viewer;
    if (m_uid < 0)
        return;
    auto& points = brevant_setting.CHANGE_LINE_ELEMENT_WITH2POINTS_POINTS;
    TGIS_Point3D picked;
    switch (m_click) {
    case 0:
        // A click that hits no vertex returns with m_click unchanged, so the user simply repeats
        // the same step.
        m_baseIndex = pickVertex(ev, picked);
        if (m_baseIndex < 0)
            return;
        points[0] = TGIS_Point3D(picked.X, picked.Y, 0.0, 0.0);
        ClearJunctionLayer(viewer);
        AddJunctionMark(viewer, points[0], int(TGIS_MarkerStyle::Circle), kMarkSize, kMarkColor, 1);
        SetStatusMessage(kTitle + QStringLiteral("方向点１を指定してください"));
        m_click = 1;
        break;
    case 1:
        m_direction1Index = pickVertex(ev, picked);
        if (m_direction1Index < 0)
            return;
        points[1] = TGIS_Point3D(picked.X, picked.Y, 0.0, 0.0);
        AddJunctionMark(viewer, points[1], int(TGIS_MarkerStyle::Circle), kMarkSize, kMarkColor, 0);
        SetStatusMessage(kTitle + QStringLiteral("方向点２を指定してください"));
        m_click = 2;
        break;
    default: {
        // The new direction needs no vertex, so this step cannot miss.
        const TGIS_Point at = ToolEventPoint(ev);
        points[2] = TGIS_Point3D(at.X, at.Y, 0.0, 0.0);
        // Set before rotate runs, so that its refusal text for an inner line vertex replaces this
        // one.
        SetStatusMessage(kTitle + QStringLiteral("処理完了."));
        rotate(viewer, at);
        break;
    }
    }
    // After the third click End has reset m_click, so 0 is stored here and not 2.
    brevant_setting.CHANGE_LINE_ELEMENT_WITH2POINTS_CLICK = m_click;
}

void TRotateLineTool::rotate(TGIS_ViewerWnd& viewer, const TGIS_Point& direction2)
{
    TGIS_LayerVector* layer = nullptr;
    // The layer and shape are looked up again by name and UID because either may have gone since
    // Start.
    if (FindVectorLayer(layer, viewer, m_layerName) < 0 || !layer || !layer->GetShape(m_uid)) {
        End(viewer);
        return;
    }
    const int n = int(m_vertices.size());
    const int m = m_baseIndex;
    // On a line of 5 vertices only index 0 or 4 is accepted as the base.
    if (m_type == TGIS_ShapeType::Arc && m != 0 && m != n - 1) {
        End(viewer);
        SetStatusMessage(QStringLiteral("始点か終点以外の指定はできません"));
        return;
    }
    // The turn is measured in the layer's system: the picked vertices are the
    // layer's own, the third point is converted.
    std::vector<TGIS_Point3D> third{TGIS_Point3D(direction2.X, direction2.Y, 0.0, 0.0)};
    if (!ToLayerCS(viewer, *layer, third)) {
        End(viewer);
        return;
    }
    const TGIS_Point3D base = m_vertices[size_t(m)];
    const TGIS_Point3D d1 = m_vertices[size_t(m_direction1Index)];
    // With the base at (0,0), the first direction at (10,0) and the third point at (0,5), the
    // azimuths are 0 and 90, so the turn is 90 degrees. The difference needs no wrapping, since
    // 340 and -20 give the same rotation.
    const double turn =
        AzimuthDeg(base.X, base.Y, third[0].X, third[0].Y) - AzimuthDeg(base.X, base.Y, d1.X, d1.Y);

    std::vector<TGIS_Point3D> ordered = m_vertices;
    if (m_type == TGIS_ShapeType::Polygon) {
        std::vector<TGIS_Point3D> ring = m_vertices;
        // The ring is closed before reordering, which may add one vertex, hence the resize below.
        // Ring A B C D A with base C becomes C D A B C.
        if (ring.front().X != ring.back().X || ring.front().Y != ring.back().Y)
            ring.push_back(ring.front());
        ordered.resize(ring.size());
        ReorderRingFrom(ordered.data(), ring.data(), IndexOfPointXY(ring.data(), int(ring.size()), base.toPoint()),
                        int(ring.size()));
    }
    // The output is written through a raw pointer, so it must already have its full size.
    std::vector<TGIS_Point3D> turned(ordered.size());
    RotatePointsAround(turned.data(), ordered.data(), int(ordered.size()), base, turn);
    // Heights come from the reordered list, not m_vertices, because a polygon's indexes may have
    // shifted.
    for (size_t i = 0; i < turned.size(); ++i)
        turned[i].Z = ordered[i].Z;

    // The old UID is no longer valid after a successful swap, and End then forgets it.
    ReplaceShape(*layer, m_uid, MakeSinglePartShape(*layer, m_type, turned));
    ClearJunctionLayer(viewer);
    End(viewer);
    viewer.InvalidateWholeMap();
}

// The layer's shape is untouched until the third click, so cancelling only has to remove the marks
// and the scratch copy.
void TRotateLineTool::RightClick(ToolEvent& ev)
{
    ev.SuppressPopup();
    ClearJunctionLayer(*ev.viewer);
    End(*ev.viewer);
    SetStatusMessage(kTitle + QStringLiteral("処理を中断しました"));
}

void RotateLineMouseDown(ToolEvent& ev) { RotateLineTool().MouseDown(ev); }
void RotateLineRightClick(ToolEvent& ev) { RotateLineTool().RightClick(ev); }
