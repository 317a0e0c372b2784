// The kilometrage client: the request body, the settings, a real HTTPS round
// trip against a loopback server with a certificate made here, the reply
// reading and the jump into a projected view.

#include "tools/clients/KivoGetLatLon.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/inifile/IniFile.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/TestProgramFolder.h"
#include "support/Patience.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A one-request-at-a-time HTTPS server on 127.0.0.1 that records what it got
// and answers with a fixed body.
class LoopbackHttps {
public:
    // Holds the key and certificate files made by start() and removes them with the object.
    QTemporaryDir dir;
    QSslServer server;
    // Read when a request is answered, not when the server starts.
    QByteArray answer = R"({"Lat":35.5,"Lon":139.25})";
    // Stays empty until a complete request has arrived, which is how a test can tell that nothing
    // was sent.
    QByteArray lastRequest;
    QSslCertificate certificate;

    bool start()
    {
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(testsupport::kPatienceMs) || openssl.exitCode() != 0)
            return false;
        QFile kf(key), cf(cert);
        if (!kf.open(QIODevice::ReadOnly) || !cf.open(QIODevice::ReadOnly))
            return false;
        certificate = QSslCertificate(cf.readAll());
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(certificate);
        conf.setPrivateKey(QSslKey(kf.readAll(), QSsl::Rsa));
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);  // the server asks no client certificate
        server.setSslConfiguration(conf);
        // A QSslServer queues a connection only after its TLS handshake has succeeded, so a client
        // that rejects the certificate never gets as far as this handler.
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this] {
            auto* s = static_cast<QSslSocket*>(server.nextPendingConnection());
            // One buffer per connection, kept alive by the handler that captures it, since a
            // request may arrive in several pieces and readyRead fires for each.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(s, &QSslSocket::readyRead, s, [this, s, buffer] {
                *buffer += s->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Lower case lets the header be found however the client spells it.
                const QByteArray head = buffer->left(end).toLower();
                const qsizetype at = head.indexOf("content-length:");
                // 15 is the length of "content-length:", so the number is what stands between it
                // and the end of that line. Without the header the body counts as empty.
                const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                // The 4 is the blank line "\r\n\r\n" between head and body. Until the announced
                // length is there, the handler waits for the next piece.
                if (buffer->size() < end + 4 + length)
                    return;
                // Stored before the reply is written, so it is in place by the time the client
                // returns with the answer.
                lastRequest = *buffer;
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
                // Closes once the pending reply has been written, in line with the "Connection:
                // close" header; each connection serves one request.
                s->disconnectFromHost();
            });
        });
        // Port 0 lets the system choose a free port. url() reads it back and is therefore of use
        // only after a successful start().
        return server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()); }
    // Finds a header of the last request by name, ignoring case, and trims the carriage return
    // left by the split. "<absent>" keeps a missing header apart from one sent with an empty
    // value.
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : lastRequest.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return "<absent>";
    }
    QByteArray body() const { return lastRequest.mid(lastRequest.indexOf("\r\n\r\n") + 4); }
};

// The server's certificate among the trusted ones for the scope of a test: TLS
// stays verified, only the test's own authority is added.
struct TrustForTest {
    // Initialised before the constructor's body runs, so it holds the configuration as it was
    // without the added certificate.
    QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    explicit TrustForTest(const QSslCertificate& cert)
    {
        QSslConfiguration c = before;
        c.addCaCertificate(cert);
        QSslConfiguration::setDefaultConfiguration(c);
    }
    // Restores the old default also when an ASSERT leaves the test early, so the added certificate
    // does not reach later tests.
    ~TrustForTest() { QSslConfiguration::setDefaultConfiguration(before); }
};

} // namespace

