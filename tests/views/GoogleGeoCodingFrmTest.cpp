// Address geocoding: the request address, the reply list, the jump on a real
// viewer, and the requests against a server on 127.0.0.1 - after every failure
// the key is neither on standard error nor in a message.

#include "views/GoogleGeoCodingFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/NetworkAddress.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/vrlatlon.h"
#include "support/LocalWebServer.h"
#include "support/Patience.h"
#include "support/TestProgramFolder.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks address geocoding at three levels: the functions that build the request address and read
// the reply, the window's start button against a local server, and the jump that marks a point in
// a viewer. The window tests share a fixture whose server picks its answer from the decoded
// address, so a test selects an outcome by the word it types. Each request runs to its end inside
// the click, after which list, messages and captured standard error can be checked at once. The
// two-entry reply below is both the parser's input and the server's success body.
const QByteArray kTwoResults = R"({"results":[
 {"formatted_address":"東京駅","geometry":{"location":{"lat":35.681236,"lng":139.767125},"location_type":"ROOFTOP",
  "viewport":{"northeast":{"lat":35.6825,"lng":139.7684},"southwest":{"lat":35.6798,"lng":139.7657}}}},
 {"formatted_address":"丸の内},location:9,9","geometry":{"location":{"lat":35.6812,"lng":139.7671},
  "location_type":"APPROXIMATE"}}],"status":"OK"})";

TEST(GeocodingRequestUrl, EncodesEveryReservedCharacterAndBlanksAsPercent20)
{
    struct Case {
        const char* address;
        const char* query;
    };
    // Left raw, an ampersand or an equals sign would split the query and a hash would end it. The
    // plus in the key must become %2B because a bare plus in a query can be read as a blank.
    // Non-ASCII text is escaped byte by byte from UTF-8, so 東 gives %E6%9D%B1.
    const Case cases[] = {
        {"Tokyo Station", "address=Tokyo%20Station&key=K%2B1"},
        {"東京都 千代田区", "address=%E6%9D%B1%E4%BA%AC%E9%83%BD%20%E5%8D%83%E4%BB%A3%E7%94%B0%E5%8C%BA&key=K%2B1"},
        {"a+b&c=d/e?f#g", "address=a%2Bb%26c%3Dd%2Fe%3Ff%23g&key=K%2B1"},
        {"1-2_3.4~", "address=1-2_3.4~&key=K%2B1"},
    };
    for (const Case& c : cases) {
        // The host has no scheme and ends in a slash: https is put in front, and the slash must
        // not be doubled before the path.
        const QUrl url = GeocodingRequestUrl(QStringLiteral("maps.example.com/"), QString::fromUtf8(c.address),
                                             QStringLiteral("K+1"));
        EXPECT_EQ(url.toEncoded(), "https://maps.example.com/maps/api/geocode/json?" + QByteArray(c.query)) << c.address;
    }
    // A scheme written in the host setting is kept, port included, which is what lets the window
    // tests reach a plain local server.
    EXPECT_EQ(GeocodingRequestUrl(QStringLiteral("http://127.0.0.1:81"), QStringLiteral("x"), QStringLiteral("k")).toEncoded(),
              "http://127.0.0.1:81/maps/api/geocode/json?address=x&key=k");
}

TEST(ParseGeocodingReply, ListsLocationsInOrderAndTakesTheType)
{
    const TGeocodingReply r = ParseGeocodingReply(kTwoResults);
    EXPECT_TRUE(r.ok);
    // The second address contains text that looks like a location member, so a parser that
    // searched the raw text instead of the JSON structure could list 9,9. Each line is latitude
    // first, and the type comes from the last result, not from the first one's ROOFTOP.
    EXPECT_EQ(r.lines, (QStringList{QStringLiteral("35.681236,139.767125"), QStringLiteral("35.6812,139.7671")}));
    EXPECT_EQ(r.locationType, QStringLiteral("APPROXIMATE"));

    // Four ways to fail: a status other than OK, an OK status in a document cut short, a root that
    // is an array, and no bytes at all.
    for (const QByteArray& bad : {QByteArray(R"({"results":[],"status":"ZERO_RESULTS"})"),
                                  QByteArray(R"({"status":"OK","results":[)"), QByteArray("[1,2]"), QByteArray()}) {
        EXPECT_FALSE(ParseGeocodingReply(bad).ok) << bad.constData();
    }
    // The status is the member of that name, wherever it stands.
    EXPECT_TRUE(ParseGeocodingReply(R"({"status":"OK","extra":1,"results":[]})").ok);
}

