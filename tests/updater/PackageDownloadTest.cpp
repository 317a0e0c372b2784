/*
 * Checks the package downloader at three depths: the pure rules for locations and display text,
 * head() and get() against an in-memory network, and real local sockets for a stalled transfer and
 * a failed handshake. The fixture's fake manager answers from routes keyed by the full URL string
 * and records the requests it gets. A test therefore sets its routes, calls the downloader, then
 * looks at the result, the error text, the request list and the files left in a temporary folder.
 */
#include "updater/PackageDownload.h"

#include "FakeNetwork.h"
#include "LocalHttpsServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PackageUrl, LocationRules)
{
    using updater::packageLocationFromVersionValue;
    // The trailing NUL has to be dropped as well as the scheme raised to https: a QString compares
    // over its full length, so a NUL left at the end would make the two differ.
    EXPECT_EQ(packageLocationFromVersionValue(QStringLiteral("http://example.jp/p.zip") + QChar(0)),
              QStringLiteral("https://example.jp/p.zip"));
    // The scheme is matched without regard to case.
    EXPECT_EQ(packageLocationFromVersionValue(QStringLiteral("HTTP://example.jp/p.zip")),
              QStringLiteral("https://example.jp/p.zip"));
    EXPECT_EQ(packageLocationFromVersionValue(QStringLiteral("https://example.jp/p.zip")),
              QStringLiteral("https://example.jp/p.zip"));
    // A lone NUL is a string of length 1, so a plain isEmpty() on the raw value would take it for
    // a location.
    EXPECT_TRUE(packageLocationFromVersionValue(QString(QChar(0))).isEmpty());

    EXPECT_TRUE(updater::isSecureUrl(QUrl(QStringLiteral("https://example.jp/p.zip"))));
    EXPECT_FALSE(updater::isSecureUrl(QUrl(QStringLiteral("http://example.jp/p.zip"))));
    EXPECT_FALSE(updater::isSecureUrl(QUrl(QStringLiteral("file:///etc/passwd"))));
    // The right scheme is not enough: a URL without a host is refused too.
    EXPECT_FALSE(updater::isSecureUrl(QUrl(QStringLiteral("https:///nohost"))));
}

TEST(PackageUrl, RedirectRules)
{
    // The base has a directory so that the kinds of relative location give different results:
    // "r.zip" replaces only the last segment and lands in /dl/, "/other/q.zip" replaces the whole
    // path, and "//cdn.example.jp/x.zip" keeps nothing but the scheme.
    const QUrl from(QStringLiteral("https://example.jp/dl/p.zip"));
    struct Case {
        const char* location;
        const char* expected; // nullptr: refused
    };
    // An empty location resolved against the base would name the same file again, so it counts as
    // refused, like the ones that leave https.
    const Case cases[] = {
        {"https://cdn.example.jp/v2/brevant.zip", "https://cdn.example.jp/v2/brevant.zip"},
        {"/other/q.zip", "https://example.jp/other/q.zip"},
        {"r.zip", "https://example.jp/dl/r.zip"},
        {"//cdn.example.jp/x.zip", "https://cdn.example.jp/x.zip"},
        {"http://cdn.example.jp/x.zip", nullptr},
        {"ftp://cdn.example.jp/x.zip", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = updater::redirectTarget(from, c.location);
        // value_or turns an unexpected refusal into an empty string, which fails the comparison
        // instead of reading an empty optional.
        if (c.expected)
            EXPECT_EQ(got.value_or(QUrl()).toString(), QString::fromLatin1(c.expected)) << c.location;
        else
            EXPECT_FALSE(got.has_value()) << c.location;
    }
}

TEST(PackageUrl, RemainingAndInfoLines)
{
    // 30 of 100 leaves 70. A total of -1 means the length is unknown and gives 0, and 120 of 100
    // is held at 0 instead of going to -20.
    EXPECT_EQ(updater::remainingBytes(30, 100), 70);
    EXPECT_EQ(updater::remainingBytes(30, -1), 0);
    EXPECT_EQ(updater::remainingBytes(120, 100), 0);

    updater::HeadInfo info;
    info.finalUrl = QUrl(QStringLiteral("https://cdn.example.jp/v2/brevant.zip"));
    // Built as local time, so the line must show the same 09:05 whatever time zone the test runs
    // in.
    info.lastModified = QDateTime(QDate(2025, 3, 1), QTime(9, 5));
    info.contentLength = 1234;
    const QStringList lines = updater::serverInfoLines(info);
    // Fatal on a wrong count, because the checks below index up to lines[4].
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("最終更新日時   : 2025年03月01日 09時05分"));
    EXPECT_EQ(lines[1], QStringLiteral("ファイルサイズ : 1234 バイト"));
    EXPECT_EQ(lines[2], QStringLiteral("サーバーパス名 : https://cdn.example.jp/v2/brevant.zip"));
    EXPECT_EQ(lines[3], QStringLiteral("ファイル名     : brevant.zip"));
    EXPECT_TRUE(lines[4].isEmpty());
}

class DownloadTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    nettest::FakeNetworkManager net;
    // Declared after net, since members are built in order and destroyed in reverse: the manager
    // has to exist before the downloader and outlive it.
    updater::PackageDownloader downloader{net};
    const QString start = QStringLiteral("https://example.jp/p.zip");
    const QString final = QStringLiteral("https://cdn.example.jp/v2/brevant.zip");
    QString local() const { return tmp.filePath(QStringLiteral("$$$_download.zip")); }

    void redirectStartToFinal(const QByteArray& body)
    {
        net.routes[start] = {302, {{"Location", final.toUtf8()}}, {}, false};
        net.routes[final] = {200, {{"Last-Modified", "Sat, 01 Mar 2025 00:05:00 GMT"}}, body};
    }
};

TEST_F(DownloadTest, HeadFollowsRedirectsAndSendsOurHeaders)
{
    redirectStartToFinal("package bytes");
    updater::HeadInfo info;
    QString error;
    ASSERT_TRUE(downloader.head(QUrl(start), &info, &error)) << error.toStdString();
    EXPECT_EQ(info.finalUrl.toString(), final);
    // 13 is the length of "package bytes", so the size comes from the answer at the end of the
    // redirect.
    EXPECT_EQ(info.contentLength, 13);
    // Compared in UTC so that the machine's own time zone does not matter.
    EXPECT_EQ(info.lastModified.toUTC(), QDateTime(QDate(2025, 3, 1), QTime(0, 5), Qt::UTC));
    // One HEAD for each hop: the start location, then the one it redirects to.
    ASSERT_EQ(net.requests.size(), 2);
    for (const auto& r : net.requests) {
        EXPECT_EQ(r.op, QNetworkAccessManager::HeadOperation);
        EXPECT_EQ(r.request.rawHeader("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        // With the manual policy Qt hands the 3xx answer back instead of following it, which is
        // what lets the downloader judge each location before anything is sent there.
        EXPECT_EQ(r.request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                  int(QNetworkRequest::ManualRedirectPolicy));
    }
}

TEST_F(DownloadTest, HeadFailuresAndInsecureRedirectsAreRefused)
{
    net.routes[start] = {404, {}, "no"};
    net.routes[QStringLiteral("https://example.jp/down.zip")] = {301, {{"Location", "http://example.jp/p.zip"}}, {}};
    // The relative location resolves to the same URL again, so head() has to give up by itself;
    // following without a limit would never return.
    net.routes[QStringLiteral("https://example.jp/loop.zip")] = {302, {{"Location", "loop.zip"}}, {}};
    updater::HeadInfo info;
    QString error;
    EXPECT_FALSE(downloader.head(QUrl(start), &info, &error));
    EXPECT_EQ(error, QStringLiteral("指定したページまたはファイルが見つかりませんでした．"));
    // No route is set up for this host.
    EXPECT_FALSE(downloader.head(QUrl(QStringLiteral("https://gone.example.jp/p.zip")), &info, &error));
    EXPECT_FALSE(downloader.head(QUrl(QStringLiteral("https://example.jp/loop.zip")), &info, &error));

    // Cleared so that the counts below cover only the insecure locations.
    net.requests.clear();
    EXPECT_FALSE(downloader.head(QUrl(QStringLiteral("https://example.jp/down.zip")), &info, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("http://example.jp/p.zip")));
    EXPECT_EQ(net.requests.size(), 1); // the http location was never asked
    EXPECT_FALSE(downloader.head(QUrl(QStringLiteral("http://example.jp/p.zip")), &info, &error));
    // The count stays at 1: a start URL that is already http is refused before any request goes
    // out.
    EXPECT_EQ(net.requests.size(), 1);
}

TEST_F(DownloadTest, GetWritesOurFileAndReportsProgress)
{
    QByteArray body(10000, 'z');
    redirectStartToFinal(body);
    QList<qint64> remaining;
    QString error;
    ASSERT_TRUE(downloader.get(QUrl(start), local(), [&](qint64 got, qint64 total) {
        remaining << updater::remainingBytes(got, total);
    }, &error)) << error.toStdString();
    QFile f(local());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), body);
    // The body is reported in two steps: 10000 - 5000 leaves 5000, then 10000 - 10000 leaves 0.
    EXPECT_EQ(remaining, (QList<qint64>{5000, 0}));
    // get() follows the redirect on its own and does not need a head() call first.
    EXPECT_EQ(net.requests.last().url.toString(), final);
    // The downloaded package is the only file in the folder, so no working file stays behind after
    // a success.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("$$$_download.zip")});

    // No announced length: the remaining count shows 0.
    net.routes[final].sendLength = false;
    remaining.clear();
    // The target already exists from the first download, and get() must still succeed.
    ASSERT_TRUE(downloader.get(QUrl(final), local(), [&](qint64 got, qint64 total) {
        remaining << updater::remainingBytes(got, total);
    }, &error));
    // Two entries, not one: progress is still reported for each step, only the remaining count is
    // unknown.
    EXPECT_EQ(remaining, (QList<qint64>{0, 0}));
}

