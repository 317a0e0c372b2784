#pragma once
// The dissolve without widgets: the shapes of a layer of a map that share a
// value of a field are united into one shape of a new in-memory layer, with
// the value and the sums of chosen numeric fields.
//
// Grouping is one pass over the layer by the value's text form, in first-seen
// order; values never go into a query text, so quotes in them are harmless. A
// shape whose value is NULL joins no group (a query for the value would not
// find it) but its value still counts as one of the distinct values; sums leave
// NULL values out. The groups are united by the kernel's overlay engine on
// every core. The run shows no box: it returns its messages, which the dialog
// shows.
//
// The run touches no view: a viewer showing the map hears of the new layer
// from the map, and its dialog repaints the whole map after the run.
//
// UI thread only (the map's layers are).

#include "tools/ToolRun.h"

#include <QStringList>

class TGIS_Feedback;
class TGIS_Map;

struct TDissolveParams {
    QString SourceLayer;
    QString UnionField;
    // Checked sum fields in list order.
    QStringList SumFields;
    // As typed; blank gives "RESULT".
    QString ResultName;
    int Threads = 0; // 0: every core
};

class TDissolveLogic {
public:
    // The source comes from the map and the result goes to it; the busy
    // stage ("部分統合中..."), the progress of the two passes and the user's
    // stop go through the feedback: pass 1 gathers the values (up to the
    // source's last uid), pass 2 unites the groups (also the busy stage's
    // progress). Both must outlive the logic.
    TDissolveLogic(TGIS_Map& map, TGIS_Feedback& feedback) : m_map(map), m_feedback(feedback) {}

    // The run of "実行" with its checks. Completed when the result layer was
    // added; the issues are the messages in order.
    TToolRunResult Run(const TDissolveParams& params);
    // The layer name a result gets: the trimmed text, or "RESULT" when blank.
    static QString EffectiveName(const QString& typed);

private:
    bool runSteps(const TDissolveParams& params);
    // Both passes done with (the run's end, or its stop).
    void clearPasses();
    TGIS_Map& m_map;
    TGIS_Feedback& m_feedback;
    TToolRunResult m_run; // of the run going on
};
