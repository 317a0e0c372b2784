/*
 * Draws a line from the centroid of each matching base shape to the nearest reference vertex and
 * saves the lines as a new layer. ComputeNearestDistances finds both layers, flattens the
 * reference shapes into one point list in the base system, and sets up the result fields before
 * creating shapes. Projected systems query the KD-tree, while geographic ones measure the points
 * one by one. Either way the answer is a position in that list, whose UID leads back to the
 * reference shape and its attributes. The new layer joins the map only after it has been saved.
 */
#include "tools/derive/NearestDistanceLogic.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisShape.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"
#include "tools/overlay/ClipLogic.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

// ---------------------------------------------------------------- KD-tree

TNearestPointIndex::TNearestPointIndex(std::vector<TGIS_Point> points) : m_points(std::move(points))
{
    // Only the nodes get reordered later; m_points keeps the caller's order, so a node's point
    // number is also the caller's index and can settle ties.
    m_nodes.resize(m_points.size());
    for (size_t i = 0; i < m_points.size(); ++i)
        m_nodes[i] = Node{int(i), 0};
    build(0, int(m_nodes.size()), 0);
}

// Puts the median of [lo, hi) at its middle and recurses into both halves, switching axis at each
// depth. No child links are stored: with 7 nodes the root is 3 and its children are 1, from [0,
// 3), and 5, from [4, 7).
void TNearestPointIndex::build(int lo, int hi, int depth)
{
    if (hi - lo <= 1) {
        if (hi - lo == 1)
            m_nodes[size_t(lo)].axis = depth % 2;
        return;
    }
    const int axis = depth % 2;
    const int mid = (lo + hi) / 2;
    auto key = [&](const Node& n) { return axis == 0 ? m_points[size_t(n.point)].X : m_points[size_t(n.point)].Y; };
    // This only partitions: keys before mid are not greater and keys after it are not smaller.
    // Equal keys can end up on both sides, which search allows for.
    std::nth_element(m_nodes.begin() + lo, m_nodes.begin() + mid, m_nodes.begin() + hi,
                     [&](const Node& a, const Node& b) { return key(a) < key(b); });
    // Set after the partition, because nth_element moves whole nodes and would carry an earlier
    // value away.
    m_nodes[size_t(mid)].axis = axis;
    build(lo, mid, depth + 1);
    build(mid + 1, hi, depth + 1);
}

// Must split ranges exactly as build does, since the tree's shape exists only in that arithmetic.
// best and bestD2 are shared by the whole descent, so a hit in one branch narrows what the others
// still visit.
void TNearestPointIndex::search(int lo, int hi, const TGIS_Point& p, int& best, double& bestD2) const
{
    if (lo >= hi)
        return;
    const int mid = (lo + hi) / 2;
    const Node& n = m_nodes[size_t(mid)];
    const TGIS_Point& q = m_points[size_t(n.point)];
    const double dx = q.X - p.X, dy = q.Y - p.Y;
    const double d2 = dx * dx + dy * dy;
    // At equal distance the lower point number wins, which makes the answer independent of the
    // order in which the tree is walked.
    if (d2 < bestD2 || (d2 == bestD2 && n.point < best)) {
        bestD2 = d2;
        best = n.point;
    }
    const double diff = n.axis == 0 ? p.X - q.X : p.Y - q.Y;
    // Points equal on the split axis may lie on either side, so the far side is
    // searched while it could hold a point as near (ties included).
    const bool leftFirst = diff < 0;
    if (leftFirst)
        search(lo, mid, p, best, bestD2);
    else
        search(mid + 1, hi, p, best, bestD2);
    // diff squared is the least squared distance a point beyond the split can have. With bestD2 at
    // 9, a diff of 3 still searches the far side for a tie, while a diff of 4 gives 16 and skips
    // it.
    if (diff * diff <= bestD2) {
        if (leftFirst)
            search(mid + 1, hi, p, best, bestD2);
        else
            search(lo, mid, p, best, bestD2);
    }
}

int TNearestPointIndex::Nearest(const TGIS_Point& p) const
{
    int best = -1;
    // Starting from infinity lets the first finite distance replace the -1, which remains the
    // answer for an empty set.
    double bestD2 = std::numeric_limits<double>::infinity();
    search(0, int(m_nodes.size()), p, best, bestD2);
    return best;
}

