/*
 * Builds the main window around one map viewer, GIS, and turns the signals of buttons, viewers and
 * keys into calls on the viewer and the tool modules. Mouse events of the viewer are packed into a
 * ToolEvent and go to the bus m_events, which passes them to the registered handlers. The
 * constructor lays out and connects the widgets; FormCreate runs after it, loads the settings,
 * takes the single-instance lock and carries out the arguments or holds them for loginSucceeded.
 * Closing runs through closeEvent and FormClose, which save the layers before the settings. State
 * shared with the tools lives in brevant_setting, and m_kept carries loaded settings over to the
 * next save.
 */
#include "app/MainFrm.h"

#include "app/AddLayerFromFile.h"
#include "app/AutoTerminate.h"
#include "app/BarPictures.h"
#include "app/MainCloseSave.h"
#include "app/CommandFrm.h"
#include "app/DatabaseLink.h"
#include "app/ExternalRelation.h"
#include "app/CommandServer.h"
#include "app/EnglishCaptions.h"
#include "app/CurrentShape.h"
#include "app/MainFileCommands.h"
#include "app/MainFileDialogs.h"
#include "app/MainKeys.h"
#include "app/MainMenus.h"
#include "app/MainMouse.h"
#include "app/MainSearch.h"
#include "app/MainSmallForms.h"
#include "app/MainStartup.h"
#include "app/MainStatusBar.h"
#include "app/MainView.h"
#include "app/UpdateCheck.h"
#include "app/VersionFrm.h"
#include "app/MainViewerHandlers.h"
#include "app/MainWindowStyle.h"
#include "app/ProjectFile.h"
#include "shared/WindowPlacement.h"
#include "data/users/AuthUserFrm.h"
#include "data/layers/AttributeEditFrm.h"
#include "data/selection/SearchElement.h"
#include "data/selection/SearchResults.h"
#include "data/selection/SelectElementFrm.h"
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlAttributes.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisControlScale.h"
#include "kernel/widgets/GisEditor.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "platform/ipc/IpcClient.h"
#include "platform/ipc/IpcEndpoint.h"
#include "platform/ipc/IpcServer.h"
#include "platform/widgets/TFlowLayout.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/SettingsViewer.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/env.h"
#include "shared/progressFrm.h"
#include "shared/unit_maptip.h"
#include "tools/input/ActiveGridFrm.h"
#include "tools/input/SnapTrace.h"
#include "views/PrintFrm.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

#include <utility>

// Null before the window is constructed and again after it is destroyed, so code that can run
// outside that span has to test it.
TfrmMain* frmMain = nullptr;

namespace {

// 600000 ms are ten minutes between two looks at the auto-terminate file.
constexpr int kAutoTerminatePollMs = 600000;
// The pause before a hint shows, also when the pointer moves on to the next control.
constexpr int kHintPauseMs = 50;
const QString kTopic = QStringLiteral("DdeBrevant");

// Lets repaints, timers and queued calls run in the middle of a long step, while mouse and key
// input stays queued until later. No click can therefore start a command from inside the caller,
// but timers do fire, so the caller's state must be consistent before the call.
void pumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Captions may carry '\r' as their line break, as "再全\r描画" does; it becomes '\n', where Qt breaks
// the text. All buttons share the height of 39 pixels, so the rows stay even when the bar wraps.
QToolButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint, int width)
{
    auto* b = new QToolButton(parent);
    // The object name is a key and not only a label: showPicture fetches the picture by it, and
    // setViewButtonVisible finds the button by it. Renaming a button means changing those users
    // too.
    b->setObjectName(QLatin1String(name));
    QString text = caption;
    b->setText(text.replace(QLatin1Char('\r'), QLatin1Char('\n')));
    b->setToolTip(hint);
    b->setFixedSize(width, 39);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// Every button of the bar but the side-panel one has a picture: beside its
// caption, or in its place when it has none.
void showPicture(QToolButton* b)
{
    b->setIcon(BarPicture(b->objectName()));
    b->setIconSize(QSize(kBarPictureSize, kBarPictureSize));
    // Reads the caption, so makeButton must have set it before. bbtnVUndo with its empty caption
    // shows the picture alone, bbtnPan shows picture and text.
    b->setToolButtonStyle(b->text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

QString settingsPath()
{
    return GetIniFileName();
}

// Layers read by "@READ_LAYER@" while the window is still hidden are fitted into a
// viewer that has no real size yet: fit them again once the window is shown.
// Until then the viewer is held: a drawing at the hidden size would be thrown
// away, and the first one shown waits for nothing but the layers.
// Call before the arguments are carried out.
void FitReadLayersWhenShown(QWidget& window, TGIS_ViewerWnd& viewer, const QStringList& args)
{
    // Tests the beginning of each argument without regard to case, so "@read_layer@" followed by
    // anything counts as well.
    const bool readLayers = std::any_of(args.begin(), args.end(), [](const QString& a) {
        return a.startsWith(QLatin1String("@READ_LAYER@"), Qt::CaseInsensitive);
    });
    if (!readLayers)
        return;
    // Remembered here because the window is no longer hidden when the lambda runs. Lock and Unlock
    // have to pair, so the lambda releases only what was locked in this call.
    const bool hold = !window.isVisible();
    if (hold)
        viewer.Lock();
    WhenShown(window, [&viewer, hold] {
        // The fit comes before the release, so that the first drawing already uses the final
        // extent. The viewer is captured by reference and has to live until the window is shown;
        // as a child of that window it does.
        viewer.FullExtent();
        if (hold)
            viewer.Unlock();
    });
}

} // namespace

// ---------------------------------------------------------------------------------
// Layout

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent)
{
    // Set before the build and install calls below, so that the global is valid for whatever they
    // run.
    frmMain = this;
    // Layers save through their file's storage, the program's own formats are
    // in the format list, projects open through the viewer, and the viewer
    // edits shapes: all before the first file arrives.
    GisRegisterStorage();
    RegisterOpenerFileFormats();
    GisInstallProjectOpener();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("GIS Brevant"));
    resize(1008, 709);
    // Creates GIS and the other widgets that the calls below dereference, so none of those calls
    // may move above it.
    buildLayout();
    TGIS_Editor::Install(*GIS);
    InstallMainMenus(*this);
    InstallFileCommands(*this);
    InstallFileDialogFolderMemory();

    // The bus gets its questions and effects as functions: whether the map is empty, which mode it
    // is in, where a status text goes and how the popup menu is switched. It must exist before the
    // viewer is in use, because the mouse and paint slots use m_events without a test.
    m_events = std::make_unique<ViewerEventBus>(ViewerEventBus::Probe{
        [this] { return GIS->IsEmpty(); }, [this] { return GIS->Mode(); },
        [this](const QString& text) { setStatusMessage(text); }, [this](bool on) { GIS->SetAutoPopup(on); }});
    registerMainViewerHandlers(
        *m_events,
        {[](ToolEvent& ev) { CenterOnMiddleClick(ev.button, *ev.viewer, ev.mapPoint); },
         [](ToolEvent& ev) { ShowMouseCoordinates(*ev.viewer, ev.pixel, ev.mapPoint); }});
    connectViewer();
    InstallSearchAndResults(*this);

    // Only prepared here. FormCreate starts the timer near its end, so a start that is refused
    // never polls.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kAutoTerminatePollMs);
    connect(Timer1, &QTimer::timeout, this, &TfrmMain::PollAutoTerminate);

    // Comes last, when the widgets, menus and handlers exist, so that whoever reaches the window
    // through the link finds it complete.
    SetMainWindowLink(this);
}

// Takes back what other objects hold on this window. The link, the global and the settings form's
// targets are cleared only while they still name this window, so that another window registered in
// the meantime keeps its place.
TfrmMain::~TfrmMain()
{
    // qApp is null when the application object is already gone. Removing a filter that was not
    // installed does nothing, so this also fits a window whose FormCreate never ran or ended
    // early.
    if (qApp)
        qApp->removeEventFilter(this);
    if (MainWindowLink() == this)
        SetMainWindowLink(nullptr);
    if (frmMain == this)
        frmMain = nullptr;
    // The settings form can outlive the window; with empty targets it no longer points at a
    // destroyed one.
    if (frmSettings && frmSettings->targets().mainWindow == this)
        frmSettings->setTargets({});
}

// Puts the left side menu and the map column next to each other in a splitter. The column stacks,
// from the top, the viewer, the data panel, the button bar and the status bar. Only the viewer has
// a stretch factor there, so it takes the height the others leave.
void TfrmMain::buildLayout()
{
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither side can be dragged down to nothing; hiding the left side is left to
    // ShowLeftSideMenu, which also changes the caption of the arrow button.
    Splitter1->setChildrenCollapsible(false);
    setCentralWidget(Splitter1);

    // The viewer first: the left side's legends and scale bar bind to it.
    PanelGIS = new QWidget;
    PanelGIS->setObjectName(QStringLiteral("PanelGIS"));
    GIS = new TGIS_ViewerWnd(PanelGIS);
    GIS->setObjectName(QStringLiteral("GIS"));
    GIS->SetColor(GisColorFromRGB(255, 255, 255));

    Splitter1->addWidget(buildLeftSide());
    Splitter1->addWidget(PanelGIS);
    // With the factors 0 and 1 a wider window gives its extra width to the map and leaves the left
    // side as it is. The start sizes 200 and 808 add up to the 1008 pixels set by the constructor.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({200, 808});

    PanelDataSetCurrentLayer = new QWidget(PanelGIS);
    PanelDataSetCurrentLayer->setObjectName(QStringLiteral("PanelDataSetCurrentLayer"));
    PanelDataSetCurrentLayer->setFixedHeight(200);
    {
        auto* l = new QVBoxLayout(PanelDataSetCurrentLayer);
        l->setContentsMargins(2, 2, 2, 2);
        // The data panel itself is added by the search and results install.
    }
    PanelDataSetCurrentLayer->hide();

    StatusBar1 = new TMainStatusBar(PanelGIS);
    connect(StatusBar1, &TMainStatusBar::doubleClicked, this, &TfrmMain::StartUpdaterFromStatusBar);

    auto* gisLayout = new QVBoxLayout(PanelGIS);
    gisLayout->setContentsMargins(0, 0, 0, 0);
    gisLayout->setSpacing(0);
    gisLayout->addWidget(GIS, 1);
    gisLayout->addWidget(PanelDataSetCurrentLayer);
    gisLayout->addWidget(buildButtonBar());
    gisLayout->addWidget(StatusBar1);
}

