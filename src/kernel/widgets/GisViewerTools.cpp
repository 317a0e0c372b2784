/*
 * Turns the viewer's mouse and key events into changes of its view, with one small state machine
 * for each kind of drag. A left press stores the starting point and the state to go back to, moves
 * work from that stored state, and the release or Cancel ends the drag. Tools that change the view
 * while dragging hold back redraws with BeginInteraction and must pair it with EndInteraction on
 * both ways out. The edit tool keeps no state and hands events on to the viewer's editor. The
 * factory at the end picks the tool for a mode.
 */
#include "kernel/widgets/GisViewerTools.h"

#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Below this many pixels a press and release count as a click, not a drag.
constexpr int kClickSlack = 3;

// Left-button drags that Esc can cancel.
class DragBase : public GisViewerTool {
public:
    using GisViewerTool::GisViewerTool;

    // Returns false even for the Esc that cancels, so the viewer still raises its KeyDown.
    bool Key(const QKeyEvent& e) override
    {
        if (e.key() == Qt::Key_Escape && m_active)
            Cancel();
        return false;
    }

protected:
    // Starts a drag on a left press; false (nothing started) for other buttons.
    bool startDrag(const QMouseEvent& e)
    {
        if (e.button() != Qt::LeftButton)
            return false;
        m_active = true;
        m_start = e.position().toPoint();
        return true;
    }

    bool m_active = false;
    QPoint m_start;
};

class PanTool : public DragBase {
public:
    using DragBase::DragBase;

    bool Press(const QMouseEvent& e) override
    {
        if (!startDrag(e))
            return false;
        // Moves are measured against this snapshot and not the moving view, so rounding does not
        // add up and Cancel can go back.
        m_view = m_viewer.Viewport();
        m_viewer.BeginInteraction();
        return false;
    }
    bool Move(const QMouseEvent& e) override
    {
        if (m_active)
            follow(e.position());
        return false;
    }
    bool Release(const QMouseEvent& e) override
    {
        if (m_active && e.button() == Qt::LeftButton) {
            follow(e.position());
            finish();
        }
        return false;
    }
    void Cancel() override
    {
        if (!m_active)
            return;
        // The centre goes back before the hold ends, so the redraw that follows already draws the
        // old view.
        m_viewer.SetCenter(m_view.Center());
        finish();
    }

private:
    // The map point under the press stays under the pointer.
    void follow(const QPointF& pos)
    {
        // Both points use the snapshot. At 2 pixels per unit without rotation, a drag 20 pixels
        // right puts b.X 10 units beyond a.X, so the centre moves 10 units left.
        const TGIS_Point a = m_view.PixelToMap(QPointF(m_start));
        const TGIS_Point b = m_view.PixelToMap(pos);
        const TGIS_Point c = m_view.Center();
        m_viewer.SetCenter({c.X + a.X - b.X, c.Y + a.Y - b.Y});
    }
    void finish()
    {
        m_active = false;
        m_viewer.EndInteraction();
    }
    GisViewport m_view;
};

class RectangleZoomTool : public DragBase {
public:
    using DragBase::DragBase;

    bool Press(const QMouseEvent& e) override
    {
        if (!startDrag(e))
            return false;
        // Keeps the end of the last drag out of a paint that comes before the first move.
        m_end = m_start;
        return false;
    }
    bool Move(const QMouseEvent& e) override
    {
        if (m_active) {
            m_end = e.position().toPoint();
            m_viewer.update();
        }
        return false;
    }
    bool Release(const QMouseEvent& e) override
    {
        if (!m_active || e.button() != Qt::LeftButton)
            return false;
        m_active = false;
        m_end = e.position().toPoint();
        const QRectF r = QRectF(QPointF(m_start), QPointF(m_end)).normalized();
        // Both sides must be short for a click: 2 by 2 pixels is one, 2 by 50 is a rectangle.
        if (r.width() < kClickSlack && r.height() < kClickSlack) {
            m_viewer.ZoomBy(2.0, m_start);
            return false;
        }
        const GisViewport v = m_viewer.Viewport();
        // A drag straight along one axis has a side of 0, which must not become a divisor.
        const double rw = std::max(1.0, r.width());
        const double rh = std::max(1.0, r.height());
        // The smaller ratio keeps the whole rectangle in view: 200 by 100 pixels in an 800 by 600
        // view gives 4 and 6, so the zoom rises 4 times.
        const double rate = std::min(v.Size().width() / rw, v.Size().height() / rh);
        const TGIS_Point c = v.PixelToMap(r.center());
        // The lock makes one redraw out of the two changes.
        m_viewer.Lock();
        m_viewer.SetCenter(c);
        m_viewer.SetZoom(v.Zoom() * rate);
        m_viewer.Unlock();
        return false;
    }
    void Cancel() override
    {
        if (m_active) {
            m_active = false;
            m_viewer.update();
        }
    }
    void Paint(QPainter& p) override
    {
        if (!m_active)
            return;
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
        // White below black dashes stays visible on both dark and light maps.
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(QRect(m_start, m_end).normalized());
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawRect(QRect(m_start, m_end).normalized());
        p.restore();
    }

private:
    QPoint m_end;
};

