/*
 * Runs an IpcServer against real Unix sockets and checks what clients get back and which handlers
 * run. The server lives on the test's main thread and works only while that thread pumps events,
 * so a blocking client usually goes through offThread or rawExchange, which run it on a worker and
 * keep pumping. IpcClient calls check the result codes, while raw exchanges check the exact bytes
 * on the wire. Handlers write to locals or a Recorder, which the test reads after the reply has
 * come. Tests that expect nothing to run pump a little longer or use the connection's close as
 * proof.
 */
#include "IpcTestFixture.h"

#include "platform/ipc/IpcClient.h"
#include "platform/ipc/IpcProtocol.h"

#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <atomic>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace platform::ipc;
using ipctest::IpcFixture;

namespace {

// The topic in the server's own spelling, which handlers must report even when a client used
// another case. Raw requests below write the same name as literal bytes, so a change here has to
// be made there too.
const QString kTopic = QStringLiteral("DdeBrevant");

// Records what a server delivered, in order.
struct Recorder {
    // One list for both signals, so their relative order shows. An execute request becomes
    // "topic|text", for example "DdeBrevant|later", and an activation becomes "<activate>".
    QStringList log;
    // Counts execute requests only, so a test can tell them from activations, which also add to
    // the log.
    std::atomic<int> executed{0};

    // The lambdas hold a bare pointer to this recorder and have no context object that would
    // disconnect them. The recorder must therefore outlive the server's last signal, which is why
    // the tests declare it before the server.
    void attach(IpcServer& server)
    {
        QObject::connect(&server, &IpcServer::executeRequested, [this](const QString& topic, const QString& text) {
            log << topic + QLatin1Char('|') + text;
            ++executed;
        });
        QObject::connect(&server, &IpcServer::activateRequested, [this] { log << QStringLiteral("<activate>"); });
    }
};

// lstat looks at the path itself and does not follow a link. The mask drops the file type and
// keeps the permission bits together with setuid, setgid and sticky, so an unexpected special bit
// also fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class IpcServerTest : public IpcFixture {};

TEST_F(IpcServerTest, RoundTripDeliversTextAfterHandshakeAndAcksAfterTheHandler)
{
    IpcServer server(m_service, {kTopic});
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening) << server.errorString().toStdString();
    // Folder and socket are both limited to the owner: 0700 keeps others from reaching the path,
    // and 0600 keeps them from connecting to the socket itself.
    EXPECT_EQ(modeOf(QFileInfo(server.socketPath()).path()), 0700u);
    EXPECT_EQ(modeOf(server.socketPath()), 0600u);

    std::atomic<bool> handlerDone{false};
    QStringList got;
    QObject::connect(&server, &IpcServer::executeRequested, [&](const QString& topic, const QString& text) {
        // The sleep widens the gap between delivery and the end of the handler. An acknowledgement
        // sent on delivery would reach the client while handlerDone is still false.
        QThread::msleep(50);
        got << topic << text;
        handlerDone = true;
    });
    // Line breaks and multi-byte characters inside the text show that the payload is taken by its
    // byte length and not cut at a newline.
    const QString text = QStringLiteral("DIALOGMSG@日本語テキスト\r\nZOOM_MAIN_IN");
    // Service and topic compare without case; the handler sees the server's spelling.
    const QString service = m_service.toUpper();
    // The flag is read on the worker, straight after execute returns. Read after offThread it
    // would prove nothing, because the handler could have finished in the meantime.
    const auto [result, doneAtAck] = offThread([&] {
        const IpcResult r = IpcClient::execute(service, QStringLiteral("DDEBREVANT"), text);
        return std::make_pair(r, handlerDone.load());
    });
    EXPECT_EQ(result, IpcResult::Acknowledged);
    EXPECT_TRUE(doneAtAck);
    EXPECT_EQ(got, QStringList({kTopic, text}));
}

