/*
 * Carries each message or input request to whatever can answer it and hands back a button or a
 * text. showMessage() and askText() take the same steps: record the text if an unattended scope
 * lives, ask the installed handler, print to standard error where no dialog can open, or run a
 * modal Qt dialog. The handler, the title and the list of living scopes are function-local statics
 * used without locks, so the calls belong on one thread. The convenience forms only build a
 * request and, for questions, compare the button that comes back.
 */
#include "platform/dialogs/MessageService.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// Null stands for the built-in behaviour. The reference lets setMessageHandler() move the owner
// out and in.
std::unique_ptr<MessageHandler>& currentHandler()
{
    static std::unique_ptr<MessageHandler> handler;
    return handler;
}

QString& titleStorage()
{
    static QString title;
    return title;
}

QString kindWord(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Information: return QStringLiteral("information");
    case MsgKind::Warning: return QStringLiteral("warning");
    case MsgKind::Error: return QStringLiteral("error");
    case MsgKind::Question: return QStringLiteral("question");
    }
    return {};
}

// Unlike a plain "first button" rule, this prefers Cancel when the default is not offered:
// Yes/No/Cancel with default Ok gives Cancel, while Yes/No with default Ok gives Yes.
MsgButton fallbackAnswer(const MessageRequest& r)
{
    if (r.buttons.contains(r.defaultButton))
        return r.defaultButton;
    if (r.buttons.contains(MsgButton::Cancel))
        return MsgButton::Cancel;
    return r.buttons.isEmpty() ? MsgButton::Ok : r.buttons.first();
}

QMessageBox::StandardButton toQt(MsgButton b)
{
    switch (b) {
    case MsgButton::Ok: return QMessageBox::Ok;
    case MsgButton::Cancel: return QMessageBox::Cancel;
    case MsgButton::Abort: return QMessageBox::Abort;
    case MsgButton::Retry: return QMessageBox::Retry;
    case MsgButton::Ignore: return QMessageBox::Ignore;
    case MsgButton::Yes: return QMessageBox::Yes;
    case MsgButton::No: return QMessageBox::No;
    case MsgButton::None: break;
    }
    return QMessageBox::NoButton;
}

// A result without a counterpart counts as Cancel, even for a box that offered no Cancel button.
MsgButton fromQt(int b)
{
    switch (b) {
    case QMessageBox::Ok: return MsgButton::Ok;
    case QMessageBox::Cancel: return MsgButton::Cancel;
    case QMessageBox::Abort: return MsgButton::Abort;
    case QMessageBox::Retry: return MsgButton::Retry;
    case QMessageBox::Ignore: return MsgButton::Ignore;
    case QMessageBox::Yes: return MsgButton::Yes;
    case QMessageBox::No: return MsgButton::No;
    default: return MsgButton::Cancel;
    }
}

// Qt still reports a minimised window as visible, hence the separate test. Popups, tool tips and
// splash screens are too short-lived to own a box.
bool shownWindow(const QWidget* w)
{
    if (!w || !w->isVisible() || w->isMinimized())
        return false;
    switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop: return false;
    default: return true;
    }
}

// The pointers are not owned: each scope adds itself when built and takes itself out when
// destroyed, so none outlives its object.
QList<TUnattendedMessages*>& unattendedScopes()
{
    static QList<TUnattendedMessages*> scopes;
    return scopes;
}

// The cast also fails when there is no application object or only a non-widget one, where creating
// a QWidget would abort the program.
bool interactiveDisplay()
{
    return !isNonInteractive() && qobject_cast<QApplication*>(QCoreApplication::instance());
}

void printMessage(const QString& kind, const QString& text)
{
    std::fprintf(stderr, "[%s] %s\n", kind.toUtf8().constData(), messageBoxText(text).toUtf8().constData());
    std::fflush(stderr);
}

QMessageBox::Icon iconOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Information: return QMessageBox::Information;
    case MsgKind::Warning: return QMessageBox::Warning;
    case MsgKind::Error: return QMessageBox::Critical;
    case MsgKind::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

