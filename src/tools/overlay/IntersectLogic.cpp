/*
 * Intersects two vector layers of a map and adds the pieces as a new layer that carries the fields
 * of both and three areas. Run goes through runSteps, which checks the parameters, has
 * intersectLayers build the layer, saves it if asked and gives it to the map. intersectLayers
 * hands the kernel two lists of shape pointers that keep the positions of the layers' snapshots;
 * each piece comes back with those positions, and through them finds its source shapes again.
 * Snapshots and reprojected copies therefore have to live until the last piece is written.
 */
#include "tools/overlay/IntersectLogic.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisOverlay.h"
#include "tools/overlay/ClipLogic.h"

#include <QFileInfo>

#include <cmath>
#include <utility>

namespace {

TGIS_ShapeType outputShapeType(const QString& word)
{
    if (word == QLatin1String("POINT"))
        return TGIS_ShapeType::Point;
    if (word == QLatin1String("LINE"))
        return TGIS_ShapeType::Arc;
    // Any other word means polygon. The choice of ip.Output in intersectLayers falls back the same
    // way, and the two must agree.
    return TGIS_ShapeType::Polygon;
}

// Turns NaN and infinity into 0, so that the area fields get a finite number.
double areaOrZero(double a)
{
    return std::isfinite(a) ? a : 0.0;
}

// Written by position: 0 takes the input shape's area, 1 the overlay shape's, 2 the piece's own.
const char* const kAreaFields[3] = {"vdainsqmt", "vdaovsqmt", "vdaptsqmt"};

} // namespace

// Two polygon layers give POINT, LINE and POLYGON; a line and a polygon layer give POINT and LINE;
// with a point layer on either side only POINT is left.
QStringList intersectOutputTypes(TGIS_ShapeType input, TGIS_ShapeType overlay)
{
    QStringList out{QStringLiteral("POINT")};
    const bool anyPoint = input == TGIS_ShapeType::Point || overlay == TGIS_ShapeType::Point;
    const bool bothPolygon = input == TGIS_ShapeType::Polygon && overlay == TGIS_ShapeType::Polygon;
    const bool anyArc = input == TGIS_ShapeType::Arc || overlay == TGIS_ShapeType::Arc;
    if (!anyPoint && (anyArc || bothPolygon))
        out << QStringLiteral("LINE");
    if (bothPolygon)
        out << QStringLiteral("POLYGON");
    return out;
}

