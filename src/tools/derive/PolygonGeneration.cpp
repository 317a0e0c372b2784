// Unit polCreate_mod1.
#include "tools/derive/PolygonGeneration.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// Thousandths as an integer, halves rounded away from zero: 12.3456 gives 12346. Integer keys make
// node matching exact.
qint64 nodeKey(double v)
{
    return qint64(std::llround(v * 1000.0));
}

// Nodes match by grid cell, not by distance: 0.9996 and 1.0004 both give 1000, whereas 1.0004 and
// 1.0006 give 1000 and 1001.
std::pair<qint64, qint64> nodeOf(const TGIS_Point& p)
{
    return {nodeKey(p.X), nodeKey(p.Y)};
}

// The result depends on the order of the values, so swapped X and Y do not hash alike by design.
size_t mix(size_t seed, quint64 v)
{
    return seed ^ (size_t(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The smaller node goes first, so both directions share a key: (2,0)-(1,5) and its reverse give
// {1000, 5000, 2000, 0}.
std::array<qint64, 4> undirectedKey(const TGIS_Point& a, const TGIS_Point& b)
{
    auto ka = nodeOf(a);
    auto kb = nodeOf(b);
    if (kb < ka)
        std::swap(ka, kb);
    return {ka.first, ka.second, kb.first, kb.second};
}

// Shoelace formula, which needs a closed ring because no closing pair is added. A 4 by 3 rectangle
// sums to 24 and gives 12; abs makes the direction irrelevant.
double ringArea(const std::vector<TGIS_Point>& ring)
{
    double s = 0.0;
    for (size_t i = 0; i + 1 < ring.size(); ++i)
        s += ring[i].X * ring[i + 1].Y - ring[i + 1].X * ring[i].Y;
    return std::abs(s) / 2.0;
}

} // namespace

double RoundToNode(double v)
{
    return double(nodeKey(v)) / 1000.0;
}

QString PolygonWarningLine(const TGIS_Point& a, const TGIS_Point& b, const QString& text)
{
    // The text is appended after formatting, so a percent sign in it stays literal.
    return QString::asprintf("%.3f,%.3f,%.3f,%.3f,", a.X, a.Y, b.X, b.Y) + text;
}

size_t TPolygonBuilder::KeyHash::operator()(const std::pair<qint64, qint64>& k) const noexcept
{
    return mix(mix(0, quint64(k.first)), quint64(k.second));
}

size_t TPolygonBuilder::SegHash::operator()(const std::array<qint64, 4>& k) const noexcept
{
    size_t s = 0;
    for (qint64 v : k)
        s = mix(s, quint64(v));
    return s;
}

TPolygonBuilder::TPolygonBuilder(bool removeDoublePoints, bool removeDoubleLines)
    : m_removeDoublePoints(removeDoublePoints), m_removeDoubleLines(removeDoubleLines)
{
}

void TPolygonBuilder::AddLineSegment(const TGIS_Point& a, const TGIS_Point& b)
{
    // Compared on the grid, so no stored segment has both ends on one node. The warning keeps the
    // unrounded input and waits in m_zeroLength for TraceRings.
    if (nodeOf(a) == nodeOf(b)) {
        if (!m_removeDoublePoints)
            m_zeroLength << PolygonWarningLine(a, b, kPolygonDuplicateVertex);
        return;
    }
    // m_seen is filled only while double lines are being removed; a failed insert means the
    // segment is already collected.
    if (m_removeDoubleLines && !m_seen.insert(undirectedKey(a, b)).second)
        return;
    // Ends are pushed in pairs, which SegmentCount and the polygonizer's input rely on.
    m_ends.push_back(TGIS_Point(RoundToNode(a.X), RoundToNode(a.Y)));
    m_ends.push_back(TGIS_Point(RoundToNode(b.X), RoundToNode(b.Y)));
}

void TPolygonBuilder::AddShape(const TGIS_Shape& shape)
{
    const TGIS_ShapeType type = shape.ShapeType();
    if (type != TGIS_ShapeType::Arc && type != TGIS_ShapeType::Polygon)
        return;
    for (int part = 0; part < shape.GetNumParts(); ++part) {
        const TGIS_PartView v = shape.GetPartView(part);
        const int n = v.Count;
        for (int i = 1; i < n; ++i)
            AddLineSegment(TGIS_Point(v.x(i - 1), v.y(i - 1)), TGIS_Point(v.x(i), v.y(i)));
        // The closing test is exact, so ends differing by 0.0001 still produce a closing pair,
        // which AddLineSegment then usually treats as zero-length. Two vertices need no closing,
        // as it would only retrace their line.
        if (type == TGIS_ShapeType::Polygon && n > 2 && (v.x(0) != v.x(n - 1) || v.y(0) != v.y(n - 1)))
            AddLineSegment(TGIS_Point(v.x(n - 1), v.y(n - 1)), TGIS_Point(v.x(0), v.y(0)));
    }
}

// Leaves the collected segments untouched, so it can be called again after more are added. On
// failure polygons is empty and warnings holds only the zero-length pairs.
bool TPolygonBuilder::TraceRings(std::vector<TGeneratedPolygon>& polygons, QStringList& warnings, QString* error) const
{
    polygons.clear();
    warnings = m_zeroLength;

    TGIS_Topology topology;
    TGIS_PolygonizeResult faces;
    if (!topology.Polygonize(m_ends, faces)) {
        if (error)
            *error = topology.LastError();
        return false;
    }

    // Degree of every node over the distinct noded segments: a node of degree 1
    // is a dead end (a line ending on the middle of another is none).
    const std::vector<TGIS_Point>& segs = faces.Segments;
    std::unordered_map<std::pair<qint64, qint64>, int, KeyHash> degree;
    std::unordered_set<std::array<qint64, 4>, SegHash> distinct;
    degree.reserve(segs.size());
    distinct.reserve(segs.size() / 2);
    std::vector<char> counted(segs.size() / 2, 0);
    for (size_t k = 0; k + 1 < segs.size(); k += 2) {
        // A repeated segment must not count twice: it would raise a dead end's degree to 2 and
        // hide it.
        if (!distinct.insert(undirectedKey(segs[k], segs[k + 1])).second)
            continue;
        counted[k / 2] = 1;
        ++degree[nodeOf(segs[k])];
        ++degree[nodeOf(segs[k + 1])];
    }
    for (size_t k = 0; k + 1 < segs.size(); k += 2) {
        if (!counted[k / 2])
            continue;
        const TGIS_Point& a = segs[k];
        const TGIS_Point& b = segs[k + 1];
        // The open end is written last in the warning, hence the swapped arguments below. A
        // segment standing alone has two open ends and gives two lines.
        if (degree[nodeOf(b)] == 1)
            warnings << PolygonWarningLine(a, b, kPolygonUnconnected);
        if (degree[nodeOf(a)] == 1)
            warnings << PolygonWarningLine(b, a, kPolygonUnconnected);
    }

    for (const auto& ring : faces.InvalidRings)
        if (ring.size() >= 2)
            warnings << PolygonWarningLine(ring[0], ring[1], kPolygonUnconnected);

    polygons.reserve(faces.Polygons.size());
    for (auto& rings : faces.Polygons) {
        if (rings.empty())
            continue;
        TGeneratedPolygon p;
        // The area is taken before the rings are moved out of faces.
        p.Area = ringArea(rings.front());
        p.Rings = std::move(rings);
        polygons.push_back(std::move(p));
    }
    // Stable, so polygons of equal area keep the polygonizer's order.
    std::stable_sort(polygons.begin(), polygons.end(),
                     [](const TGeneratedPolygon& a, const TGeneratedPolygon& b) { return a.Area < b.Area; });
    return true;
}

int WriteGeneratedPolygons(TGIS_LayerVector& layer, const std::vector<TGeneratedPolygon>& polygons,
                           const std::function<void(int, int)>& progress)
{
    int written = 0;
    const int total = int(polygons.size());
    layer.Lock();
    for (const TGeneratedPolygon& p : polygons) {
        TGIS_Shape* shape = layer.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
        // A refused shape ends the writing, and the caller can tell from a count below the number
        // of polygons.
        if (!shape)
            break;
        shape->Lock();
        for (const auto& ring : p.Rings) {
            // One part per ring, in stored order, so the outer ring comes before its holes.
            shape->AddPart();
            for (const TGIS_Point& pt : ring)
                shape->AddPoint(pt);
        }
        shape->Unlock();
        ++written;
        // Called while the layer is still locked.
        if (progress)
            progress(written, total);
    }
    layer.Unlock();
    return written;
}
