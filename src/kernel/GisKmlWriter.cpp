#include "kernel/GisKmlWriter.h"

#include "kernel/GisWkb.h"

#include <QFile>

#include <ogr_p.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// Placemarks made together, and how many blocks the makers may run ahead of
// the one being written.
constexpr qsizetype kBlock = 128;
constexpr qsizetype kLead = 64;

// A name GDAL's writer puts into the file as it is: no character that XML
// escapes or that ends an attribute, no control character.
bool plainName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '#' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// A field GDAL's writer takes for an element of the placemark (its name,
// description, time, altitude mode, icon, camera and the others LIBKML knows)
// instead of a value.
bool placemarkElementField(const QString& name, GisKmlDocument document)
{
    static const char* const kml[] = {"name", "description"};
    static const char* const libkml[] = {"name", "description", "timestamp", "begin", "end", "altitudemode",
                                         "tessellate", "extrude", "visibility", "draworder", "icon", "snippet",
                                         "heading", "tilt", "roll", "scale_x", "scale_y", "scale_z", "model",
                                         "leftfov", "rightfov", "bottomfov", "topfov", "nearfov", "shape"};
    static const char* const libkmlPrefixes[] = {"networklink", "photooverlay", "camera_", "imagepyramid_"};
    const QString lower = name.toLower();
    if (document == GisKmlDocument::GdalKml)
        return std::any_of(std::begin(kml), std::end(kml), [&](const char* k) { return lower == QLatin1String(k); });
    return std::any_of(std::begin(libkml), std::end(libkml), [&](const char* k) { return lower == QLatin1String(k); }) ||
           std::any_of(std::begin(libkmlPrefixes), std::end(libkmlPrefixes),
                       [&](const char* k) { return lower.startsWith(QLatin1String(k)); });
}

void appendInt(std::string& out, long long v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// "%.15g" of a value of at least 1 and below 10^15, where it has a fraction
// in those digits; false for the others.
bool appendDegrees(std::string& out, double v)
{
    const double a = std::fabs(v);
    if (!(a >= 1.0 && a < 1e15))
        return false;
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    if (r.ec != std::errc() || !std::memchr(buf, '.', size_t(r.ptr - buf)) || std::memchr(buf, 'e', size_t(r.ptr - buf)))
        return false;
    out.append(buf, r.ptr);
    return true;
}

bool isSmallInt(double v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() && v == double(int(v));
}

// One coordinate as GDAL's KML geometry writes it ("x,y" or "x,y,z"). The
// common case (degrees with a fraction, a whole height) is formatted here,
// the rest by GDAL's own coordinate formatting. False outside the range of
// degrees, where GDAL's writer moves the point.
bool appendCoordinate(std::string& out, double x, double y, double z, bool hasZ)
{
    if (!(x >= -180.0 && x <= 180.0 && y >= -90.0 && y <= 90.0) || (hasZ && !std::isfinite(z)))
        return false;
    const size_t start = out.size();
    bool fast = appendDegrees(out, x);
    if (fast) {
        out += ',';
        fast = appendDegrees(out, y);
    }
    if (fast && hasZ) {
        out += ',';
        if (isSmallInt(z))
            appendInt(out, int(z));
        else
            fast = appendDegrees(out, z);
    }
    if (fast)
        return true;
    out.resize(start);
    char buf[512];
    OGRMakeWktCoordinate(buf, x, y, z, hasZ ? 3 : 2);
    for (char* c = buf; *c; ++c)
        out += *c == ' ' ? ',' : *c;
    return true;
}

// One coordinate as LIBKML writes it: each number to 15 digits, as it is, and
// a height of 0 where the shape has none. (LIBKML itself takes 360 off an x
// beyond 180, as if it were a longitude across the date line: a plane
// coordinate keeps its place here.)
bool appendPlainCoordinate(std::string& out, double x, double y, double z, bool hasZ)
{
    char buf[40];
    for (int k = 0; k < 3; ++k) {
        const double v = k == 0 ? x : k == 1 ? y : hasZ ? z : 0.0;
        if (!std::isfinite(v))
            return false;
        if (k > 0)
            out += ',';
        const auto r = std::to_chars(buf, buf + sizeof buf, v == 0.0 ? 0.0 : v, std::chars_format::general, 15);
        out.append(buf, r.ptr);
    }
    return true;
}

// A text value as LIBKML puts it: as it is, in a CDATA section where it holds
// a character that XML escapes. False for a control character and for the
// end of a CDATA section.
bool appendPlainText(std::string& out, const QByteArray& utf8)
{
    bool escapes = false;
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        escapes = escapes || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
    }
    if (utf8.contains("]]>"))
        return false;
    if (escapes)
        out += "<![CDATA[";
    out.append(utf8.constData(), size_t(utf8.size()));
    if (escapes)
        out += "]]>";
    return true;
}

