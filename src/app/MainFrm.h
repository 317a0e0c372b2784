#pragma once
// TfrmMain, the main window (form variable frmMain): the map viewer GIS with the
// minimap, both legends, the attribute/search/totals pages, the current-layer data
// panel, the button bar and the status bar. Its components carry the names other
// units reach them by, as object names and member names.
//
// Life: the program block constructs it (layout only), calls FormCreate (settings,
// single instance, start state, login), creates the other permanent windows and
// runs the event loop. Closing it runs the close handling once (FormClose: save the
// modified layers, save the settings with the data panel hidden, delete the
// scratch files, close the viewer), whoever asked for the close: the user, the
// quit command or a SIGTERM. A layer that cannot be saved stops the close and the
// window stays open (MainCloseSave).
//
// Every mouse-down, mouse-move, mouse-up and paint-extra event of GIS goes through
// the viewer's event table (MainViewerHandlers): the map point of an event is
// computed once before any handler runs. The window sees every key of the window
// before its controls do (HandleShortcutKeys). UI thread only.

#include "data/users/AuthMainWindow.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsTargets.h"
#include "shared/ViewerEventBus.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QStatusBar;
class TGIS_ControlAttributes;
class TGIS_ControlLegend;
class TGIS_ControlScale;
class TGIS_Renderer;
class TGIS_Shape;
class TGIS_ViewerWnd;
class TMainStatusBar;
class TSettingsViewer;
class TSingleInstanceLock;
struct AutoTerminatePollActions;
struct TCommandLineHost;
struct TMainWindowSettings;
namespace platform::ipc {
class IpcServer;
}

