#pragma once
// A layer sink without a viewer: keeps every layer a DM, VRX, NIF2 or PTG import
// hands over, in the order they came, so that a check, a benchmark or a test can
// read a file into layers of its own. Finding a layer by name looks in the list
// (exactly for the DM reader, without regard to case for the others, as the
// map's sink does); progress goes to the feedback given, if any; colours and
// symbols are each sink's defaults (a class made from this one that overrides
// one of them answers for both).

#include "data/formats/DMBuilder.h"
#include "data/formats/LayerImportSink.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TGIS_LayerVector;

namespace exchange {

class ImportedLayerList : public dm::DMLayerSink, public LayerImportSink {
public:
    ~ImportedLayerList() override;

    TGIS_LayerVector* findLayer(const QString& name) override;
    TGIS_LayerVector* findVectorLayer(const QString& name) override;
    // Appends the layers; the group name is not kept.
    void addLayers(const QString& groupName, std::vector<std::unique_ptr<TGIS_LayerVector>> made) override;

    TGIS_Feedback* feedback() override { return progress; }

    // The kept layers' names, in order.
    QStringList layerNames() const;

    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;
    // Where the reads report how far they are; null: nowhere.
    TGIS_Feedback* progress = nullptr;
};

} // namespace exchange
