/*
 * Feeds one viewer's mouse and paint signals into a ViewerEventBus. The bus is made first, with
 * probes that query the viewer live, and then connected; both steps keep plain pointers, so the
 * viewer must outlive the bus, and the bus must last as long as the connections.
 */
#include "views/MapWindowBus.h"

#include "kernel/widgets/GisViewerWnd.h"

#include <QGuiApplication>

namespace {

ToolEvent makeEvent(TGIS_ViewerWnd& viewer, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    ToolEvent ev;
    ev.sender = &viewer;
    ev.viewer = &viewer;
    ev.button = button;
    // Taken from the live state because a move names no single button; during a left drag button
    // is NoButton while buttons still holds the left one.
    ev.buttons = QGuiApplication::mouseButtons();
    ev.shift = shift;
    ev.pixel = QPoint(x, y);
    ev.mapPoint = viewer.ScreenToMap(ev.pixel);
    return ev;
}

} // namespace

std::unique_ptr<ViewerEventBus> MakeMapWindowBus(TGIS_ViewerWnd& viewer, std::function<void(const QString&)> status)
{
    TGIS_ViewerWnd* v = &viewer;
    return std::make_unique<ViewerEventBus>(ViewerEventBus::Probe{
        [v] { return v->IsEmpty(); }, [v] { return v->Mode(); }, std::move(status),
        [v](bool on) { v->SetAutoPopup(on); }});
}

void ConnectMapWindowBus(QObject* window, TGIS_ViewerWnd& viewer, ViewerEventBus& bus)
{
    TGIS_ViewerWnd* v = &viewer;
    ViewerEventBus* b = &bus;
    QObject::connect(v, &TGIS_ViewerWnd::MouseDown, window,
                     [v, b](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
                         ToolEvent ev = makeEvent(*v, button, shift, x, y);
                         b->MouseDown(ev);
                     });
    QObject::connect(v, &TGIS_ViewerWnd::MouseMove, window, [v, b](Qt::KeyboardModifiers shift, int x, int y) {
        ToolEvent ev = makeEvent(*v, Qt::NoButton, shift, x, y);
        b->MouseMove(ev);
    });
    QObject::connect(v, &TGIS_ViewerWnd::MouseUp, window,
                     [v, b](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
                         ToolEvent ev = makeEvent(*v, button, shift, x, y);
                         b->MouseUp(ev);
                         // Comes after the release has been dispatched, so the tool handles it
                         // before the automatic popup is switched back on.
                         b->SetAutoPopup(true);
                     });
    QObject::connect(v, &TGIS_ViewerWnd::PaintExtra, window, [v, b](TGIS_Renderer& r) { b->PaintExtra(r, v); });
}
