#pragma once
// The DM writer: the work list of the conversion step, the conversion header
// and the header template (".dmh") in, the bytes of one DM file out, in the old
// layout (kanji as raw JIS codes) or the extended one (Shift-JIS).
//
// One DMFileWriter per file: it sorts a copy of the record order, numbers the
// elements, formats the records and keeps what it left out. Formatting is
// pure; only ExportDM touches the file system (through platform::SaveFile).
//
// Elements whose lines would pass 84 bytes (coordinates out of the columns,
// long annotations) are left out and listed, so the file stays readable by
// any fixed-column reader; the header counts what was written.
//
// What the layers kept of their DM sheets (DMSourceRecords) goes back where it
// was: the records before the sheet header before it, the C group and the
// other records outside the layer groups after it, a group's G and T records
// after its layer header (counted among the body lines), and a layer header
// keeps its sheet's columns 70-83 (dates and code). A sheet read and written
// with no edit so comes back record for record.

#include "data/formats/ConvertTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class TGIS_FileWriteProgress;

namespace dm {

// A coordinate in file units relative to its origin (0 for heights): 1:500 and
// 1:1000 millimetres, 1:2500 and 1:5000 centimetres, else metres, each rounded
// the way the sheets are made and free of binary noise.
long long DMCoordinateToInteger(double origin, double value, double scale);

// The angle of an annotation record, whole degrees from -179 to 180: the
// text's rotation (degrees counter-clockwise from east) rounded down, a
// vertical text's less 90 (its writing direction), wrapped into the circle.
long long DMAnnotationAngle(double rotation, bool vertical);

// Writes value into the 1-based byte columns first..last of the line, right- or
// left-aligned and blank-padded; a wider value is written whole. The line is
// blank-padded to reach the columns; bytes before and after are kept.
QByteArray ReplaceColumns(const QByteArray& line, int first, int last, QByteArrayView value, bool right);

// An old-layout text: a text of ASCII only as it stands; any other text all in
// JIS pairs, its ASCII and half-width kana folded to full width first. Each
// character that JIS X 0208 lacks (the CP932 extensions such as 髙, 﨑 and ①,
// anything CP932 lacks) becomes one 〓 in its place, added to *placeholders.
QByteArray DMOldLayoutText(const QString& text, bool* doubleByte = nullptr, int* placeholders = nullptr);

// A line's text in 7-bit bytes, column for column: ASCII as it stands, every
// other character as its raw JIS pair (half-width kana as the full-width one's),
// 〓 for a character without one (added to *placeholders).
QByteArray DMSevenBitText(const QString& text, int* placeholders = nullptr);

struct DMWriteResult {
    QByteArray bytes;
    int elements = 0;   // elements written
    int bodyLines = 0;
    int overWide = 0;   // elements left out: a line of theirs passed 84 bytes
    int placeholders = 0; // old layout: characters written as 〓 (JIS X 0208 lacks them)
    // Why the file was not made (empty when it was).
    QString error;
    // What was left out or could not be used, one line each, for one summary.
    QStringList problems;
};

// The file's bytes. The header template is given as its bytes (CP932). The
// progress window, when given, follows the records ("処理しています...", position
// of the record count; at most a few hundred updates however long the list).
DMWriteResult FormatDM(const cnv::TExportWork& work, QByteArrayView headerTemplate, bool extended,
                       const cnv::TCvhList& cvh, TGIS_FileWriteProgress* progress = nullptr);

// Writes the file (temporary name, then renamed into place). False with
// result.error when the template cannot be read, the codes are unusable or the
// file cannot be written; nothing is changed on disk then. The progress window
// is shown ("しばらくお待ちください", "処理用にソートしています") for the whole write
// and closed at its end, also when it fails.
bool ExportDM(const QString& path, const cnv::TExportWork& work, const QString& headerTemplatePath, bool extended,
              const cnv::TCvhList& cvh, DMWriteResult* result = nullptr, TGIS_FileWriteProgress* progress = nullptr);

} // namespace dm
