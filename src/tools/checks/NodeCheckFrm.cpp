// Unit cknodefrm.
#include "tools/checks/NodeCheckFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace {

const QString kNoLayer = QStringLiteral("指定のレイヤーを識別できません");
const QString kBadCube = QStringLiteral("キューブサイズを正しく指定してください");

TGIS_LayerVector* vectorLayer(const TGIS_ViewerWnd& viewer, const QString& name,
                              TVectorLayerUse use = TVectorLayerUse::Edit)
{
    TGIS_LayerVector* layer = nullptr;
    FindVectorLayer(layer, viewer, name, use);
    return layer;
}

} // namespace

// ---------------------------------------------------------------- nodes

size_t TNodeList::hashOf(double x, double y, double z)
{
    // Exact comparison counts 0 and -0 as one value; so must the hash. Grid
    // coordinates have long runs of zero bits: every bit is mixed in.
    auto bits = [](double v) {
        if (v == 0.0)
            v = 0.0;
        quint64 b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    auto mix = [](quint64 z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    return size_t(mix(bits(x) ^ mix(bits(y) ^ mix(bits(z)))));
}

size_t TNodeList::slotOf(double x, double y, double z, size_t hash) const
{
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const quint32 s = m_slots[i];
        if (s == 0)
            return i;
        const TNodeRec& n = m_nodes[s - 1];
        if (n.X == x && n.Y == y && n.Z == z)
            return i;
    }
}

void TNodeList::grow(size_t wanted)
{
    size_t size = 16;
    while (size < wanted)
        size *= 2;
    if (size <= m_slots.size())
        return;
    m_slots.assign(size, 0);
    m_mask = size - 1;
    for (size_t k = 0; k < m_nodes.size(); ++k) {
        const TNodeRec& n = m_nodes[k];
        m_slots[slotOf(n.X, n.Y, n.Z, hashOf(n.X, n.Y, n.Z))] = quint32(k + 1);
    }
}

void TNodeList::Reserve(size_t count)
{
    m_nodes.reserve(count);
    grow(count * 2);
}

void TNodeList::Add(double x, double y, double z)
{
    if ((m_nodes.size() + 1) * 2 > m_slots.size())
        grow((m_nodes.size() + 1) * 4);
    const size_t slot = slotOf(x, y, z, hashOf(x, y, z));
    if (m_slots[slot]) {
        ++m_nodes[m_slots[slot] - 1].Count;
        return;
    }
    m_nodes.push_back({x, y, z, 1});
    m_slots[slot] = quint32(m_nodes.size());
}

bool TNodeList::Contains(double x, double y, double z) const
{
    if (m_slots.empty())
        return false;
    return m_slots[slotOf(x, y, z, hashOf(x, y, z))] != 0;
}

void CollectNetworkNodes(TNodeList& ends, TNodeList& interior, bool twoD, const TGIS_LayerVector& layer,
                         const TGIS_ViewerWnd& viewer, const TGIS_CSCoordinateSystemPtr& cs)
{
    const bool convert = cs && layer.CS() && cs != layer.CS();
    size_t points = 0, shapes = 0;
    for (TGIS_Shape* found : layer.Loop(viewer.Extent())) {
        points += size_t(found->GetNumPoints());
        ++shapes;
    }
    ends.Reserve(ends.Nodes().size() + 2 * shapes);
    interior.Reserve(interior.Nodes().size() + points);
    for (TGIS_Shape* found : layer.Loop(viewer.Extent())) {
        std::unique_ptr<TGIS_Shape> moved;
        const TGIS_Shape* shape = found;
        if (convert) {
            moved = found->CreateCopyCS(cs);
            if (!moved)
                continue;
            shape = moved.get();
        }
        if (shape->ShapeType() == TGIS_ShapeType::Point) {
            if (shape->GetNumPoints() == 0)
                continue;
            const TGIS_Point3D p = shape->GetPoint3D(0, 0);
            ends.Add(p.X, p.Y, twoD ? 0.0 : p.Z);
            continue;
        }
        const int total = shape->GetNumPoints();
        int index = 0;
        for (int part = 0; part < shape->GetNumParts(); ++part) {
            const TGIS_PartView v = shape->GetPartView(part);
            for (int i = 0; i < v.Count; ++i, ++index) {
                const double z = twoD ? 0.0 : v.z(i);
                if (index == 0 || index == total - 1)
                    ends.Add(v.x(i), v.y(i), z);
                else
                    interior.Add(v.x(i), v.y(i), z);
            }
        }
    }
}

std::vector<TNodeRec> DanglingNodes(const TNodeList& interior, const TNodeList& ends)
{
    std::vector<TNodeRec> out;
    for (const TNodeRec& n : ends.Nodes())
        if (n.Count < 2 && !interior.Contains(n.X, n.Y, n.Z))
            out.push_back(n);
    return out;
}

int RunCheckNode(TGIS_ViewerWnd& viewer, const TCheckNodeParams& p)
{
    // Everything is checked before the error layer is touched.
    std::vector<TGIS_LayerVector*> layers;
    for (const QString& name : p.Layers) {
        if (name.isEmpty())
            continue;
        TGIS_LayerVector* layer = vectorLayer(viewer, name, TVectorLayerUse::Read);
        if (!layer) {
            platform::showWarning(kNoLayer);
            return -1;
        }
        layers.push_back(layer);
    }
    bool ok = false;
    double size = QLocale().toDouble(p.CubeSize.trimmed(), &ok);
    if (!ok)
        size = p.CubeSize.trimmed().toDouble(&ok);
    if (!ok || !(size > 0) || !std::isfinite(size)) {
        platform::showWarning(kBadCube);
        return -1;
    }

    TNodeList ends, interior;
    const TGIS_CSCoordinateSystemPtr cs = layers.empty() ? nullptr : layers.front()->CS();
    for (TGIS_LayerVector* layer : layers)
        CollectNetworkNodes(ends, interior, p.TwoD, *layer, viewer, cs);

    TGIS_LayerVector* errors = vectorLayer(viewer, p.ErrorLayer);
    if (!errors) {
        auto made = std::make_unique<TGIS_LayerVector>();
        made->SetName(p.ErrorLayer);
        made->Open();
        made->SetCS(cs ? cs : viewer.CS());
        made->SetDefaultShapeType(TGIS_ShapeType::Polygon);
        made->SetDefaultDimension(TGIS_DimensionType::XYZ);
        made->Params().Area.Color = GisColorFromRGB(255, 0, 0);
        errors = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(made)));
    } else {
        errors->RevertAll();
    }
    if (!errors)
        return -1;
    const std::vector<TNodeRec> dangling = DanglingNodes(interior, ends);
    errors->Lock();
    for (const TNodeRec& n : dangling)
        AddCube(*errors, TGIS_Point3D(n.X, n.Y, n.Z), size);
    errors->Unlock();
    viewer.InvalidateWholeMap();
    return int(dangling.size());
}

