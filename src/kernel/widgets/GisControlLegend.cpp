/*
 * Shows a viewer's layers and groups as tree rows and turns clicks, drags and check boxes back
 * into changes of the viewer. Rows carry a kind and a raw pointer as item data; layerOf and
 * groupOf turn these into usable pointers only after finding them in the viewer. The tree is not
 * patched when the viewer's content changes: rebuild() clears and refills it, then stores a hash
 * of what it showed. A viewer repaint queues a comparison of that hash with a fresh one, and only
 * a difference causes a rebuild. While rows are being made, m_building keeps the handlers from
 * taking them for user input.
 */
#include "kernel/widgets/GisControlLegend.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayer.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegendParams.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSet>
#include <QTimer>

#include <functional>

#include <algorithm>
#include <cmath>

namespace {

// Stored under kKindRole, the kind decides how kPtrRole is read: a pointer for layers and groups,
// a section index for sections, nothing for zones. Check the kind before casting.
enum ItemKind : int { KindLayer = 0, KindSection = 1, KindGroup = 2, KindZone = 3 };
constexpr int kKindRole = Qt::UserRole;
constexpr int kPtrRole = Qt::UserRole + 1;

// The result depends on the order of the calls, so the same layers in another order give another
// hash.
quint64 mix(quint64 h, quint64 v)
{
    return (h ^ v) * 1099511628211ULL;
}

quint64 mixText(quint64 h, const QString& s)
{
    return mix(h, qHash(s));
}

// What a section's symbol is drawn from.
quint64 mixLook(quint64 h, const TGIS_ParamsSectionVector& s)
{
    h = mix(h, s.Area.Color.Value);
    h = mix(h, s.Area.OutlineColor.Value);
    // Each style gets its own 8 bits and the legend flag sits at bit 32, so small enum values do
    // not overlap: pattern 2 with outline style 1 gives 2 + 256 = 258.
    h = mix(h, quint64(s.Area.Pattern) | quint64(s.Area.OutlineStyle) << 8 | quint64(s.Line.Style) << 16 |
                   quint64(s.Marker.Style) << 24 | quint64(s.Legend) << 32);
    h = mix(h, s.Line.Color.Value);
    h = mix(h, s.Marker.Color.Value);
    h = mix(h, qHash(s.Line.Width.AsText()) ^ qHash(s.Marker.Size.AsText()) ^ qHash(s.Area.OutlineWidth.AsText()));
    return mixText(h, s.Marker.Symbol);
}

// A size as pixels of the legend: screen units as they are, map units and bindings as a middling width.
double legendPixels(const TGIS_ParamSize& size, double fallback)
{
    // These sizes have no fixed width without a map scale or a shape's attributes, so the caller's
    // fallback stands in.
    if (size.Binding.IsSet() || size.FromRenderer || size.IsMapUnits())
        return fallback;
    // Points become pixels at 96 per inch: 1.5 points give 1.5 * 96 / 72 = 2 pixels. A negative
    // size counts by its magnitude.
    return std::abs(size.ToPoints(96.0)) * 96.0 / 72.0;
}

// The layer's declared type wins; without one, the first shape that is not deleted decides.
// Unknown, for a non-vector or empty layer, makes SectionSymbol draw the box used for polygons.
TGIS_ShapeType shapeTypeOf(const TGIS_Layer* layer)
{
    if (!layer->IsVector())
        return TGIS_ShapeType::Unknown;
    const auto* v = static_cast<const TGIS_LayerVector*>(layer);
    if (v->DefaultShapeType() != TGIS_ShapeType::Unknown)
        return v->DefaultShapeType();
    for (qsizetype i = 0; i < v->ShapeCount(); ++i)
        if (v->ShapeAt(i)->ShapeType() != TGIS_ShapeType::Deleted)
            return v->ShapeAt(i)->ShapeType();
    return TGIS_ShapeType::Unknown;
}

} // namespace

