/*
 * Fills a shapefile set whose headers and columns already exist by building complete copies under
 * temporary names and putting them in place of the originals. The existing headers decide the
 * shape type and the column layout; a first pass over the layer has planShape accept or refuse
 * each live shape, and a second writes one row through putValue and one geometry through
 * writeShape. Three OutFile buffers advance together, so record n is the same shape in all three
 * files. Lengths, bounds and the record count are patched into the headers at the end, before the
 * swap.
 */
#include "kernel/GisShapefileWriter.h"

#include "kernel/GisShape.h"
#include "kernel/GisWkb.h"

#include "platform/SaveFile.h"
#include "platform/TextCodec.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

enum : int {
    ShpNull = 0,
    ShpPoint = 1,
    ShpArc = 3,
    ShpPolygon = 5,
    ShpPointZ = 11,
    ShpArcZ = 13,
    ShpPolygonZ = 15,
};

// A file written through one buffer, flushed in large blocks.
class OutFile {
public:
    explicit OutFile(const QString& path) : m_file(path) {}
    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    void append(const char* data, qsizetype n)
    {
        m_buffer.append(data, n);
        if (m_buffer.size() >= kBlock)
            flush();
    }
    void append(QByteArrayView bytes) { append(bytes.data(), bytes.size()); }
    // Extends the buffer by n bytes for the caller to fill in place. The pointer holds until the
    // next call that changes the buffer, since a resize can move it. Nothing is flushed here,
    // which lets a record header be completed after its content; maybeFlush belongs after the
    // finished record.
    char* grow(qsizetype n)
    {
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + n);
        return m_buffer.data() + at;
    }
    void maybeFlush()
    {
        if (m_buffer.size() >= kBlock)
            flush();
    }
    // Counts buffered bytes too, so record offsets can be taken from it whether or not a flush has
    // happened.
    qint64 written() const { return m_written + m_buffer.size(); }
    void flush()
    {
        // After one failed write m_ok blocks the later ones, yet m_written still advances, so
        // offsets stay consistent and the failure surfaces in patch or close.
        if (m_ok && !m_buffer.isEmpty())
            m_ok = noted(m_file.write(m_buffer) == m_buffer.size());
        m_written += m_buffer.size();
        m_buffer.resize(0);
    }
    // Writes bytes over what is already in the file (a header).
    bool patch(qint64 at, QByteArrayView bytes)
    {
        // Buffered bytes belong at the current end, so they go out before the seek. Afterwards the
        // position returns to m_written, where the next flush continues.
        flush();
        return m_ok && m_file.seek(at) && noted(m_file.write(bytes.data(), bytes.size()) == bytes.size()) &&
               m_file.seek(m_written);
    }
    bool close()
    {
        flush();
        // Cleared so that a failing close does not record a code left over from an earlier call.
        errno = 0;
        m_file.close();
        noted(m_file.error() == QFileDevice::NoError);
        return m_ok && m_file.error() == QFileDevice::NoError;
    }
    // The system's code of the first write that failed (a full disk), 0 for none.
    int failure() const { return m_errno; }

private:
    static constexpr qsizetype kBlock = 1 << 20;
    QFile m_file;
    QByteArray m_buffer;
    qint64 m_written = 0;
    bool m_ok = true;
    int m_errno = 0;

    // Has to wrap the file operation directly, before another call can change errno. A code
    // already stored is not replaced.
    bool noted(bool ok)
    {
        if (!ok && m_errno == 0)
            m_errno = errno;
        return ok;
    }
};

void putBe32(char* p, qint32 v)
{
    qToBigEndian(v, p);
}
void putLe32(char* p, qint32 v)
{
    qToLittleEndian(v, p);
}
void putLe64(char* p, double d)
{
    quint64 bits;
    // The bit pattern is copied, not converted, so the value reaches the file without rounding.
    std::memcpy(&bits, &d, 8);
    qToLittleEndian(bits, p);
}

// The sibling of a file with another extension, as GDAL named it (any case).
QString sibling(const QString& shpPath, const char* ext)
{
    const QFileInfo fi(shpPath);
    const QDir dir = fi.absoluteDir();
    // The base name must match exactly; case is ignored for the extension alone. The path returned
    // keeps the spelling found on disk, which the final rename reuses.
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden))
        if (f.completeBaseName() == fi.completeBaseName() && f.suffix().compare(QLatin1String(ext), Qt::CaseInsensitive) == 0)
            return f.absoluteFilePath();
    return {};
}

