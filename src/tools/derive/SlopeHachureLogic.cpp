/*
 * Turns two picked lines into hachure strokes. DrawKebaStrokes resolves both picks through
 * GetKebaLine, copies their vertices and hands them to CreateHachureLines, which runs the walk of
 * GenerateHachureLines once or twice. Each pass of the walk builds a probe with probeFrom and lets
 * drawIfCrossing cut it at the bottom line. The strokes are plain point pairs until
 * DrawKebaStrokes writes them to the hachure layer; AddKebaToLayer later works from that layer
 * alone, so a drawing has to come first.
 */
#include "tools/derive/SlopeHachureLogic.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"
#include "shared/brevant_header.h"
#include "shared/vrmath.h"

#include <QLocale>

#include <cmath>
#include <optional>

namespace {

TGIS_Point3D toPoint(const TPointXYZ& p)
{
    return TGIS_Point3D{p.X, p.Y, p.Z};
}

TPointXYZ toXYZ(const TGIS_Point3D& p)
{
    return TPointXYZ{p.X, p.Y, p.Z};
}

// Where the probe a -> b meets the segment c -> d, both closed; parallel never.
std::optional<TGIS_Point> crossing(const TGIS_Point3D& a, const TGIS_Point3D& b, const TGIS_Point3D& c,
                                   const TGIS_Point3D& d)
{
    const double rx = b.X - a.X, ry = b.Y - a.Y;
    const double sx = d.X - c.X, sy = d.Y - c.Y;
    const double den = rx * sy - ry * sx;
    // Also true for a probe or segment of no length; it has to leave before the divisions.
    if (den == 0)
        return std::nullopt;
    // t and u are the fractions along the probe and the segment. For the probe (0,0)-(0,10) and
    // the segment (-5,4)-(5,4), den is -100, t is 0.4 and u is 0.5, so they meet at (0,4).
    const double t = ((c.X - a.X) * sy - (c.Y - a.Y) * sx) / den;
    const double u = ((c.X - a.X) * ry - (c.Y - a.Y) * rx) / den;
    if (t < 0 || t > 1 || u < 0 || u > 1)
        return std::nullopt;
    return TGIS_Point(a.X + t * rx, a.Y + t * ry);
}

// The stroke from start towards the first bottom segment the probe crosses;
// its full length through *full.
bool drawIfCrossing(std::vector<THachure>& out, const TGIS_Point3D& start, const TGIS_Point3D& probeEnd,
                    bool half, const std::vector<TGIS_Point3D>& bottom, double* full)
{
    for (size_t i = 1; i < bottom.size(); ++i) {
        const std::optional<TGIS_Point> hit = crossing(start, probeEnd, bottom[i - 1], bottom[i]);
        if (!hit)
            continue;
        TGIS_Point3D end{hit->X, hit->Y, bottom[i].Z};
        *full = std::hypot(end.X - start.X, end.Y - start.Y);
        // Halving comes after *full is set, so the walk is spaced by the whole width even for a
        // half stroke.
        if (half)
            end = TGIS_Point3D{(start.X + end.X) / 2, (start.Y + end.Y) / 2, (start.Z + end.Z) / 2};
        out.push_back({start, end});
        return true;
    }
    return false;
}

// The probe stands at a right angle to q -> next; next gives only the direction, its distance from
// q does not matter.
TGIS_Point3D probeFrom(const TGIS_Point3D& q, const TGIS_Point3D& next, double length)
{
    const double direction = AddQuarterTurn(AzimuthDeg(q.X, q.Y, next.X, next.Y));
    TPointXYZ end;
    GetPolarPoint3D2(toXYZ(q), end, direction, length);
    return toPoint(end);
}

} // namespace

std::vector<THachure> GenerateHachureLines(const std::vector<TGIS_Point3D>& top,
                                           const std::vector<TGIS_Point3D>& bottom, double searchLength, int* count)
{
    std::vector<THachure> out;
    int n = 0;
    if (top.size() < 2 || bottom.size() < 2) {
        if (count)
            *count = 0;
        return out;
    }
    double total = 0;
    PolylineLength(top.data(), int(top.size()), total);
    const double step = 1.0;
    double pos = 1.0;
    bool half = true;
    TGIS_Point3D q = top.front();
    TPointXYZ at;
    GetPointAtDistance(top.data(), int(top.size()), pos, at);
    TGIS_Point3D next = toPoint(at);
    // Outlives the loop because the final attempt reuses the last probe's end; it stays empty only
    // when the line is shorter than the first pos.
    std::optional<TGIS_Point3D> probeEnd;
    while (pos <= total) {
        probeEnd = probeFrom(q, next, searchLength);
        double full = 0;
        const bool drawn = drawIfCrossing(out, q, *probeEnd, half, bottom, &full);
        // Flips on every pass, drawn or not, so a gap in the bottom line does not stop the
        // alternation.
        half = !half;
        if (drawn && full > 0) {
            pos += full / 2;
            ++n;
        } else {
            // A stroke of no length, where the lines touch, still counts, but the fixed step has
            // to move pos or the loop would not end.
            if (drawn)
                ++n;
            pos += step;
        }
        q = next;
        if (pos < total) {
            GetPointAtDistance(top.data(), int(top.size()), pos, at);
            next = toPoint(at);
        }
    }
    // One more attempt from the last point reached; a top line shorter than
    // one step gets its probe from the direction of the line.
    double full = 0;
    drawIfCrossing(out, next, probeEnd ? *probeEnd : probeFrom(q, next, searchLength), half, bottom, &full);
    if (count)
        *count = n;
    return out;
}

