#pragma once
// Unit check_twist_mod1.
//
// The geometry tests of the twist and crossing check: the single-shape tests
// (unclosed, few vertices, small area, short segment, duplicate vertex, own
// crossing, kickback, switchback), the tests against the other shapes of the
// same layer (equal area, vertex inside another shape, crossing another shape),
// point identity at display precision, and the error lines they write.
//
// Every finding is one line of the error list and, for most tests, one shape
// in the error layer. Lines and shapes come in the order of the steps below,
// whatever index speeds a step up: neighbours come from the layer's R-tree in
// UID order, edges of two shapes are tested only where their boxes meet, and
// each vertex's display-precision key is made once per run.
//
// Lengths and areas of the single-shape tests are measured in the viewer's
// coordinate system, the shape's coordinates taken as they are (the check
// does not move shapes between systems). The equal-area test compares the
// shapes' areas in their own layer's system.
//
// Widget-free; UI thread only (the layers are the viewer's). A TPolygonChecker
// caches per-shape data by shape address: the shapes must neither change nor
// go while it lives.

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisTypes.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

class GisRTree;
class TGIS_LayerVector;
class TGIS_Shape;
struct TGIS_PartView;

// ---- texts

inline const QString kTwistUnclosed = QStringLiteral("ポリゴンの始終点が不一致");
inline const QString kTwistSmallArea = QStringLiteral("微小ポリゴンが存在");
inline const QString kTwistShortSegment = QStringLiteral("頂点間が極端に短い距離");
inline const QString kTwistDuplicateVertex = QStringLiteral("頂点が重複");
inline const QString kTwistOwnCrossing = QStringLiteral("自ポリゴン形成線内で交差");
inline const QString kTwistKickback = QStringLiteral("自ポリゴンの構成頂点異常");
inline const QString kTwistSwitchback = QStringLiteral("形状がスイッチバック");
inline const QString kTwistEqualArea = QStringLiteral("ポリゴンの面積で完全一致するものが存在");
inline const QString kTwistVertexInside = QStringLiteral("ポリゴン形成頂点が他のポリゴン内に存在");
inline const QString kTwistOtherCrossing = QStringLiteral("自ポリゴン形成線が他ポリゴン形成線と交差");
// The fields of an error shape that name the checked shape (its own fields follow).
inline const QString kTwistLayerField = QStringLiteral("LAYER");
inline const QString kTwistUidField = QStringLiteral("UID");

// ---- numbers and lines

// The value with a fixed number of decimals (0..40) as the system prints it:
// rounded from the exact binary value, an exact tie away from zero ("%.2f" of
// 0.125 is "0.13", of -0.125 "-0.13"); a negative value that rounds to zero
// keeps its sign ("-0.00").
QString FormatCheckFixed(double value, int decimals);
// The decimals of the option text editDisplayDecimalColumns: a whole number
// 0..15, anything else 4.
int DisplayDecimalsOf(const QString& optionText);

// "%.10f,%.10f,%d,%s"
QString TwistErrorLine(const TGIS_Point& at, TGIS_Uid uid, const QString& message);
// "%.10f,%.10f,%d,%.2fm,%s" (short segments) and "%.10f,%.10f,%d,%.2fm2,%s" (small areas).
QString TwistLengthLine(const TGIS_Point& at, TGIS_Uid uid, double length, const QString& message);
QString TwistAreaLine(const TGIS_Point& at, TGIS_Uid uid, double area, const QString& message);
// "%.10f,%.10f,%d,構成点が%d点以下"
QString TwistFewVerticesLine(const TGIS_Point& at, TGIS_Uid uid, int limit);

// ---- point identity at display precision

// What "%.nf" makes of a coordinate, as a number: two coordinates give the
// same text exactly when their keys are equal.
struct TDisplayKey {
    qint64 X = 0;
    qint64 Y = 0;
    friend bool operator==(const TDisplayKey&, const TDisplayKey&) = default;
};

class TDisplayPrecision {
public:
    explicit TDisplayPrecision(int decimals = 4);
    int Decimals() const { return m_decimals; }
    TDisplayKey Key(double x, double y) const;
    // Text equality of both coordinates under "%.nf".
    bool Same(const TGIS_Point& a, const TGIS_Point& b) const { return Key(a.X, a.Y) == Key(b.X, b.Y); }

private:
    qint64 coordinate(double v) const;
    qint64 fromText(double v) const;
    int m_decimals = 4;
    double m_scale = 1e4;
    // Texts with more digits than a key holds, numbered as they come.
    mutable QHash<QString, qint64> m_longTexts;
};

// ---- exact segment test

// Whether the closed segments a0-a1 and b0-b1 have a point in common (touching
// and collinear overlap count), by exact orientation tests.
bool SegmentsMeet(const TGIS_Point& a0, const TGIS_Point& a1, const TGIS_Point& b0, const TGIS_Point& b1);
// Even-odd ray test over every part of the polygon, each part closed: an edge
// counts when the point's Y lies in [lower Y, upper Y) and the point lies left
// of where the edge crosses that Y. A polygon whose extent is a single point
// holds only that point.
bool PointInPolygonEvenOdd(const TGIS_Shape& polygon, const TGIS_Point& p);

// ---- the check

struct TCheckOptions {
    bool Unclosed = true;
    bool DuplicateVertices = true;
    double ShortSegment = 0.0; // metres; 0 = off
    bool Switchback = true;
    double SmallArea = 0.0; // square metres; 0 = off
    int FewVertices = 0;    // 0 = off
    bool OwnCrossing = true;
    bool CrossOther = true;
    bool MatchArea = true; // only inside the tests against other shapes
    bool Kickback = true;
    QString Query;
};

