
/*
 * Offers a chain of terrain analysis steps as a column of buttons beside a numbered picture. The
 * member m_chain holds the data passed between steps and decides which of them may run;
 * syncButtons copies that decision to the buttons and must follow every change that can alter it.
 * runStep feeds the chain what a step needs, runs it and moves the resulting layers into the main
 * viewer. bbtnResetClick resets the chain and deletes the layers named by ResetNames.
 */
#include "tools/analysis/SinksAndFlatsFrm.h"

#include "kernel/GisHydroGridFile.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisPixelColorMap.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"
#include "tools/ToolWindow.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Both tables are indexed by TSinksAndFlatsChain::Step, so their order must follow that
// enumeration; a swapped pair would label a button with one step and run another.
const char* const kCaptions[TSinksAndFlatsChain::StepCount] = {
    "危険個所ポイント", "水文学ポリゴン", "流れの方向", "流れの蓄積", "流域の出口",
    "流域界", "盆地", "流れライン", "ベクトルに変換",
};
const char* const kButtonNames[TSinksAndFlatsChain::StepCount] = {
    "bbtnCreatePoint", "bbtnCreateFill", "bbtnFlowDirection", "bbtnFlowAccumulation", "bbtnRyuikiDeguchi",
    "bbtnWatershed", "bbtnBasin", "bbtnStreamOrderStrahler", "bbtnVectrize",
};

// The captions are narrow strings with Japanese text, which need UTF-8 decoding; Latin-1 would
// garble them.
QString u(const char* s) { return QString::fromUtf8(s); }

// Numbered stops from top to bottom joined by arrows: the order of the steps.
QPixmap chainPicture(int steps, int height)
{
    const int width = 36;
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // With nine steps and a height of 300 the pitch is 33.3; 0.38 of it is 12.7, which the cap
    // brings down to 12. Keeping the radius below half the pitch leaves room for the arrow, here
    // 33.3 - 24 = 9.3 pixels.
    const double pitch = double(height) / steps;
    const double radius = std::min(pitch * 0.38, 12.0);
    const QColor ink(0x04, 0x5A, 0x8D);
    for (int i = 0; i < steps; ++i) {
        const QPointF c(width / 2.0, pitch * (i + 0.5));
        if (i + 1 < steps) {
            const QPointF a(c.x(), c.y() + radius), b(c.x(), c.y() + pitch - radius);
            p.setPen(QPen(ink, 1.5));
            p.drawLine(a, b);
            p.setBrush(ink);
            p.drawPolygon(QPolygonF{b, b + QPointF(-3.5, -5), b + QPointF(3.5, -5)});
        }
        // Set again because the arrow has changed the brush to solid ink.
        p.setPen(QPen(ink, 1.5));
        p.setBrush(QColor(0xBD, 0xC9, 0xE1));
        p.drawEllipse(c, radius, radius);
        p.setPen(ink);
        p.drawText(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), Qt::AlignCenter,
                   QString::number(i + 1));
    }
    return pm;
}

} // namespace

// ---------------------------------------------------------------- the window

TfrmSinksAndFlats::TfrmSinksAndFlats(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)
{
    setObjectName(QStringLiteral("frmSinksAndFlats"));
    setWindowTitle(u("氾濫と分析"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(u("使用する画像レイヤー"), this));
    cmbTargetLayer = new QComboBox(this);
    cmbTargetLayer->setObjectName(QStringLiteral("cmbTargetLayer"));
    cmbTargetLayer->setMaxVisibleItems(30);
    top->addWidget(cmbTargetLayer);
    // The picture of the step chain beside the buttons, one numbered stop per step.
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgChain"));
    picture->setPixmap(chainPicture(TSinksAndFlatsChain::StepCount, 300));
    picture->setAlignment(Qt::AlignTop);
    row->addWidget(picture);
    auto* buttons = new QVBoxLayout;
    for (int i = 0; i < TSinksAndFlatsChain::StepCount; ++i) {
        auto* b = new QPushButton(u(kCaptions[i]), this);
        b->setObjectName(u(kButtonNames[i]));
        stepButtons[size_t(i)] = b;
        buttons->addWidget(b);
        // i is captured by value: the loop variable is gone by the time a button is clicked.
        connect(b, &QPushButton::clicked, this, [this, i] { runStep(TSinksAndFlatsChain::Step(i)); });
    }
    row->addLayout(buttons, 1);
    top->addLayout(row);
    bbtnReset = new QPushButton(u("リセット"), this);
    bbtnReset->setObjectName(QStringLiteral("bbtnReset"));
    top->addWidget(bbtnReset);
    connect(bbtnReset, &QPushButton::clicked, this, &TfrmSinksAndFlats::bbtnResetClick);
    FixToolWindowSize(*this, 273, 392);
    // Must come after the loop above, as it dereferences every entry of stepButtons.
    syncButtons();
}

TfrmSinksAndFlats::~TfrmSinksAndFlats() = default;

void TfrmSinksAndFlats::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (TGIS_ViewerWnd* viewer = MainViewer())
        FillComboWithPixelLayers(*cmbTargetLayer, *viewer, QString());
}