// Each nested scope gets its own copy, so a warning given inside an inner scope still makes the
// outer one's warned() true after the inner has gone.
void recordUnattended(MsgKind kind, const QString& text)
{
    for (TUnattendedMessages* scope : unattendedScopes())
        scope->m_said.append({kind, text});
}

TUnattendedMessages::TUnattendedMessages()
{
    unattendedScopes().append(this);
}

TUnattendedMessages::~TUnattendedMessages()
{
    // Removal goes by address, not by position, so scopes may end in any order.
    unattendedScopes().removeOne(this);
}

bool TUnattendedMessages::warned() const
{
    return std::any_of(m_said.cbegin(), m_said.cend(), [](const SaidMessage& m) {
        return m.kind == MsgKind::Warning || m.kind == MsgKind::Error;
    });
}

QString TUnattendedMessages::text() const
{
    QStringList lines;
    for (const SaidMessage& m : m_said) {
        lines << messageBoxText(m.text).trimmed();
    }
    // A null QString equals an empty one, so this drops texts that were blank after trimming:
    // "A\r", " " and "B" give "A\nB".
    lines.removeAll(QString());
    return lines.join(u'\n');
}

bool isUnattended()
{
    return !unattendedScopes().isEmpty();
}

QWidget* messageParent(QWidget* preferred)
{
    // The modal dialog comes first because it blocks input to the windows beneath it.
    if (QWidget* w = QApplication::activeModalWidget(); shownWindow(w))
        return w;
    if (QWidget* w = QApplication::activeWindow(); shownWindow(w))
        return w;
    if (preferred && shownWindow(preferred->window()))
        return preferred->window();
    // Without a window manager (or before any window was activated) nothing is
    // active: take the visible window that stays on top, else any visible window.
    QWidget* visible = nullptr;
    // A stays-on-top window ends the search at once; the first ordinary one is only remembered,
    // since a later one may still stay on top.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!shownWindow(w))
            continue;
        if (w->windowFlags() & Qt::WindowStaysOnTopHint)
            return w;
        if (!visible)
            visible = w;
    }
    return visible;
}

void KeepModalInFront(QWidget& dialog, const QWidget* owner)
{
    // A window manager keeps an owned window above its owner, but not always
    // above the owner's other owned windows, and never above a window that
    // stays on top: with any window besides the owner shown, the box stays on
    // top itself (it is answered before anything else of the program is used).
    bool others = owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint);
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (!others && w != &dialog && w != owner && shownWindow(w))
            others = true;
    // Call this before the dialog is shown, as changing window flags hides a visible widget. A
    // main window alone leaves the flag unset; a main window plus a shown tool window sets it.
    if (others)
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
}

