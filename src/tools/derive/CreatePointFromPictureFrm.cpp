/*
 * Collects photograph paths and layer settings in a window and passes them to
 * RunCreatePointFromPicture. Paths reach the text box from the file dialog, from drops or by
 * typing, and the box itself is the only store of the list. Request reads the widgets at the
 * moment of the start, so no second copy of the settings has to be kept in step. The combo box and
 * the radio buttons decide which of the other inputs are visible, and showEvent brings that into
 * line before the window appears.
 */
#include "tools/derive/CreatePointFromPictureFrm.h"

#include "data/DropFileList.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"
#include "tools/input/ElementInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

// A QPointer turns null by itself when the window is destroyed, so test it before use.
QPointer<TfrmCreatePointFromPicture> frmCreatePointFromPicture;

namespace {

// suffix() is the text after the last dot, and it is upper-cased before the comparison: "a.b.jpg"
// and "A.JPEG" both pass, "a.jpg.png" does not.
bool isJpegName(const QString& path)
{
    const QString s = QFileInfo(path).suffix().toUpper();
    return s == u"JPG" || s == u"JPEG";
}

} // namespace

TfrmCreatePointFromPicture::TfrmCreatePointFromPicture(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCreatePointFromPicture"));
    setWindowTitle(QStringLiteral("写真からポイント図形を作成"));
    // Replaces the flags QDialog has set, so the title bar buttons are those listed here.
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Needed for dragEnterEvent and dropEvent to be called at all.
    setAcceptDrops(true);
    resize(790, 570);

    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu(QStringLiteral("ファイル(&F)"));
    QAction* add = file->addAction(QStringLiteral("ファイルを選択して写真リストを追加する(&A)"));
    add->setObjectName(QStringLiteral("menuItemImportPictureFileAdd"));

    auto* listGroup = new QGroupBox(
        QStringLiteral("写真リスト　（エクスプローラー等からドラッグ＆ドロップして写真ファイルをここに置いてください）"), this);
    memoPictureList = new QPlainTextEdit(listGroup);
    memoPictureList->setObjectName(QStringLiteral("memoPictureList"));
    // Drops go to the window's own filter, not into the text.
    memoPictureList->setAcceptDrops(false);
    bbtnClearList = new QPushButton(QStringLiteral("リストをクリア"), listGroup);
    bbtnClearList->setObjectName(QStringLiteral("bbtnClearList"));
    auto* ll = new QVBoxLayout(listGroup);
    ll->addWidget(memoPictureList);
    ll->addWidget(bbtnClearList, 0, Qt::AlignRight);

    auto* coordGroup = new QGroupBox(QStringLiteral("座標の展開方法"), this);
    // The position of an item is its meaning: UpdateCoordControls takes 1 to 3 as plane zones and
    // 4 as a typed EPSG code, and Request passes the index on as Mode. Inserting or reordering
    // items changes both.
    cmbCoordType = new QComboBox(coordGroup);
    cmbCoordType->setObjectName(QStringLiteral("cmbCoordType"));
    cmbCoordType->addItems({QStringLiteral("緯度経度"), QStringLiteral("平面直角座標(JGD2000)"),
                            QStringLiteral("平面直角座標(JGD2011)"), QStringLiteral("平面直角座標(旧日本測地)"),
                            QStringLiteral("EPSGコード直接指定")});
    // Set before the signals are connected, so UpdateCoordControls does not run yet; showEvent
    // makes the first call.
    cmbCoordType->setCurrentIndex(0);
    cmbIdokeidoEPSG = new QComboBox(coordGroup);
    cmbIdokeidoEPSG->setObjectName(QStringLiteral("cmbIdokeidoEPSG"));
    cmbIdokeidoEPSG->setMaxVisibleItems(20);
    lblCoordKei = new QLabel(QStringLiteral("系"), coordGroup);
    lblCoordEPSG = new QLabel(QStringLiteral("EPSG"), coordGroup);
    lblCoordKuiki = new QLabel(QStringLiteral("区域"), coordGroup);
    editEPSG = new QLineEdit(coordGroup);
    editEPSG->setObjectName(QStringLiteral("editEPSG"));
    auto* cl = new QGridLayout(coordGroup);
    cl->addWidget(cmbCoordType, 0, 0, 1, 3);
    cl->addWidget(lblCoordKei, 1, 0);
    cl->addWidget(lblCoordEPSG, 1, 1);
    cl->addWidget(lblCoordKuiki, 1, 2);
    cl->addWidget(cmbIdokeidoEPSG, 2, 0, 1, 3);
    cl->addWidget(editEPSG, 3, 0, 1, 3);

    auto* targetGroup = new QGroupBox(QStringLiteral("展開先の対象レイヤー"), this);
    radiobtnTargetLayerNew = new QRadioButton(QStringLiteral("新規作成"), targetGroup);
    radiobtnTargetLayerNew->setObjectName(QStringLiteral("radiobtnTargetLayerNew"));
    radiobtnTargetLayerNew->setChecked(true);
    radiobtnTargetLayerCurrent = new QRadioButton(QStringLiteral("選択中（カレント）レイヤー"), targetGroup);
    radiobtnTargetLayerCurrent->setObjectName(QStringLiteral("radiobtnTargetLayerCurrent"));
    LabelLayerName = new QLabel(QStringLiteral("名前"), targetGroup);
    editLayerName = new QLineEdit(QStringLiteral("PointPicture"), targetGroup);
    editLayerName->setObjectName(QStringLiteral("editLayerName"));
    auto* tl = new QGridLayout(targetGroup);
    tl->addWidget(radiobtnTargetLayerNew, 0, 0);
    tl->addWidget(LabelLayerName, 0, 1);
    tl->addWidget(editLayerName, 0, 2);
    tl->addWidget(radiobtnTargetLayerCurrent, 1, 0, 1, 3);

    ckCloseWindow = new QCheckBox(QStringLiteral("実行後このウィンドウを閉じる"), this);
    ckCloseWindow->setObjectName(QStringLiteral("ckCloseWindow"));
    ckCloseWindow->setChecked(true);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(coordGroup);
    bottom->addWidget(targetGroup);
    auto* top = new QVBoxLayout(this);
    top->setMenuBar(menu);
    // The stretch of 1 gives the photo list the extra height when the window grows.
    top->addWidget(listGroup, 1);
    top->addLayout(bottom);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ckCloseWindow);
    buttons->addStretch();
    buttons->addWidget(bbtnStart);
    top->addLayout(buttons);

    connect(add, &QAction::triggered, this, &TfrmCreatePointFromPicture::menuItemImportPictureFileAddClick);
    connect(bbtnClearList, &QPushButton::clicked, this, &TfrmCreatePointFromPicture::bbtnClearListClick);
    connect(cmbCoordType, &QComboBox::currentIndexChanged, this, &TfrmCreatePointFromPicture::UpdateCoordControls);
    // One connection is enough: the two buttons share a parent and exclude each other, so choosing
    // either one toggles this one.
    connect(radiobtnTargetLayerNew, &QRadioButton::toggled, this, &TfrmCreatePointFromPicture::UpdateLayerNameControls);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreatePointFromPicture::bbtnStartClick);
}

