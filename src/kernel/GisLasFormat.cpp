/*
 * Decodes LAS point clouds from raw bytes: the header, the variable length records, point records
 * and their extra values. ParseHead fills a FileInfo from the start of the file, ReadEvlrs then
 * adds the extended records through a caller's reader, and ParseFile runs both over bytes in
 * memory. Both hand records to takeRecord, which draws the coordinate system and the extra-field
 * table from them. An error clears ok and ends the parse, and ReadEvlrs does nothing without ok; a
 * warning keeps what was read. The layout found by ParseHead tells DecodePoint where a record's
 * optional values lie.
 */
#include "kernel/GisLasFormat.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace las {

namespace {

constexpr int kMinHeader = 227;    // 1.0 to 1.2
constexpr int kHeader13 = 235;     // + waveform start
constexpr int kHeader14 = 375;     // + EVLRs, 64-bit counts
// The fixed part before a payload: 2 bytes, 16 of user id, 2 of record id, 2 of length and 32 of
// description make 54. The extended form has an 8-byte length instead, hence 60.
constexpr int kVlrHeader = 54;
constexpr int kEvlrHeader = 60;
constexpr int kExtraDescriptor = 192;
// Payloads kept in memory are small records: the CS and the extra-bytes table.
constexpr qint64 kMaxKeptPayload = 1 << 20;

// Reads little-endian values at an offset of a view; the caller has checked the range.
template <class T>
T at(QByteArrayView b, qint64 off)
{
    return qFromLittleEndian<T>(b.data() + off);
}

double f64(QByteArrayView b, qint64 off)
{
    return qFromLittleEndian<double>(b.data() + off);
}

// Text fields have a fixed width and are cut at the first NUL. One that fills its whole width has
// no NUL and is kept entire.
QByteArray fixedText(QByteArrayView b, qint64 off, int size)
{
    QByteArray t(b.data() + off, size);
    const qsizetype nul = t.indexOf('\0');
    if (nul >= 0)
        t.truncate(nul);
    return t;
}

// Leaves ok as it is, so the points stay readable. An offset of -1 is passed where the issue has
// no single place in the file.
void warn(FileInfo& info, qint64 offset, const QString& text)
{
    info.issues.append({TGIS_IssueSeverity::Warning, offset, text});
}

// Only records the error; the caller must still return by itself.
void fail(FileInfo& info, qint64 offset, const QString& text)
{
    info.issues.append({TGIS_IssueSeverity::Error, offset, text});
    info.ok = false;
}

bool isProjection(const QByteArray& user)
{
    return user == "LASF_Projection";
}

bool isSpec(const QByteArray& user)
{
    return user == "LASF_Spec";
}

// Must cover each record that takeRecord interprets: one not named here arrives there with an
// empty payload.
bool keepPayload(const QByteArray& user, quint16 id)
{
    return (isProjection(user) && (id == 2112 || id == 34735)) || (isSpec(user) && id == 4);
}

// Bytes per element for types 1 to 10, and 0 for others, which readExtraDescriptors then skips.
int extraTypeSize(int type)
{
    static const int sizes[] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
    return type >= 1 && type <= 10 ? sizes[type] : 0;
}

// The extra-bytes table: 192-byte descriptors, one per field. Fields of the
// deprecated array types (11-30) and undocumented runs are kept as bytes.
void readExtraDescriptors(FileInfo& info, const Vlr& v)
{
    // A later table replaces an earlier one instead of adding to it, so offsets start again at 0.
    info.extra.clear();
    const QByteArrayView p(v.payload);
    int offset = 0;
    // A trailing piece shorter than one descriptor is ignored.
    for (qint64 d = 0; d + kExtraDescriptor <= p.size(); d += kExtraDescriptor) {
        ExtraField f;
        const int type = at<quint8>(p, d + 2);
        const int options = at<quint8>(p, d + 3);
        f.name = QString::fromLatin1(fixedText(p, d + 4, 32));
        // Type 0 marks raw bytes: the field takes up room in the record, but ExtraValue gives no
        // number for it.
        f.dataType = type >= 1 && type <= 10 ? type : 0;
        // Type 0 holds its byte count in the options byte. Array types run in tens: 14 is two
        // elements of type 4, (14 - 1) % 10 + 1 = 4 with 2 bytes each, times (14 - 1) / 10 + 1 =
        // 2, so 4 bytes.
        f.size = type == 0 ? options : type <= 10 ? extraTypeSize(type) : extraTypeSize((type - 1) % 10 + 1) * ((type - 1) / 10 + 1);
        f.offset = offset;
        if (options & 0x08)
            f.scale = f64(p, d + 112);
        if (options & 0x10)
            f.add = f64(p, d + 136);
        if (f.size <= 0)
            continue;
        // The position of a field is the sum of the sizes before it, so descriptors must be taken
        // in file order and undocumented runs counted too.
        offset += f.size;
        info.extra.append(f);
    }
}

// GeoKey directory: four header shorts, then (key, location, count, value) per key.
int epsgFromGeoKeys(QByteArrayView p)
{
    if (p.size() < 8)
        return 0;
    const int keys = at<quint16>(p, 6);
    int projected = 0, geographic = 0;
    // Stops at the stated count or at the end of the payload, whichever comes first; key 2, for
    // example, lies at bytes 24 to 31.
    for (int k = 0; k < keys && 8 + (k + 1) * 8 <= p.size(); ++k) {
        const qint64 o = 8 + k * 8;
        const int id = at<quint16>(p, o);
        const int location = at<quint16>(p, o + 2);
        const int value = at<quint16>(p, o + 6);
        if (location != 0 || value == 0 || value == 32767)
            continue; // stored elsewhere, undefined or user-defined
        if (id == 3072)
            projected = value;
        else if (id == 2048)
            geographic = value;
    }
    // A directory may name both a projected system and the geographic one beneath it; the
    // coordinates are in the projected one, so it wins. 0 means neither was found.
    return projected ? projected : geographic;
}

void takeRecord(FileInfo& info, Vlr v)
{
    if (isProjection(v.userId) && v.recordId == 2112) {
        QByteArray w = v.payload;
        const qsizetype nul = w.indexOf('\0');
        if (nul >= 0)
            w.truncate(nul);
        info.wkt = QString::fromUtf8(w).trimmed();
    } else if (isProjection(v.userId) && v.recordId == 34735) {
        info.epsg = epsgFromGeoKeys(v.payload);
    } else if (isSpec(v.userId) && v.recordId == 4) {
        readExtraDescriptors(info, v);
    }
    // Moved last, since the branches above still read the payload.
    info.vlrs.append(std::move(v));
}

} // namespace

