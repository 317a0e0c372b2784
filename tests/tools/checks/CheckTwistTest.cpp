/*
 * Tries the twist check's text, key and geometry functions on tables of values, then the polygon
 * checker itself on layers made in memory. The expected report lines of the checker rest on the
 * rounding and the idea of a touch that the tables settle. Checker tests build a layer, switch on
 * only the options they need, run through checkLayer and compare report lines and error shapes.
 * The last test sets the checker against referenceRun, a slow all-pairs version of the
 * own-crossing and neighbour tests, on random rings.
 */
#include "tools/checks/TwistCheck.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <memory>
#include <vector>

namespace {

using Part = std::vector<TGIS_Point>;

std::unique_ptr<TGIS_LayerVector> makeLayer(const QString& name = QStringLiteral("parcels"))
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(name);
    l->Open();
    l->SetDefaultShapeType(TGIS_ShapeType::Polygon);
    return l;
}

// Each list in parts becomes one part. Nothing is closed here, so a ring has to repeat its first
// vertex itself.
TGIS_Shape* addShape(TGIS_LayerVector& layer, TGIS_ShapeType type, const std::vector<Part>& parts)
{
    TGIS_Shape* s = layer.CreateShape(type, TGIS_DimensionType::XY);
    for (const Part& part : parts) {
        s->AddPart();
        for (const TGIS_Point& p : part)
            s->AddPoint(p);
    }
    return s;
}

// The ring runs from the lower left corner along the bottom edge first. The neighbour tests depend
// on this order, since the first vertex or edge that fails is the one reported.
Part box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// Only the tests a case names are on.
TCheckOptions none()
{
    // The limits FewVertices, SmallArea and ShortSegment keep their defaults here; a case that
    // needs one sets it.
    TCheckOptions o;
    o.Unclosed = o.DuplicateVertices = o.Switchback = o.OwnCrossing = o.CrossOther = o.MatchArea = o.Kickback = false;
    return o;
}

// Holds what one run produced. The checker gets pointers to both members, so a CheckRun has to
// outlive the check that fills it.
struct CheckRun {
    QStringList lines;
    std::unique_ptr<TGIS_LayerVector> errors = makeLayer(QStringLiteral("_twistPolygon"));
    std::vector<TGIS_ShapeType> errorTypes() const
    {
        std::vector<TGIS_ShapeType> out;
        for (TGIS_Shape* s : errors->Loop())
            out.push_back(s->ShapeType());
        return out;
    }
};

// Returns void because ASSERT_EQ leaves the function with a plain return. A failure ends this
// helper only, and the calling test goes on.
void checkLayer(CheckRun& run, const TGIS_LayerVector& layer, const TCheckOptions& o, int decimals = 4)
{
    TCheckContext ctx;
    ctx.Errors = &run.lines;
    ctx.ErrorLayer = run.errors.get();
    ctx.DisplayDecimals = decimals;
    TPolygonChecker checker(ctx);
    ASSERT_EQ(checker.CheckLayer(layer, o), TPolygonChecker::TLayerRun::Done);
}

} // namespace