TfrmCreatePointFromPicture::~TfrmCreatePointFromPicture() = default;

// Runs on every show, not just the first. With a plane system selected, the zone list is refilled
// and the zone chosen earlier is cleared.
void TfrmCreatePointFromPicture::showEvent(QShowEvent* event)
{
    UpdateCoordControls();
    UpdateLayerNameControls();
    QDialog::showEvent(event);
}

void TfrmCreatePointFromPicture::UpdateCoordControls()
{
    const int mode = cmbCoordType->currentIndex();
    // Modes 1 to 3 show the zone list and its three headings, mode 4 shows the EPSG edit, and mode
    // 0 shows neither.
    const bool zones = mode >= 1 && mode <= 3;
    for (QWidget* w : {static_cast<QWidget*>(cmbIdokeidoEPSG), static_cast<QWidget*>(lblCoordKei),
                       static_cast<QWidget*>(lblCoordEPSG), static_cast<QWidget*>(lblCoordKuiki)})
        w->setVisible(zones);
    editEPSG->setVisible(mode == 4);
    if (zones) {
        // The three plane systems share this box, so the zones of the previous one must go before
        // the new ones are added.
        cmbIdokeidoEPSG->clear();
        cmbIdokeidoEPSG->addItems(FillPlaneZoneList(mode));
        // Adding items to an empty combo box selects the first one. Resetting to -1 makes the user
        // pick a zone, and until then Request sends an empty ZoneItem.
        cmbIdokeidoEPSG->setCurrentIndex(-1);
    }
}

