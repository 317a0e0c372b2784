#pragma once
// SQLite layer export: vector layers of the viewer written as kernel SQLite
// layers, each as <name>.sqlite (the native store, which GDAL reads too) with
// its definition <name>.ttkls beside it, the same pair a new layer gets. The
// name comes from the layer's or the file's name: "-" becomes "_", the
// extension goes, a leading digit gets "_" in front, and it is made one plain
// file name, so the files never leave the chosen folder.
//
// The shapes (those that meet the query, or that the clip step gives) are
// copied without the field "UID". The pair is built whole in a temporary
// folder beside the target and then moved into place in one step: a failed
// export leaves the folder as it was, and the single export replaces an
// existing pair only once the new one is complete. An existing database is
// written over through SQLite in one transaction, so a program holding it
// open keeps the same file; one reading it makes the export fail and say so.
//
// Threading: UI thread (reads layers, shows message boxes).

#include "data/exchange/LayerExportCommon.h"

#include <QList>
#include <QString>

class TGIS_LayerVector;

// ExportLayerToSQLite: the viewer's layer of that name into the folder of
// databasePath, under the name made from its file name. convertFields 1 runs
// the "_FEA" column conversion with the field alias file the kernel left beside
// the definition (none of the callers asks for it). 0 when the pair was
// written; 1 after an error box when the layer is missing or not an editable
// vector layer, the query cannot be used, or the files cannot be written.
int ExportLayerToSQLite(const QString& databasePath, const QString& layerName, const QString& query,
                        const TExportLayerLookup& viewer, int convertFields = 0, int unused1 = 0, int unused2 = 0,
                        TExportProgress* progress = nullptr);

// ExportLayersToSQLite: each ticked node's layer of an editable vector class
// into the folder (whole, or through clip when one is given). A layer whose
// database already exists there is skipped, and the skipped layers are named
// in one warning at the end. 0 when every ticked layer was written, 1 otherwise.
int ExportLayersToSQLite(const QString& folder, const TExportClip& clip, const QString& query,
                         const TExportLayerLookup& viewer, const QList<TExportLayerNode>& tree, int convertFields,
                         int currentOutput, int outputCount, TExportProgress* progress = nullptr);

// The macro word EXPORT_SQLITE, fields 2 to 4 as the interpreter split them.
struct TExportSQLiteCommand {
    QString Layer;  // f2
    QString Folder; // f3
    QString Query;  // f4
};
// Writes folder/<layer>.sqlite (the layer name made safe). 0 when written (the
// status bar then says so), 1 otherwise.
int RunExportSQLiteCommand(const TExportSQLiteCommand& command, const TExportLayerLookup& viewer,
                           const TExportStatus& status = {});