// A text value as GDAL's writer puts it: without its leading blanks, with the
// XML escapes. False for a control character.
bool appendText(std::string& out, const QByteArray& utf8)
{
    qsizetype i = 0;
    while (i < utf8.size() && utf8[i] == ' ')
        ++i;
    for (; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            out += c;
        }
    }
    return true;
}

// The geometry of one shape, read from its WKB: the tags around the points
// and the points, which are turned into degrees in one call before the text
// is made.
struct Geometry {
    std::vector<double> x, y, z;
    bool hasZ = false;
    quint32 type = 0; // the outermost kind (1 point ... 6 multipolygon)
};

class WkbReader {
public:
    explicit WkbReader(const QByteArray& wkb) : m_p(reinterpret_cast<const uchar*>(wkb.constData())), m_end(m_p + wkb.size()) {}

    // Collects the points; false for what the writer leaves to GDAL.
    bool read(Geometry& g)
    {
        quint32 type = 0;
        if (!header(type, g.hasZ))
            return false;
        g.type = type;
        return body(type, g, 0) && m_p == m_end;
    }

    // Writes the tags and the points (already in degrees) of the geometry read before.
    bool write(std::string& out, const Geometry& g)
    {
        m_point = 0;
        quint32 type = 0;
        bool z = false;
        return header(type, z) && geometryText(out, type, g);
    }

    void rewind(const QByteArray& wkb) { m_p = reinterpret_cast<const uchar*>(wkb.constData()); }

    // The same in LIBKML's indented form, the outermost tag at indent blanks.
    bool writeIndented(std::string& out, const Geometry& g, int indent)
    {
        m_point = 0;
        quint32 type = 0;
        bool z = false;
        return header(type, z) && indentedText(out, type, g, indent);
    }

private:
    bool u32(quint32& v)
    {
        if (m_end - m_p < 4)
            return false;
        std::memcpy(&v, m_p, 4); // the writer's WKB is little-endian, as this machine
        m_p += 4;
        return true;
    }

    bool header(quint32& type, bool& z)
    {
        if (m_p >= m_end || *m_p != 1)
            return false;
        ++m_p;
        quint32 t = 0;
        if (!u32(t))
            return false;
        const quint32 dims = t / 1000;
        type = t % 1000;
        if (dims > 1 || type < 1 || type > 6)
            return false;
        z = dims == 1;
        return true;
    }

    bool points(quint32 n, Geometry& g)
    {
        const size_t each = g.hasZ ? 24 : 16;
        if (n == 0 || size_t(m_end - m_p) / each < n)
            return false;
        for (quint32 i = 0; i < n; ++i) {
            double v[3] = {0, 0, 0};
            std::memcpy(v, m_p, each);
            m_p += each;
            if (!std::isfinite(v[0]) || !std::isfinite(v[1]))
                return false;
            g.x.push_back(v[0]);
            g.y.push_back(v[1]);
            g.z.push_back(v[2]);
        }
        return true;
    }

    bool body(quint32 type, Geometry& g, int depth)
    {
        quint32 n = 1;
        if (type != 1 && !u32(n))
            return false;
        switch (type) {
        case 1:
            return points(1, g);
        case 2:
            return points(n, g);
        case 3:
            if (n == 0)
                return false;
            for (quint32 r = 0; r < n; ++r) {
                quint32 k = 0;
                if (!u32(k) || !points(k, g))
                    return false;
            }
            return true;
        default: {
            if (n == 0 || depth > 0)
                return false;
            const quint32 member = type - 3;
            for (quint32 i = 0; i < n; ++i) {
                quint32 t = 0;
                bool z = false;
                if (!header(t, z) || t != member || z != g.hasZ || !body(t, g, depth + 1))
                    return false;
            }
            return true;
        }
        }
    }

    static void line(std::string& out, int indent, const char* text)
    {
        out.append(size_t(indent), ' ');
        out += text;
        out += '\n';
    }