// Ownership of the old handler passes to the caller; ignoring the result destroys it.
std::unique_ptr<MessageHandler> setMessageHandler(std::unique_ptr<MessageHandler> handler)
{
    auto previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

bool isNonInteractive()
{
    // Read afresh on each call, and only the exact value "1" counts; "true" or "yes" does not.
    return qEnvironmentVariable("BREVANT_NONINTERACTIVE") == QLatin1String("1");
}

void setMessageTitle(const QString& title) { titleStorage() = title; }

QString messageBoxText(const QString& text)
{
    QString shown = text;
    // Pairs must go first: replacing single carriage returns before them would turn "a\r\nb" into
    // "a\n\nb".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

QString messageTitle()
{
    if (!titleStorage().isEmpty())
        return titleStorage();
    return QCoreApplication::applicationName();
}

MsgButton showMessage(const MessageRequest& request)
{
    if (isUnattended()) {
        // Recorded before the handler is asked, so the scopes hold the text whoever answers.
        recordUnattended(request.kind, request.text);
        if (auto& h = currentHandler())
            return h->message(request);
        if (!interactiveDisplay()) {
            printMessage(kindWord(request.kind), request.text);
        } else if (request.shownUnattended) {
            // Left open for whoever comes to the screen; the command goes on.
            QWidget* parent = messageParent();
            // On the heap because the box outlives this call; WA_DeleteOnClose frees it. It offers
            // just OK, since the answer has already been returned by the time anyone presses it.
            auto* box = new QMessageBox(iconOf(request.kind), request.title.isEmpty() ? messageTitle() : request.title,
                                        messageBoxText(request.text), QMessageBox::Ok, parent);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            KeepModalInFront(*box, parent);
            box->show();
        }
        return fallbackAnswer(request);
    }
    if (auto& h = currentHandler())
        return h->message(request);
    if (!interactiveDisplay()) {
        printMessage(kindWord(request.kind), request.text);
        return fallbackAnswer(request);
    }
    // Parented to the window on top, so that the box opens above it (also above
    // a stays-on-top window) and closing it is not taken for closing the last
    // window of the program.
    QWidget* parent = messageParent();
    QMessageBox box(parent);
    KeepModalInFront(box, parent);
    box.setWindowTitle(request.title.isEmpty() ? messageTitle() : request.title);
    box.setText(messageBoxText(request.text));
    box.setIcon(iconOf(request.kind));
    QMessageBox::StandardButtons buttons;
    for (MsgButton b : request.buttons)
        buttons |= toQt(b);
    box.setStandardButtons(buttons);
    // Set after the standard buttons, because the default has to be a button the box already
    // holds.
    box.setDefaultButton(toQt(request.defaultButton));
    return fromQt(box.exec());
}

std::optional<QString> askText(const InputRequest& request)
{
    if (isUnattended()) {
        recordUnattended(MsgKind::Question, request.prompt);
        if (auto& h = currentHandler())
            return h->input(request);
        if (!interactiveDisplay())
            printMessage(QStringLiteral("input"), request.prompt);
        // The initial text is not returned, so a caller cannot mistake it for something a person
        // entered.
        return std::nullopt;
    }
    if (auto& h = currentHandler())
        return h->input(request);
    if (!interactiveDisplay()) {
        printMessage(QStringLiteral("input"), request.prompt);
        return std::nullopt;
    }
    QWidget* parent = messageParent();
    QInputDialog dialog(parent);
    KeepModalInFront(dialog, parent);
    dialog.setWindowTitle(request.title.isEmpty() ? messageTitle() : request.title);
    dialog.setLabelText(messageBoxText(request.prompt));
    dialog.setTextEchoMode(request.masked ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(request.initial);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Accepting an empty line gives an empty string, which differs from nullopt for a cancelled
    // box.
    return dialog.textValue();
}

void showInfo(const QString& text)
{
    // The braces fill MessageRequest by position, so reordering its fields breaks these helpers.
    // The empty title lets showMessage() use messageTitle().
    showMessage({MsgKind::Information, {}, text, {MsgButton::Ok}, MsgButton::Ok});
}

void showWarning(const QString& text)
{
    showMessage({MsgKind::Warning, {}, text, {MsgButton::Ok}, MsgButton::Ok});
}

void showError(const QString& text)
{
    showMessage({MsgKind::Error, {}, text, {MsgButton::Ok}, MsgButton::Ok});
}

bool askYesNo(const QString& text, bool defaultYes)
{
    // Where nobody can be asked and no handler is installed, the default decides: with defaultYes
    // true this returns true without anyone having agreed.
    return showMessage({MsgKind::Question, {}, text, {MsgButton::Yes, MsgButton::No},
                        defaultYes ? MsgButton::Yes : MsgButton::No}) == MsgButton::Yes;
}

bool askOkCancel(const QString& text, bool defaultOk)
{
    // Closing the box counts as Cancel and gives false, whatever defaultOk says.
    return showMessage({MsgKind::Question, {}, text, {MsgButton::Ok, MsgButton::Cancel},
                        defaultOk ? MsgButton::Ok : MsgButton::Cancel}) == MsgButton::Ok;
}

} // namespace platform
