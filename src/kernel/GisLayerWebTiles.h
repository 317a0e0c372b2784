#pragma once
// Raster layers of web map services, read through GDAL's WMS driver:
//   TGIS_LayerWebTiles  ".ttkwp" with Storage=WEBTILES: XYZ (or TMS) tiles
//   TGIS_LayerWMS       ".ttkwp" with Storage=WMS: GetMap images of a WMS
// The path is the ".ttkwp" file (or the same lines inline). Keys (names
// compare without case):
//   both       Url, Caption, Timeout (seconds, 10), MaxConnections (6)
//   WEBTILES   Url holds {x} {y} {z} (or ${x} ${y} ${z}); Scheme "XYZ" (rows
//              from the north, the default) or "TMS" (rows from the south);
//              MaxZoom (19), TileSize (256); always Web Mercator (EPSG:3857)
//   WMS        Layers, Styles, Version ("1.1.1" or "1.3.0"), CRS (or SRS;
//              "EPSG:3857"), ImageFormat ("image/png"), Transparent ("True"),
//              BBox "minx,miny,maxx,maxy" in that system (its whole area)
//
// Network rule (the same as the WMTS layer's): addresses must pass
// platform::IsPermittedRemoteAddress (https, with GDAL's curl verifying the
// certificate; http only to this computer). Open sends nothing: it only
// checks the definition. Tiles are fetched by the render worker, so the map
// never waits on the network; they are kept on disk below the user's tile
// cache (GisWmtsTileCacheFolder, shared with the WMTS layer). A server that
// does not answer or answers with an error leaves those tiles blank and the
// drawing reports one error for the layer, never one per tile.
//
// UI thread only, like every layer.

#include "kernel/GisLayerPixel.h"

#include <QString>

class TGIS_LayerDefinition;

class TGIS_LayerWebTiles : public TGIS_LayerPixel {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerWebTiles"); }
    // False with LastError() (Japanese) for a definition that cannot be used.
    bool Open() override;
    bool ReOpen() override { return Open(); }

    // The GDAL service description made of a definition; empty with *error.
    static QString ServiceDescription(const TGIS_LayerDefinition& def, QString* error);
};

class TGIS_LayerWMS : public TGIS_LayerPixel {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerWMS"); }
    bool Open() override;
    bool ReOpen() override { return Open(); }

    static QString ServiceDescription(const TGIS_LayerDefinition& def, QString* error);
};
