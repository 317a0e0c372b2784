#pragma once
// The export dialog's writers for the GIS formats: each ticked layer of an
// editable vector class is copied into memory (whole, or through the clip
// step) and written by the kernel's storage as a shapefile (CP932), DXF,
// MapInfo MIF, KML or GML file in the output folder, or all layers into one
// VRX file. Access files cannot be written here: those formats refuse.
//
// Output names are made from layer names and always stay inside the folder.
// A layer that cannot be written does not stop the others; every failure is
// gathered in the outcome for one summary.
//
// Threading: UI thread.

#include "data/exchange/LayerExportCommon.h"

#include <QString>
#include <QStringList>

namespace layerexport {

enum class TGisTarget { Shape, Dxf, Mif, Kml, Gml };

struct TExportOutcome {
    bool ok = true;
    int written = 0;
    // One line per layer or file that failed, and per note of a written file
    // (field names the format could not spell and what they became).
    QStringList problems;
};

// What every writer of one export receives besides its own options.
struct TExportRun {
    QString output;          // folder, or the file of the single-file formats
    TExportClip clip;        // empty: whole layers
    QString query;
    TExportLayerLookup lookup;
    QList<TExportLayerNode> tree;
    int polygonNumber = 1;
    int polygonTotal = 1;
    TExportProgress* progress = nullptr;
};

// The file a layer is written to: the shapefile keeps the layer's name (made
// one plain name); the other formats use the layer file name rules ("-" to
// "_", "_" before a leading digit). Empty when the name leaves nothing.
QString GisTargetFile(TGisTarget target, const QString& folder, const QString& layerName);

TExportOutcome ExportLayersToGisFormat(TGisTarget target, const TExportRun& run);

// All ticked layers into the one VRX file run.output (an existing file is
// replaced). mode 0 writes the coordinates as they are (the EPSG code is then
// ignored), 1 projected to latitude/longitude, 2 the other way.
TExportOutcome ExportLayersToVRX(const TExportRun& run, bool reverseXY, int epsg, int mode);

// "出力中..." or "出力中...(number/total)" when the total is 2 or more.
QString ExportProgressMessage(int number, int total);

} // namespace layerexport
