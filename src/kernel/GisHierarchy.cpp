/*
 * Keeps a tree of named groups as a flat list in which each group points to its parent, and
 * answers path, lookup and layer-visibility questions from it. Definition lines go through
 * ParseHierarchy, which resolves a path name by name, reusing children that exist and appending
 * those that don't. List order matters: a parent stands before its children, so new groups go to
 * the end and a move takes the whole subtree along. Path lookups use a child table filled on
 * demand; moving, deleting or clearing groups invalidates it, since its keys and raw pointers
 * would go stale.
 */
#include "kernel/GisHierarchy.h"

#include <algorithm>

QString TGIS_HierarchyGroup::Path() const
{
    QString path = m_name;
    // Walks up from the parent and puts each name in front: for C inside B inside A the text grows
    // from C to B\C to A\B\C.
    for (const TGIS_HierarchyGroup* g = m_parent; g; g = g->m_parent)
        path = g->m_name + QLatin1Char('\\') + path;
    return path;
}

void TGIS_HierarchyGroup::AddLayer(const QString& layerName)
{
    if (!layerName.isEmpty() && !m_layers.contains(layerName))
        m_layers << layerName;
}

bool TGIS_HierarchyGroup::DeleteLayer(const QString& layerName)
{
    return m_layers.removeAll(layerName) > 0;
}

// ---------------------------------------------------------------- manager

TGIS_HierarchyManager::TGIS_HierarchyManager() = default;
TGIS_HierarchyManager::~TGIS_HierarchyManager() = default;

TGIS_HierarchyGroup* TGIS_HierarchyManager::Group(int index) const
{
    if (index < 0 || index >= GroupCount())
        return nullptr;
    return m_groups[size_t(index)].get();
}

// Groups are held by unique_ptr, so growing the vector leaves their addresses alone and the raw
// pointers in m_parent and m_children stay good. The parent already exists when its child is
// added, so adding at the end keeps it ahead.
TGIS_HierarchyGroup* TGIS_HierarchyManager::append(const QString& name, TGIS_HierarchyGroup* parent)
{
    auto g = std::make_unique<TGIS_HierarchyGroup>();
    g->m_name = name;
    g->m_parent = parent;
    m_groups.push_back(std::move(g));
    // The newest group is the first of its key only when there was none.
    if (m_childrenValid) {
        const ChildKey key(parent, name.toCaseFolded());
        if (!m_children.contains(key))
            m_children.insert(key, m_groups.back().get());
    }
    return m_groups.back().get();
}

TGIS_HierarchyGroup* TGIS_HierarchyManager::CreateGroup(const QString& name)
{
    return append(name, nullptr);
}

