#pragma once
// The one place where the interactive tools meet a map viewer: every mouse-down,
// mouse-move, mouse-up and paint-extra event of the viewer is handed to every
// registered handler, in the order they were registered, and each handler acts
// only in the tool modes its row names.
//
// A row is (name, guard, handler). The guard holds what the fan-out table says
// of the handler: the CURRENT_mode values it acts in (none listed: every mode),
// the viewer mode and the mouse button it needs. The bus checks the guard at
// the moment it reaches the row, so a handler that changes CURRENT_mode or the
// viewer mode affects the rows after it in the same event (the order of the
// table is arranged around that). Counters and any further condition are the
// handler's own to check.
//
// Rules the bus applies for every handler, so that no tool repeats them:
//  - nothing runs on an empty viewer;
//  - a mouse-down row that needs the Select or Edit mode, reached while the
//    viewer is in UserDefined mode, writes the mode prompt to the status bar
//    and does nothing else, whatever the tool mode;
//  - the map point of the event is computed once by the caller, before the
//    first handler runs, so a handler that moves the view (centring on a
//    middle click) does not shift the point the later handlers see.
//
// The main window, the extra view and the sub window each own one bus for
// their viewer. UI thread only.

#include "kernel/GisTypes.h"

#include <QLatin1StringView>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QObject;
class TGIS_Renderer;
class TGIS_ViewerWnd;
class ViewerEventBus;

// What "メッセージ > モードを指定してください" is written for.
inline const QString kUserDefinedModePrompt = QStringLiteral("メッセージ > モードを指定してください");

// One mouse event as every handler receives it.
struct ToolEvent {
    QObject* sender = nullptr;
    TGIS_ViewerWnd* viewer = nullptr;
    // The button that went down or up; NoButton for a move.
    Qt::MouseButton button = Qt::NoButton;
    // The buttons held during the event.
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers shift;
    // Client pixel of the viewer.
    QPoint pixel;
    // The map point under `pixel`, computed before the first handler ran.
    TGIS_Point mapPoint;
    // The bus delivering the event (null outside a fan-out).
    ViewerEventBus* bus = nullptr;

    // A right-button handler that ends or cancels its operation calls this so
    // that the same click does not open the viewer's pop-up menu.
    void SuppressPopup() const;
};

struct HandlerGuard {
    // CURRENT_mode values the handler acts in; empty: every mode.
    QList<QLatin1StringView> modes;
    // The viewer mode the handler needs; none: any.
    std::optional<TGIS_ViewerMode> viewerMode;
    // The button the handler needs; NoButton: any.
    Qt::MouseButton button = Qt::NoButton;

    bool actsInMode(const QString& currentMode) const;
};

enum class ViewerEventKind { MouseDown, MouseMove, MouseUp, PaintExtra };

class ViewerEventBus {
public:
    using MouseHandler = std::function<void(ToolEvent&)>;
    using PaintHandler = std::function<void(TGIS_Renderer&, TGIS_ViewerWnd*)>;

    // How the bus looks at its viewer. Every member is asked again for every row.
    struct Probe {
        std::function<bool()> isEmpty;
        std::function<TGIS_ViewerMode()> mode;
        // Writes panel 1 of the status bar.
        std::function<void(const QString&)> status;
        // Told every change of AutoPopup (the viewer's own switch), when set.
        std::function<void(bool)> autoPopupChanged;
    };

    struct MouseRow {
        QString name;
        HandlerGuard guard;
        MouseHandler handler;
    };
    struct PaintRow {
        QString name;
        HandlerGuard guard;
        PaintHandler handler;
    };

    explicit ViewerEventBus(Probe probe);

    void AddMouseDown(const QString& name, HandlerGuard guard, MouseHandler handler);
    void AddMouseMove(const QString& name, HandlerGuard guard, MouseHandler handler);
    void AddMouseUp(const QString& name, HandlerGuard guard, MouseHandler handler);
    void AddPaintExtra(const QString& name, HandlerGuard guard, PaintHandler handler);

    // The fan-outs. `ev.bus` is set to this bus for the duration.
    void MouseDown(ToolEvent& ev);
    void MouseMove(ToolEvent& ev);
    void MouseUp(ToolEvent& ev);
    void PaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);

    // The automatic pop-up of the viewer's menu for the current click. Right-button
    // handlers of the mouse-down switch it off (the viewer decides whether the menu
    // opens before the mouse-up); the owner switches it on again after every mouse-up.
    bool AutoPopup() const { return m_autoPopup; }
    void SetAutoPopup(bool on);

    // The rows in their order, for the owner's tests and diagnostics. Handlers may
    // be replaced in place; the order and the guards are the table's.
    std::vector<MouseRow>& MouseRows(ViewerEventKind kind);
    std::vector<PaintRow>& PaintRows() { return m_paint; }

private:
    void walk(std::vector<MouseRow>& rows, ToolEvent& ev, bool promptInUserDefined);
    bool admits(const HandlerGuard& guard, Qt::MouseButton button) const;

    Probe m_probe;
    std::vector<MouseRow> m_down;
    std::vector<MouseRow> m_move;
    std::vector<MouseRow> m_up;
    std::vector<PaintRow> m_paint;
    bool m_autoPopup = true;
};