// Needs GIS, which the legends and the scale bar take as their viewer. Stacks, from the top, the
// legend tabs, the attribute tabs, the minimap, the scale bar and the progress bar; the attribute
// tabs alone stretch. Minimap and progress bar start hidden and take no room until shown.
QWidget* TfrmMain::buildLeftSide()
{
    PanelLeftSideMenu = new QWidget;
    PanelLeftSideMenu->setObjectName(QStringLiteral("PanelLeftSideMenu"));
    PanelLeftSideMenu->setMinimumWidth(100);

    PageControlProjectLegend = new QTabWidget(PanelLeftSideMenu);
    PageControlProjectLegend->setObjectName(QStringLiteral("PageControlProjectLegend"));
    PageControlProjectLegend->setFixedHeight(193);
    // Makes both legend pages. The toolbar and legend members come in by reference and are filled
    // here, so each page leaves its own pair behind while both legends show the same viewer.
    auto legendPage = [&](const char* toolbarName, TGIS_ControlLegend*& legend, const char* legendName,
                          QToolBar*& toolbar) {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        toolbar = new QToolBar(page);
        toolbar->setObjectName(QLatin1String(toolbarName));
        legend = new TGIS_ControlLegend(page);
        legend->setObjectName(QLatin1String(legendName));
        legend->SetGIS_Viewer(GIS);
        QPalette pal = legend->palette();
        // The selection colour BGR 16771276 (FFE7CC).
        pal.setColor(QPalette::Highlight, QColor(0xCC, 0xE7, 0xFF));
        pal.setColor(QPalette::HighlightedText, Qt::black);
        legend->setPalette(pal);
        l->addWidget(toolbar);
        l->addWidget(legend, 1);
        return page;
    };
    PageControlProjectLegend->addTab(
        legendPage("ToolBarLegendLayer", GIS_ControlLegendLayer, "GIS_ControlLegendLayer", ToolBarLegendLayer),
        QStringLiteral("レイヤー"));
    PageControlProjectLegend->addTab(
        legendPage("ToolBarLegendGroup", GIS_ControlLegendGroup, "GIS_ControlLegendGroup", ToolBarLegendGroup),
        QStringLiteral("グループ"));
    GIS_ControlLegendGroup->SetMode(TGIS_ControlLegendMode::Groups);
    auto* projectPage = new QWidget;
    projectPage->setObjectName(QStringLiteral("TabSheetProject"));
    PageControlProjectLegend->addTab(projectPage, QStringLiteral("プロジェクト"));
    // The project tab is page 2 and stays out of sight until setProjectTabVisible shows it. That
    // method uses the fixed index, so a new tab must not be put in front of this one.
    PageControlProjectLegend->setTabVisible(2, false);

    PageControlAttr = new QTabWidget(PanelLeftSideMenu);
    PageControlAttr->setObjectName(QStringLiteral("PageControlAttr"));
    {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(2, 2, 2, 2);
        l->setSpacing(2);
        editLayerCaption = new QLineEdit(page);
        editLayerCaption->setObjectName(QStringLiteral("editLayerCaption"));
        editLayerCaption->setReadOnly(true);
        editLayerName = new QLineEdit(page);
        editLayerName->setObjectName(QStringLiteral("editLayerName"));
        editLayerName->setReadOnly(true);
        editXY = new QLineEdit(page);
        editXY->setObjectName(QStringLiteral("editXY"));
        editXY->setReadOnly(true);
        GIS_ControlAttributes = new TGIS_ControlAttributes(page);
        GIS_ControlAttributes->setObjectName(QStringLiteral("GIS_ControlAttributes"));
        GIS_ControlAttributes->SetReadOnly(true);
        bbtnModifyGISAttr = new QPushButton(QStringLiteral("属性編集"), page);
        bbtnModifyGISAttr->setObjectName(QStringLiteral("bbtnModifyGISAttr"));
        l->addWidget(editLayerCaption);
        l->addWidget(editLayerName);
        l->addWidget(editXY);
        l->addWidget(GIS_ControlAttributes, 1);
        l->addWidget(bbtnModifyGISAttr);
        PageControlAttr->addTab(page, QStringLiteral("属性"));
    }
    {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(2, 2, 2, 2);
        l->setSpacing(2);
        cmbDoWhenDoubleClick = new QComboBox(page);
        cmbDoWhenDoubleClick->setObjectName(QStringLiteral("cmbDoWhenDoubleClick"));
        panelAfterSearchScale = new QWidget(page);
        panelAfterSearchScale->setObjectName(QStringLiteral("panelAfterSearchScale"));
        auto* pl = new QHBoxLayout(panelAfterSearchScale);
        pl->setContentsMargins(0, 0, 0, 0);
        cmbScaleForSearch = new QComboBox(panelAfterSearchScale);
        cmbScaleForSearch->setObjectName(QStringLiteral("cmbScaleForSearch"));
        cmbScaleForSearch->setEditable(true);
        auto* scaleCaption = new QLabel(QStringLiteral("ジャンプ縮尺"), panelAfterSearchScale);
        scaleCaption->setObjectName(QStringLiteral("LabelSearchPanelScale"));
        pl->addWidget(scaleCaption);
        pl->addWidget(cmbScaleForSearch, 1);
        ListViewSearch = new QTreeWidget(page);
        ListViewSearch->setObjectName(QStringLiteral("ListViewSearch"));
        ListViewSearch->setRootIsDecorated(false);
        ListViewSearch->setHeaderLabels({QStringLiteral("レイヤー"), QStringLiteral("キャプション"),
                                         QStringLiteral("UID"), QStringLiteral("項目")});
        StatusBar2 = new QLabel(page);
        StatusBar2->setObjectName(QStringLiteral("StatusBar2"));
        l->addWidget(cmbDoWhenDoubleClick);
        l->addWidget(panelAfterSearchScale);
        l->addWidget(ListViewSearch, 1);
        l->addWidget(StatusBar2);
        PageControlAttr->addTab(page, QStringLiteral("検索"));
    }
    {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(2, 2, 2, 2);
        ListViewAggregate = new QTreeWidget(page);
        ListViewAggregate->setObjectName(QStringLiteral("ListViewAggregate"));
        ListViewAggregate->setRootIsDecorated(false);
        ListViewAggregate->setHeaderLabels({QStringLiteral("フィールド"), QStringLiteral("数"), QStringLiteral("値")});
        ListViewAggregate->setColumnWidth(0, 80);
        ListViewAggregate->setColumnWidth(1, 30);
        ListViewAggregate->setColumnWidth(2, 65);
        l->addWidget(ListViewAggregate);
        PageControlAttr->addTab(page, QStringLiteral("総計"));
    }

    PanelMinimap = new QWidget(PanelLeftSideMenu);
    PanelMinimap->setObjectName(QStringLiteral("PanelMinimap"));
    PanelMinimap->setFixedHeight(137);
    GISminimap = new TGIS_ViewerWnd(PanelMinimap);
    GISminimap->setObjectName(QStringLiteral("GISminimap"));
    GISminimap->setToolTip(QStringLiteral("クリックするとメインウィンドウで対応場所を表示します。"));
    GISminimap->SetColor(GisColorFromRGB(255, 255, 255));
    {
        auto* l = new QVBoxLayout(PanelMinimap);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(GISminimap);
    }
    PanelMinimap->hide();

    GIS_ControlScale1 = new TGIS_ControlScale(PanelLeftSideMenu);
    GIS_ControlScale1->setObjectName(QStringLiteral("GIS_ControlScale1"));
    GIS_ControlScale1->setFixedHeight(35);
    GIS_ControlScale1->SetGIS_Viewer(GIS);
    ProgressBar1 = new QProgressBar(PanelLeftSideMenu);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();

    // The pages were built as local widgets above, so they get their names by index here. The
    // order is thereby fixed: 0 layers and 1 groups in the upper tabs, 0 attributes and 1 search
    // in the lower ones. Other methods rely on the same numbers.
    PageControlProjectLegend->widget(0)->setObjectName(QStringLiteral("TabSheetLayer"));
    PageControlProjectLegend->widget(1)->setObjectName(QStringLiteral("TabSheetGroupLayer"));
    PageControlAttr->widget(0)->setObjectName(QStringLiteral("TabSheetAttribute"));
    PageControlAttr->widget(1)->setObjectName(QStringLiteral("TabSheetSearchInformation"));

    auto* l = new QVBoxLayout(PanelLeftSideMenu);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    l->addWidget(PageControlProjectLegend);
    l->addWidget(PageControlAttr, 1);
    l->addWidget(PanelMinimap);
    l->addWidget(GIS_ControlScale1);
    l->addWidget(ProgressBar1);
    return PanelLeftSideMenu;
}

