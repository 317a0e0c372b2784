#pragma once
// The current shape of the main viewer, remembered by layer name and UID in
// brevant_setting (CURRENT_ELEMENT_LAYERNAME, CURRENT_ELEMENT_UID), never as an
// object; and the shape routines of the main window built on it: the shape panel,
// selecting and jumping by UID or query, the point marker for degenerate shapes,
// the highlight copy of search hits, the work layers and the selection reset.
//
// Every routine that locks a viewer unlocks it on every path. UI thread only.

#include "kernel/GisTypes.h"

#include <QString>

class TGIS_Shape;
class TGIS_ViewerWnd;

// The shape of the main viewer named by the state record; null when the layer or
// the shape is gone (never an error).
TGIS_Shape* GetCurrentShape();
void SetCurrentShape(const TGIS_Shape& shape);
void ClearCurrentShape();

// The main window's shape panel: caption and name, "XYZ = …" or "XY = …" of the
// first point, the attributes, and the edit button for layers the system edits.
void ShowShapeInfo(const TGIS_Shape& shape);
void ShowShapeInfoByUID(TGIS_ViewerWnd& viewer, const QString& layerName, TGIS_Uid uid);
// Empties the shape panel: the three edits and the attributes.
void ClearShapeInfo();

// The red 50 % circle marker of 15 pixels at the point, alone in its system layer.
void MarkPointShape(TGIS_ViewerWnd& viewer, const TGIS_Point& point);

// Selects the shape (others keep their selection) and makes it current; a line
// of length 0 or an area of area 0 is marked by its centroid. flash: 1 flashes
// the shape twice, 10 ms a step, from the event loop; it ends selected.
void SelectShapeByUID(TGIS_ViewerWnd& viewer, const QString& layerName, TGIS_Uid uid, int flash);
// Deselects the layer, centres on the shape (at the scale text when given) and
// selects it; the current shape stays.
void JumpToShapeByUID(TGIS_ViewerWnd& viewer, const QString& layerName, TGIS_Uid uid, const QString& scale);
// The first shape of the layer matching the query. mode "": its extent grown by a
// quarter; "CENTER": centred; "NOZOOM" or any other text: no move; a text with
// "SCALE:": scale "1:<text after the first ':'>" and centred. keepSelection 0
// selects it. Its UID, or -1 when the layer or the shape is missing.
TGIS_Uid JumpToShapeByQuery(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& query,
                            int keepSelection, const QString& mode);

// Margins w/4 and h/4 (100 map units each when w or h is 0).
TGIS_Extent GrowExtentByQuarter(const TGIS_Extent& extent);

// The shapes of the result list copied into the highlight layer.
void HighlightSearchResult(TGIS_ViewerWnd& viewer);
void ZoomToCurrentShape(TGIS_ViewerWnd& viewer);
void ShowCurrentShapeLayerProperties();
// Empties the traced line, the point marker and the highlight layer.
void ClearWorkLayers(TGIS_ViewerWnd& viewer);
// Ends editing, forgets the current shape, deselects and empties the system
// layers, and clears the shape panel.
void ResetSelectionState();
// One vertex fewer in the traced line (never below one).
void RemoveLastTraceVertex(TGIS_ViewerWnd& viewer);

// The messages.
QString LayerNotLoadedMessage(const QString& layerName);
inline const QString kNoFewerVerticesMessage = QStringLiteral("これ以上は頂点を減らすことができません");