// A value that is an exact half in binary rounds away from zero: 0.125 gives 0.13, where
// half-to-even would give 0.12. 9.995 is stored slightly below the half and gives 9.99. The sign
// stays even when the digits become zero, as in -0.00.
TEST(CheckTwistText, FixedDecimalsRoundExactTiesAwayFromZero)
{
    struct Row {
        double v;
        int d;
        const char* text;
    } rows[] = {
        {0.125, 2, "0.13"},   {-0.125, 2, "-0.13"}, {0.285, 2, "0.28"}, // 0.285 is stored just below
        {2.5, 0, "3"},        {-2.5, 0, "-3"},      {0.5, 0, "1"},     {99.5, 0, "100"},
        {9.995, 2, "9.99"},   {-0.001, 2, "-0.00"}, {1.0, 10, "1.0000000000"},
        {12345.678, 10, "12345.6780000000"},        {0.0625, 3, "0.063"}, {1e-300, 2, "0.00"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FormatCheckFixed(r.v, r.d), QString::fromLatin1(r.text)) << r.v << " " << r.d;
}

TEST(CheckTwistText, DisplayDecimalsAreAWholeNumberUpToFifteen)
{
    const std::pair<const char*, int> rows[] = {{"4", 4}, {"0", 0}, {"15", 15}, {" 3 ", 3},
                                                {"16", 4}, {"-1", 4}, {"abc", 4}, {"", 4}, {"2.5", 4}};
    for (const auto& [text, n] : rows)
        EXPECT_EQ(DisplayDecimalsOf(QString::fromLatin1(text)), n) << text;
}

TEST(CheckTwistText, ErrorLinesByteForByte)
{
    // Coordinates carry ten decimals, lengths and areas two. The length 0.125 becomes 0.13m and
    // the area 0.999 becomes 1.00m2, so a printed value can be larger than the measured one.
    EXPECT_EQ(TwistErrorLine({1.5, -2.25}, 7, kTwistDuplicateVertex), QStringLiteral("1.5000000000,-2.2500000000,7,頂点が重複"));
    EXPECT_EQ(TwistLengthLine({0, 0}, 12, 0.125, kTwistShortSegment),
              QStringLiteral("0.0000000000,0.0000000000,12,0.13m,頂点間が極端に短い距離"));
    EXPECT_EQ(TwistAreaLine({-10, 3.0000000000499996}, 3, 0.999, kTwistSmallArea),
              QStringLiteral("-10.0000000000,3.0000000000,3,1.00m2,微小ポリゴンが存在"));
    EXPECT_EQ(TwistFewVerticesLine({2, 1}, 4, 3), QStringLiteral("2.0000000000,1.0000000000,4,構成点が3点以下"));
}

// Keys are equal exactly when the "%.nf" texts are, near halves and signs included.
TEST(CheckTwistText, DisplayKeysMatchTextEquality)
{
    QRandomGenerator rng(26);
    for (int decimals : {0, 2, 4, 10}) {
        TDisplayPrecision precision(decimals);
        const double unit = std::pow(10.0, -decimals);
        // At ten decimals 1e13 scales to 1e23, and 5e20 is beyond a 64-bit integer even unscaled,
        // so a key cannot be just a scaled integer.
        std::vector<double> values{0.0, -0.0, 1e13, -1e13, 123456789.5, 5e20};
        for (int i = 0; i < 400; ++i) {
            const double base = std::round(rng.bounded(2000000.0) - 1000000.0) * unit;
            // Half a unit lands on or next to a rounding boundary, and 0.4999999 and 0.5000001
            // fall on either side of it. With four decimals the half is 0.00005, which binary
            // cannot hold exactly.
            for (double off : {0.0, 0.5 * unit, -0.5 * unit, 0.4999999 * unit, 0.5000001 * unit, unit * 1e-7})
                values.push_back(base + off);
        }
        for (size_t i = 0; i + 1 < values.size(); ++i) {
            // Each value is compared with the next one, mostly from the same base, and with one
            // further off. All pairs of the 2406 values would take nearly three million
            // comparisons per setting.
            for (size_t j : {i + 1, (i * 7) % values.size()}) {
                const bool sameText = FormatCheckFixed(values[i], decimals) == FormatCheckFixed(values[j], decimals);
                const bool sameKey = precision.Key(values[i], 0) == precision.Key(values[j], 0);
                ASSERT_EQ(sameText, sameKey) << values[i] << " " << values[j] << " " << decimals;
            }
        }
    }
}

TEST(CheckTwistGeometry, SegmentsMeetOnClosedSegments)
{
    // Two rows need an exact test. A start 1e-300 above the line is a miss, which a tolerance
    // would count as a touch. The points at 0.1, 0.2 and 0.3 have equal X and Y, so they lie
    // exactly on the diagonal however those decimals are stored.
    struct Row {
        TGIS_Point a0, a1, b0, b1;
        bool meet;
    } rows[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},     // proper crossing
        {{0, 0}, {2, 0}, {1, 0}, {1, 5}, true},     // T: an end on the other
        {{0, 0}, {2, 0}, {2, 0}, {3, 1}, true},     // shared end
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true},     // collinear overlap
        {{0, 0}, {2, 0}, {3, 0}, {4, 0}, false},    // collinear apart
        {{0, 0}, {2, 0}, {1, 1e-300}, {1, 5}, false}, // just above
        {{0.1, 0.1}, {0.3, 0.3}, {0.2, 0.2}, {0.2, 1}, true}, // on the line in binary terms? exact says
        {{1, 1}, {1, 1}, {0, 0}, {2, 2}, true},     // a point segment on the other
        {{1, 1}, {1, 1}, {0, 1}, {0, 2}, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SegmentsMeet(r.a0, r.a1, r.b0, r.b1), r.meet) << r.b0.X << "," << r.b0.Y;
        EXPECT_EQ(SegmentsMeet(r.b0, r.b1, r.a0, r.a1), r.meet);
    }
}

