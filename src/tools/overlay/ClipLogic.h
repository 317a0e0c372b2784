#pragma once
// The clip without widgets: the shapes of one or several vector layers of a
// map cut by the union of the polygons of a clipping-frame layer, one new
// layer "<input>_clip" per input layer, added to the map and optionally
// saved. Also the layer lookup and the save that the intersect uses.
//
// The geometry runs in the kernel's overlay engine (GisOverlay.h) on every
// core; the feedback the run is given shows its progress and may stop it. A
// cancelled or failed layer adds nothing. A frame polygon that is not a valid
// shape is left out of the frame, and the completion message names it;
// messages never carry the geometry library's own text. The run shows no box:
// it returns its messages, which the dialog shows.
//
// The run touches no view: a viewer showing the map hears of the new layers
// from the map, and its dialog repaints the whole map after the run.
//
// UI thread only (the map's layers are).

#include "kernel/GisOverlay.h"
#include "tools/ToolRun.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TGIS_Feedback;
class TGIS_LayerVector;
struct TGIS_LayerVectorSnapshot;
class TGIS_Map;
class TGIS_ViewerWnd;

// The map's vector layer of the name (first match ignoring case); null for
// an empty name, no such layer or a layer of another kind.
TGIS_LayerVector* vectorLayerNamed(TGIS_Map* map, const QString& name);
// GisSaveLayerAs (kernel/GisLayerFiles.h) for a map: the map's layer named
// after the file (its file name) is removed before the swap; a null map
// holds none.
bool saveLayerAs(TGIS_Map* map, std::unique_ptr<TGIS_LayerVector>& layer, const QString& path, bool replace,
                 QString* error = nullptr);
// The same for the viewer's map, for callers that still hold the viewer; a
// null viewer holds none. It is defined with the dialogs (ClipFrm.cpp), so
// that this unit needs no widget header.
bool saveLayerAs(TGIS_ViewerWnd* viewer, std::unique_ptr<TGIS_LayerVector>& layer, const QString& path, bool replace,
                 QString* error = nullptr);

// Frame polygons that are not valid shapes (a bow-tie, a ring crossing itself)
// cannot cut: they are taken out of the list, and each is named in the lines
// returned ("UID n：why", in the list's order).
QStringList TakeOutInvalidFramePolygons(std::vector<const TGIS_Shape*>& polygons);
// The engine's message in the system's own words: the kernel's overlay
// messages give the geometry library's text after a full-width colon, which
// is left out.
QString ClipFailureText(const QString& engineError);

struct TClipParams {
    // Input layer names in order (one outside the multi-layer mode).
    QStringList InputLayers;
    bool InputOnlySelected = false;
    QString ClippingLayer;
    bool ClippingOnlySelected = false;
    bool MultiLayer = false;
    bool Save = false;
    // The output file, or the output folder in the multi-layer mode.
    QString Path;
    // Worker threads of the overlay engine (0: every core).
    int Threads = 0;
};

class TClipLogic {
public:
    // The layers come from the map and the outputs go to it; the busy
    // stages ("切出中...") and the user's stop go through the feedback. Both
    // must outlive the logic.
    TClipLogic(TGIS_Map& map, TGIS_Feedback& feedback) : m_map(map), m_feedback(feedback) {}

    // The whole run of "実行" with its checks. Completed when it got to the
    // completion message ("処理完了"); the issues are the messages in order.
    TToolRunResult Run(const TClipParams& params);

private:
    bool runSteps(const TClipParams& params);

    // The union of the frame layer's polygons (only the selected ones when
    // asked) in a temporary layer of the frame's system; null after the message.
    // The frame layer's polygons united (on the given number of threads, 0: all cores).
    std::unique_ptr<TGIS_LayerVector> makeUnion(const TGIS_LayerVector& frame, bool onlySelected, int threads);
    // The same union as a clipping frame (GisMakeClipFrame), for inputs in the
    // frame layer's system; null after the same messages.
    std::unique_ptr<TGIS_ClipFrame> makeFrame(const TGIS_LayerVector& frame, bool onlySelected, int threads);
    // Cuts the input by the union into a new layer "<input>_clip" (an earlier
    // one is removed from the map first). False when the user stopped it or
    // the engine failed (after its message); output is then empty.
    bool clipLayers(const TGIS_LayerVector& input, const TGIS_LayerVector& unionLayer, bool onlySelected,
                    std::unique_ptr<TGIS_LayerVector>& output, int threads = 0);
    // The same by a clipping frame of makeFrame (in the input's system).
    bool clipLayers(const TGIS_LayerVector& input, const TGIS_ClipFrame& frame, bool onlySelected,
                    std::unique_ptr<TGIS_LayerVector>& output, int threads = 0);

    using ClipRun = std::function<TGIS_ClipResult(const std::vector<const TGIS_Shape*>&, const TGIS_OverlayOptions&)>;
    // clipLayers with the frame's own steps: ready gives false after its
    // message (the clip then does not run), run cuts the input's shapes.
    bool clipInto(const TGIS_LayerVector& input, bool onlySelected, std::unique_ptr<TGIS_LayerVector>& output,
                  int threads, const std::function<bool()>& ready, const ClipRun& run);

    // call(options) in the busy stage "切出中..." on the threads, reporting to
    // the run's feedback; gives what call gives.
    template <typename Call>
    auto inStage(int threads, Call&& call);

    // The frame polygons of the frame's layer, without the invalid ones, which
    // are noted in m_frameSkipped; empty after the message.
    std::vector<const TGIS_Shape*> usableFramePolygons(const TGIS_LayerVector& frame,
                                                       const TGIS_LayerVectorSnapshot& snap, bool onlySelected);

    TGIS_Map& m_map;
    TGIS_Feedback& m_feedback;
    TToolRunResult m_run; // of the run going on
    QStringList m_frameSkipped;
};
