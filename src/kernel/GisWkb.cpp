/*
 * Converts shapes to well-known binary and back. Writing goes through GisShapeToWkb(), which picks
 * a geometry type by the shape type and feeds a Writer; polygon parts are first grouped into outer
 * rings with their holes. Reading runs a Builder over a Reader: GisWkbShapeKind() scans without a
 * shape to learn the type and dimension, and GisWkbAppendToShape() parses the bytes into an
 * existing shape. The Reader keeps the first error, and a false result travels up through the
 * recursion to the caller.
 */
#include "kernel/GisWkb.h"

#include "kernel/GisMeasure.h"
#include "kernel/GisShape.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

enum WkbType : quint32 {
    WkbPoint = 1,
    WkbLineString = 2,
    WkbPolygon = 3,
    WkbMultiPoint = 4,
    WkbMultiLineString = 5,
    WkbMultiPolygon = 6,
    WkbCollection = 7,
    WkbPolyhedralSurface = 15,
    WkbTin = 16,
    WkbTriangle = 17,
};

// Geometries nest by recursion and a level can cost as little as nine bytes of input, so without a
// limit a modest input could exhaust the stack. The outermost geometry has depth 0, which makes
// depth 32 the deepest accepted.
constexpr int kMaxDepth = 32;

// ---------------------------------------------------------------- writing

class Writer {
public:
    Writer(bool z, bool m) : m_z(z), m_m(m) {}
    void header(quint32 base)
    {
        byte(1); // little-endian
        // ISO numbering: a polygon (3) becomes 1003 with Z, 2003 with M and 3003 with both.
        u32(base + (m_z ? 1000u : 0u) + (m_m ? 2000u : 0u));
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_out.append(b, 4);
    }
    void point(const TGIS_PartView& v, int i)
    {
        f64(v.x(i));
        f64(v.y(i));
        if (m_z)
            f64(v.z(i));
        if (m_m)
            f64(v.m(i));
    }
    void points(const TGIS_PartView& v, bool close)
    {
        // WKB rings repeat their first point at the end. An open ring of 4 points is written as 5,
        // while one that is already closed keeps its count. The count goes out before the points,
        // so this has to be decided first.
        const bool addClosure = close && v.Count > 0 && !samePoint(v, 0, v.Count - 1);
        u32(quint32(v.Count + (addClosure ? 1 : 0)));
        for (int i = 0; i < v.Count; ++i)
            point(v, i);
        if (addClosure)
            point(v, 0);
    }
    QByteArray take() { return std::move(m_out); }
    void reserve(qsizetype n) { m_out.reserve(n); }

private:
    static bool samePoint(const TGIS_PartView& v, int a, int b)
    {
        // M is left out: a ring that meets in X, Y and Z counts as closed even when its measures
        // differ.
        return v.x(a) == v.x(b) && v.y(a) == v.y(b) && v.z(a) == v.z(b);
    }
    void byte(quint8 b) { m_out.append(char(b)); }
    void f64(double d)
    {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        char b[8];
        qToLittleEndian(bits, b);
        m_out.append(b, 8);
    }
    QByteArray m_out;
    bool m_z;
    bool m_m;
};

} // namespace

