#pragma once
// Project files of the kernel (".ttkproject", ".ttkgp") opened into a viewer
// and saved from one. The document (layers, groups, system, project path) is
// the viewer's map's and is read and written by kernel/GisProjectFile.h; these
// functions add the look of the view: the background, the rotation (the
// extent is the unrotated one) and the selection highlight. The format is
// described in src/kernel/README.md ("Project files").
//
// GisInstallProjectOpener() makes TGIS_ViewerWnd::Open read project files
// (and open any other data file as one layer). Saving is GisSaveProjectAs,
// which TGIS_ViewerWnd::SaveProjectAs calls.

#include "kernel/GisProjectFile.h"

#include <QString>

class TGIS_ViewerWnd;

// Reads the project into the viewer (which Open() has emptied), as
// GisReadProject does into its map, then sets the view the project keeps:
// values it lacks keep the viewer's own. A layer that does not open is left
// out and named in *error, the others stay, and the result is false. A file
// that is no project of ours changes nothing.
bool GisOpenProject(TGIS_ViewerWnd& viewer, const QString& path, QString* error);

// Writes the viewer's project to the path, as GisWriteProject does for its
// map with the viewer's look, and makes it the viewer's project file.
bool GisSaveProjectAs(TGIS_ViewerWnd& viewer, const QString& path, bool relativePaths, QString* error);

// Installs the reader for TGIS_ViewerWnd::Open: projects by extension,
// any other path as one layer. Idempotent.
void GisInstallProjectOpener();
