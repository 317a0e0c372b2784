#pragma once
// The three tool modes of the element-selection window:
//  - MULTI_SELECT: a dragged circle or rectangle (or a circle of fixed radius or
//    diameter around the press) selects every shape that meets it, and the hits
//    go to the main window's result list;
//  - AUTO_SELECT (direct selection): a click lists the candidates around it, a
//    drag lists every shape meeting the dragged rectangle in the candidate grid
//    and highlights them;
//  - SET_SELECTTOLERANCE: a dragged square sets the candidate tolerance
//    editLocatePrecEx to half its width.
//
// The main viewer's event table calls the handlers for every event; each acts
// only in its own mode. The drag lives in brevant_setting (oldPos1 anchor,
// oldPos2 corner, oldRadius circle radius, all in pixels) with one click
// counter per mode: 0 waiting for the press, 1 dragging. UI thread only.

#include "shared/ViewerEventBus.h"

#include <QPoint>

class TGIS_LayerVector;
class TGIS_Renderer;
class TGIS_ViewerWnd;

void MultiSelectMouseDown(ToolEvent& ev);
void MultiSelectMouseMove(ToolEvent& ev);
void MultiSelectMouseUp(ToolEvent& ev);
void MultiSelectPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);

void AutoSelectMouseDown(ToolEvent& ev);
void AutoSelectMouseMove(ToolEvent& ev);
void AutoSelectMouseUp(ToolEvent& ev);
void AutoSelectPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);

void ToleranceMouseDown(ToolEvent& ev);
void ToleranceMouseMove(ToolEvent& ev);
void ToleranceMouseUp(ToolEvent& ev);
void TolerancePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);

// The drag selection's search in one layer (by viewer index): the hits are
// selected and appended to ResultList. `release` is the pixel of the release.
void CollectShapesInFigure(TGIS_ViewerWnd& viewer, int layerIndex, const QPoint& release);
// The direct selection's search in one layer: candidates meeting the rectangle
// from oldPos1 to the release pixel go to the grid and the highlight layer.
// Returns the number of candidates of the layer.
int CollectCandidatesInRectangle(TGIS_LayerVector& hilite, TGIS_LayerVector& rectangles, TGIS_ViewerWnd& viewer,
                                 int x, int y, int layerIndex);
// The filter of the drag selection for a layer: 1 searched, 0 not, -1 error.
int PassesSelectFilter(TGIS_ViewerWnd& viewer, int layerIndex);
// Enters SET_SELECTTOLERANCE.
void StartSetTolerance();
// Whether a layer takes part in the drag and direct selections at all: active,
// not OSM, not pixel, not a base map, not a system layer.
bool IsDragSelectableLayer(const TGIS_LayerVector& layer);
