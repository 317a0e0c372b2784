/*
 * Copies one field from the shapes of a source layer to those of a target layer, pairing them by
 * position in one of two ways. TCorrelateLogic collects light items from both layers, sorts the
 * sources by area and lets the kernel pair polygons with target centroids one to one.
 * AddRelatedAttributes instead goes through the targets and finds a source for each, so one source
 * may serve many. Both check the choices and the attribute right before they touch the target,
 * take target positions into the source's coordinate system, and write values as text between Lock
 * and Unlock.
 */
#include "tools/overlay/CorrelateLogic.h"

#include "data/users/UserAuth.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisOverlay.h"
#include "shared/brevantLibMap.h"
#include "tools/overlay/ClipLogic.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

// The query is checked before the first shape is read, which is why a refused one leaves items
// untouched. The items hold copies of area and centroid, so sorting and converting them later does
// not touch the shapes; the Uid leads back to the shape.
bool CollectShapeItems(std::vector<TShapeItem>& items, const TGIS_LayerVector& layer, const QString& query,
                       QString* error)
{
    TGIS_LayerLoop loop = layer.Loop(layer.Extent(), query);
    if (!loop.IsValid()) {
        if (error)
            *error = loop.Error();
        return false;
    }
    for (TGIS_Shape* s : loop)
        items.push_back({s->Uid(), s->Area(), s->Centroid()});
    return true;
}

namespace {

// A copied field on the target: the source's type, at the widths of the type.
void addFieldLike(TGIS_LayerVector& target, const QString& field, TGIS_FieldType type)
{
    // Only the type is taken over. The widths are fixed here, whatever width the source field has.
    switch (type) {
    case TGIS_FieldType::String:
    case TGIS_FieldType::Date: target.AddField(field, type, 255); break;
    case TGIS_FieldType::Number:
    case TGIS_FieldType::Boolean: target.AddField(field, type, 10); break;
    case TGIS_FieldType::Float: target.AddField(field, type, 10, 4); break;
    }
}

// The target's "modify_attribute" right; when refused, the warning as
// RequireLayerRight words it.
bool attributeRightGranted(const QString& layer, TToolRunResult& run)
{
    QString why;
    if (LayerRightGranted(layer, QStringLiteral("modify_attribute"), &why))
        return true;
    run.Warn(why.isEmpty() ? kAttributeNoRightMessage : kAttributeNoRightMessage + u'\n' + why);
    return false;
}

// The pairing's reports on the run: the sources' bar moves a hundred polygons
// at a time, the run's own progress (and its pumping) at every report.
class TPairingFeedback : public TGIS_Feedback {
public:
    explicit TPairingFeedback(TGIS_Feedback& run) : m_run(run) {}
    void Progress(qint64 done, qint64 total) override
    {
        // Rounds down to whole hundreds: 250 polygons done show as 200 on the bar, while the run's
        // own progress still gets 250.
        m_run.PassProgress(1, done - done % 100, total);
        // Progress comes before the question about cancelling, so a stop that arrives during this
        // call is passed on at once. Cancel marks this object, which is the one the pairing was
        // given.
        m_run.Progress(done, total);
        if (m_run.IsCancelled())
            Cancel();
    }

private:
    TGIS_Feedback& m_run;
};

// Decides which rule applies in AddRelatedAttributes: areas are tested for containing the point,
// all other shapes by their distance to it.
bool isArea(const TGIS_Shape& s)
{
    return s.ShapeType() == TGIS_ShapeType::Polygon || s.ShapeType() == TGIS_ShapeType::MultiPatch;
}

} // namespace

