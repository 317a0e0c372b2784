#pragma once
// Helpers over a map viewer that nearly every tool uses: finding layers and legend
// groups by name, counting and listing the user's layers (system layers left out),
// filling combo boxes, the main window's system, scratch and highlight layers,
// and the random colour that stands out from the main map. What works on a map
// alone (classes, system and scratch layers of a map, colours, shape builders)
// is in brevantLibMap.h, which this header includes.
//
// Results are indexes into the viewer's layer list or group list (0-based), -1 for
// none. Lookups never fail loudly: they give -1, null or an empty text. UI thread only.

#include "shared/brevantLibMap.h"

#include <QString>
#include <QStringList>

class QComboBox;
class TGIS_HierarchyGroup;
class TGIS_ViewerWnd;

// ---- Layer lookup -----------------------------------------------------------------

// FindVectorLayer and CheckUserVectorLayer on the viewer's map.
int FindVectorLayer(TGIS_LayerVector*& layer, const TGIS_ViewerWnd& viewer, const QString& name,
                    TVectorLayerUse use = TVectorLayerUse::Edit);
// The first layer of any class whose name equals the text ignoring case.
int IndexOfLayer(const QString& name, const TGIS_ViewerWnd& viewer);
// The caption of the last layer whose name equals the text exactly; empty when none.
QString GetLayerCaption(const TGIS_ViewerWnd& viewer, const QString& name);
// 0 when the layer at the index is of a vector class and not a system layer, else -1.
int CheckUserVectorLayer(const TGIS_ViewerWnd& viewer, int index);
// The first group whose name equals the text exactly.
int IndexOfGroup(const QString& name, const TGIS_ViewerWnd& viewer);
// The first group whose name (caption) equals the text ignoring case; null when none.
TGIS_HierarchyGroup* FindGroup(const TGIS_ViewerWnd& viewer, const QString& name);
TGIS_HierarchyGroup* FindGroupByCaption(const TGIS_ViewerWnd& viewer, const QString& caption);
// The group found by FindGroup lists the layer (ignoring case).
bool GroupHasLayer(const TGIS_ViewerWnd& viewer, const QString& layerName, const QString& groupName);
// Shapes over the whole extent of the named layer, of any vector class; -1 when
// there is no such layer or it holds no shapes to walk (a raster).
int CountShapesInLayer(const TGIS_ViewerWnd& viewer, const QString& name);

// ---- Counts and lists ---------------------------------------------------------------

int CountUserLayers(const TGIS_ViewerWnd& viewer);
int CountUserVectorLayers(const TGIS_ViewerWnd& viewer);
int FirstUserVectorLayer(const TGIS_ViewerWnd& viewer);
// The same lists of the viewer's map (brevantLibMap.h).
int ListVectorLayerNames(QStringList& list, const TGIS_ViewerWnd& viewer,
                         TVectorLayerUse use = TVectorLayerUse::Edit);
int ListLayerDisplayNames(QStringList& list, bool captionFirst, const TGIS_ViewerWnd& viewer,
                          TVectorLayerUse use = TVectorLayerUse::Edit);
// Refill the combo: user vector layer names other than `excluded` (exact); pixel
// layers other than `excluded`; the named layer's fields in field order (nothing
// for an empty name).
void FillComboWithVectorLayers(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& excluded,
                               TVectorLayerUse use = TVectorLayerUse::Edit);
void FillComboWithPixelLayers(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& excluded);
void FillComboWithFields(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& layerName);

// ---- Selection and visibility -------------------------------------------------------

// With the viewer locked, deselects every shape of every non-pixel vector layer.
void DeselectAllVectorLayers(TGIS_ViewerWnd& viewer);
// Active of every user layer (system layers keep theirs) / every group of the main
// window's viewer, then a repaint.
void SetAllLayersActive(bool on);
void SetAllGroupsActive(bool on);

// ---- System, scratch and highlight layers -------------------------------------------

// The name is matched as IsSystemLayerName does; the viewer is not consulted.
bool IsSystemLayerName(const TGIS_ViewerWnd& viewer, const QString& name);

// The Ensure routines of a map, on the viewer's map under its update lock, and
// the highlight layers in the options' highlight colour, weight and
// transparency: 1 when the layer was made, 0 when it was there.
bool EnsureTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
bool EnsureSystemLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
int EnsureHiliteLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
int EnsureHatchedHiliteLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
int EnsureTransparentTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name);
void CreateTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const TGIS_ParamsSectionVector* params,
                     const QString& name);

// Empties every system layer of the main window's viewer, then repaints `viewer`.
void ClearSystemLayers(TGIS_ViewerWnd& viewer);
// A point mark in the junction layer (marker styles 0..7), the layer emptied first
// when clearFirst is 1.
void AddJunctionMark(TGIS_ViewerWnd& viewer, const TGIS_Point3D& point, int markerStyle, int markerSize,
                     TGIS_Color color, int clearFirst);
void ClearJunctionLayer(TGIS_ViewerWnd& viewer);

// ---- Colours ------------------------------------------------------------------------

// RandomColor against the main map's background (white without a main window).
TGIS_Color RandomColor();

// ---- Geometry on the screen ---------------------------------------------------------

// The vertex of the shape nearest to the screen point (in map units); false when
// the shape has none.
bool NearestVertexToScreenPoint(TGIS_Point3D& nearest, const TGIS_ViewerWnd& viewer, const TGIS_Shape& shape,
                                int screenX, int screenY);

// ---- User file store ------------------------------------------------------------------

class QLabel;
class SqliteQuery;

// Shows a picture of the user file store in the label. With a name or a table
// given, the query (its connection set) is first re-run on the table ("t_userfile"
// when only a name is given) for the rows whose FILENAME equals the name without
// case; else the query's current row is used. The row's FILEBIN decoded as JPEG
// gives 1, as PNG 2, as a Windows bitmap 3; a NULL blob, no row, or bytes none of
// the three reads clear the label and give -1.
int LoadPictureFromFileStore(QLabel* image, const QString& name, SqliteQuery& query, const QString& table);
