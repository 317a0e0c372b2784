/*
 * Builds the single panorama window and links it to its viewer, its menus and the routines the
 * rest of the program calls. The window is held in g_form: ShowPanoMainForm creates, shows and
 * releases it, and the camera and load routines reach the viewer through it. Menu commands change
 * the viewer first and then copy its state back to the check marks, so the viewer stays the one
 * source of truth. In the other direction the viewer's change signal refreshes the status line.
 * The user's close and a call with flag 0 end in the same save-and-release path.
 */
#include "views/PanoMainFrm.h"

#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QVBoxLayout>

#include <numbers>

namespace {

// A QPointer, because a parent may delete the window: it then turns null by itself and the tests
// on g_form keep working.
QPointer<TfrmPanoMain> g_form;

// The first line of the message box; a reason from the reader follows it on a second line.
const QString kReadFailedMessage = QStringLiteral("パノラマ写真を読み込めませんでした");

// The callers open the window first; without one the routines do nothing.
TPanorama3D* openViewer()
{
    return g_form ? g_form->Pano() : nullptr;
}

} // namespace

QString PanoStatusText(double pitch, double heading, double zoom)
{
    return QStringLiteral("X: ") + FormatFixed(pitch, 2) + QStringLiteral(" Y:") + FormatFixed(heading, 2) +
           QStringLiteral(" Z:") + FormatFixed(zoom, 2);
}

// The viewer is made first, since the note, the layout and the connections hang on it; both check
// actions must exist before syncMenuChecks can run.
TfrmPanoMain::TfrmPanoMain(QWidget* parent, TPanoRenderMode mode)
    : QMainWindow(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmPanoMain"));
    setWindowTitle(QStringLiteral("パノラマウィンドウ"));
    resize(500, 500);

    m_pano = new TPanorama3D(this, mode);
    m_pano->setObjectName(QStringLiteral("Pano"));
    // With automatic animation on, SetBitmap would start the rotation as soon as a picture is
    // loaded.
    m_pano->SetAutoAnimate(false);
    m_pano->SetFill(QColor(0x55, 0x55, 0x55));
    // Each setter that changes a value makes the viewer lay out its overlays again. 48 is the
    // smallest size SetSize stores.
    for (TPanoControlSettings* s : {&m_pano->Radar(), &m_pano->Controller()}) {
        s->SetOffsetX(16);
        s->SetOffsetY(16);
        s->SetSize(48);
    }
    setCentralWidget(m_pano);
    m_noPicture = new QLabel(QStringLiteral("パノラマ写真が開かれていません。\n"
                                            "メニューの「ファイル」→「パノラマ画像の読み込み」で写真を開いてください。"),
                             m_pano);
    m_noPicture->setObjectName(QStringLiteral("lblNoPicture"));
    m_noPicture->setAlignment(Qt::AlignCenter);
    m_noPicture->setWordWrap(true);
    m_noPicture->setStyleSheet(QStringLiteral("color: white;"));
    // The layout holds the note alone. The viewer places its drawing surface and overlays itself,
    // so they must not be added here.
    auto* over = new QVBoxLayout(m_pano);
    over->addWidget(m_noPicture, 0, Qt::AlignCenter);

    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    m_read = file->addAction(QStringLiteral("パノラマ画像の読み込み(&L)"));
    m_read->setObjectName(QStringLiteral("MenuItemReadPanorama"));
    connect(m_read, &QAction::triggered, this, &TfrmPanoMain::MenuItemReadPanoramaClick);
    QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&D)"));
    m_radar = view->addAction(QStringLiteral("レーダー(&R)"));
    m_radar->setObjectName(QStringLiteral("MenuItemRadar"));
    m_radar->setCheckable(true);
    // Connected to triggered, which only a user's action raises; setChecked in syncMenuChecks
    // emits toggled, so following the viewer cannot switch it again.
    connect(m_radar, &QAction::triggered, this, &TfrmPanoMain::MenuItemRadarClick);
    m_controller = view->addAction(QStringLiteral("コントローラー(&C)"));
    m_controller->setObjectName(QStringLiteral("MenuItemController"));
    m_controller->setCheckable(true);
    connect(m_controller, &QAction::triggered, this, &TfrmPanoMain::MenuItemControllerClick);

    m_status = new QLabel(QStringLiteral("ステータスメッセージ"), this);
    m_status->setObjectName(QStringLiteral("lblStatusbar"));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(m_status, 1);

    connect(m_pano, &TCustomPanorama3D::OnChange, this, &TfrmPanoMain::PanoChange);
    // The settings loader sets the overlays' visibility on the viewer; the check
    // marks follow.
    connect(&m_pano->Radar(), &TPanoControlSettings::OnChange, this, &TfrmPanoMain::syncMenuChecks);
    connect(&m_pano->Controller(), &TPanoControlSettings::OnChange, this, &TfrmPanoMain::syncMenuChecks);
    // The overlay settings were changed above before these connections existed, so the first state
    // has to be fetched by hand.
    syncMenuChecks();
    syncPictureNote();
}

// Runs at construction and after LoadPicture. A picture given straight to the viewer does not pass
// here, so go through LoadPicture when the note must follow.
void TfrmPanoMain::syncPictureNote()
{
    m_noPicture->setVisible(m_pano->Bitmap().isNull());
    // SetBitmap raises the radar and the controller, so the note is put back on top of them.
    m_noPicture->raise();
}

