#pragma once
// A layer's files on disk as one thing: the files that belong to a layer
// file, deleting them together, and saving a layer under a new path so that a
// failure keeps the old files.
//
// A layer that a document shows from the file must let go of it before the
// files change: the callers hand in `release`, called with the layer's name
// (the file's name, extension included) just before; empty: nothing to
// release. UI thread only, as the layers are.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TGIS_LayerVector;

using TGIS_LayerRelease = std::function<void(const QString& layerName)>;

// The files of the path's folder that belong to the layer file: the same base
// name (without regard to case) with the data file's own extension or one of
// its format's companions (for a shapefile .shp .shx .dbf .prj .cpg .sbn .sbx
// .qix .fld .qpj), or the layer definition and style files (.ttkls,
// .ttkstyle). Other files of the same base name ("clip.docx") are not.
QStringList GisLayerCompanionFiles(const QString& path);

// Releases the layer named after the file and deletes GisLayerCompanionFiles(path).
// False when the file is not a layer file the kernel reads, or when a file
// cannot be deleted (the following ones are then left). True when the file
// does not exist.
bool GisDeleteLayerFiles(const QString& path, const TGIS_LayerRelease& release = {});

// Saves the layer to the path in the format its extension names (shapefiles in
// CP932): written in full beside the target first, then swapped in with the
// old file's companions in one step, so a failure keeps the old files. With an
// existing file and replace off, false. The layer named after the file is
// released before the swap. On success the reference holds the layer read
// back from the saved file (named by the file's name, extension included).
// *error (when given) says why it failed, or is empty when there is no more to say.
bool GisSaveLayerAs(std::unique_ptr<TGIS_LayerVector>& layer, const QString& path, bool replace,
                    QString* error = nullptr, const TGIS_LayerRelease& release = {});