TGIS_ControlLegend::TGIS_ControlLegend(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own item dragging stays off because the mouse handlers below carry layers and groups
    // themselves.
    setDragEnabled(false);
    // A double click is taken by the properties dialog, so it must not also toggle the row.
    setExpandsOnDoubleClick(false);
    connect(this, &QTreeWidget::itemChanged, this, &TGIS_ControlLegend::onItemChanged);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &TGIS_ControlLegend::onSelectionChanged);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (m_building)
            return;
        // layerOf also answers for section and zone rows with the layer above them, so the kind is
        // tested too; only the layer's own row may change its remembered state.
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
    // The old viewer must be let go completely, filter and both signal sources, or its repaints
    // and added layers would still drive this legend. A viewer already destroyed reads as null
    // here and needs no undoing.
    if (m_viewer) {
        m_viewer->removeEventFilter(this);
        disconnect(m_viewer, nullptr, this, nullptr);
        disconnect(&m_viewer->Map(), nullptr, this, nullptr);
    }
    m_viewer = viewer;
    // The keys are layer pointers of the previous viewer and mean nothing for the next one.
    m_expanded.clear();
    m_added = nullptr;
    if (viewer) {
        viewer->installEventFilter(this);
        connect(&viewer->Map(), &TGIS_Map::LayerAdded, this, [this](TGIS_Layer* layer) { m_added = layer; });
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
    // Whether a row can be checked is fixed when it is made, so the rows have to be made again.
    m_allowActive = on;
    Update();
}

void TGIS_ControlLegend::SetAllowSubLayers(bool on)
{
    m_allowSubLayers = on;
    Update();
}

bool TGIS_ControlLegend::isTopLayer(const TGIS_Layer* layer) const
{
    if (!layer || !m_viewer)
        return false;
    for (int i = 0; i < m_viewer->LayerCount(); ++i)
        if (m_viewer->Layer(i) == layer)
            return true;
    return false;
}

// Walks every layer and its sub-layers and compares addresses only. The argument itself is never
// dereferenced, so a pointer to a deleted layer may be passed and gives false.
bool TGIS_ControlLegend::hasLayer(const TGIS_Layer* layer) const
{
    if (!layer || !m_viewer)
        return false;
    const std::function<bool(const TGIS_Layer*)> within = [&](const TGIS_Layer* l) {
        if (l == layer)
            return true;
        for (const TGIS_Layer* sub : l->SubLayers())
            if (within(sub))
                return true;
        return false;
    };
    for (int i = 0; i < m_viewer->LayerCount(); ++i)
        if (within(m_viewer->Layer(i)))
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

// Section and zone rows resolve to the layer row above them, and group rows to null. The stored
// pointer is looked up in the viewer before it is returned, since a row can outlive its layer
// until the next rebuild.
TGIS_Layer* TGIS_ControlLegend::layerOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    const int kind = item->data(0, kKindRole).toInt();
    if (kind == KindSection || kind == KindZone)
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

// With a section or zone row selected this is the layer it belongs to, while GIS_Group() is null.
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
    // A null layer, one no longer in the viewer and one without a row all give no item, and so
    // clear the selection.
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
    // The kind test keeps a section row from being returned for its layer. The iterator takes only
    // a non-const tree, hence the cast; nothing is changed through it.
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
    // Remembered even when the layer has no row now, for instance when it is hidden from the
    // legend; layerItem applies the state once a row is made.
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
    // A layer never expanded or collapsed counts as collapsed. The pointer serves only as a key.
    return m_expanded.value(layer, false);
}

void TGIS_ControlLegend::ExpandGroup(TGIS_HierarchyGroup* group)
{
    if (!hasGroup(group))
        return;
    // The state lives in the group, so it survives rebuilds and can be set in Layers mode, where
    // groups have no rows.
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
    // Only the stored states are changed here; the rebuild in Update() then applies them to all
    // rows.
    for (TGIS_Layer* l : m_viewer->Items())
        m_expanded[l] = false;
    TGIS_HierarchyManager& h = m_viewer->Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i)
        h.Group(i)->SetCollapsed(true);
    Update();
}