// A layer name is asked for only when a new layer is to be made; the text stays in the hidden edit
// and returns with it.
void TfrmCreatePointFromPicture::UpdateLayerNameControls()
{
    const bool on = radiobtnTargetLayerNew->isChecked();
    LabelLayerName->setVisible(on);
    editLayerName->setVisible(on);
}

void TfrmCreatePointFromPicture::menuItemImportPictureFileAddClick()
{
    TFileDialogRequest req;
    req.kind = TFileDialogRequest::Kind::OpenMany;
    req.title = QStringLiteral("写真ファイルを選択してください");
    req.filter = QStringLiteral("写真ファイル|*.jpg;*.png;*.tif;*.jpeg;*.tiff;*.bmp|全てのファイル(*.*)|*.*");
    // Chosen files are added as they come, without the JPEG test that dropped files go through, so
    // a PNG or TIFF can enter the list this way.
    for (const QString& f : ChooseFiles(req, this))
        memoPictureList->appendPlainText(f);
}

void TfrmCreatePointFromPicture::bbtnClearListClick()
{
    memoPictureList->clear();
}

// Other files are skipped without a message. Paths go after those already listed, and nothing
// checks for duplicates, so dropping a file twice lists it twice.
void TfrmCreatePointFromPicture::AddDroppedFiles(const QStringList& paths)
{
    for (const QString& p : paths)
        if (isJpegName(p))
            memoPictureList->appendPlainText(QFileInfo(p).absoluteFilePath());
}

// Hidden inputs are copied too: a zone picked under mode 1 is still sent after a switch to mode 4.
// Mode and NewLayer go along to tell the cases apart.
TPicturePointsRequest TfrmCreatePointFromPicture::Request() const
{
    TPicturePointsRequest r;
    // Splitting keeps empty parts, so a blank line becomes an empty entry and an empty box gives a
    // list of one empty string, not an empty list.
    r.Files = memoPictureList->toPlainText().split(u'\n');
    r.Mode = cmbCoordType->currentIndex();
    r.ZoneItem = cmbIdokeidoEPSG->currentIndex() >= 0 ? cmbIdokeidoEPSG->currentText() : QString();
    r.EpsgText = editEPSG->text();
    r.NewLayer = radiobtnTargetLayerNew->isChecked();
    r.LayerName = editLayerName->text();
    // Read when the request is built, so it is the layer selected in the legend at the start of
    // the run, not when the window was opened.
    r.CurrentLayer = GetCurrentLegendLayerName();
    return r;
}

void TfrmCreatePointFromPicture::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    TPicturePointsRequest request = Request();
    // Filled in here because Request leaves it unset. The function is handed over, not called, so
    // this line itself asks for no folder.
    request.NewLayerFolder = GetNewElementFolder;
    const TPicturePointsOutcome o = RunCreatePointFromPicture(viewer->Map(), request);
    // Comes before the Completed test so that a refused run is explained; the window then stays
    // open with its list.
    ShowRunIssues(o.Issues);
    if (!o.Completed)
        return;
    // The layers are counted after the run. With three or fewer the view goes to the full extent;
    // from four on the current view is kept and just redrawn.
    if (viewer->LayerCount() > 3)
        viewer->InvalidateWholeMap();
    else
        viewer->FullExtent();
    // Photographs without a position do not make the run fail; their names, one to a line, take
    // the place of the plain completion message.
    if (!o.Unlocated.isEmpty())
        platform::showInfo(QStringLiteral("次の写真ファイルは緯度経度が記録されていませんでした") + u'\r' +
                           o.Unlocated.join(u'\n'));
    else
        platform::showInfo(QStringLiteral("処理完了"));
    // With the box unticked the window and its list remain, and a second start would process the
    // same photographs again.
    if (ckCloseWindow->isChecked())
        close();
}

// Qt delivers no drop unless the drag was accepted here. Any drag with URLs is let in; the file
// type is looked at only in AddDroppedFiles.
void TfrmCreatePointFromPicture::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmCreatePointFromPicture::dropEvent(QDropEvent* event)
{
    // The mime data is first reduced to a list of paths, then filtered by extension. The drop is
    // accepted even if none of its files was added.
    AddDroppedFiles(DroppedLocalFiles(*event->mimeData()));
    event->acceptProposedAction();
}
