#pragma once
// Coordinate scaling without widgets: a copy of a layer with every X, Y and Z
// multiplied by its own factor, written as a shapefile (CP932, with .cpg)
// beside the source as <source>_<suffix>.shp and optionally added to the
// map. The shapefile is written aside and swapped in, so a failure keeps an
// older file. The run shows no box: it returns its messages.
//
// The type of the layer's last shape decides: Point (every shape becomes a
// point at its first vertex) or Arc, Polygon, MultiPatch (shapes keep their
// own type and parts). UI thread only (the map's layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QString>

#include <memory>
#include <optional>

class TGIS_LayerVector;
class TGIS_Map;

struct TMagnificationRequest {
    double FactorX = 0.1;
    double FactorY = 0.1;
    double FactorZ = 0.1;
    bool ThreeD = false;
    QString Suffix = QStringLiteral("変更済");
};

inline const QString kMagnificationUnsupported =
    QStringLiteral("未対応の要素タイプです（ポイント、ライン、ポリゴンのみ対応しています）");

// The scaled in-memory copy (named <source name without extension>_<suffix>);
// null with the message in *error for an empty layer or an unsupported type.
std::unique_ptr<TGIS_LayerVector> ScaleLayerCoordinates(const TGIS_LayerVector& source,
                                                        const TMagnificationRequest& request, QString* error);
// The shapefile path beside the source; empty for a layer without a file.
QString MagnifiedLayerPath(const TGIS_LayerVector& source, const QString& suffix);
inline const QString kMagnificationMixed =
    QStringLiteral("ラインとポリゴンが混在しています。最後の図形と同じ種類の図形だけを書き出します");

// A factor as typed: the user's locale or "."; nullopt when it is no number.
std::optional<double> MagnificationFactor(const QString& text);

// Completed with the path written. Its issues: kMagnificationMixed when the
// layer holds both lines and polygons (the run goes on), then the failure's
// message when it could not write.
struct TMagnificationResult : TToolRunResult {
    QString Path;
};

// Scales and writes; with autoRead the written layer is added to the map.
TMagnificationResult ChangeMagnification(TGIS_Map& map, const TGIS_LayerVector& source,
                                         const TMagnificationRequest& request, bool autoRead);
