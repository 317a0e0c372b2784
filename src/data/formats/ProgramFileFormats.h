#pragma once
// The program's own file formats in the kernel's list of file formats
// (GisFileFormats, kernel/GisStorage.h): the exchange formats this folder reads
// and writes (DM, NIF2, VRX, PTG), the 3D and survey files it opens as layers
// (CityJSON, PLY, LandXML, meshes), QGIS projects and the Access databases of
// the database openers (data/stores). The program registers them at start; the
// file opener and the export dialog register them again before they look a
// format up (a second call does nothing), so that a test without the
// program's start finds them too.
//
// UI thread.

// Idempotent.
void RegisterProgramFileFormats();
