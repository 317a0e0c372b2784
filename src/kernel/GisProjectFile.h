#pragma once
// Project files of the kernel (".ttkproject", ".ttkgp") read into a map and
// written from one, without a window. The map's part is the document: the
// layers with their paths, style sections and switches, the legend groups,
// the coordinate system and the project's path. Beside it a project keeps the
// look of the view that showed the map (background, rotation, selection
// highlight, the unrotated extent), which the map has not: the reader hands it
// back in a TGIS_ProjectView and the writer takes one, so whoever shows the
// map applies it (the viewer's functions in kernel/widgets/GisProject.h do).
// The format is INI-style text in CP932, described in src/kernel/README.md
// ("Project files"); the XML project form is read as well.
//
// A map opens a project (or any data file, as one layer) on its own with
//   TGIS_ProjectView view;
//   map.Open(path, GisMapFileReader(map, &view), &error);
// and saves one with GisWriteProject.
//
// UI thread only (as the map).

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisMap.h"
#include "kernel/GisTypes.h"

#include <QString>

#include <functional>
#include <optional>

// The view part of a project. A value is unset when the file has none that
// reads (the one who shows the map keeps its own) and, for writing, when
// there is none to keep.
struct TGIS_ProjectView {
    std::optional<TGIS_Color> Color; // the background
    std::optional<double> Rotation;  // radians, counter-clockwise
    std::optional<TGIS_Color> SelectionColor;
    std::optional<double> SelectionWidth;    // pixels, not negative
    std::optional<int> SelectionTransparency; // 0..100
    std::optional<bool> SelectionOutlineOnly;
    // The extent shown, as if not rotated: fitted upright, then turned by
    // Rotation about its centre. Only one with width and height is kept.
    std::optional<TGIS_Extent> Extent;
};

bool GisIsProjectPath(const QString& path);

// Sets the system a project names, before any of its layers is added.
using TGIS_ProjectCSSetter = std::function<void(TGIS_CSCoordinateSystemPtr cs)>;

// Reads the project into the map (which the caller has emptied) and its view
// part into *view (when given). Layers are created through the storage layer's
// factory by path and opened; one that does not open is left out and named in
// *error, the others stay, and the result is false (the view part is read
// all the same). A file that is no project of ours changes nothing. The
// project's system goes through setCS when given, else the map's SetCS.
bool GisReadProject(TGIS_Map& map, const QString& path, TGIS_ProjectView* view, QString* error,
                    const TGIS_ProjectCSSetter& setCS = {});

// Opens a data file that is no project as one layer of the map, named after
// the file; false with the layer's complaint in *error when it does not open.
bool GisReadDataFile(TGIS_Map& map, const QString& path, QString* error);

// The reader for TGIS_Map::Open: projects by extension (their view part into
// *view when given), any other path as one layer.
TGIS_Map::Reader GisMapFileReader(TGIS_Map& map, TGIS_ProjectView* view = nullptr);

// Writes the map's project to the path (temporary file renamed into place)
// and makes it the map's project file. A file it replaces keeps only its
// leading comments. Besides the layers it keeps the view
// values that are set, and every definition key of a stored layer (never a
// database password). With relativePaths, a data path on the same top-level
// folder as the project (the "same drive" of Windows) is written relative to
// the project's folder. Layers without a path (work layers held only in
// memory) are left out.
bool GisWriteProject(TGIS_Map& map, const QString& path, const TGIS_ProjectView& view, bool relativePaths,
                     QString* error);
