#pragma once
// The association without widgets ("関連付け"): one field value of the
// polygons of a source layer handed to the shapes of a target layer whose
// centroids lie inside them, the smallest polygons choosing first, each polygon
// giving its value to at most one target shape and each target shape taking at
// most one value. Also the run of "属性を関連付け": every shape of the
// copy-to layer takes the field value of the source shape it lies in (the
// smallest area when areas overlap), or, from a layer of points or lines, of
// the nearest source shape.
//
// The target centroids are taken into the source layer's coordinate system,
// so layers in different systems pair where they lie. Inside means strictly
// inside (GisPointInPolygon; a centroid on the outline is not in the polygon).
// Ties of equal area keep the source layer's order. Writing asks for the
// target layer's "modify_attribute" right first. The runs show no box: they
// return their messages, which the dialogs show.
//
// The runs touch no view: a viewer showing the map hears of the changed
// shapes from their layers, and the dialogs repaint the whole map after a run.
//
// UI thread only (the map's layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <functional>
#include <vector>

class TGIS_Feedback;
class TGIS_LayerVector;
class TGIS_Map;

struct TShapeItem {
    TGIS_Uid Uid = 0;
    double Area = 0.0;
    TGIS_Point Centroid;
};

// Appends one item per shape of the layer that matches the query (every shape
// for an empty query), in layer order. False with *error for a query the
// layer cannot use (nothing appended then).
bool CollectShapeItems(std::vector<TShapeItem>& items, const TGIS_LayerVector& layer, const QString& query,
                       QString* error = nullptr);

struct TCorrelateParams {
    // 0 "ポリゴンから重心", 1 "重心からポリゴン".
    int Direction = 0;
    QString SourceLayer;
    QString Query;
    QString Field;
    QString TargetLayer;
};

class TCorrelateLogic {
public:
    // The layers come from the map; the pairing's reports, its two passes
    // and the user's stop go through the feedback: pass 1 the sources paired
    // (also the run's progress), pass 2 the targets (set to their number).
    // Both must outlive the logic.
    TCorrelateLogic(TGIS_Map& map, TGIS_Feedback& feedback) : m_map(map), m_feedback(feedback) {}

    // Step texts for the status bar. Optional.
    std::function<void(const QString&)> onStatus;

    // The run of "実行". Completed when it got to the completion message; the
    // issues are the messages in order.
    TToolRunResult Run(const TCorrelateParams& params);

private:
    bool runSteps(const TCorrelateParams& params);
    // The pairing over sorted source items: adds the field to the target layer
    // when missing (by the source field's type), then writes the values.
    // The number of values written; -1 when the field is in neither layer
    // (after the message), -2 when the right is refused (after its warning).
    int AssociateByCentroid(const std::vector<TShapeItem>& targets, const std::vector<TShapeItem>& sources,
                            TGIS_LayerVector& target, const QString& field, const TGIS_LayerVector& source);

    void status(const QString& text)
    {
        if (onStatus)
            onStatus(text);
    }
    TGIS_Map& m_map;
    TGIS_Feedback& m_feedback;
    TToolRunResult m_run; // of the run going on
};

struct TAddRelatedParams {
    QString SourceLayer; // 取得元のレイヤー
    QString Field;       // 取得元のフィールド
    QString TargetLayer; // コピー先のレイヤー
};
// The run of "属性を関連付け": the field is added to the target when it lacks
// it (by the source field's type); the step texts go to `status`, the end is
// told in a message. The number of shapes given a value; -1 for a choice that
// cannot run (after its message), -2 when the right is refused. The messages
// go to run, in order (Completed when it got to the end); the feedback hears
// a report every hundred shapes.
int AddRelatedAttributes(TGIS_Map& map, const TAddRelatedParams& params, TGIS_Feedback& feedback,
                         TToolRunResult& run, const std::function<void(const QString&)>& status = {});
