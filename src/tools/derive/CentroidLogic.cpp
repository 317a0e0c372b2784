/*
 * Turns the polygons of one vector layer into points of another. The names of the request are
 * checked first, then the source is looked up and the output layer is found or made, and one loop
 * over the matching shapes creates the points. The early returns leave a warning in the result and
 * Completed unset. Once the loop has begun it is left with break, so that the unlocking and the
 * new extent at the end still happen.
 */
#include "tools/derive/CentroidLogic.h"

#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"
#include "tools/ToolRun.h"

namespace {

// Width and decimals come from the type alone, not from the source column: a Float gets 10 and 4,
// a Number 10 and 0, a String 255 and 0.
void carriedField(TGIS_FieldType type, int& width, int& decimals)
{
    decimals = 0;
    switch (type) {
    case TGIS_FieldType::Number: width = 10; break;
    case TGIS_FieldType::Float: width = 10; decimals = 4; break;
    case TGIS_FieldType::Boolean: width = 10; break;
    default: width = 255; break; // String, Date
    }
}

} // namespace

TCentroidResult CreateCentroids(TGIS_Map& map, const TCentroidRequest& request, TGIS_Feedback& feedback)
{
    TCentroidResult result;
    if (request.LayerName.isEmpty()) {
        result.Warn(QStringLiteral("対象レイヤー名を設定してください"));
        return result;
    }
    if (request.OutLayerName.isEmpty()) {
        result.Warn(QStringLiteral("出力レイヤー名を設定してください"));
        return result;
    }
    TGIS_LayerVector* source = nullptr;
    if (FindVectorLayer(source, map, request.LayerName, TVectorLayerUse::Read) < 0 || !source) {
        result.Warn(QStringLiteral("対象レイヤー名を設定してください"));
        return result;
    }
    TGIS_LayerVector* out = nullptr;
    const bool made = EnsureTempLayer(out, map, request.OutLayerName);
    // With out == source the loop below would add points to the very layer it is walking.
    if (!out || out->IsReadOnly() || out == source) {
        result.Warn(QStringLiteral("出力レイヤー名を設定してください"));
        return result;
    }
    result.Layer = out;
    const QString field = request.FieldName;
    if (made) {
        out->SetDefaultShapeType(TGIS_ShapeType::Point);
        if (!out->CS())
            out->SetCS(map.CS());
        out->Params().Marker.Color = request.PointColor;
        // Text that FromText cannot read leaves the layer's own marker size in place.
        if (auto size = TGIS_ParamSize::FromText(request.PointSize.trimmed()))
            out->Params().Marker.Size = *size;
        if (!field.isEmpty()) {
            TGIS_FieldType type = TGIS_FieldType::String;
            const int index = FindFieldIndex(type, *source, field);
            if (index < 0) {
                result.Warn(QStringLiteral("指定したフィールドがレイヤー内にありません"));
                return result;
            }
            int width = 0, decimals = 0;
            carriedField(type, width, decimals);
            out->AddField(source->FieldInfo(index).Name, type, width, decimals);
        }
    }
    // On a reused layer the values are carried only when it already has a field of this name;
    // otherwise the points are added without attributes.
    const bool carry = !field.isEmpty() && out->FindField(field) >= 0;
    const TGIS_CSCoordinateSystemPtr target = out->CS();
    // A missing system on either side counts as the same system, so the coordinates are then taken
    // over unconverted.
    const bool sameCS = !target || !source->CS() || source->CS()->SameDefinition(*target);
    feedback.Start(source->GetLastUid());
    out->Lock();
    for (TGIS_Shape* shape : source->Loop(source->Extent(), request.Query)) {
        if (!ReportProgressAt(feedback, shape->Uid()))
            break;
        if (shape->ShapeType() != TGIS_ShapeType::Polygon)
            continue;
        std::unique_ptr<TGIS_Shape> moved;
        // A polygon that cannot be converted to the output's system is passed over and not
        // counted.
        if (!sameCS && !(moved = shape->CreateCopyCS(target)))
            continue;
        const TGIS_Point p = (moved ? *moved : *shape).PointOnShape();
        TGIS_Shape* point = out->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XY);
        if (!point)
            break;
        point->AddPart();
        point->AddPoint(p);
        if (carry)
            point->SetField(field, shape->GetField(field));
        ++result.Points;
    }
    out->Unlock();
    out->RecalcExtent();
    // The query's error becomes a warning only when no point was made; after even one point the
    // run counts as completed.
    if (!source->LastQueryError().isEmpty() && result.Points == 0)
        result.Warn(source->LastQueryError());
    result.Completed = result.Issues.isEmpty();
    return result;
}