// Creates the buttons first, then places them in one loop, then connects them. The object names
// given here are the ones by which a button is later found, hidden or given its picture.
QWidget* TfrmMain::buildButtonBar()
{
    PanelBottomMenu = new QWidget(PanelGIS);
    PanelBottomMenu->setObjectName(QStringLiteral("PanelBottomMenu"));
    // Its buttons are wider together than a small screen: in a narrower window
    // the bar wraps onto a second row rather than cutting the last ones off or
    // growing the window past the screen.
    PanelBottomMenu->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* l = new TFlowLayout(PanelBottomMenu);
    l->setContentsMargins(1, 1, 1, 1);
    l->setSpacing(0);
    QWidget* p = PanelBottomMenu;
    bbtnPanelLeftSideMenu = makeButton(p, "bbtnPanelLeftSideMenu", QStringLiteral("<<"), QString(), 33);
    bbtnSelect = makeButton(p, "bbtnSelect", QStringLiteral("選択"), QStringLiteral("選択"), 80);
    bbtnZoomin = makeButton(p, "bbtnZoomin", QStringLiteral("拡大"), QStringLiteral("拡大"), 80);
    bbtnZoomout = makeButton(p, "bbtnZoomout", QStringLiteral("縮小"), QStringLiteral("縮小"), 80);
    bbtnAreazoomin = makeButton(p, "bbtnAreazoomin", QStringLiteral("ズーム"), QStringLiteral("ズーム"), 80);
    bbtnAreazoominEx = makeButton(p, "bbtnAreazoominEx", QStringLiteral("ズームEx"), QStringLiteral("ズームEx"), 87);
    bbtnFullExtent = makeButton(p, "bbtnFullExtent", QStringLiteral("全体"), QStringLiteral("全体"), 80);
    bbtnPan = makeButton(p, "bbtnPan", QStringLiteral("パン"), QStringLiteral("パンニング"), 80);
    bbtnChangeDimention = makeButton(p, "bbtnChangeDimention", QStringLiteral("3D"), QStringLiteral("３次元"), 80);
    bbtnSearchElement = makeButton(p, "bbtnSearchElement", QStringLiteral("検索"), QStringLiteral("検索"), 80);
    bbtnPrint = makeButton(p, "bbtnPrint", QStringLiteral("印刷"), QStringLiteral("印刷"), 80);
    bbtnDataPanel = makeButton(p, "bbtnDataPanel", QStringLiteral("dp"), QStringLiteral("カレントレイヤーデータパネル"), 80);
    bbtnActiveGrid = makeButton(p, "bbtnActiveGrid", QStringLiteral("ag"), QStringLiteral("アクティブグリッド"), 80);
    bbtnVUndo = makeButton(p, "bbtnVUndo", QString(), QStringLiteral("頂点編集をアンドゥ"), 40);
    bbtnVRedo = makeButton(p, "bbtnVRedo", QString(), QStringLiteral("頂点編集をリドゥ"), 40);
    bbtn3dcamerapos = makeButton(p, "bbtn3dcamerapos", QString(), QStringLiteral("カメラポジションモードにする"), 40);
    bbtn3dcamerapos->hide();
    bbtnNewElement = makeButton(p, "bbtnNewElement", QStringLiteral("新規"), QStringLiteral("新規図形要素作成"), 80);
    bbtnRefreshAll = makeButton(p, "bbtnRefreshAll", QStringLiteral("再全\r描画"), QStringLiteral("全てを再描画します"), 80);
    bbtnRefreshTop =
        makeButton(p, "bbtnRefreshTop", QStringLiteral("再上\r描画"), QStringLiteral("再上層のレイヤーだけ再描画します"), 80);
    bbtnRefreshBase =
        makeButton(p, "bbtnRefreshBase", QStringLiteral("再下\r描画"), QStringLiteral("ベースマップだけ再描画します"), 80);
    // The order of this list is the order on the bar. A new button has to be entered here too, or
    // it gets neither a place in the layout nor a picture.
    for (QToolButton* b : {bbtnPanelLeftSideMenu, bbtnSelect, bbtnZoomin, bbtnZoomout, bbtnAreazoomin, bbtnAreazoominEx,
                           bbtnFullExtent, bbtnPan, bbtnChangeDimention, bbtnSearchElement, bbtnPrint, bbtnDataPanel,
                           bbtnActiveGrid, bbtnVUndo, bbtnVRedo, bbtn3dcamerapos, bbtnNewElement, bbtnRefreshAll,
                           bbtnRefreshTop, bbtnRefreshBase}) {
        l->addWidget(b);
        if (b != bbtnPanelLeftSideMenu)
            showPicture(b);
    }

    connect(bbtnPanelLeftSideMenu, &QToolButton::clicked, this, [this] { ShowLeftSideMenu(QString()); });
    connect(bbtnSelect, &QToolButton::clicked, this, &TfrmMain::bbtnSelectClick);
    connect(bbtnZoomin, &QToolButton::clicked, this, &TfrmMain::ZoomIn);
    connect(bbtnZoomout, &QToolButton::clicked, this, &TfrmMain::ZoomOut);
    connect(bbtnAreazoomin, &QToolButton::clicked, this, [this] { SetViewerMode(int(TGIS_ViewerMode::Zoom)); });
    // In 3D the zoom, pan and camera buttons set the 3D view's mode.
    connect(bbtnAreazoominEx, &QToolButton::clicked, this, [this] {
        if (TGIS_Viewer3D* v3 = GisViewer3D(*GIS))
            v3->SetMode(TGIS_Viewer3DMode::Zoom);
        else
            SetViewerMode(int(TGIS_ViewerMode::ZoomEx));
    });
    connect(bbtn3dcamerapos, &QToolButton::clicked, this, [this] {
        if (TGIS_Viewer3D* v3 = GisViewer3D(*GIS))
            v3->SetMode(TGIS_Viewer3DMode::CameraPosition);
    });
    // The full extent, pan and full redraw slots look for a 3D view themselves, so these buttons
    // need no test of their own.
    connect(bbtnFullExtent, &QToolButton::clicked, this, &TfrmMain::FullExtentClick);
    connect(bbtnPan, &QToolButton::clicked, this, &TfrmMain::PanClick);
    connect(bbtnChangeDimention, &QToolButton::clicked, this, [this] { ToggleView3D(*GIS); });
    connect(bbtnDataPanel, &QToolButton::clicked, this, &TfrmMain::ToggleCurrentLayerDataPanel);
    // The vertex buttons act only while the map collects or edits vertices.
    connect(bbtnVUndo, &QToolButton::clicked, this, [this] {
        if (GIS->Mode() == TGIS_ViewerMode::Edit)
            undoEditPoint();
    });
    connect(bbtnVRedo, &QToolButton::clicked, this, [this] {
        if (GIS->Mode() == TGIS_ViewerMode::Edit && GIS->Editor() && GIS->Editor()->InEdit())
            GIS->Editor()->Redo();
    });
    connect(bbtnRefreshAll, &QToolButton::clicked, this, &TfrmMain::RefreshAll);
    connect(bbtnRefreshTop, &QToolButton::clicked, this, &TfrmMain::RefreshTop);
    connect(bbtnRefreshBase, &QToolButton::clicked, this, &TfrmMain::RefreshBase);
    return PanelBottomMenu;
}

// Connects the signals of the main viewer, its map and the minimap to the slots of this window.
// The handlers that take a reference, such as the key, the veto or the handled flag, answer by
// changing it, so these connections must stay direct.
void TfrmMain::connectViewer()
{
    // The shape panel shows no shape that is gone: deleted (by a tool, a macro,
    // the result list) or closed with its layer. Checked by one lookup per
    // change, so a tool that changes thousands of shapes pays next to nothing.
    connect(&GIS->Map(), &TGIS_Map::LayerChanged, this, [this](TGIS_Layer* layer) {
        const TGIS_LayerVector* shown = GIS_ControlAttributes ? GIS_ControlAttributes->Layer() : nullptr;
        // LayerChanged also comes for edits that leave the shown shape alone. The panel is cleared
        // only when the changed layer is the shown one and the attribute control no longer finds
        // its shape.
        if (shown && static_cast<const TGIS_Layer*>(shown) == layer && !GIS_ControlAttributes->Shape())
            ClearShapeInfo();
    });
    connect(&GIS->Map(), &TGIS_Map::LayerRemoving, this, [this](TGIS_Layer* layer) {
        const TGIS_LayerVector* shown = GIS_ControlAttributes ? GIS_ControlAttributes->Layer() : nullptr;
        // The layer goes with all its shapes, so unlike in the connection above it does not matter
        // whether the shown shape can still be found.
        if (shown && static_cast<const TGIS_Layer*>(shown) == layer)
            ClearShapeInfo();
    });
    connect(GIS, &TGIS_ViewerWnd::MouseDown, this, &TfrmMain::GISMouseDown);
    connect(GIS, &TGIS_ViewerWnd::MouseMove, this, &TfrmMain::GISMouseMove);
    connect(GIS, &TGIS_ViewerWnd::MouseUp, this, &TfrmMain::GISMouseUp);
    connect(GIS, &TGIS_ViewerWnd::PaintExtra, this, &TfrmMain::GISPaintExtraEvent);
    connect(GIS, &TGIS_ViewerWnd::DblClick, this, &TfrmMain::onViewerDblClick);
    connect(GIS, &TGIS_ViewerWnd::Busy, this, &TfrmMain::GISBusyEvent);
    connect(GIS, &TGIS_ViewerWnd::VisibleExtentChange, this, &TfrmMain::GISVisibleExtentChangeEvent);
    // Opening a project saves the changed layers just as closing one does. Both pass through the
    // same slot and so through the same suppression test; FormClose later cuts only the
    // ProjectClose connection.
    connect(GIS, &TGIS_ViewerWnd::ProjectOpen, this, &TfrmMain::saveLayersOnProjectEvent);
    connect(GIS, &TGIS_ViewerWnd::ProjectClose, this, &TfrmMain::saveLayersOnProjectEvent);
    connect(GIS, &TGIS_ViewerWnd::KeyDown, this, &TfrmMain::onViewerKeyDown);
    connect(GIS, &TGIS_ViewerWnd::KeyUp, this, &TfrmMain::onViewerKeyUp);
    // The character arrives by reference; setting it to 0 takes Return, line feed and Tab away,
    // while other characters pass unchanged.
    connect(GIS, &TGIS_ViewerWnd::KeyPress, this, [](QChar& key) {
        if (key == QLatin1Char('\r') || key == QLatin1Char('\n') || key == QLatin1Char('\t'))
            key = QChar(0);
    });
    connect(GIS, &TGIS_ViewerWnd::MouseWheel, this, &TfrmMain::onViewerWheel);
    // The popup menu belongs to Select mode only; in the other modes a right click is left to the
    // running tool. The flag is only raised here and never reset, so a veto from another receiver
    // stands.
    connect(GIS, &TGIS_ViewerWnd::ContextPopup, this, [this](const QPoint&, bool& vetoed) {
        if (GIS->Mode() != TGIS_ViewerMode::Select)
            vetoed = true;
    });
    connect(GISminimap, &TGIS_ViewerWnd::MouseDown, this, &TfrmMain::onMinimapMouseDown);
}

