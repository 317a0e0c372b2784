#include "views/SheetRasters.h"

#include "kernel/GisLayer.h"
#include "kernel/widgets/GisViewerWnd.h"

namespace {

void removeByClass(TGIS_ViewerWnd* viewer, QLatin1StringView className)
{
    if (!viewer)
        return;
    for (int i = viewer->LayerCount() - 1; i >= 0; --i) {
        TGIS_Layer* layer = viewer->Layer(i);
        if (layer && layer->ClassName() == className)
            viewer->Delete(layer);
    }
}

} // namespace

void AttachRasterMouseDown(ToolEvent&) {}

void AutoDisplaySheetRasters(TGIS_ViewerWnd*, const TSheetRasterRequest&) {}

void RemoveJpgLayers(TGIS_ViewerWnd* viewer)
{
    removeByClass(viewer, QLatin1StringView("TGIS_LayerJPG"));
}

void RemoveTiffLayers(TGIS_ViewerWnd* viewer)
{
    removeByClass(viewer, QLatin1StringView("TGIS_LayerTIFF"));
}
