/*
 * Builds a second map window around one viewer and wires its buttons, menu, mouse and file drops
 * to it. Files come in by the menu or by a drop, and both routes end in OpenFile, which loads into
 * the viewer and its two legends. The pointer text and the plan for a drop are worked out by free
 * functions that need no window. The global frmSub is the shared handle: ShowSubForm sets it,
 * closeEvent saves the settings and clears it, and GetSubFormLayerFileName reads through it.
 */
#include "views/SubFrm.h"

#include "kernel/GisLayer.h"
#include "kernel/widgets/GisControlCSSystem.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/ViewerMouse.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "views/GCPInput.h"
#include "views/MapWindowBus.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// Becomes null by itself once the window is destroyed. closeEvent clears it earlier, because a
// closed window lives on until its deferred deletion runs.
QPointer<TfrmSub> frmSub;

namespace {

// Pixels between the whole map and the viewer's edges after 全体.
constexpr double kFullExtentMargin = 8.0;

} // namespace

QString SubPointerText(double x, double y)
{
    return FormatPointerCoordinates(x, y, DisplayDecimalColumns());
}

QList<TSubDropStep> PlanSubDrop(const QStringList& paths, bool checkProjects)
{
    using K = TSubDropStep::Kind;
    QList<TSubDropStep> steps;
    for (const QString& path : paths) {
        // suffix() is the part after the last dot, so "a.shp.dbf" counts as ".DBF". A name without
        // a dot gives "." and is planned as Open.
        const QString ext = QLatin1Char('.') + QFileInfo(path).suffix().toUpper();
        // DBF and SHX are side files of a shapefile, so dropping the whole set opens the .shp once
        // instead of trying each part as a layer.
        if (ext == u".DBF" || ext == u".SHX" || ext == u".RTREE") {
            steps.append({K::Skip, path});
            continue;
        }
        // The list ends here even when checkProjects is false: the project then leaves no step,
        // and the paths after it are still left out.
        if (ext == u".TTKGP" || ext == u".TTKPROJECT") {
            if (checkProjects)
                steps.append({K::CheckProject, path});
            break; // a project ends the drop handling
        }
        steps.append({K::Open, path});
    }
    return steps;
}