    // The points of a point, a line or a ring: "<coordinates>", one point a line, "</coordinates>".
    bool indentedPoints(std::string& out, quint32 n, const Geometry& g, int indent)
    {
        line(out, indent, "<coordinates>");
        for (quint32 i = 0; i < n; ++i) {
            out.append(size_t(indent + 2), ' ');
            if (!appendPlainCoordinate(out, g.x[m_point], g.y[m_point], g.z[m_point], g.hasZ))
                return false;
            out += '\n';
            ++m_point;
        }
        m_p += size_t(n) * (g.hasZ ? 24 : 16);
        line(out, indent, "</coordinates>");
        return true;
    }

    bool indentedText(std::string& out, quint32 type, const Geometry& g, int indent)
    {
        quint32 n = 1;
        if (type != 1)
            u32(n);
        switch (type) {
        case 1:
        case 2:
            line(out, indent, type == 1 ? "<Point>" : "<LineString>");
            if (!indentedPoints(out, n, g, indent + 2))
                return false;
            line(out, indent, type == 1 ? "</Point>" : "</LineString>");
            return true;
        case 3:
            line(out, indent, "<Polygon>");
            for (quint32 r = 0; r < n; ++r) {
                quint32 k = 0;
                u32(k);
                line(out, indent + 2, r == 0 ? "<outerBoundaryIs>" : "<innerBoundaryIs>");
                line(out, indent + 4, "<LinearRing>");
                if (!indentedPoints(out, k, g, indent + 6))
                    return false;
                line(out, indent + 4, "</LinearRing>");
                line(out, indent + 2, r == 0 ? "</outerBoundaryIs>" : "</innerBoundaryIs>");
            }
            line(out, indent, "</Polygon>");
            return true;
        default:
            line(out, indent, "<MultiGeometry>");
            for (quint32 i = 0; i < n; ++i) {
                quint32 t = 0;
                bool z = false;
                header(t, z);
                if (!indentedText(out, t, g, indent + 2))
                    return false;
            }
            line(out, indent, "</MultiGeometry>");
            return true;
        }
    }

    bool ring(std::string& out, const Geometry& g)
    {
        quint32 k = 0;
        u32(k);
        out += "<LinearRing><coordinates>";
        for (quint32 i = 0; i < k; ++i) {
            if (i > 0)
                out += ' ';
            if (!appendCoordinate(out, g.x[m_point], g.y[m_point], g.z[m_point], g.hasZ))
                return false;
            ++m_point;
        }
        m_p += size_t(k) * (g.hasZ ? 24 : 16);
        out += "</coordinates></LinearRing>";
        return true;
    }

    bool geometryText(std::string& out, quint32 type, const Geometry& g)
    {
        switch (type) {
        case 1:
            out += "<Point><coordinates>";
            if (!appendCoordinate(out, g.x[m_point], g.y[m_point], g.z[m_point], g.hasZ))
                return false;
            ++m_point;
            m_p += g.hasZ ? 24 : 16;
            out += "</coordinates></Point>";
            return true;
        case 2: {
            quint32 n = 0;
            u32(n);
            out += "<LineString><coordinates>";
            for (quint32 i = 0; i < n; ++i) {
                if (i > 0)
                    out += ' ';
                if (!appendCoordinate(out, g.x[m_point], g.y[m_point], g.z[m_point], g.hasZ))
                    return false;
                ++m_point;
            }
            m_p += size_t(n) * (g.hasZ ? 24 : 16);
            out += "</coordinates></LineString>";
            return true;
        }
        case 3: {
            quint32 n = 0;
            u32(n);
            out += "<Polygon>";
            for (quint32 r = 0; r < n; ++r) {
                out += r == 0 ? "<outerBoundaryIs>" : "<innerBoundaryIs>";
                if (!ring(out, g))
                    return false;
                out += r == 0 ? "</outerBoundaryIs>" : "</innerBoundaryIs>";
            }
            out += "</Polygon>";
            return true;
        }
        default: {
            quint32 n = 0;
            u32(n);
            out += "<MultiGeometry>";
            for (quint32 i = 0; i < n; ++i) {
                quint32 t = 0;
                bool z = false;
                header(t, z);
                if (!geometryText(out, t, g))
                    return false;
            }
            out += "</MultiGeometry>";
            return true;
        }
        }
    }

    const uchar* m_p;
    const uchar* m_end;
    size_t m_point = 0;
};

