#pragma once
// Attribute text export: the records of a vector layer's shapes as delimited
// text (CSV, TSV), in CP932 or UTF-8, with CR LF line ends, optionally with
// each shape's length and area and the coordinates of its first and last vertex.
//
// Quoting: in the quoting modes "1" to "4" a quote character inside a value is
// doubled, so that a value holding the delimiter, the quote or a line break
// reads back whole. Mode "0" (and any unknown mode) writes values as they are:
// a value holding the delimiter then shifts the columns of its row.
//
// Files are built whole in memory and saved through a temporary file renamed
// into place: a failed export leaves the previous file as it was.
//
// Threading: UI thread (reads layers, shows message boxes).

#include "data/exchange/LayerExportCommon.h"
#include "kernel/GisTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class TGIS_Layer;
class TGIS_LayerVector;
class TGIS_Shape;

// The formatting arguments, as texts compared with "1" and "0" except the two integers.
struct TAttributeExportFormat {
    QString Delimiter;      // "" is ","; "#T" or "#t" is a tab
    QString EndPoints;      // "1": the columns _sx, _sy, _sz, _ex, _ey, _ez
    QString QuoteMode;      // "0" to "4"
    QString LengthAndArea;  // "1": the columns GIS_LENGTH and GIS_AREA
    QString Header;         // "0": a header row of field names
    int Encoding = 0;       // 1: UTF-8 (with a byte-order mark); otherwise CP932
    int OmitUid = 0;        // 1: the field "UID" is left out
};

// The delimiter an argument stands for.
QString CsvDelimiter(const QString& argument);

// A value quoted for a column of the given kernel field type: text and date
// columns are quoted in the modes "1" to "4", other columns only in "2" and "4";
// double quotes in "1" and "2", single quotes in "3" and "4", with that quote
// doubled inside the value. Field names in the header are quoted as text
// columns, end-point values as other columns.
QString QuoteCsvValue(const QString& value, TGIS_FieldType type, const QString& mode);

// X, Y and Z of the shape's first vertex, then of its last, each "%.4f",
// quoted as values of a number column, joined by the delimiter.
QString FormatCsvEndPoints(const TGIS_Shape& shape, const QString& delimiter, const QString& mode);

// The bytes of the export of the shapes that meet the query (empty: all), in
// the layer's order; nullopt with *error (Japanese) for a query that cannot be
// used. status receives "出力中...(n/last UID)" for each shape.
std::optional<QByteArray> FormatLayerAttributes(const TGIS_LayerVector& layer, const QString& query,
                                                const TAttributeExportFormat& format, QString* error = nullptr,
                                                const TExportStatus& status = {});

// ExportLayerAttributes: writes the file. 0 when it was written; 1 after an
// error box when it could not be ("出力ファイル…の作成に失敗!") or the query
// cannot be used. The status bar text is cleared at the end.
int ExportLayerAttributes(const QString& path, const TGIS_LayerVector& layer, const QString& query,
                          const QString& delimiter, const QString& endPointFlag, const QString& quoteMode,
                          const QString& lengthAreaFlag, const QString& headerFlag, int encoding, int omitUid,
                          const TExportStatus& status = {});

// ExportLayersAttributes: each ticked node's layer of an editable vector class,
// copied into memory (whole, or through clip when one is given) with the
// field "UID" removed, to folder/<layer name>.csv (the name made safe: it never
// leaves the folder). A layer that cannot be written does not stop the others.
// 0 when every ticked layer was written, 1 otherwise. progress may be null.
int ExportLayersAttributes(const QString& folder, const TExportClip& clip, const QString& query,
                           const TExportLayerLookup& viewer, const QList<TExportLayerNode>& tree,
                           const QString& delimiter, const QString& quoteMode, const QString& headerFlag,
                           const QString& endPointFlag, const QString& lengthAreaFlag, int currentOutput,
                           int outputCount, int encoding, int omitUid, TExportProgress* progress = nullptr,
                           const TExportStatus& status = {});

// The macro word EXPORT_ATTRIBUTE, fields 2 to 10 as the interpreter split
// them; field 2 is looked up in the viewer.
struct TExportAttributeCommand {
    QString Layer;      // f2
    QString File;       // f3
    QString Query;      // f4
    QString Delimiter;  // f5
    QString EndPoints;  // f6
    QString QuoteMode;  // f7
    QString LengthArea; // f8
    QString HeaderAndEncoding; // f9: header flag as text and encoding as an integer ("" is "0")
    QString OmitUid;    // f10 ("" is "0")
};
// 0 when the file was written (the status bar then says so); 1 when the layer
// is missing or not a vector layer, f9 or f10 is not an integer, or the export failed.
int RunExportAttributeCommand(const TExportAttributeCommand& command, const TExportLayerLookup& viewer,
                              const TExportStatus& status = {});
