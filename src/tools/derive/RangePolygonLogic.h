#pragma once
// Range boxes without widgets: a grid of equal rectangles over an extent (the
// whole map, the visible part, or a layer's), rows from the top-left corner,
// the last column and row reaching past the right and lower edges, into a new
// in-memory polygon layer of the map.
//
// PlanRangePolygons checks the request and sizes the grid; it returns its
// refusal as a warning and shows no box. A grid of more than
// kRangeCellQuestionLimit cells is the user's to confirm (RangeGridQuestion)
// before CreateRangePolygons makes it.
//
// UI thread only (the map's layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QString>

class TGIS_LayerVector;
class TGIS_Map;

enum class TRangeExtentKind { WholeMap = 0, Visible = 1, Layer = 2 };

struct TRangePolygonRequest {
    TRangeExtentKind Kind = TRangeExtentKind::WholeMap;
    QString LayerText;                                 // "caption(name)" or the name
    QString Width = QStringLiteral("800");
    QString Height = QStringLiteral("600");
    QString OutputLayerName = QStringLiteral("_range_layer");
};

// Above this many cells the user is asked first.
inline constexpr qint64 kRangeCellQuestionLimit = 1000000;

// The layer name of a layer box text: the text after the first "(" with every
// ")" removed, or the text itself.
QString RangeLayerNameOfText(const QString& text);
// The cells the loop makes for the extent: columns and rows (each at least 1).
void RangeGridSize(const TGIS_Extent& extent, double width, double height, qint64& columns, qint64& rows);

// The grid of a request. Completed when it can be made; else its warning
// ("指定のレイヤーがありません", "幅を正しく指定してください",
// "高さを正しく指定してください", "範囲を取得できませんでした").
struct TRangeGrid : TToolRunResult {
    TGIS_Extent Extent;
    double Width = 0.0;
    double Height = 0.0;
    qint64 Columns = 0;
    qint64 Rows = 0;
};

// The visible extent is the view's (TRangeExtentKind::Visible); the whole map
// and the layers are the map's.
TRangeGrid PlanRangePolygons(const TGIS_Map& map, const TRangePolygonRequest& request,
                             const TGIS_Extent& visibleExtent);
// The question to ask before a grid of more than kRangeCellQuestionLimit
// cells ("%1 個の範囲ボックスを作成します。よろしいですか？"); empty for a smaller grid.
QString RangeGridQuestion(const TRangeGrid& grid);
// The new layer of the planned grid; null when the grid was refused or the
// layer could not be made.
TGIS_LayerVector* CreateRangePolygons(TGIS_Map& map, const TRangePolygonRequest& request,
                                      const TRangeGrid& grid);
