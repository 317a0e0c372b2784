/*
 * Shows the web map page beside tools that pass positions between it and the main map. The first
 * show loads the settings and the page; once the page has loaded, a timer reads its input elements
 * and puts a new position into editIdokeido, whose change handler sends it to the main map. The
 * other way, GotoLatLng runs a script in the page. Page access goes through RunScript, whose
 * answers come later, so the callbacks check that the window still exists. Polling runs from show
 * to close.
 */
#include "views/GMSyncFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/NetworkAddress.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "views/GMSync.h"
#include "views/GoogleGeoCodingFrm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

// Turns null by itself when the window is destroyed, which is what GMSyncMouseDown tests before
// using it.
QPointer<TfrmGMSync> frmGMSync;

namespace {

const QString kSection = QStringLiteral("GMSync");

// The page may log what it likes (its key among it): none of it is passed on.
class QuietPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

// Chromium will not start as root with its sandbox on (it cannot sandbox
// there): as root the sandbox is switched off before the first browser object
// exists, as the program could not show the page otherwise.
void allowBrowserAsRoot()
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QToolButton* toolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(hint);
    return b;
}

} // namespace

TfrmGMSync::TfrmGMSync(QWidget* owner) : QDialog(owner, Qt::Window)
{
    allowBrowserAsRoot();
    setObjectName(QStringLiteral("frmGMSync"));
    setWindowTitle(QStringLiteral("GoogleMapシンクロ"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(1024, 700);
    auto* top = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    top->addWidget(PageControl1, 1);

    auto* mapTab = new QWidget(PageControl1);
    auto* mapCol = new QVBoxLayout(mapTab);
    auto* bar = new QHBoxLayout;
    bbtnClearMarkers = toolButton(mapTab, "bbtnClearMarkers", QStyle::SP_DialogResetButton,
                                  QStringLiteral("GoogleMapのマークをクリア"));
    bbtnMoveGGmapFromUStation = toolButton(mapTab, "bbtnMoveGGmapFromUStation", QStyle::SP_ArrowRight,
                                           QStringLiteral("GISビューをクリックしてGoogleMapにマーク"));
    bbtnClearGISMarkers = toolButton(mapTab, "bbtnClearGISMarkers", QStyle::SP_DialogDiscardButton,
                                     QStringLiteral("GISビューのマークをクリア"));
    editIdokeido = new QLineEdit(mapTab);
    editIdokeido->setObjectName(QStringLiteral("editIdokeido"));
    bbtnSaveIdokeido = new QToolButton(mapTab);
    bbtnSaveIdokeido->setObjectName(QStringLiteral("bbtnSaveIdokeido"));
    bbtnSaveIdokeido->setText(QStringLiteral("緯度経度"));
    bar->addWidget(bbtnClearMarkers);
    bar->addWidget(bbtnMoveGGmapFromUStation);
    bar->addWidget(bbtnClearGISMarkers);
    bar->addWidget(editIdokeido, 1);
    bar->addWidget(bbtnSaveIdokeido);

    auto* addressBox = new QGroupBox(QStringLiteral("住所"), mapTab);
    auto* addressRow = new QHBoxLayout(addressBox);
    editAddressToSearch = new QLineEdit(addressBox);
    editAddressToSearch->setObjectName(QStringLiteral("editAddressToSearch"));
    // Routes the key presses of this field through eventFilter, which sees them before the field
    // does.
    editAddressToSearch->installEventFilter(this);
    bbtnSearch = toolButton(addressBox, "bbtnSearch", QStyle::SP_FileDialogContentsView, QStringLiteral("住所検索を実行する"));
    editAddressFromAPI = new QLineEdit(addressBox);
    editAddressFromAPI->setObjectName(QStringLiteral("editAddressFromAPI"));
    editAddressFromAPI->setReadOnly(true);
    // The field is read-only; the window's own background colour shows that it takes no typing.
    QPalette grey = editAddressFromAPI->palette();
    grey.setColor(QPalette::Base, palette().color(QPalette::Window));
    editAddressFromAPI->setPalette(grey);
    addressRow->addWidget(editAddressToSearch, 1);
    addressRow->addWidget(bbtnSearch);
    addressRow->addWidget(editAddressFromAPI, 1);
    bar->addWidget(addressBox, 2);

    auto* viewBox = new QGroupBox(QStringLiteral("表示設定"), mapTab);
    auto* viewRow = new QHBoxLayout(viewBox);
    cmbJumpScale = new QComboBox(viewBox);
    cmbJumpScale->setObjectName(QStringLiteral("cmbJumpScale"));
    cmbJumpScale->setEditable(true);
    cmbJumpScale->addItems(WebJumpScaleItems());
    ckJumpDisplay = new QCheckBox(QStringLiteral("自動ズーム"), viewBox);
    ckJumpDisplay->setObjectName(QStringLiteral("ckJumpDisplay"));
    viewRow->addWidget(cmbJumpScale);
    viewRow->addWidget(ckJumpDisplay);
    bar->addWidget(viewBox);
    mapCol->addLayout(bar);

    EdgeBrowser1 = new QWebEngineView(mapTab);
    EdgeBrowser1->setObjectName(QStringLiteral("EdgeBrowser1"));
    // The view is the page's parent, so deleting the view deletes the page too; the destructor
    // relies on this.
    m_page = new QuietPage(EdgeBrowser1);
    EdgeBrowser1->setPage(m_page);
    mapCol->addWidget(EdgeBrowser1, 1);
    PageControl1->addTab(mapTab, QStringLiteral("GoogleMap"));

    auto* settingsTab = new QWidget(PageControl1);
    auto* settingsCol = new QVBoxLayout(settingsTab);
    radiogrpSokuchi = new TRadioGroup(QStringLiteral("GIS側の座標系"),
                                      {QStringLiteral("緯度経度"), QStringLiteral("平面直角座標")}, settingsTab);
    radiogrpSokuchi->setObjectName(QStringLiteral("radiogrpSokuchi"));
    // Set before the signal is connected, so radiogrpSokuchiClick does not run here; the call at
    // the end of the constructor sets the EPSG row instead.
    radiogrpSokuchi->setItemIndex(0);
    settingsCol->addWidget(radiogrpSokuchi);
    auto* epsgRow = new QHBoxLayout;
    lblEPSG = new QLabel(QStringLiteral("EPSGコード"), settingsTab);
    lblEPSG->setObjectName(QStringLiteral("lblEPSG"));
    editEPSG = new QLineEdit(QStringLiteral("2448"), settingsTab);
    editEPSG->setObjectName(QStringLiteral("editEPSG"));
    ImageEpsg = new QLabel(settingsTab);
    ImageEpsg->setObjectName(QStringLiteral("ImageEpsg"));
    ImageEpsg->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    epsgRow->addWidget(lblEPSG);
    epsgRow->addWidget(editEPSG);
    epsgRow->addWidget(ImageEpsg);
    epsgRow->addStretch();
    settingsCol->addLayout(epsgRow);
    settingsCol->addStretch();
    PageControl1->addTab(settingsTab, QStringLiteral("設定"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    top->addWidget(StatusBar1);

    connect(bbtnClearMarkers, &QToolButton::clicked, this, [this] { bbtnClearMarkersClick(); });
    connect(bbtnMoveGGmapFromUStation, &QToolButton::clicked, this, [this] { bbtnMoveGGmapFromUStationClick(); });
    connect(bbtnClearGISMarkers, &QToolButton::clicked, this, [this] { bbtnClearGISMarkersClick(); });
    connect(bbtnSaveIdokeido, &QToolButton::clicked, this, [this] { bbtnSaveIdokeidoClick(); });
    connect(bbtnSearch, &QToolButton::clicked, this, [this] { bbtnSearchClick(); });
    connect(radiogrpSokuchi, &TRadioGroup::itemIndexChanged, this, [this] { radiogrpSokuchiClick(); });
    // Fires for setText as well as for typing, so a position from the page and one entered by hand
    // take the same way to the main map. Setting a text equal to the present one emits nothing and
    // sends nothing.
    connect(editIdokeido, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A text that is not two numbers sends nothing; said in the status bar,
        // not in a box, since the text changes with every key typed.
        if (!SendWebMapPointToGIS(text, CoordinateMode(), EpsgText()) && !text.isEmpty())
            StatusBar1->showMessage(QStringLiteral("緯度経度を数値として読めません"));
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { pageLoaded(ok); });
    // Four reads a second. The timer is only prepared here; showEvent starts it.
    m_poll.setInterval(250);
    connect(&m_poll, &QTimer::timeout, this, [this] { PollPage(); });
    radiogrpSokuchiClick();
    frmGMSync = this;
}

TfrmGMSync::~TfrmGMSync()
{
    // The page answers its pending scripts (and may report a load) as it goes:
    // let it go while the form is still whole, and let no answer reach it.
    m_closing = true;
    m_poll.stop();
    m_pageReady = false;
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    // Takes the page with it. Left to the base class destructor, this would happen after members
    // such as m_lastLat were already gone.
    delete EdgeBrowser1;
    EdgeBrowser1 = nullptr;
    m_page = nullptr;
}

// The viewer set on this window wins while it exists; otherwise the main one is used. The result
// can be null, so callers test it.
TGIS_ViewerWnd* TfrmGMSync::viewer() const
{
    return m_viewer ? m_viewer.data() : MainViewer();
}

int TfrmGMSync::CoordinateMode() const
{
    // Anything but the second choice, including no selection (-1), counts as latitude/longitude.
    return radiogrpSokuchi->itemIndex() == 1 ? 1 : 0;
}

QString TfrmGMSync::EpsgText() const
{
    return editEPSG->text();
}

void TfrmGMSync::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // formShow loads the page and reads the settings, so it runs for the first show only;
    // reopening the window keeps the page and its map as they were.
    if (!m_shownOnce) {
        m_shownOnce = true;
        formShow();
    }
    // Needed on each show, because closeEvent stops the timer.
    m_poll.start();
}

void TfrmGMSync::closeEvent(QCloseEvent* event)
{
    m_poll.stop();
    const QString ini = GetIniFileName();
    SaveGMSyncSettings(ini, *this);
    SaveGMSyncDefaults(ini);
    QDialog::closeEvent(event);
}

void TfrmGMSync::formShow()
{
    const QString ini = GetIniFileName();
    const QString page = platform::IniFile(ini).ReadString(kSection, QStringLiteral("GMSyncページ"), QString()).trimmed();
    // A value containing "://" is taken as an address and loaded only when
    // IsPermittedRemoteAddress accepts it. Anything else is a file path, made absolute before it
    // becomes a URL, since a relative path would not name a file there. When nothing can be loaded
    // the window still opens, with a warning.
    if (page.isEmpty()) {
        platform::showWarning(QStringLiteral("GMSyncページが設定されていません"));
    } else if (page.contains(QStringLiteral("://"))) {
        if (platform::IsPermittedRemoteAddress(page))
            m_page->load(QUrl(page));
        else
            platform::showWarning(platform::kHttpsRequiredMessage);
    } else if (QFileInfo(page).isFile()) {
        m_page->load(QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()));
    } else {
        platform::showWarning(QStringLiteral("GMSyncページが見つかりません: %1").arg(page));
    }

    // Has to come before the warnings below: a message box may run the event loop, and pageLoaded,
    // which tests m_startValuesSet, could then be called while the box is open.
    m_startValuesSet = LoadGMSyncSettings(ini, *this);
    const std::pair<const QString*, const char*> checks[] = {
        {&brevant_setting.GMSYNC_APIKEY, "GoogleAPIキーが設定されていません（取得して設定してください）"},
        {&brevant_setting.GMSYNC_START_LADITUDE, "開始の緯度が設定されていません"},
        {&brevant_setting.GMSYNC_START_LONGTITUDE, "開始の経度が設定されていません"},
        {&brevant_setting.GMSYNC_START_ZOOM, "開始のズーム値が設定されていません"},
    };
    // Each empty value gets its own message, so two missing values show two boxes; none of them
    // stops the window from opening.
    for (const auto& [field, warning] : checks)
        if (field->isEmpty())
            platform::showWarning(QString::fromUtf8(warning));
    // Loading may have changed the coordinate choice, so the EPSG row is shown or hidden again to
    // match.
    if (m_startValuesSet)
        radiogrpSokuchiClick();
}

void TfrmGMSync::pageLoaded(bool ok)
{
    if (!ok) {
        StatusBar1->showMessage(QStringLiteral("ページを読み込めませんでした"));
        return;
    }
    // Without start values InitMap is not called, yet the page still counts as ready and is
    // polled.
    if (m_startValuesSet)
        RunScript(InitMapScript(brevant_setting.GMSYNC_APIKEY, brevant_setting.GMSYNC_START_LADITUDE,
                                brevant_setting.GMSYNC_START_LONGTITUDE, brevant_setting.GMSYNC_START_ZOOM));
    // Set after InitMap has been handed to the page, so the first poll script is queued behind it.
    m_pageReady = true;
}

// Returns at once; done is called later with the script's value, or not at all when the window has
// gone or is closing. Scripts sent after each other reach the page in that order. Without a page
// the call does nothing.
void TfrmGMSync::RunScript(const QString& script, std::function<void(const QVariant&)> done)
{
    if (!m_page)
        return;
    // An empty std::function must not be called, so a script without a receiver goes through the
    // overload that has no callback.
    if (done) {
        QPointer<TfrmGMSync> self(this);
        m_page->runJavaScript(script, [self, done = std::move(done)](const QVariant& v) {
            if (self && !self->m_closing)
                done(v);
        });
    } else
        m_page->runJavaScript(script);
}

// Reads the page's inputs and acts only when the position differs from the last one taken. If the
// inputs change from 35.6, 139.7 to 35.7, 139.7, the next answer is passed on; the answers after
// it match m_lastLat and m_lastLng and stop at the test. That keeps the same point from being sent
// four times a second, and lets a position typed into editIdokeido stand until the page moves.
void TfrmGMSync::PollPage()
{
    if (!m_pageReady)
        return;
    QPointer<TfrmGMSync> self(this);
    RunScript(ReadPageInputsScript(), [self](const QVariant& v) {
        if (!self)
            return;
        const QVariantList list = v.toList();
        const QString lat = list.value(0).toString().trimmed();
        const QString lng = list.value(1).toString().trimmed();
        // Both halves are needed: with only one input filled there is no position yet, and the
        // stored pair stays as it was.
        if (lat.isEmpty() || lng.isEmpty() || (lat == self->m_lastLat && lng == self->m_lastLng))
            return;
        // Stored before the position is passed on, so an answer that arrives during that work does
        // not send the same point twice.
        self->m_lastLat = lat;
        self->m_lastLng = lng;
        self->positionFromPage(lat, lng, list.value(2).toString());
    });
}

void TfrmGMSync::positionFromPage(const QString& lat, const QString& lng, const QString& address)
{
    // Has to come first: the textChanged handler runs before setText returns, so the macro lines
    // have already been executed when jumpToLastSystemPoint looks for the newest point.
    editIdokeido->setText(lat + u',' + lng); // sends the position to the main map
    editAddressFromAPI->setText(address);
    if (ckJumpDisplay->isChecked())
        jumpToLastSystemPoint();
}

void TfrmGMSync::jumpToLastSystemPoint()
{
    TGIS_ViewerWnd* map = viewer();
    if (!map)
        return;
    TGIS_LayerVector* points = nullptr;
    EnsureSystemLayer(points, *map, brevant_setting.SYSTEM_GENERAL_POINTS);
    // A last uid of 0 or less is treated as an empty layer, with nothing to centre on.
    if (!points || points->GetLastUid() <= 0)
        return;
    // Can still be null although a last uid exists, hence the second test.
    const TGIS_Shape* shape = points->GetShape(points->GetLastUid());
    if (!shape)
        return;
    // Centre and scale are changed inside one Lock/Unlock pair, so they belong to a single update.
    // There must be no return between the two calls, or the viewer would stay locked.
    map->Lock();
    map->SetCenter(shape->Centroid());
    map->SetScaleAsText(cmbJumpScale->currentText());
    map->Unlock();
}

void TfrmGMSync::GotoLatLng(double latitude, double longitude)
{
    RunScript(GotoLatLngScript(latitude, longitude));
    QPointer<TfrmGMSync> self(this);
    // Queued behind the GotoLatLng script, so the inputs are read after that call has run. An
    // empty address leaves the field with its earlier text.
    RunScript(ReadPageInputsScript(), [self](const QVariant& v) {
        const QString address = v.toList().value(2).toString();
        if (self && !address.isEmpty())
            self->editAddressFromAPI->setText(address);
    });
}

void TfrmGMSync::bbtnClearMarkersClick()
{
    RunScript(QStringLiteral("ClearMarkers()"));
}

void TfrmGMSync::bbtnMoveGGmapFromUStationClick()
{
    if (TGIS_ViewerWnd* map = viewer())
        map->SetMode(TGIS_ViewerMode::Select);
    SetStatusMessage(QStringLiteral("メッセージ > GoogleMapで表示したい場所をクリックしてください"));
    // Arms the pick: the next mouse-down that reaches GMSyncMouseDown uses this mode and sets it
    // back to SINGLE_SELECT.
    brevant_setting.CURRENT_mode = brevant_mode::DISPLAY_GISPOINT_TO_GOOGLEMAP;
}

void TfrmGMSync::bbtnClearGISMarkersClick()
{
    TGIS_ViewerWnd* map = viewer();
    if (!map)
        return;
    // A name that finds no layer, or a layer that is not a vector layer, gives null from the cast
    // and is skipped.
    for (const QString& name : {brevant_setting.SYSTEM_GENERAL_POINTS, brevant_setting.SYSTEM_GENERAL_BUFFERS})
        if (auto* layer = dynamic_cast<TGIS_LayerVector*>(map->Get(name)))
            layer->RevertAll();
    // One redraw after both layers, rather than one for each.
    map->InvalidateWholeMap();
}

void TfrmGMSync::bbtnSaveIdokeidoClick()
{
    if (editIdokeido->text().isEmpty())
        platform::showWarning(QStringLiteral("緯度経度がありません。GoogleMap上をクリックしてから実行してください"));
}

void TfrmGMSync::bbtnSearchClick()
{
    // No answer is awaited here. A position that the page writes into its inputs after the search
    // arrives through PollPage like any other.
    RunScript(CodeAddressScript(editAddressToSearch->text()));
}

void TfrmGMSync::radiogrpSokuchiClick()
{
    // The EPSG row is shown for plane coordinates only, because the conversions in
    // latitude/longitude mode do not read the code.
    const bool plane = CoordinateMode() == 1;
    lblEPSG->setVisible(plane);
    editEPSG->setVisible(plane);
    ImageEpsg->setVisible(plane);
}

bool TfrmGMSync::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editAddressToSearch && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            bbtnSearchClick();
            // Reporting the key as handled keeps Return from travelling on to the dialog after the
            // search has started.
            return true;
        }
        // Tab is swallowed, so the focus stays in the address field; Shift+Tab arrives as
        // Key_Backtab and still moves it.
        if (key == Qt::Key_Tab)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
