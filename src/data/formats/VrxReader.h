#pragma once
// Reading a VRX file into in-memory vector layers: one layer per element kind
// (or per kind and level), inside a legend group named after the file, with each
// row's values as attributes; broken point sequences are listed in a report file
// beside the source.
//
// Threading: UI thread (it fills layers).

#include "data/formats/VrxFormat.h"
#include "kernel/GisIssue.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace exchange {
class LayerImportSink;
}

namespace vrx {

struct VrxImportResult {
    QString groupName;
    QStringList errors;    // lines of the sequence report, in row order
    int shapeCount = 0;
    int newLayerCount = 0; // layers made by this import (others were found in the viewer)
};

// Rows -> layers. Works on the file's bytes and never shows a message; the
// layers go to the sink at the end, also when there are none (the group alone).
// Historical, kept: the layer is looked up only when a row's layer name differs
// from the previous row's, and a shape takes the colour drawn for the layer made
// last, so returning to an existing layer keeps the other layer's colour.
VrxImportResult importVrxBytes(exchange::LayerImportSink& sink, QByteArrayView bytes, const QString& vrxPath,
                               bool splitByLevel);

// ImportVRXFile: split 0 names layers by kind, any other value by kind and level.
// A missing or unreadable file gives an error and nothing else; sequence
// errors are written to "<path without extension>.err.txt" and announced by a
// warning (an error when the report could not be written). Those go to
// issues, for the caller to show. False when the file could not be read.
bool ImportVRXFile(exchange::LayerImportSink& sink, const QString& path, int split,
                   TGIS_IssueList* issues = nullptr);

} // namespace vrx