// ---------------------------------------------------------------------------------
// Panels and status bar

void TfrmMain::setStatusMessage(const QString& text)
{
    // Panel 1 holds the running message. Panel 0 is read by StartUpdaterFromStatusBar, panel 2 is
    // lent to the data panel and panel 5 is written by setStatusPanel5, so a message must not go
    // to one of those.
    StatusBar1->setPanelText(1, text);
}

void TfrmMain::setStatusPanelText(int panel, const QString& text)
{
    StatusBar1->setPanelText(panel, text);
}

// Page 0 asks the layer legend; the other pages, the project page included, ask the group legend.
// The name is empty when that legend has no current layer, which is what
// ToggleCurrentLayerDataPanel tests for.
QString TfrmMain::currentLegendLayerName() const
{
    const TGIS_ControlLegend* legend =
        PageControlProjectLegend->currentIndex() != 0 ? GIS_ControlLegendGroup : GIS_ControlLegendLayer;
    const TGIS_Layer* layer = legend->GIS_Layer();
    return layer ? layer->Name() : QString();
}

// Asks the group legend whatever page is in front, unlike currentLegendLayerName. Empty when no
// group is current.
QString TfrmMain::currentLegendGroupName() const
{
    const TGIS_HierarchyGroup* group = GIS_ControlLegendGroup->GIS_Group();
    return group ? group->Name() : QString();
}

// Shows rows found elsewhere in the search tab. They are put into ResultList just for the
// ShowSearchResults call and released right after it. An empty list still clears the old result,
// but leaves the tab in front as it is.
void TfrmMain::showSearchResultRows(const TResultList& rows)
{
    ClearSearchResults();
    if (rows.isEmpty())
        return;
    ResultList = rows;
    ShowSearchResults(GIS);
    FreeSearchResults();
    PageControlAttr->setCurrentIndex(1);
}

// An empty text toggles, "ON" in upper or lower case shows, and any other text hides. The state is
// read with isHidden because a panel inside a window that is not shown yet counts as not visible,
// although nobody has hidden it.
void TfrmMain::ShowLeftSideMenu(const QString& text)
{
    bool show;
    if (text.isEmpty())
        show = PanelLeftSideMenu->isHidden();
    else
        show = text.toUpper() == QLatin1String("ON");
    PanelLeftSideMenu->setVisible(show);
    bbtnPanelLeftSideMenu->setText(show ? QStringLiteral("<<") : QStringLiteral(">>"));
}

// Compares exactly: "ON" in capitals shows and every other text hides. There is no toggle form,
// and neither the data nor panel 2 of the status bar is touched; both belong to
// ToggleCurrentLayerDataPanel.
void TfrmMain::ShowCurrentLayerDataPanel(const QString& text)
{
    PanelDataSetCurrentLayer->setVisible(text == QLatin1String("ON"));
}

// Hiding works at any time, showing only with a current layer in the legend in front. While the
// data panel is open, panel 2 of the status bar is lent to it and gets its former text back when
// this method hides the panel.
void TfrmMain::ToggleCurrentLayerDataPanel()
{
    if (!PanelDataSetCurrentLayer->isHidden()) {
        PanelDataSetCurrentLayer->hide();
        StatusBar1->setPanelText(2, m_panel2BeforeDataPanel);
        return;
    }
    if (currentLegendLayerName().isEmpty()) {
        platform::showWarning(kNoCurrentLayerForDataPanel);
        return;
    }
    // Read before the refresh, so that what is put back later is the text from before the data
    // panel opened.
    m_panel2BeforeDataPanel = StatusBar1->panelText(2);
    PanelDataSetCurrentLayer->show();
    RefreshMainDataPanel();
}

// Draws the frame of the main view on the minimap. The extent is taken without rotation, brought
// into the minimap's coordinate system and written into two shapes. Nothing happens until both
// maps hold something and both shapes exist.
void TfrmMain::miniMapRefresh()
{
    if (GIS->IsEmpty() || GISminimap->IsEmpty() || !minishp || !minishpo)
        return;
    TGIS_Extent e = GIS->UnrotatedExtent();
    const TGIS_CSCoordinateSystemPtr from = GIS->CS();
    const TGIS_CSCoordinateSystemPtr to = GISminimap->CS();
    // When one of the maps has no coordinate system, or both share the same one, the numbers are
    // used as they are.
    if (from && to && from != to) {
        TGIS_Point3D corners[4] = {{e.XMin, e.YMin}, {e.XMin, e.YMax}, {e.XMax, e.YMax}, {e.XMax, e.YMin}};
        // A corner that cannot be transformed ends the refresh and leaves the last frame on the
        // minimap.
        if (!TransformPoints(corners, *from, *to))
            return;
        // A transformed rectangle need not be upright any more, so the four results are enclosed
        // in a new box that grows point by point. Corners at x = 10, 12, 50 and 48 give XMin 10
        // and XMax 50.
        e = GisNoWorld();
        for (const TGIS_Point3D& c : corners)
            e.include(c.toPoint());
    }
    // A view of the whole world in degrees has no frame worth drawing.
    if (e.XMin < -360 && e.XMax > 360 && e.YMin < -180 && e.YMax > 180)
        return;
    const TGIS_Point corners[4] = {{e.XMin, e.YMin}, {e.XMin, e.YMax}, {e.XMax, e.YMax}, {e.XMax, e.YMin}};
    // Reset drops the frame of the last call. AddPart has to come before the points, which are
    // added to that part, and Lock and Unlock enclose the change as a whole.
    minishp->Reset();
    minishp->Lock();
    minishp->AddPart();
    for (const TGIS_Point& c : corners)
        minishp->AddPoint(c);
    minishp->Unlock();
    minishpo->Reset();
    minishpo->Lock();
    minishpo->AddPart();
    for (const TGIS_Point& c : corners)
        minishpo->AddPoint(c);
    // This shape repeats the first corner, so its line has five points and closes; the other shape
    // gets along with the four corners.
    minishpo->AddPoint(corners[0]);
    minishpo->Unlock();
    GISminimap->InvalidateWholeMap();
}

// The map of the minimap is opened at the first showing only. Hiding the panel does not unload it,
// so a later showing finds it filled and skips OpenMinimap.
void TfrmMain::ToggleMinimap()
{
    if (!PanelMinimap->isHidden()) {
        PanelMinimap->hide();
        return;
    }
    PanelMinimap->show();
    if (GISminimap->IsEmpty())
        OpenMinimap();
}

// Puts the splitter, the legend height and the window frame back to fixed sizes. The map keeps a
// share of at least 100: at a width of 1008 the sizes are 250 and 758, at a width of 300 they are
// 250 and 100 rather than 50. The splitter scales them to the room it really has.
void TfrmMain::ResetWindowSize()
{
    GIS_ControlLegendLayer->resize(100, 500);
    Splitter1->setSizes({250, qMax(100, width() - 250)});
    PageControlProjectLegend->setFixedHeight(300);
    RestoreWindowFrame(*this, QRect(0, 0, 1280, 1024));
}

void TfrmMain::ResetLegendPanelWidth()
{
    Splitter1->setSizes({200, qMax(100, width() - 200)});
}

// ---------------------------------------------------------------------------------
// Settings

void TfrmMain::applyLoadedSettings(const TMainWindowSettings& s)
{
    // Keeps the whole set. currentSettings starts from this copy, so a value that no widget here
    // shows goes back into the file as it was read.
    m_kept = std::make_unique<TMainWindowSettings>(s);
    // A frame that fills its screen's available area was saved maximized.
    const QRect frame(s.formLeft, s.formTop, s.formWidth, s.formHeight);
    const bool maximized = FrameFillsItsScreen(frame);
    // A window that is maximized now has to leave that state first, so that the frame restored
    // below takes effect.
    if (!maximized && isMaximized())
        setWindowState(windowState() & ~Qt::WindowMaximized);
    // Its normal frame, when the user restores it, inside the screen: the size
    // it had before it was maximized is not kept.
    const int dx = frame.width() / 10, dy = frame.height() / 10;
    // A maximized window gets a smaller normal frame, a tenth taken off at each edge. A saved
    // frame of 1920 by 1080 gives margins of 192 and 108 and so a normal size of 1536 by 864. The
    // maximized state is set only after this, so that the smaller frame is the one to return to.
    RestoreWindowFrame(*this, maximized ? frame.marginsRemoved(QMargins(dx, dy, dx, dy)) : frame);
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    // Reckons with the width from the settings and not with width(), because a maximized or hidden
    // window need not have the saved size at this point.
    Splitter1->setSizes({s.leftSideMenuWidth, qMax(100, s.formWidth - s.leftSideMenuWidth)});
    // At least 40 pixels, so that a zero or tiny value in the file still leaves the tabs within
    // reach.
    PageControlProjectLegend->setFixedHeight(qMax(40, s.legendPageHeight));
    PanelMinimap->setVisible(s.minimapPanelVisible);
    // An index outside the existing pages is ignored and the page in front stays there.
    if (s.legendPage >= 0 && s.legendPage < PageControlProjectLegend->count())
        PageControlProjectLegend->setCurrentIndex(s.legendPage);
    // Goes through the "ON"/"OFF" form rather than setVisible, so that the caption of the arrow
    // button follows the panel.
    ShowLeftSideMenu(s.leftSideMenuShown ? QStringLiteral("ON") : QStringLiteral("OFF"));
    ShowCurrentLayerDataPanel(s.currentLayerDataPanelShown ? QStringLiteral("ON") : QStringLiteral("OFF"));
    for (int i = 0; i < int(s.searchColumnWidths.size()); ++i)
        ListViewSearch->setColumnWidth(i, s.searchColumnWidths[size_t(i)]);
    for (int i = 0; i < int(s.aggregateColumnWidths.size()); ++i)
        ListViewAggregate->setColumnWidth(i, s.aggregateColumnWidths[size_t(i)]);
    // An empty combo box lets no index pass. The stored choice is not lost then, because
    // currentSettings falls back on the loaded value.
    if (s.doWhenDoubleClick >= 0 && s.doWhenDoubleClick < cmbDoWhenDoubleClick->count())
        cmbDoWhenDoubleClick->setCurrentIndex(s.doWhenDoubleClick);
    // FormCreate reads both right after loading, to decide on the single-instance lock. A settings
    // file loaded later changes these fields, but not the lock already taken.
    MutexName = s.mutexName;
    MutexFlg = s.mutexFlg;
}

