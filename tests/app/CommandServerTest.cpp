// The command routes without a main window: the login gate, the DDE line rule,
// the command socket wired to the interpreter (acknowledged after the command,
// queued behind a running command, refused before the login), command files and
// the auto-terminate file.
#include "app/AppTestSupport.h"
#include "app/AutoTerminate.h"
#include "app/CommandFile.h"
#include "app/CommandGate.h"
#include "app/CommandServer.h"
#include "app/MainFrm.h"
#include "data/users/UserAuth.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/ipc/IpcClient.h"
#include "platform/ipc/IpcTestFixture.h"
#include "platform/TextCodec.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using platform::ipc::IpcClient;
using platform::ipc::IpcResult;
using platform::ipc::IpcServer;

// Serves this thread's events for at least the given time. It is called from inside a command, so
// a socket request that arrives meanwhile gets its chance to run too early, which is what the
// queueing tests look for.
void serveEvents(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A recording interpreter: "BAD" runs nothing, "ERROR" ends with an error it has
// shown, a line starting with "PUMP" serves events for a while (as a progress
// window does).
struct RecordingInterpreter {
    QStringList lines;
    // Raised on entry and lowered on exit, so it exceeds 1 only if a command starts inside
    // another. maxDepth keeps the highest value seen for a check after the fact.
    int depth = 0;
    int maxDepth = 0;
    // Commands begun so far, read by client threads that must send after one.
    std::atomic<int> started{0};
    MacroExecutor previous;

    // The installed function captures this object, so the object must stay in place until its
    // destructor puts the previous interpreter back.
    RecordingInterpreter()
    {
        previous = SetMacroExecutor([this](const QString& text, bool& errorShown) {
            lines.append(text);
            ++started;
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            // Lowers the depth on both ways out, the early return for ERROR and the normal one.
            struct Leave {
                int& d;
                ~Leave() { --d; }
            } leave{depth};
            if (text.startsWith(QLatin1String("PUMP")))
                serveEvents(300);
            // ERROR and BAD both return 1; the flag is the difference. In a command file BAD is
            // counted and the next line runs, while ERROR ends the run.
            if (text.startsWith(QLatin1String("ERROR"))) {
                errorShown = true;
                return 1;
            }
            return text.startsWith(QLatin1String("BAD")) ? 1 : 0;
        });
    }
    ~RecordingInterpreter() { SetMacroExecutor(previous); }
};

// Keeps the program in the "login pending" state for one scope. The destructor resets it even when
// an ASSERT leaves the test early, so later tests are not refused. The path used by the tests need
// not lead to a usable database.
struct LoginPendingScope {
    explicit LoginPendingScope(const QString& db) { BeginLoginSession(db); }
    ~LoginPendingScope() { ResetLoginSession(); }
};

TEST(CommandRoutes, DdeLinesAreSplitAtAnyBreakAndJoinedWithCrLf)
{
    // "\r\n" counts as one break, so "A\r\nB" gives two lines, not three. One final break ends the
    // last line without opening another: "A\n" gives one line, "A\n\n" gives "A" and an empty
    // line, and an empty text gives no lines.
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"ZOOM_MAIN_FULL", {"ZOOM_MAIN_FULL"}},
        {"A\r\nB", {"A", "B"}},
        {"A\rB\nC", {"A", "B", "C"}},
        {"A\n", {"A"}},
        {"A\n\n", {"A", ""}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitMacroLines(QString::fromLatin1(c.text)), c.lines) << c.text;

    RecordingInterpreter interpreter;
    // The list reaches the interpreter as a single text in one call, and the last line gets its CR
    // LF too.
    DdeBrevantExecuteMacro({"ZOOM_MAIN_FULL", "DIALOGMSG@x"});
    EXPECT_EQ(interpreter.lines, QStringList{"ZOOM_MAIN_FULL\r\nDIALOGMSG@x\r\n"});
}