bool FileInfo::hasErrors() const
{
    return std::any_of(issues.begin(), issues.end(), [](const Issue& i) { return i.severity == TGIS_IssueSeverity::Error; });
}

std::optional<PointLayout> PointLayout::ForFormat(int format)
{
    // Record lengths without extra bytes, by format. Format 10, for example: 22 bytes up to the
    // time, 8 of time, 6 of colour, 2 of infrared and 29 of waveform packet make 67.
    static const int base[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    if (format < 0 || format > 10)
        return std::nullopt;
    PointLayout l;
    l.format = format;
    l.baseSize = base[format];
    l.extended = format >= 6;
    switch (format) {
    case 1: case 4: l.gpsTime = 20; break;
    case 2: l.rgb = 20; break;
    case 3: case 5: l.gpsTime = 20; l.rgb = 28; break;
    case 6: case 9: l.gpsTime = 22; break;
    case 7: l.gpsTime = 22; l.rgb = 30; break;
    case 8: case 10: l.gpsTime = 22; l.rgb = 30; l.nir = 36; break;
    default: break;
    }
    return l;
}

bool Identify(QByteArrayView head)
{
    return head.size() >= 4 && std::memcmp(head.data(), "LASF", 4) == 0;
}

// head may be just the start of the file, with fileSize the whole length. Records between the
// header and the points are read only as far as head reaches, so it should extend to the point
// data.
FileInfo ParseHead(QByteArrayView head, qint64 fileSize)
{
    FileInfo info;
    if (!Identify(head)) {
        fail(info, 0, QStringLiteral("LAS ファイルではありません（先頭が \"LASF\" ではありません）"));
        return info;
    }
    const qint64 avail = std::min<qint64>(head.size(), fileSize);
    if (avail < kMinHeader) {
        fail(info, avail, QStringLiteral("LAS ファイルのヘッダーが途中で切れています"));
        return info;
    }
    Header& h = info.header;
    h.versionMajor = at<quint8>(head, 24);
    h.versionMinor = at<quint8>(head, 25);
    if (h.versionMajor != 1 || h.versionMinor > 4) {
        fail(info, 24, QStringLiteral("未対応の LAS バージョンです: %1.%2").arg(h.versionMajor).arg(h.versionMinor));
        return info;
    }
    // Versions before these fields existed give 0 instead of whatever bytes stand there.
    h.fileSourceId = h.versionMinor >= 1 ? at<quint16>(head, 4) : 0;
    h.globalEncoding = h.versionMinor >= 2 ? at<quint16>(head, 6) : 0;
    h.systemId = QString::fromLatin1(fixedText(head, 26, 32)).trimmed();
    h.software = QString::fromLatin1(fixedText(head, 58, 32)).trimmed();
    h.headerSize = at<quint16>(head, 94);
    h.pointOffset = at<quint32>(head, 96);
    h.vlrCount = at<quint32>(head, 100);
    const int formatByte = at<quint8>(head, 104);
    h.recordLength = at<quint16>(head, 105);
    h.pointCount = at<quint32>(head, 107);
    for (int i = 0; i < 3; ++i) {
        h.scale[i] = f64(head, 131 + 8 * i);
        h.offsets[i] = f64(head, 155 + 8 * i);
        // The file stores maximum before minimum for each axis: x at 179 and 187, y at 195 and
        // 203.
        h.maxXYZ[i] = f64(head, 179 + 16 * i);
        h.minXYZ[i] = f64(head, 187 + 16 * i);
    }
    // Checked before the 1.4 fields are read, as those reach up to byte 255, past the 227 bytes
    // assured so far.
    const int wantHeader = h.versionMinor >= 4 ? kHeader14 : h.versionMinor == 3 ? kHeader13 : kMinHeader;
    if (h.headerSize < wantHeader || h.headerSize > avail) {
        fail(info, 94, QStringLiteral("LAS ヘッダーの長さ %1 が正しくありません（%2 バイト以上、ファイル内）")
                           .arg(h.headerSize)
                           .arg(wantHeader));
        return info;
    }
    if (h.versionMinor >= 4) {
        h.evlrStart = at<quint64>(head, 235);
        h.evlrCount = at<quint32>(head, 243);
        const quint64 count64 = at<quint64>(head, 247);
        // The 64-bit count replaces the old 32-bit one, except when it is 0 and the old one is
        // not: 0 and 500 leave 500.
        if (count64 != 0 || h.pointCount == 0)
            h.pointCount = count64;
    }
    // The top two bits mark compression, so they are tested before the byte is taken as a format
    // number.
    if (formatByte & 0xC0) {
        fail(info, 104, QStringLiteral("LAZ（圧縮 LAS）点群は読み込めません: LAZ の復号器がありません"));
        return info;
    }
    h.pointFormat = formatByte;
    const auto layout = PointLayout::ForFormat(h.pointFormat);
    if (!layout) {
        fail(info, 104, QStringLiteral("未対応の点データ形式です: %1").arg(h.pointFormat));
        return info;
    }
    info.layout = *layout;
    // A longer record is fine: length 38 in format 3 (34 bytes) leaves 4 extra bytes.
    if (h.recordLength < layout->baseSize) {
        fail(info, 105, QStringLiteral("点データの記録長 %1 が形式 %2 の長さ %3 より短いです")
                            .arg(h.recordLength)
                            .arg(h.pointFormat)
                            .arg(layout->baseSize));
        return info;
    }
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(h.scale[i]) || h.scale[i] == 0.0 || !std::isfinite(h.offsets[i])) {
            fail(info, 131, QStringLiteral("LAS ヘッダーの座標の倍率または原点が正しくありません"));
            return info;
        }
    info.extraBytes = h.recordLength - layout->baseSize;
    // Also keeps the byte count of the point data, worked out below, from going negative.
    if (qint64(h.pointOffset) < h.headerSize || qint64(h.pointOffset) > fileSize) {
        fail(info, 96, QStringLiteral("点データの開始位置 %1 がファイルの外です").arg(h.pointOffset));
        return info;
    }
    // From here on problems only give warnings, so the points can be read even when records are
    // damaged.
    info.ok = true;

    // VLRs lie between the header and the point data.
    qint64 pos = h.headerSize;
    for (quint32 n = 0; n < h.vlrCount; ++n) {
        if (pos + kVlrHeader > h.pointOffset || pos + kVlrHeader > avail) {
            warn(info, pos, QStringLiteral("可変長レコードが %1 件のうち %2 件しか読めません").arg(h.vlrCount).arg(n));
            break;
        }
        Vlr v;
        v.userId = fixedText(head, pos + 2, 16);
        v.recordId = at<quint16>(head, pos + 18);
        v.payloadSize = at<quint16>(head, pos + 20);
        v.description = QString::fromLatin1(fixedText(head, pos + 22, 32)).trimmed();
        const qint64 body = pos + kVlrHeader;
        if (body + v.payloadSize > h.pointOffset || body + v.payloadSize > avail) {
            warn(info, pos, QStringLiteral("可変長レコード %1 の長さ %2 がファイルの外に出ています")
                                .arg(n + 1)
                                .arg(v.payloadSize));
            break;
        }
        if (keepPayload(v.userId, v.recordId))
            v.payload = QByteArray(head.data() + body, v.payloadSize);
        pos = body + v.payloadSize;
        takeRecord(info, std::move(v));
    }

    // The point records: the stated count, or what the file holds.
    info.pointDataOffset = h.pointOffset;
    qint64 end = fileSize;
    // Compared unsigned: a start past 2^63 must not turn negative.
    if (h.evlrCount > 0 && h.evlrStart >= h.pointOffset && h.evlrStart <= quint64(fileSize))
        end = qint64(h.evlrStart);
    // Whole records only: 1000 bytes at length 34 give 29 points. The length cannot be 0, since it
    // was checked against the base size.
    const quint64 fits = quint64(end - qint64(h.pointOffset)) / quint64(h.recordLength);
    info.pointsReadable = std::min(h.pointCount, fits);
    if (info.pointsReadable < h.pointCount)
        warn(info, end, QStringLiteral("点データが途中で切れています: %1 点のうち %2 点を読み込みます")
                            .arg(h.pointCount)
                            .arg(info.pointsReadable));
    int described = 0;
    for (const ExtraField& f : info.extra)
        described = std::max(described, f.offset + f.size);
    // Drops only the fields that end past the record; the rest keep their offsets. With 4 extra
    // bytes, a field at 0 of size 2 stays and one at 2 of size 4 goes.
    if (described > info.extraBytes) {
        warn(info, -1, QStringLiteral("追加バイトの記述 (%1 バイト) が記録の追加バイト (%2 バイト) を超えています")
                           .arg(described)
                           .arg(info.extraBytes));
        info.extra.erase(std::remove_if(info.extra.begin(), info.extra.end(),
                                        [&](const ExtraField& f) { return f.offset + f.size > info.extraBytes; }),
                         info.extra.end());
    }
    return info;
}

