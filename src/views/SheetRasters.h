#pragma once
// Aerial photographs by map sheet: the images of the map sheets that meet the view
// are shown as raster layers; a click picks one sheet (ATTACH_RASTER_SINGLE_IN_POLYGON).
//
// The photo display itself is not built yet: AttachRasterMouseDown and
// AutoDisplaySheetRasters do nothing.

#include "shared/ViewerEventBus.h"

#include <QString>

class TGIS_ViewerWnd;

// One photo set's values, as the main window reads them from the options.
struct TSheetRasterRequest {
    QString sheetLayer;     // the sheet-index layer
    QString sheetField;     // its sheet-number field
    int flag = 1;
    QString folder;         // where the images are
    QString caption;        // "航空写真１" or "航空写真２"
    bool showInLegend = false;
    int scale = 1;          // display scale limit
    QString extension;      // upper-case, "JPG" by default
    QString pixelZone1;
    QString pixelZone2;
    int red = 0;            // transparent pixel colour
    int green = 0;
    int blue = 0;
    int transparency = 100;
    bool clearOutOfView = false;
};

void AttachRasterMouseDown(ToolEvent& ev);

void AutoDisplaySheetRasters(TGIS_ViewerWnd* viewer, const TSheetRasterRequest& request);
// Remove the JPEG (TIFF) raster layers from the viewer, from the last layer to the first.
void RemoveJpgLayers(TGIS_ViewerWnd* viewer);
void RemoveTiffLayers(TGIS_ViewerWnd* viewer);