std::vector<THachure> CreateHachureLines(const std::vector<TGIS_Point3D>& top, const std::vector<TGIS_Point3D>& bottom,
                                         double searchLength)
{
    int n = 0;
    std::vector<THachure> strokes = GenerateHachureLines(top, bottom, searchLength, &n);
    // The reversed walk probes the other side of the top line. Its strokes replace the first ones
    // even if they are fewer.
    if (n <= 2) {
        const std::vector<TGIS_Point3D> reversed(top.rbegin(), top.rend());
        strokes = GenerateHachureLines(reversed, bottom, searchLength, &n);
    }
    return strokes;
}

TGIS_Shape* GetKebaLine(TGIS_Map& map, const QString& layerText, const QString& uidText, QString* refusal)
{
    TGIS_LayerVector* layer = nullptr;
    bool ok = false;
    const qint64 uid = uidText.trimmed().toLongLong(&ok);
    // Only the text before the first "@" names the layer: "road@Main" looks up "road". A bad UID
    // or an unknown layer returns null without a reason.
    if (!ok || FindVectorLayer(layer, map, layerText.section(QLatin1Char('@'), 0, 0)) < 0 || !layer)
        return nullptr;
    TGIS_Shape* shape = layer->GetShape(TGIS_Uid(uid));
    if (!shape)
        return nullptr;
    if (shape->GetNumParts() >= 2) {
        if (refusal)
            *refusal = QStringLiteral("ホール系の図形にはまだ対応していません！");
        return nullptr;
    }
    if (shape->ShapeType() != TGIS_ShapeType::Arc) {
        if (refusal)
            *refusal = QStringLiteral("線図形以外には対応していません！");
        return nullptr;
    }
    return shape;
}

TGIS_LayerVector* KebaHachureLayer(TGIS_Map& map)
{
    TGIS_LayerVector* layer = nullptr;
    EnsureSystemLayer(layer, map, brevant_setting.SYSTEM_GENERAL_KEBA);
    return layer;
}

TKebaResult DrawKebaStrokes(TGIS_Map& map, const TKebaRequest& r)
{
    TKebaResult result;
    // The picks are compared as text before the check for empty ones, so four empty boxes end
    // here.
    if (r.Layer1 == r.Layer2 && r.Uid1 == r.Uid2) {
        result.Warn(QStringLiteral("線分１と線分２が同じ図形です！"));
        return result;
    }
    bool ok = false;
    // Read in the default locale. Only text that is no number falls back to 10; zero or a negative
    // number passes through.
    double search = QLocale().toDouble(r.SearchLength.trimmed(), &ok);
    if (!ok)
        search = 10;
    for (const QString* text : {&r.Layer1, &r.Uid1, &r.Layer2, &r.Uid2})
        if (text->isEmpty()) {
            result.Warn(QStringLiteral("対象の線分が正しく選択されていません！"));
            return result;
        }
    QString refusal;
    TGIS_Shape* topShape = GetKebaLine(map, r.Layer1, r.Uid1, &refusal);
    if (!topShape) {
        if (!refusal.isEmpty())
            result.Warn(refusal);
        // Added after the specific reason, so this is the message that stands.
        result.Warn(QStringLiteral("処理に失敗しました"));
        return result;
    }
    refusal.clear();
    TGIS_Shape* bottomShape = GetKebaLine(map, r.Layer2, r.Uid2, &refusal);
    if (!bottomShape) {
        if (!refusal.isEmpty())
            result.Warn(refusal);
        return result;
    }
    // Owns the converted copy until the strokes are made. Without a coordinate system, or when no
    // copy comes back, the bottom line is used as it is.
    std::unique_ptr<TGIS_Shape> moved;
    if (topShape->Layer() && topShape->Layer()->CS())
        moved = bottomShape->CreateCopyCS(topShape->Layer()->CS());
    auto partPoints = [](const TGIS_Shape& s) {
        std::vector<TGIS_Point3D> pts;
        for (int i = 0; i < s.GetPartSize(0); ++i)
            pts.push_back(s.GetPoint3D(0, i));
        return pts;
    };
    const std::vector<THachure> strokes =
        CreateHachureLines(partPoints(*topShape), partPoints(moved ? *moved : *bottomShape), search);
    TGIS_LayerVector* layer = KebaHachureLayer(map);
    if (!layer)
        return result;
    // The strokes hold their own points by now, so emptying the layer cannot disturb them.
    layer->RevertAll();
    for (const THachure& h : strokes) {
        const TGIS_Point3D pts[2] = {h.From, h.To};
        AddLineXYZNoRedraw(*layer, pts, 2);
    }
    layer->RecalcExtent();
    // No strokes still counts as completed, with 0 instead of -1.
    result.Strokes = int(strokes.size());
    result.Completed = true;
    return result;
}

TToolRunResult AddKebaToLayer(TGIS_Map& map, const QString& name)
{
    TToolRunResult result;
    TGIS_LayerVector* target = nullptr;
    if (name.isEmpty() || FindVectorLayer(target, map, name) < 0 || !target) {
        result.Warn(QStringLiteral("書き込み先のレイヤーを\r選択してから実行してください"));
        return result;
    }
    TGIS_LayerVector* layer = KebaHachureLayer(map);
    // Merging the hachure layer into itself and then emptying it would lose the strokes.
    if (!layer || target == layer)
        return result;
    // The strokes are added to what the target holds.
    if (!target->MergeLayer(*layer, layer->Extent(), TGIS_ShapeType::Arc)) {
        result.Warn(QStringLiteral("データの更新に失敗しました"));
        return result;
    }
    target->RecalcExtent();
    // Emptied only after a successful merge; a failed one leaves the strokes for another try.
    layer->RevertAll();
    result.Info(QStringLiteral("書き込み完了"));
    result.Completed = true;
    return result;
}
