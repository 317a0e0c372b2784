#include "kernel/widgets/GisControlLegend.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayer.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisControlLegendParams.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSet>
#include <QTimer>

namespace {

enum ItemKind : int { KindLayer = 0, KindSection = 1, KindGroup = 2 };
constexpr int kKindRole = Qt::UserRole;
constexpr int kPtrRole = Qt::UserRole + 1;

quint64 mix(quint64 h, quint64 v)
{
    return (h ^ v) * 1099511628211ULL;
}

quint64 mixText(quint64 h, const QString& s)
{
    return mix(h, qHash(s));
}

} // namespace

TGIS_ControlLegend::TGIS_ControlLegend(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(false);
    setExpandsOnDoubleClick(false);
    connect(this, &QTreeWidget::itemChanged, this, &TGIS_ControlLegend::onItemChanged);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &TGIS_ControlLegend::onSelectionChanged);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (m_building)
            return;
        if (TGIS_Layer* l = layerOf(item); l && item->data(0, kKindRole).toInt() == KindLayer)
            m_expanded[l] = true;
        else if (TGIS_HierarchyGroup* g = groupOf(item))
            g->SetCollapsed(false);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (m_building)
            return;
        if (TGIS_Layer* l = layerOf(item); l && item->data(0, kKindRole).toInt() == KindLayer)
            m_expanded[l] = false;
        else if (TGIS_HierarchyGroup* g = groupOf(item))
            g->SetCollapsed(true);
    });
}

TGIS_ControlLegend::~TGIS_ControlLegend() = default;

void TGIS_ControlLegend::SetGIS_Viewer(TGIS_ViewerWnd* viewer)
{
    if (m_viewer == viewer)
        return;
    if (m_viewer) {
        m_viewer->removeEventFilter(this);
        disconnect(m_viewer, nullptr, this, nullptr);
    }
    m_viewer = viewer;
    m_expanded.clear();
    if (viewer) {
        viewer->installEventFilter(this);
        // ProjectClose comes while the layers are still there: rebuild once they are gone.
        connect(viewer, &TGIS_ViewerWnd::ProjectClose, this, &TGIS_ControlLegend::scheduleSync);
        connect(viewer, &TGIS_ViewerWnd::ProjectOpen, this, &TGIS_ControlLegend::Update);
    }
    Update();
}

void TGIS_ControlLegend::SetMode(TGIS_ControlLegendMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Update();
}

void TGIS_ControlLegend::SetAllowActive(bool on)
{
    m_allowActive = on;
    Update();
}

bool TGIS_ControlLegend::hasLayer(const TGIS_Layer* layer) const
{
    if (!layer || !m_viewer)
        return false;
    for (int i = 0; i < m_viewer->LayerCount(); ++i)
        if (m_viewer->Layer(i) == layer)
            return true;
    return false;
}

bool TGIS_ControlLegend::hasGroup(const TGIS_HierarchyGroup* group) const
{
    if (!group || !m_viewer)
        return false;
    const TGIS_HierarchyManager& h = m_viewer->Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i)
        if (h.Group(i) == group)
            return true;
    return false;
}

TGIS_Layer* TGIS_ControlLegend::layerOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    const int kind = item->data(0, kKindRole).toInt();
    if (kind == KindSection)
        return layerOf(item->parent());
    if (kind != KindLayer)
        return nullptr;
    auto* l = reinterpret_cast<TGIS_Layer*>(item->data(0, kPtrRole).value<quintptr>());
    return hasLayer(l) ? l : nullptr;
}

TGIS_HierarchyGroup* TGIS_ControlLegend::groupOf(const QTreeWidgetItem* item) const
{
    if (!item || item->data(0, kKindRole).toInt() != KindGroup)
        return nullptr;
    auto* g = reinterpret_cast<TGIS_HierarchyGroup*>(item->data(0, kPtrRole).value<quintptr>());
    return hasGroup(g) ? g : nullptr;
}

TGIS_Layer* TGIS_ControlLegend::GIS_Layer() const
{
    const auto items = selectedItems();
    return items.isEmpty() ? nullptr : layerOf(items.first());
}

TGIS_HierarchyGroup* TGIS_ControlLegend::GIS_Group() const
{
    const auto items = selectedItems();
    return items.isEmpty() ? nullptr : groupOf(items.first());
}