// Groups the rings by nesting: a ring inside an even number of others starts a polygon, one inside
// an odd number is a hole of its nearest container. With A containing B and B containing C, the
// depths are 0, 1 and 2, giving the polygons {A, B} and {C}. Each inner list starts with the outer
// ring, and parts with fewer than 3 points are left out.
std::vector<std::vector<int>> GisOrganizePolygonParts(const TGIS_Shape& shape)
{
    const int n = shape.GetNumParts();
    std::vector<int> valid;
    for (int i = 0; i < n; ++i)
        if (shape.GetPartSize(i) >= 3)
            valid.push_back(i);
    std::vector<std::vector<int>> out;
    if (valid.size() == 1) {
        out.push_back({valid.front()});
        return out;
    }
    struct Ring {
        double area;
        int depth = 0;
        int parent = -1;
    };
    std::vector<Ring> rings;
    std::vector<TGIS_PartView> views;
    rings.reserve(valid.size());
    views.reserve(valid.size());
    for (int p : valid) {
        views.push_back(shape.GetPartView(p));
        rings.push_back({std::abs(GisRingSignedArea(views.back()))});
    }
    // The nearest container is the smallest one.
    const std::vector<std::vector<int>> containers = GisRingContainers(views);
    for (size_t i = 0; i < rings.size(); ++i) {
        double best = std::numeric_limits<double>::infinity();
        rings[i].depth = int(containers[i].size());
        // These indices count the views, not the shape's parts; valid[] turns them back into part
        // numbers.
        for (int j : containers[i]) {
            if (rings[size_t(j)].area < best) {
                best = rings[size_t(j)].area;
                rings[i].parent = j;
            }
        }
    }
    std::vector<int> polygonOf(rings.size(), -1);
    for (size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].depth % 2 == 0) {
            polygonOf[i] = int(out.size());
            out.push_back({valid[i]});
        }
    }
    // A second pass, because a hole may come before its outer ring in the part order.
    for (size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].depth % 2 == 1 && rings[i].parent >= 0 && polygonOf[size_t(rings[i].parent)] >= 0)
            out[size_t(polygonOf[size_t(rings[i].parent)])].push_back(valid[i]);
    }
    return out;
}

QByteArray GisShapeToWkb(const TGIS_Shape& shape)
{
    const int parts = shape.GetNumParts();
    const int total = shape.GetNumPoints();
    if (total == 0 || shape.IsDeleted())
        return {};
    const TGIS_DimensionType dim = shape.Dimension();
    Writer w(GisDimensionHasZ(dim), GisDimensionHasM(dim));
    const int pointBytes = 16 + (GisDimensionHasZ(dim) ? 8 : 0) + (GisDimensionHasM(dim) ? 8 : 0);
    w.reserve(qsizetype(total + parts + 2) * pointBytes + qsizetype(parts) * 9 + 16);

    // The counts written ahead of lines and collections must match the loops that skip empty
    // parts, or a reader would lose its place.
    auto nonEmptyParts = [&] {
        int c = 0;
        for (int p = 0; p < parts; ++p)
            c += shape.GetPartSize(p) > 0 ? 1 : 0;
        return c;
    };

    switch (shape.ShapeType()) {
    case TGIS_ShapeType::Point:
    case TGIS_ShapeType::MultiPoint: {
        // A single point may sit behind empty parts, hence the search. A Point shape that holds
        // several points is written as a MultiPoint.
        if (shape.ShapeType() == TGIS_ShapeType::Point && total == 1) {
            for (int p = 0; p < parts; ++p) {
                const TGIS_PartView v = shape.GetPartView(p);
                if (v.Count > 0) {
                    w.header(WkbPoint);
                    w.point(v, 0);
                    break;
                }
            }
            break;
        }
        w.header(WkbMultiPoint);
        w.u32(quint32(total));
        for (int p = 0; p < parts; ++p) {
            const TGIS_PartView v = shape.GetPartView(p);
            for (int i = 0; i < v.Count; ++i) {
                w.header(WkbPoint);
                w.point(v, i);
            }
        }
        break;
    }
    case TGIS_ShapeType::Arc: {
        w.header(WkbMultiLineString);
        w.u32(quint32(nonEmptyParts()));
        for (int p = 0; p < parts; ++p) {
            const TGIS_PartView v = shape.GetPartView(p);
            if (v.Count == 0)
                continue;
            w.header(WkbLineString);
            w.points(v, false);
        }
        break;
    }
    case TGIS_ShapeType::Polygon: {
        const auto polygons = GisOrganizePolygonParts(shape);
        if (polygons.empty())
            return {};
        w.header(WkbMultiPolygon);
        w.u32(quint32(polygons.size()));
        for (const auto& rings : polygons) {
            w.header(WkbPolygon);
            w.u32(quint32(rings.size()));
            for (int p : rings)
                w.points(shape.GetPartView(p), true);
        }
        break;
    }
    case TGIS_ShapeType::MultiPatch: {
        int count = 0;
        for (int p = 0; p < parts; ++p)
            count += shape.GetPartSize(p) >= 3 ? 1 : 0;
        if (count == 0)
            return {};
        w.header(WkbPolyhedralSurface);
        w.u32(quint32(count));
        for (int p = 0; p < parts; ++p) {
            const TGIS_PartView v = shape.GetPartView(p);
            if (v.Count < 3)
                continue;
            // Each patch is a polygon of its own with one ring; no patch is treated as a hole of
            // another.
            w.header(WkbPolygon);
            w.u32(1);
            w.points(v, true);
        }
        break;
    }
    case TGIS_ShapeType::Complex:
    default: {
        w.header(WkbCollection);
        w.u32(quint32(nonEmptyParts()));
        for (int p = 0; p < parts; ++p) {
            const TGIS_PartView v = shape.GetPartView(p);
            if (v.Count == 0)
                continue;
            if (v.Count == 1) {
                w.header(WkbPoint);
                w.point(v, 0);
            } else {
                w.header(WkbLineString);
                w.points(v, false);
            }
        }
        break;
    }
    }
    return w.take();
}