// Runs after ParseHead on the same info. The reader may return fewer bytes than asked for, which
// is taken as a truncated file and ends the walk.
void ReadEvlrs(FileInfo& info, qint64 fileSize, RangeReader read, void* context)
{
    const Header& h = info.header;
    if (!info.ok || h.versionMinor < 4 || h.evlrCount == 0)
        return;
    // The unsigned comparison comes first, so the cast after it cannot turn negative.
    if (h.evlrStart > quint64(fileSize) || qint64(h.evlrStart) < info.pointDataOffset) {
        warn(info, 235, QStringLiteral("拡張可変長レコードの開始位置 %1 がファイルの外です").arg(h.evlrStart));
        return;
    }
    qint64 pos = qint64(h.evlrStart);
    for (quint32 n = 0; n < h.evlrCount; ++n) {
        const QByteArray head = pos + kEvlrHeader <= fileSize ? read(context, pos, kEvlrHeader) : QByteArray();
        if (head.size() < kEvlrHeader) {
            warn(info, pos, QStringLiteral("拡張可変長レコードが %1 件のうち %2 件しか読めません").arg(h.evlrCount).arg(n));
            return;
        }
        Vlr v;
        v.extended = true;
        v.userId = fixedText(head, 2, 16);
        v.recordId = at<quint16>(head, 18);
        const quint64 size = at<quint64>(head, 20);
        v.description = QString::fromLatin1(fixedText(head, 28, 32)).trimmed();
        const qint64 body = pos + kEvlrHeader;
        // body is at most fileSize here, so the difference is not negative, and a huge 64-bit size
        // is refused before it is cast.
        if (size > quint64(fileSize - body)) {
            warn(info, pos, QStringLiteral("拡張可変長レコード %1 の長さ %2 がファイルの外に出ています").arg(n + 1).arg(size));
            return;
        }
        v.payloadSize = qint64(size);
        if (keepPayload(v.userId, v.recordId)) {
            // The record is still listed, without its payload, and the walk goes on to the next.
            if (v.payloadSize > kMaxKeptPayload) {
                warn(info, pos, QStringLiteral("拡張可変長レコード %1 が大きすぎるため読み飛ばします").arg(n + 1));
            } else {
                v.payload = read(context, body, v.payloadSize);
                if (v.payload.size() < v.payloadSize) {
                    warn(info, body, QStringLiteral("拡張可変長レコード %1 が途中で切れています").arg(n + 1));
                    return;
                }
            }
        }
        takeRecord(info, std::move(v));
        pos = body + qint64(size);
    }
}

