#pragma once
// Routing over a line layer: TGIS_ShortestPath builds the network of a layer's
// lines and finds the cheapest route between two points; TGIS_Geocoding turns a
// key value of a field into the place of the line that carries it.
//
// Network: every part of a line shape is a link between its first and last
// vertex; ends within 1 mm of each other are one node. A link costs its length
// times the cost modifier of its class. The kernel knows no road classes, so
// every link is of class 0 (CostModifiers[0]); equal modifiers give the pure
// length route. Links are two-way.
//
// Find snaps each point to the nearest node and runs Dijkstra; the result is the
// links in route order (layer and UID), empty when the nodes are not connected.
// Coordinates are those of the layer. Not thread-safe; one search at a time.

#include "kernel/GisTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <unordered_map>
#include <vector>

class TGIS_LayerVector;
class TGIS_Shape;

struct TGIS_ShortestPathLink {
    const TGIS_LayerVector* Layer = nullptr;
    TGIS_Uid Uid = 0;
};

class TGIS_ShortestPath {
public:
    TGIS_ShortestPath();
    ~TGIS_ShortestPath();
    TGIS_ShortestPath(const TGIS_ShortestPath&) = delete;
    TGIS_ShortestPath& operator=(const TGIS_ShortestPath&) = delete;

    // The field naming the roads; kept for the caller, the search does not need it.
    QString RoadName;
    std::array<double, 8> CostModifiers{1, 1, 1, 1, 1, 1, 1, 1};

    // Builds the network of the layer's line shapes (other shapes are left out).
    void LoadTheData(const TGIS_LayerVector& layer);
    // Builds the network again from the layer last loaded (after edits).
    void UpdateTheData();
    // False when there is no network or the points' nodes are not connected
    // (the result is then empty); the same node for both gives true and no links.
    bool Find(const TGIS_Point& from, const TGIS_Point& to);

    const std::vector<TGIS_ShortestPathLink>& Links() const { return m_result; }
    int ItemsCount() const { return int(m_result.size()); }
    double Cost() const { return m_cost; }
    int NodeCount() const { return int(m_nodes.size()); }
    int LinkCount() const { return int(m_links.size()); }

private:
    struct Link {
        int A, B;
        double Length;
        TGIS_Uid Uid;
        int Class = 0;
    };
    int nodeAt(const TGIS_Point& p);
    int nearestNode(const TGIS_Point& p) const;

    const TGIS_LayerVector* m_layer = nullptr;
    std::vector<TGIS_Point> m_nodes;
    std::vector<Link> m_links;
    std::vector<std::vector<int>> m_adjacent; // link indexes per node
    // Nodes by their 1 mm cell.
    std::unordered_map<quint64, std::vector<int>> m_cells;
    std::vector<TGIS_ShortestPathLink> m_result;
    double m_cost = 0.0;
};

// Key lookup: the first line shape (in layer order) whose RoadName field reads
// the key exactly (both trimmed). Parse gives the number of matches (0 or 1);
// Query[0] is the matched text and Point[0] the middle of the line (half its
// length along it). Offset is kept for callers; the lookup does not use it.
class TGIS_Geocoding {
public:
    explicit TGIS_Geocoding(const TGIS_LayerVector& layer) : m_layer(layer) {}

    double Offset = 0.0;
    QString RoadName;

    int Parse(const QString& key);
    QStringList Query;
    std::vector<TGIS_Point> Point;
    std::vector<TGIS_Uid> Uid;

private:
    const TGIS_LayerVector& m_layer;
};

// The point half way along a line shape's parts (by length); its first point when
// the length is zero.
TGIS_Point GisLineMiddle(const TGIS_Shape& shape);
