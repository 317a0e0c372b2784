#pragma once
// Unit CreateTriangleFrm, without widgets.
//
// Surfaces from points: CreateSurfaceLayer turns the vertices of every shape of
// a layer of the map, whatever part of it a viewer shows, into a Voronoi
// layer or a Delaunay triangulation (TIN) layer, filled by the area of its
// cells from white to red (Voronoi) or to blue in ten steps (TIN). Both layers
// take the source layer's coordinate system. A refusal comes back as a
// warning of the result, the end of the run as its message; nothing here shows
// a box. UI thread only (the map's layers are).

#include "tools/ToolRun.h"

#include <QString>

class TGIS_LayerVector;
class TGIS_Map;

// The area range the cells are coloured over.
inline constexpr double kSurfaceAreaMinimum = 10000000.0;
inline constexpr double kSurfaceAreaMaximum = 1300000000.0;

inline const QString kSurfaceDone = QStringLiteral("処理完了");

// Completed with the message kSurfaceDone when the layer was added.
struct TSurfaceResult : TToolRunResult {
    TGIS_LayerVector* Layer = nullptr; // in the map; null when nothing was made
    int Points = 0;                    // the distinct points the surface was built from
};

// Builds the layer and adds it to the map (the window repaints). A source that is not a
// vector layer of the map makes nothing and says nothing; an output name
// already used by a layer is refused.
TSurfaceResult CreateSurfaceLayer(TGIS_Map& map, const QString& sourceName, const QString& outName,
                                  bool delaunay, double maximum, double minimum);
