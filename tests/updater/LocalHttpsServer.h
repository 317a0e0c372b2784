#pragma once
// A small HTTPS server for the updater tests, with the test-only certificate of
// tests/fixtures/updater. It listens on 127.0.0.1 only, on a port the system
// picks, and runs in the test's own thread: the downloader's waits run the
// event loop, which serves it. It answers HEAD and GET from a table of paths,
// one request per connection, and can drop or stall a transfer midway. It stops when
// destroyed, and by itself after its lifetime, so a test gone wrong cannot
// leave it serving.

#include "support/Patience.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <map>

namespace httpstest {

inline QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(BREVANT_TEST_FIXTURES "/updater/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QSslCertificate testCertificate()
{
    return QSslCertificate(fixture("test-server.crt"), QSsl::Pem);
}

// Adds the test certificate to the trusted roots of every connection made while
// it lives (the process-wide default configuration), and puts the previous
// configuration back. The program itself never trusts it.
class ScopedTrust {
public:
    ScopedTrust() : m_previous(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_previous;
        trusting.addCaCertificate(testCertificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~ScopedTrust() { QSslConfiguration::setDefaultConfiguration(m_previous); }
    ScopedTrust(const ScopedTrust&) = delete;
    ScopedTrust& operator=(const ScopedTrust&) = delete;

private:
    QSslConfiguration m_previous;
};

struct Resource {
    QByteArray body;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers = {};
    qint64 dropAfter = -1; // GET: send only this many bytes of the body, then close
    bool stall = false;    // with dropAfter: keep the connection open and silent instead of closing
};

class LocalHttpsServer : public QObject {
public:
    std::map<QByteArray, Resource> resources; // by path
    QList<QByteArray> requests;                 // "METHOD /path", in arrival order
    int handshakesStarted = 0;

    explicit LocalHttpsServer(int lifetimeMs = testsupport::kPatienceMs)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(testCertificate());
        config.setPrivateKey(QSslKey(fixture("test-server.key"), QSsl::Ec, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
        m_server.setSslConfiguration(config);
        m_server.setHandshakeTimeout(testsupport::kPatienceMs); // a busy machine makes a handshake slow
        connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++handshakesStarted; });
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection()))
                serve(socket);
        });
        m_lifetime.setSingleShot(true);
        connect(&m_lifetime, &QTimer::timeout, this, [this] { m_server.close(); });
        m_lifetime.start(lifetimeMs);
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    void stop() { m_server.close(); }
    QUrl url(const QString& path, const QString& scheme = QStringLiteral("https")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_server.serverPort()).arg(path));
    }

private:
    void serve(QSslSocket* socket)
    {
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QIODevice::readyRead, this, [this, socket] {
            QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffer.size() > 16384)
                    socket->abort();
                else
                    socket->setProperty("request", buffer);
                return;
            }
            // One request per connection: whatever follows is not read.
            QObject::disconnect(socket, &QIODevice::readyRead, this, nullptr);
            const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
            answer(socket, line.value(0), line.value(1));
        });
    }

    void answer(QSslSocket* socket, const QByteArray& method, const QByteArray& path)
    {
        requests.append(method + ' ' + path);
        const auto it = resources.find(path);
        const Resource r = it != resources.end() ? it->second : Resource{"not here", 404, {}, -1};
        const bool head = method == "HEAD";
        if (!head && method != "GET") {
            socket->abort();
            return;
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
        response += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        for (const auto& h : r.headers)
            response += h.first + ": " + h.second + "\r\n";
        response += "Connection: close\r\n\r\n";
        if (!head)
            response += r.dropAfter >= 0 ? r.body.left(r.dropAfter) : r.body;
        socket->write(response);
        if (!head && r.stall && r.dropAfter >= 0)
            return;
        socket->disconnectFromHost(); // after the bytes are out
    }

    QSslServer m_server;
    QTimer m_lifetime;
};

} // namespace httpstest
