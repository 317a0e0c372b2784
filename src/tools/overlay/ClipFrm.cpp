#include "tools/overlay/ClipFrm.h"

#include "kernel/GisLayerFiles.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisStorage.h"
#include "kernel/GisTopology.h"
#include "kernel/widgets/GisBusyFeedback.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QString clipHint()
{
    return QStringLiteral("ベクトルレイヤーを追加してください!");
}

// The folder part of a path as the edit shows it (with its trailing separator).
QString folderPart(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? QString() : path.left(cut + 1);
}

// The frame layer's polygons of a snapshot (only the selected ones when
// asked); none after the message.
std::vector<const TGIS_Shape*> framePolygons(const TGIS_LayerVectorSnapshot& snap, bool onlySelected,
                                             TToolRunResult& run)
{
    std::vector<const TGIS_Shape*> polygons;
    for (const TGIS_Shape& s : snap.Shapes)
        if (s.ShapeType() == TGIS_ShapeType::Polygon && (!onlySelected || s.IsSelected()))
            polygons.push_back(&s);
    if (polygons.empty())
        run.Info(QStringLiteral("クリッピング枠レイヤーにポリゴン図形が見つかりません"));
    return polygons;
}

// The frame's union could not be made: the message, with the engine's reason.
void noteFrameFailure(const QString& error, TToolRunResult& run)
{
    QString text = QStringLiteral("切出用のポリゴンが作れませんでした - クリッピング枠レイヤーを修正してください");
    const QString why = ClipFailureText(error);
    if (!why.isEmpty())
        text += QLatin1Char('\n') + why;
    run.Info(text);
}

// At most this many skipped frame polygons are named in a message.
constexpr int kListedFrameShapes = 20;

QString frameShapeList(const QStringList& lines)
{
    QStringList shown = lines.mid(0, kListedFrameShapes);
    if (lines.size() > kListedFrameShapes)
        shown << QStringLiteral("ほか %1 件").arg(lines.size() - kListedFrameShapes);
    return shown.join(QLatin1Char('\n'));
}

} // namespace

// ---------------------------------------------------------------- helpers

TGIS_LayerVector* vectorLayerNamed(TGIS_ViewerWnd* viewer, const QString& name)
{
    if (!viewer || name.isEmpty())
        return nullptr;
    TGIS_Layer* l = viewer->Get(name);
    return l && l->IsVector() ? static_cast<TGIS_LayerVector*>(l) : nullptr;
}

bool fillLayerCombo(TGIS_ViewerWnd* viewer, QComboBox& combo, const QString& kind, const QString& hint)
{
    const bool hadItems = combo.count() > 0;
    const QString previous = combo.currentText();
    combo.blockSignals(true);
    combo.clear();
    combo.setPlaceholderText(QString());
    if (viewer && !viewer->IsEmpty()) {
        const bool vector = kind.compare(QLatin1String("Vector"), Qt::CaseInsensitive) == 0;
        for (int i = viewer->LayerCount() - 1; i >= 0; --i) {
            TGIS_Layer* l = viewer->Layer(i);
            if (!l || l->HideFromLegend())
                continue;
            if (vector ? !l->IsVector() : !l->IsPixel())
                continue;
            combo.addItem(l->Name());
            if (hadItems && l->Name() == previous)
                combo.setCurrentIndex(combo.count() - 1);
        }
    }
    if (combo.count() > 0 && combo.currentIndex() < 0)
        combo.setCurrentIndex(0);
    combo.blockSignals(false);
    if (combo.count() == 0) {
        combo.setPlaceholderText(hint);
        return false;
    }
    return true;
}

QString comboSelection(const QComboBox& combo)
{
    return combo.currentIndex() >= 0 ? combo.currentText() : QString();
}

void addLayerToList(const QComboBox& combo, QListWidget& list)
{
    const QString name = comboSelection(combo);
    if (name.isEmpty())
        return;
    const auto found = list.findItems(name, Qt::MatchExactly);
    QListWidgetItem* item = found.isEmpty() ? new QListWidgetItem(name, &list) : found.front();
    list.setCurrentItem(item);
}

TGIS_LayerVector* layerFromCombo(TGIS_ViewerWnd* viewer, const QComboBox& combo)
{
    return vectorLayerNamed(viewer, comboSelection(combo));
}

