// Unit movaFrm.
#include "tools/edit/SharedVertexMoveFrm.h"

#include "data/selection/DragSelect.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "tools/ToolWindow.h"
#include "shared/env.h"
#include "tools/edit/SharedVertexMove.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace {

// Becomes null by itself when the window is destroyed, whoever destroys it, so MovaWindow() never
// returns a dangling pointer.
QPointer<TfrmMova> g_form;

} // namespace

TfrmMova::TfrmMova(QWidget* parent) : QDialog(parent, Qt::Window | Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmMova"));
    setWindowTitle(QStringLiteral("まとめて頂点移動"));
    bbtnStart = new QPushButton(QStringLiteral("頂点を指定"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    bbtnSetTolerance = new QPushButton(QStringLiteral("■"), this);
    bbtnSetTolerance->setObjectName(QStringLiteral("bbtnSetTolerance"));
    bbtnSetTolerance->setToolTip(QStringLiteral("トレランスの幅をビジュアルで変更します"));
    auto* row = new QHBoxLayout(this);
    row->addWidget(bbtnStart);
    row->addWidget(bbtnSetTolerance);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmMova::bbtnStartClick);
    connect(bbtnSetTolerance, &QPushButton::clicked, this, &TfrmMova::bbtnSetToleranceClick);
    // Comes last, so the loader meets a window whose buttons and layout already exist.
    LoadToolWindowSettings(*this, &LoadMovaSettings);
}

// Saving here covers every way the window can be released. The buttons are still alive at this
// point, because Qt deletes child widgets later, in the base class destructor.
TfrmMova::~TfrmMova()
{
    SaveToolWindowSettings(*this, &SaveMovaSettings);
}

// Does nothing without a main viewer. Another press during a run drops the current pick and begins
// again.
void TfrmMova::bbtnStartClick()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        MovaTool().Start(*viewer);
}

void TfrmMova::bbtnSetToleranceClick()
{
    StartSetTolerance();
}

TfrmMova* MovaWindow()
{
    return g_form.data();
}

void ShowMovaForm(int flag)
{
    ShowToolWindow(g_form, flag);
}
