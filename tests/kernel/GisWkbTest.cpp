/*
 * These tests push shapes through the kernel's WKB writer and reader and compare what comes back.
 * makeShape builds a shape from plain lists of points, GisShapeToWkb encodes it, decode turns the
 * bytes into a new shape, and partsOf flattens shapes into lists that can be compared. Bytes the
 * kernel's writer did not make come from WkbBuilder or hexBytes, so the reader is also tested
 * apart from the writer. The last tests feed damaged bytes and expect a refusal with an error
 * text, or just a normal return.
 */
#include "kernel/GisShape.h"
#include "kernel/GisWkb.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cstring>
#include <random>

namespace {

using Part = std::vector<TGIS_Point3D>;

// AddPart runs before the points of each part, so that they land in that part. An empty list gives
// a shape with no parts, and an empty inner list an empty part.
TGIS_Shape makeShape(TGIS_ShapeType type, TGIS_DimensionType dim, const std::vector<Part>& parts)
{
    TGIS_Shape s(type, dim);
    for (const Part& p : parts) {
        s.AddPart();
        for (const TGIS_Point3D& pt : p)
            s.AddPoint3D(pt);
    }
    return s;
}

// The reverse of makeShape: it copies every part in order, Z and M included, so two shapes can be
// compared point by point.
std::vector<Part> partsOf(const TGIS_Shape& s)
{
    std::vector<Part> out;
    for (int p = 0; p < s.GetNumParts(); ++p) {
        Part part;
        for (int i = 0; i < s.GetPartSize(p); ++i)
            part.push_back(s.GetPoint3D(p, i));
        out.push_back(part);
    }
    return out;
}

// Decodes into a free shape of the kind the WKB reads as.
std::optional<TGIS_Shape> decode(const QByteArray& wkb, QString* error = nullptr)
{
    TGIS_ShapeType type;
    TGIS_DimensionType dim;
    // type and dim hold no value until this call succeeds, so a failure has to return before the
    // shape is built from them.
    if (!GisWkbShapeKind(wkb, &type, &dim, error))
        return std::nullopt;
    TGIS_Shape s(type, dim);
    if (!GisWkbAppendToShape(wkb, s, error))
        return std::nullopt;
    return s;
}

// The four rings nest on purpose: kHole lies inside kSquare, kIsland inside kHole, and kFar
// touches none of them. Each repeats its first point at the end, so it is already closed.
const Part kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
const Part kHole{{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}};
const Part kIsland{{2.5, 2.5}, {3.5, 2.5}, {3.5, 3.5}, {2.5, 2.5}};
const Part kFar{{20, 20}, {30, 20}, {30, 30}, {20, 20}};

struct RoundTrip {
    const char* name;
    TGIS_ShapeType type;
    TGIS_DimensionType dim;
    std::vector<Part> parts;
};

class WkbRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(WkbRoundTrip, KeepsTypeDimensionAndPoints)
{
    const RoundTrip& c = GetParam();
    const TGIS_Shape in = makeShape(c.type, c.dim, c.parts);
    const QByteArray wkb = GisShapeToWkb(in);
    // Stop here on an empty result, since it means the writer found no geometry and there would be
    // nothing to decode.
    ASSERT_FALSE(wkb.isEmpty());
    QString error;
    const auto out = decode(wkb, &error);
    ASSERT_TRUE(out) << error.toStdString();
    EXPECT_EQ(out->ShapeType(), c.type);
    EXPECT_EQ(out->Dimension(), c.dim);
    auto expected = partsOf(in);
    auto actual = partsOf(*out);
    // A MultiPoint with parts of two points and one point is therefore expected as a single part
    // of three, in the same order.
    if (c.type == TGIS_ShapeType::MultiPoint) {
        // Every point of a multipoint comes back in one part.
        Part all;
        for (const Part& p : expected)
            all.insert(all.end(), p.begin(), p.end());
        expected = {all};
    }
    // The counts are asserted, not just expected, because the loops below index both lists by the
    // same numbers.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t p = 0; p < actual.size(); ++p) {
        ASSERT_EQ(actual[p].size(), expected[p].size()) << "part " << p;
        for (size_t i = 0; i < actual[p].size(); ++i)
            EXPECT_EQ(actual[p][i], expected[p][i]) << "part " << p << " point " << i;
    }
}