// Where findings go. Errors and ErrorLayer must outlive the checker.
struct TCheckContext {
    QStringList* Errors = nullptr;
    // Receives the error shapes; null: lines only.
    TGIS_LayerVector* ErrorLayer = nullptr;
    // The viewer's system: lengths and areas of the single-shape tests.
    TGIS_CSCoordinateSystemPtr ViewerCS;
    int DisplayDecimals = 4;
    // The UID written in the lines and error shapes; the shape's own when empty.
    std::function<TGIS_Uid(const TGIS_Shape&)> ReportedUid;
    // The layer named in the error shapes; the shape's own when empty.
    std::function<QString(const TGIS_Shape&)> ReportedLayer;
};

// The segment memo of the kickback test: (later vertex, earlier vertex) per
// segment in vertex order, with the first index of every later vertex.
class TSegmentMemo {
public:
    void Clear();
    void Append(const TGIS_Point& later, const TGIS_Point& earlier);
    int Count() const { return m_count; }
    // FindEarlierVertex: the first entry from 1 to Count - 2 whose later vertex
    // equals the point exactly; 0 when none (always 0 below three entries).
    int FindEarlierVertex(const TGIS_Point& p) const;

private:
    struct PointHash {
        size_t operator()(const TGIS_Point& p) const;
    };
    std::unordered_map<TGIS_Point, int, PointHash> m_first;
    int m_count = 0;
};

class TPolygonChecker {
public:
    explicit TPolygonChecker(TCheckContext context);
    ~TPolygonChecker();
    TPolygonChecker(const TPolygonChecker&) = delete;
    TPolygonChecker& operator=(const TPolygonChecker&) = delete;

    const TDisplayPrecision& Precision() const { return m_precision; }

    // Every single-shape test in its order (Polygon and Arc shapes).
    void CheckPolygonShape(const TGIS_Shape& shape, const TCheckOptions& options);
    // The equal-area, vertex-inside and crossing tests against the shapes of the
    // layer whose extent meets the shape's and that match the query, in UID
    // order; the first crossing ends them. False when the query cannot be used.
    bool CheckAgainstOtherShapes(const TGIS_LayerVector& layer, const TGIS_Shape& shape, const TCheckOptions& options);

    enum class TLayerRun { Done, Stopped, BadQuery };
    // Every Polygon and Arc shape of the layer's extent that matches the query,
    // in UID order: the single-shape tests, then with CrossOther the tests
    // against the others. progress(uid, last UID) before each shape; false stops.
    TLayerRun CheckLayer(const TGIS_LayerVector& layer, const TCheckOptions& options,
                         const std::function<bool(TGIS_Uid, TGIS_Uid)>& progress = {});

    // The single tests, as the steps name them.
    bool SamePointAtDisplayPrecision(const TGIS_Point& a, const TGIS_Point& b) const;
    bool IsShapeVertex(const TGIS_Point& p, const TGIS_Shape& shape);
    void CheckUnclosedRing(const TGIS_Shape& shape);
    void CheckFewVertices(int limit, const TGIS_Shape& shape);
    void CheckSmallArea(double limit, const TGIS_Shape& shape);
    // The segment from the later vertex to the earlier one.
    void CheckShortSegment(double limit, const TGIS_Point& later, const TGIS_Point& earlier, const TGIS_Shape& shape);
    void CheckDuplicateVertex(const TGIS_Point& earlier, const TGIS_Point& later, const TGIS_Shape& shape);
    // 1 when the segment crosses an edge of the polygon (edges touching the
    // segment's ends at display precision are passed over), else 0.
    int CheckSelfAndOtherCrossing(const TGIS_Point& later, const TGIS_Point& earlier, TGIS_Uid uid,
                                  bool againstOther, const TGIS_Shape& polygon);
    int CheckCrossingWithOtherPolygon(const TGIS_Shape& shape, const TGIS_Shape& other);

private:
    struct ShapeData;
    ShapeData& data(const TGIS_Shape& shape);
    TGIS_Uid reportedUid(const TGIS_Shape& shape) const;
    QString reportedLayer(const TGIS_Shape& shape) const;
    void addErrorShape(const TGIS_Shape& geometry, const TGIS_Shape* checked);
    void addLine(const QString& line) { m_ctx.Errors->append(line); }
    void addPolygonCopy(const TGIS_Shape& shape);
    void addSegment(const TGIS_Point& later, const TGIS_Point& earlier);
    // The shape as a Polygon (itself when it is one), for areas and centroids.
    const TGIS_Shape& asPolygon(const TGIS_Shape& shape);
    double viewerArea(const TGIS_Shape& polygon) const;
    double layerArea(const TGIS_Shape& shape);
    int crossing(const TDisplayKey& k0, const TDisplayKey& k1, const TGIS_Point& s0, const TGIS_Point& s1,
                 ShapeData& d, TGIS_Point& at);

    TCheckContext m_ctx;
    // The shape whose findings are being made (the error shapes name it).
    const TGIS_Shape* m_checked = nullptr;
    TDisplayPrecision m_precision;
    GisMeasureSystem m_viewerMeasure;
    std::unordered_map<const TGIS_Shape*, std::unique_ptr<ShapeData>> m_data;
    std::unordered_map<const TGIS_LayerVector*, GisMeasureSystem> m_layerMeasure;
    std::unique_ptr<TGIS_Shape> m_polygon; // scratch of asPolygon
    TSegmentMemo m_memo;
    std::vector<quint32> m_hits;
};
