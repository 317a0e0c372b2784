/*
 * Fills a checkable tree with the viewer's user vector layers and finds shapes whose length or
 * area is exactly zero. Each new node stores its record's index, which LayerTreeEntry turns back
 * into the record, so the list must not be reordered or shortened while the nodes are in use. The
 * search goes from a layer name to the layer to its shapes, and both Search overloads end in the
 * main window's result list.
 */
#include "shared/Unit_checkLengthZero.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"

#include <QTreeWidget>

int FillLayerTree(TLayerTreeList& list, QTreeWidget& tree, const TGIS_ViewerWnd& viewer)
{
    // The current item can stay set after its selection is cleared, and is then ignored. A
    // selected top-level node has no parent, so new nodes go to the top level there too.
    QTreeWidgetItem* selected = tree.currentItem();
    if (selected && !selected->isSelected())
        selected = nullptr;
    QTreeWidgetItem* parent = selected ? selected->parent() : nullptr;
    int added = 0;
    for (int i = 0; i < viewer.LayerCount(); ++i) {
        if (CheckUserVectorLayer(viewer, i) != 0)
            continue;
        const auto* layer = dynamic_cast<const TGIS_LayerVector*>(viewer.Layer(i));
        if (!layer)
            continue;
        TLayerTreeEntry e;
        e.LayerName = layer->Name();
        e.Caption = layer->Caption();
        // With layers 0, 1 and 2 and layer 1 skipped, the two records get 0 + 0 = 0 and 2 + 1 = 3.
        e.Position = i + added;
        e.SectionCount = layer->ParamsList().Count();
        const QString text =
            e.Caption != e.LayerName ? QStringLiteral("%1(%2)").arg(e.Caption, e.LayerName) : e.LayerName;
        list.append(e);
        auto* item = new QTreeWidgetItem(QStringList{text});
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        item->setCheckState(0, Qt::Unchecked);
        // The list may already hold records of an earlier fill, so the index comes from its size
        // after the append, not from added.
        item->setData(0, Qt::UserRole, int(list.size() - 1));
        if (parent)
            parent->addChild(item);
        else
            tree.addTopLevelItem(item);
        ++added;
    }
    return added;
}

int FillLayerTree(TLayerTreeList& list, QTreeWidget& tree)
{
    const TGIS_ViewerWnd* viewer = MainViewer();
    return viewer ? FillLayerTree(list, tree, *viewer) : 0;
}

const TLayerTreeEntry* LayerTreeEntry(const TLayerTreeList& list, const QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    bool ok = false;
    const int index = item->data(0, Qt::UserRole).toInt(&ok);
    // A node without an integer in this role, or with an index outside the list, gives null. The
    // pointer goes into the list itself and holds only until the list changes.
    return ok && index >= 0 && index < list.size() ? &list[index] : nullptr;
}

TResultList FindLengthZeroElements(const TGIS_LayerVector& layer, const QString& query, QString* error)
{
    TResultList rows;
    TGIS_LayerLoop loop = layer.Loop(GisWholeWorld(), query);
    if (!loop.IsValid()) {
        if (error)
            *error = loop.Error();
        return rows;
    }
    for (TGIS_Shape* shape : loop) {
        double measure;
        switch (shape->ShapeType()) {
        case TGIS_ShapeType::Polygon: measure = shape->AreaCS(); break;
        case TGIS_ShapeType::Arc: measure = shape->LengthCS(); break;
        // This continue belongs to the for loop, so measure is set whenever the test below is
        // reached.
        default: continue;
        }
        if (measure != 0.0)
            continue;
        TResultEntry e;
        e.LayerName = layer.Name();
        e.Uid = QString::number(shape->Uid());
        e.Centroid = shape->Centroid();
        e.Value = QString::asprintf("%.2f,%.2f", e.Centroid.X, e.Centroid.Y);
        rows.append(std::move(e));
    }
    return rows;
}

int SearchLengthZeroElements(const TGIS_LayerVector& layer, const QString& query)
{
    const TResultList rows = FindLengthZeroElements(layer, query);
    ShowSearchResultRows(rows);
    return int(rows.size());
}

int SearchLengthZeroElements(const QString& layerName, const QString& query)
{
    const TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_LayerVector* layer = nullptr;
    if (!viewer || FindVectorLayer(layer, *viewer, layerName) < 0 || !layer) {
        ShowSearchResultRows({});
        return 0;
    }
    return SearchLengthZeroElements(*layer, query);
}
