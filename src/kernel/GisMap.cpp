/*
 * Keeps the owned layers, the legend groups, the project path and the coordinate system in one
 * private struct, and raises signals as they change. Callers may alter a layer's ZOrder directly;
 * accessors that depend on order first rebuild the list from those values, and renumbering makes
 * ZOrder match position again. The first layer with a system can give the map its own, which
 * emptying the map drops unless SetCS supplied it. Point queries walk the list from the top and
 * convert between systems.
 */
#include "kernel/GisMap.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayer.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>
#include <vector>

struct TGIS_Map::Private {
    TGIS_Map* q = nullptr;

    struct Entry {
        std::unique_ptr<TGIS_Layer> layer;
        int listener = 0;
    };
    std::vector<Entry> layers; // drawing order, index 0 at the bottom
    TGIS_HierarchyManager hierarchy;
    QString projectFile;
    TGIS_CSCoordinateSystemPtr cs;
    bool csFromLayer = false; // taken from a layer, not set by a project or the user

    // Applies ZOrder values that callers changed: each layer's ZOrder is its
    // place from the top, and a changed one moves to the place it asks for.
    void normalizeOrder()
    {
        // In a settled list ZOrder is n - 1 - index, so a mismatch means that a caller changed it.
        // Without one there is no sorting and no signal.
        const int n = int(layers.size());
        bool changed = false;
        for (int i = 0; i < n && !changed; ++i)
            changed = layers[size_t(i)].layer->ZOrder() != n - 1 - i;
        if (!changed)
            return;
        struct Key {
            int want;
            bool moved;
            int rank;
            size_t index;
        };
        std::vector<Key> keys;
        keys.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            const int rank = n - 1 - i;
            const int z = layers[size_t(i)].layer->ZOrder();
            // -1 (or any negative) asks for the very top.
            keys.push_back({z < 0 ? -1 : z, z != rank, rank, size_t(i)});
        }
        // Sorts from the top down. With A, B, C from the bottom and A set to 0, A and C both want
        // 0; A was moved and comes first, so the order from the top is A, C, B.
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.want != b.want)
                return a.want < b.want;
            if (a.moved != b.moved)
                return a.moved; // the layer asked to go there lands above the one that was there
            return a.rank < b.rank;
        });
        // The keys run from the top but the list from the bottom, hence the reverse walk. Only the
        // owning pointers move, so layer pointers held elsewhere stay valid.
        std::vector<Entry> reordered;
        reordered.reserve(size_t(n));
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            reordered.push_back(std::move(layers[it->index]));
        layers = std::move(reordered);
        // Must come before the signal: a handler that calls Items() or Get() runs this method
        // again, and stale ZOrder values would start another reorder.
        renumber();
        Q_EMIT q->OrderChanged();
    }

    void renumber()
    {
        const int n = int(layers.size());
        for (int i = 0; i < n; ++i)
            layers[size_t(i)].layer->SetZOrder(n - 1 - i);
    }

    int indexOf(const TGIS_Layer* l) const
    {
        for (size_t i = 0; i < layers.size(); ++i)
            if (layers[i].layer.get() == l)
                return int(i);
        return -1;
    }

    // Emptied, the map forgets a system it only took from its layers.
    void dropLayerSystem()
    {
        if (!csFromLayer)
            return;
        const TGIS_CSCoordinateSystemPtr previous = std::move(cs);
        cs.reset();
        csFromLayer = false;
        Q_EMIT q->CSChanged(previous);
    }
};

TGIS_Map::TGIS_Map(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
}

// Defined here because unique_ptr needs the complete Private to destroy it.
TGIS_Map::~TGIS_Map() = default;

// ---------------------------------------------------------------- layers

int TGIS_Map::LayerCount() const
{
    return int(d->layers.size());
}

TGIS_Layer* TGIS_Map::Layer(int index) const
{
    // The list is settled before the index is used, so the index refers to the new order. A const
    // method can do this because constness stops at the pointer d.
    d->normalizeOrder();
    if (index < 0 || index >= LayerCount())
        return nullptr;
    return d->layers[size_t(index)].layer.get();
}

