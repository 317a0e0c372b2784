#pragma once
// Snap search of the shape editor, without widgets: the point of a layer
// nearest to a map position within a tolerance, of the kind the snap type asks
// for, and the rounding of edited coordinates to a grid.
//
// Distances are in map units; the editor passes its pixel margin divided by
// the zoom (a rotation of the view keeps distances). Candidates come from the
// layer's index enumeration over the square of the tolerance around the
// position, so a search costs what the shapes near the pointer cost, whatever
// the size of the layer. Hidden and deleted shapes are never snapped to.
//
// Reads the layer on the calling thread; the layer must not change meanwhile.

#include "kernel/GisTypes.h"

class TGIS_LayerVector;

// What the editor snaps to. The ordinals are the ones callers store.
enum class TGIS_EditorSnapType : int {
    Point = 0,    // vertices
    Line = 1,     // the nearest point of any edge (vertices and crossings when close)
    Midpoint = 5, // middles of edges
};

// What a found snap point is. The ordinals are the ones callers store.
enum class TGIS_EditorSnapResultType : int {
    Vertex = 0,
    Edge = 1,
    Intersection = 2,
    Midpoint = 3,
};

struct GisSnapResult {
    bool Found = false;
    TGIS_Point Point;
    TGIS_EditorSnapResultType Kind = TGIS_EditorSnapResultType::Vertex;
    double Distance = 0.0; // map units from the position searched at
};

struct GisSnapQuery {
    TGIS_EditorSnapType Type = TGIS_EditorSnapType::Point;
    TGIS_Point At;
    double Tolerance = 0.0; // map units; nothing farther is found
    // With Line: a vertex or a crossing of two edges this close (map units)
    // wins over the edge point nearest to the position.
    double CornerTolerance = 0.0;
    // A shape left out of the search (the shape in edit); -1 for none.
    TGIS_Uid SkipUid = -1;
};

GisSnapResult GisFindSnapPoint(const TGIS_LayerVector& layer, const GisSnapQuery& query);

// The point rounded to the nearest multiple of the spacing on both axes; the
// point itself when the spacing is not above 0.
TGIS_Point GisSnapToGrid(const TGIS_Point& p, double spacing);
