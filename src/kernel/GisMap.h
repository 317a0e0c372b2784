#pragma once
// TGIS_Map: the map as a document, without a window: its layers in drawing
// order, the legend groups, the project file and the map's coordinate system.
// The viewer (kernel/widgets) shows one map and keeps its own view state
// (extent shown, zoom, rotation, modes, cached pictures); code that works on
// the data alone takes the map.
//
// Layers. The map owns the layers added to it. The list is in drawing order:
// index 0 is drawn first (at the bottom), the last layer on top. A layer's
// ZOrder is its place counted from the top (0 = top-most); setting it moves
// the layer there the next time the map looks at its list (every accessor of
// the list does, and ApplyZOrder), and OrderChanged tells when it did (-1 puts
// it above all, a number past the end below all). Names may repeat; Get()
// finds the first match ignoring case.
//
// System. The map's system is the one set (SetCS, by a project or the user);
// without one the map takes that of the first layer added with a system, and
// forgets it again when emptied. The extent of the map and of each layer
// (LayerExtent) is given in the map's system.
//
// Signals are raised synchronously, inside the call that changed the map:
// - LayerAdded once the layer is in the list;
// - LayerRemoving while the layer is still in the list, LayerRemoved after it
//   is destroyed (Delete only: Close() brackets its work with LayersClearing
//   and LayersCleared instead);
// - LayerChanged on each change notice of a layer's data or style, with the
//   changed area (GisWholeWorld() when unknown);
// - CSChanged after SetCS and when the map takes or drops a layer's system,
//   with the system it had before (null when none);
// - ProjectClose from Close() (and Open(), which closes first) while the
//   layers are still in, only when there are layers or a project to close;
//   ProjectOpen after Open() has read the file.
//
// Lifetime: a layer pointer handed out holds until the layer is deleted or
// the map closed or destroyed. The destructor raises no signals.
//
// UI thread only.

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisTypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TGIS_HierarchyManager;
class TGIS_Layer;
class TGIS_LayerVector;
class TGIS_Shape;

class TGIS_Map : public QObject {
    Q_OBJECT
public:
    explicit TGIS_Map(QObject* parent = nullptr);
    ~TGIS_Map() override;

    // --- layers
    int LayerCount() const;
    // By index in drawing order; null out of range.
    TGIS_Layer* Layer(int index) const;
    QList<TGIS_Layer*> Items() const;
    // The first layer whose name equals the text ignoring case; null when none.
    TGIS_Layer* Get(const QString& name) const;
    // A name no layer of the map has (ignoring case): the base, else the first
    // free of "base_2", "base_3", ...
    QString UniqueLayerName(const QString& base) const;
    // Takes the layer, on top of the others; returns it (null for none).
    TGIS_Layer* Add(std::unique_ptr<TGIS_Layer> layer);
    // Removes and destroys the first layer of the name (ignoring case). The
    // layer's name leaves the legend groups when no other layer has it.
    bool Delete(const QString& name);
    bool Delete(TGIS_Layer* layer);
    bool IsEmpty() const;
    // Moves the layers whose ZOrder a caller changed to the places they ask for.
    void ApplyZOrder() const;
    TGIS_HierarchyManager& Hierarchy();
    const TGIS_HierarchyManager& Hierarchy() const;

    // --- system and extent
    TGIS_CSCoordinateSystemPtr CS() const;
    void SetCS(TGIS_CSCoordinateSystemPtr cs);
    // The extent of all layers; empty without layers (or when none has one).
    TGIS_Extent Extent() const;
    // The layer's extent in the map's system (its bounding box when the
    // systems differ); empty for an empty layer.
    TGIS_Extent LayerExtent(const TGIS_Layer& layer) const;

    // --- queries
    // The shape nearest to the point within the tolerance (map units) over the
    // active vector layers shown by the legend groups, the upper layer winning
    // a tie; null when none. A layer in another system is searched at the
    // same place on the ground, as far as the tolerance reaches there, and
    // its distances are compared in map units.
    TGIS_Shape* Locate(const TGIS_Point& point, double tolerance) const;
    // The same over the active vector layers the filter accepts, whatever the
    // legend groups show (the editing tools leave out the system layers).
    using LayerFilter = std::function<bool(const TGIS_LayerVector& layer)>;
    TGIS_Shape* Locate(const TGIS_Point& point, double tolerance, const LayerFilter& accept) const;

    // --- project
    // Reads a project or data file into the map; false with *error set when
    // it cannot. GisMapFileReader (GisProjectFile.h) reads both on a map alone
    // and hands back a project's view part; the viewer's reader also sets its
    // view.
    using Reader = std::function<bool(const QString& path, QString* error)>;
    // Close(), then the reader; ProjectOpen when it succeeds.
    bool Open(const QString& path, const Reader& read, QString* error = nullptr);
    // ProjectClose (when there are layers or a project), then drops every
    // layer, every group and the project's path.
    void Close();
    QString ProjectFile() const;
    void SetProjectFile(const QString& path);

Q_SIGNALS:
    void LayerAdded(TGIS_Layer* layer);
    void LayerRemoving(TGIS_Layer* layer);
    void LayerRemoved(const QString& name);
    void LayerChanged(TGIS_Layer* layer, const TGIS_Extent& area);
    void OrderChanged();
    void CSChanged(const TGIS_CSCoordinateSystemPtr& previous);
    void LayersClearing();
    void LayersCleared();
    void ProjectOpen();
    void ProjectClose();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