// Returns false when the file yields no settings; the window is then left exactly as it was.
bool TfrmMain::LoadMainWindowSettingsFrom(const QString& iniPath)
{
    const std::optional<TMainWindowSettings> loaded = LoadMainWindowSettings(iniPath);
    if (!loaded)
        return false;
    applyLoadedSettings(*loaded);
    return true;
}

bool TfrmMain::SaveMainWindowSettingsTo(const QString& iniPath) const
{
    return SaveMainWindowSettings(iniPath, currentSettings());
}

// Starts from the values loaded last, or from defaults, and overwrites those the widgets can tell.
// Panel states are read with isHidden, so the result does not depend on the window being on the
// screen.
TMainWindowSettings TfrmMain::currentSettings() const
{
    TMainWindowSettings s = m_kept ? *m_kept : TMainWindowSettings{};
    // The frame, as restored: the title bar's corner and the outer size.
    const QRect g = WindowFrameToSave(*this);
    s.formLeft = g.left();
    s.formTop = g.top();
    s.formWidth = g.width();
    s.formHeight = g.height();
    // The width of a hidden panel says nothing useful, so the loaded width stays and is there when
    // the panel is shown again.
    if (!PanelLeftSideMenu->isHidden())
        s.leftSideMenuWidth = PanelLeftSideMenu->width();
    s.legendPageHeight = PageControlProjectLegend->height();
    s.legendLayerWidth = GIS_ControlLegendLayer->width();
    s.legendLayerHeight = GIS_ControlLegendLayer->height();
    s.minimapPanelVisible = !PanelMinimap->isHidden();
    s.minimapWidth = GISminimap->width();
    s.minimapHeight = GISminimap->height();
    s.legendPage = PageControlProjectLegend->currentIndex();
    s.leftSideMenuShown = !PanelLeftSideMenu->isHidden();
    s.currentLayerDataPanelShown = !PanelDataSetCurrentLayer->isHidden();
    for (int i = 0; i < int(s.searchColumnWidths.size()); ++i)
        s.searchColumnWidths[size_t(i)] = ListViewSearch->columnWidth(i);
    for (int i = 0; i < int(s.aggregateColumnWidths.size()); ++i)
        s.aggregateColumnWidths[size_t(i)] = ListViewAggregate->columnWidth(i);
    // The index is -1 while nothing is chosen or the box is empty. Writing that would wipe out the
    // stored choice, so the loaded value is kept instead.
    s.doWhenDoubleClick = cmbDoWhenDoubleClick->currentIndex() >= 0 ? cmbDoWhenDoubleClick->currentIndex()
                                                                     : s.doWhenDoubleClick;
    return s;
}

void TfrmMain::setMainCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void TfrmMain::setStatusPanel5(const QString& text)
{
    StatusBar1->setPanelText(5, text);
}

void TfrmMain::setLegendPermissions(const TLegendPermissions& p)
{
    for (TGIS_ControlLegend* legend : {GIS_ControlLegendLayer, GIS_ControlLegendGroup}) {
        legend->SetAllowMove(p.allowMove);
        legend->SetAllowActive(p.allowActive);
        legend->SetAllowParams(p.allowParams);
    }
}

void TfrmMain::setLegendToolbarsVisible(bool layerToolbar, bool groupToolbar)
{
    ToolBarLegendLayer->setVisible(layerToolbar);
    ToolBarLegendGroup->setVisible(groupToolbar);
}

void TfrmMain::setSelectWindowModifyButtonVisible(bool visible)
{
    if (!frmSelectElement)
        return;
    frmSelectElement->bbtnModifyElement->setVisible(visible);
    UpdateSelectWindowMode();
}

void TfrmMain::setModifyAttributeButtonVisible(bool visible)
{
    bbtnModifyGISAttr->setVisible(visible);
}

void TfrmMain::setQuickRelationCaption(const QString& caption)
{
    popMenuItemQuickRelation->setText(caption);
}

void TfrmMain::setProjectLinkCaption(const QString& caption)
{
    popMenuItemProjectLink->setText(caption);
}

void TfrmMain::setViewButtonVisible(const QString& buttonName, bool visible)
{
    // Looks only below the button bar, by the object name from makeButton, so a button of the same
    // name elsewhere is not hit. An unknown name changes nothing.
    if (auto* b = PanelBottomMenu->findChild<QToolButton*>(buttonName))
        b->setVisible(visible);
}

void TfrmMain::setDoubleClickAction(int index)
{
    if (index >= 0 && index < cmbDoWhenDoubleClick->count())
        cmbDoWhenDoubleClick->setCurrentIndex(index);
}

