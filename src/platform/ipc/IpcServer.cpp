#include "platform/ipc/IpcServer.h"

#include "platform/ipc/IpcEndpoint.h"
#include "platform/ipc/IpcFrameReader.h"
#include "platform/ipc/IpcProtocol.h"

#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <unordered_map>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::ipc {

namespace {

// Enough for every program of one user; a runaway client cannot exhaust our
// descriptors.
constexpr int kMaxConnections = 64;
// While a request of a connection waits, its further bytes are read only up to
// one more full request; beyond that the socket stops reading (back pressure).
constexpr qsizetype kMaxBufferedWhilePending = kMaxPayloadBytes + kMaxLineBytes;
constexpr qint64 kReadChunk = 64 * 1024;

QMutex& registryMutex()
{
    static QMutex mutex;
    return mutex;
}

QList<IpcServer*>& registry()
{
    static QList<IpcServer*> servers;
    return servers;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fillAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return true;
}

enum class Probe { Alive, Dead, Unknown };

// Whether a server answers on an existing socket file. Connecting is the only
// test that works: the file of a crashed server looks exactly like a live one.
Probe probeSocket(const sockaddr_un& address, int* error)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = errno;
        return Probe::Unknown;
    }
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int saved = errno;
    ::close(fd);
    if (rc == 0 || saved == EAGAIN)
        return Probe::Alive; // EAGAIN: its backlog is full, so it is very much alive
    if (saved == ECONNREFUSED || saved == ENOENT)
        return Probe::Dead;
    *error = saved;
    return Probe::Unknown;
}

struct Connection {
    enum class State { Fresh, Linked };

    quint64 id = 0;
    QLocalSocket* socket = nullptr; // child of the server
    QTimer* stall = nullptr;        // child of the socket
    IpcFrameReader reader;
    State state = State::Fresh;
    QString topic;
    bool pending = false;  // a request of this connection is queued or running
    bool shutdown = false; // we sent a final line; nothing more is handled
    bool peerGone = false; // disconnected: nothing more to read or write
    IpcOutcome last;       // of the last EXECUTE, for RESULT
};

struct Request {
    quint64 connection = 0; // 0: queued from inside this process
    bool activate = false;
    QString topic;
    QString text;
};

} // namespace

class IpcServer::Private {
public:
    IpcServer* q = nullptr;
    QString service;
    QStringList topics;
    QString path;
    QString error;
    int listenFd = -1;
    QSocketNotifier* notifier = nullptr;
    dev_t socketDevice = 0;
    ino_t socketInode = 0;

    std::unordered_map<quint64, std::unique_ptr<Connection>> connections;
    quint64 nextId = 1;
    std::deque<Request> queue;
    bool delivering = false;
    bool held = false;
    bool deliveryScheduled = false;
    IpcOutcome outcome; // of the request being delivered (setResult)

    Connection* find(quint64 id)
    {
        const auto it = connections.find(id);
        return it == connections.end() ? nullptr : it->second.get();
    }

    void acceptPending();
    void adopt(int fd);
    void onReadyRead(quint64 id);
    void onDisconnected(quint64 id);
    void onStalled(quint64 id);
    void drain(Connection& c);
    void process(Connection& c);
    void handleFrame(Connection& c, IpcFrame& frame);
    void reply(Connection& c, const QByteArray& line);
    void finish(Connection& c, const QByteArray& line);
    void enqueue(Request request);
    void scheduleDelivery();
    bool deliverOne();
    void settle(quint64 id);
    void closeAll();
};

