#pragma once
// Shortest route between two key values of a line layer, without widgets:
// RunShortPath looks the keys up (the middle of the first line whose field
// reads the key), routes over the layer's network and draws the links and both
// end points into the route layer "_RouteDisplay" of the map (made once,
// reused by later runs, in the map's system); SumRouteLength sums the
// lengths of all the route's links, wherever the view is. A refusal comes back
// as a warning of the result; nothing here shows a box.
//
// UI thread only (the map's layers are).

#include "tools/ToolRun.h"

#include <QString>

class TGIS_LayerVector;
class TGIS_Map;

inline constexpr const char* kRouteLayerName = "_RouteDisplay";
// The length label when no route joins the two points (a length of zero would
// read like a route of no length).
inline const QString kNoRouteMessage = QStringLiteral("経路が見つかりませんでした");

struct TShortPathRequest {
    QString LayerName;
    QString FieldName;
    QString StartKey;
    QString EndKey;
    QString Query;                                 // added as a style section of the line layer
    QString Offset = QStringLiteral("0.0001 ");
    bool FitDisplay = true;
};

// Completed when the keys were looked up (found or not); otherwise one warning.
struct TShortPathResult : TToolRunResult {
    bool StartFound = false; // false: the start edit turns red (and the end is not looked up)
    bool EndFound = false;
    QString StartQuery, EndQuery; // the matched key texts
    TGIS_LayerVector* Route = nullptr;
    int Links = 0;
    bool Routed = false; // a route joins the two points
    // The route layer was drawn (routed or not): the window fits the view to it
    // (FitDisplay) or repaints.
    bool Drawn = false;
};

TShortPathResult RunShortPath(TGIS_Map& map, const TShortPathRequest& request);
// The sum of "GIS_LENGTH" over all the layer's shapes (the map only finds the layer).
double SumRouteLength(const TGIS_Map& map, const QString& layerName);
