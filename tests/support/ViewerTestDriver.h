#pragma once
// ViewerTestDriver: drives a real TGIS_ViewerWnd with simulated mouse and key
// events, for tests of the viewer's modes and of every tool that works on it.
//
// SetOnePixelPerUnit() sizes the viewer to a square and shows the map so that
// one pixel is one map unit: pixel (x, y) is map (origin.X + x,
// origin.Y + size - y). The map-point calls convert through the viewer's own
// MapToScreen, so they stay right after the view moves. Events are delivered
// with QCoreApplication::sendEvent (no cursor, no window manager); the driver
// keeps the pressed buttons for the move events in between.
//
// The driver borrows the viewer and must not outlive it. UI thread only.

#include "kernel/GisTypes.h"

#include <QImage>
#include <QPoint>

class TGIS_ViewerWnd;

class ViewerTestDriver {
public:
    explicit ViewerTestDriver(TGIS_ViewerWnd& viewer);

    TGIS_ViewerWnd& Viewer() { return m_viewer; }
    void SetOnePixelPerUnit(int size = 400, const TGIS_Point& origin = TGIS_Point(0, 0));

    // --- at map points
    void Press(const TGIS_Point& at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void Move(const TGIS_Point& at, Qt::KeyboardModifiers mods = {});
    void Release(const TGIS_Point& at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void Click(const TGIS_Point& at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void DoubleClick(const TGIS_Point& at, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers mods = {});
    // Press, moves in steps, release.
    void Drag(const TGIS_Point& from, const TGIS_Point& to, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers mods = {}, int steps = 4);
    void Wheel(const TGIS_Point& at, int delta, Qt::KeyboardModifiers mods = {});

    // --- at control pixels
    void PressAt(const QPoint& px, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void MoveAt(const QPoint& px, Qt::KeyboardModifiers mods = {});
    void ReleaseAt(const QPoint& px, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void ClickAt(const QPoint& px, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void DragAt(const QPoint& from, const QPoint& to, Qt::MouseButton button = Qt::LeftButton,
                Qt::KeyboardModifiers mods = {}, int steps = 4);
    // Returns whether a handler took the wheel event.
    bool WheelAt(const QPoint& px, int delta, Qt::KeyboardModifiers mods = {});

    // --- keys (text: what the key types, for KeyPress)
    void KeyDown(int key, Qt::KeyboardModifiers mods = {}, const QString& text = QString());
    void KeyUp(int key, Qt::KeyboardModifiers mods = {});
    void Key(int key, Qt::KeyboardModifiers mods = {}, const QString& text = QString());

    // Whether the viewer's popup menu opened since the last call; closes it.
    bool PopupOpened();
    // Finishes the drawing and returns the control as painted (paint-extra included).
    QImage Grab();

private:
    void mouse(int type, const QPoint& px, Qt::MouseButton button, Qt::KeyboardModifiers mods);

    TGIS_ViewerWnd& m_viewer;
    Qt::MouseButtons m_buttons;
    QPoint m_last;
};