TEST(CommandRoutes, RunMacroCommandUsesTheInterpreterAndRefusesBeforeTheLogin)
{
    {
        // SetMacroExecutor returns the one it replaces, which is kept here and put back at the end
        // of the block.
        const MacroExecutor none = SetMacroExecutor({});
        EXPECT_EQ(RunMacroCommand("ZOOM_MAIN_FULL"), 1) << "no interpreter: nothing ran";
        SetMacroExecutor(none);
    }
    RecordingInterpreter interpreter;
    EXPECT_FALSE(CommandsRefusedBeforeLogin());
    EXPECT_EQ(RunMacroCommand("OK"), 0);
    EXPECT_EQ(RunMacroCommand("BAD"), 1);
    {
        // The refused call returns 1, just as a failed command does. The recorded lines tell them
        // apart: the second OK never reaches the interpreter.
        LoginPendingScope pending("/nowhere/auth_user.sqlite");
        EXPECT_TRUE(CommandsRefusedBeforeLogin());
        EXPECT_EQ(RunMacroCommand("OK"), 1);
    }
    EXPECT_EQ(interpreter.lines, (QStringList{"OK", "BAD"}));
    bool errorShown = false;
    EXPECT_EQ(RunMacroCommand("ERROR", &errorShown), 1);
    EXPECT_TRUE(errorShown);
}

// Runs the server on the test's own thread and the clients on others. Requests therefore move
// forward only while the test serves events, which lets a test decide when a command may start.
class CommandSocket : public ipctest::IpcFixture {
protected:
    platform::ScopedMessageFake messages;
    std::unique_ptr<IpcServer> server;

    void SetUp() override
    {
        IpcFixture::SetUp();
        server = std::make_unique<IpcServer>(m_service, QStringList{"DdeBrevant"});
        ASSERT_EQ(server->listen(), IpcServer::ListenResult::Listening);
        AttachCommandServer(server.get());
    }
    void TearDown() override
    {
        // Detached before the server is destroyed, because the command routes were given a plain
        // pointer that does not keep it alive.
        AttachCommandServer(nullptr);
        server.reset();
        IpcFixture::TearDown();
    }
    // The client blocks until its answer comes, and the server needs this thread to produce it, so
    // calling the client here directly would stall both. The lower-case topic must match the
    // registered "DdeBrevant".
    IpcResult send(const QString& text)
    {
        const QString s = m_service;
        return offThread([s, text] { return IpcClient::execute(s, "ddebrevant", text, testsupport::kPatienceMs); });
    }
};

TEST_F(CommandSocket, AcknowledgesAfterTheCommandWhateverItDid)
{
    RecordingInterpreter interpreter;
    EXPECT_EQ(send("ZOOM_MAIN_FULL"), IpcResult::Acknowledged);
    // The acknowledgement says that the text was handled, not that it worked. The bare "\n"
    // reaches the interpreter as CR LF, with another CR LF at the end.
    EXPECT_EQ(send("NO_SUCH_WORD@1\nsecond"), IpcResult::Acknowledged);
    EXPECT_EQ(send("PUMP"), IpcResult::Acknowledged) << "the ACK waits for a command that pumps events";
    EXPECT_EQ(send("ERROR"), IpcResult::Acknowledged);
    EXPECT_EQ(interpreter.lines,
              (QStringList{"ZOOM_MAIN_FULL\r\n", "NO_SUCH_WORD@1\r\nsecond\r\n", "PUMP\r\n", "ERROR\r\n"}));

    // One character above the limit. The line count after it stays at 4, which shows that the text
    // was turned away before the interpreter.
    const QString tooLarge(platform::ipc::kMaxPayloadBytes + 1, QLatin1Char('A'));
    EXPECT_EQ(send(tooLarge), IpcResult::InvalidArgument);
    EXPECT_EQ(interpreter.lines.size(), 4);
}