// ---------------------------------------------------------------- reading

namespace {

// Bits, so that a collection can gather the kinds it holds: a point and a line give 1 | 2 = 3,
// which kindOf() takes as Complex.
enum Category : unsigned { CatPoint = 1, CatLine = 2, CatPolygon = 4, CatPatch = 8 };

struct Header {
    quint32 base = 0;
    bool z = false;
    bool m = false;
    bool le = true;
};

// A cursor over bytes it does not own, so they must outlive it. header(), count(), coords() and
// skip() test remaining() before they move on; readF64() does not, so a direct caller must have
// made sure of the bytes through count().
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_data(reinterpret_cast<const uchar*>(bytes.data())), m_size(size_t(bytes.size())) {}

    bool fail(const QString& text)
    {
        // A later failure does not replace the text of the first one.
        if (m_error.isEmpty())
            m_error = text;
        return false;
    }
    const QString& error() const { return m_error; }
    size_t remaining() const { return m_size - m_pos; }

    bool header(Header& h)
    {
        if (remaining() < 5)
            return fail(QStringLiteral("図形データが途中で切れています"));
        const uchar order = m_data[m_pos++];
        if (order > 1)
            return fail(QStringLiteral("図形データの形式が正しくありません"));
        h.le = order == 1;
        quint32 type = readU32(h.le);
        if (type & 0x20000000u) { // EWKB SRID follows
            if (remaining() < 4)
                return fail(QStringLiteral("図形データが途中で切れています"));
            m_pos += 4;
        }
        // Two ways of marking Z and M are accepted: the EWKB high bits and the ISO thousands.
        // 0x80000001 and 1001 both mean a point with Z; 3006 gives iso 3 and base 6, a
        // MultiPolygon with Z and M.
        h.z = (type & 0x80000000u) != 0;
        h.m = (type & 0x40000000u) != 0;
        type &= 0x0FFFFFFFu;
        const quint32 iso = type / 1000u;
        if (iso > 3)
            return fail(QStringLiteral("対応していない図形の種類です (%1)").arg(type));
        h.z = h.z || iso == 1 || iso == 3;
        h.m = h.m || iso == 2 || iso == 3;
        h.base = type % 1000u;
        switch (h.base) {
        case WkbPoint:
        case WkbLineString:
        case WkbPolygon:
        case WkbMultiPoint:
        case WkbMultiLineString:
        case WkbMultiPolygon:
        case WkbCollection:
        case WkbPolyhedralSurface:
        case WkbTin:
        case WkbTriangle:
            return true;
        default:
            return fail(QStringLiteral("対応していない図形の種類です (%1)").arg(type));
        }
    }