class TfrmMain : public QMainWindow,
                 public IMainWindowLink,
                 public ISettingsMainWindow,
                 public AuthMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    enum class CreateResult { Run, Exit };
    // The creation handler. Exit: the start is refused (maintenance stop, a second
    // copy); the caller ends the process without showing anything.
    CreateResult FormCreate(const QStringList& args);
    // False while a user database asks for a login first (the login window shows
    // the main window).
    bool ShowAtStart() const { return m_showAtStart; }

    // --- layout (panels, status bar)
    void ShowLeftSideMenu(const QString& text);
    void ShowCurrentLayerDataPanel(const QString& text);
    void ToggleCurrentLayerDataPanel();
    void miniMapRefresh();
    void ResetWindowSize();
    void ResetLegendPanelWidth();

    // --- settings of another file (READ_ENV_CORE, SAVE_ENV_CORE)
    // The main window's keys read from / written to iniPath; false when nothing
    // could be read (no such file) or written.
    bool LoadMainWindowSettingsFrom(const QString& iniPath);
    bool SaveMainWindowSettingsTo(const QString& iniPath) const;

    // --- life cycle
    // Saves every modified user vector layer of GIS, without asking (SaveChangedLayers).
    void SaveMainViewerLayers();
    // The auto-terminate poll (the window's one timer): saves the edits first and
    // keeps running when one cannot be saved.
    void PollAutoTerminate();
    // What that poll does on this window (tests replace the wait and the exit).
    AutoTerminatePollActions AutoTerminateActions();
    // A double click on the status bar: the updater when panel 0 reads "[新]".
    void StartUpdaterFromStatusBar();

    // --- keys and the viewer's events
    void HandleShortcutKeys(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false);
    ViewerEventBus& ViewerEvents() { return *m_events; }
    // The fan-out of one viewer event (what GIS's signals arrive at).
    void GISMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void GISMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void GISMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void GISPaintExtraEvent(TGIS_Renderer& renderer);
    void GISBusyEvent(qint64 position, qint64 end);
    void GISVisibleExtentChangeEvent();

    // --- view commands
    void bbtnSelectClick();
    void popMenuItemSelectClick();
    void ZoomIn();
    void ZoomOut();
    void SetViewerMode(int mode);
    void FullExtentClick();
    void PanClick();
    void RefreshAll();
    void RefreshTop();
    void RefreshBase();
    void ChangeScaleManual();
    void ChangeScaleByInput();
    void CopyPointerCoordinates();
    void CopySnapCoordinates();
    void CopyViewToClipboard();
    void ToggleMinimap();

    // --- IMainWindowLink
    QWidget* mainWidget() override { return this; }
    TGIS_ViewerWnd* viewer() override { return GIS; }
    void setStatusMessage(const QString& text) override;
    void setStatusPanelText(int panel, const QString& text) override;
    QString currentLegendLayerName() const override;
    QString currentLegendGroupName() const override;
    void showSearchResultRows(const TResultList& rows) override;

    // --- ISettingsMainWindow
    void setMainCaption(const QString& caption) override;
    void setStatusPanel5(const QString& text) override;
    void setLegendPermissions(const TLegendPermissions& permissions) override;
    void setLegendCompact(bool) override {}
    void setLegendRectangleIcons(bool) override {}
    void setLegendToolbarsVisible(bool layerToolbar, bool groupToolbar) override;
    void setMoveAndRotateEnabled(bool) override {}
    void setModifyAttributeButtonVisible(bool visible) override;
    void setQuickRelationCaption(const QString& caption) override;
    void setProjectLinkCaption(const QString& caption) override;
    void setViewButtonVisible(const QString& buttonName, bool visible) override;
    void setDoubleClickAction(int index) override;
    void setToolbarTextMode(bool iconsOnly) override;
    void setMainMenuVisible(bool visible) override;
    void applyWindowStyle(const QString& name) override;
    void loadMapTipTable(const QString& fileName) override;
    void linkDatabaseTable(const TDatabaseLinkOptions& link) override;
    bool isMinimapPanelVisible() const override;
    void openMinimap() override;
    void setSelectWindowModifyButtonVisible(bool visible) override;
    void clearSearchListHint() override;
    void setSubWindowRenderer(const QString&) override {}

    // --- AuthMainWindow
    QWidget* ownerWindow() override { return this; }
    void showMainWindow() override;
    void closeMainWindow() override;
    void setProjectTabVisible(bool visible) override;
    void showFirstProjectLegendPage() override;
    void loginSucceeded() override;
    TGIS_Extent visibleExtent() override;
    void setVisibleExtent(const TGIS_Extent& extent) override;
    void setViewerVisible(bool visible) override;
    bool openProjectFile(const QString& path, QString& error) override;
    bool openActiveGridOnProjectOpen() override;
    bool openActiveGrid(const QString& paletteFile, QString& error) override;
    QString settingsFile() override;
    QString fallbackSettingsFile() override;

    // The viewer target handed to the options window.
    ISettingsViewer* settingsViewer();

    // --- components
    QWidget* PanelLeftSideMenu = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTabWidget* PageControlProjectLegend = nullptr;
    QToolBar* ToolBarLegendLayer = nullptr;
    QToolBar* ToolBarLegendGroup = nullptr;
    TGIS_ControlLegend* GIS_ControlLegendLayer = nullptr;
    TGIS_ControlLegend* GIS_ControlLegendGroup = nullptr;
    QTabWidget* PageControlAttr = nullptr;
    QLineEdit* editLayerCaption = nullptr;
    QLineEdit* editLayerName = nullptr;
    QLineEdit* editXY = nullptr;
    TGIS_ControlAttributes* GIS_ControlAttributes = nullptr;
    QPushButton* bbtnModifyGISAttr = nullptr;
    QComboBox* cmbDoWhenDoubleClick = nullptr;
    QWidget* panelAfterSearchScale = nullptr;
    QComboBox* cmbScaleForSearch = nullptr;
    QTreeWidget* ListViewSearch = nullptr;
    QLabel* StatusBar2 = nullptr;
    QTreeWidget* ListViewAggregate = nullptr;
    QWidget* PanelMinimap = nullptr;
    TGIS_ViewerWnd* GISminimap = nullptr;
    TGIS_ControlScale* GIS_ControlScale1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QWidget* PanelGIS = nullptr;
    TMainStatusBar* StatusBar1 = nullptr;
    QWidget* PanelBottomMenu = nullptr;
    QWidget* PanelDataSetCurrentLayer = nullptr;
    TGIS_ViewerWnd* GIS = nullptr;
    QMenu* PopupMenuGISView = nullptr;
    QAction* popMenuItemQuickRelation = nullptr;
    QAction* popMenuItemProjectLink = nullptr;
    QTimer* Timer1 = nullptr;
    platform::ipc::IpcServer* DdeBrevant = nullptr;

    QToolButton* bbtnPanelLeftSideMenu = nullptr;
    QToolButton* bbtnSelect = nullptr;
    QToolButton* bbtnZoomin = nullptr;
    QToolButton* bbtnZoomout = nullptr;
    QToolButton* bbtnAreazoomin = nullptr;
    QToolButton* bbtnAreazoominEx = nullptr;
    QToolButton* bbtnFullExtent = nullptr;
    QToolButton* bbtnPan = nullptr;
    QToolButton* bbtnChangeDimention = nullptr;
    QToolButton* bbtnSearchElement = nullptr;
    QToolButton* bbtnPrint = nullptr;
    QToolButton* bbtnDataPanel = nullptr;
    QToolButton* bbtnActiveGrid = nullptr;
    QToolButton* bbtnVUndo = nullptr;
    QToolButton* bbtnVRedo = nullptr;
    QToolButton* bbtn3dcamerapos = nullptr;
    QToolButton* bbtnNewElement = nullptr;
    QToolButton* bbtnRefreshAll = nullptr;
    QToolButton* bbtnRefreshTop = nullptr;
    QToolButton* bbtnRefreshBase = nullptr;

    // The minimap's frame of the main view (the minimap opener makes them).
    TGIS_Shape* minishp = nullptr;
    TGIS_Shape* minishpo = nullptr;

    // The single-instance name and switch of the settings file.
    QString MutexName = QStringLiteral("GIS Brevant");
    bool MutexFlg = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    QWidget* buildLeftSide();
    QWidget* buildButtonBar();
    void connectViewer();
    // The save when GIS reports its project opened or closed.
    void saveLayersOnProjectEvent();
    // What the program's arguments reach besides GIS.
    TCommandLineHost commandLineHost();
    void applyLoadedSettings(const TMainWindowSettings& s);
    TMainWindowSettings currentSettings() const;
    // False when the close must not happen (a layer could not be saved, the user cancelled).
    bool FormClose();
    void onViewerDblClick(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void onViewerKeyDown(int key, Qt::KeyboardModifiers shift);
    void onViewerKeyUp(int key, Qt::KeyboardModifiers shift);
    void onViewerWheel(int delta, Qt::KeyboardModifiers shift, const QPoint& pixel, bool& handled);
    void onMinimapMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    ToolEvent makeEvent(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) const;
    // Ctrl+Z and the vertex undo button in Edit mode.
    void undoEditPoint();
    void deleteCurrentShape();
    void restoreMainMenu();

    std::unique_ptr<ViewerEventBus> m_events;
    std::unique_ptr<TSettingsViewer> m_settingsViewer;
    std::unique_ptr<TSingleInstanceLock> m_instanceLock;
    // The settings as read, for the keys this window only carries from load to save.
    std::unique_ptr<TMainWindowSettings> m_kept;
    QString m_panel2BeforeDataPanel;
    const QEvent* m_lastKeyEvent = nullptr;
    quint64 m_lastKeyTimestamp = 0;
    bool m_showAtStart = true;
    // The program's arguments while a login is pending; run by loginSucceeded.
    QStringList m_heldArguments;
    bool m_closed = false;
    // Non-zero when an unattended close left work unsaved: the run ends with it.
    int m_exitStatus = 0;
};

// The main window of the run; null before it is created and after it is destroyed.
extern TfrmMain* frmMain;

// The main window's warning when "dp" is pressed without a current layer (the
// missing "く" is the system's own wording).
inline const QString kNoCurrentLayerForDataPanel = QStringLiteral("先にレイヤーを選択してから実行してださい");
