#pragma once
// The one way the program shows a message box, asks a question or asks for a line
// of text. Nothing else calls QMessageBox or QInputDialog.
//
// Who answers:
//  - an installed handler (tests install MessageFake), else
//  - with BREVANT_NONINTERACTIVE=1 in the environment: the default button (or
//    cancel where there is none), the text written to standard error, else
//  - a real modal Qt dialog.
// All calls are made on the UI thread.

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace platform {

enum class MsgKind { Information, Warning, Error, Question };

// Values follow the Windows dialog result codes that the callers compare with.
enum class MsgButton { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageRequest {
    MsgKind kind = MsgKind::Information;
    QString title;
    QString text;
    QList<MsgButton> buttons{MsgButton::Ok};
    MsgButton defaultButton = MsgButton::Ok;
};

struct InputRequest {
    QString title;
    QString prompt;
    QString initial;
    // The typed characters are shown masked (passwords).
    bool masked = false;
};

class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual MsgButton message(const MessageRequest& request) = 0;
    // nullopt: the user cancelled.
    virtual std::optional<QString> input(const InputRequest& request) = 0;
};

// Installs a handler; returns the previous one (nullptr: the built-in behaviour).
std::unique_ptr<MessageHandler> setMessageHandler(std::unique_ptr<MessageHandler> handler);

bool isNonInteractive();

MsgButton showMessage(const MessageRequest& request);
std::optional<QString> askText(const InputRequest& request);

// The text as a box shows it: a carriage return, alone or before a line feed,
// breaks the line as a line feed does (texts keep the program's "\r" breaks;
// a Qt label would run them into one line).
QString messageBoxText(const QString& text);

// Convenience forms with the program's title.
void showInfo(const QString& text);
void showWarning(const QString& text);
void showError(const QString& text);
// Yes/No question; defaultYes chooses the default button.
bool askYesNo(const QString& text, bool defaultYes = true);
// OK/Cancel confirmation; true for OK.
bool askOkCancel(const QString& text, bool defaultOk = true);

// The window a box opens over: the active modal dialog or window, else the
// visible window that stays on top, else any visible window; null when none is shown.
QWidget* messageParent();

// The caption that message boxes carry (the program name unless set).
void setMessageTitle(const QString& title);
QString messageTitle();

} // namespace platform
