#include "kernel/GisHierarchy.h"

#include <algorithm>

QString TGIS_HierarchyGroup::Path() const
{
    QString path = m_name;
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

TGIS_HierarchyGroup* TGIS_HierarchyManager::append(const QString& name, TGIS_HierarchyGroup* parent)
{
    auto g = std::make_unique<TGIS_HierarchyGroup>();
    g->m_name = name;
    g->m_parent = parent;
    m_groups.push_back(std::move(g));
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
    for (const auto& g : m_groups)
        if (g->m_parent == parent && g->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return g.get();
    return nullptr;
}

TGIS_HierarchyGroup* TGIS_HierarchyManager::FindOrCreatePath(const QString& path)
{
    TGIS_HierarchyGroup* at = nullptr;
    for (const QString& raw : path.split(QLatin1Char('\\'))) {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            continue;
        TGIS_HierarchyGroup* next = childOf(at, name);
        at = next ? next : append(name, at);
    }
    return at;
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
    return m_groups.size() != before;
}

void TGIS_HierarchyManager::ClearGroups()
{
    m_groups.clear();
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