// Polygon rings are listed closed because an open ring comes back with its first point repeated,
// which would fail the size check. In ArcM the measure is the fourth value, and z stays 0 since
// XYM carries none. The names become part of the test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Shapes, WkbRoundTrip,
    testing::Values(RoundTrip{"Point", TGIS_ShapeType::Point, TGIS_DimensionType::XY, {{{1.5, -2.25}}}},
                    RoundTrip{"PointZM", TGIS_ShapeType::Point, TGIS_DimensionType::XYZM, {{{1, 2, 3, 4}}}},
                    RoundTrip{"MultiPointZ", TGIS_ShapeType::MultiPoint, TGIS_DimensionType::XYZ,
                              {{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}}}},
                    RoundTrip{"ArcTwoParts", TGIS_ShapeType::Arc, TGIS_DimensionType::XY,
                              {{{0, 0}, {1, 1}, {2, 0}}, {{5, 5}, {6, 6}}}},
                    RoundTrip{"ArcM", TGIS_ShapeType::Arc, TGIS_DimensionType::XYM, {{{0, 0, 0, 1}, {1, 1, 0, 2}}}},
                    RoundTrip{"PolygonWithHoleZ", TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ,
                              {{{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}, {0, 0, 1}},
                               {{2, 2, 5}, {4, 2, 5}, {4, 4, 5}, {2, 2, 5}}}},
                    RoundTrip{"TwoPolygons", TGIS_ShapeType::Polygon, TGIS_DimensionType::XY, {kSquare, kFar}},
                    RoundTrip{"Patch", TGIS_ShapeType::MultiPatch, TGIS_DimensionType::XYZ,
                              {{{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 0, 0}}}},
                    RoundTrip{"Complex", TGIS_ShapeType::Complex, TGIS_DimensionType::XY, {{{1, 1}}, {{0, 0}, {3, 3}}}}),
    [](const testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

TEST(GisWkb, PolygonRingsAreClosedAndGroupedByNesting)
{
    // Open rings, a hole and an island inside it, and a separate outer ring in any order.
    const TGIS_Shape s = makeShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY,
                                   {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}, kIsland, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, kFar});
    // Each group is an outer ring's part index followed by its holes. Part 0 lies directly inside
    // part 2, which gives {2, 0}. Part 1 lies inside that hole, two rings deep, so it is an outer
    // ring again and forms its own group.
    const auto groups = GisOrganizePolygonParts(s);
    // square with the hole, the island alone, the far ring alone
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (std::vector<int>{1}));
    EXPECT_EQ(groups[1], (std::vector<int>{2, 0}));
    EXPECT_EQ(groups[2], (std::vector<int>{3}));
    // The decoded parts may come in another order than the input, so the checks below look at each
    // ring by itself and at the total area.
    const auto out = decode(GisShapeToWkb(s));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->GetNumParts(), 4);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(out->GetPoint(p, 0), out->GetPoint(p, out->GetPartSize(p) - 1)) << "ring " << p << " closed";
    EXPECT_NEAR(out->Area(), s.Area(), 1e-9);
}

TEST(GisWkb, ShapesWithoutPointsGiveNoGeometry)
{
    // No parts at all: the writer answers with empty bytes instead of an empty geometry.
    EXPECT_TRUE(GisShapeToWkb(TGIS_Shape(TGIS_ShapeType::Polygon)).isEmpty());
    // A polygon whose only part has two points has no ring.
    EXPECT_TRUE(GisShapeToWkb(makeShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY, {{{0, 0}, {1, 1}}})).isEmpty());
}

QByteArray hexBytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// WKB written by hand, in either byte order.
struct WkbBuilder {
    // Read on every write, so it has to be set before the first head(). Changing it halfway would
    // mix byte orders within one geometry.
    bool le = true;
    QByteArray out;
    WkbBuilder& u32(quint32 v)
    {
        char b[4];
        if (le)
            qToLittleEndian(v, b);
        else
            qToBigEndian(v, b);
        out.append(b, 4);
        return *this;
    }
    // Starts a geometry: the byte order mark, 1 for little endian and 0 for big, then the type in
    // that order. Nested members need a head of their own.
    WkbBuilder& head(quint32 type)
    {
        out.append(char(le ? 1 : 0));
        return u32(type);
    }
    WkbBuilder& f64(double d)
    {
        // The double's bits are moved into an integer of the same size, so that the byte order can
        // be swapped without changing the value.
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        char b[8];
        if (le)
            qToLittleEndian(bits, b);
        else
            qToBigEndian(bits, b);
        out.append(b, 8);
        return *this;
    }
};

