// Unit overlapFrm.
#include "tools/checks/OverlapFrm.h"

#include "kernel/widgets/GisBusyFeedback.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "tools/ToolForms.h"
#include "tools/ToolWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A QPointer turns null by itself when the dialog is destroyed, which is why the routines below
// test it before each use.
QPointer<TfrmOverlap> g_form;

} // namespace

// ---------------------------------------------------------------- the dialog

TfrmOverlap::TfrmOverlap(QWidget* owner) : QDialog(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmOverlap"));
    setWindowTitle(kOverlapTitle);
    auto combo = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setEditable(true);
        return c;
    };
    // The boxes are created as children of the dialog; the group box layouts below reparent them,
    // so Qt frees them with the window.
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    cmbInputLayer = combo("cmbInputLayer");
    editQuery = edit("editQuery", QString());
    cmbOverlayLayer = combo("cmbOverlayLayer");
    editOverlapQuery = edit("editOverlapQuery", QString());
    editOutLayer = edit("editOutLayer", QStringLiteral("_overlap"));
    btnRun = new QPushButton(QStringLiteral("実行"), this);
    btnRun->setObjectName(QStringLiteral("btnRun"));
    btnCancel = new QPushButton(QStringLiteral("閉じる"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto group = [this](const QString& title, QComboBox* layer, QLineEdit* query) {
        auto* box = new QGroupBox(title, this);
        auto* g = new QGridLayout(box);
        g->addWidget(layer, 0, 0, 1, 2);
        if (query) {
            g->addWidget(new QLabel(QStringLiteral("クエリ"), box), 1, 0);
            g->addWidget(query, 1, 1);
        }
        return box;
    };
    auto* outBox = new QGroupBox(QStringLiteral("出力レイヤー"), this);
    (new QVBoxLayout(outBox))->addWidget(editOutLayer);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRun);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(group(QStringLiteral("対象のレイヤー"), cmbInputLayer, editQuery));
    top->addWidget(group(QStringLiteral("オーバーレイレイヤー"), cmbOverlayLayer, editOverlapQuery));
    top->addWidget(outBox);
    top->addLayout(buttons);
    connect(btnRun, &QPushButton::clicked, this, &TfrmOverlap::btnRunClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmOverlap::btnCancelClick);
    // Only the first dialog registers itself. A second one made while it lives works by its own
    // buttons but is not reached by the macro routines.
    if (!g_form)
        g_form = this;
}

TfrmOverlap::~TfrmOverlap()
{
    // Saving happens in the destructor body because the child widgets still exist here; the
    // QWidget base destructor deletes them afterwards.
    SaveOverlapSettings(GetIniFileName(), *this);
}

void TfrmOverlap::FormShow()
{
    // Without a main viewer the lists stay as they are. Both combos offer layers fit for reading,
    // since the run only reads from them.
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    FillComboWithVectorLayers(*cmbInputLayer, *viewer, QString(), TVectorLayerUse::Read);
    FillComboWithVectorLayers(*cmbOverlayLayer, *viewer, QString(), TVectorLayerUse::Read);
}

void TfrmOverlap::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Refilling the lists is left to shows made by the program.
    if (!event->spontaneous())
        FormShow();
}

void TfrmOverlap::closeEvent(QCloseEvent* event)
{
    // RunOverlap still uses this dialog while m_running is set, so a close request is refused
    // until it has returned from the run.
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

TOverlapParams TfrmOverlap::Params() const
{
    // The combos are editable, so a layer name is whatever text stands in the box, whether or not
    // it is in the list. The run looks the names up itself.
    TOverlapParams p;
    p.InputLayer = cmbInputLayer->currentText();
    p.InputQuery = editQuery->text();
    p.OverlayLayer = cmbOverlayLayer->currentText();
    p.OverlayQuery = editOverlapQuery->text();
    p.OutLayer = editOutLayer->text();
    return p;
}

int TfrmOverlap::RunOverlap()
{
    // Returns -1 without a viewer or when a run is already under way, so a macro start cannot nest
    // a second run inside the first.
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer || m_running)
        return -1;
    m_running = true;
    btnRun->setEnabled(false);
    GisBusyFeedback busy(*viewer);
    const TOverlapResult result = RunOverlapSelection(viewer->Map(), Params(), busy);
    // A stopped run also counts as completed and may have added shapes, so the map is redrawn then
    // too.
    if (result.Completed)
        viewer->InvalidateWholeMap();
    btnRun->setEnabled(true);
    m_running = false;
    ShowRunIssues(result.Issues);
    return result.Copied;
}

void TfrmOverlap::btnRunClick()
{
    // These checks serve the button only; a macro start goes straight to RunOverlap, where the run
    // makes the same tests itself.
    if (cmbInputLayer->currentText().isEmpty()) {
        platform::showWarning(kOverlapNoInput);
        return;
    }
    if (cmbOverlayLayer->currentText().isEmpty()) {
        platform::showWarning(kOverlapNoOverlay);
        return;
    }
    if (editOutLayer->text().isEmpty()) {
        platform::showWarning(kOverlapNoOutput);
        return;
    }
    // Zero copied shapes is still a completed run and gets the message. At -1 only the issues
    // shown by RunOverlap appear.
    if (RunOverlap() >= 0)
        platform::showInfo(QStringLiteral("処理完了"));
}

void TfrmOverlap::btnCancelClick()
{
    // Goes through closeEvent, so this button too has no effect during a run.
    close();
}

// ---------------------------------------------------------------- routines

TfrmOverlap* OverlapWindow()
{
    return g_form.data();
}

void ShowOverlapForm(int flag)
{
    // Applies to both flags: releasing the dialog in the middle of a run would destroy the object
    // whose RunOverlap is still executing.
    if (g_form && g_form->IsRunning())
        return;
    ShowToolWindow(g_form, flag);
    // The settings are loaded after ShowToolWindow because on a first call g_form is null until
    // the dialog has been made; it is tested again in case none was.
    if (flag == 1 && g_form)
        LoadOverlapSettings(GetIniFileName(), *g_form);
}

void SetOverlapValue(TOverlapBox box, const QString& text)
{
    TfrmOverlap* f = g_form.data();
    if (!f)
        return;
    switch (box) {
    // setEditText changes only the text line and needs no matching list entry. It works because
    // the constructor made the combos editable.
    case TOverlapBox::InputLayer: f->cmbInputLayer->setEditText(text); return;
    case TOverlapBox::InputQuery: f->editQuery->setText(text); return;
    case TOverlapBox::OverlayLayer: f->cmbOverlayLayer->setEditText(text); return;
    case TOverlapBox::OverlayQuery: f->editOverlapQuery->setText(text); return;
    case TOverlapBox::OutLayer: f->editOutLayer->setText(text); return;
    }
}

void StartOverlap()
{
    if (TfrmOverlap* f = g_form.data())
        f->RunOverlap();
}
