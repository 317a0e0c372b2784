/*
 * Cuts point clouds along frame shapes: for each shape of a chosen map layer, the cloud points
 * inside it are copied as XYZ point shapes into a map layer named from one of the shape's fields.
 * The dialog collects the layer, the field and the file list, and its start button passes them to
 * RunRapidClip, which opens every file and then calls ClipFilesByFrame once per frame. The cutting
 * routines take the viewer as a parameter and do not touch the dialog, which gets its viewer from
 * MainViewer. ShowRapidClipForm creates and destroys the single dialog, whose settings are loaded
 * on creation and saved on closing.
 */
#include "views/RapidClipFrm.h"

#include "data/DropFileList.h"
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerLAS.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "shared/progressFrm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

// The one open dialog, or null. As a QPointer it also turns null by itself if the dialog is
// destroyed some other way.
QPointer<TfrmRapidClip> frmRapidClip;

namespace {

const QString kWait = QStringLiteral("しばらくお待ちください");

QString nameMessage()
{
    return QStringLiteral("レイヤーまたは\rまたは\r出力名に使うフィールド名\r\rを正しく指定してください");
}

} // namespace

// Whole seconds only, the remainder of the milliseconds is dropped: 125999 ms becomes 125 s, shown
// as 2 minutes and 5 seconds.
QString RapidClipElapsedText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("処理時間:%1 分 %2 秒 )").arg((seconds / 60) % 60).arg(seconds % 60);
}

// Returns the number of points copied for one frame, 0 when no cloud has a point in it, or -1 when
// the output layer may not be written. On -1 the refusal has been handled here, so callers need no
// message of their own. Nothing of this frame has been copied then, because the checks run before
// the first copy.
qint64 ClipFilesByFrame(TGIS_ViewerWnd& viewer, const TGIS_Shape& frame, const std::vector<TClipSourceEntry>& entries,
                        const QString& outputName)
{
    const TGIS_Extent fe = frame.Extent();
    TGIS_LayerVector* out = nullptr;
    qint64 copied = 0;
    for (const TClipSourceEntry& e : entries) {
        // Comparing bounding boxes first skips clouds that cannot hold a point of the frame,
        // without visiting their points.
        if (!e.Layer || !fe.intersects(e.Extent))
            continue;
        // The output layer is resolved only at the first cloud that meets the frame's extent, then
        // reused for the remaining ones. A frame far from every cloud therefore adds no layer to
        // the map.
        if (!out) {
            TGIS_LayerVector* found = nullptr;
            // An existing vector layer of that name is appended to, so frames sharing a name end
            // up in one layer, and a second run adds its points to those of the first. Only such a
            // layer needs the read-only and permission checks; a new one does not.
            if (FindVectorLayer(found, viewer, outputName) >= 0 && found) {
                if (found->IsReadOnly()) {
                    platform::showWarning(QStringLiteral("読み取り専用のレイヤーは編集できません"));
                    return -1;
                }
                if (!RequireLayerRight(found->Name(), QString(kRightModifyShape),
                                       QStringLiteral("このレイヤーに図形を作成する権限がありません")))
                    return -1;
                out = found;
            } else {
                auto fresh = std::make_unique<TGIS_LayerVector>();
                fresh->SetName(outputName);
                fresh->SetDefaultShapeType(TGIS_ShapeType::Point);
                fresh->SetDefaultDimension(TGIS_DimensionType::XYZ);
                // The viewer takes ownership of the layer; out is only a borrowed pointer from
                // here on.
                out = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(fresh)));
                viewer.InvalidateWholeMap();
            }
        }
        // The locks span the whole visit of one cloud and are released in reverse order before the
        // redraw is requested. The returns inside the lambda leave only the lambda, so both Unlock
        // calls are still reached.
        viewer.Lock();
        out->Lock();
        // Done for each cloud, before its points are copied, since the files may differ in their
        // fields and CopyFields follows for every point.
        out->ImportStructure(e.Layer->Structure());
        // Only the points the frame holds become shapes.
        e.Layer->VisitPoints(fe, [&](qint64 i, const TGIS_Point& p) {
            // The visit is limited by the frame's bounding box, so this test on the shape itself
            // is still needed: with an L-shaped frame, a point in the notch lies in the box but
            // not in the frame.
            if (!frame.Contains(p))
                return true;
            const TGIS_Shape* shp = e.Layer->ShapeOfPoint(i);
            TGIS_Shape* copy = out->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
            if (!copy)
                return false;
            copy->CopyGeometry(*shp);
            copy->CopyFields(*shp);
            ++copied;
            return true;
        });
        out->Unlock();
        viewer.Unlock();
        viewer.InvalidateWholeMap();
    }
    return copied;
}

