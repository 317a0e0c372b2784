/*
 * Asks a server about a package and fetches it into a file, over https and nothing else. head and
 * get share one pattern: check the address, send one request, wait in a local event loop, then
 * either move on to the redirect target or judge the answer. Both write the reason to *error when
 * they return false, so error must not be null. A ReplyPtr owns the reply of each hop and drops it
 * before the next request goes out. In get, the file is committed after write errors, network
 * errors, status and length have been checked.
 */
#include "updater/PackageDownload.h"
#include "platform/SaveFile.h"

#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslError>

#include <memory>

namespace updater {

namespace {

// Ten redirects allow eleven requests, since the loops count hop from 0 to 10 inclusive.
constexpr int kMaxRedirects = 10;

struct ReplyDeleter {
    void operator()(QNetworkReply* r) const
    {
        // The handlers connected to it capture locals of the calling frame.
        r->disconnect();
        // abort() emits finished() at once, which is why the connections are cut first.
        if (!r->isFinished())
            r->abort();
        // Qt may still be inside a signal of this reply, so the deletion is left to the event
        // loop.
        r->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

int statusOf(const QNetworkReply& reply)
{
    // 0 when no HTTP answer came, which the callers' test for a status below 200 counts as a
    // failure.
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void waitFor(QNetworkReply& reply)
{
    // A finished reply does not emit finished() again, and the loop would never end.
    if (reply.isFinished())
        return;
    QEventLoop loop;
    QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// A TLS handshake refused (the server's certificate did not verify) is said
// as such: it is not a missing file.
bool certificateRefused(const QNetworkReply& reply)
{
    return reply.error() == QNetworkReply::SslHandshakeFailedError;
}

// Set on a reply whose server showed a certificate that did not verify.
const char* const kCertificateSeen = "brevantCertificateErrors";

// A refused handshake without a certificate that failed is a server that does
// not speak TLS at all (a plain-http location, which is fetched over https).
QString certificateMessage(const QNetworkReply& reply, const QUrl& url)
{
    if (!reply.property(kCertificateSeen).toBool())
        return QStringLiteral("サーバーが https で応答しませんでした。更新の場所には https が必要です"
                              "（http では取得しません）：%1")
            .arg(url.toString());
    return QStringLiteral("サーバーの証明書が信頼できないため、接続を拒否しました：%1").arg(url.host());
}

QString insecureMessage(const QString& where)
{
    return QStringLiteral("https 以外の場所からは取得しません：%1").arg(where);
}

} // namespace

QString packageLocationFromVersionValue(const QString& raw)
{
    QString text = raw;
    text.remove(QChar(0));
    static const QRegularExpression http(QStringLiteral("http:"), QRegularExpression::CaseInsensitiveOption);
    // "HTTP:" becomes "https:", while "https:" is left alone because its "s" stands before the
    // colon.
    text.replace(http, QStringLiteral("https:"));
    return text.trimmed();
}

bool isSecureUrl(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           && !url.host().isEmpty();
}

std::optional<QUrl> redirectTarget(const QUrl& current, const QByteArray& location)
{
    // An empty value would resolve to the current address and repeat the same request.
    if (location.trimmed().isEmpty())
        return std::nullopt;
    // A relative value such as "/new/a.zip" keeps the current scheme and host; one that names
    // plain http is refused below.
    const QUrl target = current.resolved(QUrl::fromEncoded(location.trimmed()));
    if (!isSecureUrl(target))
        return std::nullopt;
    return target;
}

qint64 remainingBytes(qint64 received, qint64 total)
{
    // 30 of 100 leave 70; 120 of 100 leave 0, and so does an unknown total of -1.
    return total < 0 ? 0 : qMax<qint64>(0, total - received);
}

QStringList serverInfoLines(const HeadInfo& info)
{
    const QString modified = info.lastModified.isValid()
                                 ? info.lastModified.toLocalTime().toString(QStringLiteral("yyyy年MM月dd日 hh時mm分"))
                                 : QString();
    // finalUrl is the address after redirects, so the file name may differ from that of the stored
    // location. An unknown length of -1 is shown as 0.
    return {QStringLiteral("最終更新日時   : ") + modified,
            QStringLiteral("ファイルサイズ : ") + QString::number(qMax<qint64>(0, info.contentLength))
                + QStringLiteral(" バイト"),
            QStringLiteral("サーバーパス名 : ") + info.finalUrl.toString(),
            QStringLiteral("ファイル名     : ") + info.finalUrl.fileName(),
            QString()};
}

PackageDownloader::PackageDownloader(QNetworkAccessManager& manager) : m_manager(manager) {}

QNetworkReply* PackageDownloader::send(bool isHead, const QUrl& url)
{
    QNetworkRequest request(url);
    // Redirects are followed by us, so that each hop is checked for https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    // When no data moves for this long, Qt aborts the reply, and get reports that as a timeout.
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply* reply = isHead ? m_manager.head(request) : m_manager.get(request);
    // The handler just leaves a mark for certificateMessage; as ignoreSslErrors() is not called,
    // the handshake still fails.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply](const QList<QSslError>&) { reply->setProperty(kCertificateSeen, true); });
    return reply;
}

bool PackageDownloader::head(const QUrl& location, HeadInfo* info, QString* error)
{
    if (location.isEmpty()) {
        *error = kPackageNotFoundMessage;
        return false;
    }
    QUrl url = location;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (!isSecureUrl(url)) {
            *error = insecureMessage(url.toString());
            return false;
        }
        ReplyPtr reply(send(true, url));
        waitFor(*reply);
        const int status = statusOf(*reply);
        if (isRedirectStatus(status)) {
            const std::optional<QUrl> next = redirectTarget(url, reply->rawHeader("Location"));
            if (!next) {
                *error = insecureMessage(QString::fromUtf8(reply->rawHeader("Location")));
                return false;
            }
            url = *next;
            continue;
        }
        // Tested before the general failure, which would otherwise report a refused certificate as
        // a missing package.
        if (certificateRefused(*reply)) {
            *error = certificateMessage(*reply, url);
            return false;
        }
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            *error = kPackageNotFoundMessage;
            return false;
        }
        // *info is written on success alone; after a failure the caller's values are as they were.
        info->finalUrl = url;
        info->lastModified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        info->contentLength = ok ? length : -1;
        return true;
    }
    *error = kPackageNotFoundMessage;
    return false;
}

bool PackageDownloader::get(const QUrl& location, const QString& localPath,
                            const std::function<void(qint64, qint64)>& progress, QString* error)
{
    QUrl url = location;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (!isSecureUrl(url)) {
            *error = insecureMessage(url.toString());
            return false;
        }
        // Opened anew for each hop, and declared before the reply so that the reply and its
        // handlers go first when the scope ends.
        platform::SaveFile file(localPath);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("ファイルを作成できませんでした：%1").arg(localPath);
            return false;
        }
        ReplyPtr reply(send(false, url));
        qint64 written = 0;
        bool writeFailed = false;
        QNetworkReply* r = reply.get();
        auto drain = [&] {
            // Read even when it is dropped, so that an unwanted body does not pile up in the
            // reply.
            const QByteArray chunk = r->readAll();
            const int status = statusOf(*r);
            if (status < 200 || status > 299 || writeFailed)
                return; // the body of a redirect or an error page is not the package
            if (file.write(chunk) != chunk.size()) {
                // Set before abort(), whose signals can call this handler again.
                writeFailed = true;
                r->abort();
                return;
            }
            written += chunk.size();
        };
        QObject::connect(r, &QIODevice::readyRead, r, drain);
        // The count passed on is written, not Qt's own, so progress follows what went to the file;
        // total is -1 when the length is unknown.
        QObject::connect(r, &QNetworkReply::downloadProgress, r, [&](qint64, qint64 total) {
            if (progress && !isRedirectStatus(statusOf(*r)))
                progress(written, total);
        });
        waitFor(*r);
        // Takes what is still buffered when the reply finished without another readyRead.
        drain();

