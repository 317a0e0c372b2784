/*
 * Builds a whole LAS file in memory from a Layout, which describes the file, and a list of Pt.
 * write() encodes the VLRs and the points first, because the header states their sizes, count and
 * bounds, and then joins header, VLRs, points and EVLRs in that order. point() makes one
 * fixed-length record, and the record helpers make payloads to put in Layout's lists. Every number
 * goes through put(), which stores it little endian at a fixed byte position.
 */
#pragma once
// A writer of small LAS files for tests and benchmarks: any version 1.0 to
// 1.4, any point format 0 to 10, VLRs and EVLRs, extra bytes with their
// descriptors, the WKT or GeoKey CS records. Written from the public ASPRS
// layout, independently of the reader it checks.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace lastest {

// Fields are wider than their place in the file. point() masks or casts them to the width of the
// chosen format, so a value that is too large loses its upper bits.
struct Pt {
    double x = 0, y = 0, z = 0;
    int intensity = 0, ret = 1, nret = 1, cls = 2, flags = 0, channel = 0;
    bool dir = false, edge = false;
    double angle = 0; // degrees (rank in formats 0-5, 0.006-degree steps in 6-10)
    int user = 0, psid = 0;
    double gps = 0;
    int r = 0, g = 0, b = 0, nir = 0;
    QByteArray extra; // appended after the format's own bytes
};

// The payload is stored as given and user is cut to 16 bytes. In a VLR the length has only 16
// bits, so a payload there must stay within 65535 bytes.
struct Record {
    QByteArray user;
    int id = 0;
    QByteArray payload;
};

struct Layout {
    int minor = 2;
    int format = 0;
    int extraBytes = 0;
    double scale[3] = {0.01, 0.01, 0.01};
    double offset[3] = {0, 0, 0};
    QList<Record> vlrs;
    QList<Record> evlrs; // 1.4 only
    // 1.4: write the count only in the 64-bit field (legacy count 0), as formats 6-10 must.
    bool legacyCountZero = false;
    // Overrides of header fields to make damaged files (-1: the right value).
    qint64 statedCount = -1;
    // This and the next override change only the number stated in the header. The bytes keep their
    // real layout, so the two disagree.
    int headerSizeOverride = -1;
    qint64 pointOffsetOverride = -1;
};