TEST(GisWkb, ReadsOtherEncodings)
{
    WkbBuilder xdr;
    xdr.le = false;
    xdr.head(1).f64(1).f64(2);
    WkbBuilder ewkb;
    // The type word is 0x80000000 for Z, 0x20000000 for a SRID and 1 for a point. The SRID sits
    // between the type and the coordinates, so a reader that misses the flag would take it for
    // part of x.
    ewkb.head(0xA0000001u).u32(4326).f64(1).f64(2).f64(3); // Z flag and SRID
    WkbBuilder lines;
    // A collection (type 7) whose two members are both lines is expected as an Arc with two parts.
    // The mixed one below, a point and a line, has no single simple type and is expected as
    // Complex.
    lines.head(7).u32(2);
    lines.head(2).u32(2).f64(0).f64(0).f64(1).f64(1);
    lines.head(2).u32(2).f64(2).f64(2).f64(3).f64(3);
    WkbBuilder mixed;
    mixed.head(7).u32(2);
    mixed.head(1).f64(5).f64(5);
    mixed.head(2).u32(2).f64(0).f64(0).f64(1).f64(1);
    struct Case {
        const char* name;
        QByteArray wkb;
        TGIS_ShapeType type;
        TGIS_DimensionType dim;
        TGIS_Point3D first;
        int parts;
    } cases[] = {
        {"xdr point", xdr.out, TGIS_ShapeType::Point, TGIS_DimensionType::XY, {1, 2}, 1},
        {"ewkb point z srid", ewkb.out, TGIS_ShapeType::Point, TGIS_DimensionType::XYZ, {1, 2, 3}, 1},
        {"collection of lines", lines.out, TGIS_ShapeType::Arc, TGIS_DimensionType::XY, {0, 0}, 2},
        {"mixed collection", mixed.out, TGIS_ShapeType::Complex, TGIS_DimensionType::XY, {5, 5}, 2},
    };
    for (const Case& c : cases) {
        QString error;
        const auto s = decode(c.wkb, &error);
        ASSERT_TRUE(s) << c.name << ": " << error.toStdString();
        EXPECT_EQ(s->ShapeType(), c.type) << c.name;
        EXPECT_EQ(s->Dimension(), c.dim) << c.name;
        EXPECT_EQ(s->GetPoint3D(0, 0), c.first) << c.name;
        EXPECT_EQ(s->GetNumParts(), c.parts) << c.name;
    }
}

TEST(GisWkb, RejectsBrokenInputWithoutReadingPastTheEnd)
{
    const QByteArray line = GisShapeToWkb(makeShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ, {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}));
    QByteArray hugeCount = line;
    // The outer head and count take 1 + 4 + 4 = 9 bytes and the inner head 5, which puts the count
    // at byte 14. It now claims 2147483647 points where three follow. data() detaches the copy, so
    // line itself stays whole.
    qToLittleEndian<quint32>(0x7FFFFFFF, hugeCount.data() + 9 + 5); // the first line's point count
    QByteArray deep;
    // Forty collections of one member each, 9 bytes apiece, around a complete point. The counts
    // are all right, so only the depth of nesting can be the reason to refuse it.
    for (int i = 0; i < 40; ++i)
        deep += hexBytes("010700000001000000");
    deep += hexBytes("010100000000000000000000000000000000000000");
    const QByteArray cases[] = {
        {},
        hexBytes("01"),
        hexBytes("0101000000"),                          // point without coordinates
        hexBytes("02010000000000000000000000"),          // byte order 2
        hexBytes("01630000000000000000000000"),          // type 99
        hexBytes("01a10f00000000000000000000"),          // ISO type 4001 (beyond ZM)
        line.left(line.size() - 3),                      // truncated inside a coordinate
        hugeCount,
        deep,
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        QString error;
        // decode stops at the first step that fails, so the append is also called directly on a
        // new shape. That shows it refuses the bytes by itself, and that it accepts a null error
        // pointer.
        TGIS_Shape s(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
        EXPECT_FALSE(decode(cases[i], &error)) << "case " << i;
        EXPECT_FALSE(error.isEmpty()) << "case " << i;
        EXPECT_FALSE(GisWkbAppendToShape(cases[i], s, nullptr)) << "case " << i;
    }
}

TEST(GisWkb, GarbageNeverCrashes)
{
    // A fixed seed repeats the same inputs on every run, so a failing round can be reproduced.
    std::mt19937 rng(7);
    const QByteArray seed = GisShapeToWkb(makeShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ, {kSquare, kHole}));
    for (int round = 0; round < 2000; ++round) {
        QByteArray b = seed;
        const int flips = 1 + int(rng() % 6);
        for (int i = 0; i < flips; ++i)
            b[int(rng() % quint32(b.size()))] = char(rng());
        // The length left runs from 0 to the full size, so empty input and uncut input both occur.
        b.truncate(int(rng() % quint32(b.size() + 1)));
        TGIS_Shape s(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
        // The results are ignored because a changed coordinate may still be valid WKB. The test
        // only asks that both calls return, here with null outputs.
        GisWkbShapeKind(b, nullptr, nullptr, nullptr);
        GisWkbAppendToShape(b, s, nullptr);
    }
}

} // namespace
