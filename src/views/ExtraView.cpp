/*
 * Builds a second map window with its own viewer, scale control, menus and status panels, separate
 * from the main map. Files reach it by name through the form registry: the routine registered at
 * start calls OpenFile, which adds a layer and shows the window only on success. Mouse and paint
 * events pass from the viewer through a bus of guarded rows that react to the program-wide mode in
 * brevant_setting. Wheel input has two entry points, of which the version setting lets one act.
 * Closing the window empties the viewer and resets that shared mode.
 */
#include "views/ExtraView.h"

#include "kernel/widgets/GisControlScale.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/FormRegistry.h"
#include "shared/MainWindowLink.h"
#include "shared/ViewerMouse.h"
#include "shared/brevant_header.h"
#include "views/MapWindowBus.h"
#include "views/PrintArea.h"
#include "views/ViewRotation.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

// Set by CreateExtraViewAtStart. As a QPointer it turns null by itself when the window is deleted,
// so users test it before each call.
QPointer<TfrmExtraView> frmExtraView;


// Each text serves both as menu caption and as the argument of SetScaleAsText, so it must stay in
// a form that call can read. The list is built once, on the first call. It differs from the popup
// list: 1:7500, 1:500000 and 1:1000000 are here only, 1:600 is there only.
const QStringList& TfrmExtraView::WindowMenuScales()
{
    static const QStringList scales{"1:100",   "1:250",   "1:500",   "1:1000",   "1:2500",   "1:5000",  "1:7500",
                                    "1:10000", "1:25000", "1:50000", "1:100000", "1:500000", "1:1000000"};
    return scales;
}

const QStringList& TfrmExtraView::PopupMenuScales()
{
    static const QStringList scales{"1:100",  "1:250",   "1:500",   "1:600",   "1:1000",  "1:2500",
                                    "1:5000", "1:10000", "1:25000", "1:50000", "1:100000"};
    return scales;
}