int AddRelatedAttributes(TGIS_Map& map, const TAddRelatedParams& p, TGIS_Feedback& feedback,
                         TToolRunResult& run, const std::function<void(const QString&)>& status)
{
    auto say = [&status](const QString& text) {
        if (status)
            status(text);
    };
    TGIS_LayerVector* source = vectorLayerNamed(&map, p.SourceLayer);
    TGIS_LayerVector* target = vectorLayerNamed(&map, p.TargetLayer);
    if (!source || !target || p.Field.isEmpty()) {
        run.Info(QStringLiteral("対象のレイヤーとフィールドを正しく選択してください"));
        return -1;
    }
    // Within one layer the field read and the field written would be the same.
    if (source == target) {
        run.Info(QStringLiteral("取得元とコピー先には別のレイヤーを選択してください"));
        return -1;
    }
    TGIS_FieldType type = TGIS_FieldType::String;
    // Besides checking that the field exists, this call supplies the type that addFieldLike needs
    // below.
    if (FindFieldIndex(type, *source, p.Field) < 0) {
        run.Info(QStringLiteral("指定したフィールドがレイヤー内にありません"));
        return -1;
    }
    // Asked before the field is added, so a refusal leaves the target layer as it was.
    if (!attributeRightGranted(target->Name(), run))
        return -2;
    if (target->FindField(p.Field) < 0)
        addFieldLike(*target, p.Field, type);

    QElapsedTimer clock;
    clock.start();
    // The targets are gathered first, so that the total is known for the first report and the
    // writing below does not happen inside a running layer loop.
    std::vector<TGIS_Shape*> shapes;
    for (TGIS_Shape* t : target->Loop(target->Extent()))
        shapes.push_back(t);
    const TGIS_CSCoordinateSystemPtr from = target->CS(), to = source->CS();
    // Coordinates are converted only when both systems are known and differ; otherwise they are
    // compared as they stand.
    const bool convert = from && to && !from->SameDefinition(*to);
    const qint64 total = qint64(shapes.size());
    int written = 0;
    for (qint64 i = 0; i < total; ++i) {
        if (i % 100 == 0) {
            say(QStringLiteral("関連付けをしています... %1 / %2").arg(i).arg(total));
            feedback.Progress(i, total);
        }
        TGIS_Shape& t = *shapes[size_t(i)];
        // A point of the shape itself: a polygon's centroid may lie outside it.
        TGIS_Point at = GisPointOnShape(t);
        if (convert) {
            std::vector<TGIS_Point3D> one{TGIS_Point3D(at.X, at.Y)};
            if (TransformPoints(one, *from, *to))
                at = one[0].toPoint();
        }
        // An area hands its value to what lies in it (the smallest area when
        // several overlap); a point or a line to what is nearest to it.
        const TGIS_Shape* best = nullptr;
        // Holds an area in the first search and a distance in the second. The two never meet,
        // because the second search starts only when the first found nothing. The first candidate
        // is taken through !best, so the initial 0.0 is never compared.
        double bestKey = 0.0;
        const double tiny = 1e-9;
        // The tiny box only narrows the candidates around the point; GisPointInPolygon then
        // decides. Only Outside is rejected, so a point on an outline counts as inside here,
        // unlike in the centroid pairing.
        for (TGIS_Shape* s : source->Loop(TGIS_Extent(at.X - tiny, at.Y - tiny, at.X + tiny, at.Y + tiny))) {
            if (!isArea(*s) || GisPointInPolygon(*s, at) == GisPointLocation::Outside)
                continue;
            // The absolute value keeps a sign of the area out of the comparison. With areas of 400
            // and 25 around the point, 25 wins; at equal areas the strict comparison keeps the one
            // met first.
            const double area = std::abs(GisPolygonArea(*s));
            if (!best || area < bestKey) {
                best = s;
                bestKey = area;
            }
        }
        // No area holds the point, so every point and line of the source is measured. This is a
        // full scan for each such target: 1,000 targets against 5,000 points make 5,000,000
        // distance calls.
        if (!best) {
            for (TGIS_Shape* s : source->Loop(source->Extent())) {
                if (isArea(*s))
                    continue;
                const double d = GisDistanceToShape(*s, at);
                if (!best || d < bestKey) {
                    best = s;
                    bestKey = d;
                }
            }
        }
        // Reached when no area holds the point and the source has no points or lines. The target
        // then keeps the value it had.
        if (!best)
            continue;
        t.Lock();
        if (t.SetFieldAsText(p.Field, best->GetFieldAsText(p.Field)))
            ++written;
        t.Unlock();
    }
    // Whole seconds, split by integer division: 135,000 ms give 135 s, shown as 2 minutes 15
    // seconds.
    const qint64 secs = clock.elapsed() / 1000;
    say(QStringLiteral("処理完了. (%1 分 %2 秒 )").arg(secs / 60).arg(secs % 60));
    run.Info(QStringLiteral("処理完了\r%1 / %2 件の図形に「%3」を付けました").arg(written).arg(total).arg(p.Field));
    run.Completed = true;
    return written;
}