// Ok is set only when every frame has been processed. A failure with Error filled is for the
// caller to show; a failure with Error empty was already reported by ClipFilesByFrame. Progress
// may be an empty function.
TRapidClipOutcome RunRapidClip(TGIS_ViewerWnd& viewer, const TRapidClipRequest& r,
                               const std::function<void(int, int)>& progress)
{
    TRapidClipOutcome outcome;
    if (r.FrameLayer.trimmed().isEmpty() || r.NameField.trimmed().isEmpty()) {
        outcome.Error = nameMessage();
        return outcome;
    }
    QElapsedTimer timer;
    timer.start();
    TGIS_LayerVector* source = nullptr;
    if (FindVectorLayer(source, viewer, r.FrameLayer) < 0 || !source) {
        outcome.Error = nameMessage();
        return outcome;
    }
    // The frames are copies: outputs added to the map cannot change what is walked.
    std::vector<std::unique_ptr<TGIS_Shape>> frames;
    for (TGIS_Shape* shp : source->Loop())
        frames.push_back(shp->CreateCopy());

    // Every cloud is opened before anything is cut.
    std::vector<std::unique_ptr<TGIS_LayerLAS>> clouds;
    // The entries hold raw pointers into clouds, so clouds must live as long as they do. Growth of
    // that vector moves only the unique_ptrs, not the layers they own.
    std::vector<TClipSourceEntry> entries;
    for (const QString& file : r.Files) {
        auto las = std::make_unique<TGIS_LayerLAS>(file, QFileInfo(file).completeBaseName());
        // One file that does not open ends the run with its error while the map is still
        // unchanged.
        if (!las->Open()) {
            outcome.Error = las->LastError();
            return outcome;
        }
        entries.push_back({las->Name(), las->Extent(), las.get()});
        clouds.push_back(std::move(las));
    }
    int n = 0;
    const int max = int(frames.size());
    for (const auto& frame : frames) {
        // Counted before the cut, so progress runs from 1 to max: three frames report 1/3, 2/3 and
        // 3/3.
        ++n;
        if (progress)
            progress(n, max);
        // A frame whose field is blank is named by its Uid instead, so a blank field on shape 7
        // gives the output name "7".
        QString name = frame->GetFieldAsText(r.NameField).trimmed();
        if (name.isEmpty())
            name = QString::number(frame->Uid());
        const qint64 copied = ClipFilesByFrame(viewer, *frame, entries, name);
        // Layers filled by earlier frames stay in the map, and outcome keeps their names and point
        // count although Ok remains false.
        if (copied < 0)
            return outcome; // refused, and told so: the run stops there
        if (copied > 0) {
            outcome.PointsCopied += copied;
            // Several frames can share a name; it is listed once while their points are summed.
            if (!outcome.Outputs.contains(name))
                outcome.Outputs << name;
        }
    }
    outcome.Frames = n;
    outcome.Ok = true;
    outcome.ElapsedMs = timer.elapsed();
    return outcome;
}

