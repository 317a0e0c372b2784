#pragma once
// The checkable layer tree of the dialogs that work on several layers, and the
// search for shapes of zero length or area.
//
// UI thread only.

#include "shared/brevant_header.h"

#include <QList>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

// What each node of the layer tree stands for. The caller owns the list; a
// node's Qt::UserRole data is the index of its record in that list.
struct TLayerTreeEntry {
    QString LayerName;
    QString Caption;
    QString Query;
    QString Legend;
    // The layer's index in the viewer plus the nodes added before it in the same fill.
    int Position = 0;
    // Style sections of the layer's parameter list.
    int SectionCount = 0;
};
using TLayerTreeList = QList<TLayerTreeEntry>;

// Appends one unchecked, checkable node per user vector layer of the viewer, in
// viewer order, and one record per node to the list. The node text is
// "caption(name)", or the name when the two are equal. Nodes go beside the
// tree's selected node, at the top level when none is selected. Returns the
// number of nodes added.
int FillLayerTree(TLayerTreeList& list, QTreeWidget& tree, const TGIS_ViewerWnd& viewer);
// The same over the main window's viewer; nothing without one.
int FillLayerTree(TLayerTreeList& list, QTreeWidget& tree);
// The record of a node made by FillLayerTree; null for another node.
const TLayerTreeEntry* LayerTreeEntry(const TLayerTreeList& list, const QTreeWidgetItem* item);

// The rows of every arc of exactly zero length and every polygon of exactly
// zero area among the shapes that meet the query: layer name, UID, centroid,
// and the centroid as "X,Y" with two decimals. Other shape types are never
// rows. An unusable query gives no rows and its message in *error.
TResultList FindLengthZeroElements(const TGIS_LayerVector& layer, const QString& query, QString* error = nullptr);
// Shows those rows in the main window's result list (the list is emptied
// first; the page turns only when something was found) and returns their number.
int SearchLengthZeroElements(const TGIS_LayerVector& layer, const QString& query);
// The same for a vector layer of the main viewer found by name (ignoring case);
// 0 when there is no such layer.
int SearchLengthZeroElements(const QString& layerName, const QString& query);
