#pragma once
// The export dialog's writers for the GIS formats: each ticked layer of an
// editable vector class is copied into memory (whole, or through the clip
// step) and written by the kernel's storage as a shapefile (CP932), DXF,
// MapInfo MIF, KML or GML file in the output folder, or all layers into one
// VRX file; the DM and NIF2 sheets go through the conversion step. Each of
// them, the SQLite export and the attribute text are the Write of their entry
// in the kernel's list of file formats (RegisterExportWriters), which the
// export dialog's dispatcher calls. Access files cannot be written here:
// those formats refuse.
//
// Output names are made from layer names and always stay inside the folder.
// A layer that cannot be written does not stop the others; every failure is
// gathered in the outcome for one summary.
//
// Threading: UI thread.

#include "data/exchange/LayerExportCommon.h"
#include "data/formats/VrxWriter.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace layerexport {

// One export's layers, output and shared options (the layer tree, the clip
// step, the progress window), and what the writers report.
using TExportRun = TGIS_FileWriteJob;
using TExportOutcome = TGIS_FileWriteResult;

// The options of the attribute text export.
struct TCsvOptions {
    QString delimiter = QStringLiteral(",");
    int quotation = 0;
    int fieldNames = 0;  // 0 "つける"
    int geometry = 0;    // 0 "つけない"
    int gisHeader = 0;   // 0 "つけない"
    int uid = 0;         // 0 "つけない": the field UID is left out
};

// A format's own options, as its export panel fills them, in TExportRun::Options.
struct TVrxExportOptions {
    bool reverseXY = false;
    int epsg = 0;
    int mode = 0; // as ExportLayersToVRX
    vrx::VrxWriteOptions write;
};

// The VRX writer's options as the options window holds them: decimals, points as
// cells or texts, the cell name or text field; the window's defaults ("3",
// cells, "NODE1") for what it does not hold.
vrx::VrxWriteOptions VrxWriteOptionsFromSettings();
struct TSQLiteExportOptions {
    int specialFields = 0;
};
// DM and NIF2: written through the conversion step.
struct TConvertTableExportOptions {
    QString convertTable;
    QString cvhFile;
    QString dmhFile;
    bool extendedDm = false;
    // The vector layer of a tree node (the layer the conversion reads); null when none.
    std::function<TGIS_LayerVector*(const QString& name)> vectorLayer;
};
struct TAttributeExportOptions {
    TCsvOptions csv;
    bool utf8 = false; // false: SHIFT-JIS
};

// The file a layer is written to, for the id of a format of the program's
// list (GisFileFormats()): the shapefile keeps the layer's name (made one
// plain name); the other formats use the layer file name rules ("-" to "_",
// "_" before a leading digit). Empty when the name leaves nothing.
QString GisTargetFile(const QString& formatId, const QString& folder, const QString& layerName);

// Each ticked layer as a file of the kernel's stored format of that id
// ("SHP", "DXF", "MIF", "KML", "GML") in the folder run.Target.
TExportOutcome ExportLayersToGisFormat(const QString& formatId, const TExportRun& run);

// All ticked layers into the one VRX file run.Target (an existing file is
// replaced). mode 0 writes the coordinates as they are (the EPSG code is then
// ignored), 1 projected to latitude/longitude, 2 the other way; points and
// decimals as `write` says.
TExportOutcome ExportLayersToVRX(const TExportRun& run, bool reverseXY, int epsg, int mode,
                                 const vrx::VrxWriteOptions& write);

// Sets the writers above, and those of the native store (the SQLite export),
// DM, NIF2 and the attribute text, on the entries of the program's format list
// (after registering the program's own formats). Idempotent.
void RegisterExportWriters();

// "出力中..." or "出力中...(number/total)" when the total is 2 or more.
QString ExportProgressMessage(int number, int total);

} // namespace layerexport