TGIS_Color TGIS_ControlLegend::SelectionColor() const
{
    return GisFromQColor(palette().color(QPalette::Active, QPalette::Highlight));
}

void TGIS_ControlLegend::SetSelectionColor(TGIS_Color color)
{
    QPalette pal = palette();
    const QColor c = GisToQColor(color);
    // Both colour groups are set so that the selected row keeps its colour when the window loses
    // focus. The text colour follows the grey value: pure red has a grey of 87, below 128, and
    // gets white text.
    pal.setColor(QPalette::Active, QPalette::Highlight, c);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, c);
    // Text stays readable on a dark or a light highlight.
    pal.setColor(QPalette::Active, QPalette::HighlightedText, qGray(c.rgb()) < 128 ? Qt::white : Qt::black);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, qGray(c.rgb()) < 128 ? Qt::white : Qt::black);
    setPalette(pal);
}

QImage TGIS_ControlLegend::SectionSymbol(const TGIS_ParamsSectionVector& sec, TGIS_ShapeType type, const QSize& size,
                                         const QString& folder)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // An empty size makes a null image, which cannot be painted on, so it is returned before a
    // painter is opened.
    if (size.isEmpty())
        return img;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    const double limit = std::min(w, h);
    auto pen = [](TGIS_Color c, double width, TGIS_PenStyle style) {
        // A width of 0 has to become no pen at all, because Qt draws a pen of width 0 as a line
        // one pixel wide.
        if (style == TGIS_PenStyle::Clear || width <= 0.0)
            return QPen(Qt::NoPen);
        return QPen(GisToQColor(c), width, GisToQtPenStyle(style), Qt::FlatCap, Qt::MiterJoin);
    };
    if (type == TGIS_ShapeType::Point || type == TGIS_ShapeType::MultiPoint) {
        // On a 16 x 16 icon the fallback is 9.6 pixels and the result stays between 3 and 14, so a
        // tiny marker remains visible and a huge one fits.
        const double px = std::clamp(legendPixels(sec.Marker.Size, limit * 0.6), 3.0, limit - 2.0);
        p.translate(w / 2, h / 2);
        QImage picture;
        if (!sec.Marker.Symbol.trimmed().isEmpty()) {
            QString path = sec.Marker.Symbol.trimmed();
            if (QFileInfo(path).isRelative() && !folder.isEmpty())
                path = QDir(folder).filePath(path);
            QImageReader reader(path);
            // A vector picture is rendered straight at the size needed; other formats are read at
            // their own size and scaled when drawn. A picture that cannot be read leaves the image
            // null, and the plain marker is drawn instead.
            if (reader.format() == "svg")
                reader.setScaledSize(QSize(int(px), int(px)));
            picture = reader.read();
        }
        if (!picture.isNull()) {
            // The longer side becomes px and the other keeps the proportion: a 32 x 16 picture at
            // 9.6 pixels is drawn 9.6 x 4.8, centred on the translated origin.
            const QSizeF sz = QSizeF(picture.size()).scaled(px, px, Qt::KeepAspectRatio);
            p.drawImage(QRectF(-sz.width() / 2, -sz.height() / 2, sz.width(), sz.height()), picture);
        } else {
            p.setBrush(QBrush(GisToQColor(sec.Marker.Color.Value), GisToQtBrushStyle(sec.Marker.Pattern)));
            p.setPen(pen(sec.Marker.OutlineColor.Value, std::min(2.0, legendPixels(sec.Marker.OutlineWidth, 1.0)),
                         TGIS_PenStyle::Solid));
            if (sec.Marker.Pattern == TGIS_BrushStyle::Clear)
                p.setBrush(Qt::NoBrush);
            p.drawPath(GisMarkerPath(sec.Marker.Style, px));
        }
    } else if (type == TGIS_ShapeType::Arc) {
        const double lw = std::clamp(legendPixels(sec.Line.Width, 2.0), 1.0, h / 2);
        const QPointF a(1, h * 0.75), b(w / 2, h * 0.25), c(w - 1, h * 0.6);
        const double ow = legendPixels(sec.Line.OutlineWidth, 0.0);
        // The outline is a wider line drawn first, and the line itself then covers its middle. A
        // line of 2 with an outline of 1 gives 4 pixels, leaving 1 visible on each side; h - 2 is
        // the upper bound.
        if (ow > 0.0) {
            p.setPen(pen(sec.Line.OutlineColor.Value, std::min(lw + 2 * ow, h - 2), sec.Line.OutlineStyle));
            p.drawPolyline(QPolygonF({a, b, c}));
        }
        // A thin slanted line smoothed would show in a paler colour than the
        // layer's: drawn on whole pixels it shows the colour the map draws.
        p.setRenderHint(QPainter::Antialiasing, lw >= 2.5);
        p.setPen(pen(sec.Line.Color.Value, lw, sec.Line.Style));
        p.drawPolyline(QPolygonF({a, b, c}));
        p.setRenderHint(QPainter::Antialiasing);
    } else {
        // The inset leaves room for the widest outline allowed below: 3 pixels centred on 1.5
        // cover 0 to 3. A 16 x 16 icon gets a 13 x 13 box.
        const QRectF box(1.5, 1.5, w - 3, h - 3);
        if (sec.Area.Pattern != TGIS_BrushStyle::Clear)
            p.setBrush(QBrush(GisToQColor(sec.Area.Color.Value), GisToQtBrushStyle(sec.Area.Pattern)));
        p.setPen(pen(sec.Area.OutlineColor.Value, std::clamp(legendPixels(sec.Area.OutlineWidth, 1.0), 1.0, 3.0),
                     sec.Area.OutlineStyle));
        p.drawRect(box);
    }
    return img;
}

