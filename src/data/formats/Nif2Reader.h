#pragma once
// Reading a NIF2 file into in-memory vector layers: one layer per element kind
// (or per kind and entity number), inside a legend group named after the file,
// with each record's values and the drawing header's values as attributes.
//
// Threading: UI thread (it fills layers).

#include "data/formats/Nif2Format.h"
#include "kernel/GisIssue.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace exchange {
class LayerImportSink;
}

namespace nif2 {

struct Nif2ImportResult {
    QString groupName;
    int shapeCount = 0;
    int newLayerCount = 0;
    // Continuation records before any start record, skipped.
    int errorCount = 0;
    // The first line that could not be read (reading stopped there), if any.
    std::optional<exchange::FormatIssue> fatal;
};

// Records -> layers, from the file's bytes; shows no message. What was read
// before a line that cannot be read is still built.
Nif2ImportResult importNif2Bytes(exchange::LayerImportSink& sink, QByteArrayView bytes, const QString& path,
                                 bool splitByEnt);

// ImportNIF2File: split mode 0 names layers by kind, 1 by kind and entity number.
// A missing file gives an error and an empty group; a line that cannot be read
// ends the reading with an error naming it; skipped records are counted in an
// information. Those go to issues, for the caller to show. False when the file
// could not be read at all.
bool ImportNIF2File(exchange::LayerImportSink& sink, const QString& path, int splitMode,
                    TGIS_IssueList* issues = nullptr);

} // namespace nif2
