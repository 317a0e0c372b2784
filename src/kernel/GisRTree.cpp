/*
 * A packed spatial index that returns the ids whose boxes meet an extent. Entries are sorted once
 * into tiles, and node boxes are stacked in levels where position alone links parent and child.
 * Later edits leave the packed part as it is: an old entry is marked stale and its new box goes to
 * a side list that query() scans as well. Boxes are floats rounded outward to save memory without
 * losing hits, so a hit not certain to lie inside carries the kPartial flag.
 */
#include "kernel/GisRTree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Largest float not above v: 0.1 rounds to 0.10000000149 as a float, so the next lower one is
// taken. NaN fails the first comparison and becomes -FLT_MAX, which together with up() makes a box
// that covers everything.
float down(double v)
{
    if (!(v > -FLT_MAX))
        return -FLT_MAX;
    if (v >= FLT_MAX)
        return FLT_MAX;
    float f = float(v);
    if (double(f) > v)
        f = std::nextafter(f, -FLT_MAX);
    return f;
}

// Smallest float not below v: 16777217 rounds to 16777216, so 16777218 is returned. NaN becomes
// FLT_MAX.
float up(double v)
{
    if (!(v < FLT_MAX))
        return FLT_MAX;
    if (v <= -FLT_MAX)
        return -FLT_MAX;
    float f = float(v);
    if (double(f) < v)
        f = std::nextafter(f, FLT_MAX);
    return f;
}

// Shared edges count as inside.
bool within(const GisRTree::Box& a, const GisRTree::Box& q)
{
    return a.xmin >= q.xmin && a.xmax <= q.xmax && a.ymin >= q.ymin && a.ymax <= q.ymax;
}

// Ids ordered without their flag bit: three 11-bit counting passes, much
// faster than a comparison sort for the thousands of hits of a map view.
void sortIds(std::vector<quint32>& v)
{
    constexpr quint32 kMask = 0x7FFFFFFFu;
    // Below this size, clearing and summing 2049 counters three times is not worth it.
    if (v.size() < 512) {
        std::sort(v.begin(), v.end(), [](quint32 a, quint32 b) { return (a & kMask) < (b & kMask); });
        return;
    }
    std::vector<quint32> tmp(v.size());
    for (int shift : {0, 11, 22}) {
        quint32 count[2049] = {0};
        // Counts are stored one place up, so after the running sum count[d] is the first output
        // position for digit d. Id 5000 has the digits 904, 2 and 0, lowest first. Each pass keeps
        // the order of equal digits, which the next pass depends on.
        for (quint32 x : v)
            ++count[(((x & kMask) >> shift) & 0x7FFu) + 1];
        for (size_t i = 1; i < 2049; ++i)
            count[i] += count[i - 1];
        for (quint32 x : v)
            tmp[count[((x & kMask) >> shift) & 0x7FFu]++] = x;
        v.swap(tmp);
    }
}

// Boxes that only touch also meet, so a shape on the edge of the extent is found.
bool meets(const GisRTree::Box& a, const GisRTree::Box& b)
{
    return a.xmin <= b.xmax && a.xmax >= b.xmin && a.ymin <= b.ymax && a.ymax >= b.ymin;
}

GisRTree::Box unite(const GisRTree::Box& a, const GisRTree::Box& b)
{
    return {std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin), std::max(a.xmax, b.xmax), std::max(a.ymax, b.ymax)};
}

const GisRTree::Box& boxOfLeaf(const GisRTree::Entry& e)
{
    return e.box;
}

// The stored coordinates were rounded down, so the exact point lies between them and the next
// float up. The box spans that gap.
GisRTree::Box boxOfLeaf(const GisRTree::PointEntry& e)
{
    return {e.x, e.y, std::nextafter(e.x, FLT_MAX), std::nextafter(e.y, FLT_MAX)};
}

// Twice the centre: the order of the packing.
float cx(const GisRTree::Entry& e)
{
    return e.box.xmin + e.box.xmax;
}
float cy(const GisRTree::Entry& e)
{
    return e.box.ymin + e.box.ymax;
}
float cx(const GisRTree::PointEntry& e)
{
    return e.x + e.x;
}
float cy(const GisRTree::PointEntry& e)
{
    return e.y + e.y;
}

} // namespace