TfrmRapidClip::TfrmRapidClip(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRapidClip"));
    setWindowTitle(QStringLiteral("点群切出し"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    auto* frameGroup = new QGroupBox(QStringLiteral("切出しに使う枠"), this);
    cmbClipLayerName = new QComboBox(frameGroup);
    cmbClipLayerName->setObjectName(QStringLiteral("cmbClipLayerName"));
    cmbClipLayerName->setMaxVisibleItems(50);
    cmbClipOutLayerNameField = new QComboBox(frameGroup);
    cmbClipOutLayerNameField->setObjectName(QStringLiteral("cmbClipOutLayerNameField"));
    cmbClipOutLayerNameField->setMaxVisibleItems(50);
    bbtnRefreshClipFrameNameField = new QPushButton(QStringLiteral("更新"), frameGroup);
    bbtnRefreshClipFrameNameField->setObjectName(QStringLiteral("bbtnRefreshClipFrameNameField"));
    auto* fl = new QGridLayout(frameGroup);
    fl->addWidget(new QLabel(QStringLiteral("レイヤー名"), frameGroup), 0, 0);
    fl->addWidget(cmbClipLayerName, 0, 1, 1, 2);
    fl->addWidget(new QLabel(QStringLiteral("出力名に使うフィールド名"), frameGroup), 1, 0);
    fl->addWidget(cmbClipOutLayerNameField, 1, 1);
    fl->addWidget(bbtnRefreshClipFrameNameField, 1, 2);

    auto* listGroup = new QGroupBox(QStringLiteral("切出されるレイヤーファイル"), this);
    listShoriFname = new TDropFileList({QStringLiteral(".SHP"), QStringLiteral(".SQLITE"), QStringLiteral(".TTKLS"),
                                        QStringLiteral(".LAS"), QStringLiteral(".LAZ")},
                                       listGroup);
    listShoriFname->setObjectName(QStringLiteral("listShoriFname"));
    bbtnClearList = new QPushButton(QStringLiteral("全てクリア"), listGroup);
    bbtnClearList->setObjectName(QStringLiteral("bbtnClearList"));
    auto* ll = new QVBoxLayout(listGroup);
    ll->addWidget(listShoriFname);
    ll->addWidget(bbtnClearList, 0, Qt::AlignRight);

    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto* top = new QVBoxLayout(this);
    top->addWidget(frameGroup);
    top->addWidget(listGroup);
    top->addWidget(bbtnStart, 0, Qt::AlignRight);
    top->addWidget(StatusBar1);

    // Connected before the combo is filled at the end of the constructor, so a layer selected by
    // that fill also brings up its field list.
    connect(cmbClipLayerName, &QComboBox::currentTextChanged, this, &TfrmRapidClip::cmbClipLayerNameChange);
    connect(bbtnRefreshClipFrameNameField, &QPushButton::clicked, this,
            &TfrmRapidClip::bbtnRefreshClipFrameNameFieldClick);
    connect(bbtnClearList, &QPushButton::clicked, this, &TfrmRapidClip::bbtnClearListClick);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmRapidClip::bbtnStartClick);

    if (TGIS_ViewerWnd* viewer = MainViewer())
        FillComboWithVectorLayers(*cmbClipLayerName, *viewer, QString());
}

TfrmRapidClip::~TfrmRapidClip() = default;

void TfrmRapidClip::cmbClipLayerNameChange()
{
    // The field list depends on the chosen layer and is rebuilt from the map each time; without a
    // main viewer it stays as it was.
    if (TGIS_ViewerWnd* viewer = MainViewer())
        FillComboWithFields(*cmbClipOutLayerNameField, *viewer, cmbClipLayerName->currentText());
}

void TfrmRapidClip::bbtnRefreshClipFrameNameFieldClick()
{
    // Rereads the fields of the same layer, which picks up changes made to it since it was
    // selected.
    cmbClipLayerNameChange();
}

void TfrmRapidClip::bbtnClearListClick()
{
    listShoriFname->clear();
}

void TfrmRapidClip::AddDroppedFiles(const QStringList& paths)
{
    // Paths are added one by one so that the LAZ warning can name the file concerned; a path that
    // addFiles does not count as added gives no warning.
    for (const QString& p : paths) {
        // Listed all the same: a run with it stops before any output.
        if (listShoriFname->addFiles({p}) > 0 && TGIS_LayerLAS::IsLazPath(p))
            platform::showWarning(TGIS_LayerLAS::LazMessage(p));
    }
}

void TfrmRapidClip::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    TRapidClipRequest r;
    r.FrameLayer = cmbClipLayerName->currentText();
    r.NameField = cmbClipOutLayerNameField->currentText();
    for (int i = 0; i < listShoriFname->count(); ++i)
        r.Files << listShoriFname->item(i)->text();
    // Checked here as well as in RunRapidClip, so that an incomplete form is answered before the
    // progress window appears.
    if (r.FrameLayer.trimmed().isEmpty() || r.NameField.trimmed().isEmpty()) {
        platform::showWarning(nameMessage());
        return;
    }
    ShowProgress(QString(), kWait);
    const TRapidClipOutcome o = RunRapidClip(*viewer, r, [](int n, int max) {
        UpdateProgress(QStringLiteral("切り出し処理中"), kWait, n, max);
    });
    // Closed before the outcome is examined, so no message box opens while the progress window is
    // up.
    CloseProgress();
    if (!o.Ok) {
        // An empty error means the user has already seen the refusal.
        if (!o.Error.isEmpty())
            platform::showError(o.Error);
        return;
    }
    StatusBar1->showMessage(RapidClipElapsedText(o.ElapsedMs));
    platform::showInfo(QStringLiteral("処理完了."));
}

// Closing ends the dialog's life rather than just hiding it: ShowRapidClipForm(0) saves the
// settings and schedules the deletion.
void TfrmRapidClip::closeEvent(QCloseEvent* event)
{
    event->accept();
    QDialog::closeEvent(event);
    ShowRapidClipForm(0);
}

void TfrmRapidClip::dragEnterEvent(QDragEnterEvent* event)
{
    // Without this acceptance Qt delivers no drop event, so drags that carry no URLs are turned
    // away here.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmRapidClip::dropEvent(QDropEvent* event)
{
    AddDroppedFiles(DroppedLocalFiles(*event->mimeData()));
    event->acceptProposedAction();
}

// Flag 1 shows the dialog, creating it and loading its settings if there is none; flag 0 saves and
// disposes of it. Other values do nothing, as does 0 when no dialog exists.
void ShowRapidClipForm(int flag)
{
    const QString ini = GetIniFileName();
    if (flag == 1) {
        if (!frmRapidClip) {
            // It has no parent to delete it, so the flag 0 branch has to.
            frmRapidClip = new TfrmRapidClip(nullptr);
            LoadRapidClipSettings(ini, *frmRapidClip);
        }
        frmRapidClip->show();
        frmRapidClip->raise();
        return;
    }
    if (flag == 0 && frmRapidClip) {
        TfrmRapidClip* f = frmRapidClip;
        // Cleared first, so a repeated call with 0 finds nothing to do and a call with 1 builds a
        // new dialog instead of reviving the one being deleted.
        frmRapidClip = nullptr;
        if (!ini.isEmpty())
            SaveRapidClipSettings(ini, *f);
        f->hide();
        // Deferred because this also runs from the dialog's own closeEvent, where an immediate
        // delete would destroy the object whose method is still executing.
        f->deleteLater();
    }
}
