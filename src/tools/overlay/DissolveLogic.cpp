/*
 * Unites the shapes of a vector layer that share a field value and adds the outcome to the map as
 * a new layer. The run checks its parameters, sets up the result's fields, groups shape pointers
 * by value, lets the kernel unite the groups, then writes the value and the sums to the united
 * shapes. Groups point into a snapshot and are matched to the united shapes by position, so
 * neither may be reordered in between. The layer goes to the map last: a run that stops early
 * leaves the map as it was.
 */
#include "tools/overlay/DissolveLogic.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisOverlay.h"

#include <QHash>

#include <utility>

namespace {

// The running sum of a field: whole numbers while every value is one, then a
// real number, as the variant addition from integer 0 gives.
struct Sum {
    // Holds the sum until isReal is set; from then on only real counts. Values 2, 3 and 0.5 give
    // whole 5, then real 5.0, then 5.5.
    qint64 whole = 0;
    double real = 0.0;
    bool isReal = false;

    // False for a value that is not a number.
    bool add(const QVariant& v)
    {
        // NULL adds nothing and is no error, so a group of NULLs sums to integer 0.
        if (v.isNull())
            return true;
        switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            if (isReal)
                real += double(v.toLongLong());
            else
                whole += v.toLongLong();
            return true;
        case QMetaType::Double:
        case QMetaType::Float:
            if (!isReal) {
                // Carries the whole-number sum over once; without the isReal test a second real
                // value would reset the sum.
                real = double(whole);
                isReal = true;
            }
            real += v.toDouble();
            return true;
        default: {
            // Other types go through their text: "2.5" adds 2.5, while "abc" makes add return
            // false, which fails the run.
            bool ok = false;
            const double d = v.toString().toDouble(&ok);
            if (!ok)
                return false;
            if (!isReal) {
                real = double(whole);
                isReal = true;
            }
            real += d;
            return true;
        }
        }
    }
    QVariant value() const { return isReal ? QVariant(real) : QVariant(whole); }
};

} // namespace

void TDissolveLogic::clearPasses()
{
    // The dialog's feedback raises the total of 0 to 1, so both bars turn out empty.
    m_feedback.PassProgress(1, 0, 0);
    m_feedback.PassProgress(2, 0, 0);
}

QString TDissolveLogic::EffectiveName(const QString& typed)
{
    const QString t = typed.trimmed();
    return t.isEmpty() ? QStringLiteral("RESULT") : t;
}

TToolRunResult TDissolveLogic::Run(const TDissolveParams& p)
{
    return RunToolSteps(m_run, [&] { return runSteps(p); });
}

