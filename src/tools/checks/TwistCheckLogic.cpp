/*
 * Runs the polygon checks over the listed layers and gathers finding lines, warnings and the stop
 * flag in one result. RunCheckTwistChecks first prepares the error layer, then either hands the
 * layers one by one to a checker or copies their polygons into a local layer and checks that once.
 * The checker writes through pointers held in its context, so the result and the error layer have
 * to stay in place until the last check is over. RunCheckTwistIntoFile adds the writing of the
 * list on top.
 */
#include "tools/checks/TwistCheckLogic.h"

#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"
#include "tools/ToolReport.h"

#include <QLocale>

#include <optional>

namespace {

// Colon-separated decimal parts without alpha: QColor(0, 128, 0) becomes "0:128:0".
QString rgbText(const QColor& c)
{
    return QStringLiteral("%1:%2:%3").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Follows the user's locale, so "0,5" is one half where the comma is the decimal sign. Empty or
// unreadable text gives nullopt, which keeps it apart from a typed 0.
std::optional<double> localeNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (ok)
        return v;
    return std::nullopt;
}

// Whole numbers only: "3" is read, "3.5" gives nullopt.
std::optional<int> localeInteger(const QString& text)
{
    bool ok = false;
    const int v = QLocale().toInt(text.trimmed(), &ok);
    if (ok)
        return v;
    return std::nullopt;
}

// The limits of the ticked boxes; nullopt when a ticked one is not a number.
std::optional<TCheckOptions> optionsWithLimits(const TCheckTwistParams& p)
{
    // Limits already present in p.Options are dropped: an unticked box leaves 0, and its text is
    // not read, so bad text there does no harm.
    TCheckOptions o = p.Options;
    o.SmallArea = o.ShortSegment = 0.0;
    o.FewVertices = 0;
    if (p.SmallAreaOn) {
        const auto v = localeNumber(p.SmallArea);
        if (!v)
            return std::nullopt;
        o.SmallArea = *v;
    }
    if (p.ShortSegmentOn) {
        const auto v = localeNumber(p.ShortSegment);
        if (!v)
            return std::nullopt;
        o.ShortSegment = *v;
    }
    if (p.FewVerticesOn) {
        const auto v = localeInteger(p.FewVertices);
        if (!v)
            return std::nullopt;
        o.FewVertices = *v;
    }
    return o;
}

// Null when no name is given or no layer could be had; the run then goes on with the list alone.
TGIS_LayerVector* errorLayerFor(TGIS_Map& map, const TCheckTwistParams& p)
{
    if (p.OutLayerName.isEmpty())
        return nullptr;
    TGIS_LayerVector* layer = nullptr;
    // False with a layer set means the layer was already on the map: its shapes go, its style
    // stays, and the styling below is skipped.
    if (!EnsureTempLayer(layer, map, p.OutLayerName) && layer) {
        layer->RevertShapes();
        return layer;
    }
    if (!layer)
        return nullptr;
    // Patterns outside 0 to 7 fall back to 0 before the cast to the enum, so 9 gives 0.
    const int pattern = p.Pattern >= 0 && p.Pattern <= 7 ? p.Pattern : 0;
    SetLayerAreaStyle(*layer, rgbText(p.FillColor), rgbText(p.OutlineColor), TGIS_BrushStyle(pattern));
    if (const auto width = TGIS_ParamSize::FromText(p.LineWidth.trimmed()))
        layer->Params().Area.OutlineWidth = *width;
    // Text that is not a whole number leaves the layer's transparency as it is; the width above is
    // treated the same way.
    bool ok = false;
    const int transparency = p.Transparency.trimmed().toInt(&ok);
    if (ok)
        layer->SetTransparency(transparency);
    return layer;
}

// The busy stage of a run, ended however the run ends.
struct TwistStage {
    TGIS_Feedback& feedback;
    explicit TwistStage(TGIS_Feedback& f) : feedback(f) { feedback.BeginStage(kTwistTitle); }
    ~TwistStage() { feedback.EndStage(); }
    // A copy would end the same stage a second time.
    TwistStage(const TwistStage&) = delete;
    TwistStage& operator=(const TwistStage&) = delete;
};

} // namespace

