#pragma once
// Writes DM files for tests from a table of elements: 84-column CP932 records with
// right-aligned numbers, so every test makes the exact input it needs.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace dmtest {

struct Header {
    int scale = 1000;
    int originNorth = 0; // header line 2, columns 1-7
    int originEast = 0;  // columns 8-14
    int unitCode = 1;    // columns 45-47
    int subNorth = 0;    // header line 5, columns 41-44
    int subEast = 0;     // columns 45-48
    QByteArray sheetName;  // "M " line columns 11-30, bytes as they stand (any encoding)
    QByteArray junkBefore; // lines before the "M " line, if any
};

struct Annotation {
    int vertical = 0;
    int direction = 0;
    int size = 0;
    int spacing = 0;
    int lineCode = 4;
    QString text;          // written in CP932, unless raw is set
    QByteArray raw;        // bytes for columns 21-84 as they stand (7-bit JIS, UTF-8, garbage)
    char pad = 0;          // what fills the text to 64 bytes; 0: blanks, "!" for raw bytes
    std::vector<QByteArray> more; // continuation records after it, as they stand
};

struct Element {
    QByteArray type = "E2";
    QByteArray layer = "31";
    QByteArray item = "01";
    int region = 0;
    int info = 0;
    int id = 1;
    int level = 2;
    int figure = 0;
    int dataClass = 2;
    int accuracy = 0;
    int annClass = 0;
    int transfer = 0;
    int interruption = 0;
    int dataCount = -1;   // -1: the number of points
    int recordCount = -1; // -1: what the points (and the annotation) need
    int repX = 0;
    int repY = 0;
    int elevation = 0;
    int attrClass = 0;
    QByteArray attrFormat;
    QByteArray acquired;
    QByteArray updated;
    QByteArray deleted;
    QByteArray freeInfo;
    int idRepeat = 0;
    std::vector<std::array<long, 3>> points; // DM X (north), DM Y (east), Z
    std::optional<Annotation> annotation;
    // Raw overrides of element columns: (first column, bytes), applied last.
    std::vector<std::pair<int, QByteArray>> patches;
};

// Value right-aligned (or left-aligned) into 1-based columns first..last of a
// blank-padded line; a wider value is written whole.
void put(QByteArray& line, int first, int last, const QByteArray& value, bool right = true);
QByteArray num(long v);

QByteArray headerLines(const Header& h);
// Columns 1-20 of the annotation record: the fields before its text.
QByteArray annotationHead(const Annotation& a);
QByteArray elementLines(const Element& e);
QByteArray coordinateLines(const std::vector<std::array<long, 3>>& pts, bool threeD);
// A whole file: header (unless absent) and the elements, CR LF line ends. The
// writer works in bytes: texts given as QString are written in CP932, raw bytes
// as they stand, so a file of UTF-8 or raw JIS texts is made of raw fields.
QByteArray file(const std::optional<Header>& h, const std::vector<Element>& elements);

} // namespace dmtest