// One ring or line of a record: the points as the record stores them.
struct OutPart {
    TGIS_PartView view;
    bool close = false;   // the first point again at the end
    bool reverse = false; // written from the last point to the first
    int count() const { return view.Count + (close ? 1 : 0); }
    // Maps a position in the written part to a stored point. With four stored points, close and
    // reverse together give 0, 3, 2, 1, 0, so the ring still starts and ends at point 0; reverse
    // alone gives 3, 2, 1, 0.
    int index(int i) const
    {
        if (close && i == view.Count)
            return 0;
        return reverse ? (close ? (i == 0 ? 0 : view.Count - i) : view.Count - 1 - i) : i;
    }
};

// Height counts as well: a ring that returns to its start x and y at another z is treated as open
// and gets a closing point.
bool samePoint(const TGIS_PartView& v, int a, int b)
{
    return v.x(a) == v.x(b) && v.y(a) == v.y(b) && v.z(a) == v.z(b);
}

// Twice the signed area of a closed ring as it is written, counter-clockwise
// positive, summed in the order the shapefile library sums it.
double ringSum(const OutPart& p)
{
    const int n = p.count();
    auto X = [&](int i) { return p.view.x(p.index(i)); };
    auto Y = [&](int i) { return p.view.y(p.index(i)); };
    // The clockwise unit square (0,0), (0,1), (1,1), (1,0), closed again at (0,0), gives the terms
    // 0, 0, -1, -1, 0 and so -2. The first and last points have one neighbour outside the loop's
    // range and are handled separately.
    double sum = X(0) * (Y(1) - Y(n - 1));
    int i = 1;
    for (; i < n - 1; ++i)
        sum += X(i) * (Y(i + 1) - Y(i - 1));
    sum += X(i) * (Y(0) - Y(i - 1));
    return sum;
}

// The parts of one shape as they go into the file; false for a shape the
// writer leaves to GDAL. Empty parts (and none at all): a null record.
bool planShape(const TGIS_Shape& s, int shpType, std::vector<OutPart>& parts)
{
    // The vector is reused from shape to shape, so an empty shape must not leave the previous
    // one's parts behind.
    parts.clear();
    if (s.GetNumPoints() == 0)
        return true;
    switch (shpType) {
    case ShpPoint:
    case ShpPointZ: {
        if (s.ShapeType() != TGIS_ShapeType::Point || s.GetNumPoints() != 1)
            return false;
        for (int p = 0; p < s.GetNumParts(); ++p) {
            const TGIS_PartView v = s.GetPartView(p);
            if (v.Count > 0) {
                parts.push_back({v, false, false});
                break;
            }
        }
        return true;
    }
    case ShpArc:
    case ShpArcZ:
        if (s.ShapeType() != TGIS_ShapeType::Arc)
            return false;
        for (int p = 0; p < s.GetNumParts(); ++p) {
            const TGIS_PartView v = s.GetPartView(p);
            if (v.Count == 0)
                continue;
            // A line with a single point refuses the whole shape, while an empty part is just
            // skipped.
            if (v.Count < 2)
                return false;
            parts.push_back({v, false, false});
        }
        return true;
    case ShpPolygon:
    case ShpPolygonZ: {
        if (s.ShapeType() != TGIS_ShapeType::Polygon)
            return false;
        // Each group lists part numbers, with the first taken as the outer ring and the rest as
        // its holes.
        const auto polygons = GisOrganizePolygonParts(s);
        for (const auto& rings : polygons) {
            for (size_t r = 0; r < rings.size(); ++r) {
                const TGIS_PartView v = s.GetPartView(rings[r]);
                OutPart part{v, !samePoint(v, 0, v.Count - 1), false};
                // The count includes the closing point: three distinct points make four and pass,
                // while a stored A, B, A stays at three and is refused.
                if (part.count() < 4)
                    return false;
                // Outer rings clockwise, holes counter-clockwise.
                const double sum = ringSum(part);
                const bool inner = r > 0;
                // An outer ring summing to -2 is already clockwise and stays; a hole with that sum
                // is reversed. A sum of zero meets neither test and keeps the stored order.
                part.reverse = (sum < 0.0 && inner) || (sum > 0.0 && !inner);
                parts.push_back(part);
            }
        }
        return true;
    }
    }
    return false;
}

