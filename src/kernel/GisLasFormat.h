#pragma once
// The ASPRS LAS point-cloud layout, versions 1.0 to 1.4, point formats 0 to 10:
// the public header, the variable-length records (VLRs) after it, the extended
// ones (EVLRs) at the end of a 1.4 file, and the fixed-size point records.
//
// The parser works on bytes only. Every offset, length and count the file
// states is checked against the file's size before it is used: a header that
// claims more than the file holds gives what the file holds, with a warning.
// Waveform packets are not read (their fields in formats 4, 5, 9 and 10 are
// skipped); bytes a record carries beyond its format's own fields are the
// "extra bytes", described by the extra-bytes VLR when the file has one.
//
// Plain values: copy freely; no state but the result.

#include "kernel/GisIssue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <optional>

namespace las {

struct Issue {
    TGIS_IssueSeverity severity = TGIS_IssueSeverity::Warning;
    qint64 offset = -1; // byte offset in the file, -1 when not tied to one
    QString message;
};

struct Vlr {
    QByteArray userId;  // up to 16 bytes, trailing NULs removed
    quint16 recordId = 0;
    QString description;
    QByteArray payload; // empty when not kept (only the records the reader needs are)
    qint64 payloadSize = 0;
    bool extended = false;
};

// One field of the extra bytes, from the extra-bytes VLR ("LASF_Spec" 4).
struct ExtraField {
    QString name;     // as stored
    int dataType = 0; // 1..10: u8 i8 u16 i16 u32 i32 u64 i64 f32 f64; 0: undocumented bytes
    int offset = 0;   // inside the extra bytes
    int size = 0;
    double scale = 1.0;
    double add = 0.0;
};

struct Header {
    int versionMajor = 0;
    int versionMinor = 0;
    quint16 fileSourceId = 0;
    quint16 globalEncoding = 0;
    QString systemId;
    QString software;
    int headerSize = 0;
    quint32 pointOffset = 0;
    quint32 vlrCount = 0;
    int pointFormat = 0;
    int recordLength = 0;
    quint64 pointCount = 0; // as stated (the 64-bit count of 1.4 when set)
    double scale[3] = {1, 1, 1};
    double offsets[3] = {0, 0, 0};
    double maxXYZ[3] = {0, 0, 0};
    double minXYZ[3] = {0, 0, 0};
    quint64 evlrStart = 0;
    quint32 evlrCount = 0;
};

// Where the fields of a point format lie inside a record (-1: not in the format).
struct PointLayout {
    int format = 0;
    int baseSize = 0; // the format's own bytes; extra bytes follow
    int gpsTime = -1;
    int rgb = -1;
    int nir = -1;
    bool extended = false; // formats 6 to 10

    static std::optional<PointLayout> ForFormat(int format);
};

// Everything read from the head of a file: the header, the VLRs, and where
// the point records lie.
struct FileInfo {
    Header header;
    PointLayout layout;
    QList<Vlr> vlrs; // VLRs then EVLRs, in file order
    QList<ExtraField> extra;
    int extraBytes = 0;       // per record
    quint64 pointsReadable = 0; // records wholly inside the file (at most the stated count)
    qint64 pointDataOffset = 0;
    QString wkt;      // from the WKT record (2112), when present
    int epsg = 0;     // from the GeoKeys (34735: 3072, else 2048), when present
    QList<Issue> issues;
    bool ok = false;  // false: not a LAS file we can read (see issues)

    bool hasErrors() const;
};

// A cheap look at the first bytes.
bool Identify(QByteArrayView head);

// Parses the header and VLRs from the first bytes of a file of fileSize bytes
// (head may be shorter than the file; whatever lies past it is read as missing).
// The EVLR headers are not in the head: ReadEvlrs adds them.
FileInfo ParseHead(QByteArrayView head, qint64 fileSize);

// Reads the EVLRs of a 1.4 file through a reader of file ranges (offset, size
// -> bytes, fewer at the end of the file); keeps the payloads of the records
// ParseHead keeps. Adds the CS and extra-byte fields they give.
using RangeReader = QByteArray (*)(void* context, qint64 offset, qint64 size);
void ReadEvlrs(FileInfo& info, qint64 fileSize, RangeReader read, void* context);

// The whole file in memory: head, EVLRs and the point range in one call
// (what tests and the fuzz target use).
FileInfo ParseFile(QByteArrayView bytes);

// Decoded values of one record (raw integers scaled and offset).
struct Point {
    double x = 0, y = 0, z = 0;
    int intensity = 0;
    int returnNumber = 0;
    int numberOfReturns = 0;
    int classification = 0;
    int classFlags = 0;      // synthetic 1, key-point 2, withheld 4, overlap 8
    int scannerChannel = 0;
    bool scanDirection = false;
    bool edgeOfFlightLine = false;
    double scanAngle = 0;    // degrees
    int userData = 0;
    int pointSourceId = 0;
    double gpsTime = 0;
    int red = 0, green = 0, blue = 0, nir = 0;
};

// rec points at one record of at least layout.baseSize bytes.
Point DecodePoint(const char* rec, const PointLayout& layout, const Header& header);
// Just the coordinates (the hot path of drawing and indexing).
inline qint32 RawX(const char* rec) { return qFromLittleEndian<qint32>(rec); }
inline qint32 RawY(const char* rec) { return qFromLittleEndian<qint32>(rec + 4); }
inline qint32 RawZ(const char* rec) { return qFromLittleEndian<qint32>(rec + 8); }
// An extra-bytes field of a record as a number (scale and offset applied); null
// for an undocumented field or one past the record.
std::optional<double> ExtraValue(const char* rec, int recordLength, int baseSize, const ExtraField& field);

} // namespace las
