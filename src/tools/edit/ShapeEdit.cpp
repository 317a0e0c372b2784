/*
 * Holds the steps shared by the editing tools: finding a shape under the pointer, checking the
 * right to change it, rebuilding and replacing it, and collecting a line from clicks. A typical
 * edit reads vertices with FirstPartVertices, changes them, builds a shape with
 * MakeSinglePartShape and hands it to ReplaceShape, which carries the field values over.
 * TWorkLineInput keeps fixed vertices and a floating end, draws finished segments on a work layer
 * and the moving one as a band, and gives the vertices up through Take.
 */
#include "tools/edit/ShapeEdit.h"

#include "data/selection/SelectElement.h"
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/MainWindowLink.h"
#include "shared/ViewerEventBus.h"
#include "tools/ToolHost.h"
#include "tools/input/SnapTrace.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

double PixelsToMap(const TGIS_ViewerWnd& viewer, double pixels)
{
    const double zoom = viewer.Zoom();
    // Zoom acts as pixels per map unit: 5 pixels at zoom 2 are 2.5 units. A zoom of 0 or less
    // returns the pixel count unchanged, which avoids dividing by zero.
    return zoom > 0 ? pixels / zoom : pixels;
}

double LocateTolerance(const TGIS_ViewerWnd& viewer)
{
    const QString text = frmSettings && frmSettings->editLocatePrec ? frmSettings->editLocatePrec->text() : QString();
    // The setting is in pixels, with 5 used when the form is missing or the text is not a number,
    // so the tolerance in map units shrinks as the user zooms in.
    return PixelsToMap(viewer, ParseOptionNumber(text, 5.0));
}

TGIS_Shape* LocateUserShape(const TGIS_ViewerWnd& viewer, const TGIS_Point& point, double tolerance)
{
    // The filter keeps system layers out of the search, so a shape on one of them does not hide
    // the user's shape beneath it.
    return viewer.Map().Locate(point, tolerance,
                               [](const TGIS_LayerVector& layer) { return !IsSystemLayerName(layer.Name()); });
}

bool RequireShapeRight(const TGIS_LayerVector& layer, const QString& refusalMessage)
{
    // The user's right is asked before the read-only state, so a user without it gets the refusal
    // for the right first.
    if (!RequireLayerRight(layer.Name(), QStringLiteral("modify_shape"), refusalMessage))
        return false;
    if (layer.IsReadOnly() || IsLayerFileReadOnly(layer)) {
        platform::showWarning(kReadOnlyLayerMessage);
        return false;
    }
    return true;
}

void SetShapePosition(TGIS_Shape& shape, const TGIS_Point& point)
{
    if (shape.GetNumPoints() == 0)
        return;
    // Move takes an offset, not a target: from (10,20) to (15,18) it is (5,-2). Shapes other than
    // points are placed by their centroid.
    const TGIS_Point from = shape.ShapeType() == TGIS_ShapeType::Point ? shape.GetPoint(0, 0) : shape.Centroid();
    shape.Move(point.X - from.X, point.Y - from.Y);
}

void FlashShape(TGIS_ViewerWnd& viewer, const TGIS_LayerVector& layer, TGIS_Uid uid, int times, int delayMs)
{
    // The timers fire after this call returns, so they keep a guarded viewer, a layer name and a
    // UID, and look the shape up again each time.
    QPointer<TGIS_ViewerWnd> guard(&viewer);
    const QString name = layer.Name();
    const int steps = 2 * std::max(0, times);
    // Each flash leaves the shape as it found it: a selected shape ends selected.
    const TGIS_Shape* shape = layer.GetShape(uid);
    const bool before = shape && shape->IsSelected();
    for (int i = 0; i < steps; ++i) {
        // An unselected shape with 2 flashes goes on, off, on, off; a selected one goes off, on,
        // off, on. The even number of steps brings back the first state.
        QTimer::singleShot(delayMs * (i + 1), &viewer, [guard, name, uid, on = (i % 2 == 0) != before] {
            if (!guard)
                return;
            TGIS_LayerVector* l = nullptr;
            if (FindVectorLayer(l, *guard, name) < 0 || !l)
                return;
            if (TGIS_Shape* s = l->GetShape(uid)) {
                s->SetSelected(on);
                guard->InvalidateSelection();
            }
        });
    }
}

TGIS_Shape MakeSinglePartShape(const TGIS_LayerVector& layer, TGIS_ShapeType type,
                               const std::vector<TGIS_Point3D>& vertices)
{
    // The layer decides the dimension, so the new shape matches its neighbours whatever heights
    // the vertices carry.
    const TGIS_DimensionType dim =
        layer.Is3D() ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY;
    TGIS_Shape shape(type, dim);
    shape.AddPart();
    for (const TGIS_Point3D& p : vertices)
        shape.AddPoint3D(p);
    return shape;
}

