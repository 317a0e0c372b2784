#pragma once
// The VRX exchange file: one comma-separated row per point of an element, in the
// manner of a MicroStation design file. This unit holds the row record, the
// parser (bytes -> rows), the element assembly with its sequence check (rows ->
// elements with points), the layer naming and fields, and the row formatting of
// the writer (shapes -> rows -> bytes). Plain values only: no files, no kernel
// types, no global state; every function may run on any thread.
//
// The format has no quoting: a field never holds a comma. Numbers use "." always.

#include "data/formats/ExchangeCommon.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace vrx {

// ------------------------------------------------------------------ the row record

struct Tvrx_shape {
    int fillcolor = 0;
    double hatangle = 0.0;
    double hatspace = 0.0;
    int hatcolor = 0;
    int hatweight = 0;
    int hatstyle = 0;
};

struct Tvrx_cell {
    double rotation = 0.0;
    double rotx = 0.0;
    double roty = 0.0;
    double scale = 0.0;
    int celltype = 0;
    QString cellname;
};

struct Tvrx_text {
    double rotation = 0.0;
    double rotx = 0.0;
    double roty = 0.0;
    int tateyoko = 0;
    int justification = 0;
    QString fontname;
    double height = 0.0;
    double width = 0.0;
    double space = 0.0;
    int under = 0;
    double slant = 0.0;
    QString msString;
};

struct Tvrx_circle {
    double axis = 0.0;
    int fillcolor = 0;
    int hatcolor = 0;
    int hatweight = 0;
    int hatstyle = 0;
    double hatangle = 0.0;
    double hatspace = 0.0;
};

struct Tvrx_arc {
    double sx = 0.0, sy = 0.0, sz = 0.0;
    double ex = 0.0, ey = 0.0, ez = 0.0;
    double rotation = 0.0, rotx = 0.0, roty = 0.0, rots = 0.0;
    double sweep = 0.0, primary = 0.0, secondary = 0.0;
};

// One row of a VRX file. Zero-filled when created: texts start empty, and the
// parser turns an empty text field into "0".
struct Tvrx {
    int elemType = 0;
    QString pnts;
    QString numelems;
    QString level;
    int color = 0;
    int weight = 0;
    QString style;
    int msclass = 0;
    int prop = 0;
    quint32 filePos = 0;
    QString mslink;
    int ggkey = 0;
    double x = 0.0, y = 0.0, z = 0.0;
    double minx = 0.0, miny = 0.0, minz = 0.0;
    double maxx = 0.0, maxy = 0.0, maxz = 0.0;
    Tvrx_shape shape;
    Tvrx_cell cell;
    Tvrx_text text;
    Tvrx_circle circle;
    Tvrx_arc arc;
    // The export's conversion values (cnv, activeSetting) play no part in VRX
    // files; the export keeps them beside its rows, so a file of rows stays small.
};

// ------------------------------------------------------------------ element kinds

enum class VrxKind { Other, Cell, Line, Poly, Circle, Arc, Text };

VrxKind vrxKindOf(int elemType);
QString vrxKindName(VrxKind kind);
// "CELL", "LINE", "POLY", "CIRCLE", "ARC", "TEXT" or "OTHER".
QString VRXElementTypeName(int elemType);

// ------------------------------------------------------------------ parsing

inline constexpr int CommonFieldCount = 21;

bool isVrxComment(QStringView line);

// Fields 1-21 and the type-specific fields of the row's element type. A field that
// does not convert reads 0 (texts: "0"); each such field is reported, with its
// 1-based field number, when `issues` is given.
Tvrx parseVrxRow(QStringView line, QList<exchange::FormatIssue>* issues = nullptr, int lineNumber = 0);

struct VrxParseResult {
    QList<Tvrx> rows;       // comment lines left out; an empty line is a row
    QList<int> lineNumbers; // the 1-based file line of each row
    QList<exchange::FormatIssue> issues;
};

// A whole file's bytes: CP932, or UTF-8 after a byte-order mark. Conversion
// warnings are kept up to MaxReportedIssues; parsing never stops.
inline constexpr int MaxReportedIssues = 1000;
VrxParseResult parseVrx(QByteArrayView bytes);

// Cheap look at the first bytes: true when the first line that is not a comment
// has at least the 21 common fields and an integer element type.
bool identifyVrx(QByteArrayView head);

// ------------------------------------------------------------------ assembly

// The sequence check of one start ("S") or end ("E") row: appends a line
// "%d行目 type:%d,X:%.3f,%.3f %s" to `errors` when the row's neighbours break the
// sequence. Returns 1 for a start row, 2 for an end row, 0 otherwise.
int CheckVRXSequence(QStringList& errors, const QList<Tvrx>& rows, int index, QChar which);