FileInfo ParseFile(QByteArrayView bytes)
{
    FileInfo info = ParseHead(bytes, bytes.size());
    ReadEvlrs(
        info, bytes.size(),
        [](void* ctx, qint64 offset, qint64 size) {
            const auto* b = static_cast<const QByteArrayView*>(ctx);
            if (offset < 0 || offset >= b->size())
                return QByteArray();
            // Cuts a read at the end of the bytes, giving ReadEvlrs the short result it tests for.
            return QByteArray(b->data() + offset, std::min<qint64>(size, b->size() - offset));
        },
        &bytes);
    return info;
}

// Does no range checks: rec must hold at least layout.baseSize bytes, and layout must be the one
// for the record's format.
Point DecodePoint(const char* rec, const PointLayout& layout, const Header& h)
{
    Point p;
    // Raw integers become coordinates by scale and offset: 123456 * 0.01 + 1000 = 2234.56.
    p.x = RawX(rec) * h.scale[0] + h.offsets[0];
    p.y = RawY(rec) * h.scale[1] + h.offsets[1];
    p.z = RawZ(rec) * h.scale[2] + h.offsets[2];
    p.intensity = qFromLittleEndian<quint16>(rec + 12);
    if (!layout.extended) {
        const quint8 bits = quint8(rec[14]);
        // Three bits each for the return and the count of returns, then two flags: 0x51 is return
        // 1 of 2 with the scan direction set.
        p.returnNumber = bits & 0x07;
        p.numberOfReturns = (bits >> 3) & 0x07;
        p.scanDirection = (bits >> 6) & 1;
        p.edgeOfFlightLine = (bits >> 7) & 1;
        const quint8 cls = quint8(rec[15]);
        // Here the class shares its byte with three flags, so it ends at 31; the extended formats
        // give it a whole byte.
        p.classification = cls & 0x1F;
        p.classFlags = (cls >> 5) & 0x07;
        p.scanAngle = qint8(rec[16]);
        p.userData = quint8(rec[17]);
        p.pointSourceId = qFromLittleEndian<quint16>(rec + 18);
    } else {
        const quint8 returns = quint8(rec[14]);
        p.returnNumber = returns & 0x0F;
        p.numberOfReturns = (returns >> 4) & 0x0F;
        const quint8 bits = quint8(rec[15]);
        p.classFlags = bits & 0x0F;
        p.scannerChannel = (bits >> 4) & 0x03;
        p.scanDirection = (bits >> 6) & 1;
        p.edgeOfFlightLine = (bits >> 7) & 1;
        p.classification = quint8(rec[16]);
        p.userData = quint8(rec[17]);
        // Stored in steps of 0.006 degrees, unlike the whole degrees above: 5000 is 30 degrees.
        p.scanAngle = qFromLittleEndian<qint16>(rec + 18) * 0.006;
        p.pointSourceId = qFromLittleEndian<quint16>(rec + 20);
    }
    if (layout.gpsTime >= 0)
        p.gpsTime = qFromLittleEndian<double>(rec + layout.gpsTime);
    if (layout.rgb >= 0) {
        p.red = qFromLittleEndian<quint16>(rec + layout.rgb);
        p.green = qFromLittleEndian<quint16>(rec + layout.rgb + 2);
        p.blue = qFromLittleEndian<quint16>(rec + layout.rgb + 4);
    }
    if (layout.nir >= 0)
        p.nir = qFromLittleEndian<quint16>(rec + layout.nir);
    return p;
}