// ---------------------------------------------------------------- the run

namespace {

struct ReferencePoint {
    TGIS_Point Point;
    TGIS_Uid Uid = 0;
};

// The order of this list decides ties in both searches. Only vertices enter it, so an edge passing
// close to a centroid counts just by its ends.
std::vector<ReferencePoint> referencePoints(const TGIS_LayerVector& reference, const TGIS_CSCoordinateSystemPtr& cs)
{
    std::vector<ReferencePoint> out;
    // If either layer has no system, the coordinates are taken as they are.
    const bool same = !cs || !reference.CS() || reference.CS()->SameDefinition(*cs);
    for (const TGIS_Shape* shape : reference.Loop(reference.Extent())) {
        std::unique_ptr<TGIS_Shape> moved;
        // A shape that cannot be converted is left out. Otherwise moved owns the copy for this
        // pass, and the UID is still read from the original shape.
        if (!same && !(moved = shape->CreateCopyCS(cs)))
            continue;
        const TGIS_Shape& s = moved ? *moved : *shape;
        if (s.ShapeType() == TGIS_ShapeType::Point) {
            if (s.GetNumPoints() > 0)
                out.push_back({s.Centroid(), shape->Uid()});
            continue;
        }
        for (int part = 0; part < s.GetNumParts(); ++part)
            for (int i = 0; i < s.GetPartSize(part); ++i)
                out.push_back({s.GetPoint(part, i), shape->Uid()});
    }
    return out;
}

// Measures a two-point line, so the distance follows the same kernel rules as a shape's length in
// that system.
double geodesicDistance(const TGIS_Point& a, const TGIS_Point& b, const TGIS_CSCoordinateSystem* cs)
{
    TGIS_Shape line(TGIS_ShapeType::Arc);
    line.AddPart();
    line.AddPoint(a);
    line.AddPoint(b);
    return GisShapeLength(line, GisMeasureSystemOf(cs));
}

} // namespace