TGIS_LayerVector* layerFromList(TGIS_ViewerWnd* viewer, const QListWidget& list, int index)
{
    if (index < 0 || index >= list.count())
        return nullptr;
    return vectorLayerNamed(viewer, list.item(index)->text());
}

qint64 progressStepOf(qint64 count)
{
    return std::max<qint64>(1, qint64(std::llround(double(count) / 500.0)));
}

namespace {

TGIS_LayerRelease releaseFrom(TGIS_ViewerWnd* viewer)
{
    if (!viewer)
        return {};
    return [viewer](const QString& name) {
        if (viewer->Get(name))
            viewer->Delete(name);
    };
}

} // namespace

bool saveLayerAs(TGIS_ViewerWnd* viewer, std::unique_ptr<TGIS_LayerVector>& layer, const QString& path, bool replace,
                 QString* error)
{
    return GisSaveLayerAs(layer, path, replace, error, releaseFrom(viewer));
}

QString askSaveShapeFile(QWidget* parent, const QString& start)
{
    QFileDialog dlg(parent, QStringLiteral("set save filename"), start, QStringLiteral("shape file (*.shp);;all (*.*)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("shp"));
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().front() : QString();
}

// ---------------------------------------------------------------- clip logic

QStringList TakeOutInvalidFramePolygons(std::vector<const TGIS_Shape*>& polygons)
{
    QStringList skipped;
    TGIS_Topology topology;
    std::vector<const TGIS_Shape*> kept;
    kept.reserve(polygons.size());
    for (const TGIS_Shape* s : polygons) {
        QString why;
        if (!s || topology.IsValid(*s, &why)) {
            kept.push_back(s);
            continue;
        }
        why = ClipFailureText(why);
        if (why.isEmpty() || why.front().unicode() < 0x80) {
            // A fault the kernel has no words for: ours, with its place when given.
            const qsizetype place = why.indexOf(QChar(0xFF08));
            why = QStringLiteral("正しい図形ではありません") + (place < 0 ? QString() : why.mid(place));
        }
        skipped << QStringLiteral("UID %1：%2").arg(s->Uid()).arg(why);
    }
    polygons = std::move(kept);
    return skipped;
}

QString ClipFailureText(const QString& engineError)
{
    const qsizetype colon = engineError.indexOf(QChar(0xFF1A));
    return colon < 0 ? engineError : engineError.left(colon);
}

std::vector<const TGIS_Shape*> TClipLogic::usableFramePolygons(const TGIS_LayerVector& frame,
                                                               const TGIS_LayerVectorSnapshot& snap, bool onlySelected)
{
    std::vector<const TGIS_Shape*> polygons = framePolygons(snap, onlySelected, m_run);
    if (polygons.empty())
        return polygons;
    m_frameSkipped = TakeOutInvalidFramePolygons(polygons);
    if (polygons.empty())
        m_run.Info(QStringLiteral("クリッピング枠レイヤー \"%1\" に正しいポリゴン図形がありません - "
                                          "クリッピング枠レイヤーを修正してください\n%2")
                               .arg(frame.Name(), frameShapeList(m_frameSkipped)));
    return polygons;
}

std::unique_ptr<TGIS_LayerVector> TClipLogic::makeUnion(const TGIS_LayerVector& frame, bool onlySelected, int threads)
{
    const auto snap = frame.Snapshot();
    std::vector<std::vector<const TGIS_Shape*>> group{usableFramePolygons(frame, *snap, onlySelected)};
    if (group[0].empty())
        return nullptr;
    TGIS_OverlayOptions options;
    options.Threads = threads;
    options.Feedback = &m_feedback;
    m_feedback.BeginStage(QStringLiteral("切出中..."));
    TGIS_UnionResult u = GisUnionGroups(group, options);
    m_feedback.EndStage();
    if (u.Status == TGIS_OverlayStatus::Cancelled)
        return nullptr;
    if (u.Status != TGIS_OverlayStatus::Done || !u.Shapes[0] ||
        u.Shapes[0]->ShapeType() != TGIS_ShapeType::Polygon) {
        noteFrameFailure(u.Error, m_run);
        return nullptr;
    }
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(frame.Name() + QStringLiteral("_union"));
    layer->SetCS(frame.CS());
    layer->Open();
    layer->SetDefaultShapeType(TGIS_ShapeType::Polygon);
    layer->SetDefaultDimension(TGIS_DimensionType::XY);
    layer->AddShape(*u.Shapes[0], false);
    return layer;
}

std::unique_ptr<TGIS_ClipFrame> TClipLogic::makeFrame(const TGIS_LayerVector& frame, bool onlySelected, int threads)
{
    const auto snap = frame.Snapshot();
    const std::vector<const TGIS_Shape*> polygons = usableFramePolygons(frame, *snap, onlySelected);
    if (polygons.empty())
        return nullptr;
    TGIS_OverlayOptions options;
    options.Threads = threads;
    options.Feedback = &m_feedback;
    m_feedback.BeginStage(QStringLiteral("切出中..."));
    TGIS_ClipFrameResult made = GisMakeClipFrame(polygons, options);
    m_feedback.EndStage();
    if (made.Status == TGIS_OverlayStatus::Cancelled)
        return nullptr;
    if (made.Status != TGIS_OverlayStatus::Done || !made.Frame) {
        noteFrameFailure(made.Error, m_run);
        return nullptr;
    }
    return std::move(made.Frame);
}

bool TClipLogic::clipLayers(const TGIS_LayerVector& input, const TGIS_LayerVector& unionLayer, bool onlySelected,
                            std::unique_ptr<TGIS_LayerVector>& output, int threads)
{
    std::unique_ptr<TGIS_Shape> frame;
    auto ready = [&] {
        const TGIS_Shape* first = nullptr;
        for (TGIS_Shape* s : unionLayer.Loop()) {
            first = s;
            break;
        }
        frame = first ? first->CreateCopyCS(input.CS()) : nullptr;
        if (!frame)
            m_run.Info(QStringLiteral("切出用のポリゴンが作れませんでした - クリッピング枠レイヤーを修正してください"));
        return frame != nullptr;
    };
    return clipInto(input, onlySelected, output, threads, ready,
                    [&](const std::vector<const TGIS_Shape*>& shapes, const TGIS_OverlayOptions& options) {
                        return GisClipShapes(shapes, *frame, options);
                    });
}

bool TClipLogic::clipLayers(const TGIS_LayerVector& input, const TGIS_ClipFrame& frame, bool onlySelected,
                            std::unique_ptr<TGIS_LayerVector>& output, int threads)
{
    return clipInto(input, onlySelected, output, threads, [] { return true; },
                    [&](const std::vector<const TGIS_Shape*>& shapes, const TGIS_OverlayOptions& options) {
                        return GisClipShapes(shapes, frame, options);
                    });
}

bool TClipLogic::clipInto(const TGIS_LayerVector& input, bool onlySelected, std::unique_ptr<TGIS_LayerVector>& output,
                          int threads, const std::function<bool()>& ready, const ClipRun& run)
{
    output.reset();
    const QString name = input.Name() + QStringLiteral("_clip");
    if (m_viewer.Get(name))
        m_viewer.Delete(name);
    auto out = std::make_unique<TGIS_LayerVector>();
    out->SetName(name);
    out->SetCS(input.CS());
    out->Open();
    out->SetDefaultShapeType(input.DefaultShapeType());
    out->SetDefaultDimension(input.DefaultDimension());
    out->ImportStructure(input);
    if (!ready())
        return false;

    const auto snap = input.Snapshot();
    std::vector<const TGIS_Shape*> shapes;
    shapes.reserve(snap->Shapes.size());
    for (const TGIS_Shape& s : snap->Shapes)
        shapes.push_back(!onlySelected || s.IsSelected() ? &s : nullptr);

    TGIS_OverlayOptions options;
    options.Threads = threads;
    options.Feedback = &m_feedback;
    m_feedback.BeginStage(QStringLiteral("切出中..."));
    TGIS_ClipResult r = run(shapes, options);
    m_feedback.EndStage();
    if (r.Status == TGIS_OverlayStatus::Cancelled)
        return false;
    if (r.Status == TGIS_OverlayStatus::Failed) {
        m_run.Fail(QStringLiteral("%1 を切り出せませんでした\n%2").arg(input.Name(), ClipFailureText(r.Error)));
        return false;
    }
    out->Lock();
    for (size_t k = 0; k < r.Shapes.size(); ++k) {
        if (!r.Shapes[k])
            continue;
        TGIS_Shape* added = out->AddShape(*r.Shapes[k], false);
        const TGIS_Shape* source = input.GetShape(snap->Shapes[k].Uid());
        if (added && source)
            added->CopyFields(*source);
    }
    out->Unlock();
    output = std::move(out);
    return true;
}

TToolRunResult TClipLogic::Run(const TClipParams& p)
{
    m_frameSkipped.clear();
    m_run = {};
    try {
        m_run.Completed = runSteps(p);
    } catch (const std::exception&) {
        // Whatever the kernel raised stops the run here, never in the event
        // loop, and in the system's words, not the library's.
        m_run.Fail(QStringLiteral("切り出し中にエラーが発生しました"));
    }
    return std::exchange(m_run, {});
}

bool TClipLogic::runSteps(const TClipParams& p)
{
    if (p.MultiLayer && p.Save && (p.Path.isEmpty() || !QFileInfo(p.Path).isDir())) {
        m_run.Warn(QStringLiteral("出力フォルダを正しく指定してください"));
        return false;
    }
    if (p.Save && p.Path.isEmpty()) {
        m_run.Warn(QStringLiteral("保存ファイル名を指定してください."));
        return false;
    }
    TGIS_LayerVector* frame = vectorLayerNamed(&m_viewer, p.ClippingLayer);
    if (!frame) {
        m_run.Info(QStringLiteral("クリッピング枠レイヤーが正しく選択されていません"));
        return false;
    }
    // Inputs in the frame's system are cut by the frame made cell by cell;
    // any other system takes the union made whole, then converted.
    bool frameSystem = true;
    for (const QString& inputName : p.InputLayers)
        if (const TGIS_LayerVector* input = vectorLayerNamed(&m_viewer, inputName))
            frameSystem = frameSystem && (!input->CS() || !frame->CS() || frame->CS()->SameDefinition(*input->CS()));
    std::unique_ptr<TGIS_ClipFrame> cut;
    std::unique_ptr<TGIS_LayerVector> unionLayer;
    if (frameSystem)
        cut = makeFrame(*frame, p.ClippingOnlySelected, p.Threads);
    else
        unionLayer = makeUnion(*frame, p.ClippingOnlySelected, p.Threads);
    if (!cut && !unionLayer)
        return false;
    if (p.InputLayers.isEmpty()) {
        m_run.Info(QStringLiteral("対象レイヤーが正しく選択されていません"));
        return false;
    }
    const QString frameName = frame->Name();
    for (const QString& inputName : p.InputLayers) {
        TGIS_LayerVector* input = vectorLayerNamed(&m_viewer, inputName);
        if (!input) {
            m_run.Info(QStringLiteral("対象レイヤーが正しく選択されていません"));
            return false;
        }
        if (input == frame) {
            m_run.Info(QStringLiteral("対象レイヤーとクリッピング枠レイヤー \"%1\" が同じです！").arg(frameName));
            return false;
        }
        std::unique_ptr<TGIS_LayerVector> output;
        const bool clipped = cut ? clipLayers(*input, *cut, p.InputOnlySelected, output, p.Threads)
                                 : clipLayers(*input, *unionLayer, p.InputOnlySelected, output, p.Threads);
        if (clipped) {
            if (p.Save) {
                const QString path = p.MultiLayer ? QDir(p.Path).filePath(output->Name() + QStringLiteral(".shp"))
                                                  : p.Path;
                QString why;
                if (!saveLayerAs(&m_viewer, output, path, true, &why)) {
                    QString text = QStringLiteral("%1 - 保存に失敗しました!").arg(path);
                    if (!why.isEmpty())
                        text += QLatin1Char('\n') + why;
                    m_run.Info(text);
                }
            }
            if (!output->FindFirst())
                m_run.Info(
                    QStringLiteral("%1 - 対象の図形が見つかりませんでした（データは空です）").arg(output->Name()));
            const int z = input->ZOrder() - 1;
            TGIS_Layer* added = m_viewer.Add(std::move(output));
            added->SetZOrder(z);
        }
        m_viewer.InvalidateWholeMap();
    }
    QString done = QStringLiteral("処理完了");
    if (!m_frameSkipped.isEmpty())
        done += QStringLiteral("\nクリッピング枠レイヤー \"%1\" の次の図形は正しくないため使いませんでした：\n%2")
                    .arg(frameName, frameShapeList(m_frameSkipped));
    m_run.Info(done);
    return true;
}

// ---------------------------------------------------------------- dialog

namespace {

// The classic heights of the input group (70, 140 with the layer list) and the
// window's client area (394 x 371) are kept where the rows fit in them; with
// this system's fonts a fixed 70 pixels left the layer combo a sliver under
// the group's title, so the group and the window grow to what their rows need.
void fitInputGroup(TfrmClip& form, bool multi)
{
    QGroupBox& group = *form.gbxInputLayers;
    group.setMinimumHeight(0);
    group.setMaximumHeight(QWIDGETSIZE_MAX);
    group.layout()->invalidate();
    group.setFixedHeight(std::max(multi ? 140 : 70, group.minimumSizeHint().height()));
    QLayout& top = *form.layout();
    top.invalidate();
    const QSize need = top.minimumSize();
    form.setFixedSize(std::max(394, need.width()), std::max(371, need.height()));
}

} // namespace

TfrmClip::TfrmClip(QWidget* owner) : QDialog(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmClip"));
    setWindowTitle(QStringLiteral("クリップ（レイヤーで切り出し）"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* top = new QVBoxLayout(this);

    gbxInputLayers = new QGroupBox(QStringLiteral("対象のレイヤー"), this);
    auto* gi = new QVBoxLayout(gbxInputLayers);
    auto* row = new QHBoxLayout;
    cmbInputLayer = new QComboBox(gbxInputLayers);
    cmbInputLayer->setObjectName(QStringLiteral("cmbInputLayer"));
    bbtnAddLayer = new QPushButton(QStringLiteral("+"), gbxInputLayers);
    bbtnRemoveLayer = new QPushButton(QStringLiteral("-"), gbxInputLayers);
    row->addWidget(cmbInputLayer, 1);
    row->addWidget(bbtnAddLayer);
    row->addWidget(bbtnRemoveLayer);
    gi->addLayout(row);
    lbxInputLayers = new QListWidget(gbxInputLayers);
    lbxInputLayers->setMinimumHeight(70);
    gi->addWidget(lbxInputLayers);
    auto* row2 = new QHBoxLayout;
    cbxInputOnlySelected = new QCheckBox(QStringLiteral("選択分のみ"), gbxInputLayers);
    cbxMultiLayer = new QCheckBox(QStringLiteral("複数のレイヤーで指定"), gbxInputLayers);
    row2->addWidget(cbxInputOnlySelected);
    row2->addWidget(cbxMultiLayer);
    gi->addLayout(row2);
    top->addWidget(gbxInputLayers);

    auto* gf = new QGroupBox(QStringLiteral("クリッピング枠に使うレイヤー"), this);
    auto* gfl = new QVBoxLayout(gf);
    cmbClippingLayer = new QComboBox(gf);
    cbxClippingOnlySelected = new QCheckBox(QStringLiteral("選択分のみ"), gf);
    gfl->addWidget(cmbClippingLayer);
    gfl->addWidget(cbxClippingOnlySelected);
    top->addWidget(gf);

    gbxOutput = new QGroupBox(QStringLiteral("出力レイヤー"), this);
    auto* go = new QVBoxLayout(gbxOutput);
    auto* row3 = new QHBoxLayout;
    edtPath = new QLineEdit(gbxOutput);
    btnDialogSave = new QPushButton(QStringLiteral("..."), gbxOutput);
    row3->addWidget(edtPath, 1);
    row3->addWidget(btnDialogSave);
    go->addLayout(row3);
    cbxSave = new QCheckBox(QStringLiteral("ディスクに保存する"), gbxOutput);
    go->addWidget(cbxSave);
    top->addWidget(gbxOutput);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnRun = new QPushButton(QStringLiteral("実行"), this);
    btnCancel = new QPushButton(QStringLiteral("閉じる"), this);
    buttons->addWidget(btnRun);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);

    lbxInputLayers->hide();
    bbtnAddLayer->hide();
    bbtnRemoveLayer->hide();
    fitInputGroup(*this, false);

    connect(cbxMultiLayer, &QCheckBox::clicked, this, [this] { cbxMultiLayerClick(); });
    connect(bbtnAddLayer, &QPushButton::clicked, this, [this] { bbtnAddLayerClick(); });
    connect(bbtnRemoveLayer, &QPushButton::clicked, this, [this] { bbtnRemoveLayerClick(); });
    connect(btnDialogSave, &QPushButton::clicked, this, [this] { btnDialogSaveClick(); });
    connect(btnRun, &QPushButton::clicked, this, [this] { btnRunClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });

    m_chooseFolder = [this](const QString& prompt, const QString& start) {
        return QFileDialog::getExistingDirectory(this, prompt, start);
    };
    m_chooseFile = [this](const QString& start) { return askSaveShapeFile(this, start); };
}

TfrmClip::~TfrmClip() = default;

void TfrmClip::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmClip::closeEvent(QCloseEvent* event)
{
    cbxMultiLayer->setChecked(false);
    cbxSave->setChecked(false);
    lbxInputLayers->clear();
    QDialog::closeEvent(event);
}

void TfrmClip::FormShow()
{
    fillLayerCombo(MainViewer(), *cmbInputLayer, QStringLiteral("Vector"), clipHint());
    fillLayerCombo(MainViewer(), *cmbClippingLayer, QStringLiteral("Vector"), clipHint());
    fitInputGroup(*this, cbxMultiLayer->isChecked());
}

void TfrmClip::cbxMultiLayerClick()
{
    const bool multi = cbxMultiLayer->isChecked();
    lbxInputLayers->setVisible(multi);
    bbtnAddLayer->setVisible(multi);
    bbtnRemoveLayer->setVisible(multi);
    if (multi) {
        fitInputGroup(*this, true);
        gbxOutput->setTitle(QStringLiteral("出力フォルダ"));
        edtPath->setText(folderPart(edtPath->text()));
    } else {
        fitInputGroup(*this, false);
        gbxOutput->setTitle(QStringLiteral("出力レイヤー"));
        const QString path = edtPath->text();
        if (!path.isEmpty() && QFileInfo(path).isDir())
            edtPath->setText(path + (path.endsWith(u'/') || path.endsWith(u'\\') ? QString() : QStringLiteral("/")) +
                             QStringLiteral("clip.shp"));
    }
}

void TfrmClip::bbtnAddLayerClick()
{
    addLayerToList(*cmbInputLayer, *lbxInputLayers);
}

void TfrmClip::bbtnRemoveLayerClick()
{
    delete lbxInputLayers->currentItem();
}

void TfrmClip::btnDialogSaveClick()
{
    if (cbxMultiLayer->isChecked()) {
        const QString start = edtPath->text().isEmpty() ? QDir::rootPath() : edtPath->text();
        const QString folder = m_chooseFolder(QStringLiteral("フォルダを選択してください"), start);
        if (!folder.isEmpty())
            edtPath->setText(folder);
    } else {
        const QString file = m_chooseFile(edtPath->text());
        if (!file.isEmpty())
            edtPath->setText(file);
    }
}

void TfrmClip::btnRunClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    TClipParams p;
    p.MultiLayer = cbxMultiLayer->isChecked();
    if (!p.MultiLayer) {
        lbxInputLayers->clear();
        addLayerToList(*cmbInputLayer, *lbxInputLayers);
    }
    for (int i = 0; i < lbxInputLayers->count(); ++i)
        p.InputLayers << lbxInputLayers->item(i)->text();
    p.InputOnlySelected = cbxInputOnlySelected->isChecked();
    p.ClippingLayer = comboSelection(*cmbClippingLayer);
    p.ClippingOnlySelected = cbxClippingOnlySelected->isChecked();
    p.Save = cbxSave->isChecked();
    p.Path = edtPath->text();
    p.Threads = m_threads;
    GisBusyFeedback busy(*viewer);
    ShowRunIssues(TClipLogic(*viewer, busy).Run(p).Issues);
}
