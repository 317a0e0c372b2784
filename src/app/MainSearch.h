#pragma once
// The main window's side of searching and attributes: the element search
// window's host, the result list's handlers and buttons, the totals page, the
// data panel under the map and the attribute editor's hooks. The main window
// calls InstallSearchAndResults once, after its layout is built. UI thread only.

#include "app/MainResultList.h"

class TDataPanel;
class TfrmMain;

void InstallSearchAndResults(TfrmMain& main);
// The data panel inside PanelDataSetCurrentLayer; null before the install.
TDataPanel* MainDataPanel();
// Reloads the data panel for the legend's current layer (when it is shown).
void RefreshMainDataPanel();
// The totals list of the main window from its result list (its "総計" page).
void RefreshAggregateList();
// The main window's minimap from the options; its minishp and minishpo are set.
void OpenMinimap();
// The double-click actions of the result list on the main window.
TSearchResultActions MainSearchResultActions();