// Builds the row of one layer with its sections, zones and sub-layers, calling itself for the
// last. A null parent puts the row at the top level. It is meant to run inside rebuild(), with
// m_building set, since filling a row changes item data.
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
    // Qt draws the box whenever a check state is set, so with AllowActive off the state still
    // shows but cannot be clicked.
    item->setCheckState(0, layer->Active() ? Qt::Checked : Qt::Unchecked);
    if (layer->IsVector()) {
        const TGIS_ParamsList& params = static_cast<TGIS_LayerVector*>(layer)->ParamsList();
        const TGIS_ShapeType type = shapeTypeOf(layer);
        const QString folder = layer->Path().isEmpty() ? QString() : QFileInfo(layer->Path()).absolutePath();
        const QSize iconSize(16, 16);
        // A single section is the layer's own look: it gets a child only when it has a caption.
        for (int s = 0; s < params.Count(); ++s) {
            const TGIS_ParamsSectionVector& sec = params.Items(s);
            if (!sec.Legend || (params.Count() == 1 && sec.Caption.isEmpty()))
                continue;
            auto* child = new QTreeWidgetItem(item);
            // The number is the position in the section list, not among the rows shown: if the
            // first of three sections is left out, an unnamed third one still reads (3).
            child->setText(0, sec.Caption.isEmpty() ? QStringLiteral("(%1)").arg(s + 1) : sec.Caption);
            child->setData(0, kKindRole, KindSection);
            // An index, not a pointer; layerOf must go to the parent for this kind.
            child->setData(0, kPtrRole, s);
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            child->setIcon(0, QIcon(QPixmap::fromImage(SectionSymbol(sec, type, iconSize, folder))));
        }
        // Asked before zones and sub-layers are added, so only section rows take the icon away
        // from the layer's own row.
        if (item->childCount() == 0)
            item->setIcon(0, QIcon(QPixmap::fromImage(SectionSymbol(params.Current(), type, iconSize, folder))));
    }
    if (const auto* pixel = dynamic_cast<const TGIS_LayerPixel*>(layer); pixel && pixel->ColorMap().Legend) {
        // A grid's zones (classes) with their colours, as many as a legend can show.
        const std::vector<TGIS_PixelZone>& zones = pixel->ColorMap().Zones;
        constexpr size_t kMaxZones = 64;
        // A colour map with 100 zones shows its first 64.
        for (size_t z = 0; z < std::min(zones.size(), kMaxZones); ++z) {
            auto* child = new QTreeWidgetItem(item);
            child->setText(0, zones[z].Legend);
            child->setData(0, kKindRole, KindZone);
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            QPixmap swatch(16, 16);
            swatch.fill(Qt::transparent);
            QPainter p(&swatch);
            p.setPen(Qt::black);
            p.setBrush(zones[z].Color);
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            // The painter must let go of the pixmap before the icon takes a copy of it.
            p.end();
            child->setIcon(0, QIcon(swatch));
        }
    }
    if (m_allowSubLayers)
        for (TGIS_Layer* sub : layer->SubLayers())
            if (sub && !sub->HideFromLegend())
                layerItem(sub, item);
    item->setExpanded(m_expanded.value(layer, false));
    return item;
}

