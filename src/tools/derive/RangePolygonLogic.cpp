/*
 * Plans a grid of equal cells over an extent and draws it as polygons. PlanRangePolygons settles
 * the extent, the cell size and the counts in a TRangeGrid, and the two later steps work from that
 * struct without measuring again. The number of cells the user confirms is therefore the number
 * the drawing loops aim for. Creation refuses a grid whose plan was not completed.
 */
#include "tools/derive/RangePolygonLogic.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"

#include <QLocale>

#include <cmath>
#include <optional>

namespace {

std::optional<double> positiveNumber(const QString& text)
{
    bool ok = false;
    // The user's locale is tried first and plain C notation second. The order matters: under a
    // German locale "1.000" is read as 1000, not as 1.
    double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

qint64 steps(double span, double step)
{
    // The loop's count: the first k >= 1 with start + k * step reaching the far edge.
    if (!(span > 0))
        return 1;
    // A span of 1000 with a step of 800 gives ceil(1.25) = 2 cells, and a span of 1600 gives
    // exactly 2. The division can round to either side of a whole number, so the two loops below
    // correct k by testing the products themselves.
    qint64 k = std::max<qint64>(1, qint64(std::ceil(span / step)));
    while (k > 1 && (k - 1) * step >= span)
        --k;
    while (k * step < span)
        ++k;
    return k;
}

} // namespace

QString RangeLayerNameOfText(const QString& text)
{
    // "Roads(road_1)" gives "road_1", while a text without a bracket is taken as the name itself.
    const int open = text.indexOf(QLatin1Char('('));
    if (open < 0)
        return text;
    return text.mid(open + 1).remove(QLatin1Char(')'));
}

void RangeGridSize(const TGIS_Extent& extent, double width, double height, qint64& columns, qint64& rows)
{
    columns = steps(extent.XMax - extent.XMin, width);
    rows = steps(extent.YMax - extent.YMin, height);
}

TRangeGrid PlanRangePolygons(const TGIS_Map& map, const TRangePolygonRequest& request,
                             const TGIS_Extent& visibleExtent)
{
    TRangeGrid grid;
    TGIS_Extent extent;
    switch (request.Kind) {
    case TRangeExtentKind::WholeMap: extent = map.Extent(); break;
    case TRangeExtentKind::Visible: extent = visibleExtent; break;
    case TRangeExtentKind::Layer: {
        TGIS_LayerVector* layer = nullptr;
        if (FindVectorLayer(layer, map, RangeLayerNameOfText(request.LayerText)) < 0 || !layer) {
            grid.Warn(QStringLiteral("指定のレイヤーがありません"));
            return grid;
        }
        extent = layer->Extent();
        break;
    }
    }
    const std::optional<double> height = positiveNumber(request.Height);
    const std::optional<double> width = positiveNumber(request.Width);
    if (!width) {
        grid.Warn(QStringLiteral("幅を正しく指定してください"));
        return grid;
    }
    if (!height) {
        grid.Warn(QStringLiteral("高さを正しく指定してください"));
        return grid;
    }
    // The comparisons are negated so that NaN is refused as well. An extent of zero width or
    // height passes and gets one column or row.
    if (!(extent.XMax >= extent.XMin) || !(extent.YMax >= extent.YMin) || !std::isfinite(extent.XMin) ||
        !std::isfinite(extent.YMax)) {
        grid.Warn(QStringLiteral("範囲を取得できませんでした"));
        return grid;
    }
    grid.Extent = extent;
    grid.Width = *width;
    grid.Height = *height;
    RangeGridSize(extent, *width, *height, grid.Columns, grid.Rows);
    grid.Completed = true;
    return grid;
}

QString RangeGridQuestion(const TRangeGrid& grid)
{
    // The product is formed in double, because two large qint64 counts could overflow before the
    // comparison.
    if (!(double(grid.Columns) * double(grid.Rows) > double(kRangeCellQuestionLimit)))
        return {};
    return QStringLiteral("%1 個の範囲ボックスを作成します。よろしいですか？").arg(grid.Columns * grid.Rows);
}

TGIS_LayerVector* CreateRangePolygons(TGIS_Map& map, const TRangePolygonRequest& request,
                                      const TRangeGrid& grid)
{
    if (!grid.Completed)
        return nullptr;
    const TGIS_Extent& extent = grid.Extent;
    const qint64 columns = grid.Columns, rows = grid.Rows;
    TGIS_LayerVector* layer = nullptr;
    CreateTempLayer(layer, map, nullptr, request.OutputLayerName);
    if (!layer)
        return nullptr;
    layer->SetDefaultShapeType(TGIS_ShapeType::Polygon);
    layer->SetDefaultDimension(TGIS_DimensionType::XYZ);
    layer->Params().Area.Color = GisColorFromRGB(0, 0, 255);
    layer->Params().Area.OutlineColor = GisColorFromRGB(0, 0, 0);
    // If the text could not be parsed, the layer would keep its own outline width.
    if (auto size = TGIS_ParamSize::FromText(QStringLiteral("size:2pt")))
        layer->Params().Area.OutlineWidth = *size;
    layer->SetTransparency(20);
    layer->SetCS(map.CS());
    layer->SetCodePage(932);
    // The lock spans all the insertions. A failed CreateShape leaves only the inner loop, so the
    // Unlock below is still reached.
    layer->Lock();
    for (qint64 r = 0; r < rows; ++r) {
        // Each position is computed from the corner rather than by repeated adding, so rounding
        // errors do not build up. With YMax 1000 and a height of 600, row 1 runs from 400 down to
        // -200.
        const double y = extent.YMax - double(r) * grid.Height;
        for (qint64 c = 0; c < columns; ++c) {
            const double x = extent.XMin + double(c) * grid.Width;
            TGIS_Shape* cell = layer->CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
            if (!cell)
                break;
            // The ring runs from the top-left corner to the right, down and back, and repeats its
            // first point to close.
            cell->AddPart();
            for (const TGIS_Point3D& p : {TGIS_Point3D{x, y, 0}, TGIS_Point3D{x + grid.Width, y, 0},
                                          TGIS_Point3D{x + grid.Width, y - grid.Height, 0}, TGIS_Point3D{x, y - grid.Height, 0},
                                          TGIS_Point3D{x, y, 0}})
                cell->AddPoint3D(p);
        }
    }
    layer->Unlock();
    layer->RecalcExtent();
    return layer;
}
