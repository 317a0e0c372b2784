/*
 * Opens the layers of one file in two passes, first all of them outside the viewer and then adding
 * them to it and to one legend group, so that a failure midway leaves the viewer unchanged.
 */
#include "app/FileLayerGroup.h"

#include "data/layers/NewLayer.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QFileInfo>

QStringList SeveralLayersOf(TGIS_LayerVectorStored& probe)
{
    QStringList names;
    for (const TGIS_AvailableLayer& l : probe.GetAvailableLayers())
        names << l.Name;
    return names.size() > 1 ? names : QStringList();
}

QList<TGIS_Layer*> OpenFileLayerGroup(TGIS_ViewerWnd& viewer, const TFileLayerGroup& group, QString* error)
{
    std::vector<std::unique_ptr<TGIS_LayerVectorStored>> opened;
    for (const QString& name : group.layers) {
        std::unique_ptr<TGIS_LayerVectorStored> layer = group.make();
        layer->SetPath(group.path);
        layer->SetSQLParameter(QStringLiteral("LAYER"), name);
        layer->SetCaption(name);
        // Returning here destroys the layers held in opened; neither the viewer nor the legend has
        // been touched yet.
        if (!layer->Open()) {
            if (error)
                *error = layer->LastError();
            return {};
        }
        if (group.look)
            group.look(*layer);
        opened.push_back(std::move(layer));
    }
    QList<TGIS_Layer*> added;
    TGIS_HierarchyGroup* legendGroup = viewer.Hierarchy().FindOrCreatePath(group.groupPath);
    for (auto& layer : opened) {
        // Names unique in the viewer: two files of the same folders, a folder named like a layer.
        layer->SetName(UniqueLayerName(viewer.Map(), layer->Caption()));
        TGIS_Layer* l = viewer.Add(std::move(layer));
        // The legend refers to layers by name, so the unique name must be set before this; without
        // a group the layers are still added.
        if (legendGroup)
            legendGroup->AddLayer(l->Name());
        added << l;
    }
    return added;
}