void TGIS_ControlLegend::rebuild()
{
    // Read before clear(), which destroys the selected row. At most one of the two is set, as a
    // row belongs to a layer or is a group.
    TGIS_Layer* keepLayer = GIS_Layer();
    TGIS_HierarchyGroup* keepGroup = GIS_Group();
    // Clearing and filling raise the same item changes as a user's click, which would otherwise
    // reach onItemChanged and switch layers.
    m_building = true;
    const QSignalBlocker block(this);
    clear();
    if (m_viewer) {
        QList<TGIS_Layer*> shown;
        const QList<TGIS_Layer*> items = m_viewer->Items();
        // The viewer's list runs from the bottom up, the legend from the top down.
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
                // Finds only parents already made in this loop; a group whose parent is null or
                // not yet made goes to the top level.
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
                        // A layer named by several groups appears once, under the first of them in
                        // the manager's order; the rest of the code relies on one row per layer.
                        layerItem(l, item);
                        grouped.insert(l);
                    }
            }
            for (TGIS_Layer* l : shown)
                if (!grouped.contains(l))
                    layerItem(l, nullptr);
            // Done once all groups have their sub-groups and layers, from the state kept in each
            // group.
            for (auto it = made.cbegin(); it != made.cend(); ++it)
                it.value()->setExpanded(!it.key()->Collapsed());
        }
    }
    m_building = false;
    // Records what the tree now shows, so the next viewer repaint finds no difference and leaves
    // it alone.
    m_signature = signature();
    // A selected section or zone row comes back as a selection of its layer.
    if (QTreeWidgetItem* item = keepGroup ? ItemOf(keepGroup) : ItemOf(keepLayer))
        setCurrentItem(item);
    // A layer just added shows, wherever the list was scrolled to.
    if (QTreeWidgetItem* item = m_added ? ItemOf(m_added) : nullptr)
        scrollToItem(item);
    m_added = nullptr;
    // The selection may have gone with the rebuild; tell listeners once.
    onSelectionChanged();
}

void TGIS_ControlLegend::Update()
{
    // A check still waiting in the event loop finds the flag cleared and does nothing, as this
    // rebuild has already done its work.
    m_syncPending = false;
    rebuild();
}