// Members are built in the order they are declared and destroyed in reverse. The program folder is
// therefore in place before the form is built, and the form goes before the viewer it was given.
class GeocodingWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        // The server must already be listening here, since its address is written to the settings
        // file.
        setHost(server.url(QString()));
        brevant_setting.GOOGLEGEOCODING_APIKEY = QString::fromLatin1(kKey);
        // Every answer comes in time however busy the machine; the time-out
        // case sets a short one of its own.
        SetGeocodingTimeoutMs(testsupport::kPatienceMs);
        viewer.resize(400, 300);
        form.SetViewer(&viewer);
    }
    // The time-out and the key are global and outlive the fixture, so they are reset for whatever
    // test runs next.
    void TearDown() override
    {
        SetGeocodingTimeoutMs(30000);
        brevant_setting.GOOGLEGEOCODING_APIKEY.clear();
    }
    // Changes the host by way of the settings file. The file has to be saved before the form is
    // shown, or the form would read the previous host.
    void setHost(const QString& host)
    {
        platform::IniFile ini(GetIniFileName());
        ini.WriteString(QStringLiteral("Googleジオコーディング表示"), QStringLiteral("ホスト"), host);
        ASSERT_TRUE(ini.save());
        form.show(); // the window reads the host when shown
        form.hide();
    }
    // One request; whatever went to standard error meanwhile.
    std::string request(const char* address)
    {
        form.editKeyword->setText(QString::fromUtf8(address));
        testing::internal::CaptureStderr();
        // The click returns only when the request is over, so the capture around it covers the
        // whole exchange.
        form.bbtnStartClick();
        return testing::internal::GetCapturedStderr();
    }
    // Looks at the messages recorded so far, so call it before messages.clear().
    void expectNoKeyIn(const std::string& err)
    {
        EXPECT_EQ(err.find(kKey), std::string::npos);
        for (const QString& t : messages.texts())
            EXPECT_FALSE(t.contains(QLatin1String(kKey))) << t.toStdString();
    }

    // Holds only letters, digits and hyphens, which percent-encoding leaves alone. A plain search
    // therefore finds it inside an encoded address too.
    static constexpr const char* kKey = "SECRET-KEY-4711";
    QTemporaryDir dir;
    testsupport::TestProgramFolder folder{dir.path()};
    webtest::LocalWebServer server{[](const webtest::Request& r) -> webtest::Response {
        const QString address = r.query.queryItemValue(QStringLiteral("address"), QUrl::FullyDecoded);
        if (r.path != u"/maps/api/geocode/json")
            return {404, "text/plain", "no"};
        if (address == u"東京駅")
            return {200, "application/json", kTwoResults};
        if (address == u"none")
            return {200, "application/json", R"({"results":[],"status":"ZERO_RESULTS"})"};
        if (address == u"broken")
            return {200, "application/json", R"({"status":"OK","results":[{"geometry":)"};
        if (address == u"moved")
            return {302, "text/plain", "", 0, {{"Location", "http://maps.example.com/maps/api/geocode/json?address=x"}}};
        // A relative target whose address decodes to 東京駅, so following it ends in the success
        // branch above.
        if (address == u"here")
            return {302, "text/plain", "", 0, {{"Location", "/maps/api/geocode/json?address=%E6%9D%B1%E4%BA%AC%E9%A7%85"}}};
        if (address == u"slow")
            return {200, "application/json", kTwoResults, 3000};
        // Any other address gets an error whose body contains the key, so a message quoting the
        // reply body would be caught.
        return {500, "text/plain", "SECRET-KEY-4711 failed"};
    }};
    platform::ScopedMessageFake messages;
    TGIS_ViewerWnd viewer;
    TfrmGoogleGeoCoding form;
};

TEST_F(GeocodingWindowTest, AnOkReplyFillsTheListAndTheType)
{
    expectNoKeyIn(request("東京駅"));
    ASSERT_EQ(form.listboxIdokeido->count(), 2);
    EXPECT_EQ(form.listboxIdokeido->item(0)->text(), QStringLiteral("35.681236,139.767125"));
    EXPECT_EQ(form.editLocationType->text(), QStringLiteral("APPROXIMATE"));
    EXPECT_TRUE(messages.texts().isEmpty());
    const QList<QByteArray> sent = server.requests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].startsWith("/maps/api/geocode/json?address=%E6%9D%B1%E4%BA%AC%E9%A7%85&key=SECRET-KEY-4711"));
}

TEST_F(GeocodingWindowTest, FailuresChangeNothingAndNeverShowTheKey)
{
    // Fills the list with two lines first; without them an unchanged list could not be told from
    // an empty one.
    expectNoKeyIn(request("東京駅"));
    struct Case {
        const char* address;
        bool message;
        int timeoutMs; // "slow" answers after 3 s
    };
    // Replies that arrive with HTTP 200 but hold no usable result stay silent, while a time-out or
    // an HTTP error gives one message. The slow case allows 400 ms for an answer delayed by 3000
    // ms.
    for (const Case& c : {Case{"none", false, testsupport::kPatienceMs}, Case{"broken", false, testsupport::kPatienceMs},
                          Case{"slow", true, 400}, Case{"error", true, testsupport::kPatienceMs}}) {
        SCOPED_TRACE(c.address);
        SetGeocodingTimeoutMs(c.timeoutMs);
        messages.clear();
        const std::string err = request(c.address);
        expectNoKeyIn(err);
        EXPECT_EQ(form.listboxIdokeido->count(), 2);
        EXPECT_EQ(messages.texts().size(), c.message ? 1 : 0);
    }
    messages.clear();
    request("error");
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("HTTP 500")));
}

