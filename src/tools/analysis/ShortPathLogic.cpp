/*
 * Finds a route between two keyed places on a line layer and draws it into a layer of the map.
 * RunShortPath checks the request, geocodes the start and then the end, asks TGIS_ShortestPath for
 * the links and copies their shapes into the layer that ensureRouteLayer finds or makes. The
 * result flags are set one by one along this path, so a caller can tell where it stopped.
 * SumRouteLength later finds that layer by name.
 */
#include "tools/analysis/ShortPathLogic.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisShortestPath.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"
#include "shared/core/vrlib.h"

namespace {

// The map owns the layer after Add, so the returned pointer must not be deleted. A layer found by
// name keeps the style and system it already has.
TGIS_LayerVector* ensureRouteLayer(TGIS_Map& map)
{
    TGIS_LayerVector* route = nullptr;
    if (FindVectorLayer(route, map, QString::fromLatin1(kRouteLayerName)) >= 0 && route)
        return route;
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QString::fromLatin1(kRouteLayerName));
    layer->SetCaption(QStringLiteral("最短経路"));
    layer->SetDefaultShapeType(TGIS_ShapeType::Arc);
    layer->SetUseConfig(false);
    TGIS_ParamsSectionVector& p = layer->Params();
    p.Line.Color = TGIS_Color(0xFFFF0000);
    p.Line.Width = TGIS_ParamSize::FromInt(-3);
    p.Marker.OutlineWidth = TGIS_ParamSize::FromInt(1);
    p.Marker.Size = TGIS_ParamSize::FromInt(-10);
    layer->SetCS(map.CS());
    return static_cast<TGIS_LayerVector*>(map.Add(std::move(layer)));
}

// A point of the source layer in the route layer's system; the point itself when
// either has no system or they agree.
TGIS_Point toRouteCS(const TGIS_Point& p, const TGIS_LayerVector& source, const TGIS_LayerVector& route)
{
    if (!source.CS() || !route.CS() || source.CS()->SameDefinition(*route.CS()))
        return p;
    TGIS_Point3D q{p.X, p.Y, 0.0};
    if (!TransformPoints(std::span<TGIS_Point3D>(&q, 1), *source.CS(), *route.CS()))
        return p;
    return {q.X, q.Y};
}

// The UIDs are gathered first because deleting inside the loop would change the list being walked.
void clearShapes(TGIS_LayerVector& layer)
{
    std::vector<TGIS_Uid> uids;
    for (const TGIS_Shape* s : layer.Loop())
        uids.push_back(s->Uid());
    for (TGIS_Uid u : uids)
        layer.DeleteShape(u);
}

} // namespace

TShortPathResult RunShortPath(TGIS_Map& map, const TShortPathRequest& r)
{
    TShortPathResult result;
    if (r.LayerName.isEmpty() || r.FieldName.isEmpty()) {
        result.Warn(QStringLiteral("対象のレイヤーとフィールドを正しく選択してください"));
        return result;
    }
    bool ok = false;
    const double offset = r.Offset.trimmed().toDouble(&ok);
    if (!ok) {
        result.Warn(QStringLiteral("'%1' は有効な浮動小数点数値ではありません").arg(r.Offset));
        return result;
    }
    TGIS_LayerVector* source = nullptr;
    if (FindVectorLayer(source, map, r.LayerName, TVectorLayerUse::Read) < 0 || !source) {
        result.Warn(QStringLiteral("対象レイヤーを正しく選択してください"));
        return result;
    }
    source->SetUseConfig(false);
    if (!r.Query.isEmpty())
        source->ParamsList().Add().Query = r.Query;
    TGIS_LayerVector* route = ensureRouteLayer(map);
    result.Route = route;

    // From here on a missing key is an outcome, not a refusal: the flags tell it and no warning is
    // added.
    result.Completed = true;
    TGIS_Geocoding geo(*source);
    geo.Offset = offset;
    geo.RoadName = r.FieldName;
    TGIS_ShortestPath rtr;
    rtr.LoadTheData(*source);
    rtr.RoadName = r.FieldName;
    rtr.CostModifiers[0] = 10.0 / 11.0;
    rtr.CostModifiers[1] = 10.0 / 11.0;

    if (geo.Parse(r.StartKey) == 0)
        return result;
    result.StartFound = true;
    result.StartQuery = geo.Query[0];
    // Copied out now, as the next Parse reuses the same geocoder. Of several matches the first is
    // taken.
    const TGIS_Point from = geo.Point[0];
    // An unknown key returns before clearShapes, so the previous route stays on the map.
    if (geo.Parse(r.EndKey) == 0)
        return result;
    result.EndFound = true;
    result.EndQuery = geo.Query[0];
    const TGIS_Point to = geo.Point[0];

    rtr.UpdateTheData();
    result.Routed = rtr.Find(from, to);

    route->Lock();
    clearShapes(*route);
    const TGIS_CSCoordinateSystemPtr cs = route->CS();
    // A missing system on either side counts as equal, the same rule as in toRouteCS, so lines and
    // end points land in the same coordinates.
    const bool sameCS = !cs || !source->CS() || source->CS()->SameDefinition(*cs);
    for (const TGIS_ShortestPathLink& link : rtr.Links()) {
        const TGIS_Shape* shape = link.Layer->GetShape(link.Uid);
        if (!shape)
            continue;
        // moved owns the reprojected copy and stays empty when the systems agree. Links counts the
        // shapes that were really added.
        std::unique_ptr<TGIS_Shape> moved;
        if (!sameCS && !(moved = shape->CreateCopyCS(cs)))
            continue;
        if (route->AddShape(moved ? *moved : *shape, false))
            ++result.Links;
    }
    TGIS_Shape* start = route->CreateShape(TGIS_ShapeType::Point);
    start->AddPart();
    start->AddPoint(toRouteCS(from, *source, *route));
    start->Params().Marker.Color = TGIS_Color(0xFF008000);
    TGIS_Shape* end = route->CreateShape(TGIS_ShapeType::Point);
    end->AddPart();
    end->AddPoint(toRouteCS(to, *source, *route));
    route->Unlock();
    // The window fits its view to this layer's extent, so it must cover the shapes just added.
    route->RecalcExtent();

    result.Drawn = true;
    return result;
}

// Gives 0.0 when the layer is not found, the same as for an empty one.
double SumRouteLength(const TGIS_Map& map, const QString& layerName)
{
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, map, layerName) < 0 || !layer)
        return 0.0;
    // Every link counts, in view or not: the route's length does not depend on
    // where the map is looking (with the fit off the route may lie outside it).
    double sum = 0.0;
    for (const TGIS_Shape* s : layer->Loop())
        sum += s->GetField(QStringLiteral("GIS_LENGTH")).toDouble();
    return sum;
}