struct Bounds {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0, zmin = 0, zmax = 0;
    // Separates a box that has received nothing from one that really lies at the origin; the first
    // add copies instead of merging with the zeros.
    bool any = false;
    void add(const Bounds& b)
    {
        if (!any) {
            *this = b;
            any = true;
            return;
        }
        xmin = std::min(xmin, b.xmin);
        ymin = std::min(ymin, b.ymin);
        xmax = std::max(xmax, b.xmax);
        ymax = std::max(ymax, b.ymax);
        zmin = std::min(zmin, b.zmin);
        zmax = std::max(zmax, b.zmax);
    }
};

// Appends the record content of a shape; returns its bounds.
Bounds writeShape(OutFile& shp, int shpType, const std::vector<OutPart>& parts)
{
    Bounds b;
    b.any = true;
    // Starting from infinities lets the first point set both limits. The caller must not pass an
    // empty part list, or they would remain.
    b.xmin = b.ymin = b.zmin = std::numeric_limits<double>::infinity();
    b.xmax = b.ymax = b.zmax = -std::numeric_limits<double>::infinity();
    int points = 0;
    for (const OutPart& p : parts) {
        for (int i = 0; i < p.count(); ++i) {
            const int k = p.index(i);
            const double x = p.view.x(k), y = p.view.y(k), z = p.view.z(k);
            b.xmin = std::min(b.xmin, x);
            b.xmax = std::max(b.xmax, x);
            b.ymin = std::min(b.ymin, y);
            b.ymax = std::max(b.ymax, y);
            b.zmin = std::min(b.zmin, z);
            b.zmax = std::max(b.zmax, z);
        }
        points += p.count();
    }
    const bool hasZ = shpType == ShpPointZ || shpType == ShpArcZ || shpType == ShpPolygonZ;
    if (shpType == ShpPoint || shpType == ShpPointZ) {
        // planShape gives a point type at most one part, and the caller has already sent an empty
        // list to a null record.
        const OutPart& p = parts.front();
        char* o = shp.grow(hasZ ? 28 : 20);
        putLe32(o, shpType);
        putLe64(o + 4, p.view.x(0));
        putLe64(o + 12, p.view.y(0));
        if (hasZ)
            putLe64(o + 20, p.view.z(0));
        return b;
    }
    // The fixed part is 44 bytes, then 4 for each part and 16 for each point. One closed ring of
    // five points takes 44 + 4 + 80 = 128 bytes, and with z another 16 + 40, so 184.
    const qsizetype size = 44 + 4 * qsizetype(parts.size()) + 16 * qsizetype(points) +
                           (hasZ ? 16 + 8 * qsizetype(points) : 0);
    char* o = shp.grow(size);
    putLe32(o, shpType);
    putLe64(o + 4, b.xmin);
    putLe64(o + 12, b.ymin);
    putLe64(o + 20, b.xmax);
    putLe64(o + 28, b.ymax);
    putLe32(o + 36, int(parts.size()));
    putLe32(o + 40, points);
    char* q = o + 44;
    int start = 0;
    // Start indexes count points as written, closing points included: two rings of five points
    // start at 0 and 5.
    for (const OutPart& p : parts) {
        putLe32(q, start);
        q += 4;
        start += p.count();
    }
    for (const OutPart& p : parts) {
        for (int i = 0; i < p.count(); ++i) {
            const int k = p.index(i);
            putLe64(q, p.view.x(k));
            putLe64(q + 8, p.view.y(k));
            q += 16;
        }
    }
    if (hasZ) {
        putLe64(q, b.zmin);
        putLe64(q + 8, b.zmax);
        q += 16;
        // The heights must follow the same part order and index mapping as the x and y pairs
        // above, or they would land on the wrong points.
        for (const OutPart& p : parts)
            for (int i = 0; i < p.count(); ++i) {
                putLe64(q, p.view.z(p.index(i)));
                q += 8;
            }
    }
    return b;
}

struct DbfColumn {
    char type = 'C';
    int width = 0;
    int decimals = 0;
    // Counted from the start of the row, whose byte 0 is the deletion flag.
    int offset = 0;
};

// Right-aligns text in a field of the width; false when it does not fit.
bool putRight(char* field, int width, const char* text, int length)
{
    if (length > width)
        return false;
    // The text "12" in a width of 5 becomes three spaces and "12". No terminator is written, so
    // the next column is not touched.
    std::memset(field, ' ', size_t(width - length));
    std::memcpy(field + (width - length), text, size_t(length));
    return true;
}

