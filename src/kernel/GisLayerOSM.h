#pragma once
// TGIS_LayerOSM: an OpenStreetMap extract (".osm" XML or ".pbf") as one
// compound layer. GDAL's OSM driver splits the file into its own layers
// (points, lines, multilinestrings, multipolygons, other_relations); each
// becomes a read-only vector sub-layer, shown as a child node in the legend
// and drawn in that order. The compound layer's extent is theirs together.
//
// UI thread only, like every layer.

#include "kernel/GisLayer.h"

#include <memory>
#include <vector>

class TGIS_LayerVector;

class TGIS_LayerOSM : public TGIS_Layer {
public:
    TGIS_LayerOSM();
    ~TGIS_LayerOSM() override;

    QString ClassName() const override { return QStringLiteral("TGIS_LayerOSM"); }
    QList<TGIS_Layer*> SubLayers() const override;
    TGIS_Extent Extent() const override;
    void RecalcExtent() override;

    // Reads every layer of the file at Path(). False with LastError() set when
    // the file cannot be read; the layer then holds no sub-layers.
    bool Open() override;
    bool ReOpen() override;

    // The sub-layer read from the file's layer of that name ("points", ...); null when none.
    TGIS_LayerVector* SubLayer(const QString& fileLayer) const;

private:
    std::vector<std::unique_ptr<TGIS_LayerVector>> m_parts;
    QStringList m_fileLayers;
};