TEST_F(IpcServerTest, LinkFailuresAreReportedAndRunNothing)
{
    Recorder rec;
    IpcServer server(m_service, {kTopic});
    rec.attach(server);
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);

    EXPECT_EQ(offThread([&] { return IpcClient::execute(m_service, QStringLiteral("Other"), QStringLiteral("X")); }),
              IpcResult::NoTopic);
    // The longer service name leads to a different socket path where nobody listens, so the
    // failure is NoServer and not a refusal by this server.
    EXPECT_EQ(offThread([&] { return IpcClient::execute(m_service + QStringLiteral("no"), kTopic, QStringLiteral("X")); }),
              IpcResult::NoServer);
    // A CONNECT naming another service on this socket.
    EXPECT_EQ(rawExchange("CONNECT someone DdeBrevant\nEXECUTE 1\nX", "NOSERVICE\n"), "NOSERVICE\n");
    EXPECT_EQ(IpcClient::execute(QString(), kTopic, QStringLiteral("X")), IpcResult::InvalidArgument);
    EXPECT_EQ(IpcClient::execute(m_service, QString(), QStringLiteral("X")), IpcResult::InvalidArgument);
    // 'x' is one byte in UTF-8, so this text is exactly one byte over the limit.
    EXPECT_EQ(IpcClient::execute(m_service, kTopic, QString(kMaxPayloadBytes + 1, QLatin1Char('x'))),
              IpcResult::InvalidArgument);
    // Gives a request that was wrongly queued the time to reach the recorder before the log is
    // checked.
    serveFor(20);
    EXPECT_TRUE(rec.log.isEmpty());
}

TEST_F(IpcServerTest, BadFramesGetNakAndCloseWithoutRunning)
{
    Recorder rec;
    IpcServer server(m_service, {kTopic});
    rec.attach(server);
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);
    const QByteArray hello = "CONNECT " + m_service.toUtf8() + " DdeBrevant\n";
    // No reply here ends in "<open>", so rawExchange reads until the server closes, and an equal
    // reply also proves the close. The size case announces 2000000 bytes but sends 5000, so the
    // refusal has to come from the header alone. The 3000 letters contain no newline, so the line
    // limit must apply before a line is complete. The last input gives its length, 8, because it
    // contains zero bytes at which a plain literal would be cut.
    const struct {
        QByteArray input;
        QByteArray reply;
    } cases[] = {
        {"HELLO\n", "NAK unknown-command\n"},
        {"EXECUTE 3\nabc", "NAK not-connected\n"},
        {hello + "EXECUTE 2000000\n" + QByteArray(5000, 'x'), "OK\nNAK too-large\n"},
        {hello + "EXECUTE 2\n\xff\xfe", "OK\nNAK bad-encoding\n"},
        {hello + hello, "OK\nNAK already-connected\n"},
        {"RESULT\n", "NAK not-connected\n"},
        {QByteArray(3000, 'A'), "NAK line-too-long\n"},
        {QByteArray("\x16\x03\x01\x02\x00\x01\x00\n", 8), "NAK malformed\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rawExchange(c.input, c.reply), c.reply) << c.input.left(40).toStdString();
    EXPECT_TRUE(rec.log.isEmpty());
    // The server is still fine afterwards.
    EXPECT_EQ(offThread([&] { return IpcClient::execute(m_service, kTopic, QStringLiteral("OK")); }),
              IpcResult::Acknowledged);
}

TEST_F(IpcServerTest, ResultTellsHowTheLastCommandOfTheConnectionWent)
{
    IpcServer server(m_service, {kTopic});
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);
    // Only texts starting with "BAD" set a result. The later "OK" command sets none, so its 0
    // shows that the earlier 1 was not carried over.
    QObject::connect(&server, &IpcServer::executeRequested, [&](const QString&, const QString& text) {
        if (text.startsWith(QLatin1String("BAD")))
            server.setResult(1, QStringLiteral("正しいレイヤー名を指定してください\n2 行目"));
    });
    // On the wire: nothing before the first command, each command's own after it.
    const QByteArray hello = "CONNECT " + m_service.toUtf8() + " DdeBrevant\n";
    // The length in the RESULT header counts UTF-8 bytes, not characters. The text has a newline
    // in it, so a reader must go by that count to find its end.
    const QByteArray why = QStringLiteral("正しいレイヤー名を指定してください\n2 行目").toUtf8();
    const QByteArray answers = "OK\nRESULT 0 0\nACK\nRESULT 1 " + QByteArray::number(why.size()) + "\n" + why +
                               "ACK\nRESULT 0 0\n<open>";
    // A payload has no terminator: after "EXECUTE 3" the three bytes BAD are the text, and RESULT
    // begins the next command line. The replies are OK for the handshake, 0 before any command,
    // ACK and 1 with the message for BAD, then ACK and 0 for OK.
    EXPECT_EQ(rawExchange(hello + "RESULT\nEXECUTE 3\nBADRESULT\nEXECUTE 2\nOKRESULT\n", answers), answers);

    // The client: the outcome when asked, a plain acknowledgement when not.
    auto run = [&](const QString& text) {
        // The optional keeps "no outcome arrived" apart from an outcome with code 0, so the checks
        // below assert that it is set before they read it.
        return offThread([&] {
            std::optional<IpcOutcome> o;
            const IpcResult r = IpcClient::execute(m_service, kTopic, text, &o);
            return std::make_pair(r, o);
        });
    };
    const auto [bad, badOutcome] = run(QStringLiteral("BAD"));
    EXPECT_EQ(bad, IpcResult::Acknowledged);
    ASSERT_TRUE(badOutcome);
    EXPECT_EQ(badOutcome->code, 1);
    EXPECT_EQ(badOutcome->text, QStringLiteral("正しいレイヤー名を指定してください\n2 行目"));
    const auto [good, goodOutcome] = run(QStringLiteral("OK"));
    EXPECT_EQ(good, IpcResult::Acknowledged);
    ASSERT_TRUE(goodOutcome);
    EXPECT_EQ(goodOutcome->code, 0);
    // Without an outcome pointer the caller learns only that the command ran: even "BAD" comes
    // back as Acknowledged.
    EXPECT_EQ(offThread([&] { return IpcClient::execute(m_service, kTopic, QStringLiteral("BAD")); }),
              IpcResult::Acknowledged);
}

