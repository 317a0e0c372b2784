/*
 * Turns the lines of a layer into a graph and finds the cheapest route through it with Dijkstra's
 * algorithm; a separate lookup finds a road by name and returns the middle of its line.
 * LoadTheData must run before Find, which snaps both points to nodes and leaves the route and its
 * cost in members. The layer is kept by pointer and has to outlive the object's use of it.
 */
#include "kernel/GisShortestPath.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace {

constexpr double kNodeTolerance = 0.001; // ends this close are one node

// Two cells may share a key without harm, because nodeAt checks the real distance of each
// candidate.
quint64 cellKey(qint64 cx, qint64 cy)
{
    return (quint64(cx) * 0x9E3779B97F4A7C15ull) ^ quint64(cy);
}

qint64 cellOf(double v)
{
    // floor keeps cells equally wide across zero: -0.0005 falls in cell -1, where a plain cast
    // would give 0.
    return qint64(std::floor(v / kNodeTolerance));
}

double partLength(const TGIS_PartView& v)
{
    double len = 0.0;
    for (int i = 1; i < v.Count; ++i)
        len += std::hypot(v.x(i) - v.x(i - 1), v.y(i) - v.y(i - 1));
    return len;
}

} // namespace

TGIS_ShortestPath::TGIS_ShortestPath() = default;
TGIS_ShortestPath::~TGIS_ShortestPath() = default;

int TGIS_ShortestPath::nodeAt(const TGIS_Point& p)
{
    const qint64 cx = cellOf(p.X), cy = cellOf(p.Y);
    // A cell is as wide as the tolerance, so a node close enough lies in this cell or one of its
    // eight neighbours.
    for (qint64 dx = -1; dx <= 1; ++dx)
        for (qint64 dy = -1; dy <= 1; ++dy) {
            const auto it = m_cells.find(cellKey(cx + dx, cy + dy));
            if (it == m_cells.end())
                continue;
            for (int n : it->second)
                if (std::hypot(m_nodes[size_t(n)].X - p.X, m_nodes[size_t(n)].Y - p.Y) <= kNodeTolerance)
                    return n;
        }
    const int n = int(m_nodes.size());
    m_nodes.push_back(p);
    // m_adjacent grows with m_nodes, because both are indexed by node number.
    m_adjacent.emplace_back();
    m_cells[cellKey(cx, cy)].push_back(n);
    return n;
}

// Scans all nodes without a distance limit, so a remote point still snaps to one. Ties keep the
// lower index, and an empty graph gives -1.
int TGIS_ShortestPath::nearestNode(const TGIS_Point& p) const
{
    int best = -1;
    double bestD = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const double d = std::hypot(m_nodes[i].X - p.X, m_nodes[i].Y - p.Y);
        if (d < bestD) {
            bestD = d;
            best = int(i);
        }
    }
    return best;
}

void TGIS_ShortestPath::LoadTheData(const TGIS_LayerVector& layer)
{
    m_layer = &layer;
    m_nodes.clear();
    m_links.clear();
    m_adjacent.clear();
    m_cells.clear();
    m_result.clear();
    m_cost = 0.0;
    for (const TGIS_Shape* shape : layer.Loop()) {
        if (shape->ShapeType() != TGIS_ShapeType::Arc)
            continue;
        for (int part = 0; part < shape->GetNumParts(); ++part) {
            const TGIS_PartView v = shape->GetPartView(part);
            if (v.Count < 2)
                continue;
            // Only the two ends become nodes; lines that cross or touch midway are not connected
            // there.
            const int a = nodeAt({v.x(0), v.y(0)});
            const int b = nodeAt({v.x(v.Count - 1), v.y(v.Count - 1)});
            const int index = int(m_links.size());
            m_links.push_back({a, b, partLength(v), shape->Uid()});
            m_adjacent[size_t(a)].push_back(index);
            // A closed line has the same node at both ends and is listed once.
            if (b != a)
                m_adjacent[size_t(b)].push_back(index);
        }
    }
}

