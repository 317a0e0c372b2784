#pragma once
// Selecting shapes on the main map in the rest mode SINGLE_SELECT: the plain
// selection of the shape under the pointer, the candidate lists around a click
// (all layers, the current layer, the current group) in the grid of the
// element-selection window, the highlight copies of the candidates, and the
// result-list import of IMPORT_GRIDLIST.
//
// Selecting a shape makes it the current shape (CURRENT_ELEMENT_LAYERNAME and
// CURRENT_ELEMENT_UID of brevant_setting) and shows it through the host below.
// The candidate grid is the one of frmSelectElement; without that window the
// searches still select and highlight but list nothing.
//
// What the selection needs of the main window (the shape panel, the data panel,
// the shape editor, the information window) it reaches through
// TSelectElementHost, which the main window installs; a missing hook is
// skipped. UI thread only.

#include "kernel/GisTypes.h"
#include "shared/ViewerEventBus.h"

#include <QString>

#include <functional>

class TGIS_LayerVector;
class TGIS_ViewerWnd;

struct TSelectElementHost {
    // ClearCurrentShape: forget the current shape. Without a hook the two
    // fields of brevant_setting are cleared.
    std::function<void()> clearCurrentShape;
    // ShowShapeInfo: the current shape in the main window's shape panel.
    std::function<void()> showShapeInfo;
    // RefreshElementInfo, when the shape-information window is shown. Without a
    // hook the information window of this library is refreshed when shown.
    std::function<void()> refreshElementInfo;
    // LocateShapeRecord, when the data panel is shown and
    // ckMoveRecordWhenClickElement is on (the hook checks both).
    std::function<void()> locateShapeRecordWhenWanted;
    // Empties GIS_ControlAttributes.
    std::function<void()> clearAttributeControl;
    // Turns PageControlAttr to a page (0 attributes, 1 search results).
    std::function<void(int page)> showAttributePage;
    // ToggleShapeEditMode with a part number. Without a hook a running edit of
    // the main viewer's editor is ended.
    std::function<void(int part)> toggleShapeEditMode;
    // ShowAttributeEditor, ShowInfoElementForm(1) (without hooks: the editor and
    // the information window of this library), QuickRelation.
    std::function<void()> showAttributeEditor;
    std::function<void(int flag)> showInfoElementForm;
    std::function<void()> quickRelation;
};

void SetSelectElementHost(TSelectElementHost host);
const TSelectElementHost& SelectElementHost();

// The hooks with their fallbacks.
void SelectHostClearCurrentShape();
void SelectHostShowShape();
void SelectHostToggleShapeEditMode(int part);

// ---- options (read from the options window at every call)

// editLocatePrec in screen pixels (10 when the text is not a number).
double PlainSelectPixels();
// editLocatePrecEx in map units (0.5 when the text is not a number).
double CandidateTolerance();
// A number typed by the user (the locale's format, or "."), fallback otherwise.
double ParseOptionNumber(const QString& text, double fallback);

// ---- selection

// A left click in SINGLE_SELECT by the selection type of the window.
void SelectAtClick(TGIS_ViewerWnd& viewer, int x, int y, double plainTolerance, double candidateTolerance);
// Plain selection; option 0 any layer, 1 the current legend layer only.
void SelectShapeAtPoint(TGIS_ViewerWnd& viewer, int x, int y, const QString& currentLayerName, int option,
                        double tolerance);

enum class TCandidateScope { AllLayers, CurrentLayer, CurrentGroup };
void FindCandidates(TGIS_ViewerWnd& viewer, int x, int y, double tolerance, TCandidateScope scope);
void FindCandidatesAllLayers(TGIS_ViewerWnd& viewer, int x, int y, double tolerance);
void FindCandidatesCurrentLayer(TGIS_ViewerWnd& viewer, int x, int y, double tolerance);
void FindCandidatesCurrentGroup(TGIS_ViewerWnd& viewer, int x, int y, double tolerance);

// Selects the candidate of a grid row: 0, or -1 when the row cannot be read or
// its layer is missing.
int SelectCandidateRow(TGIS_ViewerWnd& viewer, int row);
// The grid enabled and the window's status "%d 個の要素が候補です".
void ShowCandidateCount(TGIS_ViewerWnd& viewer);
// The candidate highlight layer, styled from the options when made now, emptied
// when it existed.
TGIS_LayerVector* PrepareAutoSelectHilite(TGIS_ViewerWnd& viewer);
// 0, or -1 when there is no vector layer of that name.
int DeselectLayerByName(TGIS_ViewerWnd& viewer, const QString& layerName);
// Appends a row (layer name, UID in decimal, empty value) to ResultList.
void AddResultEntry(const QString& layerName, TGIS_Uid uid);
// The square polygon of half side `halfSide` around the point; false (nothing
// added) when the half side is not above 0.
bool AddSquareAroundPoint(TGIS_LayerVector& layer, const TGIS_Point& center, double halfSide);
// Drops every shape of a work layer.
void EmptyWorkLayer(TGIS_LayerVector& layer);

// The condition IMPORT_GRIDLIST hands to the query: the field as a quoted name
// and the value as a string literal, quotes doubled in both.
QString GridListCondition(const QString& fieldName, const QString& value);
// IMPORT_GRIDLIST: lines "layer,field,value,label" into the result list view.
void ImportGridList(TGIS_ViewerWnd& viewer, const QString& path);

// ---- the SINGLE_SELECT rows of the main viewer's event table

// In every tool mode: nothing on an empty viewer, the viewer mode kept for the
// release (bkup_viewermode), the prompt of a UserDefined viewer; then, for a
// left press in Select and only in SINGLE_SELECT, the selection at the click.
void SingleSelectMouseDown(ToolEvent& ev);
void SingleSelectMouseUp(ToolEvent& ev);
void SelectRightClick(ToolEvent& ev);
void SelectRightButtonUp(ToolEvent& ev);
