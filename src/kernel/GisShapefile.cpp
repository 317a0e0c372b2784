#include "kernel/GisShapefile.h"

#include "kernel/GisLayerOGR.h"
#include "kernel/GisShape.h"

#include "platform/LocalPath.h"
#include "platform/SaveFile.h"
#include "platform/TextCodec.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <future>
#include <system_error>

namespace {

qint32 be32(const uchar* p)
{
    return qFromBigEndian<qint32>(p);
}
qint32 le32(const uchar* p)
{
    return qFromLittleEndian<qint32>(p);
}
double le64(const uchar* p)
{
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

enum : int {
    ShpNull = 0,
    ShpPoint = 1,
    ShpArc = 3,
    ShpPolygon = 5,
    ShpMultiPoint = 8,
    ShpPointZ = 11,
    ShpArcZ = 13,
    ShpPolygonZ = 15,
    ShpMultiPointZ = 18,
    ShpPointM = 21,
    ShpArcM = 23,
    ShpPolygonM = 25,
    ShpMultiPointM = 28,
    ShpMultiPatch = 31,
};

int baseType(int t)
{
    switch (t) {
    case ShpPoint:
    case ShpPointZ:
    case ShpPointM:
        return ShpPoint;
    case ShpArc:
    case ShpArcZ:
    case ShpArcM:
        return ShpArc;
    case ShpPolygon:
    case ShpPolygonZ:
    case ShpPolygonM:
        return ShpPolygon;
    case ShpMultiPoint:
    case ShpMultiPointZ:
    case ShpMultiPointM:
        return ShpMultiPoint;
    default:
        return t;
    }
}

bool hasZ(int t)
{
    return t == ShpPointZ || t == ShpArcZ || t == ShpPolygonZ || t == ShpMultiPointZ;
}
bool hasM(int t)
{
    return t == ShpPointM || t == ShpArcM || t == ShpPolygonM || t == ShpMultiPointM;
}

// "No data" in shapefile measures is any value below -1e38.
double measure(double m)
{
    return m < -1e38 ? 0.0 : m;
}

} // namespace

// ---------------------------------------------------------------- .shp

bool GisShpParser::Open(QByteArrayView bytes)
{
    m_count = 0;
    m_data = reinterpret_cast<const uchar*>(bytes.data());
    const uchar* d = m_data;
    const qsizetype size = bytes.size();
    m_end = 100;
    if (size < 100 || be32(d) != 9994) {
        m_error = QStringLiteral("シェープファイルのヘッダーが正しくありません");
        return false;
    }
    m_shapeType = le32(d + 32);
    // The header's length in 16-bit words; a file cut short ends where its bytes do.
    const qint64 declared = qint64(be32(d + 24)) * 2;
    const qsizetype end = declared >= 100 && declared < size ? qsizetype(declared) : size;
    qsizetype at = 100;
    while (at + 8 <= end) {
        const qint64 length = qint64(be32(d + at + 4)) * 2;
        if (length < 4 || at + 8 + length > end) {
            m_error = QStringLiteral("シェープファイルのレコード %1 がファイルの外にはみ出しています").arg(m_count + 1);
            return false;
        }
        ++m_count;
        at += 8 + qsizetype(length);
    }
    // A last record header cut short is no record.
    m_end = at;
    return true;
}

GisShpParser::Range GisShpParser::Records() const
{
    return {iterator(m_data, 100, m_end), iterator(m_data, m_end, m_end), m_count};
}

GisShpParser::iterator::iterator(const uchar* data, qsizetype at, qsizetype end) : m_data(data), m_at(at), m_end(end)
{
    read();
}

void GisShpParser::iterator::read()
{
    if (m_at >= m_end)
        return;
    // Open() checked that every record lies inside the bytes.
    const uchar* h = m_data + m_at;
    m_record.number = be32(h);
    m_record.length = int(qint64(be32(h + 4)) * 2);
    m_record.content = h + 8;
    m_record.shapeType = le32(h + 8);
}

GisShpParser::iterator& GisShpParser::iterator::operator++()
{
    m_at += 8 + m_record.length;
    read();
    return *this;
}

GisShpParser::PointRead GisShpParser::ReadPoint(const GisShpRecord& r, TGIS_Point3D* point)
{
    const uchar* c = r.content;
    const qint64 n = r.length;
    const bool z = hasZ(r.shapeType), m = hasM(r.shapeType);
    const qint64 need = 20 + (z ? 8 : 0);
    if (n < need)
        return PointRead::Bad;
    TGIS_Point3D p(le64(c + 4), le64(c + 12));
    if (z)
        p.Z = le64(c + 20);
    const qint64 mAt = z ? 28 : 20;
    if ((m || z) && n >= mAt + 8)
        p.M = measure(le64(c + mAt));
    if (std::isnan(p.X) || std::isnan(p.Y))
        return PointRead::None;
    *point = p;
    return PointRead::Point;
}

bool GisShpParser::AppendGeometry(const GisShpRecord& r, TGIS_Shape& shape)
{
    const uchar* c = r.content;
    const qint64 n = r.length;
    const int type = r.shapeType;
    const bool z = hasZ(type), m = hasM(type);
    switch (baseType(type)) {
    case ShpNull:
        return true;
    case ShpPoint: {
        TGIS_Point3D p;
        const PointRead read = ReadPoint(r, &p);
        if (read == PointRead::Point)
            shape.AddPoint3D(p);
        return read != PointRead::Bad;
    }
    case ShpMultiPoint: {
        if (n < 40)
            return false;
        const qint64 count = le32(c + 36);
        const qint64 xyAt = 40;
        if (count < 0 || xyAt + count * 16 > n)
            return false;
        const qint64 zAt = xyAt + count * 16 + 16;
        if (z && zAt + count * 8 > n)
            return false;
        const qint64 mAt = z ? zAt + count * 8 + 16 : zAt;
        const bool withM = (m || z) && mAt + count * 8 <= n;
        if (!z && !(m && withM)) {
            thread_local std::vector<double> xy;
            xy.resize(size_t(count) * 2);
            for (qint64 i = 0; i < count * 2; ++i)
                xy[size_t(i)] = le64(c + xyAt + i * 8);
            shape.AddPointsXY(xy);
            return true;
        }
        for (qint64 i = 0; i < count; ++i)
            shape.AddPoint3D({le64(c + xyAt + i * 16), le64(c + xyAt + i * 16 + 8), z ? le64(c + zAt + i * 8) : 0.0,
                              withM ? measure(le64(c + mAt + i * 8)) : 0.0});
        return true;
    }
    case ShpArc:
    case ShpPolygon: {
        if (n < 44)
            return false;
        const qint64 parts = le32(c + 36);
        const qint64 points = le32(c + 40);
        const qint64 partsAt = 44;
        const qint64 xyAt = partsAt + parts * 4;
        if (parts < 0 || points < 0 || xyAt + points * 16 > n)
            return false;
        const qint64 zAt = xyAt + points * 16 + 16;
        if (z && zAt + points * 8 > n)
            return false;
        const qint64 mAt = z ? zAt + points * 8 + 16 : zAt;
        const bool withM = (m || z) && mAt + points * 8 <= n;
        thread_local std::vector<double> xy; // one buffer for every record
        for (qint64 p = 0; p < parts; ++p) {
            const qint64 first = le32(c + partsAt + p * 4);
            const qint64 last = p + 1 < parts ? le32(c + partsAt + (p + 1) * 4) : points;
            if (first < 0 || last > points || first > last)
                return false;
            shape.AddPart();
            if (!z && !(m && withM)) {
                xy.resize(size_t(last - first) * 2);
                for (qint64 i = first * 2; i < last * 2; ++i)
                    xy[size_t(i - first * 2)] = le64(c + xyAt + i * 8);
                shape.AddPointsXY(xy);
                continue;
            }
            for (qint64 i = first; i < last; ++i)
                shape.AddPoint3D({le64(c + xyAt + i * 16), le64(c + xyAt + i * 16 + 8), z ? le64(c + zAt + i * 8) : 0.0,
                                  withM ? measure(le64(c + mAt + i * 8)) : 0.0});
        }
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- .dbf

bool GisDbfParser::Open(QByteArrayView bytes)
{
    m_fields.clear();
    m_data = reinterpret_cast<const uchar*>(bytes.data());
    m_size = bytes.size();
    if (m_size < 32) {
        m_error = QStringLiteral("dBASEファイルのヘッダーが正しくありません");
        return false;
    }
    m_count = le32(m_data + 4);
    m_headerLength = qFromLittleEndian<quint16>(m_data + 8);
    m_recordLength = qFromLittleEndian<quint16>(m_data + 10);
    m_ldid = m_data[29];
    if (m_count < 0 || m_headerLength < 33 || m_headerLength > m_size || m_recordLength < 1) {
        m_error = QStringLiteral("dBASEファイルのヘッダーが正しくありません");
        return false;
    }
    int offset = 1;
    for (qsizetype at = 32; at + 32 <= m_headerLength && m_data[at] != 0x0D; at += 32) {
        Field f;
        const char* name = reinterpret_cast<const char*>(m_data + at);
        f.name = QByteArray(name, qsizetype(strnlen(name, 11)));
        f.type = char(m_data[at + 11]);
        f.width = m_data[at + 16];
        f.decimals = m_data[at + 17];
        f.offset = offset;
        offset += f.width;
        m_fields.push_back(f);
    }
    if (offset > m_recordLength) {
        m_error = QStringLiteral("dBASEファイルのフィールドがレコード長を超えています");
        return false;
    }
    // A file cut short holds only the records that fit.
    const qint64 fit = (m_size - m_headerLength) / m_recordLength;
    if (fit < m_count)
        m_count = int(fit);
    return true;
}

bool GisDbfParser::IsDeleted(int record) const
{
    return m_data[m_headerLength + qsizetype(record) * m_recordLength] == '*';
}

QByteArrayView GisDbfParser::Value(int record, int field) const
{
    const Field& f = m_fields[size_t(field)];
    const char* p = reinterpret_cast<const char*>(m_data + m_headerLength + qsizetype(record) * m_recordLength + f.offset);
    qsizetype b = 0, e = f.width;
    while (b < e && (p[b] == ' ' || p[b] == '\0'))
        ++b;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\0'))
        --e;
    return QByteArrayView(p + b, e - b);
}

// ---------------------------------------------------------------- into a layer

int GisDbfCodePage(quint8 languageDriver)
{
    // The language driver IDs of dBASE and the Windows code pages they stand for.
    static const std::pair<quint8, int> table[] = {
        {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437},  {0x0A, 850},
        {0x0B, 437},  {0x0D, 437},  {0x0E, 850},  {0x0F, 437},   {0x10, 850},  {0x11, 437},  {0x12, 850},
        {0x13, 932},  {0x14, 850},  {0x15, 437},  {0x16, 850},   {0x17, 865},  {0x18, 437},  {0x19, 437},
        {0x1A, 850},  {0x1B, 437},  {0x1C, 863},  {0x1D, 850},   {0x1F, 852},  {0x22, 852},  {0x23, 852},
        {0x24, 860},  {0x25, 850},  {0x26, 866},  {0x37, 850},   {0x40, 852},  {0x4D, 936},  {0x4E, 949},
        {0x4F, 950},  {0x50, 874},  {0x57, 1252}, {0x58, 1252},  {0x59, 1252}, {0x64, 852},  {0x65, 866},
        {0x66, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},   {0x6C, 863},  {0x78, 950},  {0x79, 949},
        {0x7A, 936},  {0x7B, 932},  {0x7C, 874},  {0x86, 737},   {0x87, 852},  {0x88, 857},  {0xC8, 1250},
        {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
    };
    for (const auto& [id, page] : table)
        if (id == languageDriver)
            return page;
    return 0;
}

namespace {

class MappedFile {
public:
    bool open(const QString& path)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        if (m_file.size() == 0)
            return true;
        m_map = m_file.map(0, m_file.size());
        if (!m_map) {
            m_copy = m_file.readAll();
            return m_copy.size() == m_file.size();
        }
        return true;
    }
    QByteArrayView bytes() const
    {
        if (m_map)
            return QByteArrayView(reinterpret_cast<const char*>(m_map), m_file.size());
        return m_copy;
    }

private:
    QFile m_file;
    uchar* m_map = nullptr;
    QByteArray m_copy;
};

QString sibling(const QString& shp, const char* ext)
{
    const QFileInfo fi(shp);
    const QString base = fi.absolutePath() + u'/' + fi.completeBaseName();
    for (const QString& e : {QString::fromLatin1(ext), QString::fromLatin1(ext).toUpper()}) {
        const QString p = platform::resolvePathCase(base + e);
        if (QFileInfo::exists(p))
            return p;
    }
    return {};
}

// How a file's text is coded, as far as the file says.
struct TextPage {
    int page = 0;         // what the texts are read as (932 or 65001); 0: not one this reader decodes
    bool assumed = false; // nothing in the file names it: the layer's code page, else 932
    bool fromCpg = false; // named by the ".cpg"
    QString cpgText;      // the ".cpg" as written, for messages
    bool unknownCpg = false;
    bool ansi = false;    // the language byte 0x57, which names no page of its own
};

// A ".cpg" names the code page as a name or number ("UTF-8", "CP932", "932",
// "ANSI 932").
int cpgCodePage(const QString& text)
{
    QString name = text.trimmed();
    if (name.startsWith(QLatin1String("ANSI"), Qt::CaseInsensitive))
        name = name.mid(4).trimmed();
    if (name.startsWith(u'_') || name.startsWith(u'-'))
        name = name.mid(1);
    return GisCodePageFromName(name);
}

TextPage textCodePage(const QString& shp, quint8 ldid, int layerCodePage)
{
    TextPage t;
    const int fallback = layerCodePage > 0 ? layerCodePage : 932;
    int cp = 0;
    const QString cpg = sibling(shp, ".cpg");
    if (!cpg.isEmpty()) {
        QFile f(cpg);
        if (!f.open(QIODevice::ReadOnly))
            return t;
        t.fromCpg = true;
        t.cpgText = QString::fromLatin1(f.read(64)).trimmed();
        cp = cpgCodePage(t.cpgText);
        if (cp <= 0) {
            // A name nobody knows: read as if there were none, and say so.
            t.unknownCpg = true;
            t.assumed = true;
            cp = fallback;
        }
    } else if (ldid == 0 || ldid == 0x57) {
        // No mark, or 0x57 ("the system's ANSI code page", what GDAL writes
        // without a ".cpg"): the layer's code page, else the system's, 932.
        // Over texts that are not CP932, 0x57 is read as GDAL reads it.
        cp = fallback;
        t.assumed = true;
        t.ansi = ldid == 0x57;
    } else {
        cp = GisDbfCodePage(ldid);
    }
    t.page = cp == 932 || cp == 65001 ? cp : 0;
    return t;
}

// Whether the bytes have the form of CP932 text: every byte of 0x81-0x9F or
// 0xE0-0xFC leads a pair with a second byte of 0x40-0x7E or 0x80-0xFC, and
// no byte is one that CP932 never uses alone (0x80, 0xA0, 0xFD-0xFF). Latin
// texts break it at nearly every accented letter that ends a word or stands
// before a blank or a digit.
bool hasCp932Form(QByteArrayView v)
{
    for (qsizetype i = 0; i < v.size(); ++i) {
        const uchar c = uchar(v[i]);
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF))
            continue;
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            if (++i >= v.size())
                return false;
            const uchar d = uchar(v[i]);
            if (d < 0x40 || d == 0x7F || d > 0xFC)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// What a text of the byte 0x57 looks like where it has the form of CP932 text
// too. Japanese text is mostly kana, level-1 kanji and full-width signs (pairs
// led by 0x81-0x9F) or runs of half-width kana; Latin text in the ANSI page has
// accented letters (0xC0-0xFF) beside ASCII letters, which CP932 reads as
// rare level-2 kanji or lone half-width kana ("Crème" as "Cr鑪e").
struct TextLook {
    bool japanese = false;
    bool latin = false;
};

void lookAt(QByteArrayView v, TextLook& look)
{
    const auto asciiLetter = [&](qsizetype i) {
        if (i < 0 || i >= v.size())
            return false;
        const uchar c = uchar(v[i]);
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    for (qsizetype i = 0; i < v.size(); ++i) {
        const uchar c = uchar(v[i]);
        if (c >= 0xC0 && c != 0xD7 && c != 0xF7 && (asciiLetter(i - 1) || asciiLetter(i + 1)))
            look.latin = true;
    }
    bool kanaBefore = false;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const uchar c = uchar(v[i]);
        const bool kana = c >= 0xA1 && c <= 0xDF;
        if (kana && kanaBefore)
            look.japanese = true;
        kanaBefore = kana;
        if ((c >= 0x81 && c <= 0x9F) || c >= 0xE0) {
            if (c <= 0x9F)
                look.japanese = true;
            ++i; // the pair's second byte
        }
    }
}

QString codePageName(int cp)
{
    return cp == 65001 ? QStringLiteral("UTF-8") : QStringLiteral("CP%1").arg(cp);
}

// The file's index rebuilt from the records of the ".shp": its header with the
// index's length, then each record's offset and length (16-bit words).
QByteArray rebuiltIndex(QByteArrayView shp, const GisShpParser::Range& records)
{
    QByteArray shx(100 + qsizetype(records.size()) * 8, '\0');
    std::memcpy(shx.data(), shp.data(), 100);
    auto* x = reinterpret_cast<uchar*>(shx.data());
    qToBigEndian<qint32>(qint32(shx.size() / 2), x + 24);
    const auto* base = reinterpret_cast<const uchar*>(shp.data());
    size_t i = 0;
    for (const GisShpRecord& r : records) {
        qToBigEndian<qint32>(qint32((r.content - 8 - base) / 2), x + 100 + i * 8);
        qToBigEndian<qint32>(qint32(r.length / 2), x + 104 + i * 8);
        ++i;
    }
    return shx;
}

struct FieldPlan {
    int slot = -1;
    enum class Kind { Text, Integer, Real, Date } kind = Kind::Text;
};

// The field kinds GDAL's shapefile driver gives a dBASE field.
TGIS_FieldInfo kernelField(const GisDbfParser::Field& f, const QString& name, FieldPlan::Kind* kind)
{
    TGIS_FieldInfo info;
    info.Name = name;
    switch (f.type) {
    case 'N':
    case 'F':
        if (f.decimals > 0) {
            info.FieldType = TGIS_FieldType::Number;
            info.Width = f.width;
            info.Decimals = f.decimals;
            *kind = FieldPlan::Kind::Real;
        } else if (f.width < 19) {
            info.FieldType = TGIS_FieldType::Number;
            info.Width = f.width;
            *kind = FieldPlan::Kind::Integer;
        } else {
            info.FieldType = TGIS_FieldType::Float;
            info.Width = f.width;
            *kind = FieldPlan::Kind::Real;
        }
        break;
    case 'D':
        info.FieldType = TGIS_FieldType::Date;
        *kind = FieldPlan::Kind::Date;
        break;
    default: // C, L, M and the rest are text, as GDAL reads them
        info.FieldType = TGIS_FieldType::String;
        info.Width = f.type == 'C' || f.type == 'L' ? f.width : 0;
        *kind = FieldPlan::Kind::Text;
        break;
    }
    return info;
}

// As GDAL reads numbers (atoi, atof): the leading number of the text ("2.5" is
// 2 for an integer field), and 0 for text that starts with none; "*" fills and
// numbers out of range are Null.
template <typename T>
std::optional<T> leadingValue(QByteArrayView v)
{
    if (v.isEmpty() || v.front() == '*')
        return std::nullopt;
    const char* b = v.data();
    const char* e = b + v.size();
    if (*b == '+')
        ++b;
    T n{};
    const auto r = std::from_chars(b, e, n);
    if (r.ec == std::errc::result_out_of_range)
        return std::nullopt;
    return r.ec == std::errc() ? n : T{};
}

template <typename T>
QVariant leadingNumber(QByteArrayView v)
{
    const std::optional<T> n = leadingValue<T>(v);
    return n ? QVariant::fromValue<T>(*n) : QVariant();
}

// lossless turns false when a text does not decode in the code page.
QVariant parseValue(QByteArrayView v, FieldPlan::Kind kind, int codePage, bool& lossless)
{
    if (v.isEmpty())
        return {};
    switch (kind) {
    case FieldPlan::Kind::Text: {
        if (codePage == 65001) {
            lossless = lossless && QUtf8StringView(v).isValidUtf8();
            return QString::fromUtf8(v);
        }
        bool ok = true;
        QString text = platform::decodeCp932(v, &ok);
        lossless = lossless && ok;
        return text;
    }
    case FieldPlan::Kind::Integer:
        return leadingNumber<qint64>(v);
    case FieldPlan::Kind::Real:
        return leadingNumber<double>(v);
    case FieldPlan::Kind::Date: {
        if (v.size() == 8) {
            int y = 0, m = 0, d = 0;
            std::from_chars(v.data(), v.data() + 4, y);
            std::from_chars(v.data() + 4, v.data() + 6, m);
            std::from_chars(v.data() + 6, v.data() + 8, d);
            const QDate date(y, m, d);
            return date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant();
        }
        for (const char* fmt : {"yyyy-MM-dd", "yyyy/MM/dd"}) {
            const QDate date = QDate::fromString(QString::fromLatin1(v), QLatin1String(fmt));
            if (date.isValid())
                return QDateTime(date, QTime(0, 0));
        }
        return {};
    }
    }
    return {};
}

TGIS_ShapeType kernelType(int shpType)
{
    switch (baseType(shpType)) {
    case ShpPoint:
        return TGIS_ShapeType::Point;
    case ShpMultiPoint:
        return TGIS_ShapeType::MultiPoint;
    case ShpArc:
        return TGIS_ShapeType::Arc;
    case ShpPolygon:
        return TGIS_ShapeType::Polygon;
    default:
        return TGIS_ShapeType::Unknown;
    }
}

// Whether the ".shx" indexes exactly the records of the ".shp": GDAL reads a
// shapefile through its index, so one that says fewer records hides the rest.
bool indexMatches(QByteArrayView shx, QByteArrayView shp, const GisShpParser::Range& records)
{
    const auto* x = reinterpret_cast<const uchar*>(shx.data());
    if (shx.size() < 100 || be32(x) != 9994)
        return false;
    const qint64 declared = qint64(be32(x + 24)) * 2;
    if (declared < 100 || (declared - 100) / 8 != qint64(records.size()) || 100 + qint64(records.size()) * 8 > shx.size())
        return false;
    const auto* base = reinterpret_cast<const uchar*>(shp.data());
    size_t i = 0;
    for (const GisShpRecord& r : records) {
        const uchar* entry = x + 100 + i++ * 8;
        const qint64 at = r.content - 8 - base;
        if (qint64(be32(entry)) * 2 != at || qint64(be32(entry + 4)) * 2 != r.length)
            return false;
    }
    return true;
}

} // namespace

GisShapefileCounts GisShapefileRecordCounts(const QString& shpPath)
{
    GisShapefileCounts counts;
    const QString shp = platform::resolvePathCase(shpPath);
    MappedFile shpFile;
    GisShpParser parser;
    if (shpFile.open(shp) && parser.Open(shpFile.bytes()))
        counts.shp = qint64(parser.Records().size());
    QFile shx(sibling(shp, ".shx"));
    if (shx.open(QIODevice::ReadOnly)) {
        const QByteArray head = shx.read(100);
        if (head.size() == 100)
            counts.shx = std::max<qint64>(0, (qint64(be32(reinterpret_cast<const uchar*>(head.constData()) + 24)) * 2 - 100) / 8);
    }
    MappedFile dbfFile;
    GisDbfParser dbf;
    if (const QString dbfPath = sibling(shp, ".dbf"); !dbfPath.isEmpty() && dbfFile.open(dbfPath) && dbf.Open(dbfFile.bytes()))
        counts.dbf = dbf.RecordCount();
    return counts;
}

GisShapefileRead GisReadShapefile(const QString& shpPath, int codePage, TGIS_StorageSink& sink, TGIS_IssueList& issues)
{
    const QString shp = platform::resolvePathCase(shpPath);
    // The coordinate system of the ".prj" is looked up in PROJ's database on
    // a thread of its own while the files are parsed and the shapes read: the
    // layer is given it after its shapes.
    const QString prj = sibling(shp, ".prj");
    std::future<TGIS_CSCoordinateSystemPtr> prjSystem;
    if (!prj.isEmpty()) {
        auto lookUp = [prj]() -> TGIS_CSCoordinateSystemPtr {
            QFile f(prj);
            if (!f.open(QIODevice::ReadOnly))
                return nullptr;
            // Some programs write the WKT with a UTF-8 byte-order mark before it.
            return GisCSFromPrjText(platform::decodeFileText(f.read(1 << 20)));
        };
        try {
            prjSystem = std::async(std::launch::async, lookUp);
        } catch (const std::system_error&) {
            prjSystem = std::async(std::launch::deferred, lookUp); // no thread to be had: looked up when needed
        }
    }
    MappedFile shpFile;
    if (!shpFile.open(shp))
        return GisShapefileRead::NotHandled;
    GisShpParser parser;
    if (!parser.Open(shpFile.bytes()))
        return GisShapefileRead::NotHandled;
    auto tell = [&](const QString& message, bool guardsSave) {
        TGIS_Issue issue{TGIS_IssueSeverity::Warning, message, 0};
        issue.TellUser = true;
        issue.GuardsSave = guardsSave;
        issues.append(issue);
    };
    bool indexRebuilt = false;
    if (sibling(shp, ".shx").isEmpty()) {
        // The records stand in the ".shp" one after another: the index is
        // made anew from them (and written, so other programs open the set too).
        const QFileInfo fi(shp);
        const bool upper = fi.suffix() == fi.suffix().toUpper() && fi.suffix() != fi.suffix().toLower();
        const QString shx = fi.absolutePath() + u'/' + fi.completeBaseName() +
                            (upper ? QStringLiteral(".SHX") : QStringLiteral(".shx"));
        QString why;
        if (platform::saveFileBytes(shx, rebuiltIndex(shpFile.bytes(), parser.Records()), &why)) {
            tell(QStringLiteral("図形の索引 (.shx) がなかったため、.shp から作り直しました: %1").arg(shx), false);
        } else {
            tell(QStringLiteral("図形の索引 (.shx) がありません。図形は .shp から読み込みました"
                                "(索引は保存するときに作ります。今は書き込めませんでした: %1): %2")
                     .arg(why, shx),
                 false);
        }
        indexRebuilt = true;
    }
    const TGIS_ShapeType type = kernelType(parser.ShapeType());
    if (type == TGIS_ShapeType::Unknown && parser.ShapeType() != ShpNull)
        return GisShapefileRead::NotHandled; // MultiPatch and unknown kinds

    MappedFile dbfFile;
    GisDbfParser dbf;
    const QString dbfPath = sibling(shp, ".dbf");
    const bool hasDbf = !dbfPath.isEmpty();
    if (hasDbf && (!dbfFile.open(dbfPath) || !dbf.Open(dbfFile.bytes())))
        return GisShapefileRead::NotHandled;
    const TextPage textPage = textCodePage(shp, hasDbf ? dbf.LanguageDriver() : 0, codePage);
    if (textPage.page == 0)
        return GisShapefileRead::NotHandled;
    int cp = textPage.page;
    // Texts that the named (or assumed) code page does not decode would be
    // rewritten as replacement characters by the next save: where the file
    // says UTF-8 but its texts are not, or says nothing and they are UTF-8,
    // they are read in the code page they are written in, and the user is told.
    QString pageNote;
    if (hasDbf && (cp == 65001 || textPage.assumed)) {
        bool allUtf8 = true;
        bool allCp932 = textPage.ansi; // looked at only where the byte leaves the page open
        bool anyHigh = false;
        TextLook look;
        const int rows = std::min(dbf.RecordCount(), int(parser.Records().size()));
        for (int f = 0; f < int(dbf.Fields().size()) && (allUtf8 || allCp932); ++f) {
            if (dbf.Fields()[size_t(f)].type != 'C')
                continue;
            for (int i = 0; i < rows && (allUtf8 || allCp932); ++i) {
                const QByteArrayView v = dbf.Value(i, f);
                if (std::any_of(v.begin(), v.end(), [](char c) { return uchar(c) >= 0x80; })) {
                    anyHigh = true;
                    allUtf8 = allUtf8 && QUtf8StringView(v).isValidUtf8();
                    allCp932 = allCp932 && hasCp932Form(v);
                    if (textPage.ansi)
                        lookAt(v, look);
                }
            }
        }
        // Texts of 0x57 that are neither CP932 nor UTF-8, or look Latin and
        // nowhere Japanese, are what GDAL writes by default: Latin text, which
        // GDAL reads as the byte says (ISO-8859-1). Where the bytes could be
        // CP932 too, the texts' look chose, and the user is told.
        if (textPage.ansi && !allUtf8 && (!allCp932 || (look.latin && !look.japanese))) {
            if (allCp932)
                tell(QStringLiteral("コードページの指定 (dBASE の 0x57) だけでは文字コードが決まらず、文字列が欧文の形を"
                                    "しているため、ISO-8859-1 (Latin-1) として読み込みました: %1")
                         .arg(dbfPath),
                     false);
            return GisShapefileRead::NotHandled;
        }
        const QString said = textPage.fromCpg ? QStringLiteral("コードページ (.cpg) の「%1」").arg(textPage.cpgText)
                                              : QStringLiteral("コードページの指定がなく、%1").arg(codePageName(cp));
        if (cp == 65001 && !allUtf8) {
            pageNote = QStringLiteral("%1 ではこのファイルの文字列を読めないため、CP932 として読み込みました: %2")
                           .arg(said, dbfPath);
            cp = 932;
        } else if (cp == 932 && textPage.assumed && anyHigh && allUtf8) {
            pageNote = QStringLiteral("%1 ではこのファイルの文字列を読めないため、UTF-8 として読み込みました: %2")
                           .arg(said, dbfPath);
            cp = 65001;
        } else if (textPage.unknownCpg) {
            pageNote = QStringLiteral("コードページ (.cpg) の「%1」は分からないため、%2 として読み込みました: %3")
                           .arg(textPage.cpgText, codePageName(cp), dbfPath);
        }
    }
    MappedFile shxFile;
    const bool indexOk = indexRebuilt ||
                         (shxFile.open(sibling(shp, ".shx")) && indexMatches(shxFile.bytes(), shpFile.bytes(), parser.Records()));

    // The layer's system is given after its shapes, which do not need it, so
    // that its look-up runs beside the reading of the records; a warning
    // about it keeps its place among the others.
    const qsizetype prjIssueAt = issues.size();
    const TGIS_DimensionType dim = hasZ(parser.ShapeType()) ? TGIS_DimensionType::XYZ
                                   : hasM(parser.ShapeType()) ? TGIS_DimensionType::XYM
                                                              : TGIS_DimensionType::XY;
    sink.SetLayerInfo(type, dim, nullptr, cp);
    sink.ExpectShapes(parser.Records().size());

    std::vector<FieldPlan> plans;
    if (hasDbf) {
        for (const GisDbfParser::Field& f : dbf.Fields()) {
            const QString name = (cp == 65001 ? QString::fromUtf8(f.name) : platform::decodeCp932(f.name)).trimmed();
            FieldPlan plan;
            const TGIS_FieldInfo info = kernelField(f, name, &plan.kind);
            plan.slot = sink.AddField(info.Name, info.FieldType, info.Width, info.Decimals);
            if (plan.slot < 0)
                issues.append({TGIS_IssueSeverity::Warning,
                               QStringLiteral("フィールド %1 は読み込めません (名前が重複しているか使えない名前です)").arg(name), 0});
            plans.push_back(plan);
        }
    }
    const TGIS_ShapeType fallback = type == TGIS_ShapeType::Unknown ? TGIS_ShapeType::Point : type;
    int badGeometries = 0;
    bool textsLossless = true;
    const GisShpParser::Range records = parser.Records();
    // Every shape of the ".shp" is read, also past the end of a short
    // attribute table (its fields stay Null): a save writes what was read, and
    // reading only as far as the ".dbf" goes would drop the other shapes then.
    const int attributeRows = hasDbf ? std::min(dbf.RecordCount(), int(records.size())) : 0;
    size_t i = 0;
    for (auto it = records.begin(); it != records.end(); ++it, ++i) {
        const bool withRow = int(i) < attributeRows;
        if (withRow && dbf.IsDeleted(int(i)))
            continue; // as GDAL: a deleted record is no feature
        const GisShpRecord& r = *it;
        // A record of another type than the header's is read as its own type,
        // as GDAL reads it (some writers put one header over mixed records).
        const bool ownType = r.shapeType != ShpNull && r.shapeType != parser.ShapeType();
        TGIS_Shape* shape = nullptr;
        if (!ownType && baseType(r.shapeType) == ShpPoint) {
            // Points (most layers of millions of records) go into the layer as read.
            TGIS_Point3D p;
            const GisShpParser::PointRead read = GisShpParser::ReadPoint(r, &p);
            shape = sink.AddPointShape(TGIS_Uid(i) + 1, fallback, dim, read == GisShpParser::PointRead::Point ? &p : nullptr);
            if (shape && read == GisShpParser::PointRead::Bad)
                ++badGeometries;
        } else {
            const TGIS_ShapeType recordType = ownType ? kernelType(r.shapeType) : TGIS_ShapeType::Unknown;
            const TGIS_DimensionType recordDim = !ownType      ? dim
                                                 : hasZ(r.shapeType) ? TGIS_DimensionType::XYZ
                                                 : hasM(r.shapeType) ? TGIS_DimensionType::XYM
                                                                     : TGIS_DimensionType::XY;
            shape = sink.AddShape(TGIS_Uid(i) + 1, recordType != TGIS_ShapeType::Unknown ? recordType : fallback,
                                  recordDim);
            if (shape && r.shapeType != ShpNull &&
                ((ownType && recordType == TGIS_ShapeType::Unknown) || !GisShpParser::AppendGeometry(r, *shape)))
                ++badGeometries;
        }
        if (!shape)
            continue;
        for (size_t f = 0; f < plans.size() && withRow; ++f) {
            if (plans[f].slot < 0)
                continue;
            const QByteArrayView bytes = dbf.Value(int(i), int(f));
            if (plans[f].kind == FieldPlan::Kind::Integer) {
                if (const std::optional<qint64> n = leadingValue<qint64>(bytes))
                    sink.SetInteger(*shape, plans[f].slot, *n);
                continue;
            }
            if (plans[f].kind == FieldPlan::Kind::Real) {
                if (const std::optional<double> n = leadingValue<double>(bytes))
                    sink.SetReal(*shape, plans[f].slot, *n);
                continue;
            }
            const QVariant v = parseValue(bytes, plans[f].kind, cp, textsLossless);
            if (!v.isNull())
                sink.SetValue(*shape, plans[f].slot, v);
        }
    }
    if (!prj.isEmpty()) {
        if (TGIS_CSCoordinateSystemPtr cs = prjSystem.get())
            sink.SetLayerInfo(TGIS_ShapeType::Unknown, TGIS_DimensionType::Unknown, std::move(cs), 0);
        else
            issues.insert(prjIssueAt, {TGIS_IssueSeverity::Warning,
                                       QStringLiteral("座標系 (.prj) を読み取れませんでした: %1").arg(prj), 0});
    }
    if (!textsLossless)
        // No code page this reader knows decodes them: a save would change texts nobody edited.
        tell(QStringLiteral("属性テーブル (.dbf) の文字列の一部を %1 として読めませんでした。"
                            "保存すると、読めなかった文字は元に戻せなくなります: %2")
                 .arg(codePageName(cp), dbfPath),
             true);
    else if (!pageNote.isEmpty())
        tell(pageNote, false);
    const qsizetype shapes = qsizetype(records.size());
    if (hasDbf && dbf.RecordCount() < shapes)
        tell(QStringLiteral("属性テーブル (.dbf) のレコードが図形より少なくなっています (図形 %1 件、属性 %2 件)。"
                            "属性のない図形は属性を空にして読み込みました: %3")
                 .arg(shapes)
                 .arg(dbf.RecordCount())
                 .arg(dbfPath),
             true);
    else if (hasDbf && dbf.RecordCount() > shapes)
        tell(QStringLiteral("属性テーブル (.dbf) のレコードが図形より多くなっています (図形 %1 件、属性 %2 件)。"
                            "図形のない属性は読み込んでいません: %3")
                 .arg(shapes)
                 .arg(dbf.RecordCount())
                 .arg(dbfPath),
             true);
    else if (!hasDbf)
        tell(QStringLiteral("属性テーブル (.dbf) がないため、図形だけを読み込みました (属性はありません): %1").arg(shp), false);
    if (!indexOk)
        tell(QStringLiteral("図形の索引 (.shx) がシェープファイルと一致しません。図形は .shp からすべて読み込みました: %1")
                 .arg(sibling(shp, ".shx")),
             true);
    if (badGeometries > 0)
        tell(QStringLiteral("%1 件の図形を読み込めませんでした: %2").arg(badGeometries).arg(shp), false);
    return GisShapefileRead::Done;
}
