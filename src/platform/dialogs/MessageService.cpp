#include "platform/dialogs/MessageService.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace platform {
namespace {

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

} // namespace

QWidget* messageParent()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    // Without a window manager (or before any window was activated) nothing is
    // active: take the visible window that stays on top, else any visible window.
    QWidget* visible = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->isMinimized() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip ||
            w->windowType() == Qt::SplashScreen)
            continue;
        if (w->windowFlags() & Qt::WindowStaysOnTopHint)
            return w;
        if (!visible)
            visible = w;
    }
    return visible;
}

std::unique_ptr<MessageHandler> setMessageHandler(std::unique_ptr<MessageHandler> handler)
{
    auto previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

bool isNonInteractive()
{
    return qEnvironmentVariable("BREVANT_NONINTERACTIVE") == QLatin1String("1");
}

void setMessageTitle(const QString& title) { titleStorage() = title; }

QString messageBoxText(const QString& text)
{
    QString shown = text;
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
    if (auto& h = currentHandler())
        return h->message(request);
    if (isNonInteractive() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "[%s] %s\n", kindWord(request.kind).toUtf8().constData(),
                     messageBoxText(request.text).toUtf8().constData());
        std::fflush(stderr);
        return fallbackAnswer(request);
    }
    // Parented to the window on top, so that the box opens above it (also above
    // a stays-on-top window) and closing it is not taken for closing the last
    // window of the program.
    QWidget* parent = messageParent();
    QMessageBox box(parent);
    if (parent && (parent->windowFlags() & Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowTitle(request.title.isEmpty() ? messageTitle() : request.title);
    box.setText(messageBoxText(request.text));
    switch (request.kind) {
    case MsgKind::Information: box.setIcon(QMessageBox::Information); break;
    case MsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgKind::Question: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons buttons;
    for (MsgButton b : request.buttons)
        buttons |= toQt(b);
    box.setStandardButtons(buttons);
    box.setDefaultButton(toQt(request.defaultButton));
    return fromQt(box.exec());
}

std::optional<QString> askText(const InputRequest& request)
{
    if (auto& h = currentHandler())
        return h->input(request);
    if (isNonInteractive() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "[input] %s\n", messageBoxText(request.prompt).toUtf8().constData());
        std::fflush(stderr);
        return std::nullopt;
    }
    bool ok = false;
    QString text = QInputDialog::getText(messageParent(), request.title.isEmpty() ? messageTitle() : request.title,
                                         messageBoxText(request.prompt), request.masked ? QLineEdit::Password : QLineEdit::Normal,
                                         request.initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void showInfo(const QString& text)
{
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
    return showMessage({MsgKind::Question, {}, text, {MsgButton::Yes, MsgButton::No},
                        defaultYes ? MsgButton::Yes : MsgButton::No}) == MsgButton::Yes;
}

bool askOkCancel(const QString& text, bool defaultOk)
{
    return showMessage({MsgKind::Question, {}, text, {MsgButton::Ok, MsgButton::Cancel},
                        defaultOk ? MsgButton::Ok : MsgButton::Cancel}) == MsgButton::Ok;
}

} // namespace platform
