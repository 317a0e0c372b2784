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
// The formats read here get their importer in the same call: DM, NIF2, VRX,
// PTG, CityJSON, PLY, LandXML and MESH read a file into the import job's sink
// (the readers of this folder behind TGIS_FileFormat::Import). QGIS projects
// and Access databases have no importer: the opener opens what a project
// lists as files of their own, and the database openers take the viewer.
//
// UI thread.

// The readers' options in an import job (TGIS_FileImportJob::Options), by
// name; a name not given takes the default.
namespace programformats {
// DM: "1" one layer per element kind and classification code; default "0", per kind.
inline constexpr char kDMReadMode[] = "DMReadMode";
// DM: "r,g,b" (0 to 255 each): every new layer takes that colour; default: each its own.
inline constexpr char kFixedColor[] = "FixedColor";
// DM: the folder whose "dmrsc" holds the symbol folders; default: none.
inline constexpr char kProgramFolder[] = "ProgramFolder";
// NIF2: "1" layers by kind and entity number; default "0", by kind.
inline constexpr char kNif2Split[] = "NIF2Split";
// VRX: "1" layers by kind and level; default "0", by kind.
inline constexpr char kVrxSplit[] = "VRXSplit";
} // namespace programformats

// Idempotent.
void RegisterProgramFileFormats();
