#pragma once
// The intersect without widgets: every shape of an input layer of a map
// intersected with every shape of an overlay layer whose extent meets it, into
// a new layer "<input>_<overlay>_intersect" with the fields of both layers and
// three area fields, added to the map and optionally saved.
//
// The overlay shapes are taken into the input layer's coordinate system first
// (as the clip does), so two layers in different systems meet where they lie.
// The pairs run in the kernel's overlay engine on every core, candidates from
// an R-tree over the overlay's extents; the output keeps the serial order
// (input shape by input shape, overlay shapes in layer order). The run shows
// no box: it returns its messages, which the dialog shows.
//
// The run touches no view: a viewer showing the map hears of the new layer
// from the map, and its dialog repaints the whole map after the run.
//
// UI thread only (the map's layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QStringList>

#include <memory>

class TGIS_Feedback;
class TGIS_LayerVector;
class TGIS_Map;

// The output types offered for two layers' default shape types: "POINT"
// always, "LINE" when neither is Point and either is Arc or both are Polygon,
// "POLYGON" when both are Polygon.
QStringList intersectOutputTypes(TGIS_ShapeType input, TGIS_ShapeType overlay);

struct TIntersectParams {
    QString InputLayer;
    bool InputOnlySelected = false;
    QString OverlayLayer;
    bool OverlayOnlySelected = false;
    // "POINT", "LINE" or "POLYGON"; empty when none is chosen.
    QString OutputType;
    bool Save = false;
    QString Path;
    int Threads = 0; // 0: every core
};

class TIntersectLogic {
public:
    // The layers come from the map and the output goes to it; the busy
    // stage ("インターセクト中...") and the user's stop go through the
    // feedback. Both must outlive the logic.
    TIntersectLogic(TGIS_Map& map, TGIS_Feedback& feedback) : m_map(map), m_feedback(feedback) {}

    // The run of "実行" with its checks. Completed when the output layer was
    // added (the dialog then closes); the issues are the messages in order.
    TToolRunResult Run(const TIntersectParams& params);

private:
    bool runSteps(const TIntersectParams& params);
    // Builds the output layer. False when the user stopped the run or the
    // engine failed (*error then says why); output is then empty.
    bool intersectLayers(const TGIS_LayerVector& input, const TGIS_LayerVector& overlay, const TIntersectParams& params,
                         std::unique_ptr<TGIS_LayerVector>& output, QString* error = nullptr);

    TGIS_Map& m_map;
    TGIS_Feedback& m_feedback;
    TToolRunResult m_run; // of the run going on
};
