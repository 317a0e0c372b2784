/*
 * Keeps imported layers in one vector that owns them and answers name lookups by scanning it from
 * the front, so the earliest of several matches wins.
 */
#include "data/formats/ImportedLayerList.h"

#include "kernel/GisLayerVector.h"

namespace exchange {

// Defined here because destroying the owned layers needs their complete type.
ImportedLayerList::~ImportedLayerList() = default;

// Case matters here, unlike in findVectorLayer.
TGIS_LayerVector* ImportedLayerList::findLayer(const QString& name)
{
    for (auto& l : layers)
        if (l->Name() == name)
            return l.get();
    return nullptr;
}

TGIS_LayerVector* ImportedLayerList::findVectorLayer(const QString& name)
{
    for (auto& l : layers)
        if (l->Name().compare(name, Qt::CaseInsensitive) == 0)
            return l.get();
    return nullptr;
}

void ImportedLayerList::addLayers(const QString&, std::vector<std::unique_ptr<TGIS_LayerVector>> made)
{
    for (auto& l : made)
        layers.push_back(std::move(l));
}

QStringList ImportedLayerList::layerNames() const
{
    QStringList out;
    for (const auto& l : layers)
        out << l->Name();
    return out;
}

} // namespace exchange