TEST_F(DownloadTest, FailedGetKeepsThePreviousFile)
{
    struct Case {
        const char* what;
        nettest::Route route;
    };
    // The first case fails after a 200 answer has already begun to deliver data, the other two on
    // the status or the redirect. All of them must leave the old file as it was.
    const Case cases[] = {
        {"server gone midway", {200, {}, QByteArray(4000, 'n'), true, 1000}},
        {"error status", {500, {}, "oops"}},
        {"insecure redirect", {302, {{"Location", "http://cdn.example.jp/v2/brevant.zip"}}, {}}},
    };
    for (const Case& c : cases) {
        QFile::remove(local());
        QFile old(local());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous");
        old.close();
        net.routes[start] = c.route;
        QString error;
        // The empty callback also shows that get() works without anyone listening to its progress.
        EXPECT_FALSE(downloader.get(QUrl(start), local(), {}, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        QFile f(local());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Opening the target for writing straight away would have truncated it, so this holds only
        // if the old file is replaced after a complete transfer.
        EXPECT_EQ(f.readAll(), "previous") << c.what;
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 1) << c.what; // no temporary left
    }
}

// A server that stops sending midway: the transfer ends after the timeout and
// says so (Qt itself would only say "Operation canceled").
TEST(DownloadOverHttps, StalledTransferSaysItTimedOut)
{
    // The local server's certificate is accepted while this object lives. Without it the handshake
    // would fail first and the error would be about the certificate, not the timeout.
    httpstest::ScopedTrust trust;
    httpstest::LocalHttpsServer server;
    ASSERT_TRUE(server.listen());
    // 1000 of the 5000 bytes are sent, then the server goes silent.
    server.resources["/p.zip"] = {QByteArray(5000, 'p'), 200, {}, 1000, true};
    QNetworkAccessManager manager;
    // Keeps a proxy configured on the machine from getting between the test and the loopback
    // address.
    manager.setProxy(QNetworkProxy::NoProxy);
    updater::PackageDownloader downloader(manager);
    downloader.setTimeoutMs(400);
    QTemporaryDir tmp;
    const QString local = tmp.filePath(QStringLiteral("$$$_download.zip"));
    QString error;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(downloader.get(server.url(QStringLiteral("/p.zip")), local, {}, &error));
    EXPECT_LT(clock.elapsed(), 60000); // the 0.4 s limit held, not the transfer's own end
    // The message names the URL, then on a second line the limit in seconds: 400 ms is shown as
    // 0.4.
    EXPECT_EQ(error, QStringLiteral("ダウンロードに失敗しました：%1\n転送がタイムアウトしました（0.4 秒間データが届きませんでした）")
                         .arg(server.url(QStringLiteral("/p.zip")).toString()));
    EXPECT_FALSE(QFileInfo::exists(local));
}

// A location written with "http:" is fetched over https; a server that only
// speaks plain http then refuses the handshake. That is said as https being
// required, not as an untrusted certificate.
TEST(DownloadOverHttps, APlainHttpServerIsToldAsHttpsRequired)
{
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    // The server lives in the test's own thread, so it can answer only because head() and get()
    // run the event loop while they wait.
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        while (QTcpSocket* socket = plain.nextPendingConnection()) {
            // The first bytes to arrive are the client's TLS greeting. They are thrown away and
            // answered in plain HTTP, which the client cannot read as a handshake.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
            // The socket is itself emitting this signal, so it is deleted later from the event
            // loop and not on the spot.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/p.zip").arg(plain.serverPort()));
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    updater::PackageDownloader downloader(manager);
    QTemporaryDir tmp;
    const QString local = tmp.filePath(QStringLiteral("$$$_download.zip"));

    QString headError;
    updater::HeadInfo info;
    EXPECT_FALSE(downloader.head(url, &info, &headError));
    QString getError;
    EXPECT_FALSE(downloader.get(url, local, {}, &getError));
    // Both calls must tell this case apart from a bad certificate, so each error is checked for
    // the one wording and against the other.
    for (const QString& error : {headError, getError}) {
        EXPECT_TRUE(error.contains(QStringLiteral("https が必要です"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("証明書"))) << error.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(local));
}

} // namespace
