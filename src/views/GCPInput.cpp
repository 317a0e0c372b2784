/*
 * Turns left clicks into control-point pairs and converts pairs to and from list rows.
 * StartGCPInput sets the tool mode and zeroes the click counter in brevant_setting; GCPMouseDown
 * reads that counter to tell the first click of a pair from the second, and GCPRightClick ends the
 * entry. The counter and the first point are shared by every viewer that calls the handlers, so a
 * pair may begin in one viewer and end in another.
 */
#include "views/GCPInput.h"

#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "views/SubFrm.h"
#include "views/TransFormFrm.h"

#include <QStringList>

namespace {

namespace m = brevant_mode;
using VM = TGIS_ViewerMode;

constexpr int kMarkerSize = 100;

bool inGCPMode()
{
    return brevant_setting.CURRENT_mode == m::ADD_TRANSFORM_GCP;
}

TGIS_Point clickPoint(const ToolEvent& ev)
{
    const auto& f = GCPInputHost().eventPoint;
    return f ? f(ev) : ev.mapPoint;
}

} // namespace

TGCPInputHost& GCPInputHost()
{
    static TGCPInputHost host;
    return host;
}

TGIS_ViewerWnd* GCPSubViewer()
{
    const auto& f = GCPInputHost().subViewer;
    if (f)
        return f();
    return frmSub ? frmSub->GISSub : nullptr;
}

TGIS_Color GCPMarkerColor(TGIS_Color background)
{
    // The top byte is dropped before the comparison, so 0xFFFFFFFF and 0x00FFFFFF both count as
    // white.
    const TGIS_Color rgb = background & 0x00FFFFFFu;
    if (rgb == 0x00FFFFFFu)
        return GisColorFromRGB(0, 0, 0);
    if (rgb == 0)
        return GisColorFromRGB(255, 255, 255);
    return GisColorFromRGB(0, 0, 255);
}

QString FormatGCPRow(const TGIS_Point& source, const TGIS_Point& target)
{
    // Three decimals are kept: 12.34567 is written 12.346, and ParseGCPRow gives back that rounded
    // value.
    return QStringLiteral("%1,%2,%3,%4")
        .arg(source.X, 0, 'f', 3)
        .arg(source.Y, 0, 'f', 3)
        .arg(target.X, 0, 'f', 3)
        .arg(target.Y, 0, 'f', 3);
}

bool ParseGCPRow(const QString& row, TGIS_Point& source, TGIS_Point& target)
{
    const QStringList f = row.split(QLatin1Char(','));
    if (f.size() != 4)
        return false;
    // Values are gathered here first, so source and target stay untouched when a field fails.
    // "1,2,,4" passes the count of four but fails on its empty third field.
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = f[i].trimmed().toDouble(&ok);
        if (!ok)
            return false;
    }
    source = TGIS_Point(v[0], v[1]);
    target = TGIS_Point(v[2], v[3]);
    return true;
}

bool StartGCPInput()
{
    TGIS_ViewerWnd* subViewer = GCPSubViewer();
    if (!subViewer) {
        platform::showWarning(QStringLiteral("サブフォームを開いてください"));
        return false;
    }
    brevant_setting.CURRENT_mode = m::ADD_TRANSFORM_GCP;
    // Drops a pair left half entered by an earlier run; the next click is a source point again.
    brevant_setting.ADD_TRANSFORM_GCP_CLICK = 0;
    if (TGIS_ViewerWnd* main = MainViewer())
        main->SetMode(VM::Edit);
    subViewer->SetMode(VM::Edit);
    SetStatusMessage(QStringLiteral("トランスフォーム > サブフォーム◯ → メインフォーム＋の順でポイントを入力"));
    return true;
}

void GCPMouseDown(ToolEvent& ev)
{
    TGIS_ViewerWnd* viewer = ev.viewer;
    if (!viewer || viewer->IsEmpty() || ev.button != Qt::LeftButton || viewer->Mode() != VM::Edit || !inGCPMode())
        return;
    const TGIS_Point p = clickPoint(ev);
    const TGIS_Color color = GCPMarkerColor(viewer->Color());
    auto& s = brevant_setting;
    if (s.ADD_TRANSFORM_GCP_CLICK == 0) {
        AddJunctionMark(*viewer, TGIS_Point3D(p.X, p.Y), int(TGIS_MarkerStyle::Circle), kMarkerSize, color, 0);
        s.ADD_TRANSFORM_GCP1 = p;
        s.ADD_TRANSFORM_GCP_CLICK = 1;
        viewer->InvalidateWholeMap();
        return;
    }
    AddJunctionMark(*viewer, TGIS_Point3D(p.X, p.Y), int(TGIS_MarkerStyle::Cross), kMarkerSize, color, 0);
    s.ADD_TRANSFORM_GCP2 = p;
    // The counter goes 0, 1, 0: the row is added on the second click, from the point stored by the
    // first.
    AddGCPRow(s.ADD_TRANSFORM_GCP1, s.ADD_TRANSFORM_GCP2);
    s.ADD_TRANSFORM_GCP_CLICK = 0;
    viewer->InvalidateWholeMap();
}

void GCPRightClick(ToolEvent& ev)
{
    TGIS_ViewerWnd* viewer = ev.viewer;
    if (!viewer || viewer->IsEmpty() || ev.button != Qt::RightButton || !inGCPMode())
        return;
    // Coming back from Drag or Zoom leaves the counter and the first point alone, so a
    // half-entered pair can be finished after panning.
    switch (viewer->Mode()) {
    case VM::Drag:
    case VM::Zoom:
    case VM::ZoomEx:
        // Pan and zoom between clicks, then carry on.
        viewer->SetMode(VM::Edit);
        return;
    case VM::Edit:
        break;
    default:
        return;
    }
    auto& s = brevant_setting;
    s.CURRENT_mode = m::SINGLE_SELECT;
    viewer->SetMode(VM::Select);
    ev.SuppressPopup();
    DeselectAllVectorLayers(*viewer);
    s.ADD_TRANSFORM_GCP1 = TGIS_Point();
    s.ADD_TRANSFORM_GCP2 = TGIS_Point();
    SetStatusMessage(QStringLiteral("処理完了."));
}
