#include "shared/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

// How much of a tool window's title bar stays on the screen at least, to grab it.
constexpr int kTitleGrip = 100;

QSize frameMargins(const QWidget& w)
{
    return w.frameGeometry().size() - w.geometry().size();
}

QRect moveInside(QRect r, const QRect& available)
{
    // Right and bottom first, so that a window larger than the screen keeps its
    // top-left corner (the title bar and the menus) on it.
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

void placeFrame(QWidget& w, const QRect& wanted, bool whole)
{
    const QRect area = AvailableScreenArea(wanted);
    const QRect frame = whole ? KeepRectOnScreen(wanted, area) : wanted;
    const QSize margins = frameMargins(w);
    w.resize(std::max(1, frame.width() - margins.width()), std::max(1, frame.height() - margins.height()));
    // The window may not shrink that far (its minimum size): place what it became.
    const QRect real(frame.topLeft(), w.frameGeometry().size());
    const QRect placed = area.isEmpty() ? real : whole ? moveInside(real, area) : KeepTitleOnScreen(real, area);
    w.move(placed.topLeft()); // a window's position is that of its frame
}

// Takes the placement again when the window is first shown: before that it has
// no frame, so a title bar could still end up above the screen.
class PlaceOnFirstShow : public QObject {
public:
    static constexpr const char* kName = "placeOnFirstShow";

    PlaceOnFirstShow(QWidget& w, std::optional<QRect> frame) : QObject(&w), m_frame(frame)
    {
        setObjectName(QLatin1String(kName));
        w.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            QPointer<QWidget> w = static_cast<QWidget*>(watched);
            const std::optional<QRect> frame = m_frame;
            w->removeEventFilter(this);
            deleteLater();
            // Queued: the window manager reports the frame after the show.
            QTimer::singleShot(0, w, [w, frame] {
                if (!w)
                    return;
                placeFrame(*w, frame ? *frame : w->frameGeometry(), frame.has_value());
            });
        }
        return false;
    }

private:
    std::optional<QRect> m_frame;
};

class RunOnShow : public QObject {
public:
    RunOnShow(QWidget& w, std::function<void()> action) : QObject(&w), m_action(std::move(action))
    {
        w.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, watched, std::move(m_action));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

void placeAgainOnFirstShow(QWidget& w, std::optional<QRect> frame)
{
    // By name: the helper has no meta-object of its own for a typed search.
    for (QObject* old : w.findChildren<QObject*>(QLatin1String(PlaceOnFirstShow::kName), Qt::FindDirectChildrenOnly)) {
        w.removeEventFilter(old);
        delete old;
    }
    if (!w.isVisible())
        new PlaceOnFirstShow(w, frame);
}

} // namespace

QRect KeepRectOnScreen(const QRect& frame, const QRect& available)
{
    if (available.isEmpty())
        return frame;
    return moveInside(QRect(frame.topLeft(), frame.size().boundedTo(available.size())), available);
}

QRect KeepTitleOnScreen(const QRect& frame, const QRect& available)
{
    if (available.isEmpty())
        return frame;
    QRect r = frame;
    const int grip = std::min(kTitleGrip, std::max(1, r.width()));
    if (r.top() > available.bottom() - 30)
        r.moveTop(available.bottom() - 30);
    if (r.top() < available.top())
        r.moveTop(available.top());
    if (r.left() > available.right() - grip)
        r.moveLeft(available.right() - grip);
    if (r.right() < available.left() + grip)
        r.moveRight(available.left() + grip);
    return r;
}

QRect AvailableScreenArea(const QRect& frame)
{
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void KeepWindowOnScreen(QWidget& window)
{
    if (!window.isWindow())
        return;
    const QRect frame = window.frameGeometry();
    if (KeepTitleOnScreen(frame, AvailableScreenArea(frame)) != frame)
        placeFrame(window, frame, false);
    placeAgainOnFirstShow(window, std::nullopt);
}

void RestoreWindowFrame(QWidget& window, const QRect& frame)
{
    if (frame.isEmpty())
        return;
    placeFrame(window, frame, true);
    placeAgainOnFirstShow(window, frame);
}

QRect WindowFrameToSave(const QWidget& window)
{
    if ((window.isMaximized() || window.isFullScreen()) && window.normalGeometry().isValid()) {
        const QRect g = window.geometry();
        const QRect f = window.frameGeometry();
        return window.normalGeometry().adjusted(f.left() - g.left(), f.top() - g.top(), f.right() - g.right(),
                                                f.bottom() - g.bottom());
    }
    return window.frameGeometry();
}

void WhenShown(QWidget& window, std::function<void()> action)
{
    if (window.isVisible())
        QTimer::singleShot(0, &window, std::move(action));
    else
        new RunOnShow(window, std::move(action));
}
