/*
 * Turns the calls of a test into Qt mouse, wheel and key events and sends them straight to the
 * viewer, so each event has been handled when the call returns. The map-point calls convert
 * through MapToScreen and hand over to the pixel calls, and button and move events meet in
 * mouse(). That method keeps the pressed buttons, which later moves and wheel turns report, so a
 * press stays in force until its release is sent.
 */
#include "support/ViewerTestDriver.h"

#include "kernel/widgets/GisViewerWnd.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

ViewerTestDriver::ViewerTestDriver(TGIS_ViewerWnd& viewer) : m_viewer(viewer) {}

// With size 400 and origin (100, 50) the centre becomes (300, 250), which puts the origin at the
// lower left corner of the control. The restricted extent is replaced before zoom and centre are
// set, so neither is set under one left by an earlier step.
void ViewerTestDriver::SetOnePixelPerUnit(int size, const TGIS_Point& origin)
{
    m_viewer.resize(size, size);
    if (!m_viewer.isVisible())
        m_viewer.show();
    m_viewer.Lock();
    m_viewer.SetRestrictedExtent(GisNoWorld());
    m_viewer.SetRotationAngle(0.0);
    m_viewer.SetZoom(1.0);
    m_viewer.SetCenter({origin.X + size / 2.0, origin.Y + size / 2.0});
    m_viewer.Unlock();
}

void ViewerTestDriver::mouse(int type, const QPoint& px, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    const QEvent::Type t = QEvent::Type(type);
    // The state changes before the event is built, because Qt's buttons() includes the button of a
    // press and leaves out that of a release. With left held, a right press reports both, and the
    // right release reports left alone.
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
        m_buttons |= button;
    else if (t == QEvent::MouseButtonRelease)
        m_buttons &= ~Qt::MouseButtons(button);
    const QPointF local(px);
    // A move names no button as its cause; a handler learns of a drag from the held buttons in
    // m_buttons.
    QMouseEvent e(t, local, QPointF(m_viewer.mapToGlobal(px)), t == QEvent::MouseMove ? Qt::NoButton : button,
                  m_buttons, mods);
    QCoreApplication::sendEvent(&m_viewer, &e);
    m_last = px;
}

void ViewerTestDriver::PressAt(const QPoint& px, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    mouse(QEvent::MouseButtonPress, px, button, mods);
}

void ViewerTestDriver::MoveAt(const QPoint& px, Qt::KeyboardModifiers mods)
{
    mouse(QEvent::MouseMove, px, Qt::NoButton, mods);
}

void ViewerTestDriver::ReleaseAt(const QPoint& px, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    mouse(QEvent::MouseButtonRelease, px, button, mods);
}

void ViewerTestDriver::ClickAt(const QPoint& px, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    PressAt(px, button, mods);
    ReleaseAt(px, button, mods);
}

void ViewerTestDriver::DragAt(const QPoint& from, const QPoint& to, Qt::MouseButton button,
                              Qt::KeyboardModifiers mods, int steps)
{
    PressAt(from, button, mods);
    // At least one step, so there is no division by zero and the last move lands on `to` before
    // the release. Each point is worked out from `from`, so rounding does not add up: x from 0 to
    // 10 in 3 steps gives 3, 7, 10.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i)
        MoveAt(from + (to - from) * i / steps, mods);
    ReleaseAt(to, button, mods);
}

bool ViewerTestDriver::WheelAt(const QPoint& px, int delta, Qt::KeyboardModifiers mods)
{
    QWheelEvent e(QPointF(px), QPointF(m_viewer.mapToGlobal(px)), QPoint(), QPoint(0, delta), m_buttons, mods,
                  Qt::NoScrollPhase, false);
    // A new Qt event starts out accepted; clearing that first lets the returned value tell whether
    // a handler accepted it.
    e.setAccepted(false);
    QCoreApplication::sendEvent(&m_viewer, &e);
    return e.isAccepted();
}

// Press, Move and Release each convert at the time of their call, so the same map point may give
// another pixel once the view has moved.
void ViewerTestDriver::Press(const TGIS_Point& at, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    PressAt(m_viewer.MapToScreen(at), button, mods);
}

void ViewerTestDriver::Move(const TGIS_Point& at, Qt::KeyboardModifiers mods)
{
    MoveAt(m_viewer.MapToScreen(at), mods);
}

void ViewerTestDriver::Release(const TGIS_Point& at, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    ReleaseAt(m_viewer.MapToScreen(at), button, mods);
}

void ViewerTestDriver::Click(const TGIS_Point& at, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    ClickAt(m_viewer.MapToScreen(at), button, mods);
}

void ViewerTestDriver::DoubleClick(const TGIS_Point& at, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    // Converted once, so all four events hit the same pixel even if the first click moves the
    // view. The double click stands in for the second press and holds the button, hence the last
    // release.
    const QPoint px = m_viewer.MapToScreen(at);
    PressAt(px, button, mods);
    ReleaseAt(px, button, mods);
    mouse(QEvent::MouseButtonDblClick, px, button, mods);
    ReleaseAt(px, button, mods);
}

void ViewerTestDriver::Drag(const TGIS_Point& from, const TGIS_Point& to, Qt::MouseButton button,
                            Qt::KeyboardModifiers mods, int steps)
{
    // Both ends in pixels of the view at the press: the view may move while dragging.
    DragAt(m_viewer.MapToScreen(from), m_viewer.MapToScreen(to), button, mods, steps);
}

void ViewerTestDriver::Wheel(const TGIS_Point& at, int delta, Qt::KeyboardModifiers mods)
{
    WheelAt(m_viewer.MapToScreen(at), delta, mods);
}

namespace {

// QKeyEvent reports a modifier key's own event with that modifier flipped (the
// window system gives the state from before the key): build the raw state so
// that modifiers() reads as the caller wrote it.
Qt::KeyboardModifiers rawModifiers(int key, Qt::KeyboardModifiers mods)
{
    // For KeyDown(Key_Shift, ShiftModifier) the raw state is empty and the event reads as Shift;
    // for KeyUp(Key_Shift) with no modifiers the raw state is Shift and the event reads as none.
    switch (key) {
    case Qt::Key_Shift: return mods ^ Qt::ShiftModifier;
    case Qt::Key_Control: return mods ^ Qt::ControlModifier;
    case Qt::Key_Alt: return mods ^ Qt::AltModifier;
    case Qt::Key_Meta: return mods ^ Qt::MetaModifier;
    default: return mods;
    }
}

} // namespace

void ViewerTestDriver::KeyDown(int key, Qt::KeyboardModifiers mods, const QString& text)
{
    QKeyEvent e(QEvent::KeyPress, key, rawModifiers(key, mods), text);
    QCoreApplication::sendEvent(&m_viewer, &e);
}

void ViewerTestDriver::KeyUp(int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(QEvent::KeyRelease, key, rawModifiers(key, mods));
    QCoreApplication::sendEvent(&m_viewer, &e);
}

// Press and release carry the same modifiers; where they must differ, as for Shift itself, use
// KeyDown and KeyUp.
void ViewerTestDriver::Key(int key, Qt::KeyboardModifiers mods, const QString& text)
{
    KeyDown(key, mods, text);
    KeyUp(key, mods);
}

bool ViewerTestDriver::PopupOpened()
{
    QMenu* menu = m_viewer.PopupMenu();
    if (!menu || !menu->isVisible())
        return false;
    // Hiding the menu resets the answer, so a second call gives false until the menu opens again.
    menu->hide();
    return true;
}

QImage ViewerTestDriver::Grab()
{
    m_viewer.Update();
    return m_viewer.grab().toImage();
}