void TGIS_ShortestPath::UpdateTheData()
{
    if (m_layer)
        LoadTheData(*m_layer);
}

bool TGIS_ShortestPath::Find(const TGIS_Point& from, const TGIS_Point& to)
{
    m_result.clear();
    m_cost = 0.0;
    const int s = nearestNode(from), t = nearestNode(to);
    if (s < 0 || t < 0)
        return false;
    // Both points snapped to one node: success with an empty route and zero cost.
    if (s == t)
        return true;
    const size_t n = m_nodes.size();
    std::vector<double> dist(n, std::numeric_limits<double>::infinity());
    std::vector<int> via(n, -1); // link reaching the node
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    dist[size_t(s)] = 0.0;
    open.push({0.0, s});
    while (!open.empty()) {
        const auto [d, u] = open.top();
        open.pop();
        // A node is queued again whenever its cost drops, so outdated entries are skipped here.
        if (d > dist[size_t(u)])
            continue;
        // The first time the target comes off the queue its cost is final, provided no cost
        // modifier is negative.
        if (u == t)
            break;
        for (int li : m_adjacent[size_t(u)]) {
            const Link& l = m_links[size_t(li)];
            const int w = l.A == u ? l.B : l.A;
            const double cost = d + l.Length * CostModifiers[size_t(l.Class)];
            if (cost < dist[size_t(w)]) {
                dist[size_t(w)] = cost;
                via[size_t(w)] = li;
                open.push({cost, w});
            }
        }
    }
    // No link ever reached the target, so it lies in a separate part of the network.
    if (via[size_t(t)] < 0)
        return false;
    // Walks back from the target over the stored links, which yields the route in reverse order.
    for (int u = t; u != s;) {
        const Link& l = m_links[size_t(via[size_t(u)])];
        m_result.push_back({m_layer, l.Uid});
        u = l.A == u ? l.B : l.A;
    }
    std::reverse(m_result.begin(), m_result.end());
    m_cost = dist[size_t(t)];
    return true;
}

// ---------------------------------------------------------------- key lookup

TGIS_Point GisLineMiddle(const TGIS_Shape& shape)
{
    double total = 0.0;
    for (int part = 0; part < shape.GetNumParts(); ++part)
        total += partLength(shape.GetPartView(part));
    // Segments of 3 and 5 give a half of 4: the first leaves 1, so the point lies 1/5 along the
    // second. Gaps between parts do not count.
    double left = total / 2.0;
    for (int part = 0; part < shape.GetNumParts(); ++part) {
        const TGIS_PartView v = shape.GetPartView(part);
        for (int i = 1; i < v.Count; ++i) {
            const double seg = std::hypot(v.x(i) - v.x(i - 1), v.y(i) - v.y(i - 1));
            if (seg > 0 && left <= seg) {
                const double f = left / seg;
                return {v.x(i - 1) + (v.x(i) - v.x(i - 1)) * f, v.y(i - 1) + (v.y(i) - v.y(i - 1)) * f};
            }
            left -= seg;
        }
    }
    // Reached when the line has no length and thus no segment to stop on.
    return shape.GetPoint(0, 0);
}

int TGIS_Geocoding::Parse(const QString& key)
{
    // Cleared before the checks, so a failed search leaves no earlier result behind.
    Query.clear();
    Point.clear();
    Uid.clear();
    const QString wanted = key.trimmed();
    if (wanted.isEmpty() || RoadName.isEmpty())
        return 0;
    for (const TGIS_Shape* shape : m_layer.Loop()) {
        if (shape->ShapeType() != TGIS_ShapeType::Arc)
            continue;
        // Both sides are trimmed, but the match is otherwise exact and case-sensitive. The first
        // matching line ends the search, so the result is 0 or 1.
        if (shape->GetFieldAsText(RoadName).trimmed() != wanted)
            continue;
        Query << wanted;
        Point.push_back(GisLineMiddle(*shape));
        Uid.push_back(shape->Uid());
        return 1;
    }
    return 0;
}
