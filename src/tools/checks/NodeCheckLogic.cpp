/*
 * Finds the network ends that meet nothing else and marks each with a cube in an error layer.
 * RunCheckNode resolves the named layers and the cube size, then has CollectNetworkNodes sort the
 * vertices of every layer into two TNodeList objects, one for ends and one for inner vertices.
 * DanglingNodes compares the two lists only after all layers are in, since an end in one layer may
 * be met by a later one. The lists hold copied coordinates, so clearing the error layer afterwards
 * does not disturb them.
 */
#include "tools/checks/NodeCheckLogic.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace {

TGIS_LayerVector* vectorLayer(const TGIS_Map& map, const QString& name,
                              TVectorLayerUse use = TVectorLayerUse::Edit)
{
    TGIS_LayerVector* layer = nullptr;
    FindVectorLayer(layer, map, name, use);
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

// Linear probing from the hashed slot, wrapping through the mask. The loop ends only at a match or
// an empty slot, so the table must never be full; Add and Reserve keep at least half of it empty.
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

// Sizes are powers of two from 16 up, because m_mask works as a remainder only then. The slots
// hold indexes into m_nodes, so a larger table is refilled from that vector and the order of the
// nodes stays as it was.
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

// Growth comes before the slot lookup, since it moves every slot. With 8 nodes in 16 slots the
// ninth call sees 18 > 16, asks for 36 and gets 64. A node already known only has its Count
// raised.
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
                         const TGIS_Extent& extent, const TGIS_CSCoordinateSystemPtr& cs)
{
    const bool convert = cs && layer.CS() && cs != layer.CS();
    size_t points = 0, shapes = 0;
    for (TGIS_Shape* found : layer.Loop(extent)) {
        points += size_t(found->GetNumPoints());
        ++shapes;
    }
    // The first pass over the shapes only counts, so that the lists need not grow during the
    // second. A shape adds at most two ends, its first and last vertex, hence twice the shape
    // count.
    ends.Reserve(ends.Nodes().size() + 2 * shapes);
    interior.Reserve(interior.Nodes().size() + points);
    for (TGIS_Shape* found : layer.Loop(extent)) {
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
        // The index runs on across the parts, so only the very first and very last vertex of the
        // shape are ends; where one part stops and the next begins counts as interior. A closed
        // single ring adds the same end twice, and its Count of 2 keeps it from dangling.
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

TCheckNodeResult RunCheckNode(TGIS_Map& map, const TCheckNodeParams& p)
{
    TCheckNodeResult result;
    // Everything is checked before the error layer is touched.
    std::vector<TGIS_LayerVector*> layers;
    for (const QString& name : p.Layers) {
        if (name.isEmpty())
            continue;
        TGIS_LayerVector* layer = vectorLayer(map, name, TVectorLayerUse::Read);
        if (!layer) {
            result.Warn(kCheckNodeNoLayer);
            return result;
        }
        layers.push_back(layer);
    }
    bool ok = false;
    // The user's locale is tried first, so "2,5" is read where the comma is the decimal sign; text
    // it refuses is tried again with a decimal point.
    double size = QLocale().toDouble(p.CubeSize.trimmed(), &ok);
    if (!ok)
        size = p.CubeSize.trimmed().toDouble(&ok);
    if (!ok || !(size > 0) || !std::isfinite(size)) {
        result.Warn(kCheckNodeBadCube);
        return result;
    }

    TNodeList ends, interior;
    // The first layer actually named sets the common system, even when the first box is empty.
    const TGIS_CSCoordinateSystemPtr cs = layers.empty() ? nullptr : layers.front()->CS();
    for (TGIS_LayerVector* layer : layers)
        CollectNetworkNodes(ends, interior, p.TwoD, *layer, map.Extent(), cs);

    TGIS_LayerVector* errors = vectorLayer(map, p.ErrorLayer);
    if (!errors) {
        auto made = std::make_unique<TGIS_LayerVector>();
        made->SetName(p.ErrorLayer);
        made->Open();
        made->SetCS(cs ? cs : map.CS());
        made->SetDefaultShapeType(TGIS_ShapeType::Polygon);
        made->SetDefaultDimension(TGIS_DimensionType::XYZ);
        made->Params().Area.Color = GisColorFromRGB(255, 0, 0);
        errors = static_cast<TGIS_LayerVector*>(map.Add(std::move(made)));
    } else {
        errors->RevertAll();
    }
    if (!errors)
        return result;
    const std::vector<TNodeRec> dangling = DanglingNodes(interior, ends);
    errors->Lock();
    for (const TNodeRec& n : dangling)
        AddCube(*errors, TGIS_Point3D(n.X, n.Y, n.Z), size);
    errors->Unlock();
    result.Dangling = int(dangling.size());
    result.Completed = true;
    return result;
}

void DeleteNodeErrorLayer(TGIS_Map& map, const QString& name)
{
    if (TGIS_LayerVector* layer = vectorLayer(map, name))
        map.Delete(layer);
}
