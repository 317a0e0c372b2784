// Unit check_twist_mod1.
#include "tools/checks/TwistCheck.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisRTree.h"
#include "kernel/GisShape.h"
#include "shared/vrmath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Edges of a shape past this many get an index of their own.
constexpr int kIndexedEdges = 64;

// snprintf returns the length the full text needs without its terminator, so a text that does not
// fit the small buffer is printed again into one of exactly the right size. The extra byte for the
// terminator is chopped off afterwards.
QString printfFixed(double value, int decimals)
{
    char small[128];
    const int n = std::snprintf(small, sizeof small, "%.*f", decimals, value);
    if (n >= 0 && n < int(sizeof small))
        return QString::fromLatin1(small, n);
    QByteArray big(n + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
    big.chop(1);
    return QString::fromLatin1(big);
}

// |value| * 10^decimals lies exactly halfway between two whole numbers. With
// |value| = M * 2^E (M odd) the product is (M * 5^d) * 2^(E + d), an odd number
// times a power of two: a half exactly when E + d is -1.
bool isExactTie(double value, int decimals)
{
    if (value == 0.0 || !std::isfinite(value))
        return false;
    int e = 0;
    const double m = std::frexp(std::abs(value), &e);
    // A double has 53 significant bits, so scaling the fraction by 2^53 gives a whole number
    // without loss. For 0.125 and two decimals, stripping the zero bits leaves 1 with exponent -3,
    // and -3 + 2 = -1 makes it a tie.
    auto mant = quint64(std::ldexp(m, 53));
    int exp2 = e - 53;
    while ((mant & 1u) == 0) {
        mant >>= 1;
        ++exp2;
    }
    return exp2 + decimals == -1;
}

// ---- exact orientation

struct TwoTerm {
    // The unevaluated sum hi + lo stands for a product exactly, as long as nothing overflows or
    // underflows.
    double hi, lo;
};

inline TwoTerm twoProduct(double a, double b)
{
    const double p = a * b;
    // fma rounds only once, so it yields exactly what the rounding of p lost.
    return {p, std::fma(a, b, -p)};
}

// Sets s to the rounded sum and e to its rounding error, so that s + e equals a + b exactly,
// whichever operand is larger. It depends on strict floating-point evaluation: a compiler allowed
// to reorder the terms would reduce e to zero.
inline void twoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// The sign of a sum of doubles, exactly: the terms are gathered into a
// non-overlapping expansion whose largest non-zero component has the sign.
int exactSumSign(const double* terms, int count)
{
    // Each term adds at most one component, so 16 places are enough for the 12 terms orientation
    // passes; a longer list needs a larger array. With 1e16, 1 and -1e16 a plain sum gives 0,
    // while here the 1 survives as a component and the sign is 1.
    double e[16];
    int n = 0;
    for (int t = 0; t < count; ++t) {
        double q = terms[t];
        int m = 0;
        for (int i = 0; i < n; ++i) {
            double s, h;
            twoSum(q, e[i], s, h);
            q = s;
            // Writing in place is sound because m never passes i, so no component is overwritten
            // before it has been read.
            if (h != 0.0)
                e[m++] = h;
        }
        if (q != 0.0)
            e[m++] = q;
        n = m;
    }
    if (n == 0)
        return 0;
    return e[n - 1] > 0 ? 1 : -1;
}

// Sign of the turn a -> b -> c: 1 left, -1 right, 0 collinear.
int orientation(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& c)
{
    // The quick determinant is trusted only when it exceeds an error bound that grows with the
    // size of its two products. Nearly collinear points fall through to the exact sum, so 0 is
    // returned only for points that are truly collinear.
    const double l = (a.X - c.X) * (b.Y - c.Y);
    const double r = (a.Y - c.Y) * (b.X - c.X);
    const double det = l - r;
    const double bound = (3.3306690738754716e-16) * (std::abs(l) + std::abs(r));
    if (det > bound)
        return 1;
    if (-det > bound)
        return -1;
    // det = ax*by - ax*cy + bx*cy - bx*ay + cx*ay - cx*by, each product exact in two terms.
    const TwoTerm p[6] = {twoProduct(a.X, b.Y),  twoProduct(-a.X, c.Y), twoProduct(b.X, c.Y),
                          twoProduct(-b.X, a.Y), twoProduct(c.X, a.Y),  twoProduct(-c.X, b.Y)};
    double terms[12];
    for (int i = 0; i < 6; ++i) {
        terms[2 * i] = p[i].lo;
        terms[2 * i + 1] = p[i].hi;
    }
    return exactSumSign(terms, 12);
}

// q lies in the box of a-b (used for collinear points, where that means on the segment).
inline bool inBox(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& q)
{
    return q.X >= std::min(a.X, b.X) && q.X <= std::max(a.X, b.X) && q.Y >= std::min(a.Y, b.Y) &&
           q.Y <= std::max(a.Y, b.Y);
}

inline TGIS_Point at(const TGIS_PartView& v, int i)
{
    return {v.x(i), v.y(i)};
}

// The comparisons are strict, so boxes that merely touch do not miss. Segments sharing one point
// must get through to the exact tests.
inline bool boxesMiss(const TGIS_Point& a0, const TGIS_Point& a1, const TGIS_Point& b0, const TGIS_Point& b1)
{
    return std::max(b0.X, b1.X) < std::min(a0.X, a1.X) || std::min(b0.X, b1.X) > std::max(a0.X, a1.X) ||
           std::max(b0.Y, b1.Y) < std::min(a0.Y, a1.Y) || std::min(b0.Y, b1.Y) > std::max(a0.Y, a1.Y);
}

TGIS_Extent segmentExtent(const TGIS_Point& a, const TGIS_Point& b)
{
    return TGIS_Extent(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
}

bool extentMeets(const TGIS_Extent& e, const TGIS_Point& a, const TGIS_Point& b)
{
    return !(std::max(a.X, b.X) < e.XMin || std::min(a.X, b.X) > e.XMax || std::max(a.Y, b.Y) < e.YMin ||
             std::min(a.Y, b.Y) > e.YMax);
}

// Lines are checked along with polygons; where an area or a centroid is wanted, asPolygon turns
// them into one.
bool isChecked(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Polygon || t == TGIS_ShapeType::Arc;
}

} // namespace

// ---------------------------------------------------------------- numbers and lines

QString FormatCheckFixed(double value, int decimals)
{
    // Rounds exact halves away from zero, where printf may round them to even. For 0.125 with two
    // decimals the exact text "0.125" loses its 5 and the last digit goes up, giving "0.13".
    // Values that are not exact ties are already rounded properly by printf.
    decimals = std::clamp(decimals, 0, 40);
    if (!isExactTie(value, decimals))
        return printfFixed(value, decimals);
    // The exact value ends in a 5 one place further; round that away from zero.
    QString s = printfFixed(value, decimals + 1);
    s.chop(1);
    if (decimals == 0)
        s.chop(1); // the point
    int i = int(s.size()) - 1;
    // Adds one to the last digit as on paper: a 9 turns to 0 and carries to the left, the point is
    // stepped over, and the first other digit takes the carry and ends the work.
    for (; i >= 0; --i) {
        const QChar c = s.at(i);
        if (c == u'.')
            continue;
        if (c == u'-')
            break;
        if (c == u'9') {
            s[i] = u'0';
            continue;
        }
        s[i] = QChar(c.unicode() + 1);
        return s;
    }
    // Reached only when every digit was a 9. i is then -1 or the place of the minus sign, so the
    // new 1 goes in front of the digits: 9.5 without decimals becomes "10" and -9.5 becomes "-10".
    s.insert(i + 1, u'1');
    return s;
}

int DisplayDecimalsOf(const QString& optionText)
{
    bool ok = false;
    const int n = optionText.trimmed().toInt(&ok);
    // Text that is no whole number, or one outside 0 to 15, falls back to 4 decimals.
    return ok && n >= 0 && n <= 15 ? n : 4;
}

QString TwistErrorLine(const TGIS_Point& at, TGIS_Uid uid, const QString& message)
{
    // The result lines share this head of X, Y and UID separated by commas, for example
    // "1.5000000000,2.0000000000,7," followed by the message. The variants below put a measured
    // value with its unit before the message.
    return FormatCheckFixed(at.X, 10) + u',' + FormatCheckFixed(at.Y, 10) + u',' + QString::number(uid) + u',' + message;
}

QString TwistLengthLine(const TGIS_Point& at, TGIS_Uid uid, double length, const QString& message)
{
    return FormatCheckFixed(at.X, 10) + u',' + FormatCheckFixed(at.Y, 10) + u',' + QString::number(uid) + u',' +
           FormatCheckFixed(length, 2) + QStringLiteral("m,") + message;
}

QString TwistAreaLine(const TGIS_Point& at, TGIS_Uid uid, double area, const QString& message)
{
    return FormatCheckFixed(at.X, 10) + u',' + FormatCheckFixed(at.Y, 10) + u',' + QString::number(uid) + u',' +
           FormatCheckFixed(area, 2) + QStringLiteral("m2,") + message;
}

QString TwistFewVerticesLine(const TGIS_Point& at, TGIS_Uid uid, int limit)
{
    return FormatCheckFixed(at.X, 10) + u',' + FormatCheckFixed(at.Y, 10) + u',' + QString::number(uid) +
           QStringLiteral(",構成点が%1点以下").arg(limit);
}

// ---------------------------------------------------------------- display precision

TDisplayPrecision::TDisplayPrecision(int decimals) : m_decimals(std::clamp(decimals, 0, 15))
{
    m_scale = std::pow(10.0, m_decimals);
}

TDisplayKey TDisplayPrecision::Key(double x, double y) const
{
    return {coordinate(x), coordinate(y)};
}

// The rounded magnitude R with the sign folded in (negative texts as ~R), so that
// "-0.0000" and "0.0000" differ as their texts do. Keys of texts too long for
// that lie below every such value.
qint64 TDisplayPrecision::coordinate(double v) const
{
    // Gives the key without building a text wherever that is certain to agree with fromText. With
    // two decimals 1.234 scales to 123.4 and gives 123, -1.234 gives ~123 = -124, and -0.001 gives
    // ~0 = -1, apart from the 0 of a positive value.
    if (!std::isfinite(v))
        return fromText(v);
    const double p = std::abs(v) * m_scale;
    // Below 2^40 the product is off the exact one by less than 2^-13, so only
    // values this close to a half need the exact text.
    if (p < 1099511627776.0) {
        const double f = std::floor(p);
        const double frac = p - f;
        if (std::abs(frac - 0.5) > 1e-3) {
            const auto r = qint64(frac > 0.5 ? f + 1 : f);
            return std::signbit(v) ? ~r : r;
        }
    }
    return fromText(v);
}

qint64 TDisplayPrecision::fromText(double v) const
{
    QString text = FormatCheckFixed(v, m_decimals);
    const bool negative = text.startsWith(u'-');
    QString digits = text;
    digits.remove(u'-');
    digits.remove(u'.');
    bool ok = false;
    // Up to 18 digits always fit a qint64. Longer texts, and those of infinity or NaN, which are
    // not numbers to toLongLong, get an id from the table instead.
    const qint64 r = digits.size() <= 18 ? digits.toLongLong(&ok) : 0;
    if (ok)
        return negative ? ~r : r;
    auto it = m_longTexts.constFind(text);
    if (it != m_longTexts.cend())
        return *it;
    // The ids count up from the smallest qint64 in the order the texts are first met. They
    // therefore mean something only within one TDisplayPrecision object; keys from two objects
    // must not be compared.
    const qint64 id = std::numeric_limits<qint64>::min() + m_longTexts.size();
    m_longTexts.insert(text, id);
    return id;
}

// ---------------------------------------------------------------- geometry tests

bool SegmentsMeet(const TGIS_Point& a0, const TGIS_Point& a1, const TGIS_Point& b0, const TGIS_Point& b1)
{
    if (boxesMiss(a0, a1, b0, b1))
        return false;
    // Each value tells on which side of one segment an end of the other lies. The signs are exact,
    // so no tolerance is involved here.
    const int o1 = orientation(a0, a1, b0);
    const int o2 = orientation(a0, a1, b1);
    const int o3 = orientation(b0, b1, a0);
    const int o4 = orientation(b0, b1, a1);
    // Both pairs of ends lie strictly on opposite sides, which is a true crossing.
    if (o1 * o2 < 0 && o3 * o4 < 0)
        return true;
    // What remains is touching or collinear overlap: an end that is collinear with the other
    // segment and in its box lies on it. For (0,0)-(4,0) and (2,0)-(2,3), o1 is 0 and (2,0) is in
    // the box, so they meet.
    return (o1 == 0 && inBox(a0, a1, b0)) || (o2 == 0 && inBox(a0, a1, b1)) || (o3 == 0 && inBox(b0, b1, a0)) ||
           (o4 == 0 && inBox(b0, b1, a1));
}

bool PointInPolygonEvenOdd(const TGIS_Shape& polygon, const TGIS_Point& p)
{
    const TGIS_Extent e = polygon.Extent();
    // All vertices lie on one spot, so there is no area to test and only that very point counts as
    // inside.
    if (e.XMin == e.XMax && e.YMin == e.YMax)
        return polygon.GetNumPoints() > 0 && p.X == e.XMin && p.Y == e.YMin;
    // Outside the extent no ray crosses an odd number of closed rings.
    if (p.X < e.XMin || p.X > e.XMax || p.Y < e.YMin || p.Y > e.YMax)
        return false;
    bool inside = false;
    for (int part = 0; part < polygon.GetNumParts(); ++part) {
        const TGIS_PartView v = polygon.GetPartView(part);
        // j starts at the last vertex, which closes a ring that is stored open. In a ring stored
        // closed that edge has no length and changes nothing. The flag is shared by all parts, so
        // a point in a hole flips twice and ends up outside.
        for (int i = 0, j = v.Count - 1; i < v.Count; j = i++) {
            const double yi = v.y(i), yj = v.y(j);
            // Counting an end as above only when strictly greater makes a vertex at the height of
            // the ray count once, and it excludes horizontal edges, so yj - yi is not zero below.
            // On the border the answer depends on the side: for a square from 0 to 4, (2,0) is
            // inside and (2,4) is not.
            if ((yi > p.Y) != (yj > p.Y)) {
                const double x = v.x(i) + (p.Y - yi) * (v.x(j) - v.x(i)) / (yj - yi);
                if (p.X < x)
                    inside = !inside;
            }
        }
    }
    return inside;
}

// ---------------------------------------------------------------- segment memo

size_t TSegmentMemo::PointHash::operator()(const TGIS_Point& p) const
{
    // Exact equality counts 0 and -0 as one value.
    const double x = p.X == 0.0 ? 0.0 : p.X;
    const double y = p.Y == 0.0 ? 0.0 : p.Y;
    quint64 a, b;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    auto mix = [](quint64 z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    return size_t(mix(a ^ mix(b)));
}

void TSegmentMemo::Clear()
{
    // Entries are numbered within one part, so the memo must be cleared before the next part
    // begins.
    m_first.clear();
    m_count = 0;
}

void TSegmentMemo::Append(const TGIS_Point& later, const TGIS_Point& earlier)
{
    Q_UNUSED(earlier);
    // Entry 0 is never searched, so only later entries are remembered.
    if (m_count >= 1)
        m_first.emplace(later, m_count);
    // The count goes up for entry 0 as well, so entry n is the later end of segment n, which is
    // vertex n + 1 of the part. emplace keeps an existing entry, so a repeated point retains its
    // first number.
    ++m_count;
}

int TSegmentMemo::FindEarlierVertex(const TGIS_Point& p) const
{
    // Returns the entry number of an earlier visit, or 0 for none, which is unambiguous because
    // entry 0 is not stored. The newest entry is left out, being the vertex just before. For A, B,
    // C, D, C the search at the second C has three entries, finds C as entry 1, and 1 <= 3 - 2
    // holds.
    if (m_count < 3)
        return 0;
    const auto it = m_first.find(p);
    return it != m_first.end() && it->second <= m_count - 2 ? it->second : 0;
}

// ---------------------------------------------------------------- the checker

struct TPolygonChecker::ShapeData {
    std::vector<TGIS_PartView> parts;
    // Has one element more than there are parts; the last is the total number of keys, so part p
    // ends just before start[p + 1].
    std::vector<int> start; // first vertex of each part in keys
    std::vector<TDisplayKey> keys;
    TGIS_Extent extent;
    int edgeCount = 0;
    std::unique_ptr<GisRTree> edges; // ids: the vertex index of an edge's later vertex
    bool edgesMade = false;
    double layerArea = 0.0;
    // Kept apart from the value because an area of 0 is a valid result.
    bool hasLayerArea = false;
};

// The later initialisers read m_ctx because the argument has been moved from by then. Members are
// initialised in the order of their declaration, so m_ctx has to be declared ahead of them.
TPolygonChecker::TPolygonChecker(TCheckContext context)
    : m_ctx(std::move(context)), m_precision(m_ctx.DisplayDecimals),
      m_viewerMeasure(GisMeasureSystemOf(m_ctx.ViewerCS.get()))
{
}

// Defined here because destroying the stored ShapeData objects needs the complete type, which only
// this source file has.
TPolygonChecker::~TPolygonChecker() = default;

TPolygonChecker::ShapeData& TPolygonChecker::data(const TGIS_Shape& shape)
{
    // Built on first use and then found by the address of the shape alone. A shape must therefore
    // not be changed, or replaced by another at the same address, while the checker lives. Each
    // entry is a separate heap object, so references to two shapes' data stay good as the table
    // grows.
    auto& slot = m_data[&shape];
    if (slot)
        return *slot;
    slot = std::make_unique<ShapeData>();
    ShapeData& d = *slot;
    const int parts = shape.GetNumParts();
    d.parts.reserve(size_t(parts));
    d.start.reserve(size_t(parts) + 1);
    d.keys.reserve(size_t(shape.GetNumPoints()));
    for (int p = 0; p < parts; ++p) {
        const TGIS_PartView v = shape.GetPartView(p);
        d.parts.push_back(v);
        d.start.push_back(int(d.keys.size()));
        for (int i = 0; i < v.Count; ++i)
            d.keys.push_back(m_precision.Key(v.x(i), v.y(i)));
        d.edgeCount += std::max(0, v.Count - 1);
    }
    d.start.push_back(int(d.keys.size()));
    d.extent = shape.Extent();
    return d;
}

TGIS_Uid TPolygonChecker::reportedUid(const TGIS_Shape& shape) const
{
    // A function given in the context decides which UID is reported; without one it is the shape's
    // own. The layer name below follows the same rule.
    return m_ctx.ReportedUid ? m_ctx.ReportedUid(shape) : shape.Uid();
}

QString TPolygonChecker::reportedLayer(const TGIS_Shape& shape) const
{
    if (m_ctx.ReportedLayer)
        return m_ctx.ReportedLayer(shape);
    return shape.Layer() ? shape.Layer()->Name() : QString();
}

// An error shape tells which shape it was found on: the layer and UID of the
// checked shape, and the checked shape's own fields (added to the error layer
// as they come, so that one layer holds the findings of layers of any build).
void TPolygonChecker::addErrorShape(const TGIS_Shape& geometry, const TGIS_Shape* checked)
{
    if (!m_ctx.ErrorLayer)
        return;
    TGIS_LayerVector& errors = *m_ctx.ErrorLayer;
    TGIS_Shape* added = errors.AddShape(geometry, false);
    // Without a checked shape the geometry is still added, just with no attributes.
    if (!added || !checked)
        return;
    if (errors.FindField(kTwistLayerField) < 0)
        errors.AddField(kTwistLayerField, TGIS_FieldType::String, 64);
    if (errors.FindField(kTwistUidField) < 0)
        errors.AddField(kTwistUidField, TGIS_FieldType::Number, 10);
    added->SetField(kTwistLayerField, reportedLayer(*checked));
    added->SetField(kTwistUidField, qint64(reportedUid(*checked)));
    const TGIS_LayerVector* source = checked->Layer();
    if (!source || source == &errors)
        return;
    for (const TGIS_FieldInfo& f : source->Fields()) {
        // The two fields written above are skipped by name, so a checked layer that has fields of
        // the same names cannot overwrite where the finding came from.
        if (f.Joined || f.Name.compare(kTwistLayerField, Qt::CaseInsensitive) == 0 ||
            f.Name.compare(kTwistUidField, Qt::CaseInsensitive) == 0)
            continue;
        // A field that exists already is used with the type it has; one that cannot be added is
        // left out without giving up the others.
        if (errors.FindField(f.Name) < 0 && errors.AddField(f.Name, f.FieldType, f.Width, f.Decimals) < 0)
            continue;
        added->SetField(f.Name, checked->GetField(f.Name));
    }
}

void TPolygonChecker::addPolygonCopy(const TGIS_Shape& shape)
{
    if (!m_ctx.ErrorLayer)
        return;
    TGIS_Shape copy(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
    copy.CopyGeometry(shape);
    addErrorShape(copy, &shape);
}

void TPolygonChecker::addSegment(const TGIS_Point& later, const TGIS_Point& earlier)
{
    if (!m_ctx.ErrorLayer)
        return;
    TGIS_Shape segment(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
    segment.AddPart();
    segment.AddPoint(later);
    segment.AddPoint(earlier);
    // The attributes come from m_checked, so a method that reports segments has to set it first,
    // and that shape must still exist.
    addErrorShape(segment, m_checked);
}

const TGIS_Shape& TPolygonChecker::asPolygon(const TGIS_Shape& shape)
{
    if (shape.ShapeType() == TGIS_ShapeType::Polygon)
        return shape;
    // The copy lives in m_polygon, and the next call for a line replaces it. Use the returned
    // reference before calling again.
    m_polygon = std::make_unique<TGIS_Shape>(TGIS_ShapeType::Polygon, shape.Dimension());
    m_polygon->CopyGeometry(shape);
    return *m_polygon;
}

double TPolygonChecker::viewerArea(const TGIS_Shape& polygon) const
{
    if (m_viewerMeasure.geographic)
        return GisShapeAreaCS(polygon, m_ctx.ViewerCS.get());
    return GisShapeArea(polygon, m_viewerMeasure);
}

double TPolygonChecker::layerArea(const TGIS_Shape& shape)
{
    ShapeData& d = data(shape);
    if (!d.hasLayerArea) {
        const TGIS_LayerVector* layer = shape.Layer();
        // The measure is looked up once per layer, with null as the key for shapes that have none.
        // Areas are taken in the layer's own system, unlike viewerArea, which applies that of the
        // viewer.
        auto it = m_layerMeasure.find(layer);
        if (it == m_layerMeasure.end())
            it = m_layerMeasure.emplace(layer, GisMeasureSystemOf(layer ? layer->CS().get() : nullptr)).first;
        d.layerArea = it->second.geographic ? shape.AreaCS() : GisShapeArea(shape, it->second);
        d.hasLayerArea = true;
    }
    return d.layerArea;
}

bool TPolygonChecker::SamePointAtDisplayPrecision(const TGIS_Point& a, const TGIS_Point& b) const
{
    return m_precision.Same(a, b);
}

bool TPolygonChecker::IsShapeVertex(const TGIS_Point& p, const TGIS_Shape& shape)
{
    // Compares as displayed: with four decimals 1.00001 and 1.00002 both read 1.0000 and are the
    // same vertex.
    const TDisplayKey k = m_precision.Key(p.X, p.Y);
    const ShapeData& d = data(shape);
    return std::find(d.keys.begin(), d.keys.end(), k) != d.keys.end();
}

void TPolygonChecker::CheckUnclosedRing(const TGIS_Shape& shape)
{
    const ShapeData& d = data(shape);
    for (size_t p = 0; p < d.parts.size(); ++p) {
        const int first = d.start[p];
        const int last = d.start[p + 1] - 1;
        // Parts without vertices are passed over. A gap too small to show at display precision
        // counts as closed. Each open part gets its own line, placed at its first vertex.
        if (last < first || d.keys[size_t(first)] == d.keys[size_t(last)])
            continue;
        addLine(TwistErrorLine(at(d.parts[p], 0), reportedUid(shape), kTwistUnclosed));
        addPolygonCopy(shape);
    }
}

void TPolygonChecker::CheckFewVertices(int limit, const TGIS_Shape& shape)
{
    // The extra one allows for the closing vertex, which repeats the first. With a limit of 3 a
    // closed triangle has 4 points and is reported, while a closed quadrilateral has 5 and is not.
    // The points of all parts are counted together.
    if (shape.GetNumPoints() > limit + 1)
        return;
    addLine(TwistFewVerticesLine(GisShapeCentroid(asPolygon(shape)), reportedUid(shape), limit));
    addPolygonCopy(shape);
}

void TPolygonChecker::CheckSmallArea(double limit, const TGIS_Shape& shape)
{
    const TGIS_Shape& polygon = asPolygon(shape);
    const double area = viewerArea(polygon);
    // Written as a negation so that an area of NaN is not reported; the length test in
    // CheckShortSegment works the same way.
    if (!(area < limit))
        return;
    addLine(TwistAreaLine(GisShapeCentroid(polygon), reportedUid(shape), area, kTwistSmallArea));
    addPolygonCopy(shape);
}

void TPolygonChecker::CheckShortSegment(double limit, const TGIS_Point& later, const TGIS_Point& earlier,
                                        const TGIS_Shape& shape)
{
    double length = 0.0;
    std::unique_ptr<TGIS_Shape> segment;
    auto makeSegment = [&] {
        segment = std::make_unique<TGIS_Shape>(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
        segment->AddPart();
        segment->AddPoint(later);
        segment->AddPoint(earlier);
    };
    // A geographic system needs the segment as a shape to measure its length. Otherwise the plane
    // distance is enough, and the shape is made only for a segment that is too short, to obtain
    // its centroid.
    if (m_viewerMeasure.geographic) {
        makeSegment();
        length = GisShapeLengthCS(*segment, m_ctx.ViewerCS.get());
    } else {
        length = std::hypot(earlier.X - later.X, earlier.Y - later.Y) * m_viewerMeasure.unitToMetre;
    }
    if (!(length < limit))
        return;
    if (!segment)
        makeSegment();
    addLine(TwistLengthLine(segment->Centroid(), reportedUid(shape), length, kTwistShortSegment));
    addPolygonCopy(shape);
}

void TPolygonChecker::CheckDuplicateVertex(const TGIS_Point& earlier, const TGIS_Point& later, const TGIS_Shape& shape)
{
    // Compares the exact coordinates, not the displayed ones, and adds a line but no error shape.
    if (earlier.X == later.X && earlier.Y == later.Y)
        addLine(TwistErrorLine(later, reportedUid(shape), kTwistDuplicateVertex));
}

// The first edge (part order, then vertex order) of the polygon that the segment
// s0-s1 meets, skipping edges with an end at display precision on s0 or s1.
int TPolygonChecker::crossing(const TDisplayKey& k0, const TDisplayKey& k1, const TGIS_Point& s0,
                              const TGIS_Point& s1, ShapeData& d, TGIS_Point& found)
{
    auto test = [&](int part, int k) {
        const TGIS_PartView& v = d.parts[size_t(part)];
        const TGIS_Point q1 = at(v, k);
        const TGIS_Point q0 = at(v, k - 1);
        // The cheap box test goes first because it settles most edges before any key is compared.
        if (boxesMiss(s0, s1, q1, q0))
            return false;
        const TDisplayKey& kq1 = d.keys[size_t(d.start[size_t(part)] + k)];
        const TDisplayKey& kq0 = d.keys[size_t(d.start[size_t(part)] + k - 1)];
        // Neighbouring edges always meet at their common vertex, and so does the segment with
        // itself when it is tested against its own shape. Without this test every one of them
        // would be reported.
        if (kq1 == k0 || kq1 == k1 || kq0 == k0 || kq0 == k1)
            return false;
        if (!SegmentsMeet(s0, s1, q1, q0))
            return false;
        // The reported place is the later vertex of the edge that was met, not the point of
        // intersection.
        found = q1;
        return true;
    };
    if (!extentMeets(d.extent, s0, s1))
        return 0;
    // Small shapes are searched edge by edge. Both ways must return the same edge, the first in
    // part and vertex order, so that the findings do not depend on the size of the shape.
    if (d.edgeCount <= kIndexedEdges) {
        for (size_t p = 0; p < d.parts.size(); ++p)
            for (int k = 1; k < d.parts[p].Count; ++k)
                if (test(int(p), k))
                    return 1;
        return 0;
    }
    if (!d.edgesMade) {
        // The index is built once, at the first search that needs it. An id is the part's start
        // plus k, which is also the position of the edge's later vertex in keys.
        d.edgesMade = true;
        std::vector<GisRTree::Entry> entries;
        entries.reserve(size_t(d.edgeCount));
        for (size_t p = 0; p < d.parts.size(); ++p) {
            const TGIS_PartView& v = d.parts[p];
            for (int k = 1; k < v.Count; ++k)
                entries.push_back({GisRTree::boxOf(segmentExtent(at(v, k), at(v, k - 1))),
                                   quint32(d.start[p] + k)});
        }
        d.edges = std::make_unique<GisRTree>();
        d.edges->build(std::move(entries));
    }
    m_hits.clear();
    d.edges->query(segmentExtent(s0, s1), m_hits);
    // The flag bit has to go before sorting, since it would spoil both the order and the use of
    // the value as an index.
    for (quint32& h : m_hits)
        h &= ~GisRTree::kPartial;
    std::sort(m_hits.begin(), m_hits.end());
    for (quint32 id : m_hits) {
        // The last start not above the id gives the part: with starts 0, 5 and 9, id 6 belongs to
        // part 1 and is its edge 1. Empty parts repeat a start and are stepped over.
        const auto part = int(std::upper_bound(d.start.begin(), d.start.end(), int(id)) - d.start.begin()) - 1;
        if (test(part, int(id) - d.start[size_t(part)]))
            return 1;
    }
    return 0;
}

int TPolygonChecker::CheckSelfAndOtherCrossing(const TGIS_Point& later, const TGIS_Point& earlier, TGIS_Uid uid,
                                               bool againstOther, const TGIS_Shape& polygon)
{
    TGIS_Point found;
    if (!crossing(m_precision.Key(later.X, later.Y), m_precision.Key(earlier.X, earlier.Y), later, earlier,
                  data(polygon), found))
        return 0;
    // The error shape carries the attributes of the shape last set as checked, while the line
    // takes the UID passed in. againstOther only chooses the message.
    addSegment(later, earlier);
    addLine(TwistErrorLine(found, uid, againstOther ? kTwistOtherCrossing : kTwistOwnCrossing));
    return 1;
}

int TPolygonChecker::CheckCrossingWithOtherPolygon(const TGIS_Shape& shape, const TGIS_Shape& other)
{
    m_checked = &shape;
    ShapeData& own = data(shape);
    ShapeData& od = data(other);
    const TGIS_Uid uid = reportedUid(shape);
    for (size_t p = 0; p < own.parts.size(); ++p) {
        const TGIS_PartView& v = own.parts[p];
        for (int i = 1; i < v.Count; ++i) {
            const TGIS_Point s0 = at(v, i);
            const TGIS_Point s1 = at(v, i - 1);
            TGIS_Point found;
            if (crossing(own.keys[size_t(own.start[p] + i)], own.keys[size_t(own.start[p] + i - 1)], s0, s1, od,
                         found)) {
                addSegment(s0, s1);
                addLine(TwistErrorLine(found, uid, kTwistOtherCrossing));
                // The first crossing ends the search, so one call reports at most one segment.
                return 1;
            }
        }
    }
    return 0;
}

void TPolygonChecker::CheckPolygonShape(const TGIS_Shape& shape, const TCheckOptions& o)
{
    m_checked = &shape;
    // The tests of the shape as a whole run before those of its vertices, which fixes the order of
    // the lines. A limit of 0 switches its test off.
    if (o.Unclosed)
        CheckUnclosedRing(shape);
    if (o.FewVertices > 0)
        CheckFewVertices(o.FewVertices, shape);
    if (o.SmallArea > 0)
        CheckSmallArea(o.SmallArea, shape);
    ShapeData& d = data(shape);
    const TGIS_Uid uid = reportedUid(shape);
    for (size_t p = 0; p < d.parts.size(); ++p) {
        const TGIS_PartView& v = d.parts[p];
        m_memo.Clear();
        int sharp = 0;
        double previousAzimuth = 0.0;
        for (int i = 0; i < v.Count; ++i) {
            const TGIS_Point pi = at(v, i);
            if (i >= 1) {
                const TGIS_Point prev = at(v, i - 1);
                if (o.ShortSegment > 0)
                    CheckShortSegment(o.ShortSegment, pi, prev, shape);
                if (o.DuplicateVertices)
                    CheckDuplicateVertex(prev, pi, shape);
                if (o.OwnCrossing) {
                    TGIS_Point found;
                    // Each segment reports at most the first edge it meets, but both segments of a
                    // crossing report. For (0,0), (4,4), (4,0), (0,4), (0,0) the first names (0,4)
                    // and the third names (4,4).
                    if (crossing(d.keys[size_t(d.start[p] + i)], d.keys[size_t(d.start[p] + i - 1)], pi, prev, d,
                                 found)) {
                        addSegment(pi, prev);
                        addLine(TwistErrorLine(found, uid, kTwistOwnCrossing));
                    }
                }
                if (o.Kickback) {
                    // The last vertex is not tested, as in a closed ring it only comes back to the
                    // start.
                    if (i != v.Count - 1 && m_memo.FindEarlierVertex(pi) > 0) {
                        addLine(TwistErrorLine(pi, uid, kTwistKickback));
                        addSegment(pi, prev);
                    }
                    // Must follow the search and run for every segment; otherwise the entry
                    // numbers no longer match the vertices.
                    m_memo.Append(pi, prev);
                }
            }
            if (o.Switchback && i >= 1) {
                // Each azimuth serves as a2 at one vertex and as a1 at the next.
                const double a2 = AzimuthDeg(v.x(i - 1), v.y(i - 1), v.x(i), v.y(i));
                if (i >= 2) {
                    // t is how far the turn is from a full reversal, brought into -180 to 180.
                    // Azimuths 350 and then 160 give -370, hence -10, which is sharp; 90 and then
                    // 180 give -90, which is not.
                    double t = a2 - previousAzimuth - 180.0;
                    while (t > 180.0)
                        t -= 360.0;
                    while (t < -180.0)
                        t += 360.0;
                    if (std::abs(t) <= 60.0) {
                        // One sharp turn alone is accepted; two in a row are reported at the
                        // second, and the count starts afresh. A wider turn in between also resets
                        // it.
                        if (++sharp == 2) {
                            addLine(TwistErrorLine(at(v, i - 1), uid, kTwistSwitchback));
                            addSegment(pi, at(v, i - 1));
                            sharp = 0;
                        }
                    } else {
                        sharp = 0;
                    }
                }
                // Stored from the first segment on, so that the turn at the second has something
                // to compare with.
                previousAzimuth = a2;
            }
        }
    }
}

bool TPolygonChecker::CheckAgainstOtherShapes(const TGIS_LayerVector& layer, const TGIS_Shape& shape,
                                              const TCheckOptions& o)
{
    m_checked = &shape;
    // Only shapes found within this shape's extent are candidates. False means that the query
    // could not be used.
    TGIS_LayerLoop others = layer.Loop(shape.Extent(), o.Query);
    if (!others.IsValid())
        return false;
    ShapeData& own = data(shape);
    const TGIS_Uid uid = reportedUid(shape);
    const TGIS_Point first = shape.GetPoint(0, 0);
    const TDisplayKey firstKey = m_precision.Key(first.X, first.Y);
    for (TGIS_Shape* other : others) {
        if (!isChecked(other->ShapeType()))
            continue;
        // The shape finds itself in its own extent, so it is recognised by layer and UID and
        // passed over.
        if (other->Layer() == shape.Layer() && other->Uid() == shape.Uid())
            continue;
        ShapeData& od = data(*other);
        // Equal area alone could be chance, so the first vertex of the shape must also be a vertex
        // of the other at display precision.
        if (o.MatchArea && layerArea(shape) == layerArea(*other) &&
            std::find(od.keys.begin(), od.keys.end(), firstKey) != od.keys.end())
            addLine(TwistErrorLine(shape.Centroid(), uid, kTwistEqualArea));
        // Only polygons have an inside for a vertex to lie in; lines go straight to the crossing
        // test.
        if (other->ShapeType() == TGIS_ShapeType::Polygon) {
            bool done = false;
            for (size_t p = 0; p < own.parts.size() && !done; ++p) {
                const TGIS_PartView& v = own.parts[p];
                for (int i = 0; i < v.Count; ++i) {
                    const TGIS_Point q = at(v, i);
                    if (!PointInPolygonEvenOdd(*other, q))
                        continue;
                    const TDisplayKey& k = own.keys[size_t(own.start[p] + i)];
                    // A vertex that both shapes share is no fault, as with neighbours meeting at a
                    // corner. The key search is linear and therefore comes after the inside test.
                    if (std::find(od.keys.begin(), od.keys.end(), k) != od.keys.end())
                        continue;
                    addLine(TwistErrorLine(q, uid, kTwistVertexInside));
                    addErrorShape(shape, &shape);
                    // One vertex inside is enough for each other shape; the flag also ends the
                    // loop over the parts.
                    done = true;
                    break;
                }
            }
        }
        // A crossing ends the whole comparison, so the remaining shapes are no longer tested
        // against this one.
        if (CheckCrossingWithOtherPolygon(shape, *other) == 1)
            break;
    }
    return true;
}

TPolygonChecker::TLayerRun TPolygonChecker::CheckLayer(const TGIS_LayerVector& layer, const TCheckOptions& options,
                                                       const std::function<bool(TGIS_Uid, TGIS_Uid)>& progress)
{
    TGIS_LayerLoop shapes = layer.Loop(layer.Extent(), options.Query);
    if (!shapes.IsValid())
        return TLayerRun::BadQuery;
    const TGIS_Uid last = layer.GetLastUid();
    for (TGIS_Shape* shape : shapes) {
        // Called for every shape the query yields, even of types that are not checked. Returning
        // false stops before that shape, and findings already made remain.
        if (progress && !progress(shape->Uid(), last))
            return TLayerRun::Stopped;
        if (!isChecked(shape->ShapeType()))
            continue;
        CheckPolygonShape(*shape, options);
        // The inner loop uses the same query over another extent and can fail by itself, which
        // ends the run in the same way as a failure at the start.
        if (options.CrossOther && !CheckAgainstOtherShapes(layer, *shape, options))
            return TLayerRun::BadQuery;
    }
    return TLayerRun::Done;
}