// Entry 0 holds P1, so a ring coming back to P1 is not seen as a kickback, while one coming back
// to P2 is found at entry 1.
TEST(CheckTwistGeometry, KickbackMemoSearchesInnerEntriesOnly)
{
    TSegmentMemo memo;
    const TGIS_Point p[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    // 0 means not found, here on an empty memo. It cannot be confused with a match at entry 0, as
    // that entry is left out of the search.
    EXPECT_EQ(memo.FindEarlierVertex(p[1]), 0);
    for (int i = 1; i < 5; ++i)
        memo.Append(p[i], p[i - 1]); // later vertices P1..P4 at entries 0..3
    EXPECT_EQ(memo.FindEarlierVertex(p[1]), 0); // entry 0 is never searched
    EXPECT_EQ(memo.FindEarlierVertex(p[2]), 1);
    EXPECT_EQ(memo.FindEarlierVertex(p[3]), 2);
    EXPECT_EQ(memo.FindEarlierVertex(p[4]), 0); // the last entry is not searched
    EXPECT_EQ(memo.FindEarlierVertex({-0.0, 0}), 0);
    memo.Append({2, -0.0}, p[4]);
    EXPECT_EQ(memo.FindEarlierVertex({2, 0}), 1); // the first index, -0 equal to 0
}

namespace {

struct SingleCase {
    const char* name;
    TGIS_ShapeType type;
    std::vector<Part> parts;
    TCheckOptions options;
    QStringList lines;
    std::vector<TGIS_ShapeType> shapes;
    int decimals = 4;
};

TCheckOptions with(std::function<void(TCheckOptions&)> f)
{
    TCheckOptions o = none();
    f(o);
    return o;
}

} // namespace

// An own crossing is reported once from each of the two edges, at the later vertex of the other
// edge. The bow tie's edges cross at (1,1), but the lines name (0,2) and (2,2), the ends of P2-P3
// and P0-P1. A switchback takes two sharp vertices in a row and is reported at the second, then
// the count starts over: sharp turns at (10,0), (0,1), (10,2) and (0,3) give lines at (0,1) and
// (0,3), none at (10,2).
TEST(CheckTwistSingle, EdgeCases)
{
    const auto P = TGIS_ShapeType::Polygon;
    const auto A = TGIS_ShapeType::Arc;
    // The area and length limits are strict, so a value equal to the limit passes, while
    // FewVertices includes its limit: the triangle's four stored points count as 3 without the
    // closing one. Duplicate vertices are compared exactly, so 5 and 5.000001 differ, but closing
    // and shared edge ends are compared at display precision, where 0.000001 equals 0.
    const std::vector<SingleCase> cases = {
        {"triangle with closing vertex against 3", P, {{{0, 0}, {3, 0}, {0, 3}, {0, 0}}},
         with([](auto& o) { o.FewVertices = 3; }),
         {"1.0000000000,1.0000000000,1,構成点が3点以下"}, {P}},
        {"quadrilateral against 3", P, {box(0, 0, 1, 1)}, with([](auto& o) { o.FewVertices = 3; }), {}, {}},
        {"area equal to the limit", P, {box(0, 0, 1, 1)}, with([](auto& o) { o.SmallArea = 1.0; }), {}, {}},
        {"area below the limit", P, {box(0, 0, 1, 1)}, with([](auto& o) { o.SmallArea = 1.01; }),
         {"0.5000000000,0.5000000000,1,1.00m2,微小ポリゴンが存在"}, {P}},
        {"segment as long as the limit", P, {box(0, 0, 0.5, 0.5)}, with([](auto& o) { o.ShortSegment = 0.5; }), {}, {}},
        {"short segments, one copy each", P, {{{0, 0}, {0.25, 0}, {10, 0}, {0, 10}, {0, 0}}},
         with([](auto& o) { o.ShortSegment = 0.5; }),
         {"0.1250000000,0.0000000000,1,0.25m,頂点間が極端に短い距離"}, {P}},
        {"exact duplicate vertex", P, {{{0, 0}, {5, 0}, {5, 0}, {5, 5}, {0, 0}}},
         with([](auto& o) { o.DuplicateVertices = true; }), {"5.0000000000,0.0000000000,1,頂点が重複"}, {}},
        {"near duplicate is no duplicate", P, {{{0, 0}, {5, 0}, {5.000001, 0}, {5, 5}, {0, 0}}},
         with([](auto& o) { o.DuplicateVertices = true; }), {}, {}},
        {"bow tie crosses itself twice", P, {{{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}},
         with([](auto& o) { o.OwnCrossing = true; }),
         {"0.0000000000,2.0000000000,1,自ポリゴン形成線内で交差", "2.0000000000,2.0000000000,1,自ポリゴン形成線内で交差"},
         {A, A}},
        // P2 equals P1 at four decimals: edges touching it are passed over, so the
        // crossings that ten decimals see are not reported.
        {"near duplicate skips touching edges", P,
         {{{0, 100}, {10, 100}, {9.99999, 99.99999}, {10, 110}, {0, 110}, {0, 100}}},
         with([](auto& o) { o.OwnCrossing = true; o.DuplicateVertices = true; }), {}, {}},
        {"the same at ten decimals crosses", P,
         {{{0, 100}, {10, 100}, {9.99999, 99.99999}, {10, 110}, {0, 110}, {0, 100}}},
         with([](auto& o) { o.OwnCrossing = true; }),
         {"10.0000000000,110.0000000000,1,自ポリゴン形成線内で交差",
          "10.0000000000,100.0000000000,1,自ポリゴン形成線内で交差"},
         {A, A}, 10},
        {"single spike", A, {{{0, 0}, {10, 0}, {0, 1}, {0, 10}}}, with([](auto& o) { o.Switchback = true; }), {}, {}},
        {"double spike", A, {{{0, 0}, {10, 0}, {0, 1}, {10, 2}, {10, 10}}},
         with([](auto& o) { o.Switchback = true; }), {"0.0000000000,1.0000000000,1,形状がスイッチバック"}, {A}},
        {"third sharp vertex starts a new count", A, {{{0, 0}, {10, 0}, {0, 1}, {10, 2}, {0, 3}, {10, 4}, {10, 20}}},
         with([](auto& o) { o.Switchback = true; }),
         {"0.0000000000,1.0000000000,1,形状がスイッチバック", "0.0000000000,3.0000000000,1,形状がスイッチバック"}, {A, A}},
        {"closing vertex is no kickback", P, {box(0, 0, 10, 10)}, with([](auto& o) { o.Kickback = true; }), {}, {}},
        {"return to P1 is no kickback", P, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {10, 0}, {5, -5}, {0, 0}}},
         with([](auto& o) { o.Kickback = true; }), {}, {}},
        {"return to P2 is a kickback", P, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {10, 10}, {5, 20}, {0, 0}}},
         with([](auto& o) { o.Kickback = true; }), {"10.0000000000,10.0000000000,1,自ポリゴンの構成頂点異常"}, {A}},
        {"arc with different ends is unclosed, its area closed through the ends", A, {{{0, 0}, {10, 0}, {10, 10}}},
         with([](auto& o) {
             // The area is closed from the last vertex to the first: half of 10 by 10 is 50,
             // centred at (20/3, 10/3).
             o.Unclosed = true;
             o.SmallArea = 100;
         }),
         {"0.0000000000,0.0000000000,1,ポリゴンの始終点が不一致",
          "6.6666666667,3.3333333333,1,50.00m2,微小ポリゴンが存在"},
         {P, P}},
        {"multipart: only the open part", P, {box(0, 0, 1, 1), {{5, 5}, {6, 5}, {6, 6}}},
         with([](auto& o) { o.Unclosed = true; }), {"5.0000000000,5.0000000000,1,ポリゴンの始終点が不一致"}, {P}},
        {"open at display precision only", P, {{{0, 0}, {1, 0}, {1, 1}, {0.000001, 0}}},
         with([](auto& o) { o.Unclosed = true; }), {}, {}},
    };
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A layer per case keeps the shape at UID 1, the number in each expected line.
        auto layer = makeLayer();
        addShape(*layer, c.type, c.parts);
        CheckRun run;
        checkLayer(run, *layer, c.options, c.decimals);
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(run.errorTypes(), c.shapes);
    }
}