// Returns true only after the layer is in the map. The cheap checks come first, before any shape
// is read.
bool TDissolveLogic::runSteps(const TDissolveParams& p)
{
    TGIS_Layer* l = p.SourceLayer.isEmpty() ? nullptr : m_map.Get(p.SourceLayer);
    if (!l || !l->IsVector()) {
        m_run.Warn(QStringLiteral("先に対象のレイヤーを選択してください"));
        return false;
    }
    const auto& source = static_cast<const TGIS_LayerVector&>(*l);
    // Both would write to the same field of the result, and the sum would replace the value the
    // group stands for.
    if (p.SumFields.contains(p.UnionField)) {
        m_run.Info(QStringLiteral("合計するフィールドとユニオンフィールドの指定が同じです"));
        return false;
    }
    // The name the layer will have, not the text as typed: a blank name
    // must not pass when "RESULT" exists and fail only after all the work.
    const QString name = EffectiveName(p.ResultName);
    for (TGIS_Layer* existing : m_map.Items()) {
        if (existing->IsVector() && existing->Name() == name) {
            m_run.Info(QStringLiteral("結果レイヤーは既に存在しています"));
            return false;
        }
    }
    const int unionIndex = source.FindField(p.UnionField);
    if (unionIndex < 0)
        return false;

    auto result = std::make_unique<TGIS_LayerVector>();
    result->SetName(name);
    result->SetCS(source.CS());
    result->Open();
    result->SetDefaultShapeType(source.DefaultShapeType());
    result->SetDefaultDimension(source.DefaultDimension());
    QStringList fields{p.UnionField};
    fields += p.SumFields;
    // The value's field comes first, then the sums in list order. Names the source does not have
    // are skipped here and get slot -1 below.
    for (const QString& f : fields) {
        const int i = source.FindField(f);
        if (i < 0)
            continue;
        const TGIS_FieldInfo& info = source.FieldInfo(i);
        result->AddField(info.Name, info.FieldType, info.Width, info.Decimals);
    }
    const int unionSlot = source.FieldInfo(unionIndex).Slot;

    m_feedback.BeginStage(QStringLiteral("部分統合中..."));
    // Ends the busy stage once, as soon as the union is made, or when the
    // run leaves early.
    struct Stage {
        TGIS_Feedback& f;
        bool on = true;
        void release()
        {
            // Clears the flag before ending the stage, so the destructor does nothing after an
            // explicit release.
            if (std::exchange(on, false))
                f.EndStage();
        }
        ~Stage() { release(); }
    } busy{m_feedback};

    // First pass: the distinct values by their text form, first seen first.
    const auto snap = source.Snapshot();
    m_feedback.PassProgress(1, 0, source.GetLastUid());
    QHash<QString, int> index;
    // The pointers lead into snap, which must stay alive until the sums are done.
    std::vector<std::vector<const TGIS_Shape*>> groups;
    qint64 seen = 0;
    for (const TGIS_Shape& s : snap->Shapes) {
        const QVariant v = s.GetFieldBySlot(unionSlot);
        const QString key = GisFieldValueToText(v);
        auto it = index.find(key);
        if (it == index.end()) {
            // The size before the group is appended is the new group's position: the first value
            // gets 0, the next distinct one 1.
            it = index.insert(key, int(groups.size()));
            groups.emplace_back();
        }
        // A NULL has made its entry above but adds no shape to it.
        if (!v.isNull())
            groups[size_t(*it)].push_back(&s);
        if (++seen % 1024 == 0)
            m_feedback.PassProgress(1, seen, source.GetLastUid());
    }
    // The bar runs to the last uid while seen counts shapes, and the two can differ; this fills
    // it.
    m_feedback.PassProgress(1, source.GetLastUid(), source.GetLastUid());

    // Second pass: every group united on the workers.
    TToolPassFeedback fb(m_feedback, 2);
    TGIS_OverlayOptions options;
    options.Threads = p.Threads;
    options.Feedback = &fb;
    TGIS_UnionResult united = GisUnionGroups(groups, options);
    // The union is over; the sums below run outside the busy stage.
    busy.release();
    if (united.Status == TGIS_OverlayStatus::Cancelled) {
        clearPasses();
        return false;
    }
    if (united.Status == TGIS_OverlayStatus::Failed) {
        clearPasses();
        m_run.Fail(united.Error);
        return false;
    }
    // Looked up once for all groups. The -1 keeps the place of an unknown field, so that one index
    // serves both this list and p.SumFields.
    std::vector<int> sumSlots;
    for (const QString& f : p.SumFields) {
        const int i = source.FindField(f);
        sumSlots.push_back(i < 0 ? -1 : source.FieldInfo(i).Slot);
    }
    result->Lock();
    for (size_t g = 0; g < groups.size(); ++g) {
        // Position g means the same group in both lists. A group without shapes or without a
        // united shape gives no result shape.
        if (!united.Shapes[g] || groups[g].empty())
            continue;
        TGIS_Shape* added = result->AddShape(*united.Shapes[g], false);
        if (!added)
            continue;
        // Members share the text form of the value; the first one seen supplies the value itself.
        added->SetField(p.UnionField, groups[g].front()->GetFieldBySlot(unionSlot));
        for (size_t f = 0; f < sumSlots.size(); ++f) {
            if (sumSlots[f] < 0)
                continue;
            Sum sum;
            for (const TGIS_Shape* s : groups[g]) {
                if (!sum.add(s->GetFieldBySlot(sumSlots[f]))) {
                    // This exit lies inside the lock, so it has to unlock too. The half-filled
                    // result is dropped with its pointer.
                    result->Unlock();
                    clearPasses();
                    m_run.Fail(QStringLiteral("合計に使うフィールドの値が数値ではありません：%1（UID %2）")
                                            .arg(p.SumFields[int(f)])
                                            .arg(s->Uid()));
                    return false;
                }
            }
            added->SetField(p.SumFields[int(f)], sum.value());
        }
    }
    result->Unlock();
    m_map.Add(std::move(result));
    clearPasses();
    // Counts distinct values, not added shapes: values A, B and NULL count as 3.
    m_run.Info(QString::number(groups.size()) + QStringLiteral(" シェープファイルを作成しました."));
    return true;
}
