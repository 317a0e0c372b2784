#pragma once
// Address geocoding TfrmGoogleGeoCoding ("Googleジオコーディング"): asks a web
// geocoding service for the coordinates of an address, lists the
// latitude/longitude pairs of its reply and marks the chosen one on the main map.
//
// The service's host is the key "ホスト" of the section "Googleジオコーディング表示"
// (a bare host name means https); the API key is GOOGLEGEOCODING_APIKEY. Both
// have no built-in value. The key travels only in the request's query: it is
// never written into a message, the status bar or a log, and an address that is
// not https (plain http only to this computer) is refused before anything is sent.
//
// The request blocks the window (a local event loop that holds user input) for
// at most 30 s. UI thread only.

#include "kernel/widgets/GisViewerWnd.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TRadioGroup;

// https://<host>/maps/api/geocode/json?address=<UTF-8 percent-encoded>&key=<key>;
// the host may carry its scheme ("http://127.0.0.1:8080"). Every character but
// the unreserved ones is encoded (a blank as %20).
QUrl GeocodingRequestUrl(const QString& host, const QString& address, const QString& key);

struct TGeocodingReply {
    bool ok = false;           // the member "status" is "OK"
    QStringList lines;         // "latitude,longitude" per result, in reply order
    QString locationType;      // geometry.location_type of the last result that has one
};
TGeocodingReply ParseGeocodingReply(const QByteArray& json);

// Sends the request and waits for the whole reply (at most GeocodingTimeoutMs).
// Returns the HTTP status (200 on success) and the body in *reply; on failure
// false with *error worded from the error code and status only (Qt's own error
// text holds the address, and with it the key).
bool RequestGeocoding(const QUrl& url, const QString& method, const QByteArray& body, QByteArray* reply,
                      QString* error);
int GeocodingTimeoutMs();
void SetGeocodingTimeoutMs(int ms); // tests

// Marks the line's point on the map with a circle of size 100 in the junction
// layer, sets the scale ("1:500") and centres the map on it. Mode 0: the point
// is X longitude, Y latitude; mode 1: converted into the system of epsgText.
// False when it could not: in mode 1 after the warning
// "EPSGコードを正しく入力してください", in mode 0 silently.
bool JumpToGeocodedPoint(TGIS_ViewerWnd& viewer, const QString& line, int mode, const QString& epsgText,
                         const QString& scaleText);

class TfrmGoogleGeoCoding : public QDialog {
public:
    explicit TfrmGoogleGeoCoding(QWidget* owner = nullptr);
    ~TfrmGoogleGeoCoding() override;

    void SetViewer(TGIS_ViewerWnd* viewer) { m_viewer = viewer; }

    void bbtnStartClick();
    void bbtnDisplayLocationClick();
    void listboxIdokeidoDblClick();
    void btnClearRequestClick();
    void bbtnClearMarkClick();
    void radiogrpZahyokeiClick();

    QLineEdit* editKeyword = nullptr;
    QPushButton* bbtnStart = nullptr;
    QListWidget* listboxIdokeido = nullptr;
    QLineEdit* editLocationType = nullptr;
    QPushButton* btnClearRequest = nullptr;
    TRadioGroup* radiogrpZahyokei = nullptr;
    QGroupBox* gboxEPSGCode = nullptr;
    QLineEdit* editEPSG = nullptr;
    QComboBox* cmbJunpCurrentLayerScale = nullptr;
    QPushButton* bbtnDisplayLocation = nullptr;
    QPushButton* bbtnClearMark = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TGIS_ViewerWnd* viewer() const;
    void jumpToSelection();

    QPointer<TGIS_ViewerWnd> m_viewer;
    QString m_host;
    bool m_loaded = false;
};

extern QPointer<TfrmGoogleGeoCoding> frmGoogleGeoCoding;

// The scale items of the jump boxes of the web-map windows.
QStringList WebJumpScaleItems();