bool TfrmPanoMain::LoadPicture(const QString& path, QString* error)
{
    const bool ok = m_pano->LoadFromFile(path, error);
    syncPictureNote();
    return ok;
}

void TfrmPanoMain::syncMenuChecks()
{
    m_radar->setChecked(m_pano->RadarVisible());
    m_controller->setChecked(m_pano->ControllerVisible());
}

// The viewer also reports a change when it is resized, so this runs without any camera movement
// too.
void TfrmPanoMain::PanoChange()
{
    m_status->setText(PanoStatusText(m_pano->CameraX(), m_pano->CameraY(), m_pano->Zoom()));
}

QString TfrmPanoMain::PictureFilter()
{
    // Formats are lowered before duplicates go, so names differing only in case give one pattern.
    // The joined list appears twice in the result: once as text for the user, once as the pattern
    // itself.
    QStringList patterns;
    for (const QByteArray& suffix : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(suffix).toLower();
    patterns.removeDuplicates();
    const QString list = patterns.join(QLatin1Char(';'));
    return QStringLiteral("パノラマ写真ファイル(") + list + QStringLiteral(")|") + list +
           QStringLiteral("|すべてのファイル(*.*)|*.*");
}

void TfrmPanoMain::MenuItemReadPanoramaClick()
{
    // The dialog is this window's child, so it shows above it and the window
    // keeps its stay-on-top style (changing the flags would re-create the window).
    TFileDialogRequest request;
    request.kind = TFileDialogRequest::Kind::Open;
    request.title = QStringLiteral("パノラマ写真ファイルを選択してください");
    request.filter = PictureFilter();
    request.defaultSuffix = QStringLiteral("jpg");
    const QStringList chosen = ChooseFiles(request, this);
    // An empty choice ends the command with the picture and the view untouched.
    if (chosen.isEmpty())
        return;
    QString error;
    if (!LoadPicture(chosen.first(), &error))
        platform::showError(error.isEmpty() ? kReadFailedMessage : kReadFailedMessage + QLatin1Char('\n') + error);
}

// The click has already flipped the check mark by now, so the new state is taken from the viewer
// and the mark is then set from it.
void TfrmPanoMain::MenuItemRadarClick()
{
    m_pano->SetRadarVisible(!m_pano->RadarVisible());
    syncMenuChecks();
}

void TfrmPanoMain::MenuItemControllerClick()
{
    m_pano->SetControllerVisible(!m_pano->ControllerVisible());
    syncMenuChecks();
}

void TfrmPanoMain::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The comparison with g_form limits saving and releasing to the registered window; another
    // instance of this class just closes.
    if (event->isAccepted() && g_form == this)
        ShowPanoMainForm(0);
}

TfrmPanoMain* PanoMainForm() { return g_form.data(); }

// Any flag but 0 shows the window.
void ShowPanoMainForm(int flag)
{
    const QString ini = GetIniFileName();
    if (flag == 0) {
        if (!g_form)
            return;
        // Saved while the form is still registered and complete.
        if (QFileInfo::exists(ini))
            SavePanoMainSettings(ini, *g_form);
        TfrmPanoMain* form = g_form.data();
        // Cleared before hiding, so PanoMainForm() answers null at once and a further release call
        // returns early, although the object lives on until the event loop deletes it.
        g_form = nullptr;
        form->hide();
        form->deleteLater(); // may be inside its own close event
        return;
    }
    if (!g_form)
        g_form = new TfrmPanoMain(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    // Runs at every show, so the stored settings are applied again to a window that is already
    // open.
    if (QFileInfo::exists(ini))
        LoadPanoMainSettings(ini, *g_form);
    g_form->show();
    g_form->raise();
}

// Example: rotation.X = 0.5236 (30 degrees) gives -30 and so pitch 330; position.Y = 1.5708 (90
// degrees) gives heading 270.
void SyncPanoramaToCamera(const TGIS_Point3D& position, const TGIS_Point3D& rotation)
{
    double pitch = -rotation.X * 180.0 / std::numbers::pi;
    // SetCameraX stores the pitch as it comes, so the wrap is done here; the heading needs none,
    // as SetCameraY reduces it.
    if (pitch < 0)
        pitch += 360.0;
    const double heading = position.Y * 180.0 / std::numbers::pi + 180.0;
    // Three separate setters, each reporting its own change: a listener may see the new pitch with
    // the old heading in between.
    SetPanoramaCameraX(pitch);
    SetPanoramaCameraY(heading);
    SetPanoramaZoom(position.Z);
}

void SetPanoramaCameraX(double value)
{
    if (TPanorama3D* p = openViewer())
        p->SetCameraX(value);
}

void SetPanoramaCameraY(double value)
{
    if (TPanorama3D* p = openViewer())
        p->SetCameraY(value);
}

void SetPanoramaZoom(double value)
{
    if (TPanorama3D* p = openViewer())
        p->SetZoom(value);
}

int LoadPanoramaImage(const QString& path)
{
    // Also -1 when no window is open, since the test on g_form comes first.
    return g_form && g_form->LoadPicture(path) ? 0 : -1;
}