TEST_F(IpcServerTest, RequestsRunInOrderAndNeverInsideOneAnother)
{
    IpcServer server(m_service, {kTopic});
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);
    QStringList trace;
    std::atomic<int> started{0};
    QObject::connect(&server, &IpcServer::executeRequested, [&](const QString&, const QString& text) {
        // Each run leaves a begin and an end entry. If one handler ran inside another, a second
        // begin would stand between the outer pair.
        trace << QStringLiteral("begin ") + text;
        ++started;
        if (text == QLatin1String("first")) {
            // A command that pumps events (a progress window) while another
            // client's request arrives.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 150)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        trace << QStringLiteral("end ") + text;
    });

    // Two requests pipelined on one connection are answered in order.
    const QByteArray hello = "CONNECT " + m_service.toUtf8() + " DdeBrevant\n";
    // Both EXECUTE requests and the ACTIVATE are sent without waiting for replies. The three ACKs
    // follow the OK in order, and the connection stays open.
    EXPECT_EQ(rawExchange(hello + "EXECUTE 1\nAEXECUTE 1\nBACTIVATE\n", "OK\nACK\nACK\nACK\n<open>"),
              "OK\nACK\nACK\nACK\n<open>");
    EXPECT_EQ(trace, QStringList({"begin A", "end A", "begin B", "end B"}));
    trace.clear();

    auto first = std::async(std::launch::async, [&] { return IpcClient::execute(m_service, kTopic, QStringLiteral("first")); });
    // The counter is not reset with the trace: A and B have already made it 2, so 3 means that
    // "first" has reached the handler.
    ASSERT_TRUE(serveUntil([&] { return started.load() == 3; }));
    const IpcResult second = offThread([&] { return IpcClient::execute(m_service, kTopic, QStringLiteral("second")); });
    EXPECT_EQ(second, IpcResult::Acknowledged);
    // Polling with a zero wait keeps this thread serving. Blocking on the future here could keep
    // the server from finishing the exchange that the client is waiting for.
    ASSERT_TRUE(serveUntil([&] { return first.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(first.get(), IpcResult::Acknowledged);
    EXPECT_EQ(trace, QStringList({"begin first", "end first", "begin second", "end second"}));
}

TEST_F(IpcServerTest, StaleSocketIsReplacedLiveOneIsReported)
{
    // The socket below is bound by hand before any server has listened, so its folder has to be
    // created first.
    ASSERT_TRUE(ensureIpcFolder(nullptr));
    const QByteArray path = QFile::encodeName(socketPath(m_service));
    {
        // A socket file whose server died: bound, then closed without unlinking.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    // Closing a bound socket does not remove its file, so the path still exists although nobody
    // listens. The client must treat that like a missing server.
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(path)));
    EXPECT_EQ(offThread([&] { return IpcClient::execute(m_service, kTopic, QStringLiteral("X")); }), IpcResult::NoServer);

    Recorder first;
    // Held by pointer so that the test can destroy this server halfway through and check what it
    // leaves behind.
    auto server = std::make_unique<IpcServer>(m_service, QStringList{kTopic});
    first.attach(*server);
    ASSERT_EQ(server->listen(), IpcServer::ListenResult::Listening) << server->errorString().toStdString();

    // The upper-case name must lead to the same socket. If case made a difference, this server
    // would start listening beside the first one.
    IpcServer second(m_service.toUpper(), {kTopic});
    EXPECT_EQ(second.listen(), IpcServer::ListenResult::AnotherInstance);
    EXPECT_FALSE(second.isListening());
    // The refused second server must not have removed or replaced the live socket: new clients
    // still reach the first one.
    EXPECT_EQ(offThread([&] { return IpcClient::execute(m_service, kTopic, QStringLiteral("still me")); }),
              IpcResult::Acknowledged);
    EXPECT_EQ(first.log, QStringList({kTopic + "|still me"}));

    // A clean close removes the file, so the next one binds without a probe.
    server.reset();
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(path)));
    EXPECT_EQ(second.listen(), IpcServer::ListenResult::Listening);

    // Something that is not a socket in the way is not deleted.
    IpcServer third(m_service + QStringLiteral("f"), {kTopic});
    // An ordinary file is put at the path the third server wants. The result has to be Failed and
    // not AnotherInstance, with the content unchanged.
    testsupport::writeFile(third.socketPath(), "keep me");
    EXPECT_EQ(third.listen(), IpcServer::ListenResult::Failed);
    EXPECT_EQ(testsupport::readFile(third.socketPath()), "keep me");
}

