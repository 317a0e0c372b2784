#pragma once
// The read side of the shapefile storage: ".shp" and ".dbf" parsed from their
// bytes straight into a layer, as GDAL's shapefile driver would give them
// (same field kinds, values, nulls, skipped deleted records and UIDs), but
// without building a GDAL feature per record: loading a large shapefile costs
// about what building the layer in memory costs. Code page 932 sets are
// written by GisShapefileWriter.h, everything else through GDAL.
//
// The reader takes the files it knows to the byte and hands everything else
// back (NotHandled), and the caller reads them through GDAL: a missing ".shx",
// MultiPatch files, records that run past the end, and text in a code page
// other than 932 or UTF-8. A ".dbf" with fewer or more records than the
// ".shp", or a ".shx" that does not index it, is read here: every shape of
// the ".shp" (attributes Null past the end of the table), with a warning that
// is told to the user and makes a save over the files ask first.
//
// The parsers work on bytes (GisShpParser, GisDbfParser) and never read
// outside them; GisReadShapefile maps the files and feeds a storage sink.

#include "kernel/GisStorage.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <iterator>
#include <vector>

// One record of a ".shp" file, pointing into the parser's bytes.
struct GisShpRecord {
    int number = 0;     // 1-based, as stored
    int shapeType = 0;  // 0 for a null shape
    const uchar* content = nullptr;
    int length = 0;     // bytes of content, shape type included
};

class GisShpParser {
public:
    // False (with Error()) when the header or any record header does not fit the bytes.
    bool Open(QByteArrayView bytes);
    int ShapeType() const { return m_shapeType; }
    QString Error() const { return m_error; }

    // The records in file order, read from the bytes as they are walked (none
    // is kept: a file of millions of points costs no list of them).
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = GisShpRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const GisShpRecord*;
        using reference = const GisShpRecord&;
        iterator() = default;
        reference operator*() const { return m_record; }
        pointer operator->() const { return &m_record; }
        iterator& operator++();
        bool operator==(const iterator& o) const { return m_at == o.m_at; }
        bool operator!=(const iterator& o) const { return m_at != o.m_at; }

    private:
        friend class GisShpParser;
        iterator(const uchar* data, qsizetype at, qsizetype end);
        void read();
        const uchar* m_data = nullptr;
        qsizetype m_at = 0;
        qsizetype m_end = 0;
        GisShpRecord m_record;
    };
    struct Range {
        iterator first, last;
        std::size_t count = 0;
        iterator begin() const { return first; }
        iterator end() const { return last; }
        std::size_t size() const { return count; }
    };
    Range Records() const;
    // Adds a record's geometry to the shape as parts; false for content that
    // does not hold what its counts say.
    static bool AppendGeometry(const GisShpRecord& record, TGIS_Shape& shape);
    // A point record's point, as AppendGeometry adds it: Point when there is
    // one, None for a point of no coordinates (NaN), Bad for content cut short.
    enum class PointRead { Point, None, Bad };
    static PointRead ReadPoint(const GisShpRecord& record, TGIS_Point3D* point);

private:
    int m_shapeType = 0;
    const uchar* m_data = nullptr;
    qsizetype m_end = 0; // where the records end
    std::size_t m_count = 0;
    QString m_error;
};

class GisDbfParser {
public:
    struct Field {
        QByteArray name; // as stored (without the NUL padding)
        char type = 'C';
        int width = 0;
        int decimals = 0;
        int offset = 0;  // within a record, after the deletion flag
    };
    bool Open(QByteArrayView bytes);
    int RecordCount() const { return m_count; }
    const std::vector<Field>& Fields() const { return m_fields; }
    quint8 LanguageDriver() const { return m_ldid; }
    bool IsDeleted(int record) const;
    // The field's bytes with blanks trimmed at both ends.
    QByteArrayView Value(int record, int field) const;
    QString Error() const { return m_error; }

private:
    const uchar* m_data = nullptr;
    qsizetype m_size = 0;
    int m_count = 0;
    int m_headerLength = 0;
    int m_recordLength = 0;
    quint8 m_ldid = 0;
    std::vector<Field> m_fields;
    QString m_error;
};

// The record counts of a shapefile's files, each from the file's own bytes
// (-1 where the file is missing or its header does not read): the ".shp" by
// its records, the ".shx" by its header's length, the ".dbf" by the records
// that its header names and the file holds. For files read through GDAL,
// which reads only as many shapes as the shortest of them allows.
struct GisShapefileCounts {
    qint64 shp = -1;
    qint64 shx = -1;
    qint64 dbf = -1;
    bool agree() const { return shp < 0 || ((shx < 0 || shx == shp) && (dbf < 0 || dbf == shp)); }
};
GisShapefileCounts GisShapefileRecordCounts(const QString& shpPath);

// The Windows code page a dBASE language driver byte names (0x13 and 0x7B
// code page 932, 0x03 1252, 0x4D 936, ...; 0x57, "the system's ANSI code
// page", as GDAL reads it: 1252). 0 for 0x00 (no mark) and bytes no table
// names.
int GisDbfCodePage(quint8 languageDriver);

enum class GisShapefileRead { Done, Failed, NotHandled };

// Reads the shapefile into the sink. codePage: the layer's code page, used
// when the files declare none (0: 932). Without a ".cpg" the language byte
// decides: 0x57 (what GDAL writes without a ".cpg", and what older Japanese
// tools wrote over CP932 texts) is read in the layer's code page while every
// text has the form of CP932 text, otherwise as GDAL reads it (Latin), and a
// byte that names another code page is read in that page. Done or Failed with issues; NotHandled
// when the caller should read the files through GDAL (nothing was given to
// the sink then).
GisShapefileRead GisReadShapefile(const QString& shpPath, int codePage, TGIS_StorageSink& sink, TGIS_IssueList& issues);
