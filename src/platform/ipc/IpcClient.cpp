/*
 * Sends commands and activation requests to a named service over a Unix-domain socket and reports
 * how far they got as an IpcResult. send() checks the arguments, hands a request for a server in
 * this program to sendLocally(), and otherwise takes one connection through a fixed order:
 * connect, topic handshake, command, acknowledgement, optional outcome. Link holds the socket and
 * the bytes received but not yet consumed, so answers must be read in the order they arrive. The
 * socket is non-blocking, and the deadline handed down from the caller bounds the waits.
 * activate() takes the same road without the topic handshake.
 */
#include "platform/ipc/IpcClient.h"

#include "platform/ipc/IpcEndpoint.h"
#include "platform/ipc/IpcServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::ipc {

namespace {

// Execute waits for the server's ACK; Post is done once the frame has been written to the socket.
enum class Mode { Execute, Post };

// One connection to a server, closed when it goes out of scope.
class Link {
public:
    ~Link()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    IpcResult open(const QString& service, QDeadlineTimer deadline)
    {
        const QString path = socketPath(service);
        if (path.isEmpty())
            return IpcResult::InvalidArgument;
        // Never talk to a socket that another user could have placed.
        if (!ipcFolderIsTrusted(ipcFolderPath()))
            return IpcResult::NoServer;
        const QByteArray native = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));

        // Non-blocking is essential: write() and receive() reach waitFor(), and with it the
        // deadline, only through EAGAIN. SOCK_CLOEXEC keeps a child program from inheriting the
        // connection and holding it open.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return IpcResult::NoServer;
        for (;;) {
            if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return IpcResult::NoServer; // ENOENT, or ECONNREFUSED for a dead server's file
            // The server's backlog is full: it is busy accepting, try again shortly.
            if (deadline.hasExpired())
                return IpcResult::Timeout;
            // The deadline is tested after a failed attempt, so even a timeout of 0 tries to
            // connect once.
            QThread::msleep(5);
        }
        // Checks the process at the other end, not just the path, before a byte is sent. A server
        // under another user is reported as if none were there.
        const std::optional<PeerCredentials> server = peerCredentials(m_fd);
        if (!server || server->uid != ::geteuid())
            return IpcResult::NoServer;
        return IpcResult::Acknowledged;
    }

    IpcResult write(QByteArrayView bytes, QDeadlineTimer deadline)
    {
        // send() may take only part of the bytes. If 4096 of 10000 are taken, done is 4096 and the
        // next call offers the remaining 5904.
        qsizetype done = 0;
        while (done < bytes.size()) {
            // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
            // SIGPIPE, which by default ends the program.
            const ssize_t n = ::send(m_fd, bytes.data() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                const IpcResult waited = waitFor(POLLOUT, deadline);
                if (waited != IpcResult::Acknowledged)
                    return waited;
                continue;
            }
            return IpcResult::ProtocolError; // the server closed the connection
        }
        return IpcResult::Acknowledged;
    }

    // The next answer line without its LF (and a CR before it).
    IpcResult readLine(QByteArray* line, QDeadlineTimer deadline)
    {
        // Looks in the buffer before receiving, since one receive can bring several lines. With
        // "AB\r\nCD" buffered, lf is 3, four bytes are removed, the line becomes "AB" and "CD"
        // stays for the next read.
        for (;;) {
            const qsizetype lf = m_buffer.indexOf('\n');
            if (lf >= 0) {
                *line = m_buffer.left(lf);
                m_buffer.remove(0, lf + 1);
                if (line->endsWith('\r'))
                    line->chop(1);
                return IpcResult::Acknowledged;
            }
            // Tested only while no LF is buffered, so a server that never ends its line cannot
            // grow the buffer by more than one chunk past the limit.
            if (m_buffer.size() >= kMaxLineBytes)
                return IpcResult::ProtocolError;
            const IpcResult r = receive(deadline);
            if (r != IpcResult::Acknowledged)
                return r;
        }
    }

    // Exactly n more bytes (after what readLine left over).
    IpcResult readBytes(qsizetype n, QByteArray* bytes, QDeadlineTimer deadline)
    {
        // Bytes already buffered count first; when they suffice, or n is 0, the socket is not
        // touched.
        while (m_buffer.size() < n) {
            const IpcResult r = receive(deadline);
            if (r != IpcResult::Acknowledged)
                return r;
        }
        *bytes = m_buffer.left(n);
        m_buffer.remove(0, n);
        return IpcResult::Acknowledged;
    }