TGIS_Uid ReplaceShape(TGIS_LayerVector& layer, TGIS_Uid oldUid, const TGIS_Shape& built)
{
    const TGIS_Shape* old = layer.GetShape(oldUid);
    if (!old)
        return -1;
    // The values go with a copy: the layer may move its shapes while adding.
    const std::unique_ptr<TGIS_Shape> values = old->CreateCopy();
    layer.Lock();
    // The new shape is added before the old one is deleted. If adding fails, the old shape stays
    // and -1 is returned; otherwise callers must use the returned UID.
    TGIS_Shape* added = layer.AddShape(built, false);
    TGIS_Uid uid = -1;
    if (added) {
        added->CopyFields(*values);
        uid = added->Uid();
        layer.DeleteShape(oldUid);
    }
    layer.Unlock();
    if (uid >= 0)
        layer.RecalcExtent();
    return uid;
}

std::vector<TGIS_Point3D> FirstPartVertices(const TGIS_Shape& shape)
{
    std::vector<TGIS_Point3D> out;
    // Only part 0 is read, so callers must refuse or handle shapes with more parts. A shape
    // without parts gives an empty list.
    const int n = shape.GetNumParts() > 0 ? shape.GetPartSize(0) : 0;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back(shape.GetPoint3D(0, i));
    return out;
}

QString EditTimeStamp()
{
    // In Qt's format MM is the month and mm the minutes, and hh without an AM/PM mark counts 24
    // hours.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

void DrawSolidBand(TGIS_Renderer& renderer, const TGIS_ViewerWnd& viewer, const TGIS_Point& from, const TGIS_Point& to)
{
    // The pen and brush are not restored afterwards, so later drawing must set its own.
    renderer.SetPenWidth(1);
    renderer.SetPenStyle(TGIS_PenStyle::Solid);
    renderer.SetPenColor(NextToolColor());
    renderer.SetBrushStyle(TGIS_BrushStyle::Clear);
    renderer.DrawLine(viewer.MapToScreenF(from), viewer.MapToScreenF(to));
}

// ---------------------------------------------------------------- the work line

TGIS_LayerVector* WorkLineLayer(TGIS_ViewerWnd& viewer)
{
    TGIS_LayerVector* layer = nullptr;
    EnsureSystemLayer(layer, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    // Lengths are taken and cutting lines converted from the viewer's system.
    if (layer && layer->CS() != viewer.CS())
        layer->SetCS(viewer.CS());
    return layer;
}

void TWorkLineInput::Press(ToolEvent& ev, const QString& title)
{
    if (ev.button == Qt::RightButton)
        return;
    TGIS_ViewerWnd& viewer = *ev.viewer;
    const TGIS_Point at = ToolEventPoint(ev);
    if (!collecting()) {
        m_vertices.Begin();
        // The work layer keeps the last line until a new one begins, so it is emptied at the first
        // click.
        if (TGIS_LayerVector* work = WorkLineLayer(viewer))
            work->RevertShapes();
        m_vertices.Add(at);
        SetStatusMessage(title + QStringLiteral("2点目を指定するか､右クリックで完了してください"));
        // m_counter points to a settings member, so each tool can use its own field. It stays at 1
        // during input, and the number of points comes from m_vertices.
        brevant_setting.*m_counter = 1;
    } else {
        // Read before Add, which would make the new point the last one.
        const TGIS_Point3D from = m_vertices.Last();
        const bool added = m_vertices.Add(at);
        if (added) {
            if (TGIS_LayerVector* work = WorkLineLayer(viewer)) {
                work->SetZOrder(-1);
                // Just the new segment is added, so four accepted points leave three two-point
                // lines on the layer.
                const TGIS_Point3D seg[2] = {from, TGIS_Point3D(at.X, at.Y, 0.0, 0.0)};
                AddLineXYZ(*work, seg, 2);
            }
        }
        // After the second accepted point the prompt asks for number 3. A repeated click adds
        // nothing, so it asks for the same number again.
        SetStatusMessage(title + (added ? QString() : SameVertexClickText() + QStringLiteral(" > ")) +
                         QString::number(m_vertices.Count() + 1) +
                         QStringLiteral("点目を指定するか､右クリックで完了してください"));
    }
    viewer.InvalidateTopmost();
}

void TWorkLineInput::Move(ToolEvent& ev)
{
    if (!collecting())
        return;
    m_vertices.SetFloating(ToolEventPoint(ev));
    ev.viewer->InvalidateTopmost();
}

void TWorkLineInput::Paint(TGIS_Renderer& renderer, TGIS_ViewerWnd& viewer) const
{
    // Until the pointer has moved there is no floating end to draw to.
    if (!collecting() || m_vertices.Count() < 1 || !m_vertices.PointerMoved())
        return;
    DrawSolidBand(renderer, viewer, m_vertices.Last().toPoint(), m_vertices.Floating().toPoint());
}

std::vector<TGIS_Point3D> TWorkLineInput::Take()
{
    // The vertices are copied out before Begin empties the list. Calling this when nothing is
    // being collected gives an empty list.
    std::vector<TGIS_Point3D> out = collecting() ? m_vertices.Fixed() : std::vector<TGIS_Point3D>{};
    brevant_setting.*m_counter = 0;
    m_vertices.Begin();
    return out;
}
