#pragma once
// What the layer writers of the data side share (attribute text export, SQLite
// export, new SQLite layers): the export dialog's layer tree as the writers
// see it, the hooks through which they reach the viewer, the status bar, the
// progress window and the clip step, and file names made from layer names.
//
// Layer names come from files and from other programs (macro commands), so a
// name may hold "/", "\" or "..": every file name made here is one plain name
// inside the chosen folder, never a path.
//
// Threading: UI thread.

#include "kernel/GisStorage.h"

#include <QList>
#include <QString>

#include <functional>

class TGIS_Layer;
class TGIS_LayerVector;

// One node of the export dialog's layer tree, in tree order.
using TExportLayerNode = TGIS_FileWriteLayer;

// The viewer's layer of that name (its own lookup); null when it has none.
using TExportLayerLookup = decltype(TGIS_FileWriteJob::Find);

// The clip step of the multi-layer exports: copies into target the shapes of
// source that lie inside the clip polygons and meet the query (the caller binds
// its polygon points and mode to ExtractShapesInPolygon). False when it failed.
using TExportClip = decltype(TGIS_FileWriteJob::Clip);

// A text for the main status bar ("" clears it). The receiver also lets
// pending window events run, as the long exports expect.
using TExportStatus = std::function<void(const QString& text)>;

// The progress window of the multi-layer exports.
using TExportProgress = TGIS_FileWriteProgress;

namespace layerexport {

// The name without its extension (from the last "."), when what follows that
// "." holds no path separator and something comes before it.
QString StripExtension(const QString& name);

// One plain file name from a text: "/", "\" and control characters become "_",
// every ".." becomes "__" and leading dots become "_" (so ".", ".." and hidden
// names cannot arise).
// Empty for an empty text.
QString SafeFileStem(const QString& text);

// The name a layer is saved under as a SQLite layer: every "-" turned into
// "_", the extension removed, made safe as above, and "_" put in front of a
// leading digit. Empty when nothing is left.
QString SQLiteOutputName(const QString& layerName);

// The file name of the attribute export of a layer: its name with the
// extension replaced by ".csv" (or ".csv" added), made safe as above; empty
// when the name leaves nothing.
QString CsvOutputFileName(const QString& layerName);

// folder + "/" + fileName when fileName is one plain name that stays inside
// the folder; empty otherwise.
QString FileInFolder(const QString& folder, const QString& fileName);

// The seven lines of a SQLite layer definition ("Dialect=SQLITE",
// "ENGINEOPTIONS=16", "Layer=", "Sqlite=", "Storage=Native" after an empty line
// and the section line) with databaseFile as written, saved in CP932 with CR LF
// through a temporary file. False with *error (Japanese) when it cannot be
// written; the old file then stays.
bool WriteSQLiteDefinition(const QString& definitionPath, const QString& layerName, const QString& databaseFile,
                           QString* error);

} // namespace layerexport
