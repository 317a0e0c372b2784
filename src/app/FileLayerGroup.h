#pragma once
// Files GDAL reads as several layers (the folders of a KML file, the feature
// types of a GML file): every layer of the file opens as a layer of its own,
// the file's layer chosen by the layer's "LAYER" parameter, and the layers are
// gathered in one legend group named after the file, as a GeoPackage's tables
// are all opened. A file of one layer is left to the format's own opener.
// UI thread only.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TGIS_Layer;
class TGIS_LayerVector;
class TGIS_LayerVectorStored;
class TGIS_ViewerWnd;

// The names of the file's layers when the probe (a layer of the format with
// the file as its path) finds more than one, in the file's order; else empty.
QStringList SeveralLayersOf(TGIS_LayerVectorStored& probe);

struct TFileLayerGroup {
    QString path;
    QStringList layers;   // SeveralLayersOf
    QString groupPath;    // the legend group's path ("Google Earth\samples")
    // A new, unopened layer of the format (its code page already set).
    std::function<std::unique_ptr<TGIS_LayerVectorStored>()> make;
    // The look a layer of the format gets once it is open; may be empty.
    std::function<void(TGIS_LayerVector&)> look;
};

// Opens and adds every layer, in the file's order. On the first layer that
// does not open, nothing of the file stays in the viewer and *error says why.
QList<TGIS_Layer*> OpenFileLayerGroup(TGIS_ViewerWnd& viewer, const TFileLayerGroup& group, QString* error);