QList<TGIS_Layer*> TGIS_Map::Items() const
{
    d->normalizeOrder();
    QList<TGIS_Layer*> out;
    out.reserve(qsizetype(d->layers.size()));
    for (const auto& e : d->layers)
        out << e.layer.get();
    return out;
}

TGIS_Layer* TGIS_Map::Get(const QString& name) const
{
    d->normalizeOrder();
    for (const auto& e : d->layers)
        if (e.layer->Name().compare(name, Qt::CaseInsensitive) == 0)
            return e.layer.get();
    return nullptr;
}

QString TGIS_Map::UniqueLayerName(const QString& base) const
{
    if (!Get(base))
        return base;
    // Ends because the map holds finitely many names. With Roads and roads_2 present, Roads gives
    // Roads_3, as Get ignores case.
    for (int n = 2;; ++n) {
        const QString name = QStringLiteral("%1_%2").arg(base).arg(n);
        if (!Get(name))
            return name;
    }
}

TGIS_Layer* TGIS_Map::Add(std::unique_ptr<TGIS_Layer> layer)
{
    if (!layer)
        return nullptr;
    // Pending ZOrder changes are applied first, since the renumbering below would overwrite them.
    // The new layer's own ZOrder is overwritten too and becomes 0.
    d->normalizeOrder();
    TGIS_Layer* l = layer.get();
    // A map without a system of its own works in that of the first layer that
    // has one: the others are shown in it, and that is the system it reports.
    const bool takeSystem = !d->cs && l->CS();
    if (takeSystem) {
        d->cs = l->CS();
        d->csFromLayer = true;
    }
    Private::Entry e;
    e.layer = std::move(layer);
    e.listener = l->AddChangeListener([this, l](const TGIS_Extent& area) { Q_EMIT LayerChanged(l, area); });
    d->layers.push_back(std::move(e));
    d->renumber();
    if (takeSystem)
        Q_EMIT CSChanged(nullptr);
    Q_EMIT LayerAdded(l);
    return l;
}

bool TGIS_Map::Delete(const QString& name)
{
    return Delete(Get(name));
}

bool TGIS_Map::Delete(TGIS_Layer* layer)
{
    if (d->indexOf(layer) < 0)
        return false;
    Q_EMIT LayerRemoving(layer);
    // A handler may have changed the list.
    const int i = d->indexOf(layer);
    if (i < 0)
        return false;
    // Copied because erase destroys the layer, while the group cleanup and the signal still need
    // its name.
    const QString name = layer->Name();
    d->layers.erase(d->layers.begin() + i);
    bool sameNameLeft = false;
    for (const auto& e : d->layers)
        sameNameLeft = sameNameLeft || e.layer->Name() == name;
    if (!sameNameLeft)
        d->hierarchy.RemoveLayer(name);
    d->renumber();
    if (d->layers.empty())
        d->dropLayerSystem();
    Q_EMIT LayerRemoved(name);
    return true;
}

bool TGIS_Map::IsEmpty() const
{
    return d->layers.empty();
}

void TGIS_Map::ApplyZOrder() const
{
    d->normalizeOrder();
}

TGIS_HierarchyManager& TGIS_Map::Hierarchy()
{
    return d->hierarchy;
}

const TGIS_HierarchyManager& TGIS_Map::Hierarchy() const
{
    return d->hierarchy;
}

// ---------------------------------------------------------------- system and extent

TGIS_CSCoordinateSystemPtr TGIS_Map::CS() const
{
    return d->cs;
}

void TGIS_Map::SetCS(TGIS_CSCoordinateSystemPtr cs)
{
    const TGIS_CSCoordinateSystemPtr previous = d->cs;
    d->cs = std::move(cs);
    // Clearing the flag lets the system survive emptying the map. Setting null leaves the map
    // without one, and the next added layer that has a system supplies it.
    d->csFromLayer = false;
    Q_EMIT CSChanged(previous);
}

TGIS_Extent TGIS_Map::Extent() const
{
    TGIS_Extent all = GisNoWorld();
    for (const auto& e : d->layers)
        all.include(LayerExtent(*e.layer));
    return all;
}

