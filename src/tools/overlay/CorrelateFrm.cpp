/*
 * Builds two fixed-size dialogs that copy field values between layers of the main viewer's map,
 * and runs the copying for them. Showing a dialog refills its layer combos, and a new choice of
 * source layer refills the field combo, because the fields on offer belong to that layer. The
 * start button packs the current texts into a parameter struct and runs the logic synchronously on
 * the UI thread, under a feedback object that pumps events. Layers travel by name and are looked
 * up again by the run. Without a main viewer the handlers change nothing.
 */
#include "tools/overlay/CorrelateFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisBusy.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "tools/ToolForms.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The dialog's runs: pending paints run at each report, user input held off.
struct PumpingFeedback : TGIS_Feedback {
    void Progress(qint64, qint64) override { GisEventPump::ProcessEvents(); }
};

// The association's run: each pass also on its bar of the dialog.
struct CorrelateFeedback : PumpingFeedback {
    TfrmCorrelate& form;
    explicit CorrelateFeedback(TfrmCorrelate& f) : form(f) {}
    // Sets the bar's values without pumping events itself. During the pairing the logic calls
    // Progress right after this, and that call lets the new value be painted.
    void PassProgress(int pass, qint64 done, qint64 total) override
    {
        // Pass 1, the sources, goes to ProgressBar1; any other pass number lands on ProgressBar2.
        QProgressBar* b = pass == 1 ? form.ProgressBar1 : form.ProgressBar2;
        // A pass that has ended, or has nothing to do, leaves its bar empty: a
        // range of 0 to 0 would show Qt's busy animation instead.
        b->setMaximum(int(std::clamp<qint64>(total, 1, INT_MAX)));
        // The 64-bit counts are capped before the cast, since QProgressBar takes int. The closing
        // report of 0 of 0 therefore becomes value 0 in a range of 0 to 1, an empty bar.
        b->setValue(int(std::min<qint64>(done, INT_MAX)));
    }
};

} // namespace

// ---------------------------------------------------------------- dialogs

TfrmCorrelate::TfrmCorrelate(QWidget* owner) : QDialog(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmCorrelate"));
    setWindowTitle(QStringLiteral("関連付け"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setFixedSize(308, 296);
    auto* top = new QVBoxLayout(this);
    // The item's index is handed on unchanged as TCorrelateParams::Direction, so the order of
    // these two captions must match its values 0 and 1.
    radiogrpShoriType =
        new TRadioGroup(QStringLiteral("処理タイプ"), {QStringLiteral("ポリゴンから重心"), QStringLiteral("重心からポリゴン")});
    radiogrpShoriType->setColumns(2);
    radiogrpShoriType->setItemIndex(0);
    top->addWidget(radiogrpShoriType);

    auto* gin = new QGroupBox(QStringLiteral("関連付け元のレイヤー"));
    auto* gl = new QGridLayout(gin);
    cmbInLayer = new QComboBox;
    editQuery = new QLineEdit;
    cmbField = new QComboBox;
    gl->addWidget(new QLabel(QStringLiteral("レイヤー名")), 0, 0);
    gl->addWidget(cmbInLayer, 0, 1);
    gl->addWidget(new QLabel(QStringLiteral("クエリ")), 1, 0);
    gl->addWidget(editQuery, 1, 1);
    gl->addWidget(new QLabel(QStringLiteral("付加フィールド")), 2, 0);
    gl->addWidget(cmbField, 2, 1);
    top->addWidget(gin);

    auto* gout = new QGroupBox(QStringLiteral("関連付け先のレイヤー"));
    auto* go = new QGridLayout(gout);
    cmbOutLayer = new QComboBox;
    go->addWidget(new QLabel(QStringLiteral("レイヤー名")), 0, 0);
    go->addWidget(cmbOutLayer, 0, 1);
    top->addWidget(gout);

    ProgressBar2 = new QProgressBar;
    ProgressBar1 = new QProgressBar;
    // This order also sets the layout: the targets' bar stands above the sources' bar.
    for (QProgressBar* b : {ProgressBar2, ProgressBar1}) {
        b->setTextVisible(false);
        b->setValue(0);
        top->addWidget(b);
    }
    bbtnStart = new QPushButton(QStringLiteral("実行"));
    top->addWidget(bbtnStart);
    StatusBar1 = new QStatusBar;
    StatusBar1->setSizeGripEnabled(false);
    top->addWidget(StatusBar1);

    connect(cmbInLayer, &QComboBox::currentIndexChanged, this, [this] { cmbInLayerChange(); });
    connect(bbtnStart, &QPushButton::clicked, this, [this] { bbtnStartClick(); });
}

// The widgets are created without a parent, but adding them to the layouts makes them children of
// the dialog or of its group boxes. Qt deletes them with the dialog, so the public pointers must
// not be deleted or used after it.
TfrmCorrelate::~TfrmCorrelate() = default;

void TfrmCorrelate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window restored from the task bar is not shown anew: the choices stay.
    if (!event->spontaneous())
        FormShow();
}

void TfrmCorrelate::FormShow()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    FillComboWithVectorLayers(*cmbInLayer, *viewer, QString());
    FillComboWithVectorLayers(*cmbOutLayer, *viewer, QString());
    // Called directly so that the field list matches the source layer even when refilling the
    // combo raised no index change.
    cmbInLayerChange();
}

