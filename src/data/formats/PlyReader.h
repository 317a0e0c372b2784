#pragma once
// A PLY file (or any mesh read into the same lists) as one layer (kernel class
// name "TGIS_LayerPLY") in the legend
// group "3D_Other": a file with faces gives one multipatch shape holding every
// face of the mesh; a file of vertices only gives 3D points with the other
// vertex properties (colours, intensity, ...) as number fields. There is no
// PLY writer, so the layer is read-only.
//
// Threading: UI thread.

#include "data/formats/PlyFormat.h"

#include <QString>

#include <memory>

class TGIS_LayerVector;

namespace exchange {
class LayerImportSink;
}

namespace ply {

// className: the kernel class name the layer reports ("TGIS_LayerPLY", or
// "TGIS_LayerAssimp" for the 3D-model formats read into the same lists).
std::unique_ptr<TGIS_LayerVector> buildPlyLayer(const PlyModel& model, const QString& name, const QString& path,
                                                const QString& className = QStringLiteral("TGIS_LayerPLY"));

// Reads the file with parse into a new layer handed to the sink in group
// (empty: none). Null with *error set when the file cannot be read; nothing is shown.
TGIS_LayerVector* ImportMeshFile(exchange::LayerImportSink& sink, const QString& path, const QString& name,
                                 ParseResult (*parse)(QByteArrayView), const QString& className,
                                 const QString& group, QString* error);

TGIS_LayerVector* ImportPlyFile(exchange::LayerImportSink& sink, const QString& path, const QString& name,
                                QString* error);

} // namespace ply
