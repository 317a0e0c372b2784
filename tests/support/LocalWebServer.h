/*
 * Gives real socket connections made-up replies while the test's own thread is blocked. The
 * constructor starts the thread and waits until listen() has run there, so port() and url() can be
 * used once it returns. Each connection then goes through serve(): bytes gather until the headers
 * are complete, the target is recorded, the handler builds a Response, and the socket sends it and
 * closes. The mutex guards the recorded targets, which both threads use.
 */
#pragma once
// A small HTTP(S) server on 127.0.0.1 for tests of code that blocks while it
// waits (GDAL's fetches, a request waiting in a local event loop): it runs in
// a thread of its own, answers from a handler, one request per connection, and
// records every request target. With tls, it shows the test-only certificate
// of tests/fixtures/updater, which nothing outside the updater tests trusts.
//
// The handler runs in the server's thread: it must only read what it captured.

#include "support/Patience.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace webtest {

// Built from the request's first line alone: GET /a%20b?x=1 gives the target as it stands, the
// path "/a b" and the query x=1. Headers and body do not reach the handler.
struct Request {
    QByteArray method;
    QByteArray target; // path and query as sent
    QString path;      // decoded path
    QUrlQuery query;
};

// serve() adds Content-Type, Content-Length and Connection itself, so headers should not name them
// again.
struct Response {
    int status = 200;
    QByteArray contentType = "text/plain";
    QByteArray body;
    int delayMs = 0; // answer only after this long
    QList<QPair<QByteArray, QByteArray>> headers = {};
};

using Handler = std::function<Response(const Request&)>;

class LocalWebServer {
public:
    explicit LocalWebServer(Handler handler, bool tls = false) : m_handler(std::move(handler)), m_tls(tls)
    {
        m_worker = std::make_unique<QObject>();
        m_worker->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(m_worker.get(), [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~LocalWebServer()
    {
        // The server lives in its thread, so it is deleted there, and its sockets go with it as
        // its children. quit() and wait() follow because a QThread must not be destroyed while it
        // runs.
        QMetaObject::invokeMethod(m_worker.get(), [this] { delete m_server; m_server = nullptr; },
                                  Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    LocalWebServer(const LocalWebServer&) = delete;
    LocalWebServer& operator=(const LocalWebServer&) = delete;

    bool listening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString url(const QString& path) const
    {
        // The path goes in last, so a "%20" in it is not taken for a place marker. It must begin
        // with "/".
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(m_port).arg(path);
    }
    QList<QByteArray> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    void clearRequests()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
    }

private:
    static QByteArray fixture(const char* name)
    {
        QFile f(QStringLiteral(BREVANT_TEST_FIXTURES "/updater/") + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void listen()
    {
        if (m_tls) {
            auto* s = new QSslServer(m_worker.get());
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(QSslCertificate(fixture("test-server.crt"), QSsl::Pem));
            config.setPrivateKey(QSslKey(fixture("test-server.key"), QSsl::Ec, QSsl::Pem));
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            s->setSslConfiguration(config);
            s->setHandshakeTimeout(testsupport::kPatienceMs); // a busy machine makes a handshake slow
            m_server = s;
        } else {
            m_server = new QTcpServer(m_worker.get());
        }
        QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, m_server, [this] {
            // Empties the queue of waiting connections; with TLS, one is queued only after its
            // handshake.
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system choose a free one. If listening fails, m_port stays 0, which
        // listening() reports.
        if (m_server->listen(QHostAddress::LocalHost, 0))
            m_port = m_server->serverPort();
    }

    void serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
            // A request may arrive in pieces, which are kept in a property of the socket until the
            // blank line that ends the headers.
            QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
            if (buffer.indexOf("\r\n\r\n") < 0) {
                if (buffer.size() > 65536)
                    socket->abort();
                else
                    socket->setProperty("request", buffer);
                return;
            }
            // A body or a further request that arrives later must not run the handler again.
            QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
            const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
            Request r;
            r.method = line.value(0);
            r.target = line.value(1);
            const QUrl u(QString::fromLatin1(r.target), QUrl::TolerantMode);
            r.path = u.path();
            r.query = QUrlQuery(u);
            {
                // Held just for the append, so requests() does not wait for the handler, and a
                // target shows before its answer goes out.
                QMutexLocker lock(&m_mutex);
                m_requests << r.target;
            }
            const Response a = m_handler(r);
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: " + a.contentType +
                             "\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\n";
            for (const auto& h : a.headers)
                out += h.first + ": " + h.second + "\r\n";
            out += "Connection: close\r\n\r\n" + a.body;
            const auto send = [socket, out] {
                socket->write(out);
                socket->disconnectFromHost();
            };
            // A timer instead of a sleep keeps the thread free for other connections. With the
            // socket as its context, it is dropped once the socket is deleted.
            if (a.delayMs > 0)
                QTimer::singleShot(a.delayMs, socket, send);
            else
                send();
        });
    }

    Handler m_handler;
    bool m_tls;
    QThread m_thread;
    std::unique_ptr<QObject> m_worker;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<QByteArray> m_requests;
};

} // namespace webtest
