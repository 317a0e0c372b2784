#pragma once
// The kernel side shared by the VRX, NIF2 and PTG builders: making the in-memory
// layers they fill, setting a shape's values from a field table, and the layers
// of one import (found in the viewer or made anew) until they go to the sink.
//
// Threading: UI thread.

#include "data/formats/ExchangeCommon.h"

#include "kernel/GisTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TGIS_LayerVector;
class TGIS_ParamsSectionVector;
class TGIS_Shape;

namespace exchange {

class LayerImportSink;

TGIS_FieldType kernelFieldType(FieldKind kind);

// An empty in-memory layer named and captioned `name`, whose path is the shapefile
// of that name beside the source file (so a later save writes it there), with the
// fields in order and the code page (0 for none).
std::unique_ptr<TGIS_LayerVector> newImportLayer(const QString& name, const QString& sourcePath,
                                                 const QList<FieldDef>& fields, int codePage);

// Sets each field's value; fields the shape's layer does not have are passed over.
void setShapeValues(TGIS_Shape& shape, const QList<FieldDef>& fields, const QList<QVariant>& values);

// The layers one import works on. Lookups go to the layers made in this import
// first, then to the viewer through the sink; both ignore case.
class ImportLayers {
public:
    explicit ImportLayers(LayerImportSink& sink) : m_sink(sink) {}

    TGIS_LayerVector* find(const QString& name);
    // Keeps a new layer until handOver; returns it.
    TGIS_LayerVector* add(std::unique_ptr<TGIS_LayerVector> layer);
    // Gives the new layers, in the order they were made, to the sink with the group.
    void handOver(const QString& groupName);

    int createdCount() const { return int(m_created.size()); }

private:
    LayerImportSink& m_sink;
    std::vector<std::unique_ptr<TGIS_LayerVector>> m_created;
    QHash<QString, TGIS_LayerVector*> m_byName; // folded name -> new layer
};

// Shapes with their own style parameters. Readers give many shapes the same own
// style; made from one template per style, they share one copy of it (the
// kernel shares parameters copy-on-write) instead of one each.
class SharedShapeStyles {
public:
    SharedShapeStyles();
    ~SharedShapeStyles();
    SharedShapeStyles(const SharedShapeStyles&) = delete;
    SharedShapeStyles& operator=(const SharedShapeStyles&) = delete;

    // A new, empty shape of the layer (three-dimensional) whose own parameters are
    // the layer's current section as `style` changes it. `key` names the style
    // within the layer and type: the same key gives the same parameters.
    TGIS_Shape* create(TGIS_LayerVector& layer, TGIS_ShapeType type, const QString& key,
                       const std::function<void(TGIS_ParamsSectionVector&)>& style);

private:
    std::map<std::pair<const TGIS_LayerVector*, QString>, std::unique_ptr<TGIS_Shape>> m_templates;
};

} // namespace exchange