void TGIS_ControlLegend::SetGIS_Layer(TGIS_Layer* layer)
{
    QTreeWidgetItem* item = ItemOf(layer);
    if (item)
        setCurrentItem(item);
    else
        clearSelection();
}

void TGIS_ControlLegend::SetGIS_Group(TGIS_HierarchyGroup* group)
{
    QTreeWidgetItem* item = ItemOf(group);
    if (item)
        setCurrentItem(item);
    else
        clearSelection();
}

QTreeWidgetItem* TGIS_ControlLegend::ItemOf(TGIS_Layer* layer) const
{
    if (!hasLayer(layer))
        return nullptr;
    for (QTreeWidgetItemIterator it(const_cast<TGIS_ControlLegend*>(this)); *it; ++it)
        if ((*it)->data(0, kKindRole).toInt() == KindLayer && layerOf(*it) == layer)
            return *it;
    return nullptr;
}

QTreeWidgetItem* TGIS_ControlLegend::ItemOf(TGIS_HierarchyGroup* group) const
{
    if (!hasGroup(group))
        return nullptr;
    for (QTreeWidgetItemIterator it(const_cast<TGIS_ControlLegend*>(this)); *it; ++it)
        if (groupOf(*it) == group)
            return *it;
    return nullptr;
}

void TGIS_ControlLegend::Expand(TGIS_Layer* layer)
{
    if (!hasLayer(layer))
        return;
    m_expanded[layer] = true;
    if (QTreeWidgetItem* item = ItemOf(layer))
        item->setExpanded(true);
}

void TGIS_ControlLegend::Collapse(TGIS_Layer* layer)
{
    if (!hasLayer(layer))
        return;
    m_expanded[layer] = false;
    if (QTreeWidgetItem* item = ItemOf(layer))
        item->setExpanded(false);
}

bool TGIS_ControlLegend::IsExpanded(TGIS_Layer* layer) const
{
    return m_expanded.value(layer, false);
}

void TGIS_ControlLegend::ExpandGroup(TGIS_HierarchyGroup* group)
{
    if (!hasGroup(group))
        return;
    group->SetCollapsed(false);
    if (QTreeWidgetItem* item = ItemOf(group))
        item->setExpanded(true);
}

void TGIS_ControlLegend::CollapseGroup(TGIS_HierarchyGroup* group)
{
    if (!hasGroup(group))
        return;
    group->SetCollapsed(true);
    if (QTreeWidgetItem* item = ItemOf(group))
        item->setExpanded(false);
}

void TGIS_ControlLegend::CollapseAll()
{
    if (!m_viewer)
        return;
    for (TGIS_Layer* l : m_viewer->Items())
        m_expanded[l] = false;
    TGIS_HierarchyManager& h = m_viewer->Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i)
        h.Group(i)->SetCollapsed(true);
    Update();
}

QTreeWidgetItem* TGIS_ControlLegend::layerItem(TGIS_Layer* layer, QTreeWidgetItem* parent)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, layer->Caption());
    item->setData(0, kKindRole, KindLayer);
    item->setData(0, kPtrRole, QVariant::fromValue(reinterpret_cast<quintptr>(layer)));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_allowActive)
        flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    item->setCheckState(0, layer->Active() ? Qt::Checked : Qt::Unchecked);
    if (layer->IsVector()) {
        const TGIS_ParamsList& params = static_cast<TGIS_LayerVector*>(layer)->ParamsList();
        // A single section is the layer's own look: it gets a child only when it has a caption.
        for (int s = 0; s < params.Count(); ++s) {
            const TGIS_ParamsSectionVector& sec = params.Items(s);
            if (!sec.Legend || (params.Count() == 1 && sec.Caption.isEmpty()))
                continue;
            auto* child = new QTreeWidgetItem(item);
            child->setText(0, sec.Caption.isEmpty() ? QStringLiteral("(%1)").arg(s + 1) : sec.Caption);
            child->setData(0, kKindRole, KindSection);
            child->setData(0, kPtrRole, s);
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
    }
    item->setExpanded(m_expanded.value(layer, false));
    return item;
}