// Builds the widgets first, then the menus, then the connections, because the later steps use
// pointers the earlier ones set. Child widgets belong to their Qt parents, so the destructor
// deletes none of them.
TfrmExtraView::TfrmExtraView(QWidget* owner) : QMainWindow(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmExtraView"));
    setWindowTitle(QStringLiteral("エクストラビュー"));
    resize(640, 560);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* top = new QWidget(central);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 2, 4, 2);
    btnPrint = new QPushButton(QStringLiteral("印刷"), top);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    GIS_ControlScale1 = new TGIS_ControlScale(top);
    GIS_ControlScale1->setObjectName(QStringLiteral("GIS_ControlScale1"));
    GIS_ControlScale1->setMinimumSize(200, 28);
    topLayout->addWidget(btnPrint);
    topLayout->addStretch(1);
    topLayout->addWidget(GIS_ControlScale1);

    GISExtra = new TGIS_ViewerWnd(central);
    GISExtra->setObjectName(QStringLiteral("GISExtra"));
    // The scale control is made before the viewer, so the link can only be set here.
    GIS_ControlScale1->SetGIS_Viewer(GISExtra);

    auto* bottom = new QWidget(central);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(4, 2, 4, 2);
    // Takes the member pointer by reference, so one call both fills the member and adds the
    // button. The order of the calls is the order from left to right.
    auto button = [&](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, bottom);
        b->setObjectName(QLatin1String(name));
        bottomLayout->addWidget(b);
    };
    button(btnZoomIn, "btnZoomIn", QStringLiteral("拡大"));
    button(btnZoomOut, "btnZoomOut", QStringLiteral("縮小"));
    button(btnZoom, "btnZoom", QStringLiteral("ズーム"));
    button(btnZoomEx, "btnZoomEx", QStringLiteral("ズームEx"));
    button(btnFull, "btnFull", QStringLiteral("全体"));
    button(btnPan, "btnPan", QStringLiteral("パン"));
    bottomLayout->addStretch(1);

    layout->addWidget(top);
    layout->addWidget(GISExtra, 1);
    layout->addWidget(bottom);
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Panel 1 has stretch 1 and takes the spare width for the bus's text; panel 0 keeps to its
        // minimum of 120 pixels.
        StatusBar1->addWidget(m_panels[i], i == 1 ? 1 : 0);
    }
    m_panels[0]->setMinimumWidth(120);
    setStatusBar(StatusBar1);

    menuWindow = menuBar()->addMenu(QStringLiteral("ウィンドウ(&W)"));
    menuWindow->setObjectName(QStringLiteral("menuWindow"));
    menuScale = menuWindow->addMenu(QStringLiteral("画面縮尺を変更(&S)"));
    menuScale->setObjectName(QStringLiteral("menuScale"));
    // The scale text is captured by value, since the loop's reference is gone by the time the
    // action fires.
    for (const QString& s : WindowMenuScales())
        connect(menuScale->addAction(s), &QAction::triggered, this, [this, s] { GISExtra->SetScaleAsText(s); });
    menuRotate = menuWindow->addAction(QStringLiteral("ビューを回転(&R)"));
    menuRotate->setObjectName(QStringLiteral("menuRotate"));
    connect(menuRotate, &QAction::triggered, this, &TfrmExtraView::ShowRotation);

    PopupMenuGISView = new QMenu(this);
    PopupMenuGISView->setObjectName(QStringLiteral("PopupMenuGISView"));
    connect(PopupMenuGISView->addAction(QStringLiteral("再表示(&R)")), &QAction::triggered, this,
            [this] { GISExtra->InvalidateWholeMap(); });
    connect(PopupMenuGISView->addAction(QStringLiteral("拡大(&I)")), &QAction::triggered, this, &TfrmExtraView::ZoomIn);
    connect(PopupMenuGISView->addAction(QStringLiteral("縮小(&O)")), &QAction::triggered, this, &TfrmExtraView::ZoomOut);
    connect(PopupMenuGISView->addAction(QStringLiteral("ズーム(&Z)")), &QAction::triggered, this,
            [this] { GISExtra->SetMode(TGIS_ViewerMode::Zoom); });
    connect(PopupMenuGISView->addAction(QStringLiteral("ズームEx(&E)")), &QAction::triggered, this,
            [this] { GISExtra->SetMode(TGIS_ViewerMode::ZoomEx); });
    QMenu* popupScale = PopupMenuGISView->addMenu(QStringLiteral("縮尺変更(&L)"));
    for (const QString& s : PopupMenuScales())
        connect(popupScale->addAction(s), &QAction::triggered, this, [this, s] { GISExtra->SetScaleAsText(s); });
    // Kept as the window always had them: these two items do nothing here.
    PopupMenuGISView->addAction(QStringLiteral("全体(&F)"));
    PopupMenuGISView->addAction(QStringLiteral("パンニング(&P)"));
    GISExtra->SetPopupMenu(PopupMenuGISView);

    connect(btnPrint, &QPushButton::clicked, this, &TfrmExtraView::Print);
    connect(btnZoomIn, &QPushButton::clicked, this, &TfrmExtraView::ZoomIn);
    connect(btnZoomOut, &QPushButton::clicked, this, &TfrmExtraView::ZoomOut);
    connect(btnZoom, &QPushButton::clicked, this, [this] { GISExtra->SetMode(TGIS_ViewerMode::Zoom); });
    connect(btnZoomEx, &QPushButton::clicked, this, [this] { GISExtra->SetMode(TGIS_ViewerMode::ZoomEx); });
    connect(btnFull, &QPushButton::clicked, this, &TfrmExtraView::FullView);
    connect(btnPan, &QPushButton::clicked, this, &TfrmExtraView::PanMode);

    // The same guards as the main viewer's rows; there is no mouse-up row.
    namespace m = brevant_mode;
    using VM = TGIS_ViewerMode;
    // Text that the bus reports goes to panel 1, the wide one.
    m_bus = MakeMapWindowBus(*GISExtra, [this](const QString& text) { SetStatusPanelText(1, text); });
    // The guard names the program mode, the viewer mode and the button. The move row below has no
    // button, and the paint row only the program mode.
    m_bus->AddMouseDown(QStringLiteral("PrintAreaMouseDown"), {{m::PRINTAREA_SELECT_RECTANGLE}, VM::Select, Qt::LeftButton},
                        &PrintAreaMouseDown);
    m_bus->AddMouseDown(QStringLiteral("CenterOnMiddleClick"), {{}, std::nullopt, Qt::MiddleButton},
                        [](ToolEvent& ev) { CenterOnMiddleClick(ev.button, *ev.viewer, ev.mapPoint); });
    m_bus->AddMouseMove(QStringLiteral("PrintAreaMouseMove"), {{m::PRINTAREA_SELECT_RECTANGLE}, VM::Select},
                        &PrintAreaMouseMove);
    m_bus->AddPaintExtra(QStringLiteral("PrintAreaPaintExtra"), {{m::PRINTAREA_SELECT_RECTANGLE}}, &PrintAreaPaintExtra);
    ConnectMapWindowBus(this, *GISExtra, *m_bus);
    connect(GISExtra, &TGIS_ViewerWnd::MouseWheel, this,
            [this](int delta, Qt::KeyboardModifiers, const QPoint& pixel, bool& handled) {
                // From version 10 on the viewer's own wheel events act; below, the window's.
                if (brevant_setting.PC_OSVERSION >= 10)
                    onWheel(delta, pixel, handled);
            });
}

TfrmExtraView::~TfrmExtraView()
{
    // The pointer still holds this window here, as Qt clears it later, in the base destructors.
    // The test keeps another instance's destruction from unregistering the routine of the window
    // in use.
    if (frmExtraView == this) {
        frmExtraView = nullptr;
        // Without the window the built-in viewer is not there for the callers.
        UnregisterForm(QStringLiteral("OpenFileInExtraView"));
    }
}

