#pragma once
// The web-map synchronisation window TfrmGMSync ("GoogleMapシンクロ"): a web map
// page (the user's, named by the key "GMSyncページ" of the section "GMSync": a
// file or an https address) in an embedded browser beside the main map, kept in
// step with it. The page interface (InitMap, GotoLatLng, ClearMarkers,
// codeAddress, the inputs LatValue, LngValue, AddressValue) is described in
// src/views/README.md; the scripts come from GMSync.h.
//
// Scripts run asynchronously in the page: a call returns at once and what the
// page answers arrives later, on the UI thread. The page's change report is the
// three inputs' values, read every 250 ms while the window shows. The API key
// goes only into InitMap: the page's console messages are dropped, so nothing
// the page logs (the key among it) reaches standard error.
//
// UI thread only.

#include "kernel/widgets/GisViewerWnd.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWebEnginePage;
class QWebEngineView;
class TRadioGroup;

class TfrmGMSync : public QDialog {
public:
    explicit TfrmGMSync(QWidget* owner = nullptr);
    ~TfrmGMSync() override;

    void SetViewer(TGIS_ViewerWnd* viewer) { m_viewer = viewer; }

    // 0 latitude/longitude, 1 plane coordinates (radiogrpSokuchi).
    int CoordinateMode() const;
    QString EpsgText() const;

    // Shows and marks the position on the web map, then takes the page's address.
    void GotoLatLng(double latitude, double longitude);
    // Runs a script in the page; `done` (optional) gets its value.
    void RunScript(const QString& script, std::function<void(const QVariant&)> done = {});
    // Reads the page's three inputs now (what the 250 ms timer does).
    void PollPage();
    // True once the page has finished loading (and InitMap was called when the start values are set).
    bool PageReady() const { return m_pageReady; }

    void bbtnClearMarkersClick();
    void bbtnMoveGGmapFromUStationClick();
    void bbtnClearGISMarkersClick();
    void bbtnSaveIdokeidoClick();
    void bbtnSearchClick();
    void radiogrpSokuchiClick();

    QTabWidget* PageControl1 = nullptr;
    QWebEngineView* EdgeBrowser1 = nullptr;
    QToolButton* bbtnClearMarkers = nullptr;
    QToolButton* bbtnMoveGGmapFromUStation = nullptr;
    QToolButton* bbtnClearGISMarkers = nullptr;
    QLineEdit* editIdokeido = nullptr;
    QToolButton* bbtnSaveIdokeido = nullptr;
    QLineEdit* editAddressToSearch = nullptr;
    QToolButton* bbtnSearch = nullptr;
    QLineEdit* editAddressFromAPI = nullptr;
    QComboBox* cmbJumpScale = nullptr;
    QCheckBox* ckJumpDisplay = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TRadioGroup* radiogrpSokuchi = nullptr;
    QLabel* lblEPSG = nullptr;
    QLineEdit* editEPSG = nullptr;
    QLabel* ImageEpsg = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void formShow();
    void pageLoaded(bool ok);
    void positionFromPage(const QString& lat, const QString& lng, const QString& address);
    void jumpToLastSystemPoint();
    TGIS_ViewerWnd* viewer() const;

    QWebEnginePage* m_page = nullptr;
    QPointer<TGIS_ViewerWnd> m_viewer;
    QTimer m_poll;
    QString m_lastLat;
    QString m_lastLng;
    bool m_shownOnce = false;
    bool m_startValuesSet = false;
    bool m_pageReady = false;
    bool m_closing = false;
};

// The form variable: the open window, null when none.
extern QPointer<TfrmGMSync> frmGMSync;
