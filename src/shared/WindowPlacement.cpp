#include "shared/WindowPlacement.h"

#include "platform/widgets/WindowManagerFrame.h"
#include "shared/core/vrlib.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

// How much of a tool window's title bar stays on the screen at least, to grab it.
constexpr int kTitleGrip = 100;

// The frame the toolkit believes in: read once when the window manager has only
// just taken the window in, it can stay wrong until the window next moves.
QMargins toolkitMargins(const QWidget& w)
{
    const QRect f = w.frameGeometry();
    const QRect g = w.geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

QWidget* ownerOf(const QWidget& w)
{
    QWidget* parent = w.parentWidget();
    return parent ? parent->window() : nullptr;
}

const char* const kMarginsProperty = "brevantFrameMargins";

// The frame the window manager declared last, for any window.
std::optional<QMargins>& lastDeclaredMargins()
{
    static std::optional<QMargins> last;
    return last;
}

// The window's frame as the window manager declares it, kept on the window for
// when it is hidden again (its position is saved then).
std::optional<QMargins> declaredMargins(const QWidget& w)
{
    std::optional<QMargins> m = platform::DeclaredFrameMargins(w);
    if (m) {
        lastDeclaredMargins() = m;
        const QVariant kept = w.property(kMarginsProperty);
        if (!kept.canConvert<QMargins>() || kept.value<QMargins>() != *m)
            const_cast<QWidget&>(w).setProperty(kMarginsProperty, QVariant::fromValue(*m));
    }
    return m;
}

// The margins of w's frame: as the window manager declares them once it has
// taken the shown window in; before that, and once it is hidden again, as it
// framed it last, or as it frames its owner or framed the last window (one
// program's windows are decorated alike); the toolkit's where no window manager
// declares frames.
QMargins marginsOf(const QWidget& w)
{
    if (const std::optional<QMargins> m = declaredMargins(w))
        return *m;
    if (!platform::WindowManagerDeclaresFrames())
        return toolkitMargins(w);
    if (w.windowFlags() & Qt::FramelessWindowHint)
        return {};
    const QVariant own = w.property(kMarginsProperty);
    if (own.canConvert<QMargins>())
        return own.value<QMargins>();
    if (const QWidget* owner = ownerOf(w))
        if (const std::optional<QMargins> m = declaredMargins(*owner))
            return *m;
    return lastDeclaredMargins().value_or(QMargins());
}

bool onSomeScreen(const QRect& frame)
{
    for (const QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(frame))
            return true;
    return false;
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

enum class Keep { Whole, Title };

// Given the window's frame as it is now, the frame it is to have.
using Target = std::function<QRect(const QRect& frame)>;

// Puts the window's frame where target wants it, kept on the screen (whole, or
// so that its title bar can be reached), and gives the frame put. The position
// is given to the inside, as the toolkit hands it to the window manager (which
// keeps the inside where it is asked and puts its frame around it), with the
// frame's margins as known now. A maximized or full-screen window is left.
QRect apply(QWidget& w, const Target& target, Keep keep)
{
    if (w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return w.geometry();
    const QMargins m = marginsOf(w);
    const QRect wanted = target(w.geometry().marginsAdded(m));
    const QRect area = AvailableScreenArea(wanted);
    const QRect fitted = keep == Keep::Whole ? KeepRectOnScreen(wanted, area) : wanted;
    const QSize inner = fitted.size().shrunkBy(m).expandedTo(QSize(1, 1));
    if (inner != w.size())
        w.resize(inner);
    // The window may not shrink that far (its minimum size): place what it became.
    const QRect real(fitted.topLeft(), w.size().grownBy(m));
    const QRect placed = area.isEmpty()        ? real
                         : keep == Keep::Whole ? moveInside(real, area)
                                               : KeepTitleOnScreen(real, area);
    const QPoint inside = placed.topLeft() + QPoint(m.left(), m.top());
    if (w.geometry().topLeft() != inside)
        w.setGeometry(QRect(inside, w.size()));
    return placed;
}

// A placement of one window: taken at once, again when the window shows (its
// layout and size are final then) and once more when the window manager has
// taken it in and framed it (only then are the frame's margins known for sure),
// until the window manager has carried it out. A window manager answers within
// milliseconds, much later on a busy machine: this waits for its answers, not
// for a time.
class Placement : public QObject {
public:
    static constexpr const char* kName = "brevantPlacement";
    static constexpr int kPollMs = 20;
    static constexpr int kGiveUpMs = 30000; // a window manager that never maps the window
    static constexpr int kAskAgainPolls = 25; // not carried out yet: asked again
    static constexpr int kCarryOutPolls = 250; // a window manager that will not put it there

    Placement(QWidget& w, Target target, Keep keep) : QObject(&w), m_target(std::move(target)), m_keep(keep)
    {
        setObjectName(QLatin1String(kName));
        w.installEventFilter(this);
        apply(w, m_target, m_keep);
        if (w.isVisible())
            shown();
    }

    // Another placement of the window takes over.
    void cancel()
    {
        if (m_done)
            return;
        m_done = true;
        setObjectName(QString());
        parent()->removeEventFilter(this);
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Show)
            shown();
        return false;
    }

private:
    QWidget& window() const { return *static_cast<QWidget*>(parent()); }

    void shown()
    {
        if (m_done || m_queued)
            return;
        m_queued = true;
        m_shownAt.start();
        m_placed.reset();
        m_polls = 0;
        QTimer::singleShot(0, this, [this] { step(); });
    }

    void again()
    {
        m_queued = true;
        QTimer::singleShot(kPollMs, this, [this] { step(); });
    }

    void step()
    {
        m_queued = false;
        if (m_done || !window().isVisible())
            return; // placed again at the next show
        if (!platform::WindowManagerDeclaresFrames()) {
            apply(window(), m_target, m_keep);
            cancel();
            return;
        }
        const std::optional<QRect> onScreen = platform::ManagedFrameGeometry(window());
        if (!onScreen) {
            // Not framed yet: placed as it will be framed, and waited for.
            if (m_shownAt.elapsed() > kGiveUpMs) {
                cancel();
                return;
            }
            if (!m_placedAtShow) {
                m_placedAtShow = true;
                apply(window(), m_target, m_keep);
            }
            again();
            return;
        }
        if (!m_placed || m_polls % kAskAgainPolls == kAskAgainPolls - 1) {
            m_placed = apply(window(), m_target, m_keep).topLeft();
            if (onScreen->topLeft() == *m_placed) {
                cancel(); // already there
                return;
            }
        } else if (onScreen->topLeft() == *m_placed || m_polls > kCarryOutPolls) {
            cancel();
            return;
        }
        ++m_polls;
        again();
    }

    Target m_target;
    Keep m_keep;
    QElapsedTimer m_shownAt;
    std::optional<QPoint> m_placed; // where the frame was put once framed
    int m_polls = 0;
    bool m_queued = false;
    bool m_placedAtShow = false;
    bool m_done = false;
};

// The window a window without a place of its own opens over: its owner, else the
// active window (a box raised without an owner), else none (the screen).
QPointer<QWidget> openOver(const QWidget& w)
{
    QWidget* owner = ownerOf(w);
    if (owner && owner->isVisible() && !owner->isMinimized())
        return owner;
    QWidget* active = QApplication::activeWindow();
    if (active && active != &w && active->isVisible() && !active->isMinimized())
        return active;
    return nullptr;
}

// frame centred over the window's frame, else over the primary screen.
QRect centredOver(const QRect& frame, const QPointer<QWidget>& over)
{
    QRect area = over && over->isVisible() ? WindowFrame(*over) : QRect();
    if (area.isEmpty())
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    QRect centred(QPoint(0, 0), frame.size());
    centred.moveCenter(area.center());
    return centred;
}

// An owned window stays above its owner: one over the owner's main menu (a
// first day's position of 0,0 under a main window at the corner) would leave
// the menus out of reach for as long as it is open. Such a frame goes down to
// just below the menu bar; anywhere else it stays where it was stored.
QRect belowOwnersMenus(const QRect& frame, const QPointer<QWidget>& owner)
{
    if (!owner || !owner->isVisible() || owner->isMinimized())
        return frame;
    QRect menus;
    for (const QMenuBar* bar : owner->findChildren<QMenuBar*>())
        if (bar->isVisible() && bar->window() == owner)
            menus |= QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    if (menus.isEmpty() || !frame.intersects(menus))
        return frame;
    return frame.translated(0, menus.bottom() + 1 - frame.top());
}

void place(QWidget& w, Target target, Keep keep)
{
    for (QObject* old : w.findChildren<QObject*>(QLatin1String(Placement::kName), Qt::FindDirectChildrenOnly))
        static_cast<Placement*>(old)->cancel();
    new Placement(w, std::move(target), keep);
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

QRect WindowFrame(const QWidget& window)
{
    return window.geometry().marginsAdded(marginsOf(window));
}

void KeepWindowOnScreen(QWidget& window)
{
    if (window.isWindow())
        place(window, [](const QRect& frame) { return frame; }, Keep::Title);
}

void RestoreWindowFrame(QWidget& window, const QRect& frame)
{
    if (window.isWindow() && !frame.isEmpty())
        place(window, [frame](const QRect&) { return frame; }, Keep::Whole);
}

void PlaceRestoredWindow(QWidget& window, std::optional<QPoint> storedFrameTopLeft)
{
    if (!window.isWindow())
        return;
    const QPointer<QWidget> owner = ownerOf(window);
    place(
        window,
        [storedFrameTopLeft, owner](const QRect& frame) {
            if (storedFrameTopLeft && onSomeScreen(QRect(*storedFrameTopLeft, frame.size())))
                return belowOwnersMenus(QRect(*storedFrameTopLeft, frame.size()), owner);
            return belowOwnersMenus(centredOver(frame, owner), owner);
        },
        Keep::Whole);
}

void PlaceWindowBeside(QWidget& window, const QWidget& reference, const QString& word)
{
    if (!window.isWindow() || !IsPlacementWord(word))
        return;
    const QPointer<const QWidget> ref = &reference;
    place(
        window,
        [ref, word](const QRect& frame) {
            if (!ref)
                return frame;
            const QRect beside = WindowFrame(*ref);
            // On the reference's screen, also where the word would put it past its edge.
            return KeepRectOnScreen(PlaceFormRelative(frame, beside, word), AvailableScreenArea(beside));
        },
        Keep::Whole);
}

bool WindowPlacementPending(const QWidget& window)
{
    return window.findChild<QObject*>(QLatin1String(Placement::kName), Qt::FindDirectChildrenOnly) != nullptr;
}

namespace {

// X11 window managers keep a window above another only when it is marked as that
// one's transient, which Qt does for dialogs and tool windows but not for plain
// windows: the type is turned into a dialog on the native window just before it
// is mapped (the widget's own flags stay as they are). A window that is not
// modal is then marked as transient for the program's windows as a group, which
// keeps it above them without tying its minimising to its owner's.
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
        if (!w->isWindow() || !w->parentWidget())
            return false;
        QWindow* native = w->windowHandle();
        QWidget* owner = w->parentWidget()->window();
        if (!native || !owner || !owner->windowHandle())
            return false;
        if (w->windowType() == Qt::Window) {
            Qt::WindowFlags flags = (native->flags() & ~Qt::WindowType_Mask) | Qt::Dialog;
            if (!(flags & Qt::CustomizeWindowHint))
                flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                         Qt::WindowCloseButtonHint;
            native->setTransientParent(owner->windowHandle());
            if (native->flags() != flags)
                native->setFlags(flags);
        }
        // A window the user works beside the map in is minimised on its own: the
        // window manager would minimise its owner, the whole program, with it. A
        // modal one stays its owner's. The toolkit names the owner as the window
        // shows, after this event: the group is named once it has.
        const Qt::WindowType type = native->type();
        if ((type == Qt::Dialog || type == Qt::Tool) && w->windowModality() == Qt::NonModal) {
            QTimer::singleShot(0, w, [w] {
                if (w->isVisible() && w->windowModality() == Qt::NonModal)
                    platform::MakeTransientForGroup(*w);
            });
        }
        return false;
    }
};

// Every window that shows without a placement of its own is kept whole on the
// screen, fitted to it when larger (a window made taller than the screen). One
// that nothing has put anywhere (no stored place, no placement word, not moved by
// its own code: dialogs, message and file boxes) opens centred over its owner;
// the toolkit would leave it at the screen's corner, and a dialog's own
// centring comes after this has placed it.
class ShownWindows : public QObject {
public:
    static constexpr const char* kName = "brevantShownWindows";
    explicit ShownWindows(QObject* app) : QObject(app) { setObjectName(QLatin1String(kName)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || qobject_cast<QMenu*>(w) || w->testAttribute(Qt::WA_DontShowOnScreen) ||
            (w->windowFlags() & Qt::X11BypassWindowManagerHint) || WindowPlacementPending(*w))
            return false;
        switch (w->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
        case Qt::SubWindow: return false;
        default: break;
        }
        if (w->testAttribute(Qt::WA_Moved)) {
            place(*w, [](const QRect& frame) { return frame; }, Keep::Whole);
            return false;
        }
        const QPointer<QWidget> over = openOver(*w);
        place(*w, [over](const QRect& frame) { return centredOver(frame, over); }, Keep::Whole);
        return false;
    }
};

template <class Filter>
void installOnce()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(QLatin1String(Filter::kName), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new Filter(app));
}

} // namespace

void KeepOwnedWindowsAboveTheirOwners()
{
    installOnce<OwnedWindows>();
}

void KeepShownWindowsOnScreen()
{
    installOnce<ShownWindows>();
}

QRect WindowFrameToSave(const QWidget& window)
{
    // Not the normal geometry: the toolkit keeps it as the window manager last
    // reported it while maximizing, a few pixels off, and a window saved so
    // creeps at every run.
    if (window.isFullScreen() || window.isMaximized()) {
        const QScreen* screen = window.screen();
        if (screen)
            return window.isFullScreen() ? screen->geometry() : screen->availableGeometry();
    }
    return window.geometry().marginsAdded(marginsOf(window));
}

bool FrameFillsItsScreen(const QRect& frame)
{
    return !frame.isEmpty() && frame == AvailableScreenArea(frame);
}

namespace {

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

} // namespace

void WhenShown(QWidget& window, std::function<void()> action)
{
    if (window.isVisible())
        QTimer::singleShot(0, &window, std::move(action));
    else
        new RunOnShow(window, std::move(action));
}
