/*
 * Collects the settings of a clip from the dialog's widgets and passes them to TClipLogic, which
 * does the work on the viewer's map. Showing the dialog refills both layer combos; btnRunClick
 * then copies the widgets into TClipParams, runs the logic and shows the messages it returns.
 * Single and multiple input share one path, because the list widget is the source of the input
 * names in both modes. The free helpers above the dialog translate between viewer, combo, list and
 * layer.
 */
#include "tools/overlay/ClipFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisBusyFeedback.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "tools/ToolForms.h"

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

namespace {

QString clipHint()
{
    return QStringLiteral("ベクトルレイヤーを追加してください!");
}

// The folder part of a path as the edit shows it (with its trailing separator).
QString folderPart(const QString& path)
{
    // Both separators are accepted and the later one wins: "D:/out/a.shp" gives "D:/out/", and a
    // bare "a.shp" gives an empty string.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? QString() : path.left(cut + 1);
}

TGIS_Map* mapOf(TGIS_ViewerWnd* viewer)
{
    return viewer ? &viewer->Map() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- helpers

bool saveLayerAs(TGIS_ViewerWnd* viewer, std::unique_ptr<TGIS_LayerVector>& layer, const QString& path, bool replace,
                 QString* error)
{
    // Forwards to the overload that takes a map. Without a viewer the map is null, and that
    // overload then passes on an empty release callback.
    return saveLayerAs(mapOf(viewer), layer, path, replace, error);
}

bool fillLayerCombo(TGIS_ViewerWnd* viewer, QComboBox& combo, const QString& kind, const QString& hint)
{
    // Read before clear(), which wipes the current text. Without earlier items there is no
    // selection to bring back.
    const bool hadItems = combo.count() > 0;
    const QString previous = combo.currentText();
    // Clearing and refilling would otherwise emit a change signal for each step on the way;
    // receivers have to be told by the caller if they need the new state.
    combo.blockSignals(true);
    combo.clear();
    // Removes the hint left by an earlier call that found no layers.
    combo.setPlaceholderText(QString());
    if (viewer && !viewer->IsEmpty()) {
        const bool vector = kind.compare(QLatin1String("Vector"), Qt::CaseInsensitive) == 0;
        // Counts down so that the last layer comes first: with roads (0), a pixel layer (1) and
        // parcels (2), the kind "Vector" gives parcels, roads.
        for (int i = viewer->LayerCount() - 1; i >= 0; --i) {
            TGIS_Layer* l = viewer->Layer(i);
            if (!l || l->HideFromLegend())
                continue;
            // A kind other than "Vector", in any letter case, is taken as pixel.
            if (vector ? !l->IsVector() : !l->IsPixel())
                continue;
            combo.addItem(l->Name());
            // The first item added becomes current by itself, so the former name has to be
            // selected explicitly once it turns up. If it is gone, the first line stays selected.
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
    // An item constructed with the list as its parent appends itself, so no addItem call is
    // needed. A name already in the list is just selected, which keeps a layer from being clipped
    // twice in one run.
    QListWidgetItem* item = found.isEmpty() ? new QListWidgetItem(name, &list) : found.front();
    list.setCurrentItem(item);
}

TGIS_LayerVector* layerFromCombo(TGIS_ViewerWnd* viewer, const QComboBox& combo)
{
    return vectorLayerNamed(mapOf(viewer), comboSelection(combo));
}

TGIS_LayerVector* layerFromList(TGIS_ViewerWnd* viewer, const QListWidget& list, int index)
{
    // The index is checked first because item() returns null for a row outside the list.
    if (index < 0 || index >= list.count())
        return nullptr;
    return vectorLayerNamed(mapOf(viewer), list.item(index)->text());
}

qint64 progressStepOf(qint64 count)
{
    // Aims at about 500 steps: 1000 shapes give 2, 1250 give 2.5 and round to 3, and 200 give 0.4,
    // which rounds to 0 and is lifted to 1 so that the step can serve as a divisor.
    return std::max<qint64>(1, qint64(std::llround(double(count) / 500.0)));
}

QString askSaveShapeFile(QWidget* parent, const QString& start)
{
    // Built as an object instead of through the static getSaveFileName, which has no way to set a
    // default suffix. A typed name "parcels" comes back as "parcels.shp".
    QFileDialog dlg(parent, QStringLiteral("set save filename"), start, QStringLiteral("shape file (*.shp);;all (*.*)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("shp"));
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().front() : QString();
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
    // setFixedHeight of an earlier call left the minimum and maximum equal. Both are released, and
    // the cached layout sizes dropped, before the group is measured again.
    group.setMinimumHeight(0);
    group.setMaximumHeight(QWIDGETSIZE_MAX);
    group.layout()->invalidate();
    group.setFixedHeight(std::max(multi ? 140 : 70, group.minimumSizeHint().height()));
    QLayout& top = *form.layout();
    // The window is measured after the group has its new height, because that height is part of
    // the layout's minimum size.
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

    // Matches the unticked cbxMultiLayer: the list and its buttons belong to multiple input. They
    // are hidden before the fit so that they take no room in it.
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

    // The default choosers open real dialogs with this window as parent; the setters can swap them
    // after construction.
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

// Runs at each show, so layers added or removed in the meantime are picked up while fillLayerCombo
// keeps the former choice by name.
void TfrmClip::FormShow()
{
    fillLayerCombo(MainViewer(), *cmbInputLayer, QStringLiteral("Vector"), clipHint());
    fillLayerCombo(MainViewer(), *cmbClippingLayer, QStringLiteral("Vector"), clipHint());
    fitInputGroup(*this, cbxMultiLayer->isChecked());
}

// Switches the output edit between a file path and a folder along with the input mode. The widgets
// are shown or hidden before fitInputGroup, which measures what is visible.
void TfrmClip::cbxMultiLayerClick()
{
    const bool multi = cbxMultiLayer->isChecked();
    lbxInputLayers->setVisible(multi);
    bbtnAddLayer->setVisible(multi);
    bbtnRemoveLayer->setVisible(multi);
    if (multi) {
        fitInputGroup(*this, true);
        gbxOutput->setTitle(QStringLiteral("出力フォルダ"));
        // Keeps the folder of the file path: "D:/out/roads.shp" becomes "D:/out/".
        edtPath->setText(folderPart(edtPath->text()));
    } else {
        fitInputGroup(*this, false);
        gbxOutput->setTitle(QStringLiteral("出力レイヤー"));
        const QString path = edtPath->text();
        // An existing folder gets a file name again, with a separator added when it lacks one:
        // "D:/out" and "D:/out/" both become "D:/out/clip.shp". A path that is not an existing
        // folder stays as typed.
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
    // Deleting a QListWidgetItem also takes it out of its list. With no current item the pointer
    // is null and the delete does nothing.
    delete lbxInputLayers->currentItem();
}

void TfrmClip::btnDialogSaveClick()
{
    if (cbxMultiLayer->isChecked()) {
        // An empty edit starts the chooser at the root folder. A cancelled chooser returns an
        // empty string, and the edit then keeps its text.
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
        // In single mode the hidden list is rebuilt from the combo, so the loop below serves both
        // modes. With nothing selected in the combo the list stays empty, and the logic reports
        // the missing input.
        lbxInputLayers->clear();
        addLayerToList(*cmbInputLayer, *lbxInputLayers);
    }
    for (int i = 0; i < lbxInputLayers->count(); ++i)
        p.InputLayers << lbxInputLayers->item(i)->text();
    p.InputOnlySelected = cbxInputOnlySelected->isChecked();
    // Layers are passed by name, not by pointer; the logic looks them up in the map itself.
    p.ClippingLayer = comboSelection(*cmbClippingLayer);
    p.ClippingOnlySelected = cbxClippingOnlySelected->isChecked();
    p.Save = cbxSave->isChecked();
    p.Path = edtPath->text();
    p.Threads = m_threads;
    // Declared as a local ahead of the run because the logic reports progress to it until Run
    // returns.
    GisBusyFeedback busy(*viewer);
    const TToolRunResult r = TClipLogic(viewer->Map(), busy).Run(p);
    // Repaints whatever the outcome, since a run that stops at a later input may already have
    // added layers for earlier ones.
    viewer->InvalidateWholeMap();
    ShowRunIssues(r.Issues);
}
