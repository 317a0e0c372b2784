/*
 * Asks a kilometrage service for the latitude and longitude of a point on a railway line and shows
 * the answer on the map. The window's fields become a TKiloRequest, BuildKiloRequestBody turns
 * that into JSON, and PostKiloRequest sends it and waits for the reply. The reply goes into the
 * memo, and the jump button parses whatever the memo holds at that moment, so the two steps are
 * joined only by that text. Failures come back as empty or false results with a message, which the
 * window shows.
 */
#include "tools/clients/KivoGetLatLon.h"

#include "tools/clients/ClientForms.h"
#include "tools/clients/KivoKaikou.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "tools/ToolWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// WA_DeleteOnClose destroys the window when it closes, and the QPointer then turns null by itself,
// so the next show makes a new one.
QPointer<TfrmKivoGetLatLonFromKirotei> g_window;

const QString kSection = QStringLiteral("KivoLATLON");
const QString kPath = QStringLiteral("/beta/v1/search/latlon/kilo");

// Writes the fewest digits that read back as the same double, with a point as decimal sign in any
// locale: 12.5 stays 12.5.
QByteArray jsonNumber(double v)
{
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

// The first member of that name anywhere in the value, depth first.
std::optional<QJsonValue> findMember(const QJsonValue& v, const QString& name)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // An object's own member wins over nested ones: in {"a":{"Lat":1},"Lat":2} the search for
        // Lat gives 2.
        if (o.contains(name))
            return o.value(name);
        for (auto it = o.begin(); it != o.end(); ++it)
            if (auto found = findMember(it.value(), name))
                return found;
    } else if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            if (auto found = findMember(e, name))
                return found;
    }
    return std::nullopt;
}

std::optional<double> jsonCoordinate(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return ReadKivoNumber(v.toString());
    return std::nullopt;
}

// The text after the first ":" up to a following one.
QString afterColon(const QString& line)
{
    const qsizetype at = line.indexOf(u':');
    if (at < 0)
        return {};
    const QString rest = line.mid(at + 1);
    const qsizetype next = rest.indexOf(u':');
    return next < 0 ? rest : rest.left(next);
}

} // namespace

QByteArray KiloJsonString(const QString& text)
{
    QByteArray out("\"");
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"')
            out += "\\\"";
        else if (u == '\\')
            out += "\\\\";
        else if (u < 32 || u > 127)
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        else
            out += char(u);
    }
    out += '"';
    return out;
}

// Reads the ID, the kilometrage and the distance in that order and stops at the first that fails,
// so a later field cannot replace the message. The body is put together by hand, which fixes the
// order of the members.
std::optional<QByteArray> BuildKiloRequestBody(const TKiloRequest& r, QString* error)
{
    bool ok = false;
    const qlonglong id = r.ID.trimmed().toLongLong(&ok);
    if (!ok) {
        if (error)
            *error = QStringLiteral("'%1' は有効な整数値ではありません").arg(r.ID);
        return std::nullopt;
    }
    const std::optional<double> kilo = ReadKivoNumber(r.MainKilo, error);
    const std::optional<double> distance = kilo ? ReadKivoNumber(r.MainDistance, error) : std::nullopt;
    if (!kilo || !distance)
        return std::nullopt;
    QByteArray o("{");
    o += "\"ID\":" + QByteArray::number(id);
    o += ",\"MainLineCd\":" + KiloJsonString(r.MainLineCd);
    o += ",\"MainUpDownCd\":" + KiloJsonString(r.UpLine ? QStringLiteral("2") : QStringLiteral("1"));
    o += ",\"MainW\":" + KiloJsonString(r.WSection ? QStringLiteral("W") : QStringLiteral("N"));
    o += ",\"MainKilo\":" + jsonNumber(*kilo);
    // The side goes out as a bare number, -1 for right and 1 for left, while the line, direction
    // and W codes are quoted strings.
    o += ",\"MainLeftRight\":" + QByteArray(r.Right ? "-1" : "1");
    o += ",\"MainDistance\":" + jsonNumber(*distance);
    o += ",\"MainIsFrontW\":" + KiloJsonString(r.FrontW ? QStringLiteral("True") : QStringLiteral("False"));
    o += "}";
    return "{\"KiloList\":[" + o + "]}";
}

