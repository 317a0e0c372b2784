#pragma once
// Centroids without widgets: CreateCentroids puts one point inside every
// polygon of a layer (GEOS's point on surface, not the centre of mass) that
// matches the query into an in-memory point layer, optionally carrying one
// field of the polygon.
//
// The output layer is styled, and gets the carried field, only when it is made;
// later runs add points to it. Points are in the output layer's system. The
// run reports each shape it meets (its UID of the last UID) to the feedback as
// it is due and ends early when the feedback is cancelled; it shows no box:
// a refusal comes back as a warning of the result.
//
// UI thread only (the map's layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QString>

class TGIS_Feedback;
class TGIS_LayerVector;
class TGIS_Map;

struct TCentroidRequest {
    QString LayerName;
    QString Query;
    QString FieldName;                                 // empty: no field carried
    QString OutLayerName = QStringLiteral("_centroid");
    TGIS_Color PointColor = GisColorFromRGB(255, 0, 0);
    QString PointSize = QStringLiteral("SIZE:5pt");
};

// Completed, with no issue, when the points were added (a stop keeps those
// added so far); otherwise not completed with one warning.
struct TCentroidResult : TToolRunResult {
    TGIS_LayerVector* Layer = nullptr;
    int Points = 0;
};

TCentroidResult CreateCentroids(TGIS_Map& map, const TCentroidRequest& request, TGIS_Feedback& feedback);