TEST(CheckTwistOthers, NeighbourCases)
{
    struct Case {
        const char* name;
        std::vector<Part> shapes;
        QStringList lines;
        int errorShapes;
    };
    // A vertex inside is reported once per neighbour, at the first such vertex. A crossing is
    // reported at the later vertex of the neighbour's edge: the right edge of box 1 meets the
    // bottom edge (5,5)-(15,5) of box 2, which gives (15,5). Among the three boxes, box 1 stops at
    // its crossing with 2, so its crossing with 3 has no line.
    const std::vector<Case> cases = {
        {"shared edge: no crossing, shared vertices not inside, equal area once",
         {box(0, 0, 10, 10), {{10, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 0}}},
         {"15.0000000000,5.0000000000,2,ポリゴンの面積で完全一致するものが存在"}, 0},
        {"shared edge off below display precision",
         {box(0, 0, 10, 10), {{9.999999, 0}, {20, 0}, {20, 10}, {9.999999, 10}, {9.999999, 0}}}, {}, 0},
        {"crossing neighbours: vertex inside, then the first crossing",
         {box(0, 0, 10, 10), box(5, 5, 15, 15)},
         {"10.0000000000,10.0000000000,1,ポリゴン形成頂点が他のポリゴン内に存在",
          "15.0000000000,5.0000000000,1,自ポリゴン形成線が他ポリゴン形成線と交差",
          "5.0000000000,5.0000000000,2,ポリゴン形成頂点が他のポリゴン内に存在",
          "10.0000000000,10.0000000000,2,自ポリゴン形成線が他ポリゴン形成線と交差"},
         4},
        {"one crossing per checked shape", {box(0, 0, 10, 10), box(5, -5, 6, 15), box(7, -5, 8, 15)},
         {"6.0000000000,15.0000000000,1,自ポリゴン形成線が他ポリゴン形成線と交差",
          "10.0000000000,0.0000000000,2,自ポリゴン形成線が他ポリゴン形成線と交差",
          "10.0000000000,0.0000000000,3,自ポリゴン形成線が他ポリゴン形成線と交差"},
         3},
        {"inside wholly: vertices inside, no crossing", {box(0, 0, 10, 10), box(2, 2, 3, 3)},
         {"2.0000000000,2.0000000000,2,ポリゴン形成頂点が他のポリゴン内に存在"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = makeLayer();
        for (const Part& p : c.shapes)
            addShape(*layer, TGIS_ShapeType::Polygon, {p});
        CheckRun run;
        checkLayer(run, *layer, with([](auto& o) {
                       o.CrossOther = true;
                       o.MatchArea = true;
                   }));
        EXPECT_EQ(run.lines, c.lines);
        // The error layer starts empty, so its last UID is the number of error shapes. An equal
        // area gives a line but no shape.
        EXPECT_EQ(int(run.errors->GetLastUid()), c.errorShapes);
    }
}

TEST(CheckTwistOthers, QueryLimitsBothTheCheckedAndTheNeighbours)
{
    auto layer = makeLayer();
    layer->AddField("kind", TGIS_FieldType::String, 10);
    addShape(*layer, TGIS_ShapeType::Polygon, {box(0, 0, 10, 10)})->SetField("kind", "a");
    addShape(*layer, TGIS_ShapeType::Polygon, {box(5, 5, 15, 15)})->SetField("kind", "b");
    CheckRun run;
    TCheckOptions o = with([](auto& o) { o.CrossOther = true; });
    // The boxes overlap as in the crossing case above, which gave four lines. With the query only
    // the first is checked, and the second is not taken as its neighbour either.
    o.Query = QStringLiteral("kind = 'a'");
    checkLayer(run, *layer, o);
    EXPECT_TRUE(run.lines.isEmpty()) << run.lines.join('\n').toStdString();

    TCheckContext ctx;
    QStringList lines;
    ctx.Errors = &lines;
    TPolygonChecker checker(ctx);
    o.Query = QStringLiteral("kind = = 'a'");
    EXPECT_EQ(checker.CheckLayer(*layer, o), TPolygonChecker::TLayerRun::BadQuery);
}

// ---------------------------------------------------------------- reference

namespace {

// The steps of the neighbour and own-crossing tests written plainly: every
// shape against every other whose extent meets, every edge, identity by text.
QStringList referenceRun(const TGIS_LayerVector& layer, int decimals)
{
    QStringList lines;
    auto text = [&](const TGIS_Point& p) { return FormatCheckFixed(p.X, decimals) + u',' + FormatCheckFixed(p.Y, decimals); };
    auto vertices = [](const TGIS_Shape& s) {
        std::vector<TGIS_Point> v;
        for (int p = 0; p < s.GetNumParts(); ++p)
            for (int i = 0; i < s.GetPartSize(p); ++i)
                v.push_back(s.GetPoint(p, i));
        return v;
    };
    // Sameness goes by the printed text, so two points that differ only below the display decimals
    // count as one vertex.
    auto isVertex = [&](const TGIS_Point& p, const TGIS_Shape& s) {
        for (const TGIS_Point& q : vertices(s))
            if (text(q) == text(p))
                return true;
        return false;
    };
    // Finds the first edge of poly that meets the segment and hands back that edge's later vertex;
    // at stays as it was when none does.
    auto crossing = [&](const TGIS_Point& s0, const TGIS_Point& s1, const TGIS_Shape& poly, TGIS_Point& at) {
        for (int p = 0; p < poly.GetNumParts(); ++p)
            for (int k = 1; k < poly.GetPartSize(p); ++k) {
                const TGIS_Point q1 = poly.GetPoint(p, k), q0 = poly.GetPoint(p, k - 1);
                const QString t[] = {text(q1), text(q0), text(s0), text(s1)};
                // SegmentsMeet counts a shared end as a meeting, so without this skip adjoining
                // edges of a ring, and an edge against itself, would be reported.
                if (t[0] == t[2] || t[0] == t[3] || t[1] == t[2] || t[1] == t[3])
                    continue;
                if (SegmentsMeet(s0, s1, q1, q0)) {
                    at = q1;
                    return true;
                }
            }
        return false;
    };
    std::vector<const TGIS_Shape*> all;
    for (TGIS_Shape* s : layer.Loop())
        all.push_back(s);
    for (const TGIS_Shape* s : all) {
        for (int p = 0; p < s->GetNumParts(); ++p)
            for (int i = 1; i < s->GetPartSize(p); ++i) {
                TGIS_Point at;
                if (crossing(s->GetPoint(p, i), s->GetPoint(p, i - 1), *s, at))
                    lines << TwistErrorLine(at, s->Uid(), kTwistOwnCrossing);
            }
        for (const TGIS_Shape* o : all) {
            if (o == s || !o->Extent().intersects(s->Extent()))
                continue;
            for (const TGIS_Point& v : vertices(*s))
                if (PointInPolygonEvenOdd(*o, v) && !isVertex(v, *o)) {
                    lines << TwistErrorLine(v, s->Uid(), kTwistVertexInside);
                    break;
                }
            bool crossed = false;
            for (int p = 0; p < s->GetNumParts() && !crossed; ++p)
                for (int i = 1; i < s->GetPartSize(p) && !crossed; ++i) {
                    TGIS_Point at;
                    if (crossing(s->GetPoint(p, i), s->GetPoint(p, i - 1), *o, at)) {
                        lines << TwistErrorLine(at, s->Uid(), kTwistOtherCrossing);
                        crossed = true;
                    }
                }
            // The first neighbour crossed ends the search for this shape, so later neighbours give
            // no vertex line either. The report thus depends on the order of the shapes, and the
            // checker has to visit neighbours in the same order.
            if (crossed)
                break;
        }
    }
    return lines;
}

} // namespace

// The indexed run (R-tree neighbours, edge boxes, edge indexes of big shapes,
// number keys) gives the report of the plain all-pairs reference.
TEST(CheckTwistOthers, IndexedRunMatchesPlainReference)
{
    QRandomGenerator rng(2600);
    for (int round = 0; round < 4; ++round) {
        auto layer = makeLayer();
        // Vertices lie on quarters, so at one decimal many of them are exact halves, such as 0.25
        // printed as 0.3, and the number keys must round as the text does.
        const int decimals = round % 2 == 0 ? 4 : 1;
        for (int n = 0; n < 120; ++n) {
            // Mostly small star-shaped rings on a coarse grid (shared vertices
            // happen), a few big ones with many edges (their edge index is used).
            const int count = n % 30 == 0 ? 150 : 3 + int(rng.bounded(8));
            const double cx = rng.bounded(40) * 0.5, cy = rng.bounded(40) * 0.5;
            const double r = n % 30 == 0 ? 8.0 : 0.5 + rng.bounded(3.0);
            Part ring;
            for (int i = 0; i < count; ++i) {
                // The angle strays by less than one step, so the vertices go round the centre in
                // order before they are rounded to the grid.
                const double a = 2 * M_PI * (i + rng.bounded(0.9)) / count;
                const double rr = r * (0.3 + rng.bounded(0.7));
                ring.push_back({std::round((cx + rr * std::cos(a)) * 4) / 4, std::round((cy + rr * std::sin(a)) * 4) / 4});
            }
            ring.push_back(ring.front());
            addShape(*layer, TGIS_ShapeType::Polygon, {ring});
        }
        CheckRun run;
        checkLayer(run, *layer, with([](auto& o) {
                       o.OwnCrossing = true;
                       o.CrossOther = true;
                   }),
                   decimals);
        const QStringList expected = referenceRun(*layer, decimals);
        // Two empty reports would agree too, so the shapes must give enough findings for the
        // comparison to mean something.
        EXPECT_GT(expected.size(), 50);
        ASSERT_EQ(run.lines, expected) << "round " << round;
    }
}