void TfrmCorrelate::cmbInLayerChange()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        FillComboWithFields(*cmbField, *viewer, cmbInLayer->currentText());
}

void TfrmCorrelate::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    TCorrelateParams p;
    p.Direction = radiogrpShoriType->itemIndex();
    p.SourceLayer = cmbInLayer->currentText();
    p.Query = editQuery->text();
    p.Field = cmbField->currentText();
    p.TargetLayer = cmbOutLayer->currentText();
    // The logic keeps a reference to the feedback, so the feedback is declared first and is
    // destroyed last.
    CorrelateFeedback feedback(*this);
    TCorrelateLogic logic(viewer->Map(), feedback);
    // The callback captures the dialog, which has to stay alive until Run returns. Both objects
    // are local, so nothing holds the callback afterwards.
    logic.onStatus = [this](const QString& text) {
        StatusBar1->showMessage(text);
        // The step texts show while the work goes on.
        StatusBar1->repaint();
    };
    const TToolRunResult r = logic.Run(p);
    // Repaints after every run, also one that was refused, because the result is not examined
    // here. The messages come after it.
    viewer->InvalidateWholeMap();
    ShowRunIssues(r.Issues);
}

TfrmAddRelated::TfrmAddRelated(QWidget* owner) : QDialog(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAddRelated"));
    setWindowTitle(QStringLiteral("属性を関連付け"));
    setFixedSize(468, 162);
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    cmbTargetLayerForExtent = new QComboBox;
    ComboBox1 = new QComboBox;
    ComboBox2 = new QComboBox;
    const QString captions[3] = {QStringLiteral("取得元のレイヤー"), QStringLiteral("取得元のフィールド"),
                                 QStringLiteral("コピー先のレイヤー")};
    // The captions and combos are parallel arrays: index i gives both the label and the box of
    // grid row i, so a new row needs an entry in each.
    QComboBox* combos[3] = {cmbTargetLayerForExtent, ComboBox1, ComboBox2};
    for (int i = 0; i < 3; ++i) {
        combos[i]->setMaxVisibleItems(30);
        grid->addWidget(new QLabel(captions[i]), i, 0);
        grid->addWidget(combos[i], i, 1);
    }
    top->addLayout(grid);
    bbtnStart = new QPushButton(QStringLiteral("実行"));
    top->addWidget(bbtnStart);
    StatusBar1 = new QStatusBar;
    StatusBar1->setSizeGripEnabled(false);
    top->addWidget(StatusBar1);
    connect(cmbTargetLayerForExtent, &QComboBox::currentIndexChanged, this, [this] { sourceChanged(); });
    connect(bbtnStart, &QPushButton::clicked, this, [this] { bbtnStartClick(); });
}

TfrmAddRelated::~TfrmAddRelated() = default;

void TfrmAddRelated::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmAddRelated::FormShow()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    FillComboWithVectorLayers(*cmbTargetLayerForExtent, *viewer, QString());
    FillComboWithVectorLayers(*ComboBox2, *viewer, QString());
    // Has to follow the filling of the layer combos, because the field list is read from the
    // source combo's current text.
    sourceChanged();
}

void TfrmAddRelated::sourceChanged()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        FillComboWithFields(*ComboBox1, *viewer, cmbTargetLayerForExtent->currentText());
}

// Gives the number of shapes that received a value, or the negative code of AddRelatedAttributes.
// A missing viewer gives -1 as well, the code for a choice that cannot run, but without a message.
int TfrmAddRelated::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return -1;
    TAddRelatedParams p;
    p.SourceLayer = cmbTargetLayerForExtent->currentText();
    p.Field = ComboBox1->currentText();
    p.TargetLayer = ComboBox2->currentText();
    // The button stays disabled while the run's reports pump events, so that a second run cannot
    // start inside the first. Each path from here on must reach the line that enables it again.
    bbtnStart->setEnabled(false);
    PumpingFeedback pumping;
    TToolRunResult run;
    const int written = AddRelatedAttributes(viewer->Map(), p, pumping, run, [this](const QString& text) {
        StatusBar1->showMessage(text);
        StatusBar1->repaint();
    });
    // Zero and the negative codes mean that no shape was given a value, so the map needs no
    // repaint.
    if (written > 0)
        viewer->InvalidateWholeMap();
    ShowRunIssues(run.Issues);
    bbtnStart->setEnabled(true);
    return written;
}