    // minBytesEach is the least that one element can take. With 100 bytes left and 16 per point, 6
    // is the largest count accepted. Dividing avoids the overflow that multiplying n could bring
    // where size_t has 32 bits.
    bool count(bool le, size_t minBytesEach, quint32& n)
    {
        if (remaining() < 4)
            return fail(QStringLiteral("図形データが途中で切れています"));
        n = readU32(le);
        // A count that the rest of the data cannot hold is corrupt; refusing it
        // here also keeps a garbage count from asking for a huge allocation.
        if (minBytesEach > 0 && n > remaining() / minBytesEach)
            return fail(QStringLiteral("図形データが途中で切れています"));
        return true;
    }

    bool coords(const Header& h, TGIS_Point3D& p)
    {
        const size_t need = 16 + (h.z ? 8 : 0) + (h.m ? 8 : 0);
        if (remaining() < need)
            return fail(QStringLiteral("図形データが途中で切れています"));
        p.X = readF64(h.le);
        p.Y = readF64(h.le);
        // Missing Z and M become 0, so that values of an earlier point do not carry over when the
        // caller reuses p.
        p.Z = h.z ? readF64(h.le) : 0.0;
        p.M = h.m ? readF64(h.le) : 0.0;
        return true;
    }
    bool skip(size_t bytes)
    {
        if (remaining() < bytes)
            return fail(QStringLiteral("図形データが途中で切れています"));
        m_pos += bytes;
        return true;
    }
    double readF64(bool le)
    {
        quint64 bits = le ? qFromLittleEndian<quint64>(m_data + m_pos) : qFromBigEndian<quint64>(m_data + m_pos);
        m_pos += 8;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

private:
    quint32 readU32(bool le)
    {
        const quint32 v = le ? qFromLittleEndian<quint32>(m_data + m_pos) : qFromBigEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        return v;
    }

    const uchar* m_data;
    size_t m_size;
    size_t m_pos = 0;
    QString m_error;
};

size_t pointSize(const Header& h)
{
    return 16 + (h.z ? 8 : 0) + (h.m ? 8 : 0);
}

// Adds what it reads to a shape (or, with no shape, only scans it).
struct Builder {
    TGIS_Shape* shape = nullptr;
    bool pointsOwnParts = false; // Complex: each point a part of its own
    unsigned categories = 0;
    std::vector<double> xy;

    bool sequence(Reader& r, const Header& h, bool newPart)
    {
        quint32 n = 0;
        if (!r.count(h.le, pointSize(h), n))
            return false;
        // A scan still has to pass over the points, since the next header or count starts right
        // after them.
        if (!shape)
            return r.skip(size_t(n) * pointSize(h));
        if (newPart)
            shape->AddPart();
        // Plain XY goes in as one block; count() has already shown that 2n doubles remain, so the
        // unchecked reads stay in range.
        if (!h.z && !h.m) {
            xy.resize(size_t(n) * 2);
            for (size_t i = 0; i < xy.size(); ++i)
                xy[i] = r.readF64(h.le);
            shape->AddPointsXY(xy);
            return true;
        }
        TGIS_Point3D p;
        for (quint32 i = 0; i < n; ++i) {
            if (!r.coords(h, p))
                return false;
            shape->AddPoint3D(p);
        }
        return true;
    }