// The text of one value as GDAL holds it in a field of that kind (see
// setOgrField in the storage): false where the writer leaves it to GDAL.
bool appendValue(std::string& out, GisKmlDocument document, const GisKmlOutField& f, const QVariant& v)
{
    switch (f.Type) {
    case GisKmlOutField::Kind::String:
        if (f.Info.FieldType == TGIS_FieldType::String)
            return document == GisKmlDocument::GdalKml ? appendText(out, v.toString().toUtf8())
                                                       : appendPlainText(out, v.toString().toUtf8());
        if (f.Info.FieldType == TGIS_FieldType::Number && f.Info.Decimals <= 0 && v.typeId() != QMetaType::Double) {
            appendInt(out, v.toLongLong()); // the digits of a 64-bit integer in a text field
            return true;
        }
        return false;
    case GisKmlOutField::Kind::Integer: {
        if (f.Info.FieldType != TGIS_FieldType::Number || f.Info.Decimals > 0)
            return false;
        long long n = 0;
        if (v.typeId() == QMetaType::Double) {
            const double d = v.toDouble();
            if (!isSmallInt(d))
                return false;
            n = int(d);
        } else {
            n = v.toLongLong();
        }
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return false;
        appendInt(out, n);
        return true;
    }
    case GisKmlOutField::Kind::Real: {
        if (f.Info.FieldType != TGIS_FieldType::Number && f.Info.FieldType != TGIS_FieldType::Float)
            return false;
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return false;
        char buf[400];
        // GDAL's KML writer takes the field's text ("%W.Pf" where it has a
        // width), LIBKML the field's decimals where it has some; else the
        // number to 15 digits.
        const bool fixed = document == GisKmlDocument::GdalKml ? f.Width > 0 : f.Precision > 0;
        const auto r = fixed ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, f.Precision)
                             : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
        if (r.ec != std::errc())
            return false;
        out.append(buf, r.ptr);
        return true;
    }
    case GisKmlOutField::Kind::Unknown:
        break;
    }
    return false;
}

struct Document {
    GisKmlDocument kind = GisKmlDocument::GdalKml;
    QByteArray name;                    // the layer's, UTF-8
    QByteArray id;                      // LIBKML's id of it
    std::vector<QByteArray> fieldNames; // UTF-8
    QByteArray schemaUrl;               // "#" and the layer's name
};

// One placemark in LIBKML's document, its id the layer's name and its number
// among the placemarks (from 1).
bool libkmlPlacemark(std::string& out, const TGIS_Shape& s, qsizetype number, const std::vector<GisKmlOutField>& fields,
                     const Document& doc, WkbReader& reader, const QByteArray& wkb, const Geometry& g)
{
    out += "      <Placemark id=\"";
    out.append(doc.id.constData(), size_t(doc.id.size()));
    out += '.';
    appendInt(out, number);
    out += "\">\n";
    bool data = false;
    for (size_t k = 0; k < fields.size(); ++k) {
        const QVariant v = s.GetFieldBySlot(fields[k].Info.Slot);
        if (!v.isValid() || v.isNull())
            continue;
        if (!data)
            out += "        <ExtendedData>\n";
        data = true;
        out += "          <Data name=\"";
        out.append(doc.fieldNames[k].constData(), size_t(doc.fieldNames[k].size()));
        out += "\">\n            <value>";
        if (!appendValue(out, doc.kind, fields[k], v))
            return false;
        out += "</value>\n          </Data>\n";
    }
    if (data)
        out += "        </ExtendedData>\n";
    reader.rewind(wkb);
    if (!reader.writeIndented(out, g, 8))
        return false;
    out += "      </Placemark>\n";
    return true;
}