TEST_F(CommandSocket, RequestsWaitBehindARunningCommandOfAnyRoute)
{
    RecordingInterpreter interpreter;
    const QString s = m_service;
    // A request of the socket arrives while a console command pumps events.
    auto client = std::async(std::launch::async, [s] {
        // The 80 ms delay is meant to place the request inside the 300 ms during which PUMP FIRST
        // serves events.
        QThread::msleep(80);
        return IpcClient::execute(s, "DdeBrevant", "SECOND", testsupport::kPatienceMs);
    });
    // Runs on this thread and returns after its 300 ms of pumping. This route passes the text on
    // as it is, so "PUMP FIRST" is recorded without the CR LF that socket texts get.
    EXPECT_EQ(RunMacroCommand("PUMP FIRST"), 0);
    EXPECT_EQ(interpreter.lines, QStringList{"PUMP FIRST"}) << "nothing ran inside the console's command";
    EXPECT_TRUE(serveUntil([&] { return interpreter.lines.size() == 2; }));
    EXPECT_EQ(client.get(), IpcResult::Acknowledged);

    // Two socket requests: the second waits for the first, which pumps events.
    auto a = std::async(std::launch::async, [s] { return IpcClient::execute(s, "DdeBrevant", "PUMP A", testsupport::kPatienceMs); });
    auto b = std::async(std::launch::async, [s, &interpreter] {
        QElapsedTimer waited;
        waited.start();
        // Two commands, PUMP FIRST and SECOND, have begun by now, so a count of 3 means that PUMP
        // A is running and B is sent behind it. The counter is atomic because this thread reads it
        // while the main thread writes. The time limit ends the wait if PUMP A never starts.
        while (interpreter.started < 3 && waited.elapsed() < testsupport::kPatienceMs)
            QThread::msleep(5);
        return IpcClient::execute(s, "DdeBrevant", "B", testsupport::kPatienceMs);
    });
    EXPECT_TRUE(serveUntil([&] { return interpreter.lines.size() == 4; }));
    EXPECT_EQ(a.get(), IpcResult::Acknowledged);
    EXPECT_EQ(b.get(), IpcResult::Acknowledged);
    // Skips the two entries of the first half of the test.
    EXPECT_EQ(interpreter.lines.mid(2), (QStringList{"PUMP A\r\n", "B\r\n"}));
    // A request run inside a pumping command would have raised this to 2.
    EXPECT_EQ(interpreter.maxDepth, 1);

    // A long operation holds the socket the same way.
    std::optional<TCommandHold> hold(std::in_place);
    auto c = std::async(std::launch::async, [s] { return IpcClient::execute(s, "DdeBrevant", "C", testsupport::kPatienceMs); });
    // Gives C time to arrive and be run by mistake; the count must still be 4 afterwards.
    serveFor(200);
    EXPECT_EQ(interpreter.lines.size(), 4);
    EXPECT_TRUE(server->isHeld());
    hold.reset();
    EXPECT_TRUE(serveUntil([&] { return interpreter.lines.size() == 5; }));
    EXPECT_EQ(c.get(), IpcResult::Acknowledged);

    // So does the viewer's busy event, from its first progress to its end.
    SetLongOperationRunning(true);
    // The second call checks that this is a flag and not a counter. One false must release the
    // socket; with counting, D would stay held and the wait below would fail.
    SetLongOperationRunning(true);
    auto d = std::async(std::launch::async, [s] { return IpcClient::execute(s, "DdeBrevant", "D", testsupport::kPatienceMs); });
    serveFor(200);
    EXPECT_EQ(interpreter.lines.size(), 5);
    SetLongOperationRunning(false);
    EXPECT_TRUE(serveUntil([&] { return interpreter.lines.size() == 6; }));
    EXPECT_EQ(d.get(), IpcResult::Acknowledged);
}

TEST_F(CommandSocket, BeforeTheLoginCommandsAreRefusedButAnsweredAndActivateWorks)
{
    RecordingInterpreter interpreter;
    LoginPendingScope pending("/nowhere/auth_user.sqlite");
    int activated = 0;
    QObject::connect(server.get(), &IpcServer::activateRequested, server.get(), [&] { ++activated; });
    // Acknowledged although refused: the sender gets an answer, and the empty list of lines below
    // shows that nothing ran.
    EXPECT_EQ(send("SELECT_PROJECT@a.ttkproject"), IpcResult::Acknowledged);
    const QString s = m_service;
    // Activation does not pass through the login gate, so it must arrive even while commands are
    // refused.
    EXPECT_EQ(offThread([s] { return IpcClient::activate(s, testsupport::kPatienceMs); }), IpcResult::Acknowledged);
    EXPECT_TRUE(interpreter.lines.isEmpty());
    EXPECT_EQ(activated, 1);
}

// The real interpreter on the real main window, over the socket: a command
// that fails answers 1 with what the program said, and the next one runs.
class CommandSocketOnTheMainWindow : public CommandSocket {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> main;