class ContinuousZoomTool : public DragBase {
public:
    using DragBase::DragBase;

    bool Press(const QMouseEvent& e) override
    {
        if (!startDrag(e))
            return false;
        m_zoom = m_viewer.Zoom();
        m_center = m_viewer.Center();
        m_viewer.BeginInteraction();
        return false;
    }
    bool Move(const QMouseEvent& e) override
    {
        if (m_active)
            follow(e.position().toPoint());
        return false;
    }
    bool Release(const QMouseEvent& e) override
    {
        if (m_active && e.button() == Qt::LeftButton) {
            follow(e.position().toPoint());
            m_active = false;
            m_viewer.EndInteraction();
        }
        return false;
    }
    void Cancel() override
    {
        if (!m_active)
            return;
        m_active = false;
        m_viewer.Lock();
        m_viewer.SetCenter(m_center);
        m_viewer.SetZoom(m_zoom);
        m_viewer.Unlock();
        m_viewer.EndInteraction();
    }

private:
    void follow(const QPoint& pos)
    {
        // 50 pixels up give 2^0.5, about 1.41 times the zoom at the press; 100 pixels down give
        // half.
        const double wanted = m_zoom * std::pow(2.0, (m_start.y() - pos.y()) / 100.0);
        const double now = m_viewer.Zoom();
        if (now > 0 && wanted != now)
            m_viewer.ZoomBy(wanted / now, m_start);
    }
    double m_zoom = 1.0;
    TGIS_Point m_center;
};

// Edit mode: the viewer's editor gets the events while it edits a shape.
class EditTool : public GisViewerTool {
public:
    using GisViewerTool::GisViewerTool;

    // The editor's answer is the tool's: true keeps the event from the program's handlers.
    bool Press(const QMouseEvent& e) override { return editing() && m_viewer.Editor()->MouseDown(e); }
    bool Move(const QMouseEvent& e) override { return editing() && m_viewer.Editor()->MouseMove(e); }
    bool Release(const QMouseEvent& e) override { return editing() && m_viewer.Editor()->MouseUp(e); }
    bool DoubleClick(const QMouseEvent& e) override { return editing() && m_viewer.Editor()->DblClick(e); }
    bool Key(const QKeyEvent& e) override { return editing() && m_viewer.Editor()->KeyDown(e); }

private:
    bool editing() const { return m_viewer.Editor() && m_viewer.Editor()->InEdit(); }
};

} // namespace

std::unique_ptr<GisViewerTool> GisMakeViewerTool(TGIS_ViewerMode mode, TGIS_ViewerWnd& viewer)
{
    switch (mode) {
    case TGIS_ViewerMode::Drag: return std::make_unique<PanTool>(viewer);
    case TGIS_ViewerMode::Zoom: return std::make_unique<RectangleZoomTool>(viewer);
    case TGIS_ViewerMode::ZoomEx: return std::make_unique<ContinuousZoomTool>(viewer);
    case TGIS_ViewerMode::Edit: return std::make_unique<EditTool>(viewer);
    // These modes get the base tool, which leaves events alone, so the viewer has a tool to call
    // here too.
    case TGIS_ViewerMode::Select:
    case TGIS_ViewerMode::UserDefined: break;
    }
    return std::make_unique<GisViewerTool>(viewer);
}
