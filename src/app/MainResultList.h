#pragma once
// The main window's handlers of the result list ListViewSearch: column sort,
// the double-click action, the row hint, highlighting every listed shape, and
// the totals list ListViewAggregate built from the listed shapes.
//
// Rows: column 0 the layer name, 1 the layer caption, 2 the UID in decimal, 3
// the value (the result-list routines of data/SearchResults fill them).
// UI thread only.

#include "kernel/GisTypes.h"

#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QTreeWidget;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

// Case-insensitive comparison by the locale; digits compare as text ("10" < "9").
int CompareSearchResultTexts(const QString& a, const QString& b);
// Sorts the rows ascending by the column (stable).
void SortSearchResults(QTreeWidget& list, int column);

// What a double click on a row does, by the item index of cmbDoWhenDoubleClick.
struct TSearchResultActions {
    // 0: the shape's attributes in the attribute tab.
    std::function<void(const QString& layer, TGIS_Uid uid)> showInfo;
    // 1, and after the jump of 2: select, highlight and flash.
    std::function<void(const QString& layer, TGIS_Uid uid)> select;
    // 2: centre on the shape at the scale text.
    std::function<void(const QString& layer, TGIS_Uid uid, const QString& scale)> jump;
};
// The double-click action box with its three items ("属性表示", "ハイライト&フラッシュ",
// "ジャンプ&ハイライト&フラッシュ", the last chosen), the jump scales ("1:100" to
// "1:100000", "1:1000" chosen) and the list's columns at their first widths
// (50, 70, 30, 80): what the search tab shows before, or without, a settings file.
void SetUpSearchResultControls(QComboBox& action, QComboBox& jumpScale, QTreeWidget& list);

// Nothing for an empty UID text or an action outside 0..2; a UID text that is not
// a number counts as 0.
void RunSearchResultDoubleClick(int action, const QString& layer, const QString& uidText, const QString& scale,
                                const TSearchResultActions& actions);

// "全てをハイライト": the hatched highlight layer SYSTEM_GENERAL_RESULTSERARCH is
// emptied and gets a copy of every listed shape, in row order; a row whose layer
// is not in the viewer shows "レイヤーが読み込まれていません" and ends the run (the
// copies made so far stay). Returns the number of copies.
int HiliteAllSearchResults(TGIS_ViewerWnd& viewer, const QTreeWidget& list);
// "検索結果を保存": the listed shapes, in row order, as shapefiles at the path:
// one file when they are all of one kind, else one per kind with "_point",
// "_line" or "_polygon" before the extension. Each copy has the fields LAYER,
// CAPTION, UID and VALUE (the row's texts). A row whose layer or shape is gone
// is skipped. The written paths, or false with the reason in `error`.
bool SaveSearchResults(TGIS_ViewerWnd& viewer, const QTreeWidget& list, const QString& path, QStringList* written,
                       QString* error);

// "全てをハイライトオフ".
void HiliteAllSearchResultsOff(TGIS_ViewerWnd& viewer);

// The hint of one shape: a line per field (all but GIS_LENGTH, GIS_AREA,
// GIS_SELECTED and GIS_HIDDEN) of the name, blanks up to the widest name's width
// in CP932 bytes plus two, ":" and the value; names and values trimmed of blanks
// and ideographic blanks; lines joined by carriage returns.
QString BuildSearchListHintText(const QList<std::pair<QString, QString>>& fieldValues);
// The fields of the layer's data set with the shape's values; empty when the shape is missing.
QList<std::pair<QString, QString>> ShapeFieldValues(TGIS_LayerVector& layer, TGIS_Uid uid);
// The hint of the selected row: shown for 60000 ms and kept as the list's hint;
// without a row, or for a UID that is not a number above 0, the hint is emptied
// and the hint time goes back to APP_HINTTIME.
void ShowSearchListHint(QTreeWidget& list, TGIS_ViewerWnd& viewer);

// One line of the totals list.
struct TAggregateEntry {
    QString name;
    int count = 0;
    double total = 0.0;
};
// For each (layer name, UID text) row in order: every numeric field of the layer
// (names other than ID and UID, upper-cased) and "_area" and "_length" count the
// row; a shape with a UID above 0 adds its field values, a line its length and a
// polygon its area (in metres where the layer's system allows). Rows of layers the
// viewer does not have add nothing.
QList<TAggregateEntry> CollectAggregates(const TGIS_ViewerWnd& viewer,
                                         const QList<std::pair<QString, QString>>& rows);
// Rebuilds the totals list from the result list: name, count, total with two decimals.
void RefreshAggregateList(const TGIS_ViewerWnd& viewer, const QTreeWidget& searchList, QTreeWidget& aggregateList);
