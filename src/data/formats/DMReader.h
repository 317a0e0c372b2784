#pragma once
// ImportDMFile: reads a DM file into in-memory layers, through the parser and the
// layer builder, and hands them to a sink (the main window's viewer and legend
// group). The stage it reports on the sink's feedback is always ended, whatever
// happens.
//
// A file that holds nothing to read (empty, blank lines only, not text, no DM
// records, no sheet header) adds nothing and gets one message that names it.
// Otherwise what was skipped is reported once at the end: arcs, elements that
// could not be read with their line numbers and reasons and the parser's
// warnings, each kind in one message. Library symbols the kernel did not have are in
// the result (missingSymbols) for the log and the status bar, not in a box.
//
// UI thread only.

#include "data/formats/DMBuilder.h"
#include "data/formats/DMParser.h"
#include "kernel/GisIssue.h"

#include <QString>

#include <vector>

namespace dm {

// Why a file was not read at all.
enum class DMFileProblem {
    None,
    CannotOpen,    // the file system refused it
    Empty,         // no bytes
    BlankLines,    // only blanks and line ends
    NotText,       // control bytes before the sheet header: not a text file
    NotDM,         // neither a sheet header nor an element record
    NoSheetHeader, // elements without the "M " record: no origin, scale or unit
};

struct DMImportResult {
    QString path;
    bool opened = false;     // the file could be read at all
    DMFileProblem problem = DMFileProblem::None;
    DMEncoding encoding = DMEncoding::Cp932;
    bool crLineEnds = false; // lines ended by CR alone
    bool stopped = false;    // reading stopped early (a fatal issue)
    int shapes = 0;          // shapes added
    int arcs = 0;            // arc elements passed over
    std::vector<int> skippedElementLines;
    std::vector<DMSkip> skipped; // the same elements, with why
    std::vector<DMIssue> issues; // parser issues, then the builder's
    QStringList missingSymbols;  // library symbols the kernel did not have
    int epsg = 0;                // the system the new layers carry (the sheet's zone); 0 none
    QString coordinateSystemNote; // what the log says of it, once per import
    QString error;               // why the file could not be read
};

// Reads the file at path and imports it. The result tells tests and callers
// what happened; DMImportMessages what to tell the user.
DMImportResult ImportDMFile(DMLayerSink& sink, const QString& path, const DMImportOptions& options);

// The same for bytes already in memory (the path names the sheet: group, layer
// paths).
DMImportResult ImportDMBytes(DMLayerSink& sink, const QString& path, QByteArray bytes, const DMImportOptions& options);

// The closing messages of a result, in the order they are shown: each a
// warning or an information.
TGIS_IssueList DMImportMessages(const DMImportResult& result);

} // namespace dm