GisRTree::Box GisRTree::boxOf(const TGIS_Extent& e)
{
    return {down(e.XMin), down(e.YMin), up(e.XMax), up(e.YMax)};
}

GisRTree::PointEntry GisRTree::pointEntryOf(const TGIS_Point& p, quint32 id)
{
    return {down(p.X), down(p.Y), id};
}

void GisRTree::clear()
{
    m_leaves.clear();
    m_leaves.shrink_to_fit();
    m_pointIds.clear();
    m_pointIds.shrink_to_fit();
    // query() chooses between points and boxes by this callback, so it has to go when the contents
    // do.
    m_pointOf = nullptr;
    m_levels.clear();
    m_stale.clear();
    m_changed.clear();
    m_changedSlot.clear();
    m_packedCount = 0;
}

void GisRTree::build(std::vector<Entry> entries)
{
    clear();
    // Packing sorts the entries in place. They have to be stored in that order, since a leaf node
    // finds its entries by position.
    pack(entries);
    m_leaves = std::move(entries);
    m_leaves.shrink_to_fit();
}

// Keeps only the ids; the rounded coordinates are dropped after packing. query() asks pointOf for
// exact ones, so it has to be callable and stay valid as long as the index is used.
void GisRTree::buildPoints(std::vector<PointEntry> points, PointOf pointOf)
{
    clear();
    pack(points);
    m_pointIds.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        m_pointIds[i] = points[i].id;
    m_pointOf = std::move(pointOf);
}

template <class Leaf>
void GisRTree::pack(std::vector<Leaf>& entries)
{
    const size_t n = entries.size();
    m_packedCount = n;
    quint32 maxId = 0;
    for (const Leaf& e : entries)
        maxId = std::max(maxId, e.id);
    // One flag for each id up to the largest, so the size follows the highest id and not the
    // number of entries.
    m_stale.assign(n ? size_t(maxId) + 1 : 0, false);
    if (n == 0)
        return;
    // Sort-tile-recursive: slices of sqrt(leaves) nodes by X, each slice by Y.
    std::sort(entries.begin(), entries.end(), [](const Leaf& a, const Leaf& b) { return cx(a) < cx(b); });
    const size_t leafNodes = (n + kFanout - 1) / kFanout;
    const size_t slices = size_t(std::ceil(std::sqrt(double(leafNodes))));
    // Whole leaf nodes per slice, so no node straddles two slices. Ten leaf nodes give ceil(3.16)
    // = 4 slices of up to 3 nodes, holding 3, 3, 3 and 1.
    const size_t perSlice = slices ? ((leafNodes + slices - 1) / slices) * kFanout : n;
    for (size_t s = 0; s < n; s += perSlice) {
        const auto first = entries.begin() + ptrdiff_t(s);
        const auto last = entries.begin() + ptrdiff_t(std::min(n, s + perSlice));
        std::sort(first, last, [](const Leaf& a, const Leaf& b) { return cy(a) < cy(b); });
    }
    // Node boxes level by level.
    std::vector<Box> level;
    level.reserve(leafNodes);
    for (size_t i = 0; i < n; i += kFanout) {
        Box b = boxOfLeaf(entries[i]);
        for (size_t k = i + 1; k < std::min(n, i + kFanout); ++k)
            b = unite(b, boxOfLeaf(entries[k]));
        level.push_back(b);
    }
    m_levels.push_back(std::move(level));
    // Node k covers the nodes from k * kFanout on in the level below, so no links are stored. The
    // loop ends with a single root box. The reference below points into m_levels, so the new level
    // may be pushed only after its last use.
    while (m_levels.back().size() > 1) {
        const std::vector<Box>& below = m_levels.back();
        std::vector<Box> up;
        up.reserve((below.size() + kFanout - 1) / kFanout);
        for (size_t i = 0; i < below.size(); i += kFanout) {
            Box b = below[i];
            for (size_t k = i + 1; k < std::min(below.size(), i + kFanout); ++k)
                b = unite(b, below[k]);
            up.push_back(b);
        }
        m_levels.push_back(std::move(up));
    }
}

// Serves moved and new ids alike. An id beyond the flags was not packed and needs no mark. A
// second update overwrites the box in the side list, so an id has one entry there.
void GisRTree::update(quint32 id, const Box& box)
{
    if (id < m_stale.size())
        m_stale[id] = true;
    const auto it = m_changedSlot.constFind(id);
    if (it != m_changedSlot.constEnd()) {
        m_changed[it.value()].box = box;
        return;
    }
    m_changedSlot.insert(id, quint32(m_changed.size()));
    m_changed.push_back({box, id});
}