namespace {

// Takes in what the layer's rows show, including sub-layers. Anything new that a row displays must
// be added here too, or a change to it will not refresh the legend by itself.
quint64 layerSignature(quint64 h, const TGIS_Layer* l)
{
    h = mix(h, reinterpret_cast<quintptr>(l));
    h = mixText(h, l->Caption());
    h = mix(h, quint64(l->Active()) | quint64(l->HideFromLegend()) << 1);
    if (l->IsVector()) {
        const TGIS_ParamsList& p = static_cast<const TGIS_LayerVector*>(l)->ParamsList();
        h = mix(h, quint64(p.Count()));
        for (int s = 0; s < p.Count(); ++s)
            h = mixLook(mixText(h, p.Items(s).Caption), p.Items(s));
    }
    if (const auto* pixel = dynamic_cast<const TGIS_LayerPixel*>(l)) {
        // The flag takes bit 0 and the count the bits above: 5 zones with the legend on give 1 +
        // 10 = 11.
        h = mix(h, quint64(pixel->ColorMap().Legend) | quint64(pixel->ColorMap().Zones.size()) << 1);
        for (const TGIS_PixelZone& z : pixel->ColorMap().Zones)
            h = mix(mixText(h, z.Legend), z.Color.rgba());
    }
    for (const TGIS_Layer* sub : l->SubLayers())
        h = layerSignature(h, sub);
    return h;
}

} // namespace

quint64 TGIS_ControlLegend::signature() const
{
    quint64 h = 14695981039346656037ULL;
    if (!m_viewer)
        return h;
    for (int i = 0; i < m_viewer->LayerCount(); ++i) {
        h = layerSignature(h, m_viewer->Layer(i));
    }
    // Groups matter only when they are listed; in Layers mode a change to them causes no rebuild.
    if (m_mode == TGIS_ControlLegendMode::Groups) {
        const TGIS_HierarchyManager& g = m_viewer->Hierarchy();
        for (int i = 0; i < g.GroupCount(); ++i) {
            const TGIS_HierarchyGroup* grp = g.Group(i);
            h = mix(h, reinterpret_cast<quintptr>(grp));
            h = mixText(h, grp->Caption());
            // The separator keeps the lists apart: layers "a" and "b" hash differently from one
            // layer "ab".
            h = mixText(h, grp->Layers().join(u'\n'));
            h = mix(h, quint64(grp->Active()) | quint64(grp->Collapsed()) << 1);
        }
    }
    return h;
}

// Any number of repaints before the event loop runs again lead to a single check.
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
        // Most repaints change nothing listed, and skipping the rebuild then keeps the scroll
        // position and the rows as they are.
        if (signature() != m_signature)
            rebuild();
    });
}

bool TGIS_ControlLegend::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the viewer's own destruction sends events too, and reading
    // the guarded pointer then would cast a half-destroyed object.
    if (event->type() == QEvent::Paint && watched == m_viewer)
        scheduleSync();
    // The event is only observed here and still reaches the viewer.
    return QTreeWidget::eventFilter(watched, event);
}

// Qt reports any change of a row's data here, not just the box, so the box is compared with Active
// and equal values are ignored. Section and zone rows have no box and return early.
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
    // Taken again after the change, because the repaint requested below would otherwise see a
    // different hash and rebuild the tree for a click it already shows.
    m_signature = signature();
    if (m_viewer)
        m_viewer->InvalidateWholeMap();
}

// Reports only differences: moving between two sections of one layer emits nothing, while going
// from a layer to a group emits LayerSelect with null and then GroupSelect. The last pointers are
// compared, never dereferenced.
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
    // Sub-layers keep their place inside their compound layer.
    if (!m_viewer || layer == target || !isTopLayer(layer) || !isTopLayer(target))
        return;
    // ZOrder counts from the top and the viewer puts a layer that asks for a
    // place above the one there: going down, ask for the place below the target.
    const int from = layer->ZOrder();
    const int to = target->ZOrder();
    // With layers A, B, C, D at 0 to 3, dropping B on D asks for 4 and gives A, C, D, B; dropping
    // D on B asks for 1 and gives A, D, B, C.
    layer->SetZOrder(to > from ? to + 1 : to);
    m_viewer->Items(); // the viewer applies the new order when it looks at its list
    m_viewer->InvalidateWholeMap();
    Update();
    SetGIS_Layer(layer);
}