void TGIS_ControlLegend::rebuild()
{
    TGIS_Layer* keepLayer = GIS_Layer();
    TGIS_HierarchyGroup* keepGroup = GIS_Group();
    m_building = true;
    const QSignalBlocker block(this);
    clear();
    if (m_viewer) {
        QList<TGIS_Layer*> shown;
        const QList<TGIS_Layer*> items = m_viewer->Items();
        for (auto it = items.crbegin(); it != items.crend(); ++it)
            if (!(*it)->HideFromLegend())
                shown << *it;
        if (m_mode == TGIS_ControlLegendMode::Layers) {
            for (TGIS_Layer* l : shown)
                layerItem(l, nullptr);
        } else {
            TGIS_HierarchyManager& h = m_viewer->Hierarchy();
            QHash<TGIS_HierarchyGroup*, QTreeWidgetItem*> made;
            QSet<TGIS_Layer*> grouped;
            for (int i = 0; i < h.GroupCount(); ++i) {
                TGIS_HierarchyGroup* g = h.Group(i);
                QTreeWidgetItem* parent = made.value(g->Parent(), nullptr);
                auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
                item->setText(0, g->Caption());
                item->setData(0, kKindRole, KindGroup);
                item->setData(0, kPtrRole, QVariant::fromValue(reinterpret_cast<quintptr>(g)));
                Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
                if (m_allowActive)
                    flags |= Qt::ItemIsUserCheckable;
                item->setFlags(flags);
                item->setCheckState(0, g->Active() ? Qt::Checked : Qt::Unchecked);
                made.insert(g, item);
                // Members in the viewer's order from the top, not the group's list order.
                for (TGIS_Layer* l : shown)
                    if (g->HasLayer(l->Name()) && !grouped.contains(l)) {
                        layerItem(l, item);
                        grouped.insert(l);
                    }
            }
            for (TGIS_Layer* l : shown)
                if (!grouped.contains(l))
                    layerItem(l, nullptr);
            for (auto it = made.cbegin(); it != made.cend(); ++it)
                it.value()->setExpanded(!it.key()->Collapsed());
        }
    }
    m_building = false;
    m_signature = signature();
    if (QTreeWidgetItem* item = keepGroup ? ItemOf(keepGroup) : ItemOf(keepLayer))
        setCurrentItem(item);
    // The selection may have gone with the rebuild; tell listeners once.
    onSelectionChanged();
}

void TGIS_ControlLegend::Update()
{
    m_syncPending = false;
    rebuild();
}

quint64 TGIS_ControlLegend::signature() const
{
    quint64 h = 14695981039346656037ULL;
    if (!m_viewer)
        return h;
    for (int i = 0; i < m_viewer->LayerCount(); ++i) {
        const TGIS_Layer* l = m_viewer->Layer(i);
        h = mix(h, reinterpret_cast<quintptr>(l));
        h = mixText(h, l->Caption());
        h = mix(h, quint64(l->Active()) | quint64(l->HideFromLegend()) << 1);
        if (l->IsVector()) {
            const TGIS_ParamsList& p = static_cast<const TGIS_LayerVector*>(l)->ParamsList();
            h = mix(h, quint64(p.Count()));
            for (int s = 0; s < p.Count(); ++s)
                h = mixText(h, p.Items(s).Caption);
        }
    }
    if (m_mode == TGIS_ControlLegendMode::Groups) {
        const TGIS_HierarchyManager& g = m_viewer->Hierarchy();
        for (int i = 0; i < g.GroupCount(); ++i) {
            const TGIS_HierarchyGroup* grp = g.Group(i);
            h = mix(h, reinterpret_cast<quintptr>(grp));
            h = mixText(h, grp->Caption());
            h = mixText(h, grp->Layers().join(u'\n'));
            h = mix(h, quint64(grp->Active()) | quint64(grp->Collapsed()) << 1);
        }
    }
    return h;
}

void TGIS_ControlLegend::scheduleSync()
{
    if (m_syncPending)
        return;
    m_syncPending = true;
    // Not inside the viewer's paint or its close: the layer list may be mid-change.
    QTimer::singleShot(0, this, [this] {
        if (!m_syncPending)
            return;
        m_syncPending = false;
        if (signature() != m_signature)
            rebuild();
    });
}

bool TGIS_ControlLegend::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_viewer && event->type() == QEvent::Paint)
        scheduleSync();
    return QTreeWidget::eventFilter(watched, event);
}