TEST_F(IpcServerTest, ActivateIsASeparateSignal)
{
    Recorder rec;
    IpcServer server(m_service, {kTopic});
    rec.attach(server);
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);
    EXPECT_EQ(offThread([&] { return IpcClient::activate(m_service); }), IpcResult::Acknowledged);
    // ACTIVATE needs no CONNECT before it: the reply is a lone ACK without the OK of a handshake,
    // and the connection stays open.
    EXPECT_EQ(rawExchange("ACTIVATE\n", "ACK\n<open>"), "ACK\n<open>");
    EXPECT_EQ(rec.log, QStringList({"<activate>", "<activate>"}));
    EXPECT_EQ(rec.executed, 0);
    EXPECT_EQ(offThread([&] { return IpcClient::activate(m_service + QStringLiteral("none")); }), IpcResult::NoServer);
}

TEST_F(IpcServerTest, PostDoesNotWaitAndItsTextStillRuns)
{
    Recorder rec;
    IpcServer server(m_service, {kTopic});
    rec.attach(server);
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);
    server.setHeld(true); // the program is busy: nothing runs yet
    // Sent comes back while the server is held, so post cannot have waited for the handler.
    EXPECT_EQ(offThread([&] { return IpcClient::post(m_service, kTopic, QStringLiteral("later")); }), IpcResult::Sent);
    // Pumps events while still held, so that a request that ignored the hold would show up in the
    // log.
    serveFor(50);
    EXPECT_TRUE(rec.log.isEmpty());
    server.setHeld(false);
    EXPECT_TRUE(serveUntil([&] { return rec.executed.load() == 1; }));
    EXPECT_EQ(rec.log, QStringList({kTopic + "|later"}));
}

