#pragma once
// ImportDMFile: reads a DM file into in-memory layers, through the parser and the
// layer builder, and hands them to a sink (the main window's viewer and legend
// group). The progress window is always closed, whatever happens.
//
// What was skipped is reported once at the end: elements that could not be read,
// with their line numbers, arcs, and library symbols the kernel did not have.
//
// UI thread only.

#include "data/formats/DMBuilder.h"
#include "data/formats/DMParser.h"

#include <QString>

#include <vector>

namespace dm {

struct DMImportResult {
    bool opened = false;     // the file could be read at all
    bool stopped = false;    // reading stopped early (a fatal issue)
    int shapes = 0;          // shapes added
    int arcs = 0;            // arc elements passed over
    std::vector<int> skippedElementLines;
    std::vector<DMIssue> issues; // parser issues, then the builder's
    QStringList missingSymbols;  // library symbols the kernel did not have
    QString error;               // why the file could not be read
};

// Reads the file at path and imports it; shows the closing messages through the
// message service. The result tells tests and callers what happened.
DMImportResult ImportDMFile(DMLayerSink& sink, const QString& path, const DMImportOptions& options);

// The same for bytes already in memory (the path names the sheet: group, layer
// paths). Shows no closing messages.
DMImportResult ImportDMBytes(DMLayerSink& sink, const QString& path, QByteArray bytes, const DMImportOptions& options);

// The closing messages of a result, in the order they are shown.
struct DMImportMessage {
    bool warning = false; // else information
    QString text;
};
std::vector<DMImportMessage> DMImportMessages(const DMImportResult& result);

} // namespace dm