private:
    // Appends what the server sent next to the buffer, waiting for it.
    IpcResult receive(QDeadlineTimer deadline)
    {
        // Reads first and waits only when nothing is there, so data that has already arrived is
        // returned even after the deadline has passed.
        for (;;) {
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (n > 0) {
                m_buffer.append(chunk, n);
                return IpcResult::Acknowledged;
            }
            if (n == 0)
                return IpcResult::ProtocolError; // closed without an answer
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return IpcResult::ProtocolError;
            const IpcResult waited = waitFor(POLLIN, deadline);
            if (waited != IpcResult::Acknowledged)
                return waited;
        }
    }

    IpcResult waitFor(short events, QDeadlineTimer deadline)
    {
        for (;;) {
            if (deadline.hasExpired())
                return IpcResult::Timeout;
            pollfd p{m_fd, events, 0};
            // Waits in slices of at most a second, which also keeps the value within int. With
            // 2500 ms left the polls last 1000, 1000 and about 500 ms; a slice that runs out (rc
            // 0) goes back to the deadline test.
            const int ms = int(std::min<qint64>(deadline.remainingTime(), 1000));
            const int rc = ::poll(&p, 1, ms);
            if (rc > 0)
                return IpcResult::Acknowledged; // readable, writable, or hung up: the next call tells
            if (rc < 0 && errno != EINTR)
                return IpcResult::ProtocolError;
        }
    }

    int m_fd = -1;
    // Received but not yet consumed; carries over from one read to the next.
    QByteArray m_buffer;
};

// "Acknowledged" from the helpers below means "this step worked".
IpcResult linkTo(Link& link, const QString& service, const QString& topic, QDeadlineTimer whole)
{
    // Connecting and the handshake share the shorter of the two limits, so an unresponsive server
    // is given up early even when the command itself may take long.
    const QDeadlineTimer linkDeadline(std::min(whole.remainingTime(), qint64(kLinkTimeoutMs)));
    IpcResult r = link.open(service, linkDeadline);
    if (r != IpcResult::Acknowledged)
        return r;
    r = link.write(connectFrame(service, topic), linkDeadline);
    if (r != IpcResult::Acknowledged)
        return r;
    QByteArray answer;
    r = link.readLine(&answer, linkDeadline);
    if (r != IpcResult::Acknowledged)
        return r;
    if (answer == kOk)
        return IpcResult::Acknowledged;
    if (answer == kNoTopic)
        return IpcResult::NoTopic;
    // A server that disowns the service name looks to the caller like no server at all.
    if (answer == kNoService)
        return IpcResult::NoServer;
    return IpcResult::ProtocolError;
}

IpcResult waitForAck(Link& link, QDeadlineTimer deadline)
{
    QByteArray answer;
    const IpcResult r = link.readLine(&answer, deadline);
    if (r != IpcResult::Acknowledged)
        return r;
    return answer == kAck ? IpcResult::Acknowledged : IpcResult::ProtocolError;
}

// Reads the answer to the RESULT sent right behind the command. The server
// answers it in the same turn as the ACK; a server that does not know RESULT
// answers NAK, and one that ends with the command (CLOSE_BREVANT) may close
// first: the command ran all the same, its outcome is unknown.
void readOutcome(Link& link, QDeadlineTimer deadline, std::optional<IpcOutcome>* outcome)
{
    // Each early return leaves *outcome as the caller set it.
    QByteArray line;
    if (link.readLine(&line, deadline) != IpcResult::Acknowledged)
        return;
    // The text is read by the byte count in the header, not as a line, so line breaks inside it
    // survive.
    const std::optional<IpcResultHeader> header = parseResultHeader(line);
    QByteArray text;
    if (!header || link.readBytes(header->bytes, &text, deadline) != IpcResult::Acknowledged)
        return;
    *outcome = IpcOutcome{header->code, QString::fromUtf8(text)};
}

// Serves a request to this program's own server from its own thread.
IpcResult sendLocally(IpcServer& server, const QString& topic, const QString& text, Mode mode)
{
    if (!server.acceptsTopic(topic))
        return IpcResult::NoTopic;
    server.enqueueLocalExecute(topic, text);
    // The request is already queued here. During a delivery or a hold it is left in the queue, and
    // Sent tells the caller that its completion was not awaited.
    if (mode == Mode::Post || server.isDelivering() || server.isHeld())
        return IpcResult::Sent;
    server.deliverPending();
    return IpcResult::Acknowledged;
}

