/*
 * FakeNetworkManager logs the request, looks its URL up in routes and hands back a FakeReply,
 * which plays the route from a zero timer. The reply appends to m_data piece by piece and emits
 * the signals of a real transfer, while readData consumes the same buffer through m_pos. Both
 * deliver and abort end in finish(), and m_aborted keeps deliver from starting or sending more
 * after an abort. An event loop has to run, or nothing is delivered.
 */
#pragma once
// A network manager that answers from a table instead of the network, so the
// download logic runs against canned servers: status, headers, body, a body
// announced longer than sent, a connection that breaks midway.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <map>

namespace nettest {

struct Route {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool sendLength = true;
    qint64 breakAfter = -1; // send this many bytes, then fail as a lost connection
};

struct Request {
    QNetworkAccessManager::Operation op;
    QUrl url;
    QNetworkRequest request;
};

class FakeReply : public QNetworkReply {
public:
    FakeReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, const Route* route,
              QObject* parent)
        : QNetworkReply(parent)
    {
        setOperation(op);
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Copied because the test may change the table before the timer fires. found is kept
        // apart, since a missing route becomes a default one whose status is 200.
        const Route copy = route ? *route : Route{};
        const bool found = route != nullptr;
        // The delay lets the caller connect its slots before the first signal, and this as context
        // drops the call if the reply is deleted earlier.
        QTimer::singleShot(0, this, [this, copy, found] { deliver(copy, found); });
    }
    void abort() override
    {
        if (isFinished())
            return;
        m_aborted = true;
        setError(OperationCanceledError, QStringLiteral("aborted"));
        finish();
    }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_data.size() - m_pos));
        // 0 means nothing to read yet; -1, the end of the data, may be told only once the reply is
        // finished.
        if (n <= 0)
            return isFinished() ? -1 : 0;
        memcpy(data, m_data.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }

private:
    void finish()
    {
        // Set before the signal, so that a slot on finished() sees isFinished() as true.
        setFinished(true);
        Q_EMIT finished();
    }
    void deliver(const Route& route, bool found)
    {
        if (m_aborted)
            return;
        if (!found) {
            setError(HostNotFoundError, QStringLiteral("Host not found"));
            Q_EMIT errorOccurred(HostNotFoundError);
            finish();
            return;
        }
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, route.status);
        for (const auto& h : route.headers)
            setRawHeader(h.first, h.second);
        // The full size is announced even when breakAfter cuts the body: 100 bytes with breakAfter
        // 40 announce 100 and send 40.
        if (route.sendLength)
            setRawHeader("Content-Length", QByteArray::number(route.body.size()));
        Q_EMIT metaDataChanged();
        const qint64 total = route.sendLength ? route.body.size() : -1;
        if (operation() != QNetworkAccessManager::HeadOperation) {
            const QByteArray body = route.breakAfter >= 0 ? route.body.left(route.breakAfter) : route.body;
            // Two parts make the receiver join pieces: 40 bytes go out as 20 and 20, 7 bytes as 3
            // and 4.
            const qsizetype half = body.size() / 2;
            for (const QByteArray& part : {body.left(half), body.mid(half)}) {
                // A slot on the first part's signals may have called abort(), which has already
                // finished the reply.
                if (m_aborted)
                    return;
                m_data.append(part);
                Q_EMIT readyRead();
                Q_EMIT downloadProgress(m_data.size(), total);
            }
        }
        if (route.breakAfter >= 0) {
            setError(RemoteHostClosedError, QStringLiteral("Connection closed"));
            Q_EMIT errorOccurred(RemoteHostClosedError);
        } else if (route.status >= 400) {
            setError(ContentNotFoundError, QStringLiteral("Error %1").arg(route.status));
            Q_EMIT errorOccurred(ContentNotFoundError);
        }
        finish();
    }

    QByteArray m_data;
    qint64 m_pos = 0;
    bool m_aborted = false;
};

class FakeNetworkManager : public QNetworkAccessManager {
public:
    std::map<QString, Route> routes; // by full URL
    QList<Request> requests;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice*) override
    {
        requests.append({op, request.url(), request});
        // The whole URL text must match, scheme included, so an http request does not hit an https
        // route.
        const auto it = routes.find(request.url().toString());
        return new FakeReply(op, request, it == routes.end() ? nullptr : &it->second, this);
    }
};

} // namespace nettest
