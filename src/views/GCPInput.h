#pragma once
// Control points of the image rectification (tool mode ADD_TRANSFORM_GCP).
//
// A pair is two left clicks in Edit mode: the source point (marked with a circle)
// and then the target point (a cross), in any viewer whose event table calls
// these handlers: the main viewer, and the sub map window's viewer when that
// window registers them on its own bus. The finished pair goes to the
// rectification window's list (TfrmTransForm::AddGCPRow). A right click in Drag,
// Zoom or ZoomEx mode returns the viewer to Edit; in Edit it ends the entry.
//
// The tables' guards have checked the tool mode, the viewer mode and the button;
// the handlers check the mode again, so that a viewer that registers them with
// looser guards still behaves. UI thread only.

#include "shared/ViewerEventBus.h"

#include <QString>

#include <functional>

class TGIS_ViewerWnd;

// What the GCP entry reaches outside this folder. The main window installs the
// snap-traced point; the sub map window installs its viewer.
struct TGCPInputHost {
    // The source viewer; unset: the sub map window's (frmSub), null while it is not open.
    std::function<TGIS_ViewerWnd*()> subViewer;
    // The point a click stands for: the snap trace point while tracing is on,
    // else the event's map point (unset: the event's map point).
    std::function<TGIS_Point(const ToolEvent&)> eventPoint;
};
TGCPInputHost& GCPInputHost();
// The source viewer the host names (null when none is open).
TGIS_ViewerWnd* GCPSubViewer();

// "追加": starts the entry (false with "サブフォームを開いてください" when the sub
// map window is not open).
bool StartGCPInput();

void GCPMouseDown(ToolEvent& ev);
void GCPRightClick(ToolEvent& ev);

// The marker colour for a viewer background: black on white, white on black,
// blue otherwise.
TGIS_Color GCPMarkerColor(TGIS_Color background);

// A list row "%.3f,%.3f,%.3f,%.3f" ("." whatever the locale) and back.
QString FormatGCPRow(const TGIS_Point& source, const TGIS_Point& target);
bool ParseGCPRow(const QString& row, TGIS_Point& source, TGIS_Point& target);