TEST_F(IpcServerTest, ClientGivesUpWhenTheCommandOutlastsItsTimeout)
{
    IpcServer server(m_service, {kTopic});
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);
    // The handler sleeps on the serving thread, so no acknowledgement can leave for 250 ms, well
    // past the client's limit of 80 ms.
    QObject::connect(&server, &IpcServer::executeRequested, [](const QString&, const QString&) { QThread::msleep(250); });
    EXPECT_EQ(offThread([&] { return IpcClient::execute(m_service, kTopic, QStringLiteral("slow"), 80); }),
              IpcResult::Timeout);
    // The client has gone by now; this lets the server deal with the dropped connection while it
    // still exists.
    serveFor(20);
}

TEST_F(IpcServerTest, ProgramAddressingItselfIsServedWithoutDeadlock)
{
    IpcServer server(m_service, {kTopic});
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);
    QStringList trace;
    QList<IpcResult> inner;
    QObject::connect(&server, &IpcServer::executeRequested, [&](const QString&, const QString& text) {
        trace << text;
        if (text == QLatin1String("outer")) {
            // Sent from inside a running command: queued behind it.
            inner << IpcClient::post(m_service.toUpper(), QStringLiteral("ddebrevant"), QStringLiteral("posted"));
            // Even execute returns Sent here. Waiting for the acknowledgement would block the very
            // thread that has to run the queued command.
            inner << IpcClient::execute(m_service, kTopic, QStringLiteral("executed"));
            trace << QStringLiteral("outer done");
        }
    });
    // From the server's own (UI) thread: runs at once.
    EXPECT_EQ(IpcClient::execute(m_service, kTopic, QStringLiteral("outer")), IpcResult::Acknowledged);
    EXPECT_EQ(inner, QList<IpcResult>({IpcResult::Sent, IpcResult::Sent}));
    // Four entries are expected: "outer" and "outer done" from the direct call, then "posted" and
    // "executed", which run only once events are pumped again.
    EXPECT_TRUE(serveUntil([&] { return trace.size() == 4; }));
    EXPECT_EQ(trace, QStringList({"outer", "outer done", "posted", "executed"}));
    EXPECT_EQ(IpcClient::execute(m_service, QStringLiteral("nope"), QStringLiteral("x")), IpcResult::NoTopic);
}

TEST_F(IpcServerTest, PeerCredentialsAreTheConnectingProcess)
{
    int fds[2];
    // This process creates both ends of the pair, so the credentials seen from either end must be
    // its own.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::optional<PeerCredentials> cred = peerCredentials(fds[0]);
    ASSERT_TRUE(cred);
    EXPECT_EQ(cred->uid, ::geteuid());
    EXPECT_EQ(cred->pid, ::getpid());
    EXPECT_TRUE(peerIsSameUser(fds[1]));
    ::close(fds[0]);
    ::close(fds[1]);
    // Not a socket: no credentials, and certainly not "same user".
    EXPECT_FALSE(peerCredentials(-1));
    EXPECT_FALSE(peerIsSameUser(-1));
}