IpcResult send(const QString& service, const QString& topic, const QString& text, int timeoutMs, Mode mode,
               std::optional<IpcOutcome>* outcome = nullptr)
{
    if (service.isEmpty() || topic.isEmpty())
        return IpcResult::InvalidArgument;
    // Built before the local look-up, so that a text too long for a frame is refused alike for
    // local and remote servers.
    const std::optional<QByteArray> frame = executeFrame(text);
    if (!frame)
        return IpcResult::InvalidArgument;
    if (IpcServer* local = IpcServer::findLocal(service))
        return sendLocally(*local, topic, text, mode);

    // A negative timeout becomes 0. QDeadlineTimer takes -1 as "never expires", and the std::min
    // in linkTo() would then pick that -1 as the shorter limit.
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    Link link;
    IpcResult r = linkTo(link, service, topic, deadline);
    if (r != IpcResult::Acknowledged)
        return r;
    r = link.write(outcome ? *frame + resultFrame() : *frame, deadline);
    if (r != IpcResult::Acknowledged)
        return r;
    if (mode == Mode::Post)
        return IpcResult::Sent;
    r = waitForAck(link, deadline);
    // A missing outcome does not change r: the ACK already says that the command was taken.
    if (r == IpcResult::Acknowledged && outcome)
        readOutcome(link, deadline, outcome);
    return r;
}

} // namespace

IpcResult IpcClient::execute(const QString& service, const QString& topic, const QString& text, int timeoutMs)
{
    return send(service, topic, text, timeoutMs, Mode::Execute);
}

IpcResult IpcClient::execute(const QString& service, const QString& topic, const QString& text,
                             std::optional<IpcOutcome>* outcome, int timeoutMs)
{
    *outcome = std::nullopt;
    // The outcome also stays empty when the service is local, since sendLocally() does not receive
    // it.
    return send(service, topic, text, timeoutMs, Mode::Execute, outcome);
}

IpcResult IpcClient::post(const QString& service, const QString& topic, const QString& text)
{
    // The timeout still bounds connecting, the handshake and writing; success is reported as Sent,
    // not Acknowledged.
    return send(service, topic, text, kDefaultExecuteTimeoutMs, Mode::Post);
}

IpcResult IpcClient::activate(const QString& service, int timeoutMs)
{
    if (service.isEmpty())
        return IpcResult::InvalidArgument;
    if (IpcServer* local = IpcServer::findLocal(service)) {
        local->enqueueLocalActivate();
        if (local->isDelivering() || local->isHeld())
            return IpcResult::Sent;
        local->deliverPending();
        return IpcResult::Acknowledged;
    }
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    Link link;
    // Without a handshake kLinkTimeoutMs plays no part; the caller's timeout covers connecting,
    // writing and the ACK together.
    IpcResult r = link.open(service, deadline);
    if (r != IpcResult::Acknowledged)
        return r;
    r = link.write(activateFrame(), deadline);
    if (r != IpcResult::Acknowledged)
        return r;
    return waitForAck(link, deadline);
}

QString IpcClient::describe(IpcResult result, const QString& service, const QString& topic)
{
    switch (result) {
    case IpcResult::Acknowledged:
        return QStringLiteral("送信しました");
    case IpcResult::Sent:
        return QStringLiteral("送信しました（処理の完了は待っていません）");
    case IpcResult::NoServer:
        return QStringLiteral("サービス \"%1\" が見つかりません").arg(service);
    case IpcResult::NoTopic:
        // The two-argument arg() fills both places in one pass, so a "%2" within the service name
        // is not replaced by the topic.
        return QStringLiteral("サービス \"%1\" はトピック \"%2\" を受け付けません").arg(service, topic);
    case IpcResult::Timeout:
        return QStringLiteral("サービス \"%1\" から時間内に応答がありませんでした").arg(service);
    case IpcResult::ProtocolError:
        return QStringLiteral("サービス \"%1\" との通信に失敗しました").arg(service);
    case IpcResult::InvalidArgument:
        return QStringLiteral("サービス名・トピックが空か、テキストが長すぎます（最大 %1 バイト）").arg(kMaxPayloadBytes);
    }
    // Reached only by a value outside the enumeration; with no default case, compilers can warn
    // when a new result lacks its text.
    return QString();
}

} // namespace platform::ipc
