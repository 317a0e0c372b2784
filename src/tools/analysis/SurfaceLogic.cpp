/*
 * Builds a Voronoi or Delaunay layer from a source layer of the map, styles it by cell area and
 * hands it to the map. The new layer stays outside the map until it is complete, so an early
 * return discards it and leaves the map as it was.
 */
#include "tools/analysis/SurfaceLogic.h"

#include "kernel/GisLayerSurface.h"
#include "kernel/GisParams.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"


TSurfaceResult CreateSurfaceLayer(TGIS_Map& map, const QString& sourceName, const QString& outName,
                                  bool delaunay, double maximum, double minimum)
{
    TSurfaceResult result;
    TGIS_LayerVector* source = nullptr;
    if (FindVectorLayer(source, map, sourceName) < 0 || !source)
        return result;
    // Checked before the import, so a name already taken costs no computation.
    if (map.Get(outName)) {
        result.Warn(QStringLiteral("出力レイヤーは既に存在しています"));
        return result;
    }
    std::unique_ptr<TGIS_LayerSurface> layer;
    if (delaunay)
        layer = std::make_unique<TGIS_LayerDelaunay>();
    else
        layer = std::make_unique<TGIS_LayerVoronoi>();
    layer->SetName(outName);
    // Every shape of the source: the surface must not depend on what is in view.
    if (!layer->ImportLayer(*source, GisWholeWorld(), TGIS_ShapeType::Unknown, QString(), false)) {
        if (!layer->LastError().isEmpty())
            result.Warn(layer->LastError());
        return result;
    }
    result.Points = layer->SiteCount();
    layer->SetTransparency(60);
    TGIS_ParamsSectionVector& sec = layer->Params();
    sec.Area.Color.FromRenderer = true;
    sec.Render.Expression = QStringLiteral("GIS_AREA");
    sec.Render.MinVal = minimum;
    sec.Render.MaxVal = maximum;
    sec.Render.StartColor = TGIS_Color(0xFFFFFFFF);
    if (delaunay) {
        sec.Render.EndColor = TGIS_Color(0xFF0000FF);
        // With the range from SurfaceLogic.h each step covers (1,300,000,000 - 10,000,000) / 10 =
        // 129,000,000 of area.
        sec.Render.Zones = 10;
        // The colour where no render section applies; fully transparent.
        sec.Area.Color.Value = TGIS_Color(0x00FF9933);
    } else {
        sec.Render.EndColor = TGIS_Color(0xFFFF0000);
    }
    // The map owns the layer from here on; Layer is only a pointer to it.
    result.Layer = static_cast<TGIS_LayerVector*>(map.Add(std::move(layer)));
    result.Completed = result.Layer != nullptr;
    if (result.Completed)
        result.Info(kSurfaceDone);
    return result;
}
