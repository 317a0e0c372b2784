#pragma once
// Where the VRX, NIF2 and PTG readers hand what they build: the viewer's layers
// and its legend hierarchy, reached through this narrow interface so the readers
// never see the main window. The formats' importers (ProgramFileFormats) put it
// on the import job's sink, which the file opener gives; tests use a list.
//
// Threading: UI thread, like the layers it takes.

#include "kernel/GisTypes.h"

#include <QString>

#include <memory>
#include <vector>

class TGIS_Feedback;
class TGIS_LayerVector;

namespace exchange {

class LayerImportSink {
public:
    virtual ~LayerImportSink() = default;

    // FindVectorLayer: a vector layer already in the viewer whose name equals this
    // one without regard to case; null when none. New shapes may be added to it.
    virtual TGIS_LayerVector* findVectorLayer(const QString& name) = 0;
    // Takes the layers one import made, in the order they were made, into the
    // viewer and into a new hierarchy group of that name. Called once per import,
    // also with no layers (the group is then made empty).
    virtual void addLayers(const QString& groupName, std::vector<std::unique_ptr<TGIS_LayerVector>> layers) = 0;

    // RandomColor: a new opaque colour for a layer, each channel 1 to 254.
    virtual TGIS_Color randomColor();
    // GetDefaultPolygonPattern: the fill pattern of imported areas.
    virtual TGIS_BrushStyle defaultPolygonPattern() { return TGIS_BrushStyle::Solid; }

    // Where the read tells how far it is (ReaderProgress.h); null: nowhere.
    virtual TGIS_Feedback* feedback() { return nullptr; }
};

} // namespace exchange
