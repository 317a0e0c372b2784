#include "shared/MainWindowLink.h"

namespace {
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