void TfrmMain::setMainMenuVisible(bool visible)
{
    SetMainMenuVisible(*this, visible ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

void TfrmMain::linkDatabaseTable(const TDatabaseLinkOptions& link)
{
    LinkDatabaseTable(*GIS, link.layer, link.primaryKey, link.field, link.table, link.databaseFile);
}

void TfrmMain::setToolbarTextMode(bool iconsOnly)
{
    SetToolbarTextMode(*this, iconsOnly ? 1 : 0);
}

// A stored style that is no style here is ignored at start; one picked while
// the window shows says so.
void TfrmMain::applyWindowStyle(const QString& name)
{
    ApplyVclStyle(*this, name, isVisible());
}

void TfrmMain::loadMapTipTable(const QString& fileName)
{
    // A blank name and a file found nowhere both leave the loaded templates in place.
    if (fileName.trimmed().isEmpty())
        return;
    // The table itself, else beside the program, else beside the open project.
    const QString path = FindDataFile(fileName);
    if (!path.isEmpty())
        LoadMapTipTemplates(path);
}

bool TfrmMain::isMinimapPanelVisible() const
{
    return !PanelMinimap->isHidden();
}

void TfrmMain::openMinimap()
{
    ::OpenMinimap();
}

void TfrmMain::clearSearchListHint()
{
    ListViewSearch->setToolTip(QString());
}

// Created at the first request and kept for later ones. The window owns the object; the caller
// gets a plain pointer that must be neither deleted nor used after the window is gone.
ISettingsViewer* TfrmMain::settingsViewer()
{
    if (!m_settingsViewer)
        m_settingsViewer = std::make_unique<TSettingsViewer>(*GIS);
    return m_settingsViewer.get();
}

// ---------------------------------------------------------------------------------
// AuthMainWindow

void TfrmMain::showMainWindow()
{
    show();
    raise();
    activateWindow();
}

void TfrmMain::closeMainWindow()
{
    // Queued: the caller may be a form in the middle of its own close handling.
    QTimer::singleShot(0, this, &QWidget::close);
}

void TfrmMain::setProjectTabVisible(bool visible)
{
    PageControlProjectLegend->setTabVisible(2, visible);
}

void TfrmMain::showFirstProjectLegendPage()
{
    PageControlProjectLegend->setCurrentIndex(0);
}

TGIS_Extent TfrmMain::visibleExtent()
{
    return GIS->VisibleExtent();
}

void TfrmMain::setVisibleExtent(const TGIS_Extent& extent)
{
    GIS->SetVisibleExtent(extent);
}

void TfrmMain::setViewerVisible(bool visible)
{
    GIS->setVisible(visible);
}

bool TfrmMain::openProjectFile(const QString& path, QString& error)
{
    return OpenProjectFile(*GIS, path, &error);
}

// The callback captures the window, so the returned host must not be kept longer than it. A
// minimap that is already filled is not opened a second time.
TCommandLineHost TfrmMain::commandLineHost()
{
    // A project named on the command line brings the minimap along when its panel shows.
    return {[this] {
        if (!PanelMinimap->isHidden() && GISminimap->IsEmpty())
            OpenMinimap();
    }};
}

void TfrmMain::loginSucceeded()
{
    // The exchange empties the held list in the same step, so a second login does not carry out
    // the arguments again. From here on the steps are those FormCreate takes when no login is
    // pending, followed by the held auto-run command.
    const QStringList args = std::exchange(m_heldArguments, {});
    FitReadLayersWhenShown(*this, *GIS, args);
    ProcessCommandLine(*GIS, args, commandLineHost());
    RunHeldAutoRunCommand();
}

bool TfrmMain::openActiveGridOnProjectOpen()
{
    return frmSettings && frmSettings->ckOpenActiveGrid && frmSettings->ckOpenActiveGrid->isChecked();
}

bool TfrmMain::openActiveGrid(const QString& paletteFile, QString&)
{
    ShowActiveGridForm(1, paletteFile);
    return true;
}

QString TfrmMain::settingsFile()
{
    return GetIniFileName();
}

QString TfrmMain::fallbackSettingsFile()
{
    return GetFallbackIniFileName();
}

// ---------------------------------------------------------------------------------
// Start-up and shutdown

TfrmMain::CreateResult TfrmMain::FormCreate(const QStringList& args)
{
    // 1. The maintenance stop refuses every new start.
    if (ReadAutoTerminateFlag() > 0) {
        platform::showWarning(
            QStringLiteral("メンテナンス中です。しばらくして試してください\r(自動終了モードが設定されています)"));
        // Leaves before the event filter, the lock and the IPC server exist, so a refused start
        // has nothing to undo.
        return CreateResult::Exit;
    }
    // 2. The window sees every key before its controls.
    qApp->installEventFilter(this);

    // 4. The settings file, when the user has one. Copies that saves killed
    // part way left beside it go first.
    const QString ini = settingsPath();
    platform::IniFile::RemoveLeftoverCopies(ini);
    // A damaged file is kept beside for the user, and this run starts afresh.
    SetAsideUnreadableSettingsFile(ini);
    // Has to follow the two steps above, which clear away leftovers and a damaged file. Without a
    // usable file the layout from the constructor stands.
    if (const auto loaded = LoadMainWindowSettings(ini))
        applyLoadedSettings(*loaded);
    ApplyEnglishCaptions(*this, brevant_setting.LANGUAGE);

    // 5. A single running copy, only when the user's settings file switches it on.
    const QString service = platform::ipc::serviceNameFromExecutable(QCoreApplication::applicationFilePath());
    // MutexFlg comes from the settings applied above, so this test cannot move in front of loading
    // them. The lock is a member because it has to be held for as long as this copy runs.
    if (MutexFlg) {
        m_instanceLock = std::make_unique<TSingleInstanceLock>(MutexName);
        if (!m_instanceLock->tryAcquire()) {
            platform::MessageRequest request;
            request.kind = platform::MsgKind::Information;
            request.title = kDoubleStartTitle;
            request.text = kDoubleStartMessage;
            platform::showMessage(request);
            // Comes after the message box, so that the running copy is brought to the front once
            // the user has closed the message and not behind it.
            platform::ipc::IpcClient::activate(service);
            // Returns before the IPC server below is made, so a refused second copy does not open
            // a server under the service name the running copy answers to.
            return CreateResult::Exit;
        }
    }
    // The running copy answers "come to the front" (and, later, commands) here.
    DdeBrevant = new platform::ipc::IpcServer(service, {kTopic}, this);
    connect(DdeBrevant, &platform::ipc::IpcServer::activateRequested, this, [this] {
        // While the login waits, the login window comes to the front, not the map.
        if (TfrmAuthUser* login = frmAuthUser(); login && LoginPending()) {
            login->show();
            login->raise();
            login->activateWindow();
            return;
        }
        showMainWindow();
    });
    AttachCommandServer(DdeBrevant);
    StartCommandServer(*DdeBrevant);

    // 6.-8. Hints: shown quickly and for APP_HINTTIME, in a Japanese monospace face of size 12.
    brevant_setting.APP_HINTTIME = 2000;
    setAcceptDrops(true);
    SetHintPause(kHintPauseMs);
    QFont hintFont(QStringLiteral("Noto Sans Mono CJK JP"));
    // If the named face is not installed, the style hint guides Qt to another monospace face.
    hintFont.setStyleHint(QFont::Monospace);
    hintFont.setPointSize(12);
    QToolTip::setFont(hintFont);

    // 10.-12. The start state.
    const Tbrevant_setting start;
    // A freshly constructed Tbrevant_setting supplies the start values, so they are defined in one
    // place only. Just the fields listed here are reset; others keep what they hold by now. A new
    // field that needs a fixed start state has to be added to this list.
    brevant_setting.CURRENT_mode = start.CURRENT_mode;
    brevant_setting.SNAP_USETRACING = false;
    brevant_setting.SYSTEM_GENERAL_BUFFERS = start.SYSTEM_GENERAL_BUFFERS;
    brevant_setting.SYSTEM_GENERAL_POINTS = start.SYSTEM_GENERAL_POINTS;
    brevant_setting.SYSTEM_GENERAL_MOVEROTATE = start.SYSTEM_GENERAL_MOVEROTATE;
    brevant_setting.SYSTEM_GENERAL_RESULTSERARCH = start.SYSTEM_GENERAL_RESULTSERARCH;
    brevant_setting.SYSTEM_GENERAL_RESULTSERARCH_HILITEALL = start.SYSTEM_GENERAL_RESULTSERARCH_HILITEALL;
    brevant_setting.SYSTEM_GENERAL_JUNC = start.SYSTEM_GENERAL_JUNC;
    brevant_setting.SYSTEM_GENERAL_KEBA = start.SYSTEM_GENERAL_KEBA;
    brevant_setting.SYSTEM_GENERAL_AUTOSELECT = start.SYSTEM_GENERAL_AUTOSELECT;
    brevant_setting.SYSTEM_GENERAL_AUTOSELECTHILITE = start.SYSTEM_GENERAL_AUTOSELECTHILITE;
    FreeMapTipTemplates();
    // The rest mode: the first click on the map selects (single selection).
    GIS->SetMode(TGIS_ViewerMode::Select);
    // At 0, GISBusyEvent reports to the small progress bar and extent changes reach the rasters
    // and the minimap. At 1, progress goes to the progress form and those followers rest.
    brevant_setting.DURING_ORB_STARTING = 0;

    // 16. With a user database beside the program the login window shows the main window.
    m_showAtStart = StartUserLogin(CurrentEnvLocation().programFolder, *this) == nullptr;
    // The program's arguments: projects and "@" commands wait for the login.
    if (LoginPending())
        m_heldArguments = args;
    else {
        // The same two calls in the same order as in loginSucceeded. The first needs the window's
        // state from before the arguments, since it may hold the viewer while the window is still
        // hidden.
        FitReadLayersWhenShown(*this, *GIS, args);
        ProcessCommandLine(*GIS, args, commandLineHost());
    }

    // The network manager is a child of the window and is deleted with it, so nobody else has to
    // release it.
    CheckForUpdate(CurrentUpdateCheckInputs(), *new QNetworkAccessManager(this), *StatusBar1);
    // The flag was already read at the top of this method, so the first poll can wait a full
    // interval.
    Timer1->start();
    // 17.
    GIS->InvalidateWholeMap();
    return CreateResult::Run;
}

// FormClose does the work and decides whether the window may go. What follows its yes settles how
// the run ends: with a status of its own, by an explicit exit for a hidden window, or by Qt's
// usual end after the last window.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    // A layer that could not be saved (or the user's "cancel") keeps the program open.
    if (!FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_exitStatus != 0) {
        // The run must end with this status, not with the last window's 0.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // The status is copied into the lambda and qApp is the context object, so the exit still
        // happens when the window has been deleted by then.
        QTimer::singleShot(0, qApp, [status = m_exitStatus] { QCoreApplication::exit(status); });
        return;
    }
    // A close while the window is hidden (the login or the catalogue closed at
    // start-up, a SIGTERM during the login, CLOSE_BREVANT among the program's
    // arguments) ends no "last window": end the run once the event loop turns.
    if (isHidden())
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
}

// Returns true when the window may go. The order is: leave 3D, save the layers, write the
// settings, remove temporary files, close the viewer. Only the layer step can refuse the close,
// and it comes before anything is written or freed, so the program can go on as before.
bool TfrmMain::FormClose()
{
    // A close that was already let through is not carried out twice. The flag is set before the
    // first pumpEvents and taken back only when the close is refused.
    if (m_closed)
        return true;
    m_closed = true;
    // Stopped before the first pumpEvents, which delivers timer events and could otherwise start a
    // poll in the middle of the save.
    Timer1->stop();
    // Back in 2D first, so the 3D section is saved and the settings are the 2D ones.
    if (GisIsView3D(*GIS))
        ToggleView3D(*GIS);
    setStatusMessage(QStringLiteral("更新レイヤーの保存中..."));
    pumpEvents();
    if (!SaveLayersForClose(*GIS, TCloseSaveMode::AskUser)) {
        if (!NobodyAnswers()) {
            // Undoes what was set above: the message, the flag and the timer. Without clearing
            // m_closed the next close would pass without saving, and without the timer the
            // auto-terminate file would no longer be polled.
            setStatusMessage(QString());
            m_closed = false;
            Timer1->start();
            return false;
        }
        // Nobody can answer the question that stopped the close, and a script
        // waiting for the program would wait for ever: the unsaved work goes to
        // recovery files and the run ends with a status the script sees.
        KeepUnsavedLayersForRecovery(*GIS, NewRecoveryFolder());
        // closeEvent reads this after the return and ends the run with it; 0 leaves the normal end
        // in place.
        m_exitStatus = kUnsavedWorkExitStatus;
    }

    const QString ini = settingsPath();
    // Has to come before the write below, since the folder of the settings file may not exist yet.
    EnsureIniFolder(ini);
    setStatusMessage(QStringLiteral("各種設定値の保存中..."));
    pumpEvents();
    // Saved as hidden, so the next start never opens with the data panel.
    PanelDataSetCurrentLayer->hide();
    // A write that fails (a full disk, a read-only file) is said by the saver.
    SaveMainWindowSettings(ini, currentSettings());
    DeleteTempFiles();
    FreeMapTipTemplates();
    setStatusMessage(QStringLiteral("終了します..."));
    pumpEvents();
    // The layers were saved above: closing the viewer must not save them again.
    disconnect(GIS, &TGIS_ViewerWnd::ProjectClose, this, &TfrmMain::saveLayersOnProjectEvent);
    GIS->Close();
    return true;
}

void TfrmMain::SaveMainViewerLayers()
{
    SaveChangedLayers(*GIS);
}

void TfrmMain::saveLayersOnProjectEvent()
{
    // A command that asked the user first (and may have been told "No") closes
    // inside a suppression; its answer stands.
    if (!ProjectCloseSaveSuppressed())
        SaveChangedLayers(*GIS);
}

// Hands the poll its steps as functions: show the notice, wait, save the layers, remove the
// notice, end the process. PollAutoTerminateFile calls on them, so this method itself starts
// nothing.
AutoTerminatePollActions TfrmMain::AutoTerminateActions()
{
    return {[] {
                ShowProgress(kAutoTerminateNoticeTitle, kAutoTerminateNoticeMessage);
                PlaceProgressForm();
            },
            [](int ms) {
                // No command may start while the program is about to end.
                const TCommandHold hold;
                QElapsedTimer wait;
                wait.start();
                // Sleeps in short pieces instead of once, so that the notice stays painted.
                // Between two pieces pumpEvents runs without user input. A wait of 1000 ms takes
                // about twenty turns and can overrun by part of a turn.
                while (wait.elapsed() < ms) {
                    pumpEvents();
                    QThread::msleep(50);
                }
            },
            // The edits are kept: a layer that cannot be saved keeps the program running.
            [this] { return SaveLayersForClose(*GIS, TCloseSaveMode::Unattended); },
            [] { CloseProgress(); },
            // The maintenance stop then ends at once, without the rest of the close handling.
            [] { ::_exit(0); }};
}

void TfrmMain::PollAutoTerminate()
{
    PollAutoTerminateFile(AutoTerminateActions());
}

void TfrmMain::StartUpdaterFromStatusBar()
{
    const QString updater = UpdaterPath();
    // The decision depends on three values only: the text of panel 0, whether the updater's file
    // exists and whether the session is remote. Nothing ends silently, Missing and Remote explain
    // themselves, and Start alone goes on past the switch.
    switch (DecideUpdaterStart(StatusBar1->panelText(0), QFileInfo::exists(updater), IsRemoteSession())) {
    case UpdaterStart::Nothing:
        return;
    case UpdaterStart::Missing:
        platform::showWarning(kUpdaterMissingMessage);
        return;
    case UpdaterStart::Remote:
        platform::showWarning(kUpdaterRemoteMessage);
        return;
    case UpdaterStart::Start:
        break;
    }
    try {
        // The program's own path is passed in quotation marks, so that a folder name with blanks
        // still arrives as one argument.
        RunOrActivate(updater, QLatin1Char('"') + QCoreApplication::applicationFilePath() + QLatin1Char('"'),
                      kUpdaterWindowTitle);
    } catch (const VrlibError& e) {
        platform::showError(e.message());
    }
}

// ---------------------------------------------------------------------------------
// Viewer events

ToolEvent TfrmMain::makeEvent(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) const
{
    ToolEvent ev;
    ev.sender = GIS;
    ev.viewer = GIS;
    // The button that caused the event, which is Qt::NoButton for a move; the next field holds all
    // buttons down at this moment. A tool that follows a drag needs the second one.
    ev.button = button;
    ev.buttons = QGuiApplication::mouseButtons();
    ev.shift = shift;
    ev.pixel = QPoint(x, y);
    // Worked out once, for the view as it is now. A handler that moves or zooms the map makes this
    // point differ from what then lies under the pixel.
    ev.mapPoint = GIS->ScreenToMap(ev.pixel);
    return ev;
}

void TfrmMain::GISMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    ToolEvent ev = makeEvent(button, shift, x, y);
    m_events->MouseDown(ev);
}

