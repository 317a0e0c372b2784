#include "shared/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

// How much of a tool window's title bar stays on the screen at least, to grab it.
constexpr int kTitleGrip = 100;

QSize frameMargins(const QWidget& w)
{
    return w.frameGeometry().size() - w.geometry().size();
}

QMargins marginsOf(const QWidget& w)
{
    const QRect f = w.frameGeometry();
    const QRect g = w.geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

bool framed(const QWidget& w)
{
    return !marginsOf(w).isNull();
}

QWidget* ownerOf(const QWidget& w)
{
    QWidget* parent = w.parentWidget();
    return parent ? parent->window() : nullptr;
}

// The decoration the window manager gives, before it framed this window: the
// owner's, which it decorates alike.
QMargins expectedMargins(const QWidget& w)
{
    if (framed(w))
        return marginsOf(w);
    if (const QWidget* owner = ownerOf(w); owner && owner->isVisible())
        return marginsOf(*owner);
    return {};
}

bool onSomeScreen(const QRect& frame)
{
    for (const QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(frame))
            return true;
    return false;
}

// Moves the frame's top-left corner to p. Before the window is made, and once
// its frame is known, Qt takes a position as the frame's; in between (a window
// made but not yet framed, as in its show event) it takes it for the inside, so
// the inside goes where the frame's margins will put it.
void moveFrameTo(QWidget& w, const QPoint& p, const QMargins& margins)
{
    if (!w.testAttribute(Qt::WA_WState_Created) || framed(w))
        w.move(p);
    else
        w.move(p + QPoint(margins.left(), margins.top()));
}

// frame: the whole frame wanted, kept inside the screen's available area.
void placeWhole(QWidget& w, const QRect& wanted)
{
    const QMargins m = expectedMargins(w);
    const QRect area = AvailableScreenArea(wanted);
    const QRect frame = KeepRectOnScreen(wanted, area);
    const QSize inner(std::max(1, frame.width() - m.left() - m.right()), std::max(1, frame.height() - m.top() - m.bottom()));
    if (inner != w.size())
        w.resize(inner);
    // The window may not shrink that far (its minimum size): place what it became.
    const QRect real(frame.topLeft(), w.size().grownBy(m));
    const QRect placed = area.isEmpty() ? real : KeepRectOnScreen(real, area);
    moveFrameTo(w, placed.topLeft(), m);
}

// After the show: once the window manager has framed the window (or it will
// not, as without one), the frame is put where it was wanted, when it is not.
class SettleAfterShow : public QObject {
public:
    static constexpr const char* kName = "settleAfterShow";
    static constexpr int kTries = 60; // 25 ms apart: a window manager answers well within that

    SettleAfterShow(QWidget& w, const QPoint& topLeft) : QObject(&w), m_topLeft(topLeft)
    {
        setObjectName(QLatin1String(kName));
        if (w.isVisible())
            start();
        else
            w.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            watched->removeEventFilter(this);
            start();
        }
        return false;
    }

private:
    void start() { QTimer::singleShot(0, this, [this] { step(); }); }

    void step()
    {
        auto* w = static_cast<QWidget*>(parent());
        if (!w->isVisible()) {
            deleteLater();
            return;
        }
        if (!framed(*w) && ++m_tries < kTries && QGuiApplication::platformName() == QLatin1String("xcb")) {
            QTimer::singleShot(25, this, [this] { step(); });
            return;
        }
        const QRect frame = w->frameGeometry();
        const QRect wanted = KeepRectOnScreen(QRect(m_topLeft, frame.size()), AvailableScreenArea(frame));
        if (frame != wanted)
            placeWhole(*w, wanted);
        deleteLater();
    }

    QPoint m_topLeft;
    int m_tries = 0;
};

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

namespace {

// X11 window managers keep a window above another only when it is marked as that
// one's transient, which Qt does for dialogs and tool windows but not for plain
// windows: the type is turned into a dialog on the native window just before it
// is mapped (the widget's own flags stay as they are).
class OwnedWindows : public QObject {
public:
    static constexpr const char* kName = "brevantOwnedWindows";
    explicit OwnedWindows(QObject* app) : QObject(app) { setObjectName(QLatin1String(kName)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || w->windowType() != Qt::Window || !w->parentWidget())
            return false;
        QWindow* native = w->windowHandle();
        QWidget* owner = w->parentWidget()->window();
        if (!native || !owner || !owner->windowHandle())
            return false;
        Qt::WindowFlags flags = (native->flags() & ~Qt::WindowType_Mask) | Qt::Dialog;
        if (!(flags & Qt::CustomizeWindowHint))
            flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                     Qt::WindowCloseButtonHint;
        native->setTransientParent(owner->windowHandle());
        if (native->flags() != flags)
            native->setFlags(flags);
        return false;
    }
};

} // namespace

void KeepOwnedWindowsAboveTheirOwners()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(QLatin1String(OwnedWindows::kName), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new OwnedWindows(app));
}

void PlaceRestoredWindow(QWidget& window, std::optional<QPoint> storedFrameTopLeft)
{
    if (!window.isWindow())
        return;
    const QSize size = window.size().grownBy(expectedMargins(window));
    QRect wanted;
    if (storedFrameTopLeft && onSomeScreen(QRect(*storedFrameTopLeft, size))) {
        wanted = QRect(*storedFrameTopLeft, size);
    } else {
        const QWidget* owner = ownerOf(window);
        QRect over = owner && owner->isVisible() ? owner->frameGeometry() : QRect();
        if (over.isEmpty())
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                over = screen->availableGeometry();
        wanted = QRect(QPoint(0, 0), size);
        wanted.moveCenter(over.center());
    }
    wanted = KeepRectOnScreen(wanted, AvailableScreenArea(wanted));
    placeWhole(window, wanted);
    for (QObject* old : window.findChildren<QObject*>(QLatin1String(SettleAfterShow::kName), Qt::FindDirectChildrenOnly))
        delete old;
    new SettleAfterShow(window, wanted.topLeft());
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