// Bytes per point without extra bytes, for formats 0 to 10 only, as the index is not checked.
// Format 3, for example, is 20 + 8 for GPS time + 6 for colour = 34.
inline int baseSize(int format)
{
    static const int base[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    return base[format];
}

// T is named at each call because it fixes how many bytes are written. The array must already
// reach at + sizeof(T), as put() does not grow it.
template <class T>
void put(QByteArray& b, qint64 at, T v)
{
    qToLittleEndian<T>(v, b.data() + at);
}

// Longer text is cut at size and shorter text leaves the zeros already there. Text that fills the
// field has no closing zero.
inline void putText(QByteArray& b, qint64 at, const QByteArray& text, int size)
{
    std::memcpy(b.data() + at, text.constData(), size_t(std::min<qsizetype>(text.size(), size)));
}

inline Record wktRecord(const QString& wkt)
{
    // The closing zero is part of the payload, so it counts in the record's stated length.
    return {"LASF_Projection", 2112, wkt.toUtf8() + '\0'};
}

// A GeoKey directory with one key (3072 projected, 2048 geographic).
inline Record geoKeyRecord(int key, int code)
{
    QByteArray p(16, '\0');
    // Eight 16-bit values: a header of four that ends with the number of keys, then one entry. The
    // 0 in the entry's second place means that the code is stored in the entry itself.
    put<quint16>(p, 0, 1);
    put<quint16>(p, 2, 1);
    put<quint16>(p, 4, 0);
    put<quint16>(p, 6, 1);
    put<quint16>(p, 8, quint16(key));
    put<quint16>(p, 10, 0);
    put<quint16>(p, 12, 1);
    put<quint16>(p, 14, quint16(code));
    return {"LASF_Projection", 34735, p};
}

// One extra-bytes descriptor (192 bytes); options 0x08 scale, 0x10 offset.
inline QByteArray extraDescriptor(int type, const QByteArray& name, double scale = 0, double add = 0, int size = 0)
{
    QByteArray d(192, '\0');
    put<quint8>(d, 2, quint8(type));
    // For type 0 this byte holds the field's size instead of flags, so scale and add should stay 0
    // with it.
    int options = type == 0 ? size : 0;
    if (scale != 0)
        options |= 0x08;
    if (add != 0)
        options |= 0x10;
    put<quint8>(d, 3, quint8(options));
    putText(d, 4, name, 32);
    if (scale != 0)
        put<double>(d, 112, scale);
    if (add != 0)
        put<double>(d, 136, add);
    return d;
}

inline QByteArray point(const Layout& s, const Pt& p)
{
    const int len = baseSize(s.format) + s.extraBytes;
    QByteArray r(len, '\0');
    // Coordinates are stored as whole steps of the scale from the offset: x = 12.34 with scale
    // 0.01 and offset 0 becomes 1234. Rounding matters because the division can land just below
    // the whole number. The result has to fit in 32 bits.
    put<qint32>(r, 0, qint32(std::llround((p.x - s.offset[0]) / s.scale[0])));
    put<qint32>(r, 4, qint32(std::llround((p.y - s.offset[1]) / s.scale[1])));
    put<qint32>(r, 8, qint32(std::llround((p.z - s.offset[2]) / s.scale[2])));
    put<quint16>(r, 12, quint16(p.intensity));
    int gps = -1, rgb = -1, nir = -1;
    if (s.format < 6) {
        // Return 3 of 4 on a flight line's edge gives 3 + 32 + 128 = 163. Numbers above 7 do not
        // fit the three bits.
        put<quint8>(r, 14, quint8((p.ret & 7) | ((p.nret & 7) << 3) | (p.dir ? 64 : 0) | (p.edge ? 128 : 0)));
        put<quint8>(r, 15, quint8((p.cls & 31) | ((p.flags & 7) << 5)));
        put<qint8>(r, 16, qint8(std::lround(p.angle)));
        put<quint8>(r, 17, quint8(p.user));
        put<quint16>(r, 18, quint16(p.psid));
        // Formats 1, 3, 4 and 5 have GPS time right after the common 20 bytes. Format 2 has none,
        // so its colour starts there instead.
        if (s.format == 1 || s.format >= 3)
            gps = 20;
        if (s.format == 2)
            rgb = 20;
        if (s.format == 3 || s.format == 5)
            rgb = 28;
    } else {
        put<quint8>(r, 14, quint8((p.ret & 15) | ((p.nret & 15) << 4)));
        put<quint8>(r, 15, quint8((p.flags & 15) | ((p.channel & 3) << 4) | (p.dir ? 64 : 0) | (p.edge ? 128 : 0)));
        put<quint8>(r, 16, quint8(p.cls));
        put<quint8>(r, 17, quint8(p.user));
        // An angle of 30 degrees is stored as 5000.
        put<qint16>(r, 18, qint16(std::lround(p.angle / 0.006)));
        put<quint16>(r, 20, quint16(p.psid));
        gps = 22;
        if (s.format == 7 || s.format == 8 || s.format == 10)
            rgb = 30;
        if (s.format == 8 || s.format == 10)
            nir = 36;
    }
    // An offset still at -1 means that the format lacks the field. The waveform bytes of formats
    // 4, 5, 9 and 10 are not filled and stay zero.
    if (gps >= 0)
        put<double>(r, gps, p.gps);
    if (rgb >= 0) {
        put<quint16>(r, rgb, quint16(p.r));
        put<quint16>(r, rgb + 2, quint16(p.g));
        put<quint16>(r, rgb + 4, quint16(p.b));
    }
    if (nir >= 0)
        put<quint16>(r, nir, quint16(p.nir));
    // Extra data is cut or padded with zeros to extraBytes, so every record has the length the
    // header states.
    std::memcpy(r.data() + baseSize(s.format), p.extra.constData(),
                size_t(std::min<qsizetype>(p.extra.size(), s.extraBytes)));
    return r;
}

// The file's bytes. points may be empty.
inline QByteArray write(const Layout& s, const QList<Pt>& points, const QByteArray& pointBytes = {})
{
    const int headerSize = s.minor >= 4 ? 375 : s.minor == 3 ? 235 : 227;
    QByteArray vlrBytes;
    for (const Record& v : s.vlrs) {
        QByteArray h(54, '\0');
        putText(h, 2, v.user, 16);
        put<quint16>(h, 18, quint16(v.id));
        put<quint16>(h, 20, quint16(v.payload.size()));
        putText(h, 22, "test record", 32);
        vlrBytes += h + v.payload;
    }
    // Ready-made records come before the encoded points and count towards the total, but they do
    // not enter the bounds.
    QByteArray pts = pointBytes;
    double mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
    for (qsizetype i = 0; i < points.size(); ++i) {
        pts += point(s, points[i]);
        const double v[3] = {points[i].x, points[i].y, points[i].z};
        for (int k = 0; k < 3; ++k) {
            // The first point sets both bounds. Starting from the zeros would give a minimum of 0
            // for points at 5 and 8.
            mn[k] = i == 0 ? v[k] : std::min(mn[k], v[k]);
            mx[k] = i == 0 ? v[k] : std::max(mx[k], v[k]);
        }
    }
    const int len = baseSize(s.format) + s.extraBytes;
    // Whole records only: a remainder shorter than len is not counted.
    const qint64 count = s.statedCount >= 0 ? s.statedCount : pts.size() / len;
    QByteArray h(headerSize, '\0');
    putText(h, 0, "LASF", 4);
    h[24] = 1;
    h[25] = char(s.minor);
    putText(h, 26, "brevant test", 32);
    putText(h, 58, "LasTestWriter", 32);
    put<quint16>(h, 94, quint16(s.headerSizeOverride >= 0 ? s.headerSizeOverride : headerSize));
    const qint64 pointOffset = headerSize + vlrBytes.size();
    put<quint32>(h, 96, quint32(s.pointOffsetOverride >= 0 ? s.pointOffsetOverride : pointOffset));
    put<quint32>(h, 100, quint32(s.vlrs.size()));
    put<quint8>(h, 104, quint8(s.format));
    put<quint16>(h, 105, quint16(len));
    put<quint32>(h, 107, s.legacyCountZero || count > 0xFFFFFFFFll ? 0u : quint32(count));
    for (int k = 0; k < 3; ++k) {
        put<double>(h, 131 + 8 * k, s.scale[k]);
        put<double>(h, 155 + 8 * k, s.offset[k]);
        // The maximum comes before the minimum for each axis: x at 179 and 187, y at 195 and 203.
        put<double>(h, 179 + 16 * k, mx[k]);
        put<double>(h, 187 + 16 * k, mn[k]);
    }
    QByteArray evlrBytes;
    for (const Record& v : s.evlrs) {
        QByteArray e(60, '\0');
        putText(e, 2, v.user, 16);
        put<quint16>(e, 18, quint16(v.id));
        put<quint64>(e, 20, quint64(v.payload.size()));
        putText(e, 28, "test extended record", 32);
        evlrBytes += e + v.payload;
    }
    if (s.minor >= 4) {
        // Counted from the real point offset, not the override, so the EVLRs can still be found
        // when the stated offset is wrong.
        put<quint64>(h, 235, s.evlrs.isEmpty() ? 0 : quint64(pointOffset + pts.size()));
        put<quint32>(h, 243, quint32(s.evlrs.size()));
        put<quint64>(h, 247, quint64(count));
    }
    return h + vlrBytes + pts + evlrBytes;
}

} // namespace lastest