        const int status = statusOf(*r);
        if (isRedirectStatus(status)) {
            file.cancelWriting();
            const std::optional<QUrl> next = redirectTarget(url, r->rawHeader("Location"));
            if (!next) {
                *error = insecureMessage(QString::fromUtf8(r->rawHeader("Location")));
                return false;
            }
            url = *next;
            continue;
        }
        bool hasLength = false;
        const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
        QString reason;
        // The order matters: a failed write aborts the reply too, and would be reported as a
        // timeout if the cancel test came first. With a Content-Length of 5000 and 4096 bytes
        // written, the last test refuses the file.
        if (writeFailed)
            reason = QStringLiteral("ファイルを書き込めませんでした：%1").arg(localPath);
        else if (r->error() == QNetworkReply::OperationCanceledError)
            // Nothing here aborts a running reply but the transfer timeout,
            // which Qt reports as "Operation canceled".
            reason = QStringLiteral("転送がタイムアウトしました（%1 秒間データが届きませんでした）")
                         .arg(QString::number(m_timeoutMs / 1000.0));
        else if (certificateRefused(*r))
            reason = certificateMessage(*r, url);
        else if (r->error() != QNetworkReply::NoError)
            reason = r->errorString();
        else if (status < 200 || status > 299)
            reason = QStringLiteral("HTTP %1").arg(status);
        else if (hasLength && written != length)
            reason = QStringLiteral("受信したサイズが違います（%1 / %2 バイト）").arg(written).arg(length);
        if (!reason.isEmpty()) {
            file.cancelWriting();
            *error = QStringLiteral("ダウンロードに失敗しました：%1\n%2").arg(url.toString(), reason);
            return false;
        }
        if (!file.commit()) {
            *error = QStringLiteral("ファイルを書き込めませんでした：%1").arg(localPath);
            return false;
        }
        return true;
    }
    *error = kPackageNotFoundMessage;
    // Reached when the eleventh answer is still a redirect.
    return false;
}

} // namespace updater
