/*
 * Holds one pointer to the main window and one set of service functions, and forwards the free
 * routines to them. Each routine checks for a missing window or an empty function first and then
 * answers with a neutral value, so callers need no check of their own.
 */
#include "shared/MainWindowLink.h"

namespace {
// Not owned: nothing here deletes it, so whoever registered the window must set null before it
// goes.
IMainWindowLink* g_link = nullptr;
}

IMainWindowLink* MainWindowLink()
{
    return g_link;
}

void SetMainWindowLink(IMainWindowLink* link)
{
    g_link = link;
}

TGIS_ViewerWnd* MainViewer()
{
    return g_link ? g_link->viewer() : nullptr;
}

void SetStatusMessage(const QString& text)
{
    if (g_link)
        g_link->setStatusMessage(text);
}

QString GetCurrentLegendLayerName()
{
    return g_link ? g_link->currentLegendLayerName() : QString();
}

QString GetCurrentLegendGroupName()
{
    return g_link ? g_link->currentLegendGroupName() : QString();
}

void ShowSearchResultRows(const TResultList& rows)
{
    if (g_link)
        g_link->showSearchResultRows(rows);
}

TMainWindowServices& MainWindowServices()
{
    // Created at the first call, so it is ready even for code that runs during start-up.
    static TMainWindowServices services;
    return services;
}

bool AddLayerFromFileLink(TGIS_ViewerWnd& viewer, TGIS_ControlLegend* legend, TGIS_ControlLegend* groupLegend,
                          const QString& path, QString* error)
{
    const auto& open = MainWindowServices().addLayerFromFile;
    // An empty std::function throws when called, hence the test first; *error is then left
    // untouched.
    return open && open(viewer, legend, groupLegend, path, error);
}

QStringList CheckProjectFileLink(const QString& projectPath)
{
    const auto& check = MainWindowServices().checkProjectFile;
    return check ? check(projectPath) : QStringList();
}

TGIS_Shape* GetCurrentShapeLink()
{
    const auto& current = MainWindowServices().getCurrentShape;
    return current ? current() : nullptr;
}

bool ResetSelectionStateLink()
{
    const auto& reset = MainWindowServices().resetSelectionState;
    if (!reset)
        return false;
    reset();
    return true;
}