TEST(KivoGetLatLon, BodyOfTheExampleAndEscapes)
{
    TKiloRequest r;
    r.ID = QStringLiteral("1");
    r.MainLineCd = QStringLiteral("0001");
    r.UpLine = true;
    r.WSection = true;
    r.MainKilo = QStringLiteral("1234.5");
    r.Right = true;
    r.MainDistance = QStringLiteral("0");
    r.FrontW = false;
    QString e;
    // Shows the coding of the flags: UpLine true becomes "2", WSection true "W", Right true -1 and
    // FrontW false "False". The request with starting values below gives the opposite of each. ID,
    // kilometrage and distance are typed as text but written as bare numbers.
    EXPECT_EQ(BuildKiloRequestBody(r, &e).value_or("failed"),
              QByteArray(R"({"KiloList":[{"ID":1,"MainLineCd":"0001","MainUpDownCd":"2","MainW":"W","MainKilo":1234.5,)"
                         R"("MainLeftRight":-1,"MainDistance":0,"MainIsFrontW":"False"}]})"));
    TKiloRequest d;  // the window's starting values
    d.ID = QStringLiteral("7");
    d.MainKilo = QStringLiteral("0.1");
    d.MainLineCd = QStringLiteral("山手\"線\\\n𠀋");
    EXPECT_EQ(BuildKiloRequestBody(d).value_or("failed"),
              QByteArray(R"({"KiloList":[{"ID":7,"MainLineCd":"\u5c71\u624b\"\u7dda\\\u000a\ud840\udc0b","MainUpDownCd":"1",)"
                         R"("MainW":"N","MainKilo":0.1,"MainLeftRight":1,"MainDistance":0,"MainIsFrontW":"True"}]})"));
    d.ID = QStringLiteral("1.5");
    // The ID has to be a whole number, whereas the distance may have decimals; each refusal quotes
    // the text that could not be read.
    EXPECT_FALSE(BuildKiloRequestBody(d, &e));
    EXPECT_EQ(e, QStringLiteral("'1.5' は有効な整数値ではありません"));
    d.ID = QStringLiteral("1");
    d.MainDistance = QStringLiteral("x");
    EXPECT_FALSE(BuildKiloRequestBody(d, &e));
    EXPECT_EQ(e, QStringLiteral("'x' は有効な浮動小数点数値ではありません"));
}

TEST(KivoGetLatLon, EndpointFromTheSettingsAndItsRefusals)
{
    QTemporaryDir dir;
    QString e;
    TKiloService s;
    {
        // The settings are looked up in the temporary folder while this object lives. The service
        // is read inside the block and used after it.
        testsupport::TestProgramFolder folder(dir.path());
        EXPECT_TRUE(KiloEndpoint(ReadKiloService(), &e).isEmpty());
        EXPECT_EQ(e, QStringLiteral("キロ程サービスの接続先が設定されていません"));
        // The folder of the settings file need not exist yet in a fresh temporary directory.
        QDir().mkpath(QFileInfo(GetIniFileName()).path());
        platform::IniFile ini(GetIniFileName());
        ini.WriteString(QStringLiteral("KivoLATLON"), QStringLiteral("サーバー"), QStringLiteral("https://kilo.example.jp/"));
        ini.WriteString(QStringLiteral("KivoLATLON"), QStringLiteral("トークン"), QStringLiteral("secret-1"));
        ASSERT_TRUE(ini.save());
        s = ReadKiloService();
    }
    EXPECT_EQ(s.Token, QStringLiteral("secret-1"));
    // The slash at the end of the configured address is not doubled when the path is appended.
    EXPECT_EQ(KiloEndpoint(s), QStringLiteral("https://kilo.example.jp/beta/v1/search/latlon/kilo"));
    EXPECT_TRUE(KiloEndpoint({QStringLiteral("http://kilo.example.jp"), QStringLiteral("t")}, &e).isEmpty());
    EXPECT_FALSE(e.contains(QStringLiteral("t\n")));
    EXPECT_EQ(KiloEndpoint({QStringLiteral("http://127.0.0.1:8080"), QString()}),
              QStringLiteral("http://127.0.0.1:8080/beta/v1/search/latlon/kilo"));
    EXPECT_TRUE(KiloEndpoint({QStringLiteral("ftp://x"), QString()}, &e).isEmpty());
}

