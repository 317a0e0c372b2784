#pragma once
// The search result list: the routines that fill the main window's list view
// ListViewSearch from ResultList and read it back, and the attribute search
// and shape registration that fill it. The searches, the selection tools and
// the imports share them.
//
// The list view has four columns: the layer name (the row's caption), the
// layer's caption, the shape's UID in decimal and the found value. The main
// window hands its list view (and its attribute page control, whose second
// page shows the list) to SetSearchResultsView once; before that, and after
// the view is destroyed, the routines fill nothing.
//
// UI thread only.

#include "shared/brevant_header.h"

#include <QString>

class QTabWidget;
class QTreeWidget;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

// The list view the routines fill, and the page control whose page 1 holds it
// (null leaves the page alone). Held weakly: a destroyed widget counts as none.
void SetSearchResultsView(QTreeWidget* list, QTabWidget* attributePages);
QTreeWidget* SearchResultsView();

// How long the list's hints stay: APP_HINTTIME, 60000 ms while a row's
// attribute hint is shown (ShowSearchListHint), back to APP_HINTTIME when the
// list is cleared.
int SearchListHintTime();
void SetSearchListHintTime(int milliseconds);

// Empties the list view and its hint; the hint time goes back to APP_HINTTIME.
void ClearSearchResults();
// Appends one row per entry of ResultList; captions from the viewer (the main
// viewer when none is given; empty captions without a viewer).
void ShowSearchResults();
void ShowSearchResults(const TGIS_ViewerWnd* viewer);
// Appends an entry per row of the list view (layer name, caption, UID and value
// from the columns), leaving out rows whose layer name or UID is empty.
void CollectSearchResults(TResultList& list);
// Drops every entry of ResultList.
void FreeSearchResults();

// Lists the shapes of the layer that meet the query (an SQL-where text of our
// query language; empty: every shape) in the list view, with the value of
// valueField (empty text for no field). The list is emptied first, whatever the
// outcome. Returns the number of hits; 0 with *error (Japanese) when the layer
// is not a vector layer of the viewer or the query cannot be used.
int SearchLayerAttributes(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& valueField,
                          const QString& query, QString* error = nullptr);
// Lists every shape of the layer with the value of its field "TAG" (the
// point-tag import calls it for each layer it reads).
void RegisterLayerShapes(TGIS_ViewerWnd& viewer, TGIS_LayerVector& layer);