    // The program folder and the default settings are in place before the window is constructed,
    // so it starts from the test's folder and not from what an earlier test left.
    void SetUp() override
    {
        CommandSocket::SetUp();
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
    }
    void TearDown() override
    {
        // The window is destroyed while its settings and folder still apply; those are reset next,
        // and the socket is taken down last.
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
        CommandSocket::TearDown();
    }
    // Uses the form of execute that also returns an outcome. The optional stays empty if none came
    // back, so callers check it before reading the code or the text.
    std::pair<IpcResult, std::optional<platform::ipc::IpcOutcome>> run(const QString& text)
    {
        const QString s = m_service;
        return offThread([s, text] {
            std::optional<platform::ipc::IpcOutcome> o;
            const IpcResult r = IpcClient::execute(s, "DdeBrevant", text, &o, testsupport::kPatienceMs);
            return std::make_pair(r, o);
        });
    }
};

TEST_F(CommandSocketOnTheMainWindow, AFailingCommandAnswersWhyAndTheNextOneRuns)
{
    const QString csv = dir.filePath("out.csv");
    const QString missing = dir.filePath("none.shp");
    // A failing command still gives Acknowledged; the code carries the failure. The text alone
    // proves nothing, since DIALOGMSG succeeds with code 0 and still sends back "done".
    const struct {
        QString text;
        int code;
        QString said;
    } cases[] = {
        {"EXPORT_ATTRIBUTE@no_such_layer@" + csv, 1, "正しいレイヤー名を指定してください"},
        {"READ_LAYER@" + missing, 1, "次のファイルが見つかりませんでした\n\n" + missing},
        {"NO_SUCH_WORD@1", 1, "NO_SUCH_WORD: 「NO_SUCH_WORD」というコマンドはありません"},
        {"LAYER_DISPLAY_MAIN@nowhere@ON", 1, "正しいレイヤー名を指定してください"},
        {"ZOOM_MAIN_FULL", 0, ""},
        {"DIALOGMSG@done", 0, "done"},
    };
    for (const auto& c : cases) {
        // Removes the boxes of the previous case, so each command starts with an empty list.
        messages.clear();
        const auto [result, outcome] = run(c.text);
        EXPECT_EQ(result, IpcResult::Acknowledged) << c.text.toStdString();
        ASSERT_TRUE(outcome) << c.text.toStdString();
        EXPECT_EQ(outcome->code, c.code) << c.text.toStdString();
        EXPECT_EQ(outcome->text, c.said) << c.text.toStdString();
    }
    // The export names a layer that does not exist, so it must fail before it creates its output
    // file.
    EXPECT_FALSE(QFile::exists(csv));
}

// A program that cannot listen says so once; a second copy beside a live one
// stays quiet (the first one serves).
class CommandServerStart : public ipctest::IpcFixture {};

TEST_F(CommandServerStart, ASocketThatCannotListenIsReportedOnce)
{
    platform::ScopedMessageFake messages;
    // A plain file takes the name of the folder that the sockets need, so listening cannot
    // succeed.
    const QString folder = m_runtime.filePath("brevant-ipc");
    ASSERT_TRUE(testsupport::writeFile(folder, "not a folder"));
    IpcServer blocked(m_service, {"DdeBrevant"});
    EXPECT_FALSE(StartCommandServer(blocked));
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].kind, platform::MsgKind::Warning);
    EXPECT_EQ(messages.messages()[0].text,
              QStringLiteral("外部プログラムからのコマンドを受け付けられません。\n"
                             "通信用フォルダが他のユーザーのものか、フォルダではありません: ") + folder);

    // With the obstacle gone the same service name can be served, which sets up the second case: a
    // live server and a latecomer.
    ASSERT_TRUE(QFile::remove(folder));
    IpcServer first(m_service, {"DdeBrevant"});
    EXPECT_TRUE(StartCommandServer(first));
    IpcServer second(m_service, {"DdeBrevant"});
    // Also false, but without a box. The message count checked next is still 1, the warning from
    // the blocked start.
    EXPECT_FALSE(StartCommandServer(second));
    EXPECT_EQ(messages.messages().size(), 1);
}

// ---- command files