TGIS_Extent TGIS_Map::LayerExtent(const TGIS_Layer& layer) const
{
    const TGIS_Extent e = layer.Extent();
    const auto lcs = layer.CS();
    const auto& cs = d->cs;
    // Without both systems no conversion is possible, and the layer's numbers are taken as map
    // units.
    if (e.isEmpty() || !lcs || !cs)
        return e;
    return TransformExtent(e, *lcs, *cs);
}

TGIS_Shape* TGIS_Map::Locate(const TGIS_Point& point, double tolerance) const
{
    return Locate(point, tolerance, [this](const TGIS_LayerVector& l) { return Hierarchy().IsLayerShown(l.Name()); });
}

TGIS_Shape* TGIS_Map::Locate(const TGIS_Point& point, double tolerance, const LayerFilter& accept) const
{
    const QList<TGIS_Layer*> layers = Items();
    const TGIS_CSCoordinateSystemPtr cs = d->cs;
    TGIS_Shape* best = nullptr;
    double bestDistance = 0.0;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        const auto* l = dynamic_cast<const TGIS_LayerVector*>(*it);
        if (!l || !l->Active() || (accept && !accept(*l)))
            continue;
        TGIS_Point p = point;
        // The tolerance and the distances in the layer's units (degrees for a
        // layer kept in latitude and longitude), and the factor back.
        double reach = tolerance;
        double toMap = 1.0;
        if (l->CS() && cs && !l->CS()->SameDefinition(*cs)) {
            const auto r = Transform(TGIS_Point3D(point.X, point.Y), *cs, *l->CS());
            if (!r)
                continue;
            p = r->toPoint();
            if (tolerance > 0) {
                // As far on the ground as the tolerance reaches in the map,
                // the longer of the two axes.
                reach = 0.0;
                for (const TGIS_Point3D& off : {TGIS_Point3D(point.X + tolerance, point.Y),
                                                TGIS_Point3D(point.X, point.Y + tolerance)})
                    if (const auto q = Transform(off, *cs, *l->CS()))
                        reach = std::max(reach, std::hypot(q->X - p.X, q->Y - p.Y));
                // When neither offset can be converted the reach stays 0; the layer is left out,
                // which also keeps the division below from dividing by zero.
                if (!(reach > 0))
                    continue;
                // With a map in EPSG:3857 metres and a layer in degrees, a tolerance of 100
                // reaches about 0.0009 degrees, so toMap is about 111000 and a shape 0.00045
                // degrees away counts as about 50 map units.
                toMap = tolerance / reach;
            }
        }
        TGIS_Shape* s = l->Locate(p, reach, true);
        if (!s)
            continue;
        const double dist = s->DistanceTo(p) * toMap;
        if (!best || dist < bestDistance) {
            best = s;
            bestDistance = dist;
        }
    }
    return best;
}

// ---------------------------------------------------------------- project

bool TGIS_Map::Open(const QString& path, const Reader& read, QString* error)
{
    // The old content goes before the reader is looked at, so the map is closed even when there is
    // no reader. What a failing reader has already added is not removed here.
    Close();
    if (!read) {
        if (error)
            *error = QStringLiteral("プロジェクトを読み込む機能がありません");
        return false;
    }
    const bool ok = read(path, error);
    if (ok)
        Q_EMIT ProjectOpen();
    return ok;
}

void TGIS_Map::Close()
{
    // The layers are still present for the first two signals. An empty map without a project skips
    // ProjectClose, but LayersClearing and LayersCleared are raised on every call.
    if (!d->layers.empty() || !d->projectFile.isEmpty())
        Q_EMIT ProjectClose();
    Q_EMIT LayersClearing();
    d->layers.clear();
    d->hierarchy.ClearGroups();
    d->projectFile.clear();
    // Runs after the layers are gone, so CSChanged handlers meet an empty map; a system from SetCS
    // stays.
    d->dropLayerSystem();
    Q_EMIT LayersCleared();
}

QString TGIS_Map::ProjectFile() const
{
    return d->projectFile;
}

// Open does not store its path itself; a reader that wants it kept has to call this.
void TGIS_Map::SetProjectFile(const QString& path)
{
    d->projectFile = path;
}