bool putInteger(char* field, int width, long long v)
{
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return putRight(field, width, text, int(r.ptr - text));
}

bool putFixed(char* field, int width, int decimals, double v)
{
    if (!std::isfinite(v))
        return false;
    char text[400];
    // Rounds to the given decimals, so 2.5 with two decimals becomes "2.50", independent of the
    // locale. Digits that overrun the buffer come back as an error and the value is refused.
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return false;
    return putRight(field, width, text, int(r.ptr - text));
}

// GDAL's conversion of a double to an integer field: toward zero.
bool integralOf(double d, bool int32, long long& out)
{
    if (!std::isfinite(d))
        return false;
    const double t = std::trunc(d);
    // The limits are tested after truncation, so 2147483647.9 still fits 32 bits. The 64-bit limit
    // lies a little under 2^63, which keeps the cast below defined.
    if (int32 ? (t < double(INT_MIN) || t > double(INT_MAX)) : (std::fabs(t) >= 9.2e18))
        return false;
    out = (long long)t;
    return true;
}

// Writes one value as GDAL's shapefile driver would; false where it would do
// something this writer does not (widen the field, clamp, warn).
bool putValue(char* field, const DbfColumn& c, const TGIS_FieldInfo& info, const QVariant& v, bool& lossy)
{
    // Tested before the field type, so a null is accepted in any column and fills its whole width.
    if (!v.isValid() || v.isNull()) {
        const char fill = (c.type == 'N' || c.type == 'F') ? '*' : c.type == 'D' ? '0' : ' ';
        std::memset(field, fill, size_t(c.width));
        return true;
    }
    switch (info.FieldType) {
    case TGIS_FieldType::String: {
        if (c.type != 'C')
            return false;
        bool lossless = true;
        const QByteArray text = platform::encodeCp932(v.toString(), &lossless);
        // Accumulates over the whole layer; a later clean text does not reset it.
        lossy = lossy || !lossless;
        // The width is compared with encoded bytes, not characters: three kanji need six bytes.
        if (text.size() > c.width || text.contains('\0'))
            return false;
        std::memcpy(field, text.constData(), size_t(text.size()));
        std::memset(field + text.size(), ' ', size_t(c.width - text.size()));
        return true;
    }
    case TGIS_FieldType::Number:
        if (c.type != 'N')
            return false;
        // Integers avoid the detour through double, which cannot hold each whole number above
        // 2^53. A column with decimals still goes through double.
        if (info.Decimals <= 0 && v.typeId() != QMetaType::Double) {
            const long long n = v.toLongLong();
            // Columns up to nine wide are held to the 32-bit range, wider ones to 64 bits; the
            // double branch below splits at the same width.
            if (c.decimals == 0 && c.width <= 9 && (n < INT_MIN || n > INT_MAX))
                return false;
            return c.decimals == 0 ? putInteger(field, c.width, n) : putFixed(field, c.width, c.decimals, double(n));
        }
        if (c.decimals == 0) {
            long long n = 0;
            return integralOf(v.toDouble(), c.width <= 9, n) && putInteger(field, c.width, n);
        }
        return putFixed(field, c.width, c.decimals, v.toDouble());
    case TGIS_FieldType::Float:
        return c.type == 'N' && c.decimals > 0 && putFixed(field, c.width, c.decimals, v.toDouble());
    case TGIS_FieldType::Boolean:
        return c.type == 'N' && c.decimals == 0 && putInteger(field, c.width, v.toBool() ? 1 : 0);
    case TGIS_FieldType::Date: {
        if (c.type != 'D' || c.width != 8)
            return false;
        const QDate d = v.toDateTime().date();
        if (!d.isValid())
            return false;
        // Four-digit years make the number below exactly eight digits long, the width of the
        // column.
        if (d.year() < 1000 || d.year() > 9999)
            return false;
        // 5 March 2024 becomes 20240000 + 300 + 5 = 20240305; the time of day is dropped.
        return putInteger(field, 8, d.year() * 10000LL + d.month() * 100 + d.day());
    }
    }
    return false;
}

bool readAll(const QString& path, QByteArray& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    return true;
}

} // namespace

quint8 GisDbfLanguageDriver(int codePage)
{
    return codePage == 932 ? quint8(0x13) : quint8(0);
}