// Only root can act as another user; then a child process becomes "nobody" and
// tries to run a command on a socket it was given access to.
TEST_F(IpcServerTest, ForeignUserIsClosedWithoutRunning)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    // Copied at once because getpwnam returns shared storage that a later call may overwrite, and
    // looked up before the fork because it may not be called in the child.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    Recorder rec;
    IpcServer server(m_service, {kTopic});
    rec.attach(server);
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);
    const QString path = server.socketPath();
    // Open the folders and the socket to everyone, so that only the peer check stands.
    ASSERT_EQ(::chmod(QFile::encodeName(m_runtime.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);

    const QByteArray nativePath = QFile::encodeName(path);
    // "EVIL!" is the five-byte payload and ACTIVATE the next command, so the empty log at the end
    // rules out both signals.
    const QByteArray request = "CONNECT " + m_service.toUtf8() + " DdeBrevant\nEXECUTE 5\nEVIL!ACTIVATE\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed first, because after setuid the child no longer has the right to change
    // it. The child leaves through _exit so that it does not run the cleanup it inherited from the
    // parent.
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, nativePath.constData(), size_t(nativePath.size()));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(11);
        // The result is ignored because the server may close before everything is sent.
        // MSG_NOSIGNAL keeps that from killing the child with SIGPIPE.
        [[maybe_unused]] const ssize_t sent = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        char buffer[64];
        ssize_t total = 0;
        ssize_t n;
        // Reads until the connection ends. A single byte of reply is enough for exit code 12; only
        // silence gives 0.
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
            total += n;
        ::_exit(total == 0 ? 0 : 12);
    }
    int status = 0;
    // WNOHANG returns at once while the child runs, so this thread goes on serving. A blocking
    // wait would keep the server from ever closing the child's connection.
    const bool ended = serveUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    // A child that hangs is killed and reaped before the assertion ends the test, so no process is
    // left behind.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: setuid failed, 11: could not connect, 12: got an answer";
    serveFor(20);
    EXPECT_TRUE(rec.log.isEmpty());
}

TEST_F(IpcServerTest, BrevantSendToolExitCodes)
{
    const QString tool = testsupport::binaryDir() + QStringLiteral("/bin/brevant-send");
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << "build the brevant-send target first";
    Recorder rec;
    IpcServer server(m_service, {kTopic});
    rec.attach(server);
    QObject::connect(&server, &IpcServer::executeRequested, [&](const QString&, const QString& text) {
        if (text == QLatin1String("BAD"))
            server.setResult(1, QStringLiteral("正しいレイヤー名を指定してください"));
    });
    ASSERT_EQ(server.listen(), IpcServer::ListenResult::Listening);

    // The exit codes tell the outcomes apart: 0 for a command that ran, 7 for one that reported a
    // failure, 3 for an unknown topic, 2 for no server and 1 for a missing argument. quiet says
    // whether stderr must be empty. An empty said leaves the wording unchecked.
    const struct {
        QStringList args;
        int exitCode;
        bool quiet;
        QString said;
    } cases[] = {
        {{m_service, kTopic, QStringLiteral("SEARCH_MAIN@名前='東京'")}, 0, true, {}},
        {{m_service, kTopic, QStringLiteral("BAD")}, 7, false, QStringLiteral("正しいレイヤー名を指定してください\n")},
        {{m_service, QStringLiteral("nope"), QStringLiteral("X")}, 3, false, {}},
        {{m_service + QStringLiteral("gone"), kTopic, QStringLiteral("X")}, 2, false, {}},
        {{m_service, kTopic}, 1, false, {}},
    };
    for (const auto& c : cases) {
        QProcess process;
        process.start(tool, c.args);
        ASSERT_TRUE(process.waitForStarted(testsupport::kPatienceMs));
        // The tool talks to the server on this thread, so the test pumps events until it exits.
        // Events also keep the process state up to date.
        ASSERT_TRUE(serveUntil([&] { return process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(err.isEmpty(), c.quiet) << c.args.join(' ').toStdString();
        if (!c.said.isEmpty()) {
            EXPECT_EQ(err, c.said);
        }
    }
    // Only the first two cases reach a handler; the other three must end without running anything.
    EXPECT_EQ(rec.log, QStringList({kTopic + QStringLiteral("|SEARCH_MAIN@名前='東京'"), kTopic + QStringLiteral("|BAD")}));
}
