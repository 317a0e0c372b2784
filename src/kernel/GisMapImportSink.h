#pragma once
// TGIS_MapImportSink: the map's own sink for the importers of the format list
// (TGIS_FileFormat::Import, kernel/GisStorage.h). The layers a read makes go
// into the map and into its legend group of the name the reader gives; a read
// that adds shapes to a layer the map has finds it here. Nothing of a window:
// a viewer that shows the map only redraws once the read is over.
//
// The program says what is not the reader's to decide: the names of the
// layers it keeps for itself (a read never fills one of them), the colour of
// each new layer and the fill of the areas read. Left unset, the reader's own
// colours and fill stay and every name is the reader's to fill.
//
// UI thread only, like the map.

#include "kernel/GisStorage.h"

#include <functional>
#include <optional>

class TGIS_Map;

class TGIS_MapImportSink : public TGIS_FileImportSink {
public:
    explicit TGIS_MapImportSink(TGIS_Map& map) : m_map(map) {}

    // A layer the program keeps for itself (a system layer); null: none is.
    std::function<bool(const QString& name)> IsReservedName;
    // The colour of each new layer; null: the reader's own.
    std::function<TGIS_Color()> NewLayerColor;
    // The fill of the areas read; nullopt: the reader's own.
    std::optional<TGIS_BrushStyle> AreaPattern;

    TGIS_LayerVector* FindLayer(const QString& name, Qt::CaseSensitivity cs) override;
    // The layers are marked as not to be saved: they were read, not changed,
    // so a close or a project change must not write them as files of their own.
    void AddLayers(const QString& group, std::vector<std::unique_ptr<TGIS_LayerVector>> layers) override;
    QString UniqueLayerName(const QString& name) override;
    std::optional<TGIS_Color> LayerColor() override;
    std::optional<TGIS_BrushStyle> PolygonPattern() override { return AreaPattern; }

private:
    TGIS_Map& m_map;
};