// The widgets belong to their Qt parents and go with the window; m_bus is held by the unique_ptr.
// Qt::Window keeps this a separate window even when an owner is given.
TfrmSub::TfrmSub(QWidget* owner) : QMainWindow(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmSub"));
    setWindowTitle(QStringLiteral("サブフォーム"));
    resize(500, 500);

    auto* split = new QSplitter(Qt::Horizontal, this);
    PanelLegend = new QWidget(split);
    PanelLegend->setObjectName(QStringLiteral("PanelLegend"));
    auto* legendLayout = new QVBoxLayout(PanelLegend);
    legendLayout->setContentsMargins(0, 0, 0, 0);
    PageControlLegend = new QTabWidget(PanelLegend);
    PageControlLegend->setObjectName(QStringLiteral("PageControlLegend"));
    GIS_ControlLegendLayer = new TGIS_ControlLegend(PageControlLegend);
    GIS_ControlLegendLayer->setObjectName(QStringLiteral("GIS_ControlLegendLayer"));
    GIS_ControlLegendGroup = new TGIS_ControlLegend(PageControlLegend);
    GIS_ControlLegendGroup->setObjectName(QStringLiteral("GIS_ControlLegendGroup"));
    GIS_ControlLegendGroup->SetMode(TGIS_ControlLegendMode::Groups);
    PageControlLegend->addTab(GIS_ControlLegendLayer, QStringLiteral("レイヤー"));
    PageControlLegend->addTab(GIS_ControlLegendGroup, QStringLiteral("グループ"));
    legendLayout->addWidget(PageControlLegend);

    auto* right = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);
    GISSub = new TGIS_ViewerWnd(right);
    GISSub->setObjectName(QStringLiteral("GISSub"));
    // Both legends follow the same viewer. They differ only in mode, one by layer and one by
    // group.
    GIS_ControlLegendLayer->SetGIS_Viewer(GISSub);
    GIS_ControlLegendGroup->SetGIS_Viewer(GISSub);
    auto* buttons = new QWidget(right);
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(4, 2, 4, 2);
    auto button = [&](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, buttons);
        b->setObjectName(QLatin1String(name));
        buttonLayout->addWidget(b);
    };
    button(btnZoomIn, "btnZoomIn", QStringLiteral("拡大"));
    button(btnZoomOut, "btnZoomOut", QStringLiteral("縮小"));
    button(btnZoom, "btnZoom", QStringLiteral("ズーム"));
    button(btnFull, "btnFull", QStringLiteral("全体"));
    button(btnPan, "btnPan", QStringLiteral("パン"));
    buttonLayout->addStretch(1);
    rightLayout->addWidget(GISSub, 1);
    rightLayout->addWidget(buttons);
    // This order puts the legend at index 0 and the map at index 1, which the stretch factor and
    // the sizes below rely on.
    split->addWidget(PanelLegend);
    split->addWidget(right);
    // Only the map side has a stretch factor, so extra width goes to the map when the window
    // grows.
    split->setStretchFactor(1, 1);
    PanelLegend->resize(200, PanelLegend->height());
    split->setSizes({200, 300});
    setCentralWidget(split);

    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(StatusBar1, 1);

    menuFile = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    menuFile->setObjectName(QStringLiteral("menuFile"));
    connect(menuFile->addAction(QStringLiteral("読み込み(&R)")), &QAction::triggered, this, &TfrmSub::ReadFile);
    connect(menuFile->addAction(QStringLiteral("クリア(&C)")), &QAction::triggered, this, &TfrmSub::ClearView);
    connect(menuFile->addAction(QStringLiteral("座標系(CS)の設定(&W)")), &QAction::triggered, this, &TfrmSub::ChooseCS);

    // The two buttons are exact opposites: one step in and one step out give the old zoom again.
    connect(btnZoomIn, &QPushButton::clicked, this, [this] { GISSub->SetZoom(GISSub->Zoom() * 2.0); });
    connect(btnZoomOut, &QPushButton::clicked, this, [this] { GISSub->SetZoom(GISSub->Zoom() / 2.0); });
    connect(btnZoom, &QPushButton::clicked, this, [this] { GISSub->SetMode(TGIS_ViewerMode::Zoom); });
    connect(btnFull, &QPushButton::clicked, this, [this] {
        // A 3D view fits itself. The margin below is a matter of the 2D zoom and is left out for
        // it.
        if (TGIS_Viewer3D* v3 = GisViewer3D(*GISSub)) {
            v3->FullExtent();
            return;
        }
        GISSub->FullExtent();
        // The whole map a few pixels inside the viewer's edges: fitted exactly,
        // the lines along the map's edge would be cut in half by the viewer's.
        const double w = GISSub->width(), h = GISSub->height();
        // With a margin of 8 the viewer must be more than 32 pixels each way. In a viewer of 16
        // pixels or less the factor below would be zero or negative.
        if (w > 4 * kFullExtentMargin && h > 4 * kFullExtentMargin && GISSub->Zoom() > 0.0) {
            // The centre is taken before the zoom and set again after it, so the map stays in the
            // middle whichever point SetZoom holds. At 500 by 300 pixels the factors are 484/500 =
            // 0.968 and 284/300 = 0.947; the smaller one leaves the margin in both directions.
            const TGIS_Point centre = GISSub->Center();
            GISSub->SetZoom(GISSub->Zoom() *
                            std::min((w - 2 * kFullExtentMargin) / w, (h - 2 * kFullExtentMargin) / h));
            GISSub->SetCenter(centre);
        }
    });
    connect(btnPan, &QPushButton::clicked, this, [this] {
        if (TGIS_Viewer3D* v3 = GisViewer3D(*GISSub))
            v3->SetMode(TGIS_Viewer3DMode::CameraXYZ);
        else
            GISSub->SetMode(TGIS_ViewerMode::Drag);
    });

    // The viewer's renderer by the option; the one renderer of this build is always
    // there, so any index from 0 only redraws.
    if (frmSettings && frmSettings->cmbRenderer && frmSettings->cmbRenderer->currentIndex() >= 0)
        GISSub->InvalidateWholeMap();

    namespace m = brevant_mode;
    // Events() dereferences m_bus without a test, so the constructor has to fill it. The callback
    // captures this, which holds because the window owns the bus.
    m_bus = MakeMapWindowBus(*GISSub, [this](const QString& text) { StatusBar1->setText(text); });
    // Both GCP handlers are registered for the mode ADD_TRANSFORM_GCP: the left button together
    // with the viewer mode Edit, the right button with no viewer mode given.
    m_bus->AddMouseDown(QStringLiteral("GCPMouseDown"), {{m::ADD_TRANSFORM_GCP}, TGIS_ViewerMode::Edit, Qt::LeftButton},
                        &GCPMouseDown);
    m_bus->AddMouseDown(QStringLiteral("GCPRightClick"), {{m::ADD_TRANSFORM_GCP}, std::nullopt, Qt::RightButton},
                        &GCPRightClick);
    ConnectMapWindowBus(this, *GISSub, *m_bus);
    connect(GISSub, &TGIS_ViewerWnd::MouseMove, this, [this](Qt::KeyboardModifiers, int x, int y) {
        // The shared position is in pixels of this viewer, while the status line shows the same
        // point in map coordinates.
        brevant_setting.current_mousept = QPoint(x, y);
        const TGIS_Point p = GISSub->ScreenToMap(QPoint(x, y));
        StatusBar1->setText(SubPointerText(p.X, p.Y));
    });
    // The window has no wheel handling of its own: below version 10 the wheel does nothing here.
    connect(GISSub, &TGIS_ViewerWnd::MouseWheel, this,
            [this](int delta, Qt::KeyboardModifiers, const QPoint& pixel, bool& handled) {
                // Below 10 the handled flag is left exactly as the viewer passed it in.
                if (brevant_setting.PC_OSVERSION >= 10)
                    WheelZoomByOption(*GISSub, delta, pixel, handled);
            });
    // Without this Qt delivers no drag events, and dragEnterEvent and dropEvent would not run.
    setAcceptDrops(true);
}

