/*
 * Reads a CityJSON document from bytes into a list of city objects with attributes and polygon
 * faces. The shared vertex list is decoded first, because geometries hold only indices into it;
 * then each object's most detailed usable geometry is chosen and its nested index arrays are
 * resolved to coordinates. The helpers report bad data by throwing, and the public parser turns
 * that into an error text with an empty model.
 */
#include "data/formats/CityJsonFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace cityjson {
namespace {

// Carries the message for the user out of the nested helpers; parseCityJson catches it, so it does
// not reach the caller.
struct Fault {
    QString text;
};

// Number of array levels in the boundaries of a geometry type. 0 marks types without surfaces,
// such as points and lines, which the caller skips.
int depthOf(const QString& geometryType)
{
    if (geometryType == u"MultiSurface" || geometryType == u"CompositeSurface")
        return 3; // [surface][ring][vertex]
    if (geometryType == u"Solid")
        return 4; // [shell][surface][ring][vertex]
    if (geometryType == u"MultiSolid" || geometryType == u"CompositeSolid")
        return 5; // [solid][shell][surface][ring][vertex]
    return 0;
}

// The level may be a number (2) or a text ("2.2"). A missing or unreadable one counts as 0, so
// such a geometry can still be chosen when nothing better exists.
double lodOf(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? d : 0.0;
}

// Keeps a reference to the vertex list, not a copy, so the list must outlive the reader.
class Reader {
public:
    explicit Reader(const QList<Vertex>& vertices) : m_vertices(vertices) {}

