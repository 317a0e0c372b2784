#pragma once
// Which legend group a layer belongs to, as the selection tools ask it: the
// layer's own group is the first group, in hierarchy order, whose layer list
// names the layer exactly (case counts); its group name is the last part of
// that group's path, and the layer lies "in" every group named along the path.
//
// The groups are read from the viewer's hierarchy itself, not from its
// group-definition text, so the last group is never lost to a missing line end
// and names holding "=" or ";" cannot shift the fields. UI thread only.

#include <QString>
#include <QStringList>

class TGIS_ViewerWnd;

// Appends, group by group in hierarchy order, the group's path (names from the
// top separated by "\") to `paths` and its layer names joined by ";" to `layerLists`.
void ParseGroupHierarchy(QStringList& paths, QStringList& layerLists, const TGIS_ViewerWnd& viewer);

// The last part of the path of the layer's group (the whole path when it has no
// "\"); empty when no group names the layer. Returns whether one does.
bool GetLayerGroupName(const TGIS_ViewerWnd& viewer, const QString& layerName, QString& groupName);

// True when the group name is one of the parts of the path of the layer's group
// (exact comparison); false when no group names the layer.
bool IsLayerInGroup(const TGIS_ViewerWnd& viewer, const QString& layerName, const QString& groupName);