struct CommandFiles : ::testing::Test {
    QTemporaryDir dir;
    RecordingInterpreter interpreter;

    // Returns the path so that it can be passed straight on. EXPECT is used because gtest's ASSERT
    // macros need a function that returns void.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
};

TEST_F(CommandFiles, CountLinesThatRanNoCommand)
{
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // QStringEncoder writes no byte order mark by default, so the two bytes are put in front by
    // hand.
    const QByteArray utf16Text = QByteArray("\xFF\xFE", 2) + QByteArray(utf16(QStringLiteral("OK\r\nレイヤー\r\n")));
    // The result is the number of lines whose command returned non-zero: "plain" has one BAD among
    // three lines and gives 1. The encoding cases must yield the same text whether a mark
    // announces the encoding or, for CP932, nothing does.
    const struct {
        const char* name;
        QByteArray bytes;
        int result;
        QStringList lines;
    } cases[] = {
        {"plain", "OK\r\nBAD\r\nOK", 1, {"OK", "BAD", "OK"}},
        {"final break adds no line", "OK\r\nOK\r\n", 0, {"OK", "OK"}},
        {"trailing empty line counts", "OK\r\n\r\n", 0, {"OK", ""}},
        {"empty file", "", 0, {}},
        {"utf8 bom", "\xEF\xBB\xBFOK\n" + QStringLiteral("レイヤー").toUtf8(), 0, {"OK", "レイヤー"}},
        {"utf16 bom", utf16Text, 0, {"OK", "レイヤー"}},
        {"cp932", platform::encodeCp932(QStringLiteral("OK\r\nBAD@道路")), 1, {"OK", "BAD@道路"}},
    };
    for (const auto& c : cases) {
        // The interpreter belongs to the fixture and lives through the whole loop, so its list is
        // emptied for each case.
        interpreter.lines.clear();
        EXPECT_EQ(RunCommandFile(write("cmd.txt", c.bytes)), c.result) << c.name;
        EXPECT_EQ(interpreter.lines, c.lines) << c.name;
    }
    // The fake interpreter reports an empty line as run; the real one does not.
    EXPECT_EQ(RunCommandFile(dir.filePath("missing.txt")), 1);
    write("upper.txt", "OK");
    EXPECT_EQ(RunCommandFile(dir.filePath("UPPER.TXT")), 0) << "the name resolves without case";
}

TEST_F(CommandFiles, LinesThatDidNotRunAreToldWithWhatTheirBoxesSaid)
{
    // The interpreter of a real run: one line warns (and runs nothing), one
    // warns although it ran, one runs nothing without a word.
    const MacroExecutor previous = SetMacroExecutor([](const QString& text, bool&) {
        if (text == QLatin1String("WARN")) {
            platform::showWarning(QStringLiteral("正しいレイヤー名を指定してください"));
            return 1;
        }
        if (text == QLatin1String("TOLD"))
            platform::showWarning(QStringLiteral("注意"));
        return text == QLatin1String("SILENT") ? 1 : 0;
    });
    platform::ScopedMessageFake messages;
    QStringList notRun;
    // The count and the list measure different things. WARN and SILENT return 1, giving 2, while
    // the list has three entries because TOLD ran but showed a box.
    EXPECT_EQ(RunCommandFile(write("cmd.txt", "OK\nWARN\nTOLD\nSILENT\n"), &notRun), 2);
    EXPECT_EQ(notRun, (QStringList{"2 行目: 正しいレイヤー名を指定してください", "3 行目: 注意",
                                   "4 行目: SILENT を実行できませんでした"}));
    SetMacroExecutor(previous);
}

TEST_F(CommandFiles, AnErrorStopsAtItsLineAndTheLoginGateRefusesEveryLine)
{
    const QString path = write("cmd.txt", "OK\nERROR\nOK\n");
    // One failing line is counted; the OK after it is neither run nor counted.
    EXPECT_EQ(RunCommandFile(path), 1);
    EXPECT_EQ(interpreter.lines, (QStringList{"OK", "ERROR"})) << "the run stops at the failing line";

    interpreter.lines.clear();
    LoginPendingScope pending("/nowhere/auth_user.sqlite");
    // A refusal does not stop the file as ERROR does: all three lines are tried and counted, and
    // none reaches the interpreter.
    EXPECT_EQ(RunCommandFile(write("three.txt", "OK\nOK\nOK")), 3);
    EXPECT_TRUE(interpreter.lines.isEmpty());
}

