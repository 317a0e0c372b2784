#pragma once
// Pieces shared by the delimited text exchange formats (VRX, NIF2, PTG): the issue
// record every parser reports, line and field splitting with the semantics those
// files were written with, lenient number reading, and circle stroking.
// Pure functions on values; no files, no layers, no global state. Issues take
// the kernel's severity (GisIssue.h): warning, or fatal where reading stopped.

#include "kernel/GisIssue.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace exchange {

struct FormatIssue {
    TGIS_IssueSeverity severity = TGIS_IssueSeverity::Warning;
    int line = 0;   // 1-based line of the file, 0 when not tied to a line
    int column = 0; // 1-based field number, 0 when unknown
    QString recordKind;
    QString message;

    friend bool operator==(const FormatIssue&, const FormatIssue&) = default;
};

bool hasFatal(const QList<FormatIssue>& issues);
const FormatIssue* firstFatal(const QList<FormatIssue>& issues);

// Lines as a Windows string list loads them: CR LF, LF and a lone CR all end a
// line; a terminator at the very end makes no extra empty line. Empty input
// gives no lines.
QStringList splitFileLines(const QString& text);

// Decodes a whole file's bytes into lines: UTF-8 after a UTF-8 byte-order mark
// (the mark dropped), CP932 otherwise. Lines split as splitFileLines does. When
// byteEnds is given it receives, per line, the byte offset just past the line and
// its terminator (for progress by bytes).
QStringList decodeFileLines(QByteArrayView bytes, QList<qsizetype>* byteEnds = nullptr);

// Every field of the text split at the delimiter, the way the system's token
// routine counts them: two delimiters in a row give an empty field, a trailing
// delimiter an empty last field. With the blank as delimiter the text is first
// trimmed and runs of blanks inside count as one (tabs are not blanks here).
QStringList splitFields(QStringView text, QChar delimiter);
// Field n (1-based) of a split, empty when there is no such field.
QString fieldAt(const QStringList& fields, int n);

// The same split for a delimiter other than the blank, as views into the text (no copies), for
// parsers that read many rows; valid while the text is.
QList<QStringView> splitFieldViews(QStringView text, QChar delimiter);
inline QStringView fieldViewAt(const QList<QStringView>& fields, int n)
{
    return n >= 1 && n <= fields.size() ? fields.at(n - 1) : QStringView();
}

// Decimal integer with optional sign and surrounding blanks; nullopt for anything
// else, including values outside the 32-bit range.
std::optional<int> parseInteger(QStringView text);
// Decimal number with "." whatever the locale, exponent allowed, surrounding blanks
// allowed; nullopt for anything else and for infinities and NaN.
std::optional<double> parseReal(QStringView text);

// The field readers of the exchange formats: a value that does not convert reads 0.
int intOrZero(QStringView text);
double realOrZero(QStringView text);
// Empty or blank-only text reads "0"; any other text is kept as written.
QString textOrZero(const QString& text);
QString textOrZero(QStringView text);

// Delimited formats have no quoting: a value that holds the delimiter or a line
// break would split its row. Commas become the full-width comma, line breaks a blank.
QString sanitizeDelimitedText(QString text);

// The file name without folder up to its first "." (the group and layer base name).
QString baseNameUpToFirstDot(const QString& filePath);
// A free-text part that goes into a layer name, which later also names a file
// beside the source: path separators, characters that are not allowed in file
// names and control characters become "_".
QString sanitizeNamePart(QString text);

// Attribute field kinds of the layers the readers build (the builders map them
// onto the kernel's field types).
enum class FieldKind { Number, Float, String };

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::String;
    int width = 0;
    int decimals = 0;
};

struct XYZ {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const XYZ&, const XYZ&) = default;
};

// Segment counts of stroked circles are bounded: a tiny radius still gives a round
// shape and a huge (or garbage) one cannot exhaust memory.
inline constexpr int MinCircleSegments = 16;
inline constexpr int MaxCircleSegments = 1024;
// Trunc(value) clamped to [MinCircleSegments, MaxCircleSegments]; NaN gives the minimum.
int boundedSegments(double value);

// A full circle of `segments` chords starting at angle 0, counter-clockwise:
// segments + 1 points, the last one equal to the first so the ring is closed.
QList<XYZ> strokeCircle(const XYZ& centre, double radius, int segments);

} // namespace exchange