void TfrmSinksAndFlats::syncButtons()
{
    for (int i = 0; i < TSinksAndFlatsChain::StepCount; ++i)
        stepButtons[size_t(i)]->setEnabled(m_chain.Enabled(TSinksAndFlatsChain::Step(i)));
}

void TfrmSinksAndFlats::runStep(TSinksAndFlatsChain::Step step)
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer || !m_chain.Enabled(step))
        return;
    if (step == TSinksAndFlatsChain::Sinks) {
        // A missing layer and one that is no pixel layer both give null here, so one message
        // covers both.
        auto* dem = dynamic_cast<TGIS_LayerPixel*>(viewer->Get(cmbTargetLayer->currentText()));
        if (!dem) {
            platform::showWarning(u("使用する画像レイヤーを選択してください"));
            return;
        }
        TGIS_HydroGrid grid;
        const TToolRunResult read = TSinksAndFlatsChain::ReadDem(*dem, grid);
        if (!read.Completed) {
            ShowRunIssues(read.Issues);
            return;
        }
        // Reached after a successful read alone, so a failed one leaves the chain's former grid in
        // place.
        m_chain.SetDem(grid);
        dem->ColorMap().Antialias = false;
        dem->ColorMap().GridShadow = false;
    }
    if (step == TSinksAndFlatsChain::Watershed) {
        // The outlets as the user left them, in UID order.
        std::vector<TGIS_Point> points;
        // Without an outlet layer the list stays empty and is still handed over, leaving the
        // verdict to Run. A shape without points is skipped because GetPoint(0, 0) needs one.
        if (auto* outlets = dynamic_cast<TGIS_LayerVector*>(viewer->Get(TSinksAndFlatsChain::ResultName(
                TSinksAndFlatsChain::Outlets)))) {
            for (const TGIS_Shape* s : outlets->Loop())
                if (s->GetNumPoints() > 0)
                    points.push_back(s->GetPoint(0, 0));
        }
        m_chain.SetOutlets(points);
    }
    const TToolRunResult run = m_chain.Run(step);
    // A failed step ends here, before any layer is hidden or added and with the buttons as they
    // were.
    if (!run.Completed) {
        ShowRunIssues(run.Issues);
        return;
    }
    // Looked up again, since the dem above exists in the Sinks branch alone. It may be null; the
    // results are then added without a system being set here.
    auto* dem = dynamic_cast<TGIS_LayerPixel*>(viewer->Get(cmbTargetLayer->currentText()));
    // From the filled DEM on, the source is hidden.
    if (step == TSinksAndFlatsChain::Fill && dem)
        dem->SetActive(false);
    for (const QString& name : TSinksAndFlatsChain::HiddenBy(step))
        if (TGIS_Layer* l = viewer->Get(name))
            l->SetActive(false);
    // Ownership goes from the chain to the viewer. The system must be set before the move, which
    // leaves layer empty.
    for (auto& layer : m_chain.TakeLayers()) {
        if (dem)
            layer->SetCS(dem->CS());
        viewer->Add(std::move(layer));
    }
    syncButtons();
    viewer->InvalidateWholeMap();
}

void TfrmSinksAndFlats::bbtnResetClick()
{
    m_chain.Reset();
    syncButtons();
    if (TGIS_ViewerWnd* viewer = MainViewer()) {
        // Delete is repeated until it returns false, because several layers may bear the same
        // name. The chain and the buttons are reset above even when there is no viewer.
        for (const QString& name : TSinksAndFlatsChain::ResetNames())
            while (viewer->Delete(name)) {
            }
        viewer->InvalidateWholeMap();
    }
}