int TCorrelateLogic::AssociateByCentroid(const std::vector<TShapeItem>& targets, const std::vector<TShapeItem>& sources,
                                         TGIS_LayerVector& target, const QString& field, const TGIS_LayerVector& source)
{
    TGIS_FieldType type = TGIS_FieldType::String;
    const bool missing = target.FindField(field) < 0;
    if (missing && FindFieldIndex(type, source, field) < 0) {
        m_run.Info(QStringLiteral("指定したフィールドがレイヤー内にありません"));
        return -1;
    }
    // Nothing of the target changes, the new field included, without the right.
    if (!attributeRightGranted(target.Name(), m_run))
        return -2;
    if (missing)
        addFieldLike(target, field, type);
    // Gives both bars their ranges before the pairing. Pass 2 only has its total set here; the
    // pairing's reports move pass 1.
    m_feedback.PassProgress(1, 0, qint64(sources.size()));
    m_feedback.PassProgress(2, 0, qint64(targets.size()));

    // Centroids in the source's coordinates.
    std::vector<TGIS_Point> points;
    points.reserve(targets.size());
    for (const TShapeItem& t : targets)
        points.push_back(t.Centroid);
    const TGIS_CSCoordinateSystemPtr from = target.CS(), to = source.CS();
    if (from && to && !from->SameDefinition(*to)) {
        std::vector<TGIS_Point3D> p3;
        p3.reserve(points.size());
        for (const TGIS_Point& p : points)
            p3.emplace_back(p.X, p.Y);
        // The points are replaced only after the transform succeeded. Their order is kept, so
        // points[k] still belongs to targets[k].
        if (TransformPoints(p3, *from, *to)) {
            for (size_t k = 0; k < points.size(); ++k)
                points[k] = p3[k].toPoint();
        }
    }
    // Filled in the order of sources, smallest area first, which is the order of choice. A Uid
    // without a shape still takes its slot, so one index means the same source in sources,
    // polygons and chosen.
    std::vector<const TGIS_Shape*> polygons;
    polygons.reserve(sources.size());
    for (const TShapeItem& s : sources)
        polygons.push_back(source.GetShape(s.Uid));

    // The pairing reports every few hundred polygons, on the sources' bar in
    // whole hundreds and as the run's progress (the dialog's runs pending
    // paints, user input held off); the run's stop ends the pairing.
    TPairingFeedback feedback(m_feedback);
    const std::vector<int> chosen = GisAssociateByCentroid(polygons, points, &feedback);
    int written = 0;
    // chosen[s] is the index of the target that source s took, or negative for none. With chosen =
    // {2, -1, 0}, source 0 writes to targets[2], source 1 writes nothing and source 2 writes to
    // targets[0].
    for (size_t s = 0; s < chosen.size(); ++s) {
        if (chosen[s] < 0 || !polygons[s])
            continue;
        TGIS_Shape* shape = target.GetShape(targets[size_t(chosen[s])].Uid);
        if (!shape)
            continue;
        shape->Lock();
        if (shape->SetFieldAsText(field, polygons[s]->GetFieldAsText(field)))
            ++written;
        shape->Unlock();
    }
    // A total of 0 tells the dialog to show the bars empty again.
    m_feedback.PassProgress(1, 0, 0);
    m_feedback.PassProgress(2, 0, 0);
    return written;
}

TToolRunResult TCorrelateLogic::Run(const TCorrelateParams& p)
{
    return RunToolSteps(m_run, [&] { return runSteps(p); });
}

bool TCorrelateLogic::runSteps(const TCorrelateParams& p)
{
    if (p.Direction == 1) {
        m_run.Info(QStringLiteral("重心からポリゴンの処理はまだ開発中..."));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    TGIS_LayerVector* source = vectorLayerNamed(&m_map, p.SourceLayer);
    TGIS_LayerVector* target = vectorLayerNamed(&m_map, p.TargetLayer);
    if (!source || !target || p.Field.isEmpty()) {
        m_run.Info(QStringLiteral("対象のレイヤーとフィールドを正しく選択してください"));
        return false;
    }
    std::vector<TShapeItem> sources, targets;
    QString error;
    status(source->Name() + QStringLiteral("を読み込み中..."));
    // The query narrows the sources only; the targets are collected below without one.
    if (!CollectShapeItems(sources, *source, p.Query, &error)) {
        m_run.Fail(error);
        return false;
    }
    status(target->Name() + QStringLiteral("を読み込み中..."));
    CollectShapeItems(targets, *target, QString());
    status(QStringLiteral("処理順のためのソート中..."));
    // The order decides who chooses first. Areas 90, 12 and 40 become 12, 40, 90, so a centroid
    // inside both 12 and 90 goes to 12, and 90 stays free for another centroid. The sort must be
    // stable, or polygons of equal area would lose their layer order.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const TShapeItem& a, const TShapeItem& b) { return a.Area < b.Area; });
    status(QStringLiteral("関連付けをしています..."));
    const int written = AssociateByCentroid(targets, sources, *target, p.Field, *source);
    if (written == -2)
        return false;
    const qint64 secs = clock.elapsed() / 1000;
    status(QStringLiteral("処理完了. (%1 分 %2 秒 )").arg(secs / 60).arg(secs % 60));
    m_run.Info(QStringLiteral("処理完了"));
    return true;
}
