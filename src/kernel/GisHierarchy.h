#pragma once
// The legend groups of a viewer: TGIS_HierarchyManager holds groups in
// hierarchy order, each with a name, a caption, an active switch, a parent
// (groups nest) and the names of its layers.
//
// Group-definition lines (ParseHierarchy reads them, GroupDefinition writes them):
//
//   caption=path=layer;layer;...
//
// path is the group names from the top separated by "\" (each missing group
// on the way is created); the layer list names layers exactly (case counts),
// separated by ";". Shorter lines are read too: "path=layers" and a bare
// "path" (a group with no layers). Blanks around the parts are dropped, empty
// lines skipped. GroupDefinition writes one line per group in hierarchy
// order, each ending in CR LF, with the group's caption, full path and layers.
//
// Layers are held by name; the viewer removes a layer's name from every group
// when it deletes the layer. UI thread only.

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The deepest nesting a group path may have. Deeper chains come only from
// broken or hostile files; every path operation costs its depth.
inline constexpr int GisMaxGroupDepth = 1000;

class TGIS_HierarchyGroup {
public:
    QString Name() const { return m_name; }
    // The caption shown in the legend; the name when none was set.
    QString Caption() const { return m_caption.isEmpty() ? m_name : m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    bool Active() const { return m_active; }
    void SetActive(bool on) { m_active = on; }
    bool Collapsed() const { return m_collapsed; }
    void SetCollapsed(bool on) { m_collapsed = on; }
    // The group this one sits in; null at the top.
    TGIS_HierarchyGroup* Parent() const { return m_parent; }
    // Names from the top, separated by "\".
    QString Path() const;

    const QStringList& Layers() const { return m_layers; }
    int LayerCount() const { return int(m_layers.size()); }
    // Adds the name unless the group lists it already (exact comparison).
    void AddLayer(const QString& layerName);
    bool DeleteLayer(const QString& layerName);
    bool HasLayer(const QString& layerName) const { return m_layers.contains(layerName); }

private:
    friend class TGIS_HierarchyManager;
    QString m_name;
    QString m_caption;
    TGIS_HierarchyGroup* m_parent = nullptr;
    QStringList m_layers;
    bool m_active = true;
    bool m_collapsed = false;
};

class TGIS_HierarchyManager {
public:
    TGIS_HierarchyManager();
    ~TGIS_HierarchyManager();
    TGIS_HierarchyManager(const TGIS_HierarchyManager&) = delete;
    TGIS_HierarchyManager& operator=(const TGIS_HierarchyManager&) = delete;

    int GroupCount() const { return int(m_groups.size()); }
    TGIS_HierarchyGroup* Group(int index) const;
    // A new top-level group, appended without looking for one of the same name.
    TGIS_HierarchyGroup* CreateGroup(const QString& name);
    // The first group (in hierarchy order) of that name, ignoring case; null when none.
    TGIS_HierarchyGroup* FindGroup(const QString& name) const;
    // The group at a path ("道路\国道", names ignoring case), created with its
    // missing parents when absent; null for an empty path.
    // A path of more than GisMaxGroupDepth groups is refused: nothing is
    // created and null comes back.
    TGIS_HierarchyGroup* FindOrCreatePath(const QString& path);
    // Removes a group with the groups inside it (their layers stay in the viewer).
    bool DeleteGroup(TGIS_HierarchyGroup* group);
    // Moves a group, with the groups inside it, into another group (null: to
    // the top) as its last child. Refused (false) for a group that is not
    // here, a move into itself or into one of its own sub-groups, and a
    // parent that already has a sub-group of the same name.
    bool MoveGroup(TGIS_HierarchyGroup* group, TGIS_HierarchyGroup* newParent);
    void ClearGroups();

    // Reads group-definition lines. keepExisting false empties the hierarchy
    // first; true adds to the groups there are (a path already present is
    // reused and its layer list extended).
    void ParseHierarchy(const QStringList& lines, bool keepExisting);
    QString GroupDefinition() const;

    // The first group (in hierarchy order) that lists the layer (exact name); null when none.
    TGIS_HierarchyGroup* GroupOfLayer(const QString& layerName) const;
    // False when a group listing the layer, or one of that group's parents, is switched off.
    bool IsLayerShown(const QString& layerName) const;
    void RemoveLayer(const QString& layerName);

private:
    TGIS_HierarchyGroup* childOf(TGIS_HierarchyGroup* parent, const QString& name) const;
    TGIS_HierarchyGroup* append(const QString& name, TGIS_HierarchyGroup* parent);

    std::vector<std::unique_ptr<TGIS_HierarchyGroup>> m_groups;
    // (parent, case-folded name) -> the first such group in hierarchy order, so
    // that a path is found in time linear in its length (a project of
    // thousands of nested groups). Rebuilt after a move or a removal.
    using ChildKey = QPair<const TGIS_HierarchyGroup*, QString>;
    mutable QHash<ChildKey, TGIS_HierarchyGroup*> m_children;
    mutable bool m_childrenValid = false;
};
