// The update check against a local HTTPS server on 127.0.0.1 with a certificate
// that only the test trusts: newer, older, equal and missing packages, a missing
// Last-Modified, redirects (followed over https, refused to http), an "http:"
// location asked over https, an untrusted server, and no updater at all.
#include "app/MainStatusBar.h"
#include "app/UpdateCheck.h"
#include "support/Patience.h"
#include "support/TestSupport.h"
#include "updater/LocalHttpsServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A package's Last-Modified header is compared with the modification time of a stand-alone program
// file, whose base value is this constant. The check answers through a callback from the event
// loop: 1 for a newer package, 0 for one that is not newer or has no date, and -100 when it fails.
// The fixture's check() turns that into a plain return value, while the status bar test waits for
// the callback itself. A ScopedTrust must be alive during a request for the server's certificate
// to be accepted.
const QDateTime kFileTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

// The C locale keeps day and month names English on any system, and the conversion to UTC makes
// the literal GMT true. kFileTime becomes "Wed, 04 Mar 2026 05:06:07 GMT".
QByteArray httpDate(const QDateTime& t)
{
    return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

struct UpdateCheckFixture : ::testing::Test {
    QTemporaryDir dir;
    httpstest::LocalHttpsServer server;
    QNetworkAccessManager http;
    QString exe;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        exe = dir.filePath("brevant");
        ASSERT_TRUE(testsupport::writeFile(exe, "program"));
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // HTTP dates carry whole seconds, file times may carry fractions. The file is set to
        // 05:06:07.400, so the header for /equal.zip reads 400 ms earlier and must still count as
        // not newer. setFileTime needs the file to be open.
        ASSERT_TRUE(f.setFileTime(kFileTime.addMSecs(400), QFileDevice::FileModificationTime));
    }

    void serve(const QByteArray& path, int status, QList<QPair<QByteArray, QByteArray>> headers)
    {
        server.resources[path] = httpstest::Resource{QByteArray(), status, std::move(headers)};
    }

    int check(const QString& location, QNetworkAccessManager* manager = nullptr)
    {
        std::optional<int> result;
        IsNewerPackageAvailable(location, exe, manager ? *manager : http, [&](int r) { result = r; }, testsupport::kPatienceMs);
        EXPECT_FALSE(result.has_value()) << "the answer comes from the event loop";
        QElapsedTimer t;
        t.start();
        // qWait runs the event loop, without which neither the network reply nor the callback
        // would arrive.
        while (!result && t.elapsed() < testsupport::kPatienceMs)
            QTest::qWait(5);
        // -999 marks a wait that ran out and matches none of the expected results, so it cannot
        // pass for a failed check's -100.
        return result.value_or(-999);
    }
};

TEST_F(UpdateCheckFixture, LastModifiedAgainstTheFileTime)
{
    const httpstest::ScopedTrust trust;
    serve("/newer.zip", 200, {{"Last-Modified", httpDate(kFileTime.addSecs(60))}});
    serve("/older.zip", 200, {{"Last-Modified", httpDate(kFileTime.addDays(-1))}});
    serve("/equal.zip", 200, {{"Last-Modified", httpDate(kFileTime)}});
    serve("/nodate.zip", 200, {});
    const struct {
        const char* path;
        // /missing.zip is never registered with serve(), which makes it the failing request,
        // whereas /nodate.zip is found but has nothing to compare.
        int result;
    } cases[] = {{"/newer.zip", 1}, {"/older.zip", 0}, {"/equal.zip", 0}, {"/nodate.zip", 0}, {"/missing.zip", -100}};
    for (const auto& c : cases)
        EXPECT_EQ(check(server.url(c.path).toString()), c.result) << c.path;
    EXPECT_TRUE(server.requests.contains("HEAD /newer.zip"));
    EXPECT_FALSE(server.requests.contains("GET /newer.zip")) << "only the head is asked for";
}

TEST_F(UpdateCheckFixture, HttpsOnlyRedirectsAndCertificates)
{
    serve("/newer.zip", 200, {{"Last-Modified", httpDate(kFileTime.addSecs(60))}});
    serve("/moved.zip", 302, {{"Location", server.url("/newer.zip").toEncoded()}});
    serve("/downgrade.zip", 302, {{"Location", server.url("/newer.zip", "http").toEncoded()}});
    {
        const httpstest::ScopedTrust trust;
        EXPECT_EQ(check(server.url("/moved.zip").toString()), 1);
        EXPECT_EQ(check(server.url("/newer.zip", "http").toString()), 1) << "asked over https";
        // Drops the requests of the two checks above, so the list compared below holds only those
        // of the downgrade case.
        server.requests.clear();
        EXPECT_EQ(check(server.url("/downgrade.zip").toString()), -100);
        EXPECT_EQ(server.requests, QList<QByteArray>{"HEAD /downgrade.zip"}) << "nothing asked over http";
        EXPECT_EQ(check("ftp://127.0.0.1/newer.zip"), -100);
        EXPECT_EQ(check(""), -100);
    }
    QNetworkAccessManager fresh;  // no connection kept from the trusting part
    EXPECT_EQ(check(server.url("/newer.zip").toString(), &fresh), -100) << "a certificate nobody trusts";
    // Only the URL conversion is tested here: http becomes https and the trailing null character
    // is dropped.
    EXPECT_EQ(PackageLocationUrl(QStringLiteral("http://example.org/p.zip") + QChar(0)),
              QUrl("https://example.org/p.zip"));
}

TEST_F(UpdateCheckFixture, NoticeOnTheStatusBarOnlyWithTheUpdater)
{
    const httpstest::ScopedTrust trust;
    serve("/newer.zip", 200, {{"Last-Modified", httpDate(kFileTime.addSecs(60))}});
    TMainStatusBar bar;
    bar.setPanelText(0, "kept");
    UpdateCheckInputs in{dir.filePath("_Renewer"), server.url("/newer.zip").toString(), exe};
    EXPECT_FALSE(CheckForUpdate(in, http, bar));
    // exe stands in as an updater path that exists, which leaves the empty location as the only
    // reason to refuse.
    EXPECT_FALSE(CheckForUpdate({exe, QString(), exe}, http, bar)) << "no location, no check";
    EXPECT_EQ(bar.panelText(0), "kept");
    EXPECT_TRUE(server.requests.isEmpty());

    // Creating this file is the only change to the inputs refused above, so the updater's presence
    // decides.
    ASSERT_TRUE(testsupport::writeFile(in.updaterPath, "updater"));
    std::optional<int> result;
    ASSERT_TRUE(CheckForUpdate(in, http, bar, [&](int r) { result = r; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, testsupport::kPatienceMs));
    EXPECT_EQ(bar.panelText(0), QStringLiteral("[新]"));
    EXPECT_EQ(bar.panelText(1), kVersionUpHint);

    // A server that is gone: the check fails and the notice is cleared.
    server.stop();
    // Without the reset the wait below would end at once on the earlier result.
    result.reset();
    ASSERT_TRUE(CheckForUpdate(in, http, bar, [&](int r) { result = r; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, testsupport::kPatienceMs));
    EXPECT_EQ(result, -100);
    EXPECT_EQ(bar.panelText(0), QString());
    EXPECT_EQ(bar.panelText(1), QString());
}

} // namespace
