#pragma once
// DM bytes -> records. The parser sees one line at a time (the caller owns the
// line counter) and says when an element with everything that follows it is
// complete. It knows nothing of files, layers or the screen; its only state is
// its own object, so any number may run at once, one per thread.
//
// Problems with one element (a field that is not a number, fewer coordinate lines
// or points than the element announces, records running past the end of the
// file) skip that element and are collected as issues; the rest of the file is
// read. Input that cannot be text (a NUL or another control byte) stops the
// parser with what it has. Texts are decoded in the one encoding of the file;
// an annotation's text follows its 注記区分 as well (2: one-byte text, never
// JIS pairs, whatever else the sheet is written in).
// Fewer element records than the sheet header or a layer header declares is a
// warning that says how many are missing (a file cut short).

#include "data/formats/DMFormat.h"
#include "kernel/GisIssue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

// Warning: noted, nothing was dropped; error: the element it belongs to was
// skipped; fatal: reading stopped here.
struct DMIssue {
    TGIS_IssueSeverity severity = TGIS_IssueSeverity::Warning;
    int line = 0;   // 1-based; 0 for the file as a whole
    int column = 0; // 1-based byte column; 0 when not known
    RecordKind kind = RecordKind::Unknown;
    QString message;
};

// An element record with the records that follow it.
struct DMElement {
    int line = 0; // line of the element record
    Tdm_element record;
    std::optional<Tdm_annotation> annotation; // "E7" only
    // "E1".."E6": at most データ数 points. "E7": every point of the coordinate
    // lines after the annotation record (データ数 counts characters there).
    std::vector<DMPoint> points;
};

// A record that no shape holds but a writer of the sheet gives back as read:
// the lines before the sheet header, and after it every line that is no
// element (the C group, the I, G and T records), and the layer headers, whose
// counts a writer makes anew but whose dates and code it keeps.
struct DMKeptRecord {
    bool beforeHeader = false;
    int line = 0; // 1-based
    // The layer code of the layer header ("H") the record follows, so a writer
    // puts it back in that layer's group; -1 before the first layer header.
    int layerCode = -1;
    QByteArray bytes; // as the file has them, without the line end
    bool layerHeader = false; // the "H" record of its group
};

// Splits bytes into lines at LF, dropping a CR before it; a file without a single
// LF but with CRs (old Macintosh line ends) is split at CR. Views point into the
// given bytes, which must outlive the reader.
class DMLineReader {
public:
    explicit DMLineReader(QByteArrayView bytes);
    bool next(QByteArrayView& line);
    int lineNumber() const { return m_lineNo; } // of the line last returned, from 1
    qsizetype position() const { return m_pos; }  // bytes consumed so far
    bool crOnly() const { return m_end == '\r'; }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    int m_lineNo = 0;
    char m_end = '\n';
};

// An element that was not imported, with why.
struct DMSkip {
    int line = 0;   // of the element record
    QString reason; // the first problem found, with its own line when that differs
};

class DMParser {
public:
    explicit DMParser(DMEncoding encoding = DMEncoding::Cp932) : m_encoding(encoding) {}

    enum class Step {
        Continue,     // feed the next line
        ElementReady, // takeElement() has a complete element
        Stopped,      // a fatal issue; feed nothing more
    };

    // One line without its line end; lineNo counts from 1.
    Step feedLine(QByteArrayView line, int lineNo);
    // End of input: an element still waiting for lines is skipped.
    void finish();

    bool hasElement() const { return m_ready.has_value(); }
    DMElement takeElement();

    const DMSheetHeader& header() const { return m_header; }
    const std::vector<DMIssue>& issues() const { return m_issues; }
    // Issues beyond the kept ones are counted only, so garbage cannot fill memory.
    int droppedIssueCount() const { return m_droppedIssues; }
    // Lines of the element records that were skipped, in file order, and why.
    const std::vector<int>& skippedElementLines() const { return m_skipped; }
    const std::vector<DMSkip>& skipped() const { return m_skips; }
    bool stopped() const { return m_stopped; }
    // The records before the sheet header and the I, G and T records, in file order.
    const std::vector<DMKeptRecord>& keptRecords() const { return m_kept; }