void GisRTree::remove(quint32 id)
{
    if (id < m_stale.size())
        m_stale[id] = true;
    const auto it = m_changedSlot.find(id);
    if (it == m_changedSlot.end())
        return;
    const quint32 slot = it.value();
    m_changedSlot.erase(it);
    // The last entry fills the gap: with 7, 8, 9 in the list, removing 7 puts 9 in slot 0. When
    // the removed entry is itself the last, this is skipped, or its id would be put back into the
    // map.
    if (slot + 1 != m_changed.size()) {
        m_changed[slot] = m_changed.back();
        m_changedSlot[m_changed[slot].id] = slot;
    }
    m_changed.pop_back();
}

void GisRTree::query(const TGIS_Extent& extent, std::vector<quint32>& out) const
{
    out.clear();
    if (extent.isEmpty())
        return;
    // The outward box q decides what may be a hit, the inward one what is certainly inside. If the
    // extent is narrower than a float step, the inner box turns inside out and nothing counts as
    // inside.
    const Box q = boxOf(extent);
    // Rounded inward: a box inside this one is inside the exact extent too.
    const Box inner{up(extent.XMin), up(extent.YMin), down(extent.XMax), down(extent.YMax)};
    if (!m_levels.empty()) {
        // Depth-first over node indexes; (level, node) pairs on a small stack.
        std::vector<std::pair<int, size_t>> stack;
        const int top = int(m_levels.size()) - 1;
        stack.emplace_back(top, 0);
        while (!stack.empty()) {
            const auto [lvl, node] = stack.back();
            stack.pop_back();
            if (!meets(m_levels[size_t(lvl)][node], q))
                continue;
            const size_t first = node * kFanout;
            if (lvl == 0 && m_pointOf) {
                // Points as they are: whether each lies in the extent is known
                // exactly, without asking for any of a leaf wholly inside it.
                const bool inside = within(m_levels[0][node], inner);
                const size_t last = std::min(m_pointIds.size(), first + kFanout);
                for (size_t i = first; i < last; ++i) {
                    const quint32 id = m_pointIds[i];
                    if (id < m_stale.size() && m_stale[id])
                        continue;
                    if (inside) {
                        out.push_back(id);
                        continue;
                    }
                    const TGIS_Point p = m_pointOf(id);
                    // Tested in full precision, edges included, so packed points are returned
                    // without the kPartial flag.
                    if (p.X >= extent.XMin && p.X <= extent.XMax && p.Y >= extent.YMin && p.Y <= extent.YMax)
                        out.push_back(id);
                }
            } else if (lvl == 0) {
                const size_t last = std::min(m_leaves.size(), first + kFanout);
                for (size_t i = first; i < last; ++i) {
                    const Entry& e = m_leaves[i];
                    if (meets(e.box, q) && !(e.id < m_stale.size() && m_stale[e.id]))
                        out.push_back(within(e.box, inner) ? e.id : (e.id | kPartial));
                }
            } else {
                const size_t last = std::min(m_levels[size_t(lvl - 1)].size(), first + kFanout);
                for (size_t i = first; i < last; ++i)
                    stack.emplace_back(lvl - 1, i);
            }
        }
    }
    // Changed entries are scanned one by one, so queries slow down as edits pile up, until the
    // next build. In a point index these can carry kPartial too.
    for (const Entry& e : m_changed)
        if (meets(e.box, q))
            out.push_back(within(e.box, inner) ? e.id : (e.id | kPartial));
    // The tree walk yields ids in no useful order; the caller gets them ascending, with flags
    // ignored in the ordering.
    sortIds(out);
}

size_t GisRTree::memoryBytes() const
{
    // Counts capacity, not size, since reserved room is held too. The stale flags take one bit
    // each, and the id-to-slot map is not included.
    size_t bytes = m_leaves.capacity() * sizeof(Entry) + m_pointIds.capacity() * sizeof(quint32) +
                   m_stale.capacity() / 8 + m_changed.capacity() * sizeof(Entry);
    for (const auto& l : m_levels)
        bytes += l.capacity() * sizeof(Box);
    return bytes;
}
