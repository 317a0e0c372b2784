#pragma once
// TfrmExtraView ("エクストラビュー"): the second map window with its own viewer
// `GISExtra`, in which files belonging to a shape open beside the main map. Made
// once at start (CreateExtraViewAtStart) and kept for the whole run: closing hides
// it and empties its viewer; showing it puts the viewer into Drag mode.
//
// The print dialog serves it by `callfrom` "GISExtra": the "印刷" button asks the
// print window's text routine "ShowPrintDialog" with "GISExtra", the close asks
// "SavePrintSettings" with "GISExtra" (shared/FormRegistry.h; nothing happens
// while the print window has not registered them). The print-area mode runs on
// GISExtra through PrintAreaMouseDown / PrintAreaMouseMove / PrintAreaPaintExtra
// with ToolEvent::viewer == GISExtra; the window has no mouse-up handler.
// UI thread only.

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class TGIS_ControlScale;
class TGIS_Renderer;
class TGIS_ViewerWnd;
class ViewerEventBus;

class TfrmExtraView : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmExtraView(QWidget* owner = nullptr);
    ~TfrmExtraView() override;

    TGIS_ViewerWnd* GISExtra = nullptr;
    QMenu* PopupMenuGISView = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TGIS_ControlScale* GIS_ControlScale1 = nullptr;
    QPushButton* btnPrint = nullptr;   // 印刷
    QPushButton* btnZoomIn = nullptr;  // 拡大
    QPushButton* btnZoomOut = nullptr; // 縮小
    QPushButton* btnZoom = nullptr;    // ズーム
    QPushButton* btnZoomEx = nullptr;  // ズームEx
    QPushButton* btnFull = nullptr;    // 全体
    QPushButton* btnPan = nullptr;     // パン
    QMenu* menuWindow = nullptr;       // ウィンドウ(&W)
    QMenu* menuScale = nullptr;        // 画面縮尺を変更(&S)
    QAction* menuRotate = nullptr;     // ビューを回転(&R)

    // Panels 0 and 1 of the status bar (1 takes the print-area prompts).
    void SetStatusPanelText(int panel, const QString& text);
    QString StatusPanelText(int panel) const;

    // Opens the file into GISExtra (no legends) and shows the window; false with
    // the error shown when the file did not open.
    bool OpenFile(const QString& path);

    // The commands of the buttons and menus.
    void ZoomIn();
    void ZoomOut();
    void FullView();
    void PanMode();
    void ShowRotation();
    void Print();

    // The viewer's event table: print area (down, move, paint) and the middle-click centring.
    ViewerEventBus& Events() { return *m_bus; }

    // The scale lists of the window menu and of the pop-up menu.
    static const QStringList& WindowMenuScales();
    static const QStringList& PopupMenuScales();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void onWheel(int delta, const QPoint& pixel, bool& handled);

    QLabel* m_panels[2] = {nullptr, nullptr};
    std::unique_ptr<ViewerEventBus> m_bus;
};

extern QPointer<TfrmExtraView> frmExtraView;

// Makes the window of the run (not shown) when there is none, and registers the
// routine "OpenFileInExtraView" (text: the file).
TfrmExtraView& CreateExtraViewAtStart(QWidget* owner);
