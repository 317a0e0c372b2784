#pragma once
// The PTG point-tag file: one point per line, `X,Y,Z,TAG,MEMO`, "#" in column 1
// for comments, no header row, no quoting. Also what a ".csv" opened as a layer
// is read as. Plain values only: no files, no kernel types, no global state.

#include "data/formats/ExchangeCommon.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace ptg {

struct PtgRecord {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    QString tag;  // field 4 as written, empty when missing
    QString memo; // field 5 as written, empty when missing
    int line = 0; // 1-based file line
};

// The longest line read: a point row is a few dozen bytes, and a longer line
// (a file that is not a point list, or a broken one) is a bad row, not a
// reason to hold megabytes of text.
inline constexpr qsizetype PtgMaxLineBytes = 1024 * 1024;

// One row: the line's bytes without its line break, CP932 (or UTF-8 when utf8).
// nullopt (and the issue filled in) when field 1, 2 or 3 is not a number or the
// line is too long; an empty line is such a row.
std::optional<PtgRecord> parsePtgLine(QByteArrayView line, bool utf8, int lineNumber,
                                      exchange::FormatIssue* issue = nullptr);

// Rows out of bytes that arrive in pieces (a file read in blocks): lines end at
// CR LF, CR or LF, "#" lines are comments, a leading UTF-8 byte-order mark makes
// the text UTF-8. Reading stops at the first bad row. Holds no more than the
// unfinished line.
class PtgParser {
public:
    // More bytes of the file.
    void feed(QByteArrayView bytes);
    // The end of the file: a last line without a line break counts.
    void finish();
    // The next complete point row; nullopt when no complete row is waiting,
    // at the end, and once a bad row stopped the read.
    std::optional<PtgRecord> next();
    // The row that stopped the read (fatal), if any.
    const std::optional<exchange::FormatIssue>& issue() const { return m_issue; }
    bool stopped() const { return m_issue.has_value(); }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    int m_line = 0;
    bool m_finished = false;
    bool m_startSeen = false;
    bool m_utf8 = false;
    std::optional<exchange::FormatIssue> m_issue;
};

struct PtgParseResult {
    QList<PtgRecord> records;
    QList<exchange::FormatIssue> issues; // at most one, fatal: the row reading stopped at
};

// A whole file's bytes (CP932, or UTF-8 after a byte-order mark). Reading stops at
// the first bad row; the rows before it are kept.
PtgParseResult parsePtg(QByteArrayView bytes);

// Cheap look at the first bytes: the first line that is not a comment is a point row.
bool identifyPtg(QByteArrayView head);

// The layer: named after the file name up to its first ".", in the group "PointTag".
QString ptgLayerName(const QString& path);
inline constexpr const char16_t* PtgGroupName = u"PointTag";
// X, Y, Z float (10, 4); TAG, MEMO text (255).
QList<exchange::FieldDef> ptgLayerFields();

} // namespace ptg
