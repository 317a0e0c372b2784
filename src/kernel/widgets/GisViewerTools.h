#pragma once
// The viewer's built-in mouse modes, one class per TGIS_ViewerMode.
//
// The viewer hands each mouse and key event to the tool of its current mode
// first; a tool returns true only when the event was wholly its own (the
// editor's gestures), and then the viewer raises no event for it. The
// built-in modes never swallow an event: the program's handlers see every
// click in every mode and decide by the mode themselves.
//
//   Select, UserDefined  nothing of their own
//   Drag                 left drag pans; the map image follows the pointer and
//                        the redraw starts on release
//   Zoom                 left drag spans a rectangle that becomes the view; a
//                        click without dragging zooms in two times about the point
//   ZoomEx               left drag zooms continuously about the press point:
//                        up zooms in, down out, two times per 100 pixels
//   Edit                 the viewer's editor, while a shape is in edit
//
// Esc cancels a drag in progress. UI thread only.

#include "kernel/GisTypes.h"

#include <QPoint>

#include <memory>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class TGIS_ViewerWnd;

class GisViewerTool {
public:
    explicit GisViewerTool(TGIS_ViewerWnd& viewer) : m_viewer(viewer) {}
    virtual ~GisViewerTool() = default;
    GisViewerTool(const GisViewerTool&) = delete;
    GisViewerTool& operator=(const GisViewerTool&) = delete;

    virtual void Activate() {}
    // Leaving the mode ends whatever it was doing.
    virtual void Deactivate() { Cancel(); }
    virtual void Cancel() {}

    virtual bool Press(const QMouseEvent&) { return false; }
    virtual bool Move(const QMouseEvent&) { return false; }
    virtual bool Release(const QMouseEvent&) { return false; }
    virtual bool DoubleClick(const QMouseEvent&) { return false; }
    virtual bool Key(const QKeyEvent&) { return false; }
    // Over the map image and the paint-extra drawing.
    virtual void Paint(QPainter&) {}

protected:
    TGIS_ViewerWnd& m_viewer;
};

// The tool of a mode (the one table of modes).
std::unique_ptr<GisViewerTool> GisMakeViewerTool(TGIS_ViewerMode mode, TGIS_ViewerWnd& viewer);