void TfrmExtraView::SetStatusPanelText(int panel, const QString& text)
{
    // Valid panels are 0 and 1; text for another index is dropped, and StatusPanelText answers
    // such an index with an empty string.
    if (panel >= 0 && panel < 2)
        m_panels[panel]->setText(text);
}

QString TfrmExtraView::StatusPanelText(int panel) const
{
    return panel >= 0 && panel < 2 ? m_panels[panel]->text() : QString();
}

// Adds the file to the layers already there. On failure the window keeps its visibility, so a
// hidden one stays hidden behind the error message. On success, showing a hidden window also sets
// drag mode through showEvent, while a visible one keeps its mode.
bool TfrmExtraView::OpenFile(const QString& path)
{
    QString error;
    if (!AddLayerFromFileLink(*GISExtra, nullptr, nullptr, path, &error)) {
        platform::showError(path + QStringLiteral("の読み込み時にエラーが発生"));
        return false;
    }
    show();
    raise();
    return true;
}

void TfrmExtraView::ZoomIn()
{
    // Doubles the zoom, and ZoomOut halves it, so one undoes the other: 1.5 becomes 3.0 and then
    // 1.5 again.
    GISExtra->SetZoom(GISExtra->Zoom() * 2.0);
}

void TfrmExtraView::ZoomOut()
{
    GISExtra->SetZoom(GISExtra->Zoom() / 2.0);
}

void TfrmExtraView::FullView()
{
    // A 3D viewer attached to this map takes the command; with none the pointer is null and the
    // flat map acts. PanMode chooses in the same way.
    if (TGIS_Viewer3D* v3 = GisViewer3D(*GISExtra))
        v3->FullExtent();
    else
        GISExtra->FullExtent();
}

void TfrmExtraView::PanMode()
{
    if (TGIS_Viewer3D* v3 = GisViewer3D(*GISExtra))
        v3->SetMode(TGIS_Viewer3DMode::CameraXYZ);
    else
        GISExtra->SetMode(TGIS_ViewerMode::Drag);
}

void TfrmExtraView::ShowRotation()
{
    ShowViewRotation(QStringLiteral("GISExtra"), this);
}

void TfrmExtraView::Print()
{
    // The dialog is reached by its registered name, with the viewer's name as argument. A false
    // result means the call was not carried out, and the user gets the warning.
    if (!CallFormTextRoutine(QStringLiteral("ShowPrintDialog"), QStringLiteral("GISExtra")))
        platform::showWarning(QStringLiteral("このコマンドはこの環境ではまだ使用できません"));
}

void TfrmExtraView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window restored from the task bar is not shown anew: the mode stays.
    if (!event->spontaneous())
        GISExtra->SetMode(TGIS_ViewerMode::Drag);
}

void TfrmExtraView::closeEvent(QCloseEvent* event)
{
    // In this order: the rotation goes, the content goes, then the rotation dialog
    // (whichever viewer it serves), the rest mode and the extra view's print settings.
    GISExtra->SetRotationAngle(0.0);
    // The window object outlives a close, since nothing here sets delete-on-close, so OpenFile can
    // show it again with an empty viewer.
    GISExtra->Close();
    if (frmViewRotation)
        frmViewRotation->close();
    // This mode is program-wide, so closing the window also ends a tool mode that was started
    // elsewhere.
    brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
    CallFormTextRoutine(QStringLiteral("SavePrintSettings"), QStringLiteral("GISExtra"));
    QMainWindow::closeEvent(event);
}

void TfrmExtraView::wheelEvent(QWheelEvent* event)
{
    // The counterpart of the version test in the constructor: from 10 on the viewer's signal does
    // the zooming, and acting here too could zoom twice for one turn.
    if (brevant_setting.PC_OSVERSION >= 10) {
        QMainWindow::wheelEvent(event);
        return;
    }
    bool handled = false;
    // The event's position is in screen coordinates, while the zoom needs the pixel within the
    // viewer.
    onWheel(event->angleDelta().y(), GISExtra->mapFromGlobal(event->globalPosition().toPoint()), handled);
    event->setAccepted(handled);
}

void TfrmExtraView::onWheel(int delta, const QPoint& pixel, bool& handled)
{
    // Both wheel paths end here, so the zoom rule is the same whichever event arrives.
    WheelZoomByOption(*GISExtra, delta, pixel, handled);
}

// May be called again: an existing window is kept and only the routine is registered anew. The
// routine captures nothing and reads the global pointer at each call, so it does nothing once the
// window is gone. The returned reference is valid only while the window lives.
TfrmExtraView& CreateExtraViewAtStart(QWidget* owner)
{
    if (!frmExtraView)
        frmExtraView = new TfrmExtraView(owner);
    RegisterFormTextRoutine(QStringLiteral("OpenFileInExtraView"), [](const QString& file) {
        if (frmExtraView)
            frmExtraView->OpenFile(file);
    });
    return *frmExtraView;
}
