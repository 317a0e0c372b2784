/*
 * Keeps ordered tables of handlers, three for mouse events and one for painting, and runs an event
 * through its table row by row. Probe callbacks supply the viewer's state; an unset one drops the
 * check or notice that depends on it. The mouse fan-outs share walk, which puts the bus into the
 * event so that SuppressPopup can reach it, while painting has its own loop with the same guard
 * test.
 */
#include "shared/ViewerEventBus.h"

#include "shared/brevant_header.h"

#include <utility>

void ToolEvent::SuppressPopup() const
{
    if (bus)
        bus->SetAutoPopup(false);
}

bool HandlerGuard::actsInMode(const QString& currentMode) const
{
    if (modes.isEmpty())
        return true;
    for (const QLatin1StringView& m : modes) {
        if (currentMode == m)
            return true;
    }
    return false;
}

ViewerEventBus::ViewerEventBus(Probe probe) : m_probe(std::move(probe)) {}

void ViewerEventBus::SetAutoPopup(bool on)
{
    m_autoPopup = on;
    if (m_probe.autoPopupChanged)
        m_probe.autoPopupChanged(on);
}

void ViewerEventBus::AddMouseDown(const QString& name, HandlerGuard guard, MouseHandler handler)
{
    m_down.push_back({name, std::move(guard), std::move(handler)});
}

void ViewerEventBus::AddMouseMove(const QString& name, HandlerGuard guard, MouseHandler handler)
{
    m_move.push_back({name, std::move(guard), std::move(handler)});
}

void ViewerEventBus::AddMouseUp(const QString& name, HandlerGuard guard, MouseHandler handler)
{
    m_up.push_back({name, std::move(guard), std::move(handler)});
}

void ViewerEventBus::AddPaintExtra(const QString& name, HandlerGuard guard, PaintHandler handler)
{
    m_paint.push_back({name, std::move(guard), std::move(handler)});
}

std::vector<ViewerEventBus::MouseRow>& ViewerEventBus::MouseRows(ViewerEventKind kind)
{
    switch (kind) {
    case ViewerEventKind::MouseDown:
        return m_down;
    case ViewerEventKind::MouseMove:
        return m_move;
    case ViewerEventKind::MouseUp:
    case ViewerEventKind::PaintExtra:
        // Painting has no mouse rows, so its kind ends at the mouse-up table; the paint handlers
        // are reached through PaintRows.
        break;
    }
    return m_up;
}

bool ViewerEventBus::admits(const HandlerGuard& guard, Qt::MouseButton button) const
{
    // Read live: an earlier handler of the same event may have changed either.
    if (!guard.actsInMode(brevant_setting.CURRENT_mode))
        return false;
    if (guard.viewerMode && m_probe.mode && m_probe.mode() != *guard.viewerMode)
        return false;
    if (guard.button != Qt::NoButton && button != guard.button)
        return false;
    return true;
}

void ViewerEventBus::walk(std::vector<MouseRow>& rows, ToolEvent& ev, bool promptInUserDefined)
{
    ev.bus = this;
    // Handlers run while this loop refers into the vector, so none may add a row to the same
    // table: push_back could move the rows.
    for (const MouseRow& row : rows) {
        if (!row.handler)
            continue;
        // Asked again as the rows go by because a handler may empty the viewer; all remaining rows
        // are then dropped, not just this one.
        if (m_probe.isEmpty && m_probe.isEmpty())
            return;
        // Tested before admits, which would refuse a Select or Edit row for its viewer mode and
        // leave the user without the prompt.
        if (promptInUserDefined && row.guard.viewerMode && m_probe.mode &&
            m_probe.mode() == TGIS_ViewerMode::UserDefined) {
            if (m_probe.status)
                m_probe.status(kUserDefinedModePrompt);
            continue;
        }
        if (!admits(row.guard, ev.button))
            continue;
        row.handler(ev);
    }
}

void ViewerEventBus::MouseDown(ToolEvent& ev)
{
    walk(m_down, ev, true);
}

void ViewerEventBus::MouseMove(ToolEvent& ev)
{
    walk(m_move, ev, false);
}

void ViewerEventBus::MouseUp(ToolEvent& ev)
{
    walk(m_up, ev, false);
}

void ViewerEventBus::PaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer)
{
    for (const PaintRow& row : m_paint) {
        if (!row.handler)
            continue;
        if (m_probe.isEmpty && m_probe.isEmpty())
            return;
        // Painting carries no button, so a paint row whose guard names one is never admitted.
        if (!admits(row.guard, Qt::NoButton))
            continue;
        row.handler(renderer, viewer);
    }
}
