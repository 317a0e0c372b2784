#pragma once
// What the tools and helper units reach of the main window, without including the
// main window's own headers: its map viewer, panel 1 of its status bar, the
// selection in its two legends and the window itself (as owner and placement
// reference for tool windows).
//
// The main window registers itself when it is created and unregisters when it is
// destroyed; before and after, the routines below answer as if there were none
// (no viewer, no legend selection, the status text goes nowhere). UI thread only.

#include "shared/brevant_header.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TGIS_ControlLegend;
class TGIS_Shape;
class TGIS_ViewerWnd;

class IMainWindowLink {
public:
    virtual ~IMainWindowLink() = default;

    virtual QWidget* mainWidget() = 0;
    // The main viewer `GIS`.
    virtual TGIS_ViewerWnd* viewer() = 0;
    virtual void setStatusMessage(const QString& text) = 0;
    // Any panel (0 to 5) of the main status bar.
    virtual void setStatusPanelText(int panel, const QString& text) = 0;
    // The layer selected in the legend of the active page (the group legend when
    // any page other than the first is shown, else the layer legend); empty when none.
    virtual QString currentLegendLayerName() const = 0;
    // The group selected in the group legend; empty when none.
    virtual QString currentLegendGroupName() const = 0;
    // Replaces what the search result list view shows by the rows (none: the
    // view is only emptied) and, when there are rows, turns the attribute page
    // control to the list's page. A window without a result list ignores it.
    virtual void showSearchResultRows(const TResultList& rows) { Q_UNUSED(rows); }
};

// The registered main window; null when there is none.
IMainWindowLink* MainWindowLink();
void SetMainWindowLink(IMainWindowLink* link);

// The main window's viewer `GIS`; null without a main window.
TGIS_ViewerWnd* MainViewer();
// Writes the text into panel 1 of the main status bar. It does not repaint:
// callers that need the text shown at once process pending events.
void SetStatusMessage(const QString& text);
QString GetCurrentLegendLayerName();
QString GetCurrentLegendGroupName();
// Hands the rows to the main window's result list (see showSearchResultRows).
void ShowSearchResultRows(const TResultList& rows);

// Services of the main window's folder that windows of other folders (the extra
// and sub map windows, the print window) call. The main window's folder installs
// them at start; before that, and in tests that install none, each is empty and
// the routines below answer as if nothing were there.
struct TMainWindowServices {
    // AddLayerFromFile: opens the file as layers of the viewer with its two legends
    // (either may be null); false with the kernel's message when it failed.
    std::function<bool(TGIS_ViewerWnd& viewer, TGIS_ControlLegend* legend, TGIS_ControlLegend* groupLegend,
                       const QString& path, QString* error)>
        addLayerFromFile;
    // CheckProjectFile: the project's missing data files (reported to the user).
    std::function<QStringList(const QString& projectPath)> checkProjectFile;
    // GetCurrentShape: the shape of the main window's current-shape panel.
    std::function<TGIS_Shape*()> getCurrentShape;
    // ResetSelectionState: no current shape, no edit, nothing selected, the
    // system layers empty and the main window's shape panels cleared.
    std::function<void()> resetSelectionState;
};
TMainWindowServices& MainWindowServices();

// The services above, or their empty answers: false with an empty error, no
// missing files, no shape.
bool AddLayerFromFileLink(TGIS_ViewerWnd& viewer, TGIS_ControlLegend* legend, TGIS_ControlLegend* groupLegend,
                          const QString& path, QString* error = nullptr);
QStringList CheckProjectFileLink(const QString& projectPath);
TGIS_Shape* GetCurrentShapeLink();
// Runs the main window's ResetSelectionState; false when none is installed.
bool ResetSelectionStateLink();