    static constexpr int MaxKeptIssues = 1000;
    // Garbage before the header or a sheet of nothing but such records must not fill memory.
    static constexpr int MaxKeptRecords = 10000;

private:
    enum class SubKind { None, Coordinates, Opaque };

    void startElement(QByteArrayView line, int lineNo);
    void feedSubRecord(QByteArrayView line, int lineNo);
    void readAnnotation(QByteArrayView line, int lineNo);
    void readCoordinates(QByteArrayView line, int lineNo);
    void readAnnotationContinuation(QByteArrayView line);
    void completeElement();
    void dropElement();
    void elementError(int line, int column, RecordKind kind, const QString& message);
    void headerLine(QByteArrayView line, int lineNo, int index);
    void keep(QByteArrayView line, int lineNo, bool beforeHeader, bool layerHeader = false);
    void addIssue(TGIS_IssueSeverity s, int line, int column, RecordKind kind, QString message);
    QString text(QByteArrayView line, Columns c);

    DMSheetHeader m_header;
    bool m_headerSeen = false;
    int m_headerIndex = 0; // header lines read after the "M " line
    bool m_headerReported = false;

    std::optional<DMElement> m_current;
    bool m_currentBad = false;
    SubKind m_subKind = SubKind::None;
    int m_linesLeft = 0;   // sub-records still expected
    int m_pointLimit = 0;  // points to keep; -1 no limit
    bool m_threeD = false;
    bool m_readsPoints = false;
    bool m_coordinatesFailed = false;
    QString m_currentReason; // first error of the current element

    // An annotation whose データ数 runs past its record continues in the next ones.
    int m_textMissing = 0;       // characters still to come
    QByteArray m_annotationHead; // columns 1-20 of the annotation record
    bool m_annotationJis = false;

    DMEncoding m_encoding = DMEncoding::Cp932;

    // Text fields repeat from element to element (codes, dates, blanks): equal
    // texts share one string, which saves an allocation per field and shape.
    QHash<QByteArray, QString> m_texts;

    std::optional<DMElement> m_ready;
    std::vector<DMIssue> m_issues;
    int m_droppedIssues = 0;
    std::vector<int> m_skipped;
    std::vector<DMSkip> m_skips;
    std::vector<DMKeptRecord> m_kept;
    bool m_stopped = false;

    // What the headers declare against what came, so a file cut short is told: the
    // sheet header counts the elements of the body, a layer header those of its group
    // (the element records up to the next layer header).
    void closeLayerGroup();
    void reportMissingElements();
    int m_elementRecords = 0;
    int m_groupDeclared = 0; // 0: no layer header yet, or one without a count
    int m_groupElements = 0;
    int m_groupCode = 0;
    int m_groupLine = 0;
    bool m_inGroup = false; // a layer header has been read
};

// A file's bytes as the parser takes them: without a UTF-8 byte-order mark and
// without the DOS end-of-file marks at the end, with the encoding of the file.
struct DMSource {
    QByteArrayView bytes;
    DMEncoding encoding = DMEncoding::Cp932;
};
DMSource PrepareDMSource(QByteArrayView fileBytes);

// Everything at once, for small inputs and tests; the bytes are a whole file.
struct DMParseResult {
    DMSheetHeader header;
    DMEncoding encoding = DMEncoding::Cp932;
    std::vector<DMElement> elements;
    std::vector<DMIssue> issues;
    std::vector<int> skippedElementLines;
    std::vector<DMSkip> skipped;
    std::vector<DMKeptRecord> kept;
    bool stopped = false;
};
DMParseResult ParseDMBytes(QByteArrayView bytes);

// Only the sheet header; scans up to the "M " line and the four lines after it.
// A UTF-8 byte-order mark is passed over; mOffset counts from after it.
// The encoding decodes the header's texts (the datum they may name).
DMSheetHeader ParseDMHeader(QByteArrayView bytes, DMEncoding encoding = DMEncoding::Cp932);

// The record type of an element line: "E1".."E7", or empty for anything else.
bool isKnownElementType(const QString& recordType);

} // namespace dm