// The placemarks of shapes [first, end) into out, numbered from number;
// false where the writer leaves the layer to GDAL.
bool makeBlock(std::string& out, const TGIS_LayerVector& layer, qsizetype first, qsizetype end, qsizetype number,
               const std::vector<GisKmlOutField>& fields, const Document& doc, const GisKmlTransform& toWgs84)
{
    Geometry g;
    for (qsizetype i = first; i < end; ++i) {
        const TGIS_Shape* s = layer.ShapeAt(i);
        if (s->IsDeleted())
            continue;
        const QByteArray wkb = GisShapeToWkb(*s);
        g.x.clear();
        g.y.clear();
        g.z.clear();
        WkbReader reader(wkb);
        if (wkb.isEmpty() || !reader.read(g))
            return false;
        if (toWgs84 && !toWgs84(int(g.x.size()), g.x.data(), g.y.data(), g.z.data()))
            return false;
        if (doc.kind == GisKmlDocument::LibkmlPlainData) {
            if (!libkmlPlacemark(out, *s, number++, fields, doc, reader, wkb, g))
                return false;
            continue;
        }
        out += "  <Placemark>\n";
        if (g.type != 1 && g.type != 4)
            out += "\t<Style><LineStyle><color>ff0000ff</color></LineStyle><PolyStyle><fill>0</fill></PolyStyle></Style>\n";
        out += "\t<ExtendedData><SchemaData schemaUrl=\"";
        out.append(doc.schemaUrl.constData(), size_t(doc.schemaUrl.size()));
        out += "\">\n";
        for (size_t k = 0; k < fields.size(); ++k) {
            const QVariant v = s->GetFieldBySlot(fields[k].Info.Slot);
            if (!v.isValid() || v.isNull())
                continue;
            out += "\t\t<SimpleData name=\"";
            out.append(doc.fieldNames[k].constData(), size_t(doc.fieldNames[k].size()));
            out += "\">";
            if (!appendValue(out, doc.kind, fields[k], v))
                return false;
            out += "</SimpleData>\n";
        }
        out += "\t</SchemaData></ExtendedData>\n      ";
        reader.rewind(wkb);
        if (!reader.write(out, g))
            return false;
        out += "\n  </Placemark>\n";
    }
    return true;
}

} // namespace