TGIS_HierarchyGroup* TGIS_HierarchyManager::FindGroup(const QString& name) const
{
    for (const auto& g : m_groups)
        if (g->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return g.get();
    return nullptr;
}

TGIS_HierarchyGroup* TGIS_HierarchyManager::childOf(TGIS_HierarchyGroup* parent, const QString& name) const
{
    if (!m_childrenValid) {
        m_children.clear();
        for (const auto& g : m_groups) {
            const ChildKey key(g->m_parent, g->m_name.toCaseFolded());
            // CreateGroup can add several groups of one name under the same parent; skipping known
            // keys lets the first in list order win. A null parent keys the top-level groups.
            if (!m_children.contains(key))
                m_children.insert(key, g.get());
        }
        m_childrenValid = true;
    }
    return m_children.value(ChildKey(parent, name.toCaseFolded()), nullptr);
}

TGIS_HierarchyGroup* TGIS_HierarchyManager::FindOrCreatePath(const QString& path)
{
    QStringList names;
    for (const QString& raw : path.split(QLatin1Char('\\'))) {
        const QString name = raw.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    // Checked before the first append, so a refused path leaves no partial chain behind. Blank
    // names are already dropped and don't count towards the depth.
    if (names.size() > GisMaxGroupDepth)
        return nullptr;
    TGIS_HierarchyGroup* at = nullptr;
    for (const QString& name : names) {
        TGIS_HierarchyGroup* next = childOf(at, name);
        at = next ? next : append(name, at);
    }
    return at;
}

bool TGIS_HierarchyManager::MoveGroup(TGIS_HierarchyGroup* group, TGIS_HierarchyGroup* newParent)
{
    auto indexOf = [&](const TGIS_HierarchyGroup* g) {
        for (size_t i = 0; i < m_groups.size(); ++i)
            if (m_groups[i].get() == g)
                return std::ptrdiff_t(i);
        return std::ptrdiff_t(-1);
    };
    auto inside = [&](const TGIS_HierarchyGroup* g) {
        // Starts at the group itself, so a move into itself is refused by the same test as a move
        // into a descendant.
        for (; g; g = g->m_parent)
            if (g == group)
                return true;
        return false;
    };
    if (!group || indexOf(group) < 0 || (newParent && (indexOf(newParent) < 0 || inside(newParent))))
        return false;
    if (group->m_parent == newParent)
        return true;
    if (TGIS_HierarchyGroup* same = childOf(newParent, group->m_name); same && same != group)
        return false;
    // Parents come before their children: take the group's subtree out and
    // put it back after the last group inside the new parent.
    std::vector<std::unique_ptr<TGIS_HierarchyGroup>> moved;
    // Moving the pointers keeps the groups alive, so inside() can still walk through parents
    // already taken out. The moved list keeps the old relative order, parents first.
    for (auto& g : m_groups)
        if (inside(g.get()))
            moved.push_back(std::move(g));
    std::erase_if(m_groups, [](const std::unique_ptr<TGIS_HierarchyGroup>& g) { return !g; });
    group->m_parent = newParent;
    size_t at = m_groups.size();
    if (newParent) {
        // The index is looked up after the erase, which may have shifted it. With A, A\B, C, D,
        // moving D into A starts at 1, steps over A\B, stops at C and inserts at 2, giving A, A\B,
        // D, C.
        at = size_t(indexOf(newParent)) + 1;
        while (at < m_groups.size()) {
            const TGIS_HierarchyGroup* g = m_groups[at]->m_parent;
            while (g && g != newParent)
                g = g->m_parent;
            if (!g)
                break;
            ++at;
        }
    }
    m_groups.insert(m_groups.begin() + std::ptrdiff_t(at), std::make_move_iterator(moved.begin()),
                    std::make_move_iterator(moved.end()));
    m_childrenValid = false;
    return true;
}

bool TGIS_HierarchyManager::DeleteGroup(TGIS_HierarchyGroup* group)
{
    if (!group)
        return false;
    auto inside = [group](const TGIS_HierarchyGroup* g) {
        for (; g; g = g->m_parent)
            if (g == group)
                return true;
        return false;
    };
    const auto before = m_groups.size();
    std::erase_if(m_groups, [&](const std::unique_ptr<TGIS_HierarchyGroup>& g) { return inside(g.get()); });
    m_childrenValid = false;
    // A group not held here matches nothing, so the count is unchanged and the result is false.
    return m_groups.size() != before;
}

void TGIS_HierarchyManager::ClearGroups()
{
    m_groups.clear();
    m_children.clear();
    m_childrenValid = false;
}

void TGIS_HierarchyManager::ParseHierarchy(const QStringList& lines, bool keepExisting)
{
    if (!keepExisting)
        ClearGroups();
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char('='));
        QString caption;
        QString path;
        QString layers;
        if (parts.size() == 1) {
            path = parts[0];
        } else if (parts.size() == 2) {
            path = parts[0];
            layers = parts[1];
        } else {
            // Whatever follows the second = belongs to the layer list, so c=A\B=x;y=z gives
            // caption c, path A\B and the layers x and y=z.
            caption = parts[0].trimmed();
            path = parts[1];
            layers = parts.mid(2).join(QLatin1Char('='));
        }
        TGIS_HierarchyGroup* g = FindOrCreatePath(path);
        if (!g)
            continue;
        if (!caption.isEmpty() && caption != g->m_name)
            g->SetCaption(caption);
        for (const QString& l : layers.split(QLatin1Char(';'))) {
            const QString name = l.trimmed();
            if (!name.isEmpty())
                g->AddLayer(name);
        }
    }
}

QString TGIS_HierarchyManager::GroupDefinition() const
{
    QString out;
    for (const auto& g : m_groups)
        out += g->Caption() + QLatin1Char('=') + g->Path() + QLatin1Char('=') + g->m_layers.join(QLatin1Char(';')) +
               QStringLiteral("\r\n");
    return out;
}

TGIS_HierarchyGroup* TGIS_HierarchyManager::GroupOfLayer(const QString& layerName) const
{
    for (const auto& g : m_groups)
        if (g->HasLayer(layerName))
            return g.get();
    return nullptr;
}

// One inactive group hides the layer even when another group listing it is active, so the scan
// goes on past the first match. A layer listed in no group counts as shown.
bool TGIS_HierarchyManager::IsLayerShown(const QString& layerName) const
{
    for (const auto& g : m_groups) {
        if (!g->HasLayer(layerName))
            continue;
        for (const TGIS_HierarchyGroup* at = g.get(); at; at = at->m_parent)
            if (!at->m_active)
                return false;
    }
    return true;
}

void TGIS_HierarchyManager::RemoveLayer(const QString& layerName)
{
    for (const auto& g : m_groups)
        g->DeleteLayer(layerName);
}
