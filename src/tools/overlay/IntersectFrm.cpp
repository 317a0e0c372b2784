/*
 * Lets the user pick two vector layers, an output type and a save path, and runs the intersect on
 * the main viewer's map. Showing the window fills both layer lists; the mouse entering either list
 * refills them while needLayersUpdate is set. A change of either layer rebuilds the output types,
 * which depend on the pair. The run button copies the widgets into a parameter struct, and the
 * window closes only when the run completes, so after a refusal the choices are still there to
 * correct.
 */
#include "tools/overlay/IntersectFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisBusyFeedback.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "tools/ToolForms.h"
#include "tools/overlay/ClipFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// Shared by the first fill and the later refills, so that both pass the same hint.
QString intersectHint()
{
    return QStringLiteral("ベクトルレイヤーをプロジェクトに追加してください!");
}

} // namespace

// ---------------------------------------------------------------- dialog

TfrmIntersect::TfrmIntersect(QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmIntersect"));
    setWindowTitle(QStringLiteral("インターセクト"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setFixedSize(394, 371);
    auto* top = new QVBoxLayout(this);

    // Adds a titled box to the window and returns the layout inside it. The order of the calls is
    // the order on the screen.
    auto group = [&](const QString& caption) {
        auto* g = new QGroupBox(caption, this);
        top->addWidget(g);
        return new QVBoxLayout(g);
    };
    QVBoxLayout* gi = group(QStringLiteral("対象のレイヤー"));
    cmbInputLayer = new QComboBox;
    cbxInputOnlySelected = new QCheckBox(QStringLiteral("選択分のみ"));
    gi->addWidget(cmbInputLayer);
    gi->addWidget(cbxInputOnlySelected);
    QVBoxLayout* go = group(QStringLiteral("オーバーレイレイヤー"));
    cmbOverlayLayer = new QComboBox;
    cbxOverlayOnlySelected = new QCheckBox(QStringLiteral("選択分のみ"));
    go->addWidget(cmbOverlayLayer);
    go->addWidget(cbxOverlayOnlySelected);
    QVBoxLayout* gt = group(QStringLiteral("出力タイプ"));
    cmbOutputType = new QComboBox;
    gt->addWidget(cmbOutputType);
    QVBoxLayout* gout = group(QStringLiteral("出力"));
    auto* row = new QHBoxLayout;
    edtPath = new QLineEdit;
    btnDialogSave = new QPushButton(QStringLiteral("..."));
    row->addWidget(edtPath, 1);
    row->addWidget(btnDialogSave);
    gout->addLayout(row);
    cbxSave = new QCheckBox(QStringLiteral("ディスクに保存する"));
    gout->addWidget(cbxSave);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnRun = new QPushButton(QStringLiteral("実行"));
    btnCancel = new QPushButton(QStringLiteral("閉じる"));
    buttons->addWidget(btnRun);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);

    // Mouse-enter events of the two lists reach eventFilter only through these.
    cmbInputLayer->installEventFilter(this);
    cmbOverlayLayer->installEventFilter(this);
    // Designed at 394 x 371 for a smaller font than this toolkit's: the four
    // groups need more height, or their boxes are squashed until a combo box
    // reads no text. The window stays fixed, only as large as they need.
    setFixedSize(QSize(394, 371).expandedTo(top->sizeHint()));

    // The signal also fires when code changes the index, so filling a list can already rebuild the
    // output types.
    connect(cmbInputLayer, &QComboBox::currentIndexChanged, this, [this] { updateOutputTypes(); });
    connect(cmbOverlayLayer, &QComboBox::currentIndexChanged, this, [this] { updateOutputTypes(); });
    connect(btnDialogSave, &QPushButton::clicked, this, [this] { btnDialogSaveClick(); });
    connect(btnRun, &QPushButton::clicked, this, [this] { btnRunClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

TfrmIntersect::~TfrmIntersect() = default;

// Spontaneous show events are not told apart, so a restore from the task bar fills the lists anew
// as well.
void TfrmIntersect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

bool TfrmIntersect::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter && (watched == cmbInputLayer || watched == cmbOverlayLayer))
        gisLayersChanged();
    // The event is passed on, not swallowed: the combo box still needs it for its own hover
    // handling.
    return QDialog::eventFilter(watched, event);
}

void TfrmIntersect::FormShow()
{
    // Set on each show and not cleared here, so the first mouse entry afterwards refills the lists
    // once more.
    needLayersUpdate = true;
    fillLayerCombo(MainViewer(), *cmbInputLayer, QStringLiteral("Vector"), intersectHint());
    fillLayerCombo(MainViewer(), *cmbOverlayLayer, QStringLiteral("Vector"), intersectHint());
    updateOutputTypes();
}

void TfrmIntersect::gisLayersChanged()
{
    if (!needLayersUpdate)
        return;
    // Two separate calls on purpose: joined directly by &&, an empty first list would keep the
    // second from being filled.
    const bool a = fillLayerCombo(MainViewer(), *cmbInputLayer, QStringLiteral("Vector"), intersectHint());
    const bool b = fillLayerCombo(MainViewer(), *cmbOverlayLayer, QStringLiteral("Vector"), intersectHint());
    updateOutputTypes();
    // While either list has no layers the flag stays set, and the next mouse entry tries again.
    if (a && b)
        needLayersUpdate = false;
}

void TfrmIntersect::updateOutputTypes()
{
    TGIS_LayerVector* in = layerFromCombo(MainViewer(), *cmbInputLayer);
    TGIS_LayerVector* ov = layerFromCombo(MainViewer(), *cmbOverlayLayer);
    // With either layer missing there is no pair to judge, and the types listed so far stay.
    if (!in || !ov)
        return;
    cmbOutputType->clear();
    cmbOutputType->addItems(intersectOutputTypes(in->DefaultShapeType(), ov->DefaultShapeType()));
    // The user has to choose a type: the run turns away an empty one.
    cmbOutputType->setCurrentIndex(-1);
}

void TfrmIntersect::btnDialogSaveClick()
{
    const QString file = askSaveShapeFile(this, edtPath->text());
    // An empty answer leaves the typed path alone.
    if (!file.isEmpty())
        edtPath->setText(file);
}

void TfrmIntersect::btnRunClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    TIntersectParams p;
    p.InputLayer = comboSelection(*cmbInputLayer);
    p.OverlayLayer = comboSelection(*cmbOverlayLayer);
    p.InputOnlySelected = cbxInputOnlySelected->isChecked();
    p.OverlayOnlySelected = cbxOverlayOnlySelected->isChecked();
    p.OutputType = comboSelection(*cmbOutputType);
    p.Save = cbxSave->isChecked();
    p.Path = edtPath->text();
    p.Threads = m_threads;
    // Must outlive the logic, which keeps a reference to it; the logic is a temporary that ends
    // with its statement.
    GisBusyFeedback busy(*viewer);
    const TToolRunResult r = TIntersectLogic(viewer->Map(), busy).Run(p);
    // Done whatever the outcome, and before the messages are shown.
    viewer->InvalidateWholeMap();
    ShowRunIssues(r.Issues);
    if (!r.Completed)
        return;
    // Refills the lists only if the flag is still set; otherwise the next show brings in the new
    // layer.
    gisLayersChanged();
    close();
}
