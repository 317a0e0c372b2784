// Unit cknodefrm.
#include "tools/checks/NodeCheckFrm.h"

#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "tools/ToolForms.h"
#include "tools/ToolRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>


// ---------------------------------------------------------------- the dialog

TfrmCheckNode::TfrmCheckNode(QWidget* owner) : QDialog(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCheckNode"));
    setWindowTitle(QStringLiteral("ノード検査ツール"));
    auto* network = new QGroupBox(QStringLiteral("ネットワークレイヤー設定"), this);
    auto* grid = new QGridLayout(network);
    // Addresses of the member pointers, so that the loop can fill the three pairs of fields.
    QComboBox** combos[] = {&cmbNetworklayer1, &cmbNetworklayer2, &cmbNetworklayer3};
    QPushButton** buttons[] = {&bbtnUpdateLayer1, &bbtnUpdateLayer2, &bbtnUpdateLayer3};
    const QString captions[] = {QStringLiteral("レイヤー名（１）"), QStringLiteral("レイヤー名（２）"),
                                QStringLiteral("レイヤー名（３）")};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(captions[i], network);
        b->setObjectName(QStringLiteral("bbtnUpdateLayer%1").arg(i + 1));
        b->setToolTip(QStringLiteral("クリックすると最新のレイヤーリストに更新します"));
        auto* c = new QComboBox(network);
        c->setObjectName(QStringLiteral("cmbNetworklayer%1").arg(i + 1));
        // A layer name can be typed without filling the list first; Params reads the text, not the
        // selected index.
        c->setEditable(true);
        grid->addWidget(b, i, 0);
        grid->addWidget(c, i, 1);
        *buttons[i] = b;
        *combos[i] = c;
        // i is captured by value, as the loop variable is gone when the click comes. The handler
        // counts from 1, like the object names.
        connect(b, &QPushButton::clicked, this, [this, i] { bbtnUpdateLayerClick(i + 1); });
    }
    ckMode2d = new QCheckBox(QStringLiteral("２次元モードで実行する"), this);
    ckMode2d->setObjectName(QStringLiteral("ckMode2d"));
    auto* nodes = new QGroupBox(QStringLiteral("ノードレイヤー設定"), this);
    auto* ng = new QGridLayout(nodes);
    editLayerNodeError = new QLineEdit(QStringLiteral("_NodeError"), nodes);
    editLayerNodeError->setObjectName(QStringLiteral("editLayerNodeError"));
    editCubeSize = new QLineEdit(QStringLiteral("2.5"), nodes);
    editCubeSize->setObjectName(QStringLiteral("editCubeSize"));
    ng->addWidget(new QLabel(QStringLiteral("出力レイヤー名"), nodes), 0, 0);
    ng->addWidget(editLayerNodeError, 0, 1);
    ng->addWidget(new QLabel(QStringLiteral("キューブサイズ"), nodes), 1, 0);
    ng->addWidget(editCubeSize, 1, 1);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    bbtnClearErrorNode = new QPushButton(QStringLiteral("エラーノードクリア"), this);
    bbtnClearErrorNode->setObjectName(QStringLiteral("bbtnClearErrorNode"));
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(network);
    top->addWidget(ckMode2d);
    top->addWidget(nodes);
    top->addWidget(bbtnStart);
    top->addWidget(bbtnClearErrorNode);
    top->addWidget(StatusBar1);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCheckNode::bbtnStartClick);
    connect(bbtnClearErrorNode, &QPushButton::clicked, this, &TfrmCheckNode::bbtnClearErrorNodeClick);
}

// The settings are written here and not when the window is hidden. The child widgets are still
// alive in this body, since QWidget deletes them afterwards, so their contents can be read.
TfrmCheckNode::~TfrmCheckNode()
{
    SaveCheckNodeSettings(GetIniFileName(), *this);
}

void TfrmCheckNode::FormShow()
{
    LoadCheckNodeSettings(GetIniFileName(), *this);
}

void TfrmCheckNode::showEvent(QShowEvent* event)
{
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored. Loading the settings then would overwrite what the user has typed, because it
    // is saved only in the destructor.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// A copy of the fields at the time of the call, so the check itself needs no widgets. The cube
// size goes on as the text typed; nothing is converted or checked here.
TCheckNodeParams TfrmCheckNode::Params() const
{
    TCheckNodeParams p;
    p.Layers = {cmbNetworklayer1->currentText(), cmbNetworklayer2->currentText(), cmbNetworklayer3->currentText()};
    p.TwoD = ckMode2d->isChecked();
    p.ErrorLayer = editLayerNodeError->text();
    p.CubeSize = editCubeSize->text();
    return p;
}

// The fields are read anew for each run. The views are refreshed only when the check has
// completed, while its issues are shown in either case, so a refusal is reported too.
void TfrmCheckNode::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    const TCheckNodeResult result = RunCheckNode(viewer->Map(), Params());
    if (result.Completed) {
        // The cubes are solids: the 3D view, when shown, builds its scene again to show them.
        if (TGIS_Viewer3D* v3 = GisViewer3D(*viewer))
            v3->Redraw();
        // Repaints the 2D map, which the scene of the 3D view does not cover.
        viewer->InvalidateWholeMap();
    }
    ShowRunIssues(result.Issues);
}

// Goes by the name in the field at the moment of the click, not by the one used in the last run.
// The map is repainted afterwards so that the deleted layer's cubes disappear from it.
void TfrmCheckNode::bbtnClearErrorNodeClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    DeleteNodeErrorLayer(viewer->Map(), editLayerNodeError->text());
    viewer->InvalidateWholeMap();
}

// Fills one combo box with the vector layers the viewer holds now. Layers added later appear only
// after another click. which runs from 1 to 3 and is checked before it is used as an index, which
// is one lower: 1 means combos[0].
void TfrmCheckNode::bbtnUpdateLayerClick(int which)
{
    TGIS_ViewerWnd* viewer = MainViewer();
    QComboBox* combos[] = {cmbNetworklayer1, cmbNetworklayer2, cmbNetworklayer3};
    if (!viewer || which < 1 || which > 3)
        return;
    FillComboWithVectorLayers(*combos[which - 1], *viewer, editLayerNodeError->text(), TVectorLayerUse::Read);
}
