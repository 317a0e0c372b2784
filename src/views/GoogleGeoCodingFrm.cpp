/*
 * Turns a typed address into listed coordinates and marks a chosen one on a map viewer. A request
 * runs from bbtnStartClick through GeocodingRequestUrl, RequestGeocoding and ParseGeocodingReply,
 * and only a reply whose status is OK replaces the list. A display click or a double click then
 * goes through jumpToSelection to JumpToGeocodedPoint, which parses the listed text again, so the
 * "latitude,longitude" form of a line ties the two halves together. The window has to be shown
 * before a request, since showEvent reads the host that bbtnStartClick checks.
 */
#include "views/GoogleGeoCodingFrm.h"

#include "kernel/widgets/GisViewerWnd.h"
#include "platform/NetworkAddress.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/vrlatlon.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The QPointer falls back to null by itself when the window is destroyed.
QPointer<TfrmGoogleGeoCoding> frmGoogleGeoCoding;

namespace {

const QString kSection = QStringLiteral("Googleジオコーディング表示");
// Milliseconds, shared by every request; 30000 gives the 30 s limit.
int g_timeoutMs = 30000;

// Shortest text that reads back as the same double, so 35.5 stays "35.5" and no digit of the reply
// is lost in the list. The decimal sign is a point in every locale, which leaves the comma free to
// separate the two numbers.
QString number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QStringList WebJumpScaleItems()
{
    return {QStringLiteral("1:10"),   QStringLiteral("1:25"),    QStringLiteral("1:50"),    QStringLiteral("1:100"),
            QStringLiteral("1:250"),  QStringLiteral("1:500"),   QStringLiteral("1:1000"),  QStringLiteral("1:2500"),
            QStringLiteral("1:5000"), QStringLiteral("1:10000"), QStringLiteral("1:25000"), QStringLiteral("1:50000")};
}

QUrl GeocodingRequestUrl(const QString& host, const QString& address, const QString& key)
{
    QString base = host.trimmed();
    // Trailing slashes go first because the path appended below begins with its own.
    while (base.endsWith(u'/'))
        base.chop(1);
    // Only a host without a scheme gets https; a written scheme is kept and judged later by
    // RequestGeocoding.
    if (!base.contains(QStringLiteral("://")))
        base = QStringLiteral("https://") + base;
    // Both values are encoded before joining, so an "&" in an address becomes %26 and cannot end
    // the parameter early.
    const QByteArray query = "address=" + QUrl::toPercentEncoding(address) + "&key=" + QUrl::toPercentEncoding(key);
    // The text is already percent-encoded, hence fromEncoded; StrictMode gives an invalid URL for
    // malformed input instead of repairing it.
    return QUrl::fromEncoded(base.toUtf8() + "/maps/api/geocode/json?" + query, QUrl::StrictMode);
}

// Anything but a JSON object with the status "OK" comes back with ok false and no lines. Members
// of the wrong type read as empty values, so an odd reply yields fewer lines rather than an error.
TGeocodingReply ParseGeocodingReply(const QByteArray& json)
{
    TGeocodingReply r;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return r;
    const QJsonObject top = doc.object();
    if (top.value(QStringLiteral("status")).toString() != u"OK")
        return r;
    r.ok = true;
    for (const QJsonValue& v : top.value(QStringLiteral("results")).toArray()) {
        const QJsonObject geometry = v.toObject().value(QStringLiteral("geometry")).toObject();
        const QJsonObject location = geometry.value(QStringLiteral("location")).toObject();
        const QJsonValue lat = location.value(QStringLiteral("lat"));
        const QJsonValue lng = location.value(QStringLiteral("lng"));
        // A result without two numeric coordinates adds no line, yet its location type below still
        // counts. The number of lines can therefore be smaller than the number of results.
        if (lat.isDouble() && lng.isDouble())
            r.lines << number(lat.toDouble()) + u',' + number(lng.toDouble());
        const QJsonValue type = geometry.value(QStringLiteral("location_type"));
        if (type.isString())
            r.locationType = type.toString();
    }
    return r;
}

int GeocodingTimeoutMs()
{
    return g_timeoutMs;
}

void SetGeocodingTimeoutMs(int ms)
{
    // Takes effect with the next request; a running one keeps the timer it started with.
    g_timeoutMs = ms;
}

bool RequestGeocoding(const QUrl& url, const QString& method, const QByteArray& body, QByteArray* reply,
                      QString* error)
{
    // Checked before the manager exists, so a refused address causes no traffic.
    if (!platform::IsPermittedRemoteAddress(url)) {
        if (error)
            *error = platform::kHttpsRequiredMessage;
        return false;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Every hop of a redirect must pass the same rule as the first address
    // (the key travels with the request).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Zero turns off Qt's own transfer timeout, leaving the timer below as the single limit for
    // the whole exchange, redirects included.
    request.setTransferTimeout(0);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* r = manager.sendCustomRequest(request, method.toLatin1(), body);
    bool refusedRedirect = false;
    // Under the user-verified policy the reply waits at each redirect until redirectAllowed is
    // emitted. The flag is set before abort, because abort ends the reply at once and the code
    // after the loop must tell a refusal from an ordinary failure.
    QObject::connect(r, &QNetworkReply::redirected, r, [r, &refusedRedirect](const QUrl& to) {
        if (platform::IsPermittedRemoteAddress(to)) {
            Q_EMIT r->redirectAllowed();
        } else {
            refusedRedirect = true;
            r->abort();
        }
    });
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // Set before abort for the same reason: the aborted reply also carries an error code, and
        // the flag picks the timeout message.
        timedOut = true;
        r->abort();
        loop.quit();
    });
    timer.start(g_timeoutMs);
    // Input waits meanwhile: the window must not take a second request.
    if (!r->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Status, error and body are taken while the reply is still alive. The status is 0 when no
    // HTTP answer arrived.
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError code = r->error();
    const QByteArray data = r->readAll();
    r->deleteLater();
    // The two flags are tested ahead of the general error, since both cases abort the reply and
    // would otherwise be reported as a communication error.
    if (refusedRedirect) {
        if (error)
            *error = platform::kHttpsRequiredMessage;
        return false;
    }
    if (timedOut) {
        if (error)
            *error = QStringLiteral("ジオコーディングの応答がありません (%1 秒)").arg(g_timeoutMs / 1000.0);
        return false;
    }
    // Only 200 counts as success, so a 204 fails too. A 403 is worded with its HTTP status, while
    // a failed connection has status 0 and shows Qt's error number.
    if (code != QNetworkReply::NoError || status != 200) {
        if (error)
            *error = status > 0 ? QStringLiteral("ジオコーディングの要求に失敗しました (HTTP %1)").arg(status)
                                : QStringLiteral("ジオコーディングの要求に失敗しました (通信エラー %1)").arg(int(code));
        return false;
    }
    if (reply)
        *reply = data;
    return true;
}

bool JumpToGeocodedPoint(TGIS_ViewerWnd& viewer, const QString& line, int mode, const QString& epsgText,
                         const QString& scaleText)
{
    // value() gives an empty string for a missing field, so a line without a comma fails the
    // number check instead of reading out of range.
    const QStringList f = line.split(u',');
    bool okLat = false, okLng = false;
    const double lat = f.value(0).trimmed().toDouble(&okLat);
    const double lng = f.value(1).trimmed().toDouble(&okLng);
    TGIS_Point3D point;
    if (mode == 1) {
        bool okCode = false;
        const int code = epsgText.trimmed().toInt(&okCode);
        std::optional<TGIS_Point3D> p;
        // The conversion takes latitude first, unlike the viewer's points. Unreadable coordinates,
        // an unreadable code and a failed conversion all leave p empty and end in the one warning.
        if (okCode && okLat && okLng)
            p = LatLonToProjected(code, TGIS_Point3D(lat, lng));
        if (!p) {
            platform::showWarning(QStringLiteral("EPSGコードを正しく入力してください"));
            return false;
        }
        point = *p;
    } else {
        if (!okLat || !okLng)
            return false;
        // X is the longitude and Y the latitude, as everywhere else in the
        // kernel: a listed line is latitude first.
        point = TGIS_Point3D(lng, lat);
    }
    // The top byte is masked off so that only the colour itself is compared. A white background
    // gets a black mark, a black one a white mark, and any other 0xFF0000FF, which keeps the mark
    // visible on the two plain backgrounds.
    const TGIS_Color bg = viewer.Color() & 0x00FFFFFFu;
    const TGIS_Color color = bg == 0x00FFFFFFu ? 0xFF000000u : bg == 0 ? 0xFFFFFFFFu : 0xFF0000FFu;
    AddJunctionMark(viewer, point, int(TGIS_MarkerStyle::Circle), 100, color, 0);
    viewer.SetScaleAsText(scaleText);
    viewer.SetCenter(TGIS_Point(point.X, point.Y));
    return true;
}

TfrmGoogleGeoCoding::TfrmGoogleGeoCoding(QWidget* owner) : QDialog(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmGoogleGeoCoding"));
    setWindowTitle(QStringLiteral("Googleジオコーディング"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    auto* grid = new QGridLayout(this);

    grid->addWidget(new QLabel(QStringLiteral("住所"), this), 0, 0);
    editKeyword = new QLineEdit(this);
    editKeyword->setObjectName(QStringLiteral("editKeyword"));
    grid->addWidget(editKeyword, 0, 1, 1, 2);
    bbtnStart = new QPushButton(QStringLiteral("リクエスト"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    // Makes Enter in the address field start the request.
    bbtnStart->setDefault(true);
    bbtnStart->setAutoDefault(true);
    grid->addWidget(bbtnStart, 0, 3);

    grid->addWidget(new QLabel(QStringLiteral("結果座標"), this), 1, 0);
    listboxIdokeido = new QListWidget(this);
    listboxIdokeido->setObjectName(QStringLiteral("listboxIdokeido"));
    grid->addWidget(listboxIdokeido, 1, 1, 2, 2);
    btnClearRequest = new QPushButton(QStringLiteral("クリア"), this);
    btnClearRequest->setObjectName(QStringLiteral("btnClearRequest"));
    grid->addWidget(btnClearRequest, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("タイプ"), this), 3, 0);
    editLocationType = new QLineEdit(this);
    editLocationType->setObjectName(QStringLiteral("editLocationType"));
    grid->addWidget(editLocationType, 3, 1, 1, 2);

    radiogrpZahyokei =
        new TRadioGroup(QStringLiteral("座標系"), {QStringLiteral("緯度経度"), QStringLiteral("平面直角")}, this);
    radiogrpZahyokei->setObjectName(QStringLiteral("radiogrpZahyokei"));
    radiogrpZahyokei->setItemIndex(0);
    grid->addWidget(radiogrpZahyokei, 4, 0, 1, 2);
    gboxEPSGCode = new QGroupBox(QStringLiteral("EPSGコード"), this);
    gboxEPSGCode->setObjectName(QStringLiteral("gboxEPSGCode"));
    auto* epsgRow = new QHBoxLayout(gboxEPSGCode);
    editEPSG = new QLineEdit(QStringLiteral("2448"), gboxEPSGCode);
    editEPSG->setObjectName(QStringLiteral("editEPSG"));
    epsgRow->addWidget(editEPSG);
    grid->addWidget(gboxEPSGCode, 4, 2, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("縮尺"), this), 5, 0);
    cmbJunpCurrentLayerScale = new QComboBox(this);
    cmbJunpCurrentLayerScale->setObjectName(QStringLiteral("cmbJunpCurrentLayerScale"));
    // Editable, so a scale outside the list can be typed; the text is handed on unchanged to
    // SetScaleAsText.
    cmbJunpCurrentLayerScale->setEditable(true);
    cmbJunpCurrentLayerScale->addItems(WebJumpScaleItems());
    cmbJunpCurrentLayerScale->setCurrentText(QStringLiteral("1:500"));
    grid->addWidget(cmbJunpCurrentLayerScale, 5, 1);
    bbtnDisplayLocation = new QPushButton(QStringLiteral("表示する"), this);
    bbtnDisplayLocation->setObjectName(QStringLiteral("bbtnDisplayLocation"));
    grid->addWidget(bbtnDisplayLocation, 5, 2);
    bbtnClearMark = new QPushButton(QStringLiteral("マーククリア"), this);
    bbtnClearMark->setObjectName(QStringLiteral("bbtnClearMark"));
    grid->addWidget(bbtnClearMark, 5, 3);

    connect(bbtnStart, &QPushButton::clicked, this, [this] { bbtnStartClick(); });
    connect(bbtnDisplayLocation, &QPushButton::clicked, this, [this] { bbtnDisplayLocationClick(); });
    connect(listboxIdokeido, &QListWidget::itemDoubleClicked, this, [this] { listboxIdokeidoDblClick(); });
    connect(btnClearRequest, &QPushButton::clicked, this, [this] { btnClearRequestClick(); });
    connect(bbtnClearMark, &QPushButton::clicked, this, [this] { bbtnClearMarkClick(); });
    connect(radiogrpZahyokei, &TRadioGroup::itemIndexChanged, this, [this] { radiogrpZahyokeiClick(); });
    // The index was set before the signal was connected, so the EPSG box is brought into step by
    // hand.
    radiogrpZahyokeiClick();
    frmGoogleGeoCoding = this;
}

TfrmGoogleGeoCoding::~TfrmGoogleGeoCoding() = default;

// The viewer given by SetViewer wins while it lives; once it is destroyed the QPointer is null and
// the main viewer takes over. The result can be null, so callers test it.
TGIS_ViewerWnd* TfrmGoogleGeoCoding::viewer() const
{
    return m_viewer ? m_viewer.data() : MainViewer();
}

void TfrmGoogleGeoCoding::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Settings load on the first show only, so hiding and showing again keeps what the user
    // entered. The radio handler runs once more because the loaded values may change the
    // coordinate system.
    if (!m_loaded) {
        m_loaded = true;
        LoadGoogleGeoCodingSettings(GetIniFileName(), *this);
        radiogrpZahyokeiClick();
    }
    // Read on every show, so a host edited in the ini file applies when the window is next shown.
    m_host = platform::IniFile(GetIniFileName()).ReadString(kSection, QStringLiteral("ホスト"), QString()).trimmed();
}

void TfrmGoogleGeoCoding::closeEvent(QCloseEvent* event)
{
    SaveGoogleGeoCodingSettings(GetIniFileName(), *this);
    QDialog::closeEvent(event);
}

void TfrmGoogleGeoCoding::radiogrpZahyokeiClick()
{
    gboxEPSGCode->setVisible(radiogrpZahyokei->itemIndex() == 1);
}

// Each failure returns before the list is touched, so the earlier results stay usable. Key and
// host are checked first, and an empty one ends in a warning without a request.
void TfrmGoogleGeoCoding::bbtnStartClick()
{
    const QString key = brevant_setting.GOOGLEGEOCODING_APIKEY;
    if (key.isEmpty()) {
        platform::showWarning(QStringLiteral("GoogleAPIキーが設定されていません"));
        return;
    }
    if (m_host.isEmpty()) {
        platform::showWarning(QStringLiteral("ジオコーディングのホストが設定されていません"));
        return;
    }
    QByteArray reply;
    QString error;
    if (!RequestGeocoding(GeocodingRequestUrl(m_host, editKeyword->text(), key), QStringLiteral("GET"), {}, &reply,
                          &error)) {
        platform::showError(error);
        return;
    }
    const TGeocodingReply parsed = ParseGeocodingReply(reply);
    if (!parsed.ok)
        return; // not OK: nothing changes, as the service's own answer says enough
    listboxIdokeido->clear();
    listboxIdokeido->addItems(parsed.lines);
    if (!parsed.locationType.isEmpty())
        editLocationType->setText(parsed.locationType);
}

// Checks the line here as well because JumpToGeocodedPoint fails silently in mode 0 and would
// blame the EPSG code in mode 1. With no current item the line is empty and the coordinate warning
// appears.
void TfrmGoogleGeoCoding::jumpToSelection()
{
    const QListWidgetItem* item = listboxIdokeido->currentItem();
    const QString line = item ? item->text() : QString();
    const QStringList f = line.split(u',');
    bool okLat = false, okLng = false;
    f.value(0).trimmed().toDouble(&okLat);
    f.value(1).trimmed().toDouble(&okLng);
    if (!item || !okLat || !okLng) {
        platform::showWarning(QStringLiteral("座標を取得できませんでした"));
        return;
    }
    if (TGIS_ViewerWnd* map = viewer())
        JumpToGeocodedPoint(*map, line, radiogrpZahyokei->itemIndex(), editEPSG->text(),
                            cmbJunpCurrentLayerScale->currentText());
}

void TfrmGoogleGeoCoding::bbtnDisplayLocationClick()
{
    jumpToSelection();
}

void TfrmGoogleGeoCoding::listboxIdokeidoDblClick()
{
    jumpToSelection();
}

// Empties the list only; marks on the map are removed by bbtnClearMarkClick.
void TfrmGoogleGeoCoding::btnClearRequestClick()
{
    listboxIdokeido->clear();
}

void TfrmGoogleGeoCoding::bbtnClearMarkClick()
{
    if (TGIS_ViewerWnd* map = viewer())
        ClearJunctionLayer(*map);
}
