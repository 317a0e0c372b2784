#pragma once
// The routes by which macro command lines reach the interpreter: the command
// socket (the DDE server of the original design, topic "DdeBrevant") and the
// in-process callers (console, command files, function keys), all through
// RunMacroCommand.
//
// Order. A command never runs inside another. The socket server already keeps
// its own requests apart; RunMacroCommand and TCommandHold also hold the socket's
// requests while any other route's command or a long operation runs (they may
// pump events through progress windows or message boxes), so a request that
// arrives then waits and runs after it.
//
// Login. While the login is pending (CommandGate) RunMacroCommand refuses every
// line: nothing runs and the result is 1. The socket still acknowledges.
//
// Nobody waits. A command of the socket or of a command file never waits on a
// box: its boxes are answered by default and what they said goes back to the
// sender (the socket's RESULT) or to the caller of the command file.
//
// UI thread only.

#include <QString>
#include <QStringList>

#include <functional>

namespace platform::ipc {
class IpcServer;
}

// The interpreter's entry: 0 when the line ran a command, else 1; errorShown is
// set when an error ended the command (it has been shown to the user already).
using MacroExecutor = std::function<int(const QString& text, bool& errorShown)>;

// Installs the interpreter every route calls (by default ExecuteMacroCommand);
// an empty one makes every line run nothing (1). Returns the previous one.
MacroExecutor SetMacroExecutor(MacroExecutor executor);

// One line through the installed interpreter, as every route runs it: refused
// (1) while the login is pending; the socket's requests wait until it returns.
// errorShown (when given) tells whether an error ended the command.
int RunMacroCommand(const QString& text, bool* errorShown = nullptr);

// Holds the command socket's requests while it lives (a command or a long
// operation that pumps events). Nestable; the last one to go lets the waiting
// requests run.
class TCommandHold {
public:
    TCommandHold();
    ~TCommandHold();
    TCommandHold(const TCommandHold&) = delete;
    TCommandHold& operator=(const TCommandHold&) = delete;
};

// The viewer's busy event: while a long operation reports progress (and pumps
// events), the socket's requests are held as by a TCommandHold; the operation's
// end (running false) lets them run. Repeated calls with the same state do nothing.
void SetLongOperationRunning(bool running);

// The server whose requests RunMacroCommand and TCommandHold hold, and whose
// execute requests go to DdeBrevantExecuteMacro from now on. Null detaches.
// The caller keeps it alive until it detaches it (or destroys it: the link is a
// guarded pointer).
void AttachCommandServer(platform::ipc::IpcServer* server);

// Starts the server (IpcServer::listen). When it cannot listen (not when
// another copy already serves), the user is told why: other
// programs cannot reach this one. True when it listens.
bool StartCommandServer(platform::ipc::IpcServer& server);

// The text split into lines at CR LF, CR or LF, as the DDE layer delivered it.
QStringList SplitMacroLines(const QString& text);

// How a command of another program or of a command file went.
struct TCommandOutcome {
    // The interpreter's result: 0 when the line ran a command, else 1.
    int result = 1;
    // A command ran, and nothing it said was a warning or an error.
    bool ran = true;
    // An error ended the command.
    bool errorShown = false;
    // What the boxes said meanwhile, one a line; when the command did not run
    // and no box said why, the interpreter's reason or the command's word.
    QString said;
};

// One line as another program's or a command file's: nobody is at the boxes
// (answered by default and their texts kept, platform::TUnattendedMessages), so
// the line never waits for a person. Refused (not ran) while the login is pending.
TCommandOutcome RunUnattendedMacroCommand(const QString& text);

// The line for a command that did not run: its word and the reason (problem)
// where one is known.
QString CommandNotRunDetail(const QString& text, const QString& problem);

// The socket's execute handler: the lines joined again, each followed by CR LF
// (the interpreter removes those pairs, so several lines run as one), run with
// RunUnattendedMacroCommand. Errors are the interpreter's to report; nothing
// escapes to the socket server. The outcome goes back to the sender.
TCommandOutcome DdeBrevantExecuteMacro(const QStringList& lines);

// The application's general error report for an error that escaped a command
// (a message box with the error's text).
void ReportCommandError(std::exception_ptr error);