TEST(KivoGetLatLon, RequestReachesTheServerWithBothHeaders)
{
    LoopbackHttps https;
    ASSERT_TRUE(https.start());
    const QByteArray body = R"({"KiloList":[{"ID":1}]})";
    QString e;
    {
        // Not trusted yet: refused by the TLS check, nothing sent.
        EXPECT_FALSE(PostKiloRequest({https.url(), QStringLiteral("tok")}, body, &e, 10000));
        EXPECT_FALSE(e.isEmpty());
        EXPECT_TRUE(https.lastRequest.isEmpty());
    }
    // Has to come after the refused attempt above, which relies on the certificate still being
    // unknown.
    TrustForTest trust(https.certificate);
    const std::optional<QString> reply = PostKiloRequest({https.url(), QStringLiteral("tok-2")}, body, &e, 10000);
    ASSERT_TRUE(reply) << e.toStdString();
    EXPECT_EQ(*reply, QString::fromUtf8(https.answer));
    EXPECT_TRUE(https.lastRequest.startsWith("POST /beta/v1/search/latlon/kilo HTTP/1.1\r\n"));
    // The header is sent with an empty value; were it left out, header() would return "<absent>".
    EXPECT_EQ(https.header("SystemName"), QByteArray(""));
    EXPECT_EQ(https.header("SystemToken"), QByteArray("tok-2"));
    EXPECT_EQ(https.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(https.body(), body);
    // Without a token the empty header still goes.
    ASSERT_TRUE(PostKiloRequest({https.url(), QString()}, body, &e, 10000));
    EXPECT_EQ(https.header("SystemToken"), QByteArray(""));
}

TEST(KivoGetLatLon, RepliesOnOneOrManyLines)
{
    // The expected values stand as longitude, latitude, the reverse of the replies, because the
    // point holds longitude in X and latitude in Y. Numbers in quotes are read like bare ones, and
    // a repeated name takes its last value: the fourth reply gives latitude 11, not 10.
    const struct {
        const char* reply;
        double lon, lat;
    } good[] = {
        {R"({"Lat":35.5,"Lon":139.25})", 139.25, 35.5},
        {"{\n  \"Lat\": 35.5,\n  \"Lon\": 139.25\n}", 139.25, 35.5},
        {R"({"ResultList":[{"ID":1,"Lat":"35.681236","Lon":"139.767125"}]})", 139.767125, 35.681236},
        {"Lat : 10\nLon : 20\nLat : 11", 20, 11},
        // Laid out a member a line, the last of two results is the one taken.
        {"[\n  {\n    \"Lat\": 1,\n    \"Lon\": 2\n  },\n  {\n    \"Lat\": 3,\n    \"Lon\": 4\n  }\n]", 4, 3},
    };
    for (const auto& c : good) {
        QString e;
        const std::optional<TGIS_Point> p = ParseLatLonReply(QString::fromUtf8(c.reply), &e);
        ASSERT_TRUE(p) << c.reply << " " << e.toStdString();
        EXPECT_DOUBLE_EQ(p->X, c.lon) << c.reply;
        EXPECT_DOUBLE_EQ(p->Y, c.lat) << c.reply;
    }
    QString e;
    EXPECT_FALSE(ParseLatLonReply(QStringLiteral("{\"error\":\"not found\"}"), &e));
    EXPECT_FALSE(e.isEmpty());
    EXPECT_FALSE(ParseLatLonReply(QStringLiteral("Lat: x\nLon: 1"), &e));
    EXPECT_EQ(e, QStringLiteral("'x' は有効な浮動小数点数値ではありません"));
}

TEST(KivoGetLatLon, JumpMarksThePointInTheViewersSystem)
{
    // The settings are global and name the layer that receives the mark, so the test starts from
    // the defaults and puts them back at its end.
    brevant_setting = Tbrevant_setting{};
    TGIS_ViewerWnd viewer;
    viewer.resize(400, 300);
    auto base = std::make_unique<TGIS_LayerVector>();
    base->SetName(QStringLiteral("base"));
    viewer.Add(std::move(base));
    // Plane rectangular zone IX (JGD2011): the point lands in metres, not degrees.
    viewer.SetCS(TGIS_CSFactory::ByEPSG(6677));
    QString e;
    ASSERT_TRUE(JumpToLatLon(viewer, {139.75, 36.0}, QStringLiteral("1:1000"), &e)) << e.toStdString();
    auto* points = dynamic_cast<TGIS_LayerVector*>(viewer.Get(brevant_setting.SYSTEM_GENERAL_POINTS));
    ASSERT_TRUE(points);
    // The mark is the shape added last, so the highest uid leads to it.
    TGIS_Shape* s = points->GetShape(points->GetLastUid());
    ASSERT_TRUE(s);
    // The origin of zone IX is 36°N 139°50'E: 139.75°E lies 5' (about 7.5 km) west of it.
    EXPECT_NEAR(s->GetPoint(0, 0).Y, 0.0, 5.0);
    // X is the easting, negative to the west. A degree of longitude at 36°N is about 90.2 km, and
    // 5' is a twelfth of it, about 7513 m. The parallel curves about 3 m off the axis over that
    // distance, which the tolerance on Y allows for.
    EXPECT_NEAR(s->GetPoint(0, 0).X, -7513.0, 10.0);
    EXPECT_NEAR(viewer.Center().X, s->GetPoint(0, 0).X, 1e-6);
    EXPECT_EQ(viewer.ScaleAsText(), QStringLiteral("1:1000"));
    brevant_setting = Tbrevant_setting{};
}

TEST(KivoGetLatLon, WindowHasAFixedBorder)
{
    QTemporaryDir dir;
    testsupport::TestProgramFolder folder{dir.path(), true};
    TfrmKivoGetLatLonFromKirotei w;
    w.show();
    // Equal minimum and maximum sizes are what keeps a Qt window from being resized.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_GE(w.width(), 460);
    EXPECT_GE(w.height(), 520);
}
