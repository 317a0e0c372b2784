#pragma once
// Reading a PTG point-tag file (or a ".csv" opened as a layer) into one new
// in-memory point layer, inside a new legend group "PointTag".
//
// Threading: UI thread (it fills a layer).

#include "data/formats/PtgFormat.h"
#include "kernel/GisIssue.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

class TGIS_LayerVector;

namespace exchange {
class LayerImportSink;
}

namespace ptg {

struct PtgImportResult {
    TGIS_LayerVector* layer = nullptr; // now held by the sink's viewer
    int shapeCount = 0;
    // The row reading stopped at, if any; the rows before it are in the layer.
    std::optional<exchange::FormatIssue> fatal;
};

// Rows -> the layer, from the file's bytes; shows no message.
PtgImportResult importPtgBytes(exchange::LayerImportSink& sink, QByteArrayView bytes, const QString& path);

// ImportPointTagFile: the new layer, or null when the file does not exist or
// cannot be read (with an error in issues). A row that cannot be read ends the
// import with an error naming its line; the points before it stay. The caller
// shows the issues.
TGIS_LayerVector* ImportPointTagFile(exchange::LayerImportSink& sink, const QString& path,
                                     TGIS_IssueList* issues = nullptr);

} // namespace ptg
