#pragma once
// Project files of the kernel (".ttkproject", ".ttkgp"): the layers of a
// viewer with their paths, style sections and switches, the legend groups,
// the visible extent and the coordinate system. The format is INI-style text
// in CP932, described in src/kernel/README.md ("Project files").
//
// GisInstallProjectOpener() makes TGIS_ViewerWnd::Open read project files
// (and open any other data file as one layer). Saving is GisSaveProjectAs,
// which TGIS_ViewerWnd::SaveProjectAs calls.

#include <QString>

class TGIS_ViewerWnd;

bool GisIsProjectPath(const QString& path);

// Reads the project into the viewer (which Open() has emptied). Layers are
// created through the storage layer's factory by path and opened; one that
// does not open is left out and named in *error, the others stay, and the
// result is false. A file that is no project of ours changes nothing.
bool GisOpenProject(TGIS_ViewerWnd& viewer, const QString& path, QString* error);

// Writes the viewer's project to the path (temporary file renamed into place)
// and makes it the viewer's project file. Besides the layers it keeps the
// background, the rotation (the extent is the unrotated one) and the
// selection highlight, and every definition key of a stored layer. With relativePaths, a data path on
// the same top-level folder as the project (the "same drive" of Windows) is
// written relative to the project's folder. Layers without a path (work
// layers held only in memory) are left out.
bool GisSaveProjectAs(TGIS_ViewerWnd& viewer, const QString& path, bool relativePaths, QString* error);

// Installs the reader for TGIS_ViewerWnd::Open: projects by extension,
// any other path as one layer. Idempotent.
void GisInstallProjectOpener();