    // Reads one geometry with its own header and recurses for the members of a multi-geometry or
    // collection; each member may have its own byte order and dimension. A failure stops the whole
    // read but does not take back what the shape was given before it.
    bool geometry(Reader& r, int depth)
    {
        if (depth > kMaxDepth)
            return r.fail(QStringLiteral("図形データの入れ子が深すぎます"));
        Header h;
        if (!r.header(h))
            return false;
        switch (h.base) {
        case WkbPoint: {
            categories |= CatPoint;
            TGIS_Point3D p;
            if (!r.coords(h, p))
                return false;
            if (std::isnan(p.X) || std::isnan(p.Y))
                return true; // POINT EMPTY
            if (shape) {
                if (pointsOwnParts)
                    shape->AddPart();
                shape->AddPoint3D(p);
            }
            return true;
        }
        case WkbLineString:
            categories |= CatLine;
            return sequence(r, h, true);
        case WkbPolygon:
        case WkbTriangle: {
            // Polygons inside a surface or TIN count as patches, so a collection holding only
            // surfaces stays MultiPatch instead of turning Complex.
            categories |= depth > 0 && patchParent ? CatPatch : CatPolygon;
            quint32 rings = 0;
            if (!r.count(h.le, 4, rings))
                return false;
            for (quint32 i = 0; i < rings; ++i)
                if (!sequence(r, h, true))
                    return false;
            return true;
        }
        case WkbMultiPoint:
        case WkbMultiLineString:
        case WkbMultiPolygon:
        case WkbCollection:
        case WkbPolyhedralSurface:
        case WkbTin: {
            // Saved and restored because containers nest: after a surface inside a collection, the
            // next polygon of that collection must count as a polygon again.
            const bool wasPatch = patchParent;
            patchParent = h.base == WkbPolyhedralSurface || h.base == WkbTin;
            if (patchParent)
                categories |= CatPatch;
            quint32 n = 0;
            // A member takes at least 5 bytes: its byte order and its type.
            if (!r.count(h.le, 5, n))
                return false;
            for (quint32 i = 0; i < n; ++i)
                if (!geometry(r, depth + 1))
                    return false;
            patchParent = wasPatch;
            return true;
        }
        default:
            return r.fail(QStringLiteral("対応していない図形の種類です"));
        }
    }
    bool patchParent = false;
};

// The outermost type decides where it can; a collection falls through to the categories of its
// members. One kind alone maps to that kind, with points as MultiPoint since there may be several;
// a mixture is Complex and an empty collection Unknown.
TGIS_ShapeType kindOf(quint32 topBase, unsigned categories)
{
    switch (topBase) {
    case WkbPoint:
        return TGIS_ShapeType::Point;
    case WkbMultiPoint:
        return TGIS_ShapeType::MultiPoint;
    case WkbLineString:
    case WkbMultiLineString:
        return TGIS_ShapeType::Arc;
    case WkbPolygon:
    case WkbMultiPolygon:
    case WkbTriangle:
        return TGIS_ShapeType::Polygon;
    case WkbPolyhedralSurface:
    case WkbTin:
        return TGIS_ShapeType::MultiPatch;
    default:
        break;
    }
    switch (categories) {
    case 0:
        return TGIS_ShapeType::Unknown;
    case CatPoint:
        return TGIS_ShapeType::MultiPoint;
    case CatLine:
        return TGIS_ShapeType::Arc;
    case CatPolygon:
        return TGIS_ShapeType::Polygon;
    case CatPatch:
        return TGIS_ShapeType::MultiPatch;
    default:
        return TGIS_ShapeType::Complex;
    }
}

TGIS_DimensionType dimOf(const Header& h)
{
    if (h.z && h.m)
        return TGIS_DimensionType::XYZM;
    if (h.z)
        return TGIS_DimensionType::XYZ;
    if (h.m)
        return TGIS_DimensionType::XYM;
    return TGIS_DimensionType::XY;
}

} // namespace

bool GisWkbShapeKind(QByteArrayView wkb, TGIS_ShapeType* type, TGIS_DimensionType* dim, QString* error)
{
    Reader head(wkb);
    Header h;
    if (!head.header(h)) {
        if (error)
            *error = head.error();
        return false;
    }
    Reader r(wkb);
    Builder scan;
    // The walk covers the whole geometry even when the outermost type settles the kind, so damaged
    // members are reported here too.
    if (!scan.geometry(r, 0)) {
        if (error)
            *error = r.error();
        return false;
    }
    if (type)
        *type = kindOf(h.base, scan.categories);
    // Taken from the outermost header alone; members with other dimensions do not change it.
    if (dim)
        *dim = dimOf(h);
    return true;
}

// The shape's type must be set beforehand, since a Complex one gets a part for each point. On
// false the shape may already hold parts read before the error.
bool GisWkbAppendToShape(QByteArrayView wkb, TGIS_Shape& shape, QString* error)
{
    Reader r(wkb);
    Builder b;
    b.shape = &shape;
    b.pointsOwnParts = shape.ShapeType() == TGIS_ShapeType::Complex;
    if (!b.geometry(r, 0)) {
        if (error)
            *error = r.error();
        return false;
    }
    return true;
}
