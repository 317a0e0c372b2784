#pragma once
// The PTG point-tag file: one point per line, `X,Y,Z,TAG,MEMO`, "#" in column 1
// for comments, no header row, no quoting. Also what a ".csv" opened as a layer
// is read as. Plain values only: no files, no kernel types, no global state.

#include "data/formats/ExchangeCommon.h"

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

// One row. nullopt (and the issue filled in) when field 1, 2 or 3 is not a number;
// an empty line is such a row.
std::optional<PtgRecord> parsePtgRow(QStringView line, int lineNumber, exchange::FormatIssue* issue = nullptr);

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
