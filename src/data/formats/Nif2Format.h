#pragma once
// The NIF2 CAD exchange file as the reader sees it: blank-separated element
// records, the element-code kinds and text-code table, the start records the
// reader adds, and the assembly of records into shapes with their attributes.
// Plain values only: no files, no kernel types, no global state.
//
// A record is `code ent keycode lin [x1 y1 [x2 y2 [text]]]`; the first record is
// the drawing header, the second the scale record, and neither is drawn.

#include "data/formats/ExchangeCommon.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>

namespace nif2 {

struct Tnif2 {
    int code = 0;
    int ent = 0;
    int keycode = 0; // kept as its absolute value
    int lin = 0;
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    QString text; // one word: later words of the line are dropped
    int grpcode = 0;   // not in the file
    double rotate = 0.0; // not in the file
};

// ------------------------------------------------------------------ codes

// "LINE", "POLY", "CIRCLE", "CELL", "HEADER", "TEXT", or empty for any other code.
QString NIF2KindName(int code);

struct Nif2TextCode {
    int code = 0;
    int flag1 = 0;
    int flag2 = 0;
};
inline constexpr int TextCodeCount = 36;
// The 36 text codes with their two flags, in table order.
const std::array<Nif2TextCode, TextCodeCount>& InitNIF2CodeTable();
// Index of the first entry with the code, or -1.
int IndexOfNIF2TextCode(int code);

// ------------------------------------------------------------------ reading records

// Reads the records of a file fed one line at a time; the caller owns the line
// counter. A line whose fields 1-4 are not decimal integers, or whose present
// fields 5-8 are not numbers, is fatal: reading stops there and the records
// before it are kept.
class Nif2RecordReader {
public:
    // False once a fatal issue has been met (that line and later ones are ignored).
    bool feedLine(QStringView line, int lineNumber);

    const QList<Tnif2>& records() const { return m_records; }
    // The file line of each record (an added start record has its follower's line).
    const QList<int>& lineNumbers() const { return m_lines; }
    const QList<exchange::FormatIssue>& issues() const { return m_issues; }
    bool failed() const { return m_failed; }

private:
    bool fail(int lineNumber, int field, const QString& message);

    QList<Tnif2> m_records;
    QList<int> m_lines;
    QList<exchange::FormatIssue> m_issues;
    bool m_failed = false;
    bool m_haveLine = false; // a record of code 1, 61 or 101 has been read
    int m_currentLin = 0;
    double m_prevX = 0.0;
    double m_prevY = 0.0;
};

struct Nif2ParseResult {
    QList<Tnif2> records;
    QList<int> lineNumbers;
    QList<exchange::FormatIssue> issues;
};

// A whole file's bytes (CP932, or UTF-8 after a byte-order mark).
Nif2ParseResult parseNif2(QByteArrayView bytes);

// Cheap look at the first bytes: the first non-empty line starts with four
// blank-separated decimal integers.
bool identifyNif2(QByteArrayView head);

// ------------------------------------------------------------------ assembly

struct Nif2Header {
    int keyclm = 0;
    double zx1 = 0.0, zy1 = 0.0, zx2 = 0.0, zy2 = 0.0;
    double scale = 0.0;
};

// Records 0 and 1, whatever their codes; a missing record reads as zeros.
Nif2Header nif2HeaderOf(const QList<Tnif2>& records);

enum class Nif2Geometry {
    Line,      // lines, and continuation chains of LINE records
    Polygon,   // POLY start records
    Circle,    // a stroked ring (a line)
    Text,      // a labelled point
    Marker,    // cells, headers and codes of no kind: a circle marker
};

struct Nif2Shape {
    Nif2Geometry geometry = Nif2Geometry::Marker;
    int record = 0; // index of the record whose values the shape carries
    QList<exchange::XYZ> points;
};

struct Nif2Assembly {
    Nif2Header header;
    // In creation order, which is record order. Every record from index 2 on needs
    // its layer (found or created), also one that makes no shape.
    QList<Nif2Shape> shapes;
    // Continuation records that came before any start record: skipped and counted.
    int errorCount = 0;
    QList<exchange::FormatIssue> issues;
};

// `lineNumbers` (optional) maps records to file lines for the issues.
Nif2Assembly assembleNif2(const QList<Tnif2>& records, const QList<int>& lineNumbers = {});

// Trunc(radius x 50), bounded (see exchange::boundedSegments); a negative radius
// counts by its size.
int nif2CircleSegments(double radius);

// ------------------------------------------------------------------ layers

QString GetNIF2BaseName(const QString& path);
// base + "_" + kind.
QString MakeNIF2LayerName(const QString& path, const Tnif2& record);
// base + "_" + kind + "_" + ent.
QString MakeNIF2LayerNameByEnt(const QString& path, const Tnif2& record);
QString nif2LayerName(const QString& path, const Tnif2& record, bool splitByEnt);

// The 16 fields of every NIF2 layer, in order (AddNIF2Fields).
QList<exchange::FieldDef> nif2LayerFields();
// A shape's values for those fields (SetNIF2Values).
QList<QVariant> SetNIF2Values(const Tnif2& record, const Nif2Header& header);

} // namespace nif2