// Empty for raw bytes and for a field that would end past the record. This check also covers
// tables from extended records, which are read after ParseHead has trimmed its own.
std::optional<double> ExtraValue(const char* rec, int recordLength, int baseSize, const ExtraField& f)
{
    if (f.dataType == 0 || baseSize + f.offset + f.size > recordLength)
        return std::nullopt;
    const char* b = rec + baseSize + f.offset;
    double v = 0;
    switch (f.dataType) {
    case 1: v = quint8(*b); break;
    case 2: v = qint8(*b); break;
    case 3: v = qFromLittleEndian<quint16>(b); break;
    case 4: v = qFromLittleEndian<qint16>(b); break;
    case 5: v = qFromLittleEndian<quint32>(b); break;
    case 6: v = qFromLittleEndian<qint32>(b); break;
    // 64-bit integers beyond 2^53 are rounded to the nearest double.
    case 7: v = double(qFromLittleEndian<quint64>(b)); break;
    case 8: v = double(qFromLittleEndian<qint64>(b)); break;
    case 9: v = qFromLittleEndian<float>(b); break;
    case 10: v = qFromLittleEndian<double>(b); break;
    default: return std::nullopt;
    }
    // A raw 250 with scale 0.1 and offset 5 gives 30.
    return v * f.scale + f.add;
}

} // namespace las
