/*
 * Connects an import's layers to the map: Add takes ownership of each new layer, while the legend
 * group refers to it by name.
 */
#include "kernel/GisMapImportSink.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisMap.h"

TGIS_LayerVector* TGIS_MapImportSink::FindLayer(const QString& name, Qt::CaseSensitivity cs)
{
    if (cs == Qt::CaseInsensitive) {
        TGIS_Layer* l = m_map.Get(name);
        return l && l->IsVector() ? static_cast<TGIS_LayerVector*>(l) : nullptr;
    }
    // Get is bypassed here so that the comparison is exact. A layer of the same name that is no
    // vector layer is passed over and the search goes on.
    for (TGIS_Layer* l : m_map.Items())
        if (l->Name() == name && l->IsVector() && !(IsReservedName && IsReservedName(l->Name())))
            return static_cast<TGIS_LayerVector*>(l);
    return nullptr;
}

void TGIS_MapImportSink::AddLayers(const QString& groupName, std::vector<std::unique_ptr<TGIS_LayerVector>> layers)
{
    TGIS_HierarchyManager& h = m_map.Hierarchy();
    TGIS_HierarchyGroup* g = groupName.isEmpty() ? nullptr : h.FindGroup(groupName);
    if (!g && !groupName.isEmpty())
        g = h.CreateGroup(groupName);
    for (auto& layer : layers) {
        layer->SetMustSave(false);
        // The move leaves layer empty, so the group's entry takes its name from the pointer Add
        // returns.
        TGIS_Layer* added = m_map.Add(std::move(layer));
        if (g)
            g->AddLayer(added->Name());
    }
}

QString TGIS_MapImportSink::UniqueLayerName(const QString& name)
{
    return m_map.UniqueLayerName(name);
}

std::optional<TGIS_Color> TGIS_MapImportSink::LayerColor()
{
    if (NewLayerColor)
        return NewLayerColor();
    return std::nullopt;
}
