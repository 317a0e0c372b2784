/*
 * Keeps the UI responsive while a long operation holds the UI thread, by running the event loop by
 * hand and filtering what it delivers. Each pump adds itself to a shared stack and installs itself
 * as an event filter on the application; every living pump sees an event, but the last one on the
 * stack judges it. The display knows nothing of the pumps: its button emits CancelRequested, and
 * while a pump runs the click arrives only if the button was given to Allow().
 */
#include "kernel/widgets/GisBusy.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace {

// The pumps alive, innermost last.
std::vector<GisEventPump*>& pumps()
{
    static std::vector<GisEventPump*> all;
    return all;
}

// Close is not listed because eventFilter handles it separately.
bool isUserInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

} // namespace

GisEventPump::GisEventPump(QObject* parent) : QObject(parent)
{
    pumps().push_back(this);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

GisEventPump::~GisEventPump()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // Erased by value rather than popped, so pumps may go in any order; the last one left then
    // decides.
    std::erase(pumps(), this);
}

void GisEventPump::Allow(QWidget* widget)
{
    if (widget)
        m_allowed << QPointer<QWidget>(widget);
}

void GisEventPump::Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void GisEventPump::ProcessEvents()
{
    // Without a pump no filter is installed, so Qt is told to leave user input out; it stays
    // queued for a later pass instead of being dropped.
    if (!pumps().empty())
        pumps().back()->Pump();
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool GisEventPump::allowed(QObject* target) const
{
    // Walking up the parents lets the children of an allowed widget pass too. A QPointer turns
    // null when its widget is destroyed, and such entries are skipped.
    for (QObject* o = target; o; o = o->parent())
        for (const QPointer<QWidget>& w : m_allowed)
            if (w && w == o)
                return true;
    return false;
}

bool GisEventPump::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    // The innermost pump decides for all of them.
    if (pumps().empty() || pumps().back() != this)
        return false;
    // Input reaches a window first and then its widget: judge it at the widget.
    if (!watched->isWidgetType())
        return false;
    // The user's close request comes from the window system; a close that the
    // operation itself makes (a window it is done with) still goes through.
    if (t == QEvent::Close && event->spontaneous()) {
        // A close event starts out accepted, so filtering it without ignore() would still let the
        // window close.
        event->ignore();
        return true;
    }
    if (!isUserInput(t))
        return false;
    // Tested before allowed(), so Esc cancels even when the focus is in an allowed widget.
    if (t == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Cancel();
        return true;
    }
    return !allowed(watched);
}

// ---------------------------------------------------------------- display

GisBusyDisplay::GisBusyDisplay(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_cancel = new QPushButton(QStringLiteral("中止"), this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, &GisBusyDisplay::CancelRequested);
    hide();
}

void GisBusyDisplay::SetText(const QString& text)
{
    m_text->setText(text);
}

void GisBusyDisplay::SetProgress(qint64 position, qint64 end)
{
    if (end <= 0) {
        m_bar->setRange(0, 0);
        return;
    }
    m_bar->setRange(0, 1000);
    // Scaled to thousandths so that 64-bit counts fit the bar's int: 500 of 2000 gives 250. A
    // position past the end shows as full.
    m_bar->setValue(int(std::clamp<qint64>(position * 1000 / end, 0, 1000)));
}

void GisBusyDisplay::Place()
{
    // Centring needs the size that fits the current text, so this comes first. The frame does not
    // follow later changes of text or parent size by itself.
    adjustSize();
    if (QWidget* p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    raise();
}