    // Faces of boundaries nested `depth` arrays deep (3: a list of surfaces).
    void faces(const QJsonArray& boundaries, int depth, QList<Face>& out) const
    {
        // Each call peels off one level and appends to the same list: a MultiSolid goes from 5 to
        // 4 to 3, and its solids and shells end up as one flat run of faces.
        if (depth > 3) {
            for (const QJsonValue& v : boundaries)
                faces(arrayOf(v), depth - 1, out);
            return;
        }
        for (const QJsonValue& surface : boundaries) {
            Face face;
            for (const QJsonValue& ringValue : arrayOf(surface)) {
                Ring ring;
                for (const QJsonValue& index : arrayOf(ringValue)) {
                    if (!index.isDouble())
                        throw Fault{QStringLiteral("頂点番号が数値ではありません")};
                    const double i = index.toDouble();
                    // JSON numbers arrive as doubles, so range and wholeness are tested before the
                    // cast: with 10 vertices, 0 to 9 pass, while 10, -1 and 2.5 are refused.
                    if (i < 0 || i >= double(m_vertices.size()) || std::floor(i) != i)
                        throw Fault{QStringLiteral("頂点番号 %1 が頂点の数 %2 を超えています")
                                        .arg(index.toDouble())
                                        .arg(m_vertices.size())};
                    ring << m_vertices[qsizetype(i)];
                }
                // A ring of fewer than three vertices encloses no area and is left out; a surface
                // left without rings gives no face.
                if (ring.size() >= 3)
                    face << ring;
            }
            if (!face.isEmpty())
                out << face;
        }
    }

private:
    static QJsonArray arrayOf(const QJsonValue& v)
    {
        if (!v.isArray())
            throw Fault{QStringLiteral("boundaries の入れ子が正しくありません")};
        return v.toArray();
    }
    const QList<Vertex>& m_vertices;
};

QList<Vertex> readVertices(const QJsonObject& root)
{
    // Without a transform these values leave the coordinates as stored.
    double scale[3] = {1, 1, 1};
    double translate[3] = {0, 0, 0};
    const QJsonObject transform = root.value(u"transform").toObject();
    const QJsonArray s = transform.value(u"scale").toArray();
    const QJsonArray t = transform.value(u"translate").toArray();
    if (!transform.isEmpty() && (s.size() != 3 || t.size() != 3))
        throw Fault{QStringLiteral("transform の scale / translate は 3 つの数値です")};
    for (int i = 0; i < 3 && !transform.isEmpty(); ++i) {
        scale[i] = s[i].toDouble();
        translate[i] = t[i].toDouble();
    }
    QList<Vertex> out;
    const QJsonArray vertices = root.value(u"vertices").toArray();
    out.reserve(vertices.size());
    for (const QJsonValue& v : vertices) {
        const QJsonArray xyz = v.toArray();
        if (xyz.size() != 3 || !xyz[0].isDouble() || !xyz[1].isDouble() || !xyz[2].isDouble())
            throw Fault{QStringLiteral("頂点は 3 つの数値です")};
        // Stored values are scaled before they are shifted: 1500 with scale 0.001 and translate
        // 85000 gives 85001.5.
        out << Vertex{xyz[0].toDouble() * scale[0] + translate[0], xyz[1].toDouble() * scale[1] + translate[1],
                      xyz[2].toDouble() * scale[2] + translate[2]};
    }
    return out;
}

// Takes the digits that end the reference system name, after "EPSG::", "EPSG:" or "EPSG/0/":
// "EPSG::7415" gives 7415. Any other form gives 0.
int epsgOf(const QJsonObject& root)
{
    const QString rs = root.value(u"metadata").toObject().value(u"referenceSystem").toString();
    static const QRegularExpression re(QStringLiteral("EPSG(?:::|/0/|:)(\\d+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(rs.trimmed());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

ParseResult parseCityJson(QByteArrayView bytes)
{
    ParseResult result;
    QJsonParseError jsonError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.toByteArray(), &jsonError);
    if (doc.isNull()) {
        result.error = QStringLiteral("JSON として読めません (%1 文字目): %2")
                           .arg(jsonError.offset)
                           .arg(jsonError.errorString());
        return result;
    }
    const QJsonObject root = doc.object();
    // A document whose top level is an array yields an empty object and is refused here too.
    if (root.value(u"type").toString() != u"CityJSON") {
        result.error = QStringLiteral("CityJSON ファイルではありません");
        return result;
    }
    CityModel& model = result.model;
    model.version = root.value(u"version").toString();
    try {
        const QList<Vertex> vertices = readVertices(root);
        const Reader reader(vertices);
        model.epsg = epsgOf(root);
        const QJsonObject objects = root.value(u"CityObjects").toObject();
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            CityObject object;
            object.id = it.key();
            object.type = o.value(u"type").toString();
            object.attributes = o.value(u"attributes").toObject().toVariantMap();
            // Gathers the attribute names of all objects, each once, in the order first met; a
            // single object may lack some of them.
            for (auto a = object.attributes.cbegin(); a != object.attributes.cend(); ++a)
                if (!model.attributeNames.contains(a.key()))
                    model.attributeNames << a.key();
            // The most detailed geometry of the object: its levels are alternatives.
            double bestLod = -1;
            QJsonObject best;
            for (const QJsonValue& g : o.value(u"geometry").toArray()) {
                const QJsonObject geometry = g.toObject();
                if (depthOf(geometry.value(u"type").toString()) == 0)
                    continue;
                const double lod = lodOf(geometry.value(u"lod"));
                // Starting from -1 lets a level of 0 win, and the strict comparison keeps the
                // first of two geometries with equal levels.
                if (lod > bestLod) {
                    bestLod = lod;
                    best = geometry;
                }
            }
            if (!best.isEmpty()) {
                object.geometryType = best.value(u"type").toString();
                reader.faces(best.value(u"boundaries").toArray(), depthOf(object.geometryType), object.faces);
            }
            // An object without usable geometry is still added, with its attributes and no faces.
            model.objects << object;
        }
    } catch (const Fault& f) {
        // One bad vertex or index fails the whole file, so objects already read are discarded.
        result.model = CityModel{};
        result.error = f.text;
    }
    return result;
}

} // namespace cityjson
