#pragma once
// What the main window adds to its two legends: the tool bars, the commands of
// the layer and group popups (the popups themselves are rows of the launcher
// table, MainMenus.h), the reaction to a layer chosen in either legend and the
// tab changes of the side panel. Commands act on frmMain; the layer popup's on
// the layer selected in the layer legend. UI thread only.

#include "kernel/GisTypes.h"

#include <QList>
#include <QString>

class TfrmMain;
class TGIS_Layer;

// Tool bars, popups shown on a right click, the layer-chosen reactions and the
// tab changes. Called once after the menus are built.
void InstallLegendPanels(TfrmMain& main);

// ---- layer legend popup
void LegendClearSelection();
// -1: drawn on top; any large value: drawn below all others.
void SetLegendLayerZOrder(int zOrder);
void ExpandLegendLayer(bool expand);
void CollapseAllLegendLayers();
void ZoomToLegendLayer();
void ShowLegendLayerCount();
void SaveLegendLayer();
void WriteLegendLayerWorldFile();
void SaveLegendLayerAsSQLite();
void ReloadLegendLayer();

// ---- group legend popup
void ExpandLegendGroup();
void CollapseAllLegendGroups();
void ClearAllLegendGroups();

// "%d 件"; a count below 1 shows 0.
QString LayerCountText(int count);
// The closed ring of an extent: XMin YMin, XMin YMax, XMax YMax, XMax YMin, XMin YMin.
QList<TGIS_Point> ExtentRing(const TGIS_Extent& extent);

// A layer chosen in the layer legend (fromGroupLegend false) or in the group
// legend: the new-element target, the search target and the data panel follow
// it. Pixel layers are skipped.
void LegendLayerChosen(TGIS_Layer* layer, bool fromGroupLegend);
