/*
 * Turns the edges of arc and polygon shapes from the requested layers into polygons on one output
 * layer. CreatePolygonsFromLines finds or makes that layer first, because its coordinate system
 * decides how the source shapes are converted. All shapes then go into a single TPolygonBuilder,
 * so edges from different layers can bound the same face, and the traced rings are written only
 * after the last layer has been read. Completed is set at the very end, and an early return leaves
 * a warning with its reason.
 */
#include "tools/derive/PolygonGenerationLogic.h"

#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"
#include "tools/ToolReport.h"
#include "tools/derive/PolygonGeneration.h"

#include <optional>

namespace {

// The default fill colour, for example, becomes "0:128:0", the text form handed to
// SetLayerAreaStyle.
QString rgbText(TGIS_Color c)
{
    return QStringLiteral("%1:%2:%3").arg(GisColorRed(c)).arg(GisColorGreen(c)).arg(GisColorBlue(c));
}

void styleNewLayer(TGIS_LayerVector& layer, const TCreatePolygonRequest& r)
{
    bool ok = false;
    // toInt takes whole numbers only, so "50%", "12.5" and an empty text all end as 50.
    int transparency = r.Transparency.trimmed().toInt(&ok);
    if (!ok)
        transparency = 50;
    std::optional<TGIS_ParamSize> width = TGIS_ParamSize::FromText(r.LineWidth.trimmed());
    // The width is dereferenced below without another check, so a text that cannot be parsed has
    // to be replaced here.
    if (!width)
        width = TGIS_ParamSize::FromText(QStringLiteral("SIZE:1pt"));
    // Both -1, from a combo box without a selection, and 8 become 0, which keeps the cast to
    // TGIS_BrushStyle within the known styles.
    const int pattern = (r.Pattern >= 0 && r.Pattern <= 7) ? r.Pattern : 0;
    layer.SetDefaultShapeType(TGIS_ShapeType::Polygon);
    SetLayerAreaStyle(layer, rgbText(r.FillColor), rgbText(r.OutlineColor), TGIS_BrushStyle(pattern));
    layer.Params().Area.OutlineWidth = *width;
    layer.SetTransparency(transparency);
}

} // namespace

QString PolygonDoneText(qint64 elapsedMs)
{
    return ToolDoneText(elapsedMs);
}

QString PolygonWarningFilePath()
{
    return ReportFilePathBesideProgram(kPolygonWarningFileName);
}

bool WritePolygonWarnings(const QString& path, const QStringList& lines)
{
    return WriteCp932Report(path, lines);
}

TCreatePolygonResult CreatePolygonsFromLines(TGIS_Map& map, const TCreatePolygonRequest& request,
                                             TGIS_Feedback& feedback)
{
    TCreatePolygonResult result;
    // Each status text starts a stage; the last one ends with the run.
    struct Stages {
        TGIS_Feedback& feedback;
        bool open = false;
        void next(const QString& text)
        {
            // The open stage is ended before the next begins, so stages follow one another and
            // never nest.
            if (open)
                feedback.EndStage();
            feedback.BeginStage(text);
            open = true;
        }
        // The destructor also covers the early returns. When the run stops before the first stage,
        // open is still false and no unmatched EndStage is sent.
        ~Stages()
        {
            if (open)
                feedback.EndStage();
        }
    } stages{feedback};

    TGIS_LayerVector* out = nullptr;
    // The result tells a new layer from one that was already there. An existing layer keeps its
    // style and coordinate system.
    const bool made = EnsureTempLayer(out, map, request.OutLayerName);
    if (!out || out->IsReadOnly()) {
        result.Warn(QStringLiteral("出力レイヤーを作成できませんでした：%1").arg(request.OutLayerName));
        return result;
    }
    result.Layer = out;
    if (made) {
        styleNewLayer(*out, request);
        if (!out->CS())
            out->SetCS(map.CS());
    }
    // This stays null when neither the layer nor the map has a system, and the shapes are then
    // used as they are.
    const TGIS_CSCoordinateSystemPtr target = out->CS() ? out->CS() : map.CS();

    TPolygonBuilder builder(request.RemoveDoublePoints, request.RemoveDoubleLines);
    QString lastName;
    for (const QString& name : request.LayerNames) {
        TGIS_LayerVector* layer = nullptr;
        // The output layer too gives its edges when it is ticked.
        if (FindVectorLayer(layer, map, name) < 0 || !layer)
            continue;
        lastName = layer->Name();
        stages.next(layer->Name() + QStringLiteral("線頂点を取得中..."));
        // A missing system on either side counts as equal, so such shapes go in unconverted.
        const bool sameCS = !target || !layer->CS() || layer->CS()->SameDefinition(*target);
        for (TGIS_Shape* shape : layer->Loop(layer->Extent())) {
            const TGIS_ShapeType type = shape->ShapeType();
            if (type != TGIS_ShapeType::Arc && type != TGIS_ShapeType::Polygon)
                continue;
            // Matching shapes are added directly, without the cost of a copy. Otherwise a
            // converted copy is added and freed at once, and a shape that gives no copy is left
            // out.
            if (sameCS) {
                builder.AddShape(*shape);
            } else if (std::unique_ptr<TGIS_Shape> copy = shape->CreateCopyCS(target)) {
                builder.AddShape(*copy);
            }
        }
    }
    stages.next(lastName + QStringLiteral("頂点インデック参照ブースターを作成中..."));

    stages.next(out->Name() + QStringLiteral("にポリゴンを作成しています..."));
    std::vector<TGeneratedPolygon> polygons;
    QString error;
    if (!builder.TraceRings(polygons, result.Warnings, &error)) {
        result.Warn(error);
        return result;
    }
    // The count is known only after tracing, so the progress starts here.
    feedback.Start(qint64(polygons.size()));
    result.Polygons =
        WriteGeneratedPolygons(*out, polygons, [&](int done, int) { ReportProgressAt(feedback, done); });
    out->RecalcExtent();
    // The segments, the polygons' outer rings and their holes go, each with its status.
    stages.next(QStringLiteral("ラインノードのメモリを解放中..."));
    builder = TPolygonBuilder(request.RemoveDoublePoints, request.RemoveDoubleLines);
    stages.next(QStringLiteral("ポリゴンノードのメモリを解放中..."));
    // Swapping with an empty temporary releases the memory, which clear() alone does not promise.
    // The front ring is the outer one; the holes go with the whole list below.
    for (TGeneratedPolygon& p : polygons)
        if (!p.Rings.empty())
            std::vector<TGIS_Point>().swap(p.Rings.front());
    stages.next(QStringLiteral("ホールノードのメモリを解放中..."));
    std::vector<TGeneratedPolygon>().swap(polygons);
    result.Completed = true;
    return result;
}
