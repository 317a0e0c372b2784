#pragma once
// The railway client's kilometrage service: a position given as line, track,
// distance along the line and offset from the main line goes by HTTPS POST to
// "<server>/beta/v1/search/latlon/kilo" and comes back as latitude and
// longitude. The window TfrmKivoGetLatLonFromKirotei is a test client: it sends
// one position, shows the reply and jumps the main map to the point.
//
// Server and token are the keys "サーバー" and "トークン" of the settings section
// "KivoLATLON" (the window's own saver writes only its position). The token is
// never logged or shown; while one is set, only an https server is used. TLS
// is always verified. The body is built by our own ordered writer (members in
// the service's order, every character below 32 and above 127 as \uXXXX).
//
// UI thread only.

#include "kernel/GisTypes.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TGIS_ViewerWnd;

struct TKiloRequest {
    QString ID;                // an integer as typed
    QString MainLineCd;        // 線区コード
    bool UpLine = false;       // 上り線 ("2"), else 下り線 ("1")
    bool WSection = false;     // Ｗ区間 ("W"), else W区間以外 ("N")
    QString MainKilo;          // キロ程 (metres) as typed
    bool Right = false;        // 右 (-1), else 左 (1)
    QString MainDistance = QStringLiteral("0");  // 本線からの離れ (metres) as typed
    bool FrontW = true;        // 前Wフラグ: "True" / "False"
};

// A JSON string literal with quotes: '"' and '\' escaped, every UTF-16 unit
// below 32 or above 127 written \uXXXX (a pair for characters above U+FFFF).
QByteArray KiloJsonString(const QString& text);
// "{\"KiloList\":[{...}]}"; nullopt with *error (the conversion message) when
// ID is no integer or a distance no number.
std::optional<QByteArray> BuildKiloRequestBody(const TKiloRequest& request, QString* error = nullptr);

struct TKiloService {
    QString Server;  // scheme and host ("https://host[:port]")
    QString Token;
};
// From the settings file (empty values when it or the keys are missing).
TKiloService ReadKiloService();
// The endpoint, or empty with *error: no server
// ("キロ程サービスの接続先が設定されていません"), a scheme other than http(s),
// or http while a token is set.
QString KiloEndpoint(const TKiloService& service, QString* error = nullptr);

// Sends the body and waits for the reply (30 s at most); the reply text, or
// nullopt with *error (the network's reason). The token goes only into the
// "SystemToken" header.
std::optional<QString> PostKiloRequest(const TKiloService& service, const QByteArray& body, QString* error = nullptr,
                                       int timeoutMs = 30000);

// The point of a reply (X longitude, Y latitude): the reply read line by line
// (blanks, double quotes and commas removed; the text after the first ":" of a
// line holding "Lat" or "Lon"; a later line wins), else, for a reply on one line,
// the members "Lat" and "Lon" of the JSON reply wherever they are. nullopt with
// *error when either is missing or no number.
std::optional<TGIS_Point> ParseLatLonReply(const QString& reply, QString* error = nullptr);

// The point (JGD2011 longitude and latitude) in the viewer's system, marked in
// the system points layer with a circle of size -20 in a random colour; the map
// is centred on it at the scale text. False with *error when it cannot be converted.
bool JumpToLatLon(TGIS_ViewerWnd& viewer, const TGIS_Point& lonLat, const QString& scaleText, QString* error = nullptr);

class TfrmKivoGetLatLonFromKirotei : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKivoGetLatLonFromKirotei(QWidget* parent = nullptr);

    TKiloRequest Request() const;
    // The reply text, or nullopt with the message shown.
    std::optional<QString> RequestLatLonFromKilometrage();
    void btnRequestClick();
    void JumpToReturnedLatLon();

    QLineEdit* editID = nullptr;
    QLineEdit* editMainLineCd = nullptr;
    QComboBox* cbUpDown = nullptr;
    QComboBox* cbW = nullptr;
    QLineEdit* editKilo = nullptr;
    QComboBox* cbLeftRight = nullptr;
    QLineEdit* editDistance = nullptr;
    QComboBox* cbFrontW = nullptr;
    QPlainTextEdit* memoResult = nullptr;
    QComboBox* cbScale = nullptr;
    QPushButton* btnRequest = nullptr;
    QPushButton* btnJump = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_requesting = false;  // a request waits for its reply: the window stays
};

TfrmKivoGetLatLonFromKirotei* KivoGetLatLonWindow();
void ShowKivoGetLatLonForm(int flag);