TEST_F(GeocodingWindowTest, RefusesAPlainHttpRemoteHostAndAMissingKeyWithoutARequest)
{
    setHost(QStringLiteral("http://maps.example.com"));
    expectNoKeyIn(request("東京駅"));
    EXPECT_EQ(messages.texts(), QStringList{platform::kHttpsRequiredMessage});

    messages.clear();
    // Back to a permitted host, so that the missing key is the only reason left to refuse.
    setHost(server.url(QString()));
    brevant_setting.GOOGLEGEOCODING_APIKEY.clear();
    request("東京駅");
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("GoogleAPIキーが設定されていません")});
    // Covers both halves of the test: neither refusal sent anything to the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(GeocodingWindowTest, AnUntrustedCertificateIsAFailure)
{
    webtest::LocalWebServer tls([](const webtest::Request&) { return webtest::Response{200, "application/json", kTwoResults}; },
                                true);
    ASSERT_TRUE(tls.listening());
    setHost(tls.url(QString()));
    expectNoKeyIn(request("東京駅"));
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(form.listboxIdokeido->count(), 0);
    // The key travels in the query, so the connection has to fail before any request is sent.
    EXPECT_TRUE(tls.requests().isEmpty());
}

TEST_F(GeocodingWindowTest, RedirectsFollowOnlyToPermittedAddresses)
{
    expectNoKeyIn(request("moved"));
    // The redirect target meets the same rule as a configured host: plain http to a remote machine
    // is refused with the same message.
    EXPECT_EQ(messages.texts(), QStringList{platform::kHttpsRequiredMessage});
    EXPECT_EQ(form.listboxIdokeido->count(), 0);

    messages.clear();
    expectNoKeyIn(request("here"));
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(form.listboxIdokeido->count(), 2);
}

TEST_F(GeocodingWindowTest, JumpsMarkTheLineInBothModes)
{
    const QString line = QStringLiteral("35.681236,139.767125");
    // Mode 0 takes the line's numbers as degrees and needs no EPSG code.
    ASSERT_TRUE(JumpToGeocodedPoint(viewer, line, 0, QString(), QStringLiteral("1:500")));
    auto* junc = dynamic_cast<TGIS_LayerVector*>(viewer.Get(brevant_setting.SYSTEM_GENERAL_JUNC));
    ASSERT_NE(junc, nullptr);
    ASSERT_EQ(junc->ShapeCount(), 1);
    const TGIS_Point p = junc->GetShape(junc->GetLastUid())->Centroid();
    EXPECT_DOUBLE_EQ(p.X, 139.767125); // X is the longitude
    EXPECT_DOUBLE_EQ(p.Y, 35.681236);
    EXPECT_NEAR(viewer.Center().X, 139.767125, 1e-9);

    // The expected plane position comes from the same conversion, called with latitude first and
    // EPSG code 2451.
    const auto plane = LatLonToProjected(2451, TGIS_Point3D(35.681236, 139.767125));
    ASSERT_TRUE(plane);
    ASSERT_TRUE(JumpToGeocodedPoint(viewer, line, 1, QStringLiteral("2451"), QStringLiteral("1:500")));
    EXPECT_EQ(junc->ShapeCount(), 2); // added, not replacing
    const TGIS_Point q = junc->GetShape(junc->GetLastUid())->Centroid();
    EXPECT_NEAR(q.X, plane->X, 1e-6);
    EXPECT_NEAR(q.Y, plane->Y, 1e-6);
    EXPECT_NEAR(viewer.Center().Y, plane->Y, 1e-6);
    EXPECT_TRUE(messages.texts().isEmpty());

    // One code is no number and the other names no usable system; both end in the same message.
    for (const char* code : {"abc", "999999"}) {
        messages.clear();
        EXPECT_FALSE(JumpToGeocodedPoint(viewer, line, 1, QString::fromLatin1(code), QStringLiteral("1:500")));
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("EPSGコードを正しく入力してください")});
    }
    messages.clear();
    // A line that cannot be read fails silently here. The message about missing coordinates comes
    // from the window's button, checked below.
    EXPECT_FALSE(JumpToGeocodedPoint(viewer, QStringLiteral("x,y"), 0, QString(), QStringLiteral("1:500")));
    EXPECT_TRUE(messages.texts().isEmpty());

    // The window's own check of the selection.
    form.listboxIdokeido->clear();
    form.bbtnDisplayLocationClick();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("座標を取得できませんでした")});
}

TEST_F(GeocodingWindowTest, TheEpsgGroupShowsOnlyInPlaneMode)
{
    // The form itself is hidden at this point, so isVisible() would be false in both modes.
    // isHidden() reads the group's own state.
    form.radiogrpZahyokei->setItemIndex(0);
    EXPECT_TRUE(form.gboxEPSGCode->isHidden());
    form.radiogrpZahyokei->setItemIndex(1);
    EXPECT_FALSE(form.gboxEPSGCode->isHidden());
}

} // namespace