TKiloService ReadKiloService()
{
    const platform::IniFile ini(GetIniFileName());
    return {ini.ReadString(kSection, QStringLiteral("サーバー"), QString()).trimmed(),
            ini.ReadString(kSection, QStringLiteral("トークン"), QString()).trimmed()};
}

// An empty result means failure, with the reason in *error. Trailing slashes are cut because kPath
// starts with its own, so a server ending in two slashes still gives a single one before the path.
QString KiloEndpoint(const TKiloService& service, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (service.Server.isEmpty())
        return fail(QStringLiteral("キロ程サービスの接続先が設定されていません"));
    const QUrl url(service.Server);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        return fail(QStringLiteral("キロ程サービスの接続先が正しくありません: %1").arg(service.Server));
    // Over plain http the token would travel unencrypted, so http is accepted only when no token
    // is set.
    if (scheme == u"http" && !service.Token.isEmpty())
        return fail(QStringLiteral("トークンは https の接続先にしか送れません: %1").arg(service.Server));
    QString base = service.Server;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + kPath;
}

// Turns Qt's asynchronous request into a blocking call by running a local event loop until the
// reply finishes or timeoutMs milliseconds have passed. Gives the body read as UTF-8, or nullopt
// with the endpoint's or the network's error.
std::optional<QString> PostKiloRequest(const TKiloService& service, const QByteArray& body, QString* error,
                                       int timeoutMs)
{
    const QString endpoint = KiloEndpoint(service, error);
    if (endpoint.isEmpty())
        return std::nullopt;
    QNetworkAccessManager manager;
    // A redirect may never take the token from https to http.
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request{QUrl(endpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Qt drops a header whose value is a null byte array: the empty name must be a non-null one.
    request.setRawHeader("SystemName", QByteArray(""));
    request.setRawHeader("SystemToken", service.Token.toUtf8().isNull() ? QByteArray("") : service.Token.toUtf8());
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Abort makes the reply finish with an error, so a timeout ends the loop the same way as an
    // answer does and then takes the failure branch.
    QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    timer.start(timeoutMs);
    // A reply that has already finished would not signal again to end the loop. Mouse and keyboard
    // input is held back during the wait, but other events still run.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Bytes and error are copied out here, because the reply belongs to the local manager and does
    // not outlive this function.
    const QByteArray bytes = reply->readAll();
    const bool failed = reply->error() != QNetworkReply::NoError;
    const QString why = reply->errorString();
    reply->deleteLater();
    if (failed) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

std::optional<TGIS_Point> ParseLatLonReply(const QString& reply, QString* error)
{
    // One member a line, a later line overriding an earlier one.
    QString latText, lonText;
    // Quotes, commas and blanks are stripped, so the line "Lat": "35.5", becomes Lat:35.5 and
    // yields 35.5. The one-line reply {"Lat":35.5,"Lon":139.5} becomes {Lat:35.5Lon:139.5}, where
    // both texts come out as 35.5Lon; such a reply is left to the JSON reading below.
    for (QString line : reply.split(u'\n')) {
        line.remove(u' ').remove(u'\t').remove(u'\r').remove(u'"').remove(u',');
        if (line.contains(QLatin1String("Lat")))
            latText = afterColon(line);
        if (line.contains(QLatin1String("Lon")))
            lonText = afterColon(line);
    }
    QString lineError;
    const std::optional<double> y = ReadKivoNumber(latText, &lineError);
    const std::optional<double> x = y ? ReadKivoNumber(lonText, &lineError) : std::nullopt;
    if (x && y)
        return TGIS_Point(*x, *y);
    // The service answers on a single line: read that as JSON.
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &pe);
    if (pe.error == QJsonParseError::NoError && !doc.isNull()) {
        const QJsonValue root = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        const auto lat = findMember(root, QStringLiteral("Lat"));
        const auto lon = findMember(root, QStringLiteral("Lon"));
        if (lat && lon) {
            const std::optional<double> jy = jsonCoordinate(*lat);
            const std::optional<double> jx = jsonCoordinate(*lon);
            if (jx && jy)
                return TGIS_Point(*jx, *jy);
        }
    }
    // The message is the one from the line reading, even when the JSON reading failed as well.
    if (error)
        *error = lineError;
    return std::nullopt;
}

// Takes X as longitude and Y as latitude in EPSG 6668, converts them when the viewer uses another
// system, then marks and centres the point. A viewer without a coordinate system gets the values
// unconverted.
bool JumpToLatLon(TGIS_ViewerWnd& viewer, const TGIS_Point& lonLat, const QString& scaleText, QString* error)
{
    TGIS_Point at = lonLat;
    const TGIS_CSCoordinateSystemPtr to = viewer.CS();
    if (to && to->EPSG() != 6668) {
        const TGIS_CSCoordinateSystemPtr from = TGIS_CSFactory::ByEPSG(6668);
        const std::optional<TGIS_Point3D> p =
            from ? Transform(TGIS_Point3D{lonLat.X, lonLat.Y, 0}, *from, *to) : std::nullopt;
        // This return comes before the layer is touched, so a point that cannot be converted
        // leaves the map as it was.
        if (!p) {
            if (error)
                *error = QStringLiteral("座標を変換できません: %1, %2").arg(lonLat.Y).arg(lonLat.X);
            return false;
        }
        at = {p->X, p->Y};
    }
    TGIS_LayerVector* points = nullptr;
    EnsureSystemLayer(points, viewer, brevant_setting.SYSTEM_GENERAL_POINTS);
    TGIS_ParamsSectionVector mark = points->Params();
    mark.Marker.Style = TGIS_MarkerStyle::Circle;
    mark.Marker.Size = TGIS_ParamSize::FromInt(-20);
    mark.Marker.Color = RandomColor();
    AddPointShape(*points, at, QString(), QString(), &mark);
    points->RecalcExtent();
    viewer.SetCenter(at);
    viewer.SetScaleAsText(scaleText);
    viewer.InvalidateWholeMap();
    return true;
}

// ---------------------------------------------------------------- window

TfrmKivoGetLatLonFromKirotei::TfrmKivoGetLatLonFromKirotei(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKivoGetLatLonFromKirotei"));
    setWindowTitle(QStringLiteral("Kivo キロ程サービス テスト（キロ程から緯度経度を取得）"));
    setWindowFlags((windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) &
                   ~Qt::WindowMaximizeButtonHint);
    auto* params = new QGroupBox(QStringLiteral("呼び出しパラメータ"), this);
    auto* form = new QFormLayout(params);
    auto combo = [params](const char* name, const QStringList& items) {
        auto* c = new QComboBox(params);
        c->setObjectName(QLatin1String(name));
        c->addItems(items);
        return c;
    };
    auto line = [params](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, params);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    editID = line("editID", QStringLiteral("1"));
    editMainLineCd = line("editMainLineCd", QString());
    // Request reads the combo boxes by index, so the order of their items carries meaning: a moved
    // item here needs a matching change there.
    cbUpDown = combo("cbUpDown", {QStringLiteral("下り線"), QStringLiteral("上り線")});
    cbW = combo("cbW", {QStringLiteral("Ｗ区間"), QStringLiteral("W区間以外")});
    cbW->setCurrentIndex(1);
    editKilo = line("editKilo", QString());
    cbLeftRight = combo("cbLeftRight", {QStringLiteral("左"), QStringLiteral("右")});
    editDistance = line("editDistance", QStringLiteral("0"));
    cbFrontW = combo("cbFrontW", {QStringLiteral("true"), QStringLiteral("false")});
    form->addRow(QStringLiteral("ID"), editID);
    form->addRow(QStringLiteral("線区コード"), editMainLineCd);
    form->addRow(QStringLiteral("上下線コード"), cbUpDown);
    form->addRow(QStringLiteral("W区間"), cbW);
    form->addRow(QStringLiteral("キロ程"), editKilo);
    form->addRow(QStringLiteral("本線からの位置"), cbLeftRight);
    form->addRow(QStringLiteral("本線からの離れ"), editDistance);
    form->addRow(QStringLiteral("前Wフラグ"), cbFrontW);

    auto* result = new QGroupBox(QStringLiteral("リクエスト結果"), this);
    auto* resultLayout = new QVBoxLayout(result);
    memoResult = new QPlainTextEdit(result);
    memoResult->setObjectName(QStringLiteral("memoResult"));
    resultLayout->addWidget(memoResult);

    cbScale = new QComboBox(this);
    cbScale->setObjectName(QStringLiteral("cbScale"));
    for (const char* s : {"1:10", "1:25", "1:50", "1:100", "1:250", "1:500", "1:1000", "1:2500", "1:5000", "1:10000",
                          "1:25000", "1:50000", "1:100000", "1:250000", "1:500000", "1:1000000"})
        cbScale->addItem(QLatin1String(s));
    cbScale->setCurrentText(QStringLiteral("1:1000"));
    btnRequest = new QPushButton(QStringLiteral("サーバーリクエスト"), this);
    btnRequest->setObjectName(QStringLiteral("btnRequest"));
    btnJump = new QPushButton(QStringLiteral("ジャンプハイライト"), this);
    btnJump->setObjectName(QStringLiteral("btnJump"));
    // As the default button it answers the Enter key unless another button has the focus, so Enter
    // in a field jumps and sends no request.
    btnJump->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnRequest);
    bottom->addStretch();
    bottom->addWidget(new QLabel(QStringLiteral("表示縮尺"), this));
    bottom->addWidget(cbScale);
    bottom->addWidget(btnJump);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(params);
    layout->addWidget(result, 1);
    layout->addLayout(bottom);
    FixToolWindowSize(*this, 460, 520);

    connect(btnRequest, &QPushButton::clicked, this, &TfrmKivoGetLatLonFromKirotei::btnRequestClick);
    connect(btnJump, &QPushButton::clicked, this, &TfrmKivoGetLatLonFromKirotei::JumpToReturnedLatLon);
}

// Copies the widgets' state unchecked; the numeric texts are tested later in BuildKiloRequestBody.
// The choices made in the constructor give UpLine, WSection and Right false and FrontW true.
TKiloRequest TfrmKivoGetLatLonFromKirotei::Request() const
{
    TKiloRequest r;
    r.ID = editID->text();
    r.MainLineCd = editMainLineCd->text();
    r.UpLine = cbUpDown->currentIndex() == 1;
    r.WSection = cbW->currentIndex() == 0;
    r.MainKilo = editKilo->text();
    r.Right = cbLeftRight->currentIndex() == 1;
    r.MainDistance = editDistance->text();
    r.FrontW = cbFrontW->currentIndex() == 0;
    return r;
}

std::optional<QString> TfrmKivoGetLatLonFromKirotei::RequestLatLonFromKilometrage()
{
    QString why;
    const std::optional<QByteArray> body = BuildKiloRequestBody(Request(), &why);
    std::optional<QString> reply;
    if (body) {
        // The wait runs an event loop in which a close event could still arrive; the flag lets
        // closeEvent refuse it until the request is over.
        m_requesting = true;
        reply = PostKiloRequest(ReadKiloService(), *body, &why);
        m_requesting = false;
    }
    if (!reply)
        platform::showError(why);
    return reply;
}

void TfrmKivoGetLatLonFromKirotei::btnRequestClick()
{
    // After a failed request the memo keeps its earlier text, which the jump button would still
    // use.
    if (const std::optional<QString> reply = RequestLatLonFromKilometrage()) {
        memoResult->clear();
        memoResult->setPlainText(*reply);
    }
}

// Parses the memo and not a stored reply, so text typed or pasted there works as well.
void TfrmKivoGetLatLonFromKirotei::JumpToReturnedLatLon()
{
    QString why;
    const std::optional<TGIS_Point> p = ParseLatLonReply(memoResult->toPlainText(), &why);
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!p) {
        platform::showError(why);
        return;
    }
    if (viewer && !JumpToLatLon(*viewer, *p, cbScale->currentText(), &why))
        platform::showError(why);
}

void TfrmKivoGetLatLonFromKirotei::closeEvent(QCloseEvent* event)
{
    // Closing would destroy the window, because of WA_DeleteOnClose, while
    // RequestLatLonFromKilometrage is still running on it.
    if (m_requesting) {
        event->ignore();
        return;
    }
    // ShowClientWindow saves the settings only for flag 0, so a close by the user has to save them
    // here.
    SaveToolWindowSettings(*this, &SaveKivoGetLatLonSettings);
    QDialog::closeEvent(event);
}

TfrmKivoGetLatLonFromKirotei* KivoGetLatLonWindow()
{
    return g_window.data();
}

void ShowKivoGetLatLonForm(int flag)
{
    ShowClientWindow(g_window, flag, &LoadKivoGetLatLonSettings, &SaveKivoGetLatLonSettings);
}