void IpcServer::Private::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN, or a connection that died in the backlog
        }
        // The kernel recorded who connected; a foreign user gets nothing, not
        // even an error line.
        if (!peerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        if (int(connections.size()) >= kMaxConnections) {
            const QByteArray line = replyLine(kNak, "busy");
            [[maybe_unused]] const ssize_t written = ::send(fd, line.constData(), size_t(line.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        adopt(fd);
    }
}

void IpcServer::Private::adopt(int fd)
{
    auto* socket = new QLocalSocket(q);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    socket->setReadBufferSize(kReadChunk);

    auto connection = std::make_unique<Connection>();
    const quint64 id = nextId++;
    connection->id = id;
    connection->socket = socket;
    connection->stall = new QTimer(socket);
    connection->stall->setSingleShot(true);
    connection->stall->setInterval(kServerStallMs);
    connections.emplace(id, std::move(connection));

    QObject::connect(socket, &QLocalSocket::readyRead, q, [this, id] { onReadyRead(id); });
    // Queued: a socket can report its end from inside our own write or close,
    // while a frame of that very connection is being handled.
    QObject::connect(socket, &QLocalSocket::disconnected, q, [this, id] { onDisconnected(id); }, Qt::QueuedConnection);
    QObject::connect(find(id)->stall, &QTimer::timeout, q, [this, id] { onStalled(id); });
    find(id)->stall->start();
    if (socket->bytesAvailable() > 0)
        onReadyRead(id);
}

void IpcServer::Private::drain(Connection& c)
{
    while (c.socket->bytesAvailable() > 0 && (!c.pending || c.reader.bufferedBytes() < kMaxBufferedWhilePending))
        c.reader.feed(c.socket->read(kReadChunk));
}

void IpcServer::Private::onReadyRead(quint64 id)
{
    Connection* c = find(id);
    if (!c || c->shutdown)
        return;
    drain(*c);
    process(*c);
    settle(id);
}

void IpcServer::Private::onDisconnected(quint64 id)
{
    Connection* c = find(id);
    if (!c)
        return;
    if (!c->shutdown)
        drain(*c);
    c->peerGone = true;
    c->stall->stop();
    // A client may send a request and leave without waiting for the answer;
    // what it sent still runs.
    process(*c);
    settle(id);
}

void IpcServer::Private::onStalled(quint64 id)
{
    Connection* c = find(id);
    if (!c || c->pending)
        return;
    if (c->shutdown) {
        c->socket->abort(); // the final line could not be delivered in time
        return;
    }
    finish(*c, replyLine(kNak, "timeout"));
}

void IpcServer::Private::process(Connection& c)
{
    while (!c.pending && !c.shutdown) {
        std::optional<IpcFrame> frame = c.reader.next();
        if (!frame) {
            if (c.reader.failed())
                finish(c, replyLine(kNak, nakReason(c.reader.error())));
            return;
        }
        handleFrame(c, *frame);
    }
}

void IpcServer::Private::handleFrame(Connection& c, IpcFrame& frame)
{
    switch (frame.kind) {
    case IpcFrame::Kind::Connect: {
        if (c.state == Connection::State::Linked) {
            finish(c, replyLine(kNak, "already-connected"));
            return;
        }
        if (frame.service.compare(service, Qt::CaseInsensitive) != 0) {
            finish(c, replyLine(kNoService));
            return;
        }
        const auto it = std::find_if(topics.cbegin(), topics.cend(), [&](const QString& t) {
            return t.compare(frame.topic, Qt::CaseInsensitive) == 0;
        });
        if (it == topics.cend()) {
            finish(c, replyLine(kNoTopic));
            return;
        }
        c.state = Connection::State::Linked;
        c.topic = *it;
        reply(c, replyLine(kOk));
        return;
    }
    case IpcFrame::Kind::Execute:
        if (c.state != Connection::State::Linked) {
            finish(c, replyLine(kNak, "not-connected"));
            return;
        }
        c.pending = true;
        c.stall->stop();
        enqueue(Request{c.id, false, c.topic, std::move(frame.text)});
        return;
    case IpcFrame::Kind::Result:
        if (c.state != Connection::State::Linked) {
            finish(c, replyLine(kNak, "not-connected"));
            return;
        }
        reply(c, resultReply(c.last));
        return;
    case IpcFrame::Kind::Activate:
        c.pending = true;
        c.stall->stop();
        enqueue(Request{c.id, true, QString(), QString()});
        return;
    }
}

void IpcServer::Private::reply(Connection& c, const QByteArray& line)
{
    if (c.peerGone || c.shutdown)
        return;
    c.socket->write(line);
    c.stall->start();
}

void IpcServer::Private::finish(Connection& c, const QByteArray& line)
{
    if (c.shutdown)
        return;
    if (!c.peerGone) {
        c.socket->write(line);
        c.socket->disconnectFromServer(); // sends what is buffered, then closes
        c.stall->start();
    }
    c.shutdown = true;
}

void IpcServer::Private::settle(quint64 id)
{
    Connection* c = find(id);
    if (!c || c->pending || !c->peerGone)
        return;
    c->socket->deleteLater();
    connections.erase(id);
}

void IpcServer::Private::enqueue(Request request)
{
    queue.push_back(std::move(request));
    scheduleDelivery();
}

void IpcServer::Private::scheduleDelivery()
{
    if (deliveryScheduled)
        return;
    deliveryScheduled = true;
    QMetaObject::invokeMethod(q, [this] {
        deliveryScheduled = false;
        deliverOne();
    }, Qt::QueuedConnection);
}

// Runs the oldest request. False when nothing could run (empty, held, or a
// handler is already running further up the stack); the caller that finishes
// that handler schedules the next one.
bool IpcServer::Private::deliverOne()
{
    if (delivering || held || queue.empty())
        return false;
    Request request = std::move(queue.front());
    queue.pop_front();

    QPointer<IpcServer> alive(q);
    delivering = true;
    outcome = IpcOutcome{};
    try {
        if (request.activate)
            Q_EMIT q->activateRequested();
        else
            Q_EMIT q->executeRequested(request.topic, request.text);
    } catch (const std::exception& e) {
        // Handlers catch their own errors; this only keeps the server sane.
        qCritical("IpcServer: a request handler threw: %s", e.what());
    } catch (...) {
        qCritical("IpcServer: a request handler threw");
    }
    if (!alive)
        return false; // a handler destroyed the server
    delivering = false;

    if (Connection* c = find(request.connection)) {
        c->pending = false;
        if (!request.activate)
            c->last = std::move(outcome);
        reply(*c, replyLine(kAck));
        drain(*c);
        process(*c);
        settle(request.connection);
    }
    if (!queue.empty())
        scheduleDelivery();
    return true;
}

void IpcServer::Private::closeAll()
{
    for (auto& [id, c] : connections) {
        c->socket->disconnect(q);
        c->socket->abort();
        c->socket->deleteLater();
    }
    connections.clear();
    queue.clear();
}

IpcServer::IpcServer(const QString& service, const QStringList& topics, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->service = service;
    d->topics = topics;
}

IpcServer::~IpcServer()
{
    close();
}

IpcServer::ListenResult IpcServer::listen()
{
    if (isListening())
        return ListenResult::Listening;
    d->error.clear();
    if (socketFileName(d->service).isEmpty()) {
        d->error = QStringLiteral("サービス名が正しくありません: \"%1\"").arg(d->service);
        return ListenResult::Failed;
    }
    // The folder first: making it may change which folder is chosen.
    if (!ensureIpcFolder(&d->error))
        return ListenResult::Failed;
    d->path = platform::ipc::socketPath(d->service);
    if (d->path.isEmpty()) {
        d->error = QStringLiteral("ソケットのパスが長すぎます: %1").arg(ipcFolderPath());
        return ListenResult::Failed;
    }
    sockaddr_un address{};
    if (!fillAddress(d->path, address)) {
        d->error = QStringLiteral("ソケットのパスが長すぎます: %1").arg(d->path);
        return ListenResult::Failed;
    }

    // Two copies starting together must not both find the file stale and
    // unlink each other's fresh socket.
    QString lockPath = d->path;
    lockPath.replace(lockPath.size() - 5, 5, QStringLiteral(".lock"));
    QLockFile lock(lockPath);
    if (!lock.tryLock(kLinkTimeoutMs)) {
        d->error = QStringLiteral("ソケットのロックを取得できません: %1").arg(lockPath);
        return ListenResult::Failed;
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        d->error = QStringLiteral("ソケットを作成できません: %1").arg(systemError(errno));
        return ListenResult::Failed;
    }
    auto failWith = [&](const QString& message) {
        ::close(fd);
        d->error = message;
        return ListenResult::Failed;
    };
    const QByteArray nativePath = QFile::encodeName(d->path);
    bool bound = false;
    for (int attempt = 0; attempt < 2 && !bound; ++attempt) {
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            bound = true;
            break;
        }
        if (errno != EADDRINUSE)
            return failWith(QStringLiteral("ソケットを作成できません: %1 (%2)").arg(d->path, systemError(errno)));
        struct stat st {};
        if (::lstat(nativePath.constData(), &st) == 0 && !S_ISSOCK(st.st_mode))
            return failWith(QStringLiteral("ソケットの位置にソケットでないファイルがあります: %1").arg(d->path));
        int probeError = 0;
        switch (probeSocket(address, &probeError)) {
        case Probe::Alive:
            ::close(fd);
            d->error = QStringLiteral("同じサービスのプログラムが既に動作しています: %1").arg(d->service);
            return ListenResult::AnotherInstance;
        case Probe::Unknown:
            return failWith(QStringLiteral("ソケットを確認できません: %1 (%2)").arg(d->path, systemError(probeError)));
        case Probe::Dead:
            ::unlink(nativePath.constData()); // left behind by a server that died
            break;
        }
    }
    if (!bound)
        return failWith(QStringLiteral("ソケットを作成できません: %1").arg(d->path));
    // The folder already shuts others out; the mode is the second fence.
    if (::chmod(nativePath.constData(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const QString message = QStringLiteral("ソケットを開けません: %1 (%2)").arg(d->path, systemError(errno));
        ::unlink(nativePath.constData());
        return failWith(message);
    }
    struct stat st {};
    if (::stat(nativePath.constData(), &st) == 0) {
        d->socketDevice = st.st_dev;
        d->socketInode = st.st_ino;
    }
    d->listenFd = fd;
    d->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] { d->acceptPending(); });
    {
        QMutexLocker locker(&registryMutex());
        registry().append(this);
    }
    return ListenResult::Listening;
}

void IpcServer::close()
{
    {
        QMutexLocker locker(&registryMutex());
        registry().removeAll(this);
    }
    d->closeAll();
    if (d->listenFd < 0)
        return;
    delete d->notifier;
    d->notifier = nullptr;
    ::close(d->listenFd);
    d->listenFd = -1;
    // Remove the file only if it is still ours, not one that replaced it.
    const QByteArray nativePath = QFile::encodeName(d->path);
    struct stat st {};
    if (::lstat(nativePath.constData(), &st) == 0 && st.st_dev == d->socketDevice && st.st_ino == d->socketInode)
        ::unlink(nativePath.constData());
}

bool IpcServer::isListening() const
{
    return d->listenFd >= 0;
}

QString IpcServer::service() const
{
    return d->service;
}

QStringList IpcServer::topics() const
{
    return d->topics;
}

QString IpcServer::socketPath() const
{
    return d->path.isEmpty() ? platform::ipc::socketPath(d->service) : d->path;
}

QString IpcServer::errorString() const
{
    return d->error;
}

void IpcServer::setHeld(bool held)
{
    d->held = held;
    if (!held && !d->queue.empty())
        d->scheduleDelivery();
}

bool IpcServer::isHeld() const
{
    return d->held;
}

void IpcServer::setResult(int code, const QString& text)
{
    if (d->delivering)
        d->outcome = IpcOutcome{code, text};
}

bool IpcServer::isDelivering() const
{
    return d->delivering;
}

IpcServer* IpcServer::findLocal(const QString& service)
{
    QMutexLocker locker(&registryMutex());
    for (IpcServer* server : registry()) {
        if (server->thread() == QThread::currentThread()
            && server->d->service.compare(service, Qt::CaseInsensitive) == 0)
            return server;
    }
    return nullptr;
}

bool IpcServer::acceptsTopic(const QString& topic) const
{
    return std::any_of(d->topics.cbegin(), d->topics.cend(),
                       [&](const QString& t) { return t.compare(topic, Qt::CaseInsensitive) == 0; });
}

void IpcServer::enqueueLocalExecute(const QString& topic, const QString& text)
{
    QString canonical = topic;
    for (const QString& t : d->topics) {
        if (t.compare(topic, Qt::CaseInsensitive) == 0)
            canonical = t;
    }
    d->enqueue(Request{0, false, canonical, text});
}

void IpcServer::enqueueLocalActivate()
{
    d->enqueue(Request{0, true, QString(), QString()});
}

void IpcServer::deliverPending()
{
    QPointer<IpcServer> alive(this);
    while (alive && d->deliverOne()) {
    }
}

} // namespace platform::ipc