bool GisSetDbfLanguageDriver(const QString& dbfPath, int codePage)
{
    QFile f(dbfPath);
    // ReadWrite keeps the existing content, so one byte can be replaced in place. A file shorter
    // than the 32-byte fixed header is refused.
    if (!f.open(QIODevice::ReadWrite) || f.size() < 32 || !f.seek(29))
        return false;
    const char byte = char(GisDbfLanguageDriver(codePage));
    // The flush makes a write error show in the result instead of being lost when f is destroyed.
    return f.write(&byte, 1) == 1 && f.flush();
}

GisShapefileWrite GisWriteShapefileRecords(const QString& shpPath, const TGIS_LayerVector& layer,
                                           const std::vector<GisShapefileOutField>& fields, bool& lossy,
                                           QString* error)
{
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return GisShapefileWrite::Failed;
    };
    const QString shxPath = sibling(shpPath, "shx");
    const QString dbfPath = sibling(shpPath, "dbf");
    QByteArray shpHead, dbfHead;
    // The sizes cover what is read below: the 100-byte ".shp" header, and a 32-byte ".dbf" header
    // plus at least its terminator.
    if (shxPath.isEmpty() || dbfPath.isEmpty() || !readAll(shpPath, shpHead) || !readAll(dbfPath, dbfHead) ||
        shpHead.size() < 100 || dbfHead.size() < 33)
        return GisShapefileWrite::NotHandled;
    const int shpType = qFromLittleEndian<qint32>(shpHead.constData() + 32);
    if (shpType != ShpPoint && shpType != ShpArc && shpType != ShpPolygon && shpType != ShpPointZ &&
        shpType != ShpArcZ && shpType != ShpPolygonZ)
        return GisShapefileWrite::NotHandled;

    // The columns GDAL declared, in file order, one for each field handed in.
    const int headerLength = qFromLittleEndian<quint16>(dbfHead.constData() + 8);
    const int recordLength = qFromLittleEndian<quint16>(dbfHead.constData() + 10);
    // A set that already holds records is not taken on, since the new files are built from the
    // headers alone.
    if (headerLength > dbfHead.size() || qFromLittleEndian<quint32>(dbfHead.constData() + 4) != 0)
        return GisShapefileWrite::NotHandled;
    std::vector<DbfColumn> columns;
    // Data begins after the deletion flag. Columns 10 and 8 wide get offsets 1 and 11, and the
    // record length must then be 19.
    int offset = 1;
    for (int at = 32; at + 32 <= headerLength && dbfHead[at] != '\r'; at += 32) {
        DbfColumn c;
        c.type = dbfHead[at + 11];
        // Read as unsigned, otherwise a width above 127 would turn negative.
        c.width = uchar(dbfHead[at + 16]);
        c.decimals = uchar(dbfHead[at + 17]);
        c.offset = offset;
        offset += c.width;
        columns.push_back(c);
    }
    // Both tests protect the row buffer: columns pair with fields by position, and the last column
    // must end exactly where the record does.
    if (columns.size() != fields.size() || offset != recordLength)
        return GisShapefileWrite::NotHandled;
    // The end mark is repeated in the new file if the existing one carries it.
    const bool eofMark = dbfHead.size() > headerLength && dbfHead[headerLength] == '\x1a';

    // Every shape must be one the writer knows before anything is written.
    std::vector<OutPart> parts;
    for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
        const TGIS_Shape* s = layer.ShapeAt(i);
        if (s->IsDeleted())
            continue;
        // These plans are discarded and made again while writing, so just one shape's parts are
        // held at a time.
        if (GisDimensionHasM(s->Dimension()) || !planShape(*s, shpType, parts))
            return GisShapefileWrite::NotHandled;
    }

    // Written beside GDAL's files, which stay as they are until every record is in.
    const QString suffix = QStringLiteral(".records");
    // Declared before the three OutFile objects, so it is destroyed after them and removes files
    // that are already closed. After a successful swap the temporary names no longer exist and
    // there is nothing to remove.
    struct Cleanup {
        QStringList files;
        ~Cleanup()
        {
            for (const QString& f : files)
                QFile::remove(f);
        }
    } cleanup{{shpPath + suffix, shxPath + suffix, dbfPath + suffix}};
    OutFile shp(shpPath + suffix), shx(shxPath + suffix), dbf(dbfPath + suffix);
    if (!shp.open() || !shx.open() || !dbf.open())
        return failed(QStringLiteral("ファイルを保存できませんでした: %1").arg(shpPath));
    shp.append(shpHead.constData(), 100);
    // The index has the same header layout as the ".shp", so it starts from a copy; only the
    // length differs, and it is patched at the end.
    shx.append(shpHead.constData(), 100);
    // GDAL leaves the language driver empty when it is told no encoding.
    dbfHead[29] = char(GisDbfLanguageDriver(932));
    dbf.append(dbfHead.constData(), headerLength);

    Bounds all;
    qint32 records = 0;
    std::vector<char> row(static_cast<size_t>(recordLength));
    for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
        const TGIS_Shape* s = layer.ShapeAt(i);
        if (s->IsDeleted())
            continue;
        // A space marks the record as not deleted.
        row[0] = ' ';
        for (size_t f = 0; f < fields.size(); ++f) {
            const GisShapefileOutField& of = fields[f];
            // A value can still be refused here, after many records. Returning is enough, because
            // all output so far is in the temporary files.
            if (!putValue(row.data() + columns[f].offset, columns[f], of.Info, s->GetFieldBySlot(of.Info.Slot), lossy))
                return GisShapefileWrite::NotHandled;
        }
        dbf.append(row.data(), recordLength);

        // The result needs no test: the first pass accepted this shape with the same type.
        planShape(*s, shpType, parts);
        const qint64 recordStart = shp.written();
        char* head = shp.grow(8);
        // Record numbers start at 1. The header is filled before the next grow, which could move
        // the buffer and leave this pointer dangling.
        putBe32(head, records + 1);
        const qint64 contentStart = shp.written();
        if (parts.empty()) {
            // An empty shape still takes a record, which keeps the geometry in step with the row
            // just written.
            char* o = shp.grow(4);
            putLe32(o, ShpNull);
        } else {
            all.add(writeShape(shp, shpType, parts));
        }
        const qint32 contentWords = qint32((shp.written() - contentStart) / 2);
        // The record header is still in the buffer: the content was appended after it.
        char* lengthAt = shp.grow(0) - (shp.written() - recordStart) + 4;
        // For a 20-byte point the record is 28 bytes, so the address is the buffer end minus 28
        // plus 4, the second header field; the value is 10 words.
        putBe32(lengthAt, contentWords);
        char* index = shx.grow(8);
        // Offsets are in 16-bit words: the first record, at byte 100, is entered as 50.
        putBe32(index, qint32(recordStart / 2));
        putBe32(index + 4, contentWords);
        // Flushing earlier would have sent the record header out before its length was known.
        shp.maybeFlush();
        shx.maybeFlush();
        ++records;
    }
    if (eofMark)
        dbf.append("\x1a", 1);

    // Headers: file lengths, the bounds of every shape, the record count.
    char box[64] = {};
    if (all.any) {
        putLe64(box, all.xmin);
        putLe64(box + 8, all.ymin);
        putLe64(box + 16, all.xmax);
        putLe64(box + 24, all.ymax);
        putLe64(box + 32, all.zmin);
        putLe64(box + 40, all.zmax);
    }
    char length[4];
    // The length is in words and includes the header, so a file with no records gets 50.
    putBe32(length, qint32(shp.written() / 2));
    const bool shpOk = shp.patch(24, QByteArrayView(length, 4)) && shp.patch(36, QByteArrayView(box, 64));
    putBe32(length, qint32(shx.written() / 2));
    const bool shxOk = shx.patch(24, QByteArrayView(length, 4)) && shx.patch(36, QByteArrayView(box, 64));
    char count[4];
    putLe32(count, records);
    const bool dbfOk = dbf.patch(4, QByteArrayView(count, 4));
    // The single & evaluates all three operands, so each file is closed even when an earlier one
    // fails.
    const bool closed = shp.close() & shx.close() & dbf.close();
    if (!closed || !shpOk || !shxOk || !dbfOk) {
        const int code = shp.failure() ? shp.failure() : shx.failure() ? shx.failure() : dbf.failure();
        return failed(QStringLiteral("ファイルを保存できませんでした: %1").arg(shpPath) +
                      (code ? u'\n' + platform::writeErrorText(code) : QString()));
    }
    // QFile::rename does not overwrite, so the old file is removed first. The temporary files had
    // to be closed before this point.
    for (const QString& path : {shpPath, shxPath, dbfPath})
        if (!QFile::remove(path) || !QFile::rename(path + suffix, path))
            return failed(QStringLiteral("ファイルを保存できませんでした: %1").arg(shpPath));
    return GisShapefileWrite::Done;
}
