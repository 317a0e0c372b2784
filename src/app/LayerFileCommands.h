#pragma once
// The layer panel's and the file menu's layer file commands: open vector and
// raster files, close the layer selected in the legend, save a layer as a
// shapefile. They act on the main window (frmMain). UI thread only.

#include <QString>

class TGIS_LayerVector;

// A multi-select open dialog, then AddLayerFromFile per chosen file in order;
// a file that fails is reported by name and the next one opens.
void OpenVectorFiles();

// Saves the selected layer when it is modified and writable, then closes it. A
// layer whose save fails stays open (its edits would be lost) and the user is
// told; with nothing selected "先に対象を選択してから実行してください". The data
// panel's records are closed with it.
void CloseCurrentLayer();

// SaveLayerAsShape for the layer selected in the legend; "レイヤー保存に失敗" on failure.
void SaveCurrentLayerAsShape();
// Exports the shapes of the layer matching the query (empty: all) into a new
// shapefile in code page 932. Without a file name a dialog asks (cancel: true,
// nothing done); a chosen name ending in ")" loses it. Writing onto the layer's
// own file is refused. The new file carries the layer's system (".prj", when
// it has one) and its encoding (".cpg"). False with *error when nothing was written.
bool SaveLayerAsShape(TGIS_LayerVector& layer, const QString& fileName, const QString& query,
                      QString* error = nullptr);

// Deletes, when they exist, the shapefile's ".cpg", ".bak" and ".prj" and,
// unless keepFieldAlias, its ".shp.fld".
void DeleteShapeSideFiles(const QString& shapefile, bool keepFieldAlias);

// "a.shp)" -> "a.shp": the name the save dialog gave, without a trailing ")".
QString TrimClosingParenthesis(const QString& fileName);

// The open dialog's filter: the extensions AddLayerFromFile reads, and all files.
QString VectorFileFilter();
