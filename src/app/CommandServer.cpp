/*
 * Brings command text from the socket and from in-process callers to one replaceable interpreter,
 * and keeps socket requests waiting meanwhile. A socket request is split into lines, joined again
 * and run unattended, and its outcome is set on the server as the reply. The interpreter, the
 * attached server, its signal link and the hold depth are function-local statics, made on first
 * use and shared by all routes without locking, hence the single thread.
 */
#include "app/CommandServer.h"

#include "app/CommandGate.h"
#include "app/MacroCommand.h"
#include "app/MacroLine.h"
#include "platform/dialogs/MessageService.h"
#include "platform/ipc/IpcServer.h"
#include "shared/core/vrlib.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace {

MacroExecutor& executor()
{
    static MacroExecutor e = [](const QString& text, bool& errorShown) { return ExecuteMacroCommand(text, errorShown); };
    return e;
}

QPointer<platform::ipc::IpcServer>& server()
{
    static QPointer<platform::ipc::IpcServer> s;
    return s;
}

QMetaObject::Connection& serverConnection()
{
    static QMetaObject::Connection c;
    return c;
}

// Counts the living TCommandHold objects, also while no server is attached, so that a server
// attached later can take over the right state.
int& holdDepth()
{
    static int depth = 0;
    return depth;
}

} // namespace

// After the swap the parameter holds the former interpreter, which is returned so that a caller
// can put it back.
MacroExecutor SetMacroExecutor(MacroExecutor e)
{
    std::swap(executor(), e);
    return e;
}

int RunMacroCommand(const QString& text, bool* errorShown)
{
    // The result starts as 1, so a refused line and an empty interpreter both report that nothing
    // ran.
    bool shown = false;
    int result = 1;
    // A copy: a command may install another interpreter while it runs.
    const MacroExecutor run = executor();
    if (run && !CommandsRefusedBeforeLogin()) {
        // Released by its destructor even when the interpreter throws; otherwise the socket's
        // requests would stay held for good.
        const TCommandHold hold;
        result = run(text, shown);
    }
    if (errorShown)
        *errorShown = shown;
    return result;
}

// Only the step from 0 to 1 holds the server, and only the step back to 0 releases it. A long
// operation inside a command goes 1, 2, 1, 0, and the requests wait through all of it.
TCommandHold::TCommandHold()
{
    if (holdDepth()++ == 0 && server())
        server()->setHeld(true);
}

TCommandHold::~TCommandHold()
{
    if (--holdDepth() == 0 && server())
        server()->setHeld(false);
}

void SetLongOperationRunning(bool running)
{
    // The optional is the single hold of all long operations: a second "running" adds no depth, so
    // one "not running" is enough to end it.
    static std::optional<TCommandHold> hold;
    if (running && !hold)
        hold.emplace();
    else if (!running)
        hold.reset();
}

void AttachCommandServer(platform::ipc::IpcServer* s)
{
    // The old link goes first; attaching the same server twice would otherwise run each request
    // twice.
    if (server() && serverConnection())
        QObject::disconnect(serverConnection());
    server() = s;
    if (!s)
        return;
    // A server attached in the middle of a command starts held, since the constructor that raised
    // the depth had no chance to tell it.
    s->setHeld(holdDepth() > 0);
    // Direct: the acknowledgement must wait until the command has returned.
    serverConnection() = QObject::connect(s, &platform::ipc::IpcServer::executeRequested, s,
                                          [](const QString&, const QString& text) {
                                              // The reply follows ran, not result: a command that
                                              // returned 0 but showed a warning is answered with
                                              // 1.
                                              const TCommandOutcome o = DdeBrevantExecuteMacro(SplitMacroLines(text));
                                              // The command may have closed the program's server.
                                              if (server())
                                                  server()->setResult(o.ran ? 0 : 1, o.said);
                                          }, Qt::DirectConnection);
}

bool StartCommandServer(platform::ipc::IpcServer& server)
{
    const auto result = server.listen();
    if (result == platform::ipc::IpcServer::ListenResult::Failed)
        platform::showWarning(QStringLiteral("外部プログラムからのコマンドを受け付けられません。\n") + server.errorString());
    return result == platform::ipc::IpcServer::ListenResult::Listening;
}

// Empty lines in the middle are kept: "A\r\nB\n\nC\r" gives "A", "B", "" and "C". The CR LF pair
// is skipped as one break.
QStringList SplitMacroLines(const QString& text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(current);
            current.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            current.append(c);
        }
    }
    // A final line break ends the last line; it does not start an empty one.
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

TCommandOutcome RunUnattendedMacroCommand(const QString& text)
{
    TCommandOutcome o;
    if (CommandsRefusedBeforeLogin()) {
        o.ran = false;
        o.said = kCommandsWaitForLoginMessage;
        return o;
    }
    // Must live until the texts are read below, so that the box shown by ReportCommandError in the
    // handler is also answered by default and its text reaches the sender.
    const platform::TUnattendedMessages boxes;
    try {
        o.result = RunMacroCommand(text, &o.errorShown);
    } catch (...) {
        o.result = 1;
        o.errorShown = true;
        ReportCommandError(std::current_exception());
    }
    o.ran = o.result == 0 && !o.errorShown && !boxes.warned();
    o.said = boxes.text();
    // Only a silent failure gets this line; what a box said is never replaced.
    if (!o.ran && o.said.isEmpty())
        o.said = CommandNotRunDetail(text, MacroCommandProblem());
    return o;
}

QString CommandNotRunDetail(const QString& text, const QString& problem)
{
    const QString word = ParseMacroLine(text).f(1);
    if (problem.isEmpty())
        return QStringLiteral("%1 を実行できませんでした").arg(word);
    return word.isEmpty() ? problem : QStringLiteral("%1: %2").arg(word, problem);
}

TCommandOutcome DdeBrevantExecuteMacro(const QStringList& lines)
{
    QString joined;
    for (const QString& line : lines)
        joined += line + QStringLiteral("\r\n");
    return RunUnattendedMacroCommand(joined);
}

void ReportCommandError(std::exception_ptr error)
{
    // std::rethrow_exception must not be given a null pointer.
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const VrlibError& e) {
        platform::showError(e.message());
    } catch (const std::exception& e) {
        platform::showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        platform::showError(QStringLiteral("不明なエラーが発生しました"));
    }
}
