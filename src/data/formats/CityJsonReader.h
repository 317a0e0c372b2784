#pragma once
// A CityJSON city model as one layer of 3D faces (kernel class name
// "TGIS_LayerJSON"): a multipatch shape per city object holding the faces of
// its most detailed geometry, with the fields "id" and "type" and the
// objects' attributes. The layer goes to the sink's legend group "JSON".
// There is no CityJSON writer, so the layer is read-only.
//
// Threading: UI thread.

#include "data/formats/CityJsonFormat.h"

#include <QString>

#include <memory>

class TGIS_LayerVector;

namespace exchange {
class LayerImportSink;
}

namespace cityjson {

// The layer of a parsed model, named name, with path as its path.
std::unique_ptr<TGIS_LayerVector> buildCityJsonLayer(const CityModel& model, const QString& name, const QString& path);

// Reads the file into a new layer handed to the sink. Null with *error set when
// the file cannot be read or is no CityJSON model; nothing is shown.
TGIS_LayerVector* ImportCityJsonFile(exchange::LayerImportSink& sink, const QString& path, const QString& name,
                                     QString* error);

} // namespace cityjson