void TfrmMain::GISMouseMove(Qt::KeyboardModifiers shift, int x, int y)
{
    // Kept for commands that run later without a mouse event, such as CopyPointerCoordinates.
    brevant_setting.current_mousept = QPoint(x, y);
    ToolEvent ev = makeEvent(Qt::NoButton, shift, x, y);
    m_events->MouseMove(ev);
    // With Shift held the viewer takes the keyboard focus, so that the key events behind the
    // momentary pan reach it, the release that ends the pan included.
    if (shift.testFlag(Qt::ShiftModifier) && !GIS->hasFocus())
        GIS->setFocus();
}

void TfrmMain::GISMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    ToolEvent ev = makeEvent(button, shift, x, y);
    m_events->MouseUp(ev);
    // Comes after the handlers, so a popup menu that one of them switched off for this click is on
    // again for the next one.
    m_events->SetAutoPopup(true);
}

void TfrmMain::GISPaintExtraEvent(TGIS_Renderer& renderer)
{
    m_events->PaintExtra(renderer, GIS);
}

// Shows progress in one of two places: in the progress form while a project is read at start-up,
// otherwise in the bar on the left side. Outside that start phase an end of 0 or less means the
// work is over and hides the bar.
void TfrmMain::GISBusyEvent(qint64 position, qint64 end)
{
    const int percent = BusyPercent(position, end);
    // Depends on the end value and not on the percentage, so work standing at 100 percent still
    // counts as running until a report with an end of 0 or less arrives.
    SetLongOperationRunning(end > 0);
    if (brevant_setting.DURING_ORB_STARTING == 1 && end > 0) {
        // The form is made at the first report and used again for those that follow.
        if (!frmProgress)
            ShowProgress(QStringLiteral("プロジェクトを読込中"), QString());
        frmProgress->labelTitle->setText(QStringLiteral("プロジェクトを読込中"));
        frmProgress->labelMessage->setText(QStringLiteral("%1 / %2").arg(position).arg(end));
        frmProgress->ProgressBar1->setRange(0, 100);
        // Keeps the value inside the bar's range of 0 to 100; a percentage of 120 is shown as 100.
        frmProgress->ProgressBar1->setValue(std::clamp(percent, 0, 100));
        frmProgress->ProgressBar1->repaint();
    } else if (end <= 0) {
        ProgressBar1->hide();
    } else {
        ProgressBar1->show();
        ProgressBar1->setValue(std::clamp(percent, 0, 100));
        // repaint draws at once, whereas update would wait for the event loop, which the running
        // work holds up.
        ProgressBar1->repaint();
    }
    // Lets the rest of the window draw between two reports. Timers and queued calls run here as
    // well, in the middle of the work that sent the report.
    pumpEvents();
}

void TfrmMain::GISVisibleExtentChangeEvent()
{
    // The scale panel follows a zoom by key, button, menu or macro at once, not at the next mouse move.
    ShowViewState(*GIS);
    // During start-up reading only the scale panel follows. Attaching rasters and redrawing the
    // minimap frame for each view in between would be wasted.
    if (brevant_setting.DURING_ORB_STARTING == 1)
        return;
    if (frmSettings && frmSettings->ckRasterAutoDisplayByViewExtent &&
        frmSettings->ckRasterAutoDisplayByViewExtent->isChecked())
        AttachRasterAuto(1);
    if (frmSettings && frmSettings->ckRasterAutoDisplayByViewExtent2 &&
        frmSettings->ckRasterAutoDisplayByViewExtent2->isChecked())
        AttachRasterAuto(2);
    if (!PanelMinimap->isHidden())
        miniMapRefresh();
}

void TfrmMain::onViewerDblClick(Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    if (GIS->IsEmpty())
        return;
    // Without a settings form the option is 0, which does nothing. A value that has no case below
    // ends in the warning.
    const int option = frmSettings && frmSettings->radiogrpDoubleClickGISWindow
                           ? frmSettings->radiogrpDoubleClickGISWindow->itemIndex()
                           : 0;
    switch (option) {
    case 0:
        return;
    case 1:
        // The kernel's layer properties of the current shape's layer.
        if (TGIS_Layer* layer = GIS->Get(brevant_setting.CURRENT_ELEMENT_LAYERNAME);
            layer && !brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty())
            GIS_ControlLegendLayer->ShowParamsDialog(layer);
        return;
    case 2:
        QuickRelation();
        return;
    case 3:
        // The attribute editor of the current shape, while it is selected.
        if (const TGIS_Shape* shape = GetCurrentShape(); shape && shape->IsSelected())
            ShowAttributeEditor();
        return;
    default:
        platform::showWarning(QStringLiteral("無効なオプション設定"));
    }
}

void TfrmMain::onViewerKeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (key != Qt::Key_Shift || !shift.testFlag(Qt::ShiftModifier))
        return;
    // Holding Shift pans for a moment, whatever the mode (in 3D: moves the camera).
    if (TGIS_Viewer3D* v3 = GisViewer3D(*GIS)) {
        // The test protects the stored mode. A held key sends this event again and again, and a
        // repeat would store the momentary mode over the real one, leaving the release nothing to
        // go back to. The 2D branch below has the same test for Drag.
        if (v3->Mode() != TGIS_Viewer3DMode::CameraXYZ) {
            brevant_setting.CURR_GISMODE3D = v3->Mode();
            v3->SetMode(TGIS_Viewer3DMode::CameraXYZ);
        }
        return;
    }
    if (GIS->Mode() != TGIS_ViewerMode::Drag) {
        brevant_setting.CURR_GISMODE = GIS->Mode();
        GIS->SetMode(TGIS_ViewerMode::Drag);
    }
}

void TfrmMain::onViewerKeyUp(int key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_Shift)
        return;
    // Puts back what onViewerKeyDown stored. The 2D and 3D modes are different types and have a
    // field each, and the view showing now decides which one is used.
    if (TGIS_Viewer3D* v3 = GisViewer3D(*GIS))
        v3->SetMode(brevant_setting.CURR_GISMODE3D);
    else
        GIS->SetMode(brevant_setting.CURR_GISMODE);
}

void TfrmMain::onViewerWheel(int delta, Qt::KeyboardModifiers, const QPoint& pixel, bool& handled)
{
    // A delta of 0 has no direction, and the comparison below would count it as down.
    if (delta == 0)
        return;
    const int direction =
        frmSettings && frmSettings->radiogrpWheelZoom ? frmSettings->radiogrpWheelZoom->itemIndex() : 0;
    // Traced through the test below: with direction 0 an upward turn compares true with true and
    // zooms in. With direction 1 it compares true with false and zooms out, while a downward turn
    // compares false with false and zooms in.
    const bool up = delta > 0;
    // 0: up zooms in; 1: up zooms out.
    if (up == (direction != 1))
        WheelZoomIn(*GIS, pixel, handled);
    else
        WheelZoomOut(*GIS, pixel, handled);
}

void TfrmMain::onMinimapMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    if (GIS->IsEmpty())
        return;
    TGIS_Point centre = GISminimap->ScreenToMap(QPoint(x, y));
    // A minimap opened from a file of its own may be drawn in another system than the main view.
    const TGIS_CSCoordinateSystemPtr from = GISminimap->CS();
    const TGIS_CSCoordinateSystemPtr to = GIS->CS();
    if (from && to && from != to) {
        const std::optional<TGIS_Point3D> point = Transform({centre.X, centre.Y}, *from, *to);
        // A point that has no counterpart in the main view's system leaves that view where it is.
        if (!point)
            return;
        centre = point->toPoint();
    }
    GIS->SetCenter(centre);
}

