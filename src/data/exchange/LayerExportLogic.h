#pragma once
// What the export dialog does, without its widgets: the format and extent
// tables, the EPSG list, the output folder and file checks, the clip polygons
// of the extent modes, and the dispatcher that hands the checked layers to the
// writer of the chosen format. The dialog (LayerExportFrm.h) only gathers the
// values of its controls into a TLayerExportInput.
//
// Every check that fails stops before anything is written and comes back as a
// warning text. "OK." is for an export whose every writer succeeded; what a
// writer left out or could not write comes back as problems for one summary.
//
// Threading: UI thread.

#include "data/exchange/LayerExportCommon.h"
#include "data/exchange/LayerExportWriters.h"
#include "kernel/GisTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TGIS_Shape;
class TGIS_ViewerWnd;

namespace layerexport {

enum TExportFormat : int {
    FormatShape = 0,
    FormatVrx = 1,
    FormatAccess = 2,
    FormatSQLite = 3,
    FormatDxf = 4,
    FormatMif = 5,
    FormatKml = 6,
    FormatGml = 7,
    FormatGeoMedia = 8,
    FormatNif2 = 9,
    FormatDmOld = 10,
    FormatDmExtended = 11,
    FormatCsvSjis = 12,
    FormatCsvUtf8 = 13,
};

enum TExtentMode : int {
    ExtentWhole = 0,
    ExtentVisible = 1,
    ExtentLayerShape = 2,
    ExtentPerPolygon = 3,
    ExtentCurrentShape = 4,
};

QStringList ExportFormatNames();
QStringList ExtentModeNames();
// "zone:EPSG:region", the nineteen plane zones and "100:32653:その他".
QStringList EpsgEntries();
// The second ":"-separated part as an integer; 0 when there is none.
int EpsgOfEntry(const QString& entry);
// "caption(name)" gives the name; any other text is the name itself.
QString LayerNameOfDisplay(const QString& text);

// Which option panels a format shows.
struct TExportPanels {
    bool vrx = false;
    bool specialFields = false;
    bool dmHeader = false;
    bool convertTable = false; // conversion table and conversion header
    bool csv = false;          // attribute text options and UID
};
TExportPanels ExportPanelsFor(int format);

// The folder of one export: the base folder itself (it must exist), or
// base/<name>, base/<name>_1, ... the first that does not exist yet, created.
// The name is made one safe path component first (the UID when nothing is
// left). -1 with *warning when the folder is missing or cannot be made.
int PrepareOutputFolder(const QString& base, const QString& subName, QString& folder, QString* warning);
// Single-file formats: with a name, "_" + name goes before the extension;
// without one the extension must be the required one (any case). -1 with *warning.
int CheckOutputExtension(QString& path, const QString& subName, const QString& extension, QString* warning);

// The closed five-point ring of an extent.
QList<TGIS_Point> ExtentRing(const TGIS_Extent& extent);
// The first part of a shape as a ring; nullopt below minPoints vertices.
std::optional<QList<TGIS_Point>> FirstPartRing(const TGIS_Shape& shape, int minPoints = 1);

// Everything one run needs.
struct TLayerExportInput {
    TGIS_ViewerWnd* viewer = nullptr;
    QList<TExportLayerNode> tree;
    QString output;
    int format = FormatShape;
    QString query;
    int extentMode = ExtentWhole;
    QString extentLayer;      // display text of the extent layer combo
    QString folderNameField;  // the field naming the sub-folders
    int vrxConvertType = 0;
    vrx::VrxWriteOptions vrxWrite; // the options window's VRX settings
    QString epsgEntry;
    bool reverseXY = false;
    int specialFields = 0;
    QString convertTable;
    QString cvhFile;
    QString dmhFile;
    TCsvOptions csv;
    std::function<TGIS_Shape*()> currentShape; // ExtentCurrentShape
    TExportProgress* progress = nullptr;
};

struct TLayerExportResult {
    bool started = false; // the checks passed and writers were called
    bool ok = false;      // every writer succeeded
    QString warning;      // why nothing was written
    bool warningIsError = false; // shown as an error: an input could not be read
    QStringList problems; // what the writers reported
};

// The whole export of the dialog's "実行" button.
TLayerExportResult RunLayerExport(const TLayerExportInput& input);

} // namespace layerexport
