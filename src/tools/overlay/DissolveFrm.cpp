#include "tools/overlay/DissolveFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisBusyFeedback.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TCheckListBox.h"
#include "shared/MainWindowLink.h"
#include "tools/ToolForms.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace {

// The viewer's busy display, and each pass of the run on its bar of the dialog.
class DissolveFeedback : public GisBusyFeedback {
public:
    DissolveFeedback(TGIS_ViewerWnd& viewer, TfrmDissolve& form) : GisBusyFeedback(viewer), m_form(form) {}
    void PassProgress(int pass, qint64 done, qint64 total) override
    {
        QProgressBar* b = pass == 1 ? m_form.ProgressBar1 : m_form.ProgressBar2;
        // A pass that has ended, or has nothing to do, leaves its bar empty: a
        // range of 0 to 0 would show Qt's busy animation instead.
        b->setMaximum(int(std::clamp<qint64>(total, 1, INT_MAX)));
        b->setValue(int(std::min<qint64>(done, INT_MAX)));
    }

private:
    TfrmDissolve& m_form;
};

} // namespace

// ---------------------------------------------------------------- dialog

TfrmDissolve::TfrmDissolve(QWidget* owner) : QDialog(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmDissolve"));
    setWindowTitle(QStringLiteral("ディゾルブ（値で統合）"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setFixedSize(268, 360);
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("対象のレイヤー")));
    lblSource = new QLabel(QStringLiteral("(none)"));
    top->addWidget(lblSource);
    top->addWidget(new QLabel(QStringLiteral("マッチングに使うフィールド名")));
    cbUnionField = new QComboBox;
    top->addWidget(cbUnionField);
    top->addWidget(new QLabel(QStringLiteral("合計に使うフィールド名")));
    clbFieldsToSum = new TCheckListBox;
    top->addWidget(clbFieldsToSum, 1);
    top->addWidget(new QLabel(QStringLiteral("結果レイヤー")));
    edtResultLayer = new QLineEdit(QStringLiteral("RESULT"));
    top->addWidget(edtResultLayer);
    bbtnStart = new QPushButton(QStringLiteral("実行"));
    top->addWidget(bbtnStart);
    auto* bars = new QHBoxLayout;
    ProgressBar1 = new QProgressBar;
    ProgressBar2 = new QProgressBar;
    // Each bar says which pass it shows: the values are gathered first, then each
    // value's shapes are united.
    ProgressBar1->setFormat(QStringLiteral("値の収集 %p%"));
    ProgressBar2->setFormat(QStringLiteral("図形の統合 %p%"));
    // Their texts show only while the run goes on: bars back at 0 after it
    // reading "0%" would say the run did nothing.
    for (QProgressBar* b : {ProgressBar1, ProgressBar2}) {
        b->setTextVisible(false);
        b->setAlignment(Qt::AlignCenter);
        b->setValue(0);
        bars->addWidget(b);
    }
    top->addLayout(bars);
    connect(bbtnStart, &QPushButton::clicked, this, [this] { bbtnStartClick(); });
}

TfrmDissolve::~TfrmDissolve() = default;

void TfrmDissolve::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window restored from the task bar is not shown anew: the source stays.
    if (!event->spontaneous())
        FormShow();
}

void TfrmDissolve::FormShow()
{
    m_source = GetCurrentLegendLayerName();
    cbUnionField->clear();
    QStringList sums;
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_Layer* l = viewer && !m_source.isEmpty() ? viewer->Get(m_source) : nullptr;
    if (l) {
        lblSource->setText(l->Caption() + QStringLiteral(" [") + l->Name() + QStringLiteral("]"));
        if (l->IsVector()) {
            for (const TGIS_FieldInfo& f : static_cast<TGIS_LayerVector*>(l)->Fields()) {
                cbUnionField->addItem(f.Name);
                if (f.FieldType == TGIS_FieldType::Number || f.FieldType == TGIS_FieldType::Float)
                    sums << f.Name;
            }
        }
    }
    clbFieldsToSum->setItems(sums);
    if (cbUnionField->count() > 0)
        cbUnionField->setCurrentIndex(0);
}

void TfrmDissolve::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    TDissolveParams p;
    p.SourceLayer = m_source;
    p.UnionField = cbUnionField->currentText();
    for (int i = 0; i < clbFieldsToSum->count(); ++i)
        if (clbFieldsToSum->checked(i))
            p.SumFields << clbFieldsToSum->item(i)->text();
    p.ResultName = edtResultLayer->text();
    p.Threads = m_threads;
    DissolveFeedback busy(*viewer, *this);
    TDissolveLogic logic(viewer->Map(), busy);
    for (QProgressBar* b : {ProgressBar1, ProgressBar2})
        b->setTextVisible(true);
    const TToolRunResult r = logic.Run(p);
    for (QProgressBar* b : {ProgressBar1, ProgressBar2}) {
        b->setValue(0);
        b->setTextVisible(false);
    }
    viewer->InvalidateWholeMap();
    ShowRunIssues(r.Issues);
}