TComputeDistanceResult ComputeNearestDistances(TGIS_Map& map, const TComputeDistanceRequest& request,
                                               TGIS_Feedback& feedback)
{
    TComputeDistanceResult run;
    TGIS_LayerVector* base = nullptr;
    TGIS_LayerVector* reference = nullptr;
    const QFileInfo file(request.ResultFile);
    // The folder of the result file must exist already; the file itself need not.
    if (FindVectorLayer(base, map, request.BaseLayerName, TVectorLayerUse::Read) < 0 || !base ||
        FindVectorLayer(reference, map, request.ReferenceLayerName, TVectorLayerUse::Read) < 0 || !reference ||
        request.ResultFile.isEmpty() || !QFileInfo(file.absolutePath()).isDir()) {
        run.Warn(kComputeDistanceLayerFailed);
        return run;
    }
    const TGIS_CSCoordinateSystemPtr cs = base->CS();
    std::vector<ReferencePoint> points = referencePoints(*reference, cs);
    // Stops here on an empty list, as Nearest would then answer -1 and the planar branch uses its
    // answer as an index.
    if (points.empty()) {
        run.Warn(kComputeDistanceLayerFailed);
        return run;
    }

    auto result = std::make_unique<TGIS_LayerVector>();
    result->SetName(file.completeBaseName());
    result->SetCS(cs);
    result->SetDefaultShapeType(TGIS_ShapeType::Arc);
    result->SetDefaultDimension(TGIS_DimensionType::XYZ);
    QString baseField;
    if (!request.FieldName.isEmpty()) {
        const int index = base->FieldNames().indexOf(request.FieldName);
        if (index < 0) {
            run.Warn(kComputeDistanceFieldMissing);
        } else {
            const TGIS_FieldInfo& f = base->FieldInfo(index);
            // baseField is set only if the column was really added, and referenceFields below
            // follows the same rule, so the copying loop touches only accepted fields.
            if (!f.Joined && result->AddField(f.Name, f.FieldType, f.Width, f.Decimals) >= 0)
                baseField = f.Name;
        }
    }
    result->AddField(QStringLiteral("DISTANCE"), TGIS_FieldType::Float, 10, 3);
    result->AddField(QStringLiteral("NEARESTID"), TGIS_FieldType::Number, 10, 0);
    QStringList referenceFields;
    for (const TGIS_FieldInfo& f : reference->Fields())
        if (!f.Joined && result->AddField(f.Name, f.FieldType, f.Width, f.Decimals) >= 0)
            referenceFields << f.Name;

    const bool geographic = cs && cs->IsGeographic();
    const double unit = GisMeasureSystemOf(cs.get()).unitToMetre;
    std::vector<TGIS_Point> xy(points.size());
    std::transform(points.begin(), points.end(), xy.begin(), [](const ReferencePoint& r) { return r.Point; });
    // Geographic runs get an empty tree, since planar distances between degrees would not rank
    // points correctly.
    const TNearestPointIndex index(geographic ? std::vector<TGIS_Point>() : std::move(xy));

    // The total is the last UID, not the number of matches: 120 matching shapes under a last UID
    // of 500 end at 120 of 500.
    feedback.Start(base->GetLastUid());
    int written = 0;
    result->Lock();
    for (const TGIS_Shape* shape : base->Loop(base->Extent(), request.Query)) {
        feedback.Advance();
        feedback.ReportWhenDue();
        if (shape->GetNumPoints() == 0)
            continue;
        const TGIS_Point from = shape->Centroid();
        int best = -1;
        double bestDistance = 0;
        // Every point is measured for each base shape, so 1,000 shapes against 50,000 points cost
        // 50 million measurements. The strict comparison keeps the first point on a tie.
        if (geographic) {
            double bestSoFar = std::numeric_limits<double>::infinity();
            for (size_t i = 0; i < points.size(); ++i) {
                const double d = geodesicDistance(from, points[i].Point, cs.get());
                if (d < bestSoFar) {
                    bestSoFar = d;
                    best = int(i);
                }
            }
            bestDistance = bestSoFar;
        } else {
            best = index.Nearest(from);
            const TGIS_Point& q = points[size_t(best)].Point;
            // The search can ignore the unit because scaling does not change which point is
            // nearest; only the stored value needs metres. With a unit of 0.3048, 100 becomes
            // 30.48.
            bestDistance = std::hypot(q.X - from.X, q.Y - from.Y) * unit;
        }
        if (best < 0)
            continue;
        const ReferencePoint& near = points[size_t(best)];
        const TGIS_Shape* nearest = reference->GetShape(near.Uid);
        TGIS_Shape* line = result->CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
        if (!line)
            break;
        line->AddPart();
        line->AddPoint3D(TGIS_Point3D{from.X, from.Y, 0});
        // Uses the listed point, already in the base system, rather than the coordinates of the
        // original reference shape.
        line->AddPoint3D(TGIS_Point3D{near.Point.X, near.Point.Y, 0});
        if (!baseField.isEmpty())
            line->SetField(baseField, shape->GetField(baseField));
        line->SetField(QStringLiteral("DISTANCE"), bestDistance);
        line->SetField(QStringLiteral("NEARESTID"), qlonglong(near.Uid));
        if (nearest)
            for (const QString& f : referenceFields)
                line->SetField(f, nearest->GetField(f));
        ++written;
    }
    result->Unlock();
    if (!base->LastQueryError().isEmpty() && written == 0) {
        run.Warn(base->LastQueryError());
        return run;
    }
    result->RecalcExtent();

    // The old result layer leaves the map; its files are replaced only once
    // the new ones are written in full.
    if (map.Get(result->Name()))
        map.Delete(result->Name());
    QString why;
    if (!saveLayerAs(&map, result, file.absoluteFilePath(), true, &why)) {
        run.Warn(QStringLiteral("%1 - 保存に失敗しました!").arg(file.absoluteFilePath()) +
                 (why.isEmpty() ? QString() : QStringLiteral("\n") + why));
        return run;
    }
    result->SetName(file.completeBaseName());
    // Hands the layer to the map, so result must not be used after this.
    map.Add(std::move(result));
    run.Lines = written;
    run.Completed = true;
    return run;
}