void TGIS_ControlLegend::onItemChanged(QTreeWidgetItem* item, int column)
{
    if (m_building || column != 0 || !m_allowActive)
        return;
    const bool on = item->checkState(0) == Qt::Checked;
    if (TGIS_HierarchyGroup* g = groupOf(item)) {
        if (g->Active() == on)
            return;
        g->SetActive(on);
    } else if (TGIS_Layer* l = layerOf(item); l && item->data(0, kKindRole).toInt() == KindLayer) {
        if (l->Active() == on)
            return;
        l->SetActive(on);
    } else {
        return;
    }
    m_signature = signature();
    if (m_viewer)
        m_viewer->InvalidateWholeMap();
}

void TGIS_ControlLegend::onSelectionChanged()
{
    if (m_building)
        return;
    TGIS_Layer* l = GIS_Layer();
    TGIS_HierarchyGroup* g = GIS_Group();
    if (l != m_lastLayer) {
        m_lastLayer = l;
        Q_EMIT LayerSelect(l);
    }
    if (g != m_lastGroup) {
        m_lastGroup = g;
        Q_EMIT GroupSelect(g);
    }
}

void TGIS_ControlLegend::moveLayer(TGIS_Layer* layer, TGIS_Layer* target)
{
    if (!m_viewer || layer == target || !hasLayer(layer) || !hasLayer(target))
        return;
    // ZOrder counts from the top and the viewer puts a layer that asks for a
    // place above the one there: going down, ask for the place below the target.
    const int from = layer->ZOrder();
    const int to = target->ZOrder();
    layer->SetZOrder(to > from ? to + 1 : to);
    m_viewer->Items(); // the viewer applies the new order when it looks at its list
    m_viewer->InvalidateWholeMap();
    Update();
    SetGIS_Layer(layer);
}

void TGIS_ControlLegend::mousePressEvent(QMouseEvent* event)
{
    m_dragging = false;
    m_pressLayer = nullptr;
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        QTreeWidgetItem* item = itemAt(m_pressPos);
        if (item && item->data(0, kKindRole).toInt() == KindLayer)
            m_pressLayer = layerOf(item);
    }
    QTreeWidget::mousePressEvent(event);
}

void TGIS_ControlLegend::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressLayer && m_allowMove && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        m_dragging = true;
    if (m_dragging)
        return; // no drag-selection while a layer is carried
    QTreeWidget::mouseMoveEvent(event);
}

void TGIS_ControlLegend::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        m_pressLayer = nullptr;
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    TGIS_Layer* layer = m_pressLayer;
    m_pressLayer = nullptr;
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (!target || !hasLayer(layer))
        return;
    if (TGIS_HierarchyGroup* g = groupOf(target)) {
        if (m_mode != TGIS_ControlLegendMode::Groups)
            return;
        TGIS_HierarchyManager& h = m_viewer->Hierarchy();
        for (int i = 0; i < h.GroupCount(); ++i)
            h.Group(i)->DeleteLayer(layer->Name());
        g->AddLayer(layer->Name());
        m_viewer->InvalidateWholeMap();
        Update();
        SetGIS_Layer(layer);
        return;
    }
    if (TGIS_Layer* to = layerOf(target))
        moveLayer(layer, to);
}

void TGIS_ControlLegend::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    TGIS_Layer* layer = item && item->data(0, kKindRole).toInt() == KindLayer ? layerOf(item) : nullptr;
    if (layer && m_allowParams && layer->IsVector()) {
        ShowParamsDialog(layer);
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

TGIS_ControlLegendParamsDialog* TGIS_ControlLegend::ShowParamsDialog(TGIS_Layer* layer)
{
    if (!hasLayer(layer) || !layer->IsVector())
        return nullptr;
    auto* dlg = new TGIS_ControlLegendParamsDialog(
        [this, layer]() -> TGIS_LayerVector* { return hasLayer(layer) ? static_cast<TGIS_LayerVector*>(layer) : nullptr; },
        this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &TGIS_ControlLegendParamsDialog::Applied, this, [this] {
        if (m_viewer)
            m_viewer->InvalidateWholeMap();
        Update();
    });
    dlg->open();
    return dlg;
}