// Fills output only on success; on false it is null, and error, if given, holds the reason.
bool TIntersectLogic::intersectLayers(const TGIS_LayerVector& input, const TGIS_LayerVector& overlay,
                                      const TIntersectParams& p, std::unique_ptr<TGIS_LayerVector>& output,
                                      QString* error)
{
    output.reset();
    const QString name = input.Name() + QLatin1Char('_') + overlay.Name() + QStringLiteral("_intersect");
    // A repeated run replaces its earlier result. The name is longer than either layer's own, so
    // this cannot delete a layer being read.
    if (m_map.Get(name))
        m_map.Delete(name);
    auto out = std::make_unique<TGIS_LayerVector>();
    out->SetName(name);
    out->SetCS(input.CS());
    out->Open();
    out->SetDefaultShapeType(outputShapeType(p.OutputType));
    // The input's fields go in first and keep their names; it is the overlay's that give way.
    out->ImportStructure(input);

    // Overlay fields whose names the input already uses get the output's
    // unique variant; their values then go by the name pairs of every overlay field.
    QList<QPair<QString, QString>> pairs;
    // Pairs stay empty without a clash. If both layers have NAME and the overlay also has CODE,
    // NAME is paired with a new unique name and CODE with itself.
    bool collides = false;
    for (const TGIS_FieldInfo& f : overlay.Fields())
        collides = collides || input.FindField(f.Name) >= 0;
    if (collides) {
        for (const TGIS_FieldInfo& f : overlay.Fields()) {
            QString target = f.Name;
            if (input.FindField(f.Name) >= 0) {
                target = out->GetUniqueFieldName(f.Name);
                // Only clashing fields are added here, under their new names; the others come with
                // the overlay's structure below.
                out->AddField(target, f.FieldType, f.Width, f.Decimals);
            }
            pairs.append({f.Name, target});
        }
    }
    out->ImportStructure(overlay);
    for (const char* area : kAreaFields)
        if (out->FindField(QLatin1String(area)) < 0)
            out->AddField(QLatin1String(area), TGIS_FieldType::Float, 10, 4);

    const auto inSnap = input.Snapshot();
    const auto ovSnap = overlay.Snapshot();
    std::vector<const TGIS_Shape*> inputs;
    inputs.reserve(inSnap->Shapes.size());
    // A null holds the place of an unselected shape, so a position here is also one in the
    // snapshot.
    for (const TGIS_Shape& s : inSnap->Shapes)
        inputs.push_back(!p.InputOnlySelected || s.IsSelected() ? &s : nullptr);

    // The overlay in the input's coordinate system.
    const TGIS_CSCoordinateSystemPtr inCS = input.CS();
    const TGIS_CSCoordinateSystemPtr ovCS = overlay.CS();
    // If either layer has no coordinate system, the overlay's coordinates are used as they stand.
    const bool reproject = inCS && ovCS && !inCS->SameDefinition(*ovCS);
    // Owns the reprojected copies, while overlays only points to them. Growth of this vector moves
    // the owning pointers, not the shapes, so the plain pointers hold.
    std::vector<std::unique_ptr<TGIS_Shape>> moved;
    std::vector<const TGIS_Shape*> overlays;
    overlays.reserve(ovSnap->Shapes.size());
    for (const TGIS_Shape& s : ovSnap->Shapes) {
        if (p.OverlayOnlySelected && !s.IsSelected()) {
            overlays.push_back(nullptr);
            continue;
        }
        if (!reproject) {
            overlays.push_back(&s);
            continue;
        }
        const TGIS_Shape* own = overlay.GetShape(s.Uid());
        std::unique_ptr<TGIS_Shape> copy = own ? own->CreateCopyCS(inCS) : nullptr;
        // One shape that cannot be converted ends the run, instead of going missing from the
        // result unnoticed.
        if (!copy) {
            if (error)
                *error = QStringLiteral("座標系を変換できませんでした（UID %1）").arg(s.Uid());
            return false;
        }
        overlays.push_back(copy.get());
        moved.push_back(std::move(copy));
    }

    TGIS_IntersectParams ip;
    ip.Output = p.OutputType == QLatin1String("POINT")  ? TGIS_IntersectOutput::Point
                : p.OutputType == QLatin1String("LINE") ? TGIS_IntersectOutput::Line
                                                        : TGIS_IntersectOutput::Polygon;
    ip.InputType = input.DefaultShapeType();
    ip.OverlayType = overlay.DefaultShapeType();
    TGIS_OverlayOptions options;
    options.Threads = p.Threads;
    options.Feedback = &m_feedback;
    m_feedback.BeginStage(QStringLiteral("インターセクト中..."));
    TGIS_IntersectResult r = GisIntersectShapes(inputs, overlays, ip, options);
    // Any status but Done ends here, a stop by the user included. The stage has to be ended on
    // this way out as well.
    if (r.Status != TGIS_OverlayStatus::Done) {
        m_feedback.EndStage();
        if (error)
            *error = r.Error;
        return false;
    }

    // Points where lines or outlines meet have no area to report; all three fields get 0.
    const bool crossings = ip.Output == TGIS_IntersectOutput::Point && ip.InputType != TGIS_ShapeType::Point &&
                           ip.OverlayType != TGIS_ShapeType::Point;
    // -1 marks an area not measured yet. A shape cut into five pieces is measured once and then
    // read from here four times.
    std::vector<double> inArea(inputs.size(), -1.0), ovArea(overlays.size(), -1.0);
    out->Lock();
    for (const TGIS_IntersectPiece& piece : r.Pieces) {
        TGIS_Shape* added = out->AddShape(*piece.Shape, false);
        if (!added)
            continue;
        // The piece gives only positions; the uid at that position leads to the layer's own shape,
        // which supplies the field values.
        const TGIS_Shape* a = input.GetShape(inSnap->Shapes[size_t(piece.Input)].Uid());
        const TGIS_Shape* b = overlay.GetShape(ovSnap->Shapes[size_t(piece.Overlay)].Uid());
        if (a)
            added->CopyFields(*a);
        if (b) {
            if (!pairs.isEmpty()) {
                // Goes by the pairs so that a clashing overlay value lands in its renamed field
                // and the input's value stays.
                for (const auto& [from, to] : pairs)
                    added->SetField(to, b->GetField(from));
            } else {
                added->CopyFields(*b);
            }
        }
        double va = 0, vo = 0, vp = 0;
        if (!crossings) {
            // Areas of the shapes as they were intersected, in the input's system.
            double& ia = inArea[size_t(piece.Input)];
            if (ia < 0)
                ia = piece.InputAsOutline ? 0.0 : areaOrZero(GisShapeAreaCS(*inputs[size_t(piece.Input)], inCS.get()));
            double& oa = ovArea[size_t(piece.Overlay)];
            // Measures the entry of overlays, which is the reprojected copy if there is one, so
            // both areas are in the input's system.
            if (oa < 0)
                oa = piece.OverlayAsOutline ? 0.0
                                            : areaOrZero(GisShapeAreaCS(*overlays[size_t(piece.Overlay)], inCS.get()));
            va = ia;
            vo = oa;
            vp = areaOrZero(added->AreaCS());
        }
        // Written after the field copies, so that areas copied from a source layer do not remain.
        added->SetField(QLatin1String(kAreaFields[0]), va);
        added->SetField(QLatin1String(kAreaFields[1]), vo);
        added->SetField(QLatin1String(kAreaFields[2]), vp);
    }
    out->Unlock();
    m_feedback.EndStage();
    output = std::move(out);
    return true;
}