// ---------------------------------------------------------------- the dialog

TfrmCheckNode::TfrmCheckNode(QWidget* owner) : QDialog(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCheckNode"));
    setWindowTitle(QStringLiteral("ノード検査ツール"));
    auto* network = new QGroupBox(QStringLiteral("ネットワークレイヤー設定"), this);
    auto* grid = new QGridLayout(network);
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
        c->setEditable(true);
        grid->addWidget(b, i, 0);
        grid->addWidget(c, i, 1);
        *buttons[i] = b;
        *combos[i] = c;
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

TfrmCheckNode::~TfrmCheckNode()
{
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        SaveCheckNodeSettings(ini, *this);
}

void TfrmCheckNode::FormShow()
{
    LoadCheckNodeSettings(GetIniFileName(), *this);
}

void TfrmCheckNode::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

TCheckNodeParams TfrmCheckNode::Params() const
{
    TCheckNodeParams p;
    p.Layers = {cmbNetworklayer1->currentText(), cmbNetworklayer2->currentText(), cmbNetworklayer3->currentText()};
    p.TwoD = ckMode2d->isChecked();
    p.ErrorLayer = editLayerNodeError->text();
    p.CubeSize = editCubeSize->text();
    return p;
}

void TfrmCheckNode::bbtnStartClick()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        RunCheckNode(*viewer, Params());
}

void TfrmCheckNode::bbtnClearErrorNodeClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    if (TGIS_LayerVector* layer = vectorLayer(*viewer, editLayerNodeError->text()))
        viewer->Delete(layer);
    viewer->InvalidateWholeMap();
}

void TfrmCheckNode::bbtnUpdateLayerClick(int which)
{
    TGIS_ViewerWnd* viewer = MainViewer();
    QComboBox* combos[] = {cmbNetworklayer1, cmbNetworklayer2, cmbNetworklayer3};
    if (!viewer || which < 1 || which > 3)
        return;
    FillComboWithVectorLayers(*combos[which - 1], *viewer, editLayerNodeError->text(), TVectorLayerUse::Read);
}
