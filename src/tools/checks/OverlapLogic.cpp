/*
 * Copies input shapes that partly overlap overlay shapes into an output layer. Layers, output name
 * and queries are all tested first, so that a warning leaves the map untouched; only then is the
 * output layer obtained and given the input's field structure. The main loop walks the overlay
 * shapes, and an inner loop takes candidates from the input layer by extent, then by exact
 * relation.
 */
#include "tools/checks/OverlapLogic.h"

#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"

namespace {

// With an overlay square from 0 to 10 on both axes, an input square from 8 to 12 matches. One from
// 2 to 4 does not, as none of its interior lies outside the overlay, and neither does an identical
// square.
const QString kOverlapPattern = QStringLiteral("T*T***T");

TGIS_LayerVector* vectorLayer(TGIS_Map& map, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    TGIS_Layer* l = map.Get(name);
    return l && l->IsVector() ? static_cast<TGIS_LayerVector*>(l) : nullptr;
}

} // namespace

TOverlapResult RunOverlapSelection(TGIS_Map& map, const TOverlapParams& p, TGIS_Feedback& feedback)
{
    TOverlapResult result;
    TGIS_LayerVector* overlay = vectorLayer(map, p.OverlayLayer);
    TGIS_LayerVector* input = vectorLayer(map, p.InputLayer);
    if (!input) {
        result.Warn(kOverlapNoInput);
        return result;
    }
    if (!overlay) {
        result.Warn(kOverlapNoOverlay);
        return result;
    }
    if (p.OutLayer.isEmpty()) {
        result.Warn(kOverlapNoOutput);
        return result;
    }
    // Both queries are tried before anything changes.
    for (const auto& [layer, query] : {std::pair{overlay, p.OverlayQuery}, std::pair{input, p.InputQuery}}) {
        QString error;
        if (!query.isEmpty() && !layer->PreparedQuery(query, &error)) {
            result.Warn(error);
            return result;
        }
    }
    TGIS_LayerVector* out = nullptr;
    // A new output layer holds copies of the input's shapes, so it takes the input's system.
    if (EnsureTempLayer(out, map, p.OutLayer) && out)
        out->SetCS(input->CS());
    if (!out || out->IsReadOnly())
        return result;
    // The fields must exist in the output layer before CopyFields below can fill them.
    out->ImportStructure(*input);

    int copied = 0;
    feedback.BeginStage(kOverlapTitle);
    // Progress is measured in UIDs, not in shapes handled, so it can jump where UIDs are missing
    // or the query leaves shapes out.
    feedback.Start(overlay->GetLastUid());
    out->Lock();
    for (TGIS_Shape* o : overlay->Loop(overlay->Extent(), p.OverlayQuery)) {
        // A stop leaves only the loop, so Unlock and EndStage still run and the result is marked
        // completed.
        if (!ReportProgressAt(feedback, o->Uid()))
            break;
        std::unique_ptr<TGIS_Shape> shape = o->CreateCopyCS(input->CS());
        if (!shape || shape->GetNumPoints() == 0)
            continue;
        // Prepared once for each overlay shape, then tested against all of its candidates.
        TGIS_PreparedShape prepared(*shape);
        if (!prepared.IsPrepared())
            continue;
        for (TGIS_Shape* candidate : input->Loop(shape->Extent(), p.InputQuery)) {
            if (!prepared.Test(*candidate, TGIS_TopologyRelation::Intersects) ||
                !prepared.Relate(*candidate, kOverlapPattern))
                continue;
            TGIS_Shape* copy = out->CreateShape(candidate->ShapeType(), candidate->Dimension());
            if (!copy)
                continue;
            copy->CopyGeometry(*candidate);
            copy->CopyFields(*candidate);
            copy->Invalidate();
            // Counts copies, not distinct input shapes: one that overlaps two overlay shapes is
            // copied and counted twice.
            ++copied;
        }
    }
    out->Unlock();
    feedback.EndStage();
    result.Copied = copied;
    result.Completed = true;
    return result;
}
