/*
 * Answers which group a layer belongs to from the viewer's hierarchy; both lookups go through one
 * helper that splits the group's path, so they agree on the group that counts.
 */
#include "data/selection/LegendGroups.h"

#include "kernel/GisHierarchy.h"
#include "kernel/widgets/GisViewerWnd.h"

namespace {

// The path parts of the first group that lists the layer; empty when none does.
QStringList groupPathParts(const TGIS_ViewerWnd& viewer, const QString& layerName)
{
    const TGIS_HierarchyGroup* group = viewer.Hierarchy().GroupOfLayer(layerName);
    if (!group)
        return {};
    // A path A\B gives the parts A and B: GetLayerGroupName takes B, while IsLayerInGroup accepts
    // A or B but not A\B. An empty path still gives one empty part.
    return group->Path().split(QLatin1Char('\\'));
}

} // namespace

void ParseGroupHierarchy(QStringList& paths, QStringList& layerLists, const TGIS_ViewerWnd& viewer)
{
    const TGIS_HierarchyManager& h = viewer.Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i) {
        const TGIS_HierarchyGroup* g = h.Group(i);
        if (!g)
            continue;
        paths.append(g->Path());
        layerLists.append(g->Layers().join(QLatin1Char(';')));
    }
}

bool GetLayerGroupName(const TGIS_ViewerWnd& viewer, const QString& layerName, QString& groupName)
{
    const QStringList parts = groupPathParts(viewer, layerName);
    groupName = parts.isEmpty() ? QString() : parts.last();
    return !parts.isEmpty();
}

bool IsLayerInGroup(const TGIS_ViewerWnd& viewer, const QString& layerName, const QString& groupName)
{
    return groupPathParts(viewer, layerName).contains(groupName);
}