GisKmlWrite GisWriteKmlRecords(const QString& path, GisKmlDocument document, const TGIS_LayerVector& layer,
                               const QString& layerName, const std::vector<GisKmlOutField>& fields,
                               const GisKmlTransformFactory& makeToWgs84, QString* error)
{
    const QByteArray name = layerName.toUtf8();
    const bool libkml = document == GisKmlDocument::LibkmlPlainData;
    // LIBKML makes its ids of the name: one without blanks is taken as it is.
    if (!plainName(name) || fields.empty() || (libkml && (makeToWgs84 || name.contains(' '))))
        return GisKmlWrite::NotHandled;
    Document doc;
    doc.kind = document;
    doc.name = name;
    doc.id = name;
    if (libkml) {
        // LIBKML's ids: every byte of a character beyond ASCII becomes "_"; a
        // name with other punctuation or a leading digit it may spell otherwise.
        if (name.front() >= '0' && name.front() <= '9')
            return GisKmlWrite::NotHandled;
        for (char& c : doc.id) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x80)
                c = '_';
            else if (!std::isalnum(u) && c != '_')
                return GisKmlWrite::NotHandled;
        }
    }
    doc.schemaUrl = '#' + name;
    for (const GisKmlOutField& f : fields) {
        const QByteArray n = f.Info.Name.toUtf8();
        if (!plainName(n) || placemarkElementField(f.Info.Name, document))
            return GisKmlWrite::NotHandled;
        if (f.Type == GisKmlOutField::Kind::Unknown ||
            (f.Info.FieldType != TGIS_FieldType::String && f.Info.FieldType != TGIS_FieldType::Number &&
             f.Info.FieldType != TGIS_FieldType::Float))
            return GisKmlWrite::NotHandled;
        doc.fieldNames.push_back(n);
    }
    const qsizetype count = layer.ShapeCount();
    bool any = false;
    for (qsizetype i = 0; i < count && !any; ++i)
        any = !layer.ShapeAt(i)->IsDeleted();
    if (!any)
        return GisKmlWrite::NotHandled;

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return GisKmlWrite::Failed;
    }
    bool writeFailed = false;
    const auto put = [&](const std::string& text) {
        if (!writeFailed && file.write(text.data(), qint64(text.size())) != qint64(text.size()))
            writeFailed = true;
    };
    std::string head;
    if (libkml) {
        head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
               "  <Document id=\"root_doc\">\n    <Document id=\"";
        head.append(doc.id.constData(), size_t(doc.id.size()));
        head += "\">\n      <name>";
        head.append(name.constData(), size_t(name.size()));
        head += "</name>\n";
    } else {
        head = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
               "<Document id=\"root_doc\">\n<Schema name=\"";
        head.append(name.constData(), size_t(name.size()));
        head += "\" id=\"";
        head.append(name.constData(), size_t(name.size()));
        head += "\">\n";
        for (size_t k = 0; k < fields.size(); ++k) {
            head += "\t<SimpleField name=\"";
            head.append(doc.fieldNames[k].constData(), size_t(doc.fieldNames[k].size()));
            head += fields[k].Type == GisKmlOutField::Kind::String    ? "\" type=\"string\"></SimpleField>\n"
                    : fields[k].Type == GisKmlOutField::Kind::Integer ? "\" type=\"int\"></SimpleField>\n"
                                                                      : "\" type=\"float\"></SimpleField>\n";
        }
        head += "</Schema>\n<Folder><name>";
        head.append(name.constData(), size_t(name.size()));
        head += "</name>\n";
    }
    put(head);

    // Blocks of placemarks made on every core, written in order; the number
    // of the first placemark of each.
    const qsizetype blocks = (count + kBlock - 1) / kBlock;
    std::vector<qsizetype> numbers(static_cast<size_t>(blocks), 1);
    for (qsizetype b = 1, n = 1, i = 0; b < blocks; ++b) {
        for (; i < b * kBlock; ++i)
            n += layer.ShapeAt(i)->IsDeleted() ? 0 : 1;
        numbers[size_t(b)] = n;
    }
    std::vector<std::optional<std::string>> made(static_cast<size_t>(blocks));
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<qsizetype> next{0};
    qsizetype writing = 0;
    bool refused = false;
    // Makes block b (already taken) and puts it where the writer finds it;
    // false when the writer leaves the layer to GDAL.
    const auto make = [&](qsizetype b, const GisKmlTransform& toWgs84) {
        std::string text;
        text.reserve(size_t(kBlock) * 2048);
        const bool ok = makeBlock(text, layer, b * kBlock, std::min(count, (b + 1) * kBlock), numbers[size_t(b)], fields,
                                  doc, toWgs84);
        {
            const std::lock_guard guard(lock);
            if (!ok)
                refused = true;
            else
                made[size_t(b)] = std::move(text);
        }
        changed.notify_all();
        return ok;
    };
    const auto maker = [&](const GisKmlTransform& toWgs84) {
        for (;;) {
            const qsizetype b = next.fetch_add(1);
            if (b >= blocks)
                return;
            {
                std::unique_lock wait(lock);
                changed.wait(wait, [&] { return refused || b < writing + kLead; });
                if (refused)
                    return;
            }
            if (!make(b, toWgs84))
                return;
        }
    };
    // This thread writes and makes blocks too, so that the file never waits
    // for a thread the machine does not run; the others start with theirs.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const qsizetype threads = std::min<qsizetype>(qsizetype(std::min(cores, 16u)), blocks);
    // Each thread's transformation is made here, before the threads start.
    std::vector<GisKmlTransform> transforms;
    for (qsizetype t = 0; t < threads && !refused; ++t) {
        transforms.push_back(makeToWgs84 ? makeToWgs84() : GisKmlTransform());
        refused = makeToWgs84 && !transforms.back();
    }
    std::vector<std::thread> pool;
    try {
        for (qsizetype t = 1; t < threads && !refused; ++t)
            pool.emplace_back(maker, std::cref(transforms[size_t(t)]));
    } catch (const std::system_error&) {
        // What threads there are make the blocks with this one.
    }
    for (qsizetype b = 0; b < blocks && !refused && !writeFailed; ++b) {
        std::string text;
        for (;;) {
            {
                std::unique_lock wait(lock);
                if (refused)
                    break;
                if (made[size_t(b)].has_value()) {
                    text = std::move(*made[size_t(b)]);
                    made[size_t(b)].reset();
                    writing = b + 1;
                    break;
                }
            }
            // Not made yet: make the next block no thread has taken, or wait for it.
            const qsizetype c = next.fetch_add(1);
            if (c < blocks) {
                if (!make(c, transforms.front()))
                    break;
                continue;
            }
            std::unique_lock wait(lock);
            changed.wait(wait, [&] { return refused || made[size_t(b)].has_value(); });
        }
        changed.notify_all();
        if (refused)
            break;
        put(text);
    }
    {
        const std::lock_guard guard(lock);
        if (writeFailed)
            refused = true; // the makers stop
    }
    changed.notify_all();
    for (std::thread& t : pool)
        t.join();
    if (refused && !writeFailed) {
        file.close();
        file.remove();
        return GisKmlWrite::NotHandled;
    }
    put(libkml ? "    </Document>\n  </Document>\n</kml>\n" : "</Folder>\n</Document></kml>\n");
    file.close();
    if (writeFailed || file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        file.remove();
        return GisKmlWrite::Failed;
    }
    return GisKmlWrite::Done;
}