// ---------------------------------------------------------------------------------
// Keys

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // A click with Ctrl held: the Ctrl pressed before it was no flip of snap tracing.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        SnapTraceOtherInput(static_cast<QMouseEvent*>(event)->modifiers());
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // A key travels up the parents until one takes it: act on it once.
        const bool seen = event == m_lastKeyEvent && key->timestamp() == m_lastKeyTimestamp;
        // Only keys meant for widgets of this window act as shortcuts; a dialog is a window of its
        // own and keeps its keys.
        if (!seen && w->window() == this) {
            // Event address and timestamp are remembered together. The address alone would not do,
            // since a later key event can be created at the same place in memory.
            m_lastKeyEvent = event;
            m_lastKeyTimestamp = key->timestamp();
            HandleShortcutKeys(key->key(), key->modifiers(), key->isAutoRepeat());
        }
    }
    // A control's hint stays APP_HINTTIME unless the control sets its own time.
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Qt's default of -1 derives the time from the length of the text. Once set, the value is
        // no longer negative, so each control is changed at most once and a control's own time is
        // respected.
        if (w->toolTipDuration() < 0)
            w->setToolTipDuration(brevant_setting.APP_HINTTIME);
    }
    // The filter only watches. The base class takes no event by default, so keys and clicks go on
    // to their controls after the work above.
    return QMainWindow::eventFilter(watched, event);
}

// ShortcutActions turns the key into a list of actions, which is carried out in its order. The
// list is settled before the loop, so an action that changes the viewer mode does not alter what
// follows it.
void TfrmMain::HandleShortcutKeys(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    const bool inEdit = GIS->Mode() == TGIS_ViewerMode::Edit;
    // Ctrl itself is left out, because pressing it alone is what can flip snap tracing. Any other
    // key tells the tracing that the Ctrl belonged to a combination.
    if (key != Qt::Key_Control)
        SnapTraceOtherInput(modifiers);
    for (const ShortcutAction& a : ShortcutActions(key, modifiers, inEdit, autoRepeat)) {
        switch (a.kind) {
        case ShortcutKind::RepaintMap:
            GIS->InvalidateWholeMap();
            break;
        case ShortcutKind::FunctionKeyAction: {
            ExecuteFunctionKeyAction(*GIS, FunctionKeyActionText(a.functionKey, a.ctrlGroup),
                                     MainWindowFunctionKeyHost(*this));
            break;
        }
        case ShortcutKind::ResetWindowLayout:
            // The frame, the minimap and the splitter are touched only after a yes. The splitter
            // comes last, as ResetLegendPanelWidth reckons with the width of the window.
            if (platform::askYesNo(QStringLiteral("フォーム情報をデフォルトに戻しますか？"))) {
                // The frame, title bar included, at the corner: left and top are the frame's.
                RestoreWindowFrame(*this, QRect(0, 0, 1000, 750));
                PanelMinimap->hide();
                ResetLegendPanelWidth();
            }
            break;
        case ShortcutKind::ResetSelection:
            ResetSelectionState();
            break;
        case ShortcutKind::ToggleShapeEdit:
            ToggleShapeEditMode(0);
            break;
        case ShortcutKind::CoordinateMarking:
            ShowMarkingXYForm(1);
            break;
        case ShortcutKind::UndoEditPoint:
            undoEditPoint();
            break;
        case ShortcutKind::DeleteCurrentShape:
            deleteCurrentShape();
            break;
        case ShortcutKind::RestoreMainMenu:
            restoreMainMenu();
            break;
        case ShortcutKind::ToggleSnapTrace:
            SnapTraceCtrlPressed();
            break;
        }
    }
}

void TfrmMain::undoEditPoint()
{
    // The editor's undo while a shape is in edit, else the last vertex of the
    // running line or polygon input.
    if (GIS->Editor() && GIS->Editor()->InEdit())
        GIS->Editor()->Undo();
    else
        RemoveLastTraceVertex(*GIS);
}

// Looks the current shape up afresh from the stored layer name and UID, since no pointer to it is
// kept. The checks run in the order existence, user right, read-only layer, and nothing is changed
// until the last one has passed.
void TfrmMain::deleteCurrentShape()
{
    TGIS_LayerVector* layer = nullptr;
    const QString name = brevant_setting.CURRENT_ELEMENT_LAYERNAME;
    TGIS_Shape* shape = nullptr;
    // A negative result means that no vector layer has this name; the shape then stays null and
    // the warning below covers that case too.
    if (!name.isEmpty() && FindVectorLayer(layer, *GIS, name) >= 0)
        shape = layer->GetShape(brevant_setting.CURRENT_ELEMENT_UID);
    if (!shape) {
        platform::showWarning(QStringLiteral("要素が単体で選択されていません"));
        return;
    }
    if (!RequireLayerRight(layer->Name(), QStringLiteral("modify_shape"),
                           QStringLiteral("このレイヤーの図形を削除する権限がありません")))
        return;
    // A read-only layer cannot take the deletion: say so instead of failing in the kernel.
    if (layer->IsReadOnly() || IsLayerReadOnly(*layer)) {
        platform::showWarning(QStringLiteral("このレイヤーは読み込み専用です。"));
        return;
    }
    // The shape pointer must not be used after this line. The shape panel clears itself through
    // the LayerChanged connection made in connectViewer.
    layer->DeleteShape(shape->Uid());
    GIS->InvalidateWholeMap();
}

void TfrmMain::restoreMainMenu()
{
    // The box is unticked first so that the setting agrees with the menu again. The call below
    // still shows the menu when there is no settings form or the box was not ticked.
    if (frmSettings && frmSettings->ckHideMainMenu)
        frmSettings->ckHideMainMenu->setChecked(false);
    setMainMenuVisible(true);
    platform::showInfo(QStringLiteral("メインメニューを復元しました"));
}

// ---------------------------------------------------------------------------------
// View commands

void TfrmMain::bbtnSelectClick()
{
    // The selection window decides the selection type (plain, candidates, drag,
    // direct); in 3D it stays as it is.
    if (!GisIsView3D(*GIS) && frmSelectElement && !frmSelectElement->isVisible())
        frmSelectElement->show();
    // The prompt of the tool that ran before must not stay; the drag and direct
    // selections write their own.
    SetStatusMessage({});
    StartSelectMode();
}

// Goes further than the button: it returns to single selection and drops the selection in the
// vector layers, then does what the button does. The deselection comes before the repaint, so the
// old highlights are gone from the new drawing.
void TfrmMain::popMenuItemSelectClick()
{
    brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
    GIS->SetMode(TGIS_ViewerMode::Select);
    DeselectAllVectorLayers(*GIS);
    GIS->InvalidateWholeMap();
    bbtnSelectClick();
}

// ZoomIn doubles the zoom and ZoomOut halves it, so one of each leads back to the same value.
void TfrmMain::ZoomIn()
{
    GIS->SetZoom(GIS->Zoom() * 2.0);
}

void TfrmMain::ZoomOut()
{
    GIS->SetZoom(GIS->Zoom() / 2.0);
}

// Takes a number so that callers need not know the enum. It is cast as it stands, so it has to be
// the value of a TGIS_ViewerMode.
void TfrmMain::SetViewerMode(int mode)
{
    GIS->SetMode(TGIS_ViewerMode(mode));
}

void TfrmMain::FullExtentClick()
{
    // While a 3D view is on, the command goes to that view alone and the extent of the 2D map
    // stays as it is. PanClick and RefreshAll make the same choice.
    if (TGIS_Viewer3D* v3 = GisViewer3D(*GIS))
        v3->FullExtent();
    else
        GIS->FullExtent();
}

void TfrmMain::PanClick()
{
    if (TGIS_Viewer3D* v3 = GisViewer3D(*GIS))
        v3->SetMode(TGIS_Viewer3DMode::CameraXYZ);
    else
        SetViewerMode(int(TGIS_ViewerMode::Drag));
}

void TfrmMain::RefreshAll()
{
    if (TGIS_Viewer3D* v3 = GisViewer3D(*GIS))
        v3->Redraw();
    else
        GIS->InvalidateWholeMap();
}

void TfrmMain::RefreshTop()
{
    GIS->InvalidateTopmost();
}

void TfrmMain::RefreshBase()
{
    GIS->InvalidateBasemap();
}

void TfrmMain::ChangeScaleManual()
{
    // The user sees and types only the part after the colon. A scale of "1:2500" offers "2500",
    // and the answer "5000" is applied as "1:5000". A cancelled box gives no value and changes
    // nothing.
    const std::optional<QString> answer = platform::askText(
        {QStringLiteral("縮尺を設定"), QStringLiteral("1:"), GetToken(QLatin1Char(':'), GIS->ScaleAsText(), 2)});
    if (answer)
        ApplyScaleText(*GIS, QStringLiteral("1:") + *answer);
}

void TfrmMain::ChangeScaleByInput()
{
    // Offers the scale text as a whole and applies the answer unaltered, whereas ChangeScaleManual
    // puts the "1:" in front itself.
    const std::optional<QString> answer =
        platform::askText({QStringLiteral("縮尺を入力して指定"), QStringLiteral("縮尺"), GIS->ScaleAsText()});
    // A text the viewer cannot read changes nothing and shows nothing.
    if (answer)
        ApplyScaleText(*GIS, *answer);
}

void TfrmMain::CopyPointerCoordinates()
{
    // Uses the position stored by the last GISMouseMove, because by the time the command runs the
    // pointer may stand on a menu. The conversion uses the view as it is now.
    const TGIS_Point p = GIS->ScreenToMap(brevant_setting.current_mousept);
    QGuiApplication::clipboard()->setText(FormatCoordinatePair(p.X, p.Y, DisplayDecimalColumns()));
    platform::showInfo(QStringLiteral("マウスポインタの座標をクリップボードにコピーしました"));
}

void TfrmMain::CopySnapCoordinates()
{
    // This point is already in map coordinates, so unlike the pointer position it needs no
    // conversion. Both commands write the same format with the same number of decimals.
    const TGIS_Point& p = brevant_setting.SNAP_TRACEPOINT;
    QGuiApplication::clipboard()->setText(FormatCoordinatePair(p.X, p.Y, DisplayDecimalColumns()));
    platform::showInfo(QStringLiteral("スナップ座標をクリップボードにコピーしました"));
}

void TfrmMain::CopyViewToClipboard()
{
    GIS->CopyToClipboard();
    platform::showInfo(QStringLiteral("クリップボードに保存しました"));
}