TCheckTwistResult RunCheckTwistChecks(TGIS_Map& map, const TCheckTwistParams& params,
                                      TGIS_Feedback& feedback, const TCheckTwistStatus& statusText)
{
    TCheckTwistResult result;
    const TwistStage stage(feedback);
    auto status = [&](const QString& text) {
        if (statusText)
            statusText(text);
    };
    status(QStringLiteral("検査用レイヤーを初期化中....."));
    TGIS_LayerVector* errorLayer = errorLayerFor(map, params);

    // The checker reports before each shape (its UID of the last UID); the
    // feedback says when that is due.
    auto progress = [&](qint64 position, qint64 maximum) {
        // The total is restarted only when the checker's maximum differs from the one already set.
        if (maximum != feedback.Total())
            feedback.Start(maximum);
        // Returning false tells the caller to stop, and Stopped keeps that for the layer loop and
        // for done().
        if (!ReportProgressAt(feedback, position)) {
            result.Stopped = true;
            return false;
        }
        return true;
    };
    auto startLayer = [&](const TGIS_LayerVector& layer) {
        feedback.Start(layer.GetLastUid());
        return progress(0, layer.GetLastUid());
    };

    TCheckContext ctx;
    ctx.Errors = &result.Lines;
    ctx.ErrorLayer = errorLayer;
    ctx.ViewerCS = map.CS();
    ctx.DisplayDecimals = params.DisplayDecimals;

    // The IsVector test guards the cast; a missing layer and one of another kind both give null.
    auto vectorLayer = [&](const QString& name) -> TGIS_LayerVector* {
        TGIS_Layer* l = map.Get(name);
        return l && l->IsVector() ? static_cast<TGIS_LayerVector*>(l) : nullptr;
    };
    // With node 7 of 12 ticked as third layer (i = 2) the text is "7/12"; if NodeNumbers is too
    // short, the position counts instead and gives "3/12".
    auto statusOf = [&](int i) {
        status(QStringLiteral("%1/%2").arg(i < params.NodeNumbers.size() ? params.NodeNumbers[i] : i + 1)
                   .arg(params.NodeCount));
    };
    // Empties result, so it has to be the last step of a run. Warnings do not affect Completed,
    // only a stop does.
    auto done = [&result]() -> TCheckTwistResult {
        result.Completed = !result.Stopped;
        return std::move(result);
    };

    if (params.Mode != 1) {
        TPolygonChecker checker(ctx);
        for (int i = 0; i < params.Layers.size() && !result.Stopped; ++i) {
            statusOf(i);
            TGIS_LayerVector* layer = vectorLayer(params.Layers[i]);
            // The error layer was emptied above and holds only what this run found.
            if (layer && layer == errorLayer)
                continue;
            // Read per layer, so a bad limit warns once for each layer reached; the merged run
            // below warns once in all.
            const std::optional<TCheckOptions> options = optionsWithLimits(params);
            if (!layer || !options) {
                result.Warn(kTwistLayerFailed);
                continue;
            }
            if (!startLayer(*layer))
                break;
            if (checker.CheckLayer(*layer, *options, progress) == TPolygonChecker::TLayerRun::BadQuery)
                result.Warn(kTwistLayerFailed);
        }
        return done();
    }

    // Merged: the polygons of every listed layer in the map's system, in one
    // layer of the run's own; the lines name the source shapes' UIDs.
    TGIS_LayerVector all;
    all.SetName(QStringLiteral("_CHECKTWISTALL"));
    all.Open();
    all.SetCS(map.CS());
    all.SetCodePage(932);
    all.SetDefaultShapeType(TGIS_ShapeType::Polygon);
    // Both tables are indexed by the UID in the merged layer; slot 0 is a filler. A shape added as
    // UID 5 grows them to 6 entries. Resizing to the newest UID relies on UIDs that rise, since a
    // smaller one would cut off later entries.
    std::vector<TGIS_Uid> sourceUid{0};
    std::vector<QString> sourceLayer{QString()};
    for (int i = 0; i < params.Layers.size(); ++i) {
        statusOf(i);
        TGIS_LayerVector* layer = vectorLayer(params.Layers[i]);
        // The null test comes first: without an error layer, a layer that was not found would
        // equal it and be passed over with no warning.
        if (layer && layer == errorLayer)
            continue;
        if (!layer) {
            result.Warn(kTwistLayerFailed);
            continue;
        }
        all.ImportStructure(*layer);
        bool failed = false;
        for (TGIS_Shape* shape : layer->Loop(layer->Extent())) {
            if (shape->ShapeType() != TGIS_ShapeType::Polygon)
                continue;
            std::unique_ptr<TGIS_Shape> copy = shape->CreateCopyCS(map.CS());
            TGIS_Shape* added = copy ? all.AddShape(*copy, true) : nullptr;
            if (!added) {
                // The remaining shapes are still merged, and the layer warns once however many of
                // its shapes failed.
                failed = true;
                continue;
            }
            sourceUid.resize(size_t(added->Uid()) + 1, 0);
            sourceUid[size_t(added->Uid())] = shape->Uid();
            sourceLayer.resize(sourceUid.size());
            sourceLayer[size_t(added->Uid())] = layer->Name();
        }
        if (failed)
            result.Warn(kTwistLayerFailed);
    }
    // Turns a merged shape back into its source UID; shapes of other layers, or beyond the table,
    // keep their own. The tables and the merged layer are captured by reference and must outlive
    // the checker.
    ctx.ReportedUid = [&sourceUid, &all](const TGIS_Shape& s) {
        return s.Layer() == &all && size_t(s.Uid()) < sourceUid.size() ? sourceUid[size_t(s.Uid())] : s.Uid();
    };
    ctx.ReportedLayer = [&sourceLayer, &all](const TGIS_Shape& s) {
        if (s.Layer() == &all && size_t(s.Uid()) < sourceLayer.size())
            return sourceLayer[size_t(s.Uid())];
        return s.Layer() ? s.Layer()->Name() : QString();
    };
    const std::optional<TCheckOptions> options = optionsWithLimits(params);
    if (!options) {
        result.Warn(kTwistLayerFailed);
        return done();
    }
    TPolygonChecker checker(ctx);
    // A stop at the start skips the check and adds no warning; Stopped alone records it.
    if (startLayer(all) &&
        checker.CheckLayer(all, *options, progress) == TPolygonChecker::TLayerRun::BadQuery)
        result.Warn(kTwistLayerFailed);
    return done();
}

TCheckTwistResult RunCheckTwistIntoFile(TGIS_Map& map, const TCheckTwistParams& params,
                                        const QString& reportFile, TGIS_Feedback& feedback)
{
    TCheckTwistResult result = RunCheckTwistChecks(map, params, feedback);
    // A stopped run with no findings leaves the list empty, since the unchecked rest may hold
    // errors.
    if (result.Lines.isEmpty() && !result.Stopped)
        result.Lines << kTwistNoErrors;
    // Also written after a stop, with the findings so far. A failed write only adds a warning; the
    // lines stay in the result.
    if (!WriteCheckTwistReport(reportFile, result.Lines))
        result.Warn(CheckTwistWriteFailedText(reportFile));
    return result;
}

bool WriteCheckTwistReport(const QString& path, const QStringList& lines)
{
    return WriteCp932Report(path, lines);
}

QString CheckTwistReportPath()
{
    return ReportFilePathBesideProgram(kTwistReportFileName);
}

QString CheckTwistDoneText(qint64 elapsedMs)
{
    return ToolDoneText(elapsedMs);
}

QString CheckTwistWriteFailedText(const QString& path)
{
    return QStringLiteral("ファイルを書き込めませんでした：%1").arg(path);
}