// What one row or sequence of rows becomes.
struct VrxElement {
    VrxKind kind = VrxKind::Other;
    int row = 0;                 // index of the row whose attributes the shape carries
    QList<exchange::XYZ> points; // CELL/TEXT: the point; CIRCLE: the stroked ring; LINE/POLY: the vertices
};

struct VrxAssembly {
    QList<VrxElement> elements; // in the order the reader creates their shapes
    QStringList errors;         // lines of the error report, in row order
    QList<exchange::FormatIssue> issues;
};

// Builds the elements of the rows. CELL, TEXT and CIRCLE rows are one element
// each; ARC and OTHER rows none. A LINE or POLY element runs from its "1" row to
// its "E" row. Mended against the historical reader:
//  - a "1" row while an element is open closes that element, and the end of the
//    rows closes an open one (their points were never lost, only left unfinished);
//  - a middle or end row after an element has been closed still extends the last
//    one (what the old reader did, so single-point parts the writer emits as one
//    "E" row land where they used to), but one that comes before any element has
//    no shape to go to and is skipped, with a line in the report.
VrxAssembly assembleVrx(const QList<Tvrx>& rows, const QList<int>& lineNumbers = {});

// Trunc(4 x axis), bounded (see exchange::boundedSegments).
int vrxCircleSegments(double axis);

// ------------------------------------------------------------------ layers

// base + "_" + kind.
QString VRXLayerName(const QString& base, const Tvrx& row);
// base + "_" + kind + "_" + level; the level is free text from the file and is
// made safe for a file name first.
QString VRXLayerNameWithLevel(const QString& base, const Tvrx& row);
QString vrxLayerName(const QString& base, const Tvrx& row, bool splitByLevel);

// Fields of a layer of the kind, in order; ARC and OTHER layers have none.
QList<exchange::FieldDef> vrxLayerFields(VrxKind kind);
// The row's values for those fields, in the same order.
QList<QVariant> vrxAttributeValues(const Tvrx& row, VrxKind kind);

// "<file path without extension>.err.txt".
QString vrxErrorFilePath(const QString& vrxPath);
// The report's bytes: CP932 lines ended by CR LF.
QByteArray formatVrxErrorReport(const QStringList& errors);

// ------------------------------------------------------------------ writing

// The digits option: a whole number from 0 to 15; text that is not a number gives
// 3, numbers outside the range are clamped.
int parseVrxDigits(const QString& text);

// The 12 common fields and 9 reals with `digits` decimals (no type-specific tail).
// Text values are made safe for the row (exchange::sanitizeDelimitedText).
QString FormatVRXElementRow(const Tvrx& row, int digits);
QString formatVrxCellTail(const Tvrx_cell& cell);
QString formatVrxTextTail(const Tvrx_text& text);
QString formatVrxFillTail(const Tvrx_shape& fill);

enum class VrxPointType { Cell, Text };

struct VrxWriteSettings {
    int digits = 3;
    VrxPointType pointType = VrxPointType::Cell;
    // The cell name (Cell) or the name of the field whose value is the text (Text).
    QString cellNameOrFieldName;
};

// A shape as the writer sees it, taken from a kernel shape by the caller.
struct VrxSourceShape {
    enum class Kind { Point, Line, Polygon, MultiPatch, Other };
    Kind kind = Kind::Other;
    qint64 uid = 0;
    QList<QList<exchange::XYZ>> parts;
    QString fieldValue; // points written as texts: the value of the named field
};

// Converts one point on the way out; nullopt when it cannot.
using VrxPointConverter = std::function<std::optional<exchange::XYZ>(const exchange::XYZ&)>;

// Element type of a line or area by its total point count (SetVRXElementType).
int SetVRXElementType(VrxSourceShape::Kind kind, int pointCount);

// Formats the rows of one layer's shapes. Holds the graphic-group counter of one
// write call, so every multi-part shape gets the next number.
class VrxRowWriter {
public:
    VrxRowWriter(VrxWriteSettings settings, const QString& level, VrxPointConverter convert = {});

    // Appends the shape's rows; kinds the format has no rows for are skipped.
    // False when a point did not convert (nothing of the shape is written).
    bool add(const VrxSourceShape& shape);
    // The rows so far: CP932, every line ended by CR LF.
    const QByteArray& bytes() const { return m_out; }

private:
    bool convert(const exchange::XYZ& in, exchange::XYZ& out) const;
    void writeLine(const QString& line);

    VrxWriteSettings m_settings;
    QString m_level;
    VrxPointConverter m_convert;
    int m_ggkey = 0;
    QByteArray m_out;
};

} // namespace vrx
