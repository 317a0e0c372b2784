#pragma once
// A LandXML file as layers (kernel class name "TGIS_LayerLandXML") in the
// legend group "LandXML", one for each kind the file holds, named after the
// file with the kind appended: "_CgPoints" (3D points with name, code and
// desc), "_Surfaces" (one multipatch of triangles per TIN surface),
// "_Alignments" (lines) and "_Parcels" (polygons with name, desc and area).
// There is no LandXML writer, so the layers are read-only.
//
// Threading: UI thread.

#include "data/formats/LandXmlFormat.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TGIS_LayerVector;

namespace exchange {
class LayerImportSink;
}

namespace landxml {

// The layers of a parsed model, named baseName + the kind, with path as their path.
std::vector<std::unique_ptr<TGIS_LayerVector>> buildLandXmlLayers(const LandModel& model, const QString& baseName,
                                                                  const QString& path);

// Reads the file into new layers handed to the sink (uniqueName turns a wanted
// layer name into one the viewer does not show yet). The number of layers;
// -1 with *error set when the file cannot be read; nothing is shown.
int ImportLandXmlFile(exchange::LayerImportSink& sink, const QString& path,
                      const std::function<QString(const QString&)>& uniqueName, QString* error);

} // namespace landxml