TfrmSub::~TfrmSub()
{
    // Covers a window destroyed without being closed, for example together with its owner. The
    // comparison matters because frmSub may already point to a newer window while this one waited
    // for its deletion.
    if (frmSub == this)
        frmSub = nullptr;
}

void TfrmSub::ReadFile()
{
    // An empty choice leaves the viewer as it is, and of several files only the first is opened.
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Open;
    r.title = QStringLiteral("読み込み");
    r.filter = QStringLiteral("すべてのファイル (*.*)|*.*");
    const QStringList chosen = ChooseFiles(r, this);
    if (!chosen.isEmpty())
        OpenFile(chosen.first());
}

// DropFiles relies on the result to stop its list, so a failure has to come back as false.
bool TfrmSub::OpenFile(const QString& path)
{
    QString error;
    if (!AddLayerFromFileLink(*GISSub, GIS_ControlLegendLayer, GIS_ControlLegendGroup, path, &error)) {
        platform::showError(path + QStringLiteral("の読み込み時にエラーが発生"));
        return false;
    }
    return true;
}

void TfrmSub::ClearView()
{
    // Only the viewer is closed; the window stays open and can load again.
    GISSub->Close();
}

void TfrmSub::ChooseCS()
{
    // The dialog starts from the viewer's present system, which is replaced only when Execute
    // returns true.
    TGIS_ControlCSSystem dialog(this);
    if (dialog.Execute(GISSub->CS()))
        GISSub->SetCS(dialog.CS());
}

bool TfrmSub::DropFiles(const QStringList& paths)
{
    // Without a settings window or its check box the option counts as off, and dropped projects
    // are passed over.
    const bool check = frmSettings && frmSettings->ckCheckProjectFile && frmSettings->ckCheckProjectFile->isChecked();
    for (const TSubDropStep& step : PlanSubDrop(paths, check)) {
        switch (step.kind) {
        case TSubDropStep::Kind::Skip:
            break;
        case TSubDropStep::Kind::CheckProject:
            // The project is not opened here, and the main window keeps its own
            // project: only its data files are checked.
            CheckProjectFileLink(step.path);
            break;
        case TSubDropStep::Kind::Open:
            // The first file that fails ends the list. Files opened before it stay loaded, and the
            // ones after it are not tried.
            if (!OpenFile(step.path))
                return false;
            break;
        }
    }
    return true;
}

void TfrmSub::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry URLs are accepted. Whether they are local files is sorted out at the
    // drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmSub::dropEvent(QDropEvent* event)
{
    // URLs that are not local are left out. If none remain, the plan is empty and DropFiles does
    // nothing.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    event->acceptProposedAction();
    DropFiles(paths);
}

void TfrmSub::closeEvent(QCloseEvent* event)
{
    // The base class runs first because the event's accepted state, tested next, must be final.
    QMainWindow::closeEvent(event);
    if (!m_closing && event->isAccepted()) {
        // The window survives until deleteLater takes effect, so a second close event can arrive.
        // The flag keeps it from saving and scheduling the deletion twice.
        m_closing = true;
        SaveSubSettings(GetIniFileName(), *this);
        // A plain delete would destroy the object inside its own event handler.
        deleteLater();
        if (frmSub == this)
            frmSub = nullptr;
    }
}

void ShowSubForm(int flag)
{
    try {
        if (flag == 1) {
            // close() runs closeEvent before it returns, so the old window's settings are written
            // before LoadSubSettings reads them for the new one.
            if (frmSub)
                frmSub->close(); // saves its settings and goes
            QWidget* owner = MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr;
            frmSub = new TfrmSub(owner);
            LoadSubSettings(GetIniFileName(), *frmSub);
            frmSub->show();
        } else if (frmSub) {
            // Reached for every flag other than 1, and only while a window is open.
            frmSub->close();
        }
    } catch (...) {
        // Switching the window on or off never fails loudly.
    }
}

QString GetSubFormLayerFileName()
{
    if (!frmSub || frmSub->GISSub->LayerCount() == 0)
        return {};
    // Index 0 is the viewer's first layer. A path such as "maps/a.tif" comes back as "a.tif".
    const TGIS_Layer* layer = frmSub->GISSub->Layer(0);
    return layer ? QFileInfo(layer->Path()).fileName() : QString();
}
