#pragma once
// The spatial index of a vector layer: a packed R-tree (sort-tile-recursive)
// over every shape's bounds, plus a small list of entries changed since it was
// packed. Bounds are kept as floats rounded outward, so a query may give a few
// candidates whose exact extent misses the query box (callers test the exact
// extent) but never misses one that meets it.
//
// Entries are shape positions in the layer. A tree of points keeps only the
// position of each (4 bytes instead of a 20-byte box) and asks its owner for
// the point itself when a query reaches it: those are tested exactly. Not
// thread-safe; owned by one layer.

#include "kernel/GisTypes.h"

#include <QHash>

#include <functional>
#include <vector>

class GisRTree {
public:
    struct Box {
        float xmin, ymin, xmax, ymax;
    };
    struct Entry {
        Box box;
        quint32 id;
    };
    // A point's box: from (x, y), the floats at or below the point, up to the next floats.
    struct PointEntry {
        float x, y;
        quint32 id;
    };

    // The float box that contains the extent.
    static Box boxOf(const TGIS_Extent& e);
    static PointEntry pointEntryOf(const TGIS_Point& p, quint32 id);

    // Packs all entries anew; the changed list is emptied.
    void build(std::vector<Entry> entries);
    // The same for entries that are points, each where pointOf says (the
    // float entries only place them in the tree): the ids are kept, the
    // points asked for again while queries run, as long as the tree lives.
    using PointOf = std::function<TGIS_Point(quint32 id)>;
    void buildPoints(std::vector<PointEntry> points, PointOf pointOf);
    // An entry's bounds changed (or it is new).
    void update(quint32 id, const Box& box);
    void remove(quint32 id);
    void clear();

    // Every id whose box meets the query box, in increasing order. An id whose
    // box lies wholly inside the query comes plain; one whose box only meets
    // it carries kPartial (the caller tests the exact extent of those).
    static constexpr quint32 kPartial = 0x80000000u;
    void query(const TGIS_Extent& extent, std::vector<quint32>& out) const;

    // Changed entries are searched one by one; past this many, packing anew pays.
    bool wantsRebuild() const { return m_changed.size() > std::max<size_t>(4096, m_packedCount / 8); }
    size_t packedCount() const { return m_packedCount; }
    size_t changedCount() const { return m_changed.size(); }
    size_t memoryBytes() const;

private:
    static constexpr int kFanout = 16;
    template <class Leaf>
    void pack(std::vector<Leaf>& leaves);
    // The leaves (entries, or the ids of points when every entry is one), then
    // m_levels[0]: node boxes of the leaves, and upwards; the last level has one node.
    std::vector<Entry> m_leaves;
    std::vector<quint32> m_pointIds;
    PointOf m_pointOf;
    std::vector<std::vector<Box>> m_levels;
    std::vector<bool> m_stale; // by id: the packed entry no longer counts
    std::vector<Entry> m_changed;
    QHash<quint32, quint32> m_changedSlot;
    size_t m_packedCount = 0;
};
