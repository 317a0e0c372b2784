#pragma once
// The one way the program shows a message box, asks a question or asks for a line
// of text. Nothing else calls QMessageBox or QInputDialog.
//
// Who answers:
//  - while a TUnattendedMessages lives: nobody waits (see there), else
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
    // The box is what the command is there for (a command that shows a text):
    // while unattended it still opens, without waiting for anyone.
    bool shownUnattended = false;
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

// What a box said (or an input box asked) while nobody was there to answer.
struct SaidMessage {
    MsgKind kind = MsgKind::Information;
    QString text;
};

// While one lives nobody is at the boxes: a command from another program or
// from a command file runs, and must not wait for a person. Every box is
// answered with its default button (or cancel), input boxes and file dialogs
// are cancelled, all without showing anything (a box marked shownUnattended
// opens without waiting), and what they said is kept, in order, by every
// living scope. An installed handler (tests) still gives the answers.
// UI thread only; nestable.
class TUnattendedMessages {
public:
    TUnattendedMessages();
    ~TUnattendedMessages();
    TUnattendedMessages(const TUnattendedMessages&) = delete;
    TUnattendedMessages& operator=(const TUnattendedMessages&) = delete;

    const QList<SaidMessage>& said() const { return m_said; }
    // A warning or an error was among them.
    bool warned() const;
    // Their texts, one box a line ("\r" in a text starts a line too).
    QString text() const;

private:
    friend void recordUnattended(MsgKind kind, const QString& text);
    QList<SaidMessage> m_said;
};

// Adds what a box or dialog said to every living TUnattendedMessages.
void recordUnattended(MsgKind kind, const QString& text);

// True while a TUnattendedMessages lives.
bool isUnattended();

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

// The window a box or dialog opens over: the active modal dialog, else the
// active window (the one the user acted in, a tool window as much as the main
// window), else preferred (when shown), else the visible window that stays on
// top, else any visible window; null when none is shown.
QWidget* messageParent(QWidget* preferred = nullptr);

// Readies a box or dialog about to open modal over owner so that it opens in
// front of every window of the program, whatever the window manager makes of
// owned windows: it stays on top while another window of the program is shown
// (a tool window kept above the map would otherwise cover it).
void KeepModalInFront(QWidget& dialog, const QWidget* owner);

// The caption that message boxes carry (the program name unless set).
void setMessageTitle(const QString& title);
QString messageTitle();

} // namespace platform