// Only notes what a drag might carry; the base class still gets the press and selects the row.
// Section and zone rows start no drag.
void TGIS_ControlLegend::mousePressEvent(QMouseEvent* event)
{
    m_dragging = false;
    m_pressLayer = nullptr;
    m_pressGroup = nullptr;
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        QTreeWidgetItem* item = itemAt(m_pressPos);
        if (item && item->data(0, kKindRole).toInt() == KindLayer)
            m_pressLayer = layerOf(item);
        else if (m_mode == TGIS_ControlLegendMode::Groups)
            m_pressGroup = groupOf(item);
    }
    QTreeWidget::mousePressEvent(event);
}

void TGIS_ControlLegend::mouseMoveEvent(QMouseEvent* event)
{
    // The pointer has to travel the platform's drag distance first, so a slightly shaky click
    // stays a click. Once set, the flag holds until release or the next press.
    if ((m_pressLayer || m_pressGroup) && m_allowMove && (event->buttons() & Qt::LeftButton) &&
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
        m_pressGroup = nullptr;
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    // Taken over and cleared first, so each early return below leaves no drag behind.
    TGIS_Layer* layer = m_pressLayer;
    TGIS_HierarchyGroup* group = m_pressGroup;
    m_pressLayer = nullptr;
    m_pressGroup = nullptr;
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (group) {
        // The viewer may have lost the group during the drag, so it is looked up again. A group
        // that is found also proves that m_viewer is not null.
        if (!hasGroup(group) || m_mode != TGIS_ControlLegendMode::Groups)
            return;
        TGIS_HierarchyGroup* into = target ? groupOf(target) : nullptr;
        if (target && !into)
            return; // a layer or a section is no place for a group
        // A null target, the blank area, asks for the top level. A refused move leaves tree and
        // map untouched.
        if (into == group || !m_viewer->Hierarchy().MoveGroup(group, into))
            return;
        m_viewer->InvalidateWholeMap();
        Update();
        SetGIS_Group(group);
        return;
    }
    // Blank area means something for groups only; a layer dropped there stays where it was.
    if (!target || !hasLayer(layer))
        return;
    if (TGIS_HierarchyGroup* g = groupOf(target)) {
        if (m_mode != TGIS_ControlLegendMode::Groups || !isTopLayer(layer))
            return;
        TGIS_HierarchyManager& h = m_viewer->Hierarchy();
        // Groups list their members by layer name. Removing the name from every group first leaves
        // the layer in the target alone.
        for (int i = 0; i < h.GroupCount(); ++i)
            h.Group(i)->DeleteLayer(layer->Name());
        g->AddLayer(layer->Name());
        m_viewer->InvalidateWholeMap();
        Update();
        SetGIS_Layer(layer);
        return;
    }
    // A section or zone row as target stands for its layer.
    if (TGIS_Layer* to = layerOf(target))
        moveLayer(layer, to);
}

void TGIS_ControlLegend::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    TGIS_Layer* layer = item && item->data(0, kKindRole).toInt() == KindLayer ? layerOf(item) : nullptr;
    // Only a vector layer's own row opens the dialog; other double clicks get the base class's
    // handling.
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
    // The dialog receives a function instead of the pointer: the layer can leave the viewer while
    // the dialog is open, and each call then gives null.
    auto* dlg = new TGIS_ControlLegendParamsDialog(
        [this, layer]() -> TGIS_LayerVector* { return hasLayer(layer) ? static_cast<TGIS_LayerVector*>(layer) : nullptr; },
        this);
    // The dialog deletes itself on closing, so a caller that keeps the returned pointer needs a
    // QPointer or must drop it by then.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &TGIS_ControlLegendParamsDialog::Applied, this, [this] {
        if (m_viewer)
            m_viewer->InvalidateWholeMap();
        Update();
    });
    dlg->open();
    return dlg;
}