// ---- the auto-terminate file

struct AutoTerminateFile : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        // The auto-terminate file is looked for in the program folder, so pointing that at a
        // temporary one keeps the test away from a real file.
        UseTestProgramFolder(dir.path(), std::nullopt);
    }
    void TearDown() override { SetEnvLocationOverride(std::nullopt); }
};

TEST_F(AutoTerminateFile, CreateReadDeleteRoundTrip)
{
    EXPECT_EQ(AutoTerminateFilePath(), dir.filePath("brevant.terminate"));
    EXPECT_TRUE(DeleteAutoTerminateFile()) << "deleting while none exists is not an error";
    // A fixed time makes the stored text predictable, and its one-digit parts show the zero
    // padding: 5:06:07 becomes "05:06:07".
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    ASSERT_TRUE(CreateAutoTerminateFile(nullptr, when));
    EXPECT_EQ(ReadAutoTerminateFlag(), 1);
    // The raw bytes are checked first, because the IniFile below returns decoded text and would
    // not show which encoding is on disk.
    const QByteArray bytes = testsupport::readFile(AutoTerminateFilePath());
    EXPECT_TRUE(bytes.contains(platform::encodeCp932(QStringLiteral("[自動終了]")))) << "CP932 on disk";
    const platform::IniFile ini(AutoTerminateFilePath());
    EXPECT_EQ(ini.ReadString("自動終了", "設定された時刻", ""), QStringLiteral("2026/03/04 05:06:07"));
    // User and machine names differ from run to run, so presence is checked instead of a value.
    EXPECT_TRUE(ini.ValueExists("自動終了", "実行ユーザー名"));
    EXPECT_FALSE(ini.ReadString("自動終了", "実行マシン名", "").isEmpty());
    ASSERT_TRUE(DeleteAutoTerminateFile());
    EXPECT_FALSE(QFile::exists(AutoTerminateFilePath()));
    EXPECT_EQ(ReadAutoTerminateFlag(), 0);
}

TEST_F(AutoTerminateFile, FlagTableAndThePollActsOnExactlyOne)
{
    // A value that is not a number and a missing key both read as 0, the same as no file. 2 is
    // read as 2, yet the poll must not act on it.
    const struct {
        const char* content;  // null: no file
        int flag;
        bool pollEnds;
    } cases[] = {
        {nullptr, 0, false},      {"[自動終了]\n値=0\n", 0, false}, {"[自動終了]\n値=1\n", 1, true},
        {"[自動終了]\n値=2\n", 2, false}, {"[自動終了]\n値=abc\n", 0, false}, {"[自動終了]\nother=1\n", 0, false},
    };
    for (const auto& c : cases) {
        // Clears the file of the previous case; the null case relies on there being none.
        QFile::remove(AutoTerminateFilePath());
        if (c.content) {
            ASSERT_TRUE(testsupport::writeFile(AutoTerminateFilePath(),
                                               platform::encodeCp932(QString::fromUtf8(c.content))));
        }
        EXPECT_EQ(ReadAutoTerminateFlag(), c.flag) << (c.content ? c.content : "no file");
        for (bool saved : {true, false}) {
            QStringList steps;
            // The poll gets its actions as functions, so the test records their order without
            // closing anything. The wait only notes its 5000 ms and returns at once.
            const bool acted = PollAutoTerminateFile({[&] { steps << "notice"; },
                                                      [&](int ms) { steps << QString::number(ms); },
                                                      [&] {
                                                          steps << "save";
                                                          return saved;
                                                      },
                                                      [&] { steps << "close notice"; },
                                                      [&] { steps << "exit"; }});
            EXPECT_EQ(acted, c.pollEnds);
            // A save that failed keeps the program running.
            const QStringList expected = saved ? QStringList({"notice", "5000", "save", "exit"})
                                               : QStringList({"notice", "5000", "save", "close notice"});
            // For any flag other than 1 the list must be empty: not even the notice may appear.
            EXPECT_EQ(steps, c.pollEnds ? expected : QStringList());
        }
    }
}

} // namespace