TToolRunResult TIntersectLogic::Run(const TIntersectParams& p)
{
    return RunToolSteps(m_run, [&] { return runSteps(p); });
}

bool TIntersectLogic::runSteps(const TIntersectParams& p)
{
    // Two empty choices are equal too and end here, before the messages about a missing layer.
    if (p.InputLayer == p.OverlayLayer) {
        m_run.Info(QStringLiteral("異なるレイヤーを指定してください"));
        return false;
    }
    TGIS_LayerVector* input = vectorLayerNamed(&m_map, p.InputLayer);
    if (!input) {
        m_run.Info(QStringLiteral("対象レイヤーが指定されていません"));
        return false;
    }
    TGIS_LayerVector* overlay = vectorLayerNamed(&m_map, p.OverlayLayer);
    if (!overlay) {
        m_run.Info(QStringLiteral("オーバーレイレイヤーが指定されていません"));
        return false;
    }
    // The path matters only when saving; an existing file is refused before the work, not after
    // it.
    if (p.Save && !p.Path.isEmpty() && QFileInfo::exists(p.Path)) {
        m_run.Info(QStringLiteral("出力レイヤーは既に存在しています"));
        return false;
    }
    if (p.OutputType.isEmpty()) {
        m_run.Info(QStringLiteral("出力タイプを指定してください"));
        return false;
    }
    std::unique_ptr<TGIS_LayerVector> output;
    QString why;
    if (!intersectLayers(*input, *overlay, p, output, &why)) {
        QString text = QStringLiteral("インターセクト処理に失敗しました");
        if (!why.isEmpty())
            text += QLatin1Char('\n') + why;
        m_run.Fail(text);
        return false;
    }
    if (p.Save) {
        QString err;
        // A failed save is reported but does not end the run: the layer still goes to the map. The
        // code below relies on output holding a layer either way.
        if (!saveLayerAs(&m_map, output, p.Path, true, &err)) {
            QString text = QStringLiteral("%1 - 保存に失敗しました").arg(p.Path);
            if (!err.isEmpty())
                text += QLatin1Char('\n') + err;
            m_run.Info(text);
        }
    }
    // Has to come before the layer is handed over, which leaves output null. An empty layer is
    // still added, and the run counts as completed.
    if (!output->FindFirst())
        m_run.Info(QStringLiteral("%1 - 出力図形はありませんでした（空です）").arg(output->Name()));
    m_map.Add(std::move(output));
    m_run.Info(QStringLiteral("処理完了"));
    return true;
}
